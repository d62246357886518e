// The file of the last shift-and-add motion, `addoff.bin`: read as the
// motion dialog reads it, then turned into its components and back.
#include "FuzzInput.h"

#include "ops/ShiftAndAdd.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzzing::WriteInput(data, size, ops::kShiftMotionName);
    double rate = -1, angle = -1;
    if (!ops::ReadShiftMotion(path, rate, angle))
        std::abort(); // the file was just written
    if (!std::isfinite(rate) || !std::isfinite(angle))
        std::abort(); // the dialog would show "nan"
    double dx = 0, dy = 0;
    ops::MotionComponents(rate, angle, dx, dy);
    ops::MotionFromComponents(dx, dy, rate, angle);
    const ops::MotionPerMinute v = ops::MotionPerMinuteOf(rate, angle);
    (void)v;
    return 0;
}
