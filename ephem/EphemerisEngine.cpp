/*
 * Starts the engine empty and, at destruction, releases a non-empty DE405 store.
 */
#include "ephem/EphemerisEngine.h"

EphemerisEngine::EphemerisEngine() = default;

EphemerisEngine::~EphemerisEngine()
{
    if (!m_pDeRecords.empty())
        FreeChebyshevTables();
}
