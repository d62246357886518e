// The values the identification command derives before it identifies:
// times, pointing, extents, the near and reuse tests, the lead track, the
// outside module's folder and the progress weights.
#include "app/IdentifyRequest.h"

#include "astro/Dates.h"
#include "frame/ImageFrame.h"
#include "ops/AutoProcessingJob.h"
#include "settings/Properties.h"
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using catalog::ExtractionRequest;

namespace {

// The clock fields count from the start of the exposure, so half the exposure is added, and the
// last argument adds further seconds. For pointing, sexagesimal header fields become RA in minutes
// of time and Dec in arc minutes.
TEST(IdentifyRequest, MidExposureTimeAndHeaderPointing)
{
    CImageFrame f;
    f.m_nHour = 23;
    f.m_nMinute = 59;
    f.m_dSecond = 30;
    f.m_nExposure = 12000;  // 120 s: the middle is 60 s later
    // 23:59:30 plus 60 s plus the 3600 s offset gives 25.00833 h. A result past 24 has to stay as
    // it is, because wrapping it would lose the change of day.
    EXPECT_NEAR(astro::MidExposureHours(f.m_nHour, f.m_nMinute, f.m_dSecond, f.m_nExposure, 3600), 23 + 59 / 60.0 + 30 / 3600.0 + 60 / 3600.0 + 1, 1e-12)
        << "not reduced modulo 24";

    // The magnitudes of the three Dec fields are added first and the sign is applied to the whole.
    // A negative degree field or the flag makes it negative, so 5, -30, -6 with the flag gives
    // -330.1 and not a mix of signs.
    struct {
        int d, m;
        double s;
        std::uint8_t south;
        double dec;
    } cases[] = {
        {49, 49, 19.5, 0, 49 * 60 + 49 + 19.5 / 60},
        {-5, 30, 6, 0, -(300 + 30 + 0.1)},
        {0, 30, 6, 1, -(30 + 0.1)},    // -0° 30': only the flag carries the sign
        {5, -30, -6, 1, -(300 + 30 + 0.1)},
    };
    for (const auto& c : cases) {
        f.m_nRaHours = 9;
        f.m_nRaMinutes = 2;
        f.m_dRaSeconds = 20.4;
        f.m_nDecDegrees = c.d;
        f.m_nDecMinutes = c.m;
        f.m_dDecSeconds = c.s;
        f.m_bDecNegative = c.south;
        double ra, dec;
        identify::HeaderPointing(f, ra, dec);
        // 9 h 2 m 20.4 s is 540 + 2 + 0.34 minutes of time.
        EXPECT_NEAR(ra, 542.34, 1e-12);
        EXPECT_NEAR(dec, c.dec, 1e-12) << c.d << " " << c.m << " " << c.s;
    }
}

TEST(IdentifyRequest, DefaultExtentsUseTheXScaleForBothAxes)
{
    double x, y;
    // Without the flag each extent is pixels times scale times 2: 3000 * 1.5 * 2 = 9000.
    identify::DefaultFieldExtents(3000, 2000, 1.5, false, x, y);
    EXPECT_DOUBLE_EQ(x, 9000);
    EXPECT_DOUBLE_EQ(y, 6000);
    // With the flag the factor falls from 2 to 1.1, so 4500 becomes 4950 and 3000 becomes 3300.
    // The factor 1.1 has no exact binary form, hence the tolerance.
    identify::DefaultFieldExtents(3000, 2000, 1.5, true, x, y);
    EXPECT_NEAR(x, 4950, 1e-9);
    EXPECT_NEAR(y, 3300, 1e-9);
}

TEST(IdentifyRequest, RememberedRequestFromTheQueryFile)
{
    catalog::CatalogQuerySettings s;
    s.RaHours = 9;
    s.RaMinutes = 2;
    s.RaSeconds = 30;
    // Zero degrees cannot hold a sign, so the centre of -15.5 below depends on DecNegative alone.
    s.DecDegrees = 0;
    s.DecMinutes = 15;
    s.DecSeconds = 30;
    s.DecNegative = 1;
    s.Catalog = 1;
    s.SizeRa = 12;
    s.SizeDec = 40;
    s.MagMin = 3;
    s.MagMax = 12.5;
    s.Source = 1;
    const ExtractionRequest r = identify::RememberedRequest(s);
    EXPECT_DOUBLE_EQ(r.RaCenter, 542.5);
    EXPECT_DOUBLE_EQ(r.DecCenter, -15.5);
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Source, 1);
    EXPECT_EQ(r.RaSize, 12);
    EXPECT_EQ(r.DecSize, 40);
    EXPECT_EQ(r.MagMin, 3);
    EXPECT_EQ(r.MagMax, 12.5);
}

