// The comet catalogue: the MPC's comet lines against skyfield, LF and CR LF
// alike, the cache and its stamp, the box and catc.dat, and the rows
// appended once after the minor planets.
#include "ephem/EphemerisEngine.h"

#include "EphemTestSupport.h"
#include "ScopedFolders.h"
#include "TestData.h"
#include "TestFiles.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScopedFolders;

// One row of the expected table, kept as text and numbers just as read, so it can be set beside
// the engine's parallel arrays.
struct Comet {
    std::string code, designation, name;
    // In the engine the perihelion date sits in m_pMeanAnomaly and q in m_pSemiMajorAxis, so comet
    // rows use those two arrays with another meaning than minor planets do.
    double values[9]; // epoch, perihelion MJD, w, node, i, e, q, H, slope
};

// Splits each line at '|' into three texts and nine numbers. Blanks inside the texts are kept,
// because they are compared at full fixed width later. A file that can't be opened gives an empty
// list, so a caller has to check the size.
std::vector<Comet> ExpectedComets()
{
    std::vector<Comet> out;
    std::ifstream in(testing_support::TestDataPath("tables/comet_expected.txt"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Comet c;
        std::getline(fields, c.code, '|');
        std::getline(fields, c.designation, '|');
        std::getline(fields, c.name, '|');
        std::string v;
        // std::stod throws on a field without a number, so a blank epoch has to stand in the table
        // as a number; ExpectComets takes a value below 1 as blank.
        for (double& value : c.values) {
            std::getline(fields, v, '|');
            value = std::stod(v);
        }
        out.push_back(c);
    }
    return out;
}

std::string Fixture(const std::string& name)
{
    return testing_support::Slurp(testing_support::TestDataPath("tables/" + name));
}

// Comet rows first .. first + size - 1 of the engine against want; a
// blank epoch is the first comet's in memory.
void ExpectComets(const EphemerisEngine& e, int first, const std::vector<Comet>& want, const std::string& what)
{
    // The two size checks are fatal because the loop below indexes the arrays by row. ASSERT
    // leaves only this function; the calling test goes on.
    ASSERT_EQ(e.m_nObjects, first + static_cast<int>(want.size())) << what;
    ASSERT_EQ(e.m_pCometSlope.size(), static_cast<std::size_t>(e.m_nObjects)) << what;
    for (std::size_t j = 0; j < want.size(); ++j) {
        const std::size_t r = static_cast<std::size_t>(first) + j;
        const Comet& c = want[j];
        // The length is given explicitly, so padding blanks count in the comparison and no
        // terminator is relied on.
        EXPECT_EQ(std::string(e.m_ppCode[r], 5), c.code) << what << " comet " << j;
        EXPECT_EQ(std::string(e.m_ppCometDesignation[r], 7), c.designation) << what << " comet " << j;
        EXPECT_EQ(std::string(e.m_ppName[r], 19), c.name) << what << " comet " << j;
        const double epoch = c.values[0] < 1 ? want[0].values[0] : c.values[0];
        // Same order as Comet::values, so one index k serves both sides.
        const double got[9] = {e.m_pEpoch[r],       e.m_pMeanAnomaly[r],   e.m_pPerihelionArg[r],
                               e.m_pNode[r],        e.m_pInclination[r],   e.m_pEccentricity[r],
                               e.m_pSemiMajorAxis[r], e.m_pAbsMagnitude[r], e.m_pCometSlope[r]};
        for (int k = 0; k < 9; ++k) {
            // The tolerance scales with the expected value: an eccentricity of 0.5 may differ by
            // 5e-14, and an expected 0 must match exactly.
            const double expected = k == 0 ? epoch : c.values[k];
            // The perihelion time passes through hours: 1e-9 day.
            EXPECT_NEAR(got[k], expected, k == 1 ? 1e-9 : 1e-13 * std::fabs(expected))
                << what << " comet " << j << " column " << k;
        }
    }
}

class CometCatalog : public testing_support::UtcTimeZone {};

TEST_F(CometCatalog, CometLinesAgainstSkyfield)
{
    const std::vector<Comet> want = ExpectedComets();
    // The cache offsets further down are written for exactly five comets.
    ASSERT_EQ(want.size(), 5u);
    for (const char* file : {"comet_lf.dat", "comet_crlf.dat"}) {
        ScopedFolders folders;
        folders.Write("data/comet.dat", Fixture(file));
        std::string date;
        // Taken after the write, since the stamp and its date text belong to the file just
        // created.
        const double t = testing_support::CreationStampOf((folders.Root() / "data/comet.dat").string(), &date);
        EphemerisEngine engine;
        const testing_support::Boxes boxes = testing_support::RunAnsweringOk([&] { engine.InstallCometCatalog(); });
        EXPECT_EQ(boxes.count, 1) << file;
        // The folders are fresh and hold no cache, so the text has no line about an old catalogue.
        EXPECT_EQ(boxes.text,
                  "New catalog of comet is found.\r\nData of new catalog  " + date + "\r\nPress OK for installation.")
            << file;
        EXPECT_EQ(folders.Read("data/catc.dat"), date) << file;
        ExpectComets(engine, 0, want, file);

        // The cache keeps the epochs as read; the next load reads it silently.
        const std::string cache = folders.Read("data/comet.bin");
        // An 8-byte stamp, then per comet 5 bytes of code, 19 of name, eight doubles (64), 7 of
        // designation and the 8-byte slope: 103 in all, or 523 bytes for five comets.
        ASSERT_EQ(cache.size(), 8u + 103u * want.size()) << file;
        EXPECT_EQ(platform::ReadLE<double>(cache.data()), t) << file;
        // The cache is stored by column. The epochs start after the stamp and 24 bytes of code and
        // name per comet, and 8 more bytes lead to the second comet: 8 + 120 + 8 = 136.
        EXPECT_EQ(platform::ReadLE<double>(cache.data() + 8 + 24 * 5 + 8), 0.0) << file << ": blank epoch";
        // Designations follow code, name and the eight doubles, 5 + 19 + 64 = 88 bytes per comet,
        // so the first one is at 448.
        EXPECT_EQ(cache.substr(8 + 88 * 5, 7), "J95O010") << file;
        // A new engine has nothing in memory, so its rows must come from the folder; the blank
        // epoch has to be filled in again on this path too.
        EphemerisEngine again;
        EXPECT_EQ(testing_support::RunAnsweringOk([&] { again.InstallCometCatalog(); }).count, 0) << file;
        ExpectComets(again, 0, want, std::string(file) + " from the cache");
    }
}

// Comets follow the minor planets, which keep slope 0 and blank
// designations; a second load of both catalogues holds one copy of the
// comets, and so does a second comet load alone.
TEST_F(CometCatalog, AppendedOnceAfterTheMinorPlanets)
{
    const std::vector<Comet> want = ExpectedComets();
    ScopedFolders folders;
    std::string cache;
    // A hand-made cache of two minor planets with no text catalogue beside it: stamp, both codes,
    // both names, then the columns of doubles, without designations or slopes.
    platform::AppendLE<double>(cache, 1e6);
    cache += "00001A0001";
    cache += " Ceres             " + std::string(" Second            ");
    // Object i gets c * 10 + i in column c, so a mixed-up row or column shows in the value.
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 2; ++i)
            platform::AppendLE<double>(cache, c * 10.0 + i);
    folders.Write("data/astorb.bin", cache);
    folders.Write("data/comet.dat", Fixture("comet_crlf.dat"));
    EphemerisEngine engine;
    for (int load = 0; load < 2; ++load) {
        testing_support::RunAnsweringOk([&] {
            engine.InstallOrbitCatalog();
            engine.InstallCometCatalog();
        });
        ExpectComets(engine, 2, want, "load " + std::to_string(load));
        EXPECT_EQ(std::string(engine.m_ppCode[1], 5), "A0001");
        EXPECT_EQ(std::string(engine.m_ppName[0], 19), " Ceres             ");
        // Column 6, object 1: 6 * 10 + 1.
        EXPECT_EQ(engine.m_pSemiMajorAxis[1], 61.0);
        EXPECT_EQ(engine.m_pCometSlope[0], 0.0);
        EXPECT_EQ(std::string(engine.m_ppCometDesignation[1], 7), "       ");
    }
    // The engine already holds comets here, so the old ones must be replaced, not followed by a
    // second set.
    testing_support::RunAnsweringOk([&] { engine.InstallCometCatalog(); });
    ExpectComets(engine, 2, want, "comets loaded again");
    // The minor planets installed again: the comets follow them once more.
    testing_support::RunAnsweringOk([&] {
        engine.InstallOrbitCatalog();
        engine.InstallCometCatalog();
    });
    ExpectComets(engine, 2, want, "both again");
}

