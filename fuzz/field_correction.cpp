// The field-correction grid corrfld.bin, read by every settings block.
#include "FuzzInput.h"

#include "settings/Properties.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::WriteInput(data, size, "corrfld.bin");
    const CProperties settings;
    return 0;
}
