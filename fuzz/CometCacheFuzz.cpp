// The engine's reader of "comet.bin" on arbitrary bytes, as a start reads it.
#include "EphemFuzzSupport.h"
#include "ephem/EphemerisEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ephem_fuzz::FuzzFolder folder;
    folder.Write("comet.bin", data, size);
    EphemerisEngine engine;
    engine.InstallCometCatalog();
    return 0;
}