TEST_F(CometCatalog, CacheAgainstTextStamps)
{
    using testing_support::CacheOutcome;
    const std::string text = Fixture("comet_lf.dat");
    for (const testing_support::CacheStampCase& c : testing_support::CacheStampCases()) {
        ScopedFolders folders;
        // Base for the cache stamp when the case has no text file to take one from.
        double t = 60000;
        if (c.text) {
            folders.Write("data/comet.dat", text);
            t = testing_support::CreationStampOf((folders.Root() / "data/comet.dat").string());
        }
        // NaN marks a case without a cache; any other value is the cache stamp's offset from the
        // text's stamp.
        if (!std::isnan(c.cache)) {
            std::string cache;
            platform::AppendLE<double>(cache, t + c.cache);
            cache += "0002P" + std::string(" 2P/Encke          ");
            // A single comet whose column k holds k + 0.5, apart from the epoch; the q column, k =
            // 6, gives the 6.5 checked below.
            for (int k = 0; k < 8; ++k)
                platform::AppendLE<double>(cache, k == 0 ? 20200101.0 : k + 0.5);
            cache += "       ";
            platform::AppendLE<double>(cache, 6.0);
            // Negative extraBytes leaves 7 bytes, less than the stamp alone; a positive count
            // makes the file too long for its one comet.
            if (c.extraBytes < 0)
                cache.resize(7);
            // Clamped at 0, since a negative count cast to size_t would ask for a huge string.
            cache += std::string(static_cast<std::size_t>(std::max(c.extraBytes, 0)), 'x');
            folders.Write("data/comet.bin", cache);
            folders.Write("data/catc.dat", "2001-02-03 04:05:06");
        }
        EphemerisEngine engine;
        const testing_support::Boxes boxes = testing_support::RunAnsweringOk([&] { engine.InstallCometCatalog(); });
        switch (c.outcome) {
        case CacheOutcome::Text:
            EXPECT_EQ(boxes.count, 1) << c.what;
            // The text has five comets and the cache one, so the count tells which source was
            // read.
            EXPECT_EQ(engine.m_nObjects, 5) << c.what;
            // The old line only beside a valid cache.
            EXPECT_EQ(boxes.text.find("Data of old catalog - 2001-02-03 04:05:06\r\n") != std::string::npos,
                      c.extraBytes == 0 && !std::isnan(c.cache))
                << c.what;
            break;
        case CacheOutcome::Cache:
            EXPECT_EQ(boxes.count, 0) << c.what;
            ASSERT_EQ(engine.m_nObjects, 1) << c.what;
            EXPECT_EQ(std::string(engine.m_ppCode[0], 5), "0002P") << c.what;
            EXPECT_EQ(engine.m_pSemiMajorAxis[0], 6.5) << c.what;
            EXPECT_EQ(engine.m_pCometSlope[0], 6.0) << c.what;
            break;
        case CacheOutcome::Nothing:
            EXPECT_EQ(boxes.count, 0) << c.what;
            EXPECT_EQ(engine.m_nObjects, 0) << c.what;
            EXPECT_TRUE(engine.m_pCometSlope.empty()) << c.what;
            break;
        }
    }
}

