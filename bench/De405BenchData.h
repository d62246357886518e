#pragma once
// The DE405 files of the test-data step (ORVELA_TESTDATA/de405) loaded into
// an engine, for the benchmarks that need the real planets.
#include "ephem/EphemerisEngine.h"
#include "platform/Folders.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

// A new engine holding both DE405 files; throws when they are not there.
inline EphemerisEngine* NewEngineWithDe405()
{
    const char* data = std::getenv("ORVELA_TESTDATA");
    platform::SetDataFolder(std::string(data ? data : "build/asan/testdata") + "/de405/");
    auto* engine = new EphemerisEngine;
    engine->LoadDe405();
    if (engine->m_nDeRecords != 572 + 571)
        throw std::runtime_error("DE405 files of the test-data step not found (tools/testdata.sh)");
    return engine;
}

// Points the code and name columns at their rows in the blocks, makes the
// catalogue rows rows long and the observatory table the one station "500"
// at the centre of the Earth.
inline void FinishBenchCatalogue(EphemerisEngine& e, int rows)
{
    for (std::size_t k = 0; k < static_cast<std::size_t>(rows); ++k) {
        e.m_ppCode.push_back(&e.m_pCodeBlock[5 * k]);
        e.m_ppName.push_back(&e.m_pNameBlock[19 * k]);
    }
    e.m_nObjects = rows;
    e.m_pObsRhoCos = {0.0};
    e.m_pObsRhoSin = {0.0};
    e.m_pObsLongitude = {0.0};
    e.m_pObsCodes = {'5', '0', '0'};
    e.m_nObsCount = 1;
}
