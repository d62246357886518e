#pragma once
// Completion of short years read from files and typed by the user.

namespace platform {

// A year below lower gets 2000 added; from lower up to upper (both included)
// it gets 1900 added; above upper it stays. Most readers pass (50, 99) or
// (50, 1899): 49 gives 2049, 50 gives 1950, 99 gives 1999.
constexpr int CompleteYear(int year, int lower, int upper)
{
    if (year < lower)
        return year + 2000;
    if (year <= upper)
        return year + 1900;
    return year;
}

} // namespace platform
