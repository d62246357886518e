#pragma once
// A fresh folder holding the view's start-up files ("orvela.prp",
// "const62.dt", "head.bm" from res/data), made the program, data and results
// folder, for tests that build a CorvelaView. The caller removes it.
#include "platform/Folders.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline std::filesystem::path MakeViewFolder(const std::string& tag)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("orvela-" + tag + "-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Run through ctest, which names the source folder; a test run by hand
    // from the build folder finds it two folders up.
    const char* source = std::getenv("ORVELA_SOURCE_DIR");
    const fs::path data = fs::path(source ? source : "../..") / "res" / "data";
    for (const char* name : {"orvela.prp", "const62.dt", "head.bm"})
        fs::copy_file(data / name, folder / name, fs::copy_options::overwrite_existing);
    const std::string f = folder.string() + "/";
    platform::SetProgramFolder(f);
    platform::SetDataFolder(f);
    platform::SetResultsFolder(f);
    return folder;
}