// Near means that both offsets are strictly less than a fifth of the remembered extents, here 10 /
// 5 = 2 in RA and 60 / 5 = 12 in Dec. An offset of exactly 2 or 12 already fails, and an extent of
// zero or less is near nothing.
TEST(IdentifyRequest, NearTest)
{
    ExtractionRequest previous;
    previous.RaCenter = 540;
    previous.DecCenter = 2990;
    previous.RaSize = 10;
    previous.DecSize = 60;
    struct {
        double ra, dec, raSize, decSize;
        bool near;
        const char* what;
    } cases[] = {
        {541.9, 3001.9, 10, 60, true, "inside a fifth on both axes"},
        {542.0, 2990, 10, 60, false, "RA exactly a fifth away"},
        {540, 2978, 10, 60, false, "Dec exactly a fifth away"},
        {538.5, 2980, 10, 60, true, "below the centre"},
        {540 + 1440, 2990, 10, 60, false, "a day of RA away: no wrap"},
        {540, 2990, 0, 60, false, "no remembered RA extent"},
        {540, 2990, 10, 0, false, "no remembered Dec extent"},
        {540, 2990, -10, 60, false, "negative extent"},
    };
    for (const auto& c : cases) {
        previous.RaSize = c.raSize;
        previous.DecSize = c.decSize;
        EXPECT_EQ(identify::IsNearRequest(c.ra, c.dec, previous), c.near) << c.what;
    }
}

// Each row changes one field of the remembered request. Positions and extents may differ by up to
// a sixtieth of their unit, about 0.01667, which the rows bracket with 0.016 and 0.017. Catalogue
// code and source must match exactly.
TEST(IdentifyRequest, SameRequestTest)
{
    ExtractionRequest previous;
    previous.Code = 2;
    previous.RaCenter = 540;
    previous.DecCenter = 2990;
    previous.RaSize = 10;
    previous.DecSize = 60;
    previous.MagMin = -100;
    previous.MagMax = 12;
    previous.Source = 2;
    struct {
        void (*change)(ExtractionRequest&);
        bool same;
        const char* what;
    } cases[] = {
        {[](ExtractionRequest&) {}, true, "unchanged"},
        {[](ExtractionRequest& r) { r.MagMax += 0.05; }, true, "MMax by 0.05"},
        {[](ExtractionRequest& r) { r.MagMax += 0.2; }, false, "MMax by 0.2"},
        {[](ExtractionRequest& r) { r.MagMin -= 0.15; }, false, "MMin by 0.15"},
        {[](ExtractionRequest& r) { r.RaCenter += 0.016; }, true, "RA within a second of time"},
        {[](ExtractionRequest& r) { r.RaCenter += 0.017; }, false, "RA by more than a second of time"},
        {[](ExtractionRequest& r) { r.DecCenter -= 0.017; }, false, "Dec by more than an arc second"},
        {[](ExtractionRequest& r) { r.RaSize += 0.017; }, false, "RA extent"},
        {[](ExtractionRequest& r) { r.DecSize += 0.017; }, false, "Dec extent"},
        {[](ExtractionRequest& r) { r.Code = 1; }, false, "another catalogue"},
        {[](ExtractionRequest& r) { r.Source = 1; }, false, "another source"},
        {[](ExtractionRequest& r) { r.Folder = "/media/cdrom/"; }, true, "the CD drive is not compared"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row keeps one row's change from leaking into the next.
        ExtractionRequest r = previous;
        c.change(r);
        EXPECT_EQ(identify::IsSameRequest(r, previous), c.same) << c.what;
    }
}

// The refusal of a field not identified: the words of the program first,
// then the scale assumed and the settings it comes from.
TEST(IdentifyRequest, NotIdentifiedNamesTheScaleItAssumed)
{
    CProperties settings;
    settings.m_dFocalLength = 500;
    settings.m_dPixelSizeX = settings.m_dPixelSizeY = 0.009;
    // The scale agrees with the settings: 206265 * 0.009 / 500 is about 3.7128 arc seconds per
    // pixel. The message rounds it to three decimals and turns the pixel size from mm into
    // micrometres.
    const std::string text = identify::NotIdentifiedMessage(3.71277, 3.71277, settings);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("Звездное поле не отождествлено.\r\n", 0), 0u) << text;
    for (const char* part : {"3.713\"/px по X", "3.713\"/px по Y", "фокусное расстояние 500.0 мм",
                             "пиксель 9.0 x 9.0 мкм", "неверный масштаб", "\"Телескоп\""})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    // Scales typed without a telescope: no focal length to name.
    settings.m_dFocalLength = 0;
    EXPECT_EQ(identify::NotIdentifiedMessage(1.5, 1.5, settings).find("(фокусное"), std::string::npos);
}

