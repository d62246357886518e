// The engine's reader of "comet.dat" on arbitrary bytes, as a start reads it.
#include "EphemFuzzSupport.h"
#include "ephem/EphemerisEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ephem_fuzz::FuzzFolder folder;
    folder.Write("comet.dat", data, size);
    EphemerisEngine engine;
    engine.InstallCometCatalog();
    EphemerisEngine again; // the cache it wrote
    again.InstallCometCatalog();
    return 0;
}
