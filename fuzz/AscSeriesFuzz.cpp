// libFuzzer target: the ".asc" position reader (frame::ReadAscSeries) on any
// bytes; "Unknown format" (-1) is an answer, a crash or an over-read is not.
#include "FuzzInput.h"
#include "frame/io/AscSeries.h"

#include "platform/FileError.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // In the private folder, which goes when the process ends.
    static const std::string path = fuzzing::Folder() + "series.asc";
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
