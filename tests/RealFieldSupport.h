#pragma once
// Shared by the tests that identify real frames: the extract of the Tycho-2
// fixture around a pointing (test-data step 67-idresults.sh) and the angular
// distance used to compare sky positions with independent solutions.
#include "TestData.h"
#include "astro/AstroConstants.h"

#include "settings/Properties.h"
#include "catalog/CatalogExtractor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace testing_support {

// Angular distance ["] between (ra [h], dec [deg]) and (raDeg, decDeg).
inline double Separation(double raHours, double dec, double raDeg, double decDeg)
{
    const double k = astro::Rad;
    const double a1 = raHours * 15 * k, d1 = dec * k, a2 = raDeg * k, d2 = decDeg * k;
    const double s = std::sin((d2 - d1) / 2), t = std::sin((a2 - a1) / 2);
    return 2 * std::asin(std::sqrt(s * s + std::cos(d1) * std::cos(d2) * t * t)) / k * 3600;
}

// The extraction with the Tycho-2 reader alone.
class Tycho2Extractor : public catalog::CCatalogExtractor {
public:
    using CCatalogExtractor::CCatalogExtractor;
    int Run(const catalog::ExtractionRequest& request)
    {
        Readers r;
        r.Tycho2 = [this](const catalog::ExtractionRequest& q) { return ReadTycho2(q); };
        r.Hipparcos = r.Usno = r.Ucac2 = r.Ucac3 = r.Ucac4 = [](const catalog::ExtractionRequest&) {
            ADD_FAILURE() << "another catalogue's reader was called";
            return 0;
        };
        return ExtractWith(request, r);
    }
};

// vyb3.bin in the DataFolder from a fixture's Tycho-2 catalogue (the folder
// of its catalog.dat) around a pointing [deg], a square of twice halfSize
// [deg] on a side; the index file tabtyco2.fdb must be in the DataFolder.
// Returns the extraction's result.
inline int ExtractAround(CProperties& settings, double raDeg, double decDeg, double halfSize,
                         const char* folder = "idresults/tycho")
{
    settings.m_strTycho2Folder = TestDataPath(folder);
    Tycho2Extractor extractor(&settings);
    catalog::ExtractionRequest r;
    r.Code = catalog::CatalogTycho2;
    r.Source = catalog::SourceHardDisc;
    r.RaCenter = raDeg * 4;
    r.DecCenter = decDeg * 60;
    r.RaSize = 2 * halfSize / std::cos(decDeg * astro::Rad) * 4;
    r.DecSize = 2 * halfSize * 60;
    r.MagMin = -5;
    r.MagMax = 20;
    const int result = extractor.Run(r);
    EXPECT_GT(extractor.GetStarCount(), 30);
    return result;
}

} // namespace testing_support
