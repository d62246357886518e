// The colour records otg.bin of the dispersion fit, read from the data
// folder.
#include "FuzzInput.h"

#include "reduction/Distortion.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzzing::WriteInput(data, size, "otg.bin");
    platform::File file(path, platform::File::Mode::Read);
    const auto records = reduction::ReadDispersionRecords(file);
    return records.size() > size / 32 ? 1 : 0;
}
