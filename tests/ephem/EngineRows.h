#pragma once
// What the tests of the engine's places share: a catalogue set row by row,
// the rows of the orbit fixture, the oracle's site and a geocentric station.
#include "TestData.h"
#include "astro/AstroConstants.h"
#include "astro/Dates.h"
#include "ephem/EphemerisEngine.h"
#include "settings/Properties.h"

#include <erfa.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

inline constexpr double kAu = 149597870.691;
inline constexpr double kMas = astro::pi / 648000.0 / 1000.0;  // one milliarcsecond [rad]

// The calendar date and hours of a Julian date.
struct CalendarTime {
    int year, month, day;
    double hours;
};
inline CalendarTime FromJd(double jd)
{
    int y = 0, m = 0, d = 0;
    double f = 0;
    eraJd2cal(jd, 0.0, &y, &m, &d, &f);
    // The hours from the difference, so that no rounding of the fraction
    // moves the instant.
    const double hours = (jd - astro::JulianDate(d, m, y, 0.0)) * 24.0;
    return {y, m, d, hours};
}

// The settings of the oracle's site: 55 45' N, 37 36' E, 150 m.
inline CProperties MoscowSite(const std::string& code)
{
    CProperties p;
    p.m_nLatDeg = 55;
    p.m_nLatMin = 45;
    p.m_nLatSec = 0;
    p.m_nLonDeg = 37;
    p.m_nLonMin = 36;
    p.m_nLonSec = 0;
    p.m_bLatPositive = 1;
    p.m_bLonPositive = 1;
    p.m_dHeight = 150.0;
    p.m_strMpcCode = code;
    return p;
}

// A table of one station "500" at the centre of the Earth.
inline void GeocentreStation(EphemerisEngine& e)
{
    e.m_pObsRhoCos = {0.0};
    e.m_pObsRhoSin = {0.0};
    e.m_pObsLongitude = {0.0};
    e.m_pObsCodes = {'5', '0', '0'};
    e.m_nObsCount = 1;
}

struct Row {
    std::string code, name;
    double epoch, M, w, node, i, e, a, H;
    std::string cometDesignation = "       ";
    double slope = 0;
};

inline void SetRows(EphemerisEngine& engine, const std::vector<Row>& rows)
{
    const std::size_t n = rows.size();
    engine.m_pCodeBlock.assign(5 * n, ' ');
    engine.m_pNameBlock.assign(19 * n, ' ');
    engine.m_pCometDesignationBlock.assign(7 * n, ' ');
    engine.m_pEpoch.clear();
    engine.m_pMeanAnomaly.clear();
    engine.m_pPerihelionArg.clear();
    engine.m_pNode.clear();
    engine.m_pInclination.clear();
    engine.m_pEccentricity.clear();
    engine.m_pSemiMajorAxis.clear();
    engine.m_pAbsMagnitude.clear();
    engine.m_pCometSlope.clear();
    engine.m_ppCode.clear();
    engine.m_ppName.clear();
    engine.m_ppCometDesignation.clear();
    for (std::size_t k = 0; k < n; ++k) {
        const Row& r = rows[k];
        r.code.copy(&engine.m_pCodeBlock[5 * k], std::min<std::size_t>(5, r.code.size()));
        r.name.copy(&engine.m_pNameBlock[19 * k], std::min<std::size_t>(19, r.name.size()));
        r.cometDesignation.copy(&engine.m_pCometDesignationBlock[7 * k], 7);
        engine.m_pEpoch.push_back(r.epoch);
        engine.m_pMeanAnomaly.push_back(r.M);
        engine.m_pPerihelionArg.push_back(r.w);
        engine.m_pNode.push_back(r.node);
        engine.m_pInclination.push_back(r.i);
        engine.m_pEccentricity.push_back(r.e);
        engine.m_pSemiMajorAxis.push_back(r.a);
        engine.m_pAbsMagnitude.push_back(r.H);
        engine.m_pCometSlope.push_back(r.slope);
    }
    for (std::size_t k = 0; k < n; ++k) {
        engine.m_ppCode.push_back(&engine.m_pCodeBlock[5 * k]);
        engine.m_ppName.push_back(&engine.m_pNameBlock[19 * k]);
        engine.m_ppCometDesignation.push_back(&engine.m_pCometDesignationBlock[7 * k]);
    }
    engine.m_nObjects = static_cast<int>(n);
    engine.InvalidateDesignationIndex();
}

// The rows of the orbit fixture "code|name|epoch|M|w|node|i|e|a|H".
inline std::vector<Row> FixtureRows()
{
    std::vector<Row> rows;
    std::ifstream in(testing_support::TestDataPath("orbits/astorb_expected.txt"));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string x; std::getline(s, x, '|');)
            f.push_back(x);
        if (f.size() < 10)
            continue;
        rows.push_back({f[0], f[1], std::stod(f[2]), std::stod(f[3]), std::stod(f[4]), std::stod(f[5]),
                        std::stod(f[6]), std::stod(f[7]), std::stod(f[8]), std::stod(f[9])});
    }
    return rows;
}

} // namespace testing_support
