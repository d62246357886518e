// The distortion profile file distorpr.res, averaged as the profile fit reads
// it from the data folder.
#include "FuzzInput.h"

#include "reduction/Distortion.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzzing::WriteInput(data, size, "distorpr.res");
    platform::File file(path, platform::File::Mode::Read);
    const reduction::DistortionProfileMean mean = reduction::AverageDistortionProfile(file);
    return mean.lines < 0 ? 1 : 0;
}
