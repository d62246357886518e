// libFuzzer target: the FITS shape query (frame::ReadFitsShape) on any bytes.
#include "frame/io/FitsShape.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("orvela-fuzz-fitsshape-" + std::to_string(::getpid()) + ".fit"))
            .string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const frame::FitsFileShape shape = frame::ReadFitsShape(path);
    (void)shape;
    return 0;
}
