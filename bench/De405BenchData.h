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
