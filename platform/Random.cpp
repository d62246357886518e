/*
 * Keeps one shared generator, so a draw by any caller advances the sequence for all.
 */
#include "platform/Random.h"

namespace platform {

namespace {
CrtRandom g_random;
}

int Rand()
{
    return g_random.Next();
}

void ResetRand()
{
    g_random.Reset();
}

} // namespace platform
