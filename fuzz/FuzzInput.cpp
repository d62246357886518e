/*
 * Builds the shared folder lazily: the first Folder() call, direct or through WriteInput, runs
 * MakeFolder, registers RemoveFolder for exit and keeps the path for later calls.
 */
#include "FuzzInput.h"

#include "platform/Folders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fuzzing {

namespace {


void RemoveFolder()
{
    // With an error code, a failed removal cannot throw out of the exit handler, which would
    // terminate the process.
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
}

std::string MakeFolder()
{
    // The process id keeps parallel runs apart: process 4321 gets "orvela-fuzz-4321".
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("orvela-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    const std::string folder = path.string() + "/";
    platform::SetDataFolder(folder);
    platform::SetProgramFolder(folder);
    platform::SetResultsFolder(folder);
    static QuietPrompter prompter;
    platform::SetPrompter(&prompter);
    return folder;
}

} // namespace

const std::string& Folder()
{
    // Never destroyed: the removal at exit still needs it.
    static const std::string* folder = [] {
        auto* f = new std::string(MakeFolder());
        std::atexit(RemoveFolder);
        return f;
    }();
    return *folder;
}

std::string WriteInput(const std::uint8_t* data, std::size_t size, const std::string& name)
{
    const std::string path = Folder() + name;
    // The temporary stream closes as this statement ends, so the bytes are flushed before the path
    // is returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                   static_cast<std::streamsize>(size));
    return path;
}

} // namespace fuzzing
