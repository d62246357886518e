#pragma once
// Shared pieces of the tests of the camera and picture readers (SBIG, BMP,
// ".img", TIFF, JPEG): a temporary folder, files written byte by byte, the
// frame's pixels as a table.
#include "platform/ByteOrder.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

class CImageFrame;

namespace reader_fixtures {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir()
    {
        path = fs::temp_directory_path() / ("orvela-readers-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::string LE16(unsigned v)
{
    std::string s;
    platform::AppendLE<std::uint16_t>(s, static_cast<std::uint16_t>(v));
    return s;
}
inline std::string LE32(std::uint32_t v)
{
    std::string s;
    platform::AppendLE<std::uint32_t>(s, v);
    return s;
}
inline std::string BE16(unsigned v)
{
    std::string s;
    platform::AppendBE<std::uint16_t>(s, static_cast<std::uint16_t>(v));
    return s;
}
inline std::string BE32(std::uint32_t v)
{
    std::string s;
    platform::AppendBE<std::uint32_t>(s, v);
    return s;
}

} // namespace reader_fixtures
