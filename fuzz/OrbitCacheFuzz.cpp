// The orbit catalogue's cache "astorb.bin" on arbitrary bytes, read as a
// start without orbit texts reads it.
#include "EphemFuzzSupport.h"
#include "ephem/EphemerisEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ephem_fuzz::FuzzFolder folder;
    folder.Write("astorb.bin", data, size);
    EphemerisEngine engine;
    engine.InstallOrbitCatalog();
    return 0;
}
