// The field search's request "zap.gtn", read from any bytes, over a small
// catalogue of one two-body row (no DE405: the places are refused, the
// reading and the screening of the request are what is exercised).
#include "EphemFuzzSupport.h"
#include "ephem/EphemerisEngine.h"
#include "settings/Properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ephem_fuzz::FuzzFolder folder;
    folder.Write("zap.gtn", data, size);
    EphemerisEngine engine;
    CProperties settings;
    engine.SetSettings(&settings);
    engine.m_pEpoch = {20220809};
    engine.m_pMeanAnomaly = {10};
    engine.m_pPerihelionArg = {73};
    engine.m_pNode = {80};
    engine.m_pInclination = {10};
    engine.m_pEccentricity = {0.08};
    engine.m_pSemiMajorAxis = {2.77};
    engine.m_pAbsMagnitude = {3.3};
    engine.m_pCodeBlock.assign({'0', '0', '0', '0', '1'});
    engine.m_pNameBlock.assign(19, ' ');
    engine.m_ppCode = {engine.m_pCodeBlock.data()};
    engine.m_ppName = {engine.m_pNameBlock.data()};
    engine.m_nObjects = 1;
    engine.SearchField();
    return 0;
}
