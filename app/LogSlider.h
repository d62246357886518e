#pragma once
// The logarithmic scale of the level sliders: 1000 steps, fine near the low
// end and coarse near the top. Step s stands for the fraction
// (1001^(s / 1000) - 1) / 1000 of the slider's span, so 0 steps give 0 and
// 1000 steps the whole span.
#include "platform/CRuntime.h"

#include <algorithm>
#include <cmath>

inline double LogSliderFraction(int steps)
{
    return (std::exp(std::log(1001.0) * steps / 1000.0) - 1) / 1000.0;
}

// The steps of u = fraction × 1000 + 1, limited to 1 ... 1001 (NaN counts as
// 1) and truncated.
inline int LogSliderSteps(double u)
{
    u = std::clamp(std::isnan(u) ? 1.0 : u, 1.0, 1001.0);
    return platform::TruncToInt(std::log(u) / std::log(1001.0) * 1000);
}
