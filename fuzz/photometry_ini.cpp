// libFuzzer target: "CFotom.ini" read from a data folder (measure::
// LoadPhotometryIni) on any bytes; the two fields must come from the file's
// bytes alone, with no CR left in either.
#include "FuzzInput.h"
#include "measure/PhotometryFiles.h"

#include "platform/FileError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The private folder, which goes when the process ends.
    static const std::string folder = fuzzing::Folder();
    {
        std::ofstream out(folder + measure::kPhotometryIniName, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        const measure::LibraryFields fields = measure::LoadPhotometryIni(folder);
        if (fields.dark.size() + fields.flat.size() > size || fields.dark.find('\r') != std::string::npos ||
            fields.flat.find('\r') != std::string::npos)
            std::abort();
    } catch (const platform::FileError&) {
    }
    return 0;
}
