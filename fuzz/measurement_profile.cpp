// A measurement profile read from outside: the input serves as the profile
// (".prf") and as its radii file (".prr") of a series, read for full and for
// partial frames.
#include "FuzzInput.h"

#include "measure/MeasurementProfile.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::WriteInput(data, size, "xy12.prf");
    fuzzing::WriteInput(data, size, "xy12.prr");
    MeasurementProfile profile;
    ReadMeasurementProfile(fuzzing::Folder() + "xy12", false, profile);
    ReadMeasurementProfile(fuzzing::Folder() + "xy12", true, profile);
    return 0;
}