// The track is linear in time, with RA going from hours to minutes of time and Dec from degrees to
// arc minutes. A quarter of a day after the first point, RA is 600 + 0.25 * 30 = 607.5 and Dec is
// 1200 - 0.25 * 60 = 1185.
TEST(IdentifyRequest, LeadPositionOnTheTrack)
{
    CAutoProcessingJob job;
    job.m_dLeadMjd1 = 60000.0;
    job.m_dLeadMjd2 = 60001.0;
    job.m_dLeadRa1 = 10.0;
    job.m_dLeadRa2 = 10.5;
    job.m_dLeadDec1 = 20.0;
    job.m_dLeadDec2 = 19.0;
    struct {
        double mjd, ra, dec;
    } cases[] = {
        {60000.0, 600, 1200},
        {60000.25, 607.5, 1185},
        {60002.0, 660, 1080},  // beyond the second point: extrapolated
        {59999.0, 570, 1260},
    };
    for (const auto& c : cases) {
        double ra, dec;
        identify::LeadPosition(job, c.mjd, ra, dec);
        EXPECT_NEAR(ra, c.ra, 1e-9) << c.mjd;
        EXPECT_NEAR(dec, c.dec, 1e-9) << c.mjd;
    }
    // Two track points at one date: no motion is known, the first point.
    job.m_dLeadMjd2 = job.m_dLeadMjd1;
    double ra, dec;
    identify::LeadPosition(job, 60003.0, ra, dec);
    EXPECT_DOUBLE_EQ(ra, 600);
    EXPECT_DOUBLE_EQ(dec, 1200);
}

TEST(IdentifyRequest, CatalogModuleFolders)
{
    // The process id keeps test processes running at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("orvela-module-" + std::to_string(::getpid()));
    // The platform folders are shared by the whole process, so the previous ones are kept here to
    // be put back at the end.
    const std::string old[3] = {platform::DataFolder(), platform::ProgramFolder(), platform::ResultsFolder()};
    for (const char* sub : {"data", "program", "results"})
        fs::create_directories(root / sub);
    platform::SetDataFolder((root / "data").string());
    platform::SetProgramFolder((root / "program").string());
    platform::SetResultsFolder((root / "results").string());
    // The temporary stream closes at the end of the statement, so the full size is on disk before
    // the next lookup. Each folder gets a different size, which lets the reported length show
    // which file was found.
    auto put = [&](const char* sub, std::size_t bytes) {
        std::ofstream(root / sub / "catalog.exe", std::ios::binary) << std::string(bytes, 'x');
    };

    std::string folder;
    std::int64_t length = 0;
    EXPECT_FALSE(identify::FindCatalogModule(true, folder, length)) << "nowhere";
    put("results", 7);
    EXPECT_FALSE(identify::FindCatalogModule(false, folder, length)) << "switched off";
    ASSERT_TRUE(identify::FindCatalogModule(true, folder, length));
    EXPECT_EQ(folder, (root / "results").string() + "/");
    EXPECT_EQ(length, 7);
    // Earlier files stay in place, so each new one must win over those already there: data comes
    // before program, and program before results.
    put("program", 5);
    ASSERT_TRUE(identify::FindCatalogModule(true, folder, length));
    EXPECT_EQ(folder, (root / "program").string() + "/");
    put("data", 3);
    ASSERT_TRUE(identify::FindCatalogModule(true, folder, length));
    EXPECT_EQ(folder, (root / "data").string() + "/");
    EXPECT_EQ(length, 3);

    platform::SetDataFolder(old[0]);
    platform::SetProgramFolder(old[1]);
    platform::SetResultsFolder(old[2]);
    fs::remove_all(root);
}

