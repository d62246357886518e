// libFuzzer target: the FITS shape query (frame::ReadFitsShape) on any bytes.
#include "FuzzInput.h"
#include "frame/io/FitsShape.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // In the private folder, which goes when the process ends.
    static const std::string path = fuzzing::Folder() + "shape.fit";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const frame::FitsFileShape shape = frame::ReadFitsShape(path);
    (void)shape;
    return 0;
}
