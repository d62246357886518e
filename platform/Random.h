#pragma once
// The program's one pseudo-random generator, the original C run-time's: the
// state starts at 1 and is never seeded, so every run draws the same sequence
// (41, 18467, 6334, ...). Formulas throughout divide by kRandMax, so glibc's
// rand, whose range is far wider, must never stand in for it.
#include <cstdint>

namespace platform {

inline constexpr int kRandMax = 32767;

class CrtRandom {
public:
    // The next value, 0 to kRandMax: state = state * 214013 + 2531011 (mod 2^32),
    // result (state >> 16) & 0x7FFF.
    int Next()
    {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFFu);
    }
    // Back to the state of a fresh start.
    void Reset() { m_state = 1; }

private:
    std::uint32_t m_state = 1;
};

// The next value of the program's global generator (the run-time's rand).
int Rand();
// Puts the global generator back to its start state; for tests, which must not
// depend on what earlier tests drew.
void ResetRand();

} // namespace platform
