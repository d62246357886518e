// The record base baza.dbc of the sample-image test, searched for a number
// the input's first bytes choose.
#include "FuzzInput.h"

#include "reduction/SampleBase.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzzing::WriteInput(data, size, "baza.dbc");
    const int number = size >= 8 ? static_cast<int>(data[4] | data[5] << 8) : 42;
    (void)reduction::FindSamplePath(path, number);
    return 0;
}