// Each line starts from a blank buffer: a short line after a long one reads
// blanks where the long line had its fields; lines are cut at 1024.
TEST_F(CometCatalog, ShortAndLongLines)
{
    const std::string full = Fixture("comet_lf.dat");
    const std::string first = full.substr(0, full.find('\n'));
    ScopedFolders folders;
    // Four lines: whole, its first 40 characters, whole with 3000 nines behind it, and whole
    // again.
    folders.Write("data/comet.dat", first + "\n" + first.substr(0, 40) + "\n" + first + std::string(3000, '9') +
                                        "\n" + first + "\n");
    EphemerisEngine engine;
    testing_support::RunAnsweringOk([&] { engine.InstallCometCatalog(); });
    // The part cut from the long line must not turn up as a comet of its own.
    ASSERT_EQ(engine.m_nObjects, 4);
    EXPECT_EQ(engine.m_pEccentricity[1], 0.0) << "the short line has no eccentricity";
    EXPECT_EQ(std::string(engine.m_ppName[1], 19), std::string(19, ' '));
    EXPECT_EQ(engine.m_pEpoch[1], engine.m_pEpoch[0]) << "blank epoch: the first comet's";
    EXPECT_EQ(engine.m_pEccentricity[2], engine.m_pEccentricity[0]);
    // The line after the overlong one is read from its own start, with no nines left over.
    EXPECT_EQ(engine.m_pEccentricity[3], engine.m_pEccentricity[0]);
}

} // namespace
