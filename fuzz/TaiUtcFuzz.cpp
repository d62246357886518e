// The engine's reader of "tai-utc.dat" on arbitrary bytes, as a start reads it.
#include "EphemFuzzSupport.h"
#include "ephem/EphemerisEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ephem_fuzz::FuzzFolder folder;
    folder.Write("tai-utc.dat", data, size);
    EphemerisEngine engine;
    engine.LoadTaiUtc();
    for (double jd : {0.0, 2441317.5, 2451545.0, 1e300, -1e300})
        engine.UtcToTt(jd);
    return 0;
}
