// libFuzzer target: the ".asc" position reader (frame::ReadAscSeries) on any
// bytes; "Unknown format" (-1) is an answer, a crash or an over-read is not.
#include "frame/io/AscSeries.h"

#include "platform/FileError.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("orvela-fuzz-asc-" + std::to_string(::getpid()) + ".asc"))
            .string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    frame::AscSeries series;
    try {
        frame::ReadAscSeries(path, series);
    } catch (const platform::FileError&) {
    }
    return 0;
}
