// The orbit-catalogue installation on arbitrary bytes as "MPCORB.dat" (no
// cache: the text is installed), then the cache it wrote read back.
#include "EphemFuzzSupport.h"
#include "ephem/EphemerisEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ephem_fuzz::FuzzFolder folder;
    folder.Write("MPCORB.dat", data, size);
    EphemerisEngine engine;
    engine.InstallOrbitCatalog();
    EphemerisEngine again;
    again.InstallOrbitCatalog();
    return 0;
}
