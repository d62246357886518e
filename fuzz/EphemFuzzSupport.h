#pragma once
// What the ephemeris engine's fuzz targets share: a folder of their own set
// as the program's three folders, the input written there under the name
// the program reads, and message boxes answered without a screen.
#include "FuzzInput.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace ephem_fuzz {

// A fresh folder for one input, removed with the object.
class FuzzFolder {
public:
    FuzzFolder()
    {
        static fuzzing::QuietPrompter prompter;
        platform::SetPrompter(&prompter);
        m_dir = std::filesystem::temp_directory_path() / ("orvela-fuzz-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        platform::SetDataFolder(m_dir.string());
        platform::SetProgramFolder(m_dir.string());
        platform::SetResultsFolder(m_dir.string());
    }
    ~FuzzFolder() { std::filesystem::remove_all(m_dir); }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;

    // Writes size bytes of data as the file name of the folder.
    void Write(const std::string& name, const std::uint8_t* data, std::size_t size) const
    {
        std::ofstream out(m_dir / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

private:
    std::filesystem::path m_dir;
};

} // namespace ephem_fuzz
