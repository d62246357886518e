#pragma once
// Truncation of a double into an integer type that is defined for every
// input: pixel stores, display levels and the texts that show them must not
// reach the undefined conversion of a value the type cannot hold.
#include <cmath>
#include <limits>

namespace platform {

// Truncation toward zero into the integer type I, saturated at its limits;
// NaN gives 0.
template <class I>
I TruncSaturate(double value)
{
    if (std::isnan(value))
        return 0;
    if constexpr (std::numeric_limits<I>::is_signed) {
        // -2^(bits-1) and 2^(bits-1) are exact doubles.
        constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
        if (value <= lo)
            return std::numeric_limits<I>::min();
        if (value >= -lo)
            return std::numeric_limits<I>::max();
    } else {
        constexpr double hi = static_cast<double>(std::numeric_limits<I>::max()) + 1.0;
        if (value <= -1.0)
            return 0;
        if (value >= hi)
            return std::numeric_limits<I>::max();
    }
    return static_cast<I>(value);
}

} // namespace platform
