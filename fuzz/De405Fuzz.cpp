// The DE405 loader on arbitrary bytes as "unxp2000.405" (and, when the first
// byte is odd, the same bytes as "unxp1950.405"), then the three evaluators
// at dates in and around the loaded span.
#include "EphemFuzzSupport.h"
#include "ephem/EphemerisEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ephem_fuzz::FuzzFolder folder;
    folder.Write("unxp2000.405", data, size);
    if (size > 0 && (data[0] & 1))
        folder.Write("unxp1950.405", data, size);
    EphemerisEngine engine;
    engine.LoadDe405();
    double p[4] = {}, v[4] = {};
    const double first = engine.m_nDeRecords > 0 ? engine.m_pDeRecords[0] : 2451536.5;
    for (double jd : {first - 1.0, first, first + 3.0, first + 32.0, first + 1e9, 2451545.0}) {
        for (int body = -1; body <= kDeBodies; ++body) {
            engine.BodyPositionJd(jd, body, p);
            engine.BodyState(2000, 1, 1, 12.0, body, p, v);
            engine.BodyPosition(2000, 1, 1, 12.0, body, p);
        }
    }
    return 0;
}
