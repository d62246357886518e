#pragma once
// A machine word turned between the host's byte order and a file's, for the
// FITS reader and writer's row loops (the turn is its own inverse, and the
// byte-swap builtins keep those loops vectorisable).
#include <bit>

namespace frame {

template <std::endian Order, class Word>
Word InByteOrder(Word u)
{
    if constexpr (std::endian::native == Order || sizeof(Word) == 1)
        return u;
    else if constexpr (sizeof(Word) == 2)
        return __builtin_bswap16(u);
    else if constexpr (sizeof(Word) == 4)
        return __builtin_bswap32(u);
    else
        return __builtin_bswap64(u);
}

} // namespace frame
