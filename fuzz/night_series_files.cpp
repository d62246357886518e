// The night-series files read from outside: a sample file (".fsm"), the
// mean file ("dsum.fs2") and a night profile's companion pattern, each from
// the same bytes; sizes that the input does not hold must be refused before
// anything is allocated.
#include "FuzzInput.h"

#include "measure/MeasurementProfile.h"
#include "ops/NightSeries.h"
#include "platform/File.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzzing::WriteInput(data, size, "a.fsm");
    ops::ResampledStar star;
    ops::ReadResampledStar(path, 0, 0, star);
    ops::ReadResampledStar(path, 180, 180, star);
    ops::SampleMean mean;
    if (ops::ReadSampleMean(path, mean) && mean.columns <= 64 && mean.rows <= 64)
        ops::FitRingModel(mean, mean.columns / 2, mean.rows / 2, 0, 0);
    platform::File file;
    if (file.TryOpen(path, platform::File::Mode::Read)) {
        CompanionPattern companions;
        ops::NightPattern pattern;
        if (ReadCompanionPattern(file, ops::kMaxNightPoints, companions))
            ops::NightPatternFromCompanions(companions, pattern);
    }
    return 0;
}