TEST(IdentifyRequest, TimeModelWeights)
{
    // 100 frame stars and 200 catalogue stars: the reference counts.
    const identify::IdentificationTimeModel m = identify::ComputeIdentificationTimeModel(2000, 3000, 100, 200, false);
    EXPECT_NEAR(m.detection, 2000 * 0.67 * 3000 / 25e6, 1e-15);
    EXPECT_NEAR(m.measured, 6.68, 1e-12);
    EXPECT_NEAR(m.catalogPairs, 8.6, 1e-12);
    EXPECT_NEAR(m.imagePairs1, 27, 1e-12);
    EXPECT_NEAR(m.imagePairs2, 2, 1e-12);
    EXPECT_NEAR(m.total, m.detection + 6.68 + 8.6 + 29, 1e-12);
    const identify::IdentificationTimeModel s = identify::ComputeIdentificationTimeModel(2000, 3000, 100, 200, true);
    // Only the total takes the factor: 200 * 29 = 5800 replaces 29.
    EXPECT_NEAR(s.total, m.detection + 6.68 + 8.6 + 200 * 29, 1e-9) << "the scale search weighs image pairs 200 times";
    EXPECT_EQ(s.imagePairs1, m.imagePairs1) << "the weights themselves stay";

    // From 305 catalogue stars the pairs of pairs pass 2^31.
    struct {
        // The work grows as pairs of pairs: 60 stars make 1770 pairs, and those make 1770 * 1769 /
        // 2. For 305 stars it is the product before halving, 2149203240, that no longer fits a
        // signed 32-bit integer. A negative count must give 0, though n(n-1)/2 would be positive
        // for it.
        int catalogStars;
        double pairsOfPairs;
    } cases[] = {
        {0, 0}, {1, 0}, {2, 0}, {3, 3}, {60, 1770.0 * 1769 / 2}, {304, 46056.0 * 46055 / 2},
        {305, 46360.0 * 46359 / 2}, {1000, 499500.0 * 499499 / 2}, {100000, 4999950000.0 * 4999949999.0 / 2},
        {-7, 0},
    };
    for (const auto& c : cases) {
        const identify::IdentificationTimeModel w = identify::ComputeIdentificationTimeModel(10, 10, 30, c.catalogStars, false);
        // 197995050 is the count for 200 stars, 19900 * 19899 / 2, which scales that case to 8.6.
        // The tolerance grows with the weight, since a fixed 1e-12 would be finer than a double
        // can resolve at 100000 stars.
        EXPECT_NEAR(w.catalogPairs, c.pairsOfPairs * 8.6 / 197995050.0, 1e-12 * (1 + w.catalogPairs)) << c.catalogStars;
        EXPECT_GE(w.catalogPairs, 0) << c.catalogStars;
    }
    EXPECT_EQ(identify::PairCount(305), 46360);
    EXPECT_EQ(identify::PairCount(46360), 1074601620LL);
    // This is the largest n whose n(n-1) still fits a signed 64-bit integer. The expected value
    // halves the even factor first, which is exact and keeps the test's own arithmetic far from
    // the limit.
    EXPECT_EQ(identify::PairCount(3037000500LL), 3037000500LL / 2 * 3037000499LL);
}

} // namespace
