// The engine's reader of "obscode.txt" on arbitrary bytes, as a start reads it.
#include "EphemFuzzSupport.h"
#include "ephem/EphemerisEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ephem_fuzz::FuzzFolder folder;
    folder.Write("obscode.txt", data, size);
    EphemerisEngine engine;
    engine.LoadObservatoryCodes();
    engine.LoadObservatoryCodes(); // the cache it wrote
    engine.FindObservatory("000");
    engine.FindObservatory("1  ");
    return 0;
}
