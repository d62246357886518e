// The orbit catalogue's minor-planet rows: the two published texts against
// skyfield (MPCORB) and against the written fields (astorb), the stamps that
// choose between the cache and the texts, the box, cat.dat and astorb.bin,
// Abort, and the texts that are refused.
#include "ephem/EphemerisEngine.h"
#include "ephem/OrbitTextReaders.h"

#include "EphemTestSupport.h"
#include "ScopedFolders.h"
#include "TestFiles.h"
#include "TestData.h"
#include "astro/Dates.h"
#include "platform/ByteOrder.h"
#include "platform/FileTimes.h"
#include "platform/ProgressTracker.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using testing_support::CreationStampOf;
using testing_support::ScopedFolders;
using testing_support::SetModificationStamp;
using testing_support::StampOf;

// One expected row: code|name|epoch|M|w|node|i|e|a|H.
struct Row {
    std::string code, name;
    // In the order of the line above; the cache made by CacheBytes also has the semi-major axis at
    // index 6.
    double values[8];
};

// Reads the rows without trimming, so the padding of codes and names is compared too. A file that
// cannot be opened gives no rows rather than an error, which is why the tests check the size
// before using them.
std::vector<Row> ReadExpected(const std::string& path)
{
    std::vector<Row> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        Row r;
        std::size_t bar1 = line.find('|'), bar2 = line.find('|', bar1 + 1);
        r.code = line.substr(0, bar1);
        r.name = line.substr(bar1 + 1, bar2 - bar1 - 1);
        std::istringstream nums(line.substr(bar2 + 1));
        std::string field;
        for (double& v : r.values) {
            std::getline(nums, field, '|');
            // strtod gives 0 for an empty field, where std::stod would throw.
            v = std::strtod(field.c_str(), nullptr);
        }
        rows.push_back(r);
    }
    return rows;
}

// Compares every row with the engine's columns. The function returns void because ASSERT_EQ leaves
// it by a plain return; that ends this helper, not the test that called it.
void ExpectRows(const EphemerisEngine& e, const std::vector<Row>& want, const std::string& what)
{
    ASSERT_EQ(e.m_nObjects, static_cast<int>(want.size())) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Codes and names are fixed-width fields, 5 and 19 characters, so the length is given and
        // no terminator is looked for.
        EXPECT_EQ(std::string(e.m_ppCode[i], 5), want[i].code) << what << " row " << i;
        EXPECT_EQ(std::string(e.m_ppName[i], 19), want[i].name) << what << " row " << i;
        // The pointers must be steps of 5 and 19 through one block each, in row order, not
        // separate strings.
        EXPECT_EQ(e.m_ppCode[i], e.m_pCodeBlock.data() + 5 * i);
        EXPECT_EQ(e.m_ppName[i], e.m_pNameBlock.data() + 19 * i);
        const double got[8] = {e.m_pEpoch[i],       e.m_pMeanAnomaly[i],   e.m_pPerihelionArg[i],
                               e.m_pNode[i],        e.m_pInclination[i],   e.m_pEccentricity[i],
                               e.m_pSemiMajorAxis[i], e.m_pAbsMagnitude[i]};
        // The tolerance is relative, so an expected value of 0 must be met exactly.
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR(got[k], want[i].values[k], 1e-13 * std::fabs(want[i].values[k]))
                << what << " row " << i << " column " << k;
    }
}

// A cache of rows rows (codes "C0000".., names "N..", numbers from the row).
std::string CacheBytes(double stamp, int rows, int extraBytes = 0)
{
    // The layout is column by column: an 8-byte stamp, all codes, all names, then eight columns of
    // little-endian doubles. A row takes 5 + 19 + 64 = 88 bytes, so two rows make 8 + 176 = 184.
    std::string b;
    platform::AppendLE<double>(b, stamp);
    for (int i = 0; i < rows; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "C%04d", i);
        b.append(code, 5);
    }
    for (int i = 0; i < rows; ++i)
        b += std::string(" cached") + std::string(12, static_cast<char>('a' + i % 26));
    // Each value tells its own place: column 6 of row 2 is 6002, so a mixed-up column or row shows
    // at once.
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < rows; ++i)
            platform::AppendLE<double>(b, c * 1000.0 + i);
    // Extra bytes break the 8 + 88 * rows length without disturbing what comes before them.
    b.append(static_cast<std::size_t>(extraBytes), 'x');
    return b;
}

class OrbitCatalog : public testing_support::UtcTimeZone {
protected:
    std::string Fixture(const std::string& name)
    {
        return testing_support::Slurp(testing_support::TestDataPath("orbits/" + name));
    }
};

struct Installed {
    std::string box;
    bool boxShown = false;
};

// Runs InstallOrbitCatalog answering every box with OK.
Installed Install(EphemerisEngine& engine)
{
    const testing_support::Boxes boxes = testing_support::RunAnsweringOk([&] { engine.InstallOrbitCatalog(); });
    // EXPECT and not ASSERT, since this function returns a value. One installation may ask once at
    // the most.
    EXPECT_LE(boxes.count, 1);
    return Installed{boxes.text, boxes.count > 0};
}

// Both MPCORB fixtures (CR LF and LF ends; a header, the blank separator, the
// lost first character of line 2 with LF ends) give skyfield's fields; the
// box, cat.dat and the cache follow, and the next load reads the cache
// without a box.
TEST_F(OrbitCatalog, MpcorbTextsAgainstSkyfield)
{
    const std::vector<Row> want = ReadExpected(testing_support::TestDataPath("orbits/mpcorb_expected.txt"));
    ASSERT_EQ(want.size(), 6u);
    for (const char* file : {"mpcorb_crlf.dat", "mpcorb_lf.dat"}) {
        // The names vary the folder and the case of the letters, so each of the three folders is
        // tried with a different spelling.
        for (const char* installedName : {"data/MPCORB.DAT", "program/Mpcorb.dat", "results/mpcorb.dat"}) {
            ScopedFolders folders;
            folders.Write(installedName, Fixture(file));
            std::string date;
            // Gives both forms of the file's time: the number stored in the cache and the text
            // shown in the box and kept in cat.dat.
            const double t = CreationStampOf((folders.Root() / installedName).string(), &date);
            EphemerisEngine engine;
            const Installed first = Install(engine);
            const std::string what = std::string(file) + " as " + installedName;
            // There was no cache before, so the box has no line about an old catalogue.
            EXPECT_EQ(first.box, "New catalog of orbit is found.\r\nData of new catalog  " + date +
                                     "\r\nPress OK for installation.")
                << what;
            ExpectRows(engine, want, what);
            EXPECT_EQ(folders.Read("data/cat.dat"), date) << what;
            const std::string cache = folders.Read("data/astorb.bin");
            ASSERT_EQ(cache.size(), 8u + 88u * want.size()) << what;
            // The cache carries the stamp of the text it was made from. The next load finds the
            // text no newer than the cache and leaves it alone.
            EXPECT_EQ(platform::ReadLE<double>(cache.data()), t) << what;

            // A fresh engine has no rows of its own, so what it holds after this call was read
            // from the cache.
            EphemerisEngine again;
            const Installed second = Install(again);
            EXPECT_FALSE(second.boxShown) << what;
            ExpectRows(again, want, what + ", from the cache");
        }
    }
}

// A text in the MPCORB layout without object 1 (an extract, or the
// unnumbered objects alone), with or without the header: installed from its
// first orbit record, every row whole.
TEST_F(OrbitCatalog, MpcorbTextWithoutObjectOneStartsAtItsFirstRecord)
{
    const std::vector<Row> all = ReadExpected(testing_support::TestDataPath("orbits/mpcorb_expected.txt"));
    ASSERT_EQ(all.size(), 6u);
    const std::vector<Row> want(all.begin() + 1, all.end());
    for (const char* file : {"mpcorb_crlf.dat", "mpcorb_lf.dat"}) {
        std::string text = Fixture(file);
        // The line feed in the pattern ties 00001 to the start of a line, so the same digits
        // within a header or record are not taken.
        const std::size_t one = text.find("\n00001");
        ASSERT_NE(one, std::string::npos) << file;
        // Removes the record with its own line end and keeps the one before it, so the
        // neighbouring lines stay whole with either kind of ending.
        text.erase(one + 1, text.find('\n', one + 1) - one);
        // Starts right at object 2, so the text has no header and no line feed ahead of its first
        // record.
        const std::string headless = text.substr(text.find("\n00002") + 1);
        for (const std::string& cut : {text, headless}) {
            const std::string what = std::string(file) + (cut == text ? " with its header" : " without a header");
            ScopedFolders folders;
            folders.Write("data/MPCORB.dat", cut);
            EphemerisEngine engine;
            EXPECT_TRUE(Install(engine).boxShown) << what;
            ExpectRows(engine, want, what);
            EXPECT_EQ(folders.Read("data/astorb.bin").size(), 8u + 88u * want.size()) << what;
        }
    }
}

TEST_F(OrbitCatalog, AstorbTextAgainstItsFields)
{
    const std::vector<Row> want = ReadExpected(testing_support::TestDataPath("orbits/astorb_expected.txt"));
    ASSERT_GE(want.size(), 8u);
    std::string lf = Fixture("astorb.dat");
    // Makes an LF copy from the same fixture, so both runs must give the same rows.
    for (std::size_t cr; (cr = lf.find('\r')) != std::string::npos;)
        lf.erase(cr, 1);
    for (const std::string& text : {Fixture("astorb.dat"), lf}) {
        const std::string what = text.find('\r') != std::string::npos ? "CR LF" : "LF";
        ScopedFolders folders;
        folders.Write("results/ASTORB.dat", text);
        EphemerisEngine engine;
        const Installed first = Install(engine);
        EXPECT_TRUE(first.boxShown) << what;
        ExpectRows(engine, want, "astorb.dat " + what);
        EXPECT_EQ(folders.Read("data/astorb.bin").size(), 8u + 88u * want.size()) << what;
    }
}

// Which of the cache and the two texts fills the rows. T is the text's stamp
// as the file system reports it; the cache stamp is set relative to it.
TEST_F(OrbitCatalog, StampsChooseBetweenCacheAndTexts)
{
    // Told apart below by the third code: A0001 comes from the MPC text, a0001 from astorb.dat and
    // C0002 from the made-up cache.
    enum Outcome { kInstalledMpc, kInstalledAstorb, kCache, kNothing };
    struct Case {
        const char* what;
        bool mpc, astorb;
        double cache;        // cache stamp - T; NaN: no cache
        double astorbOffset; // astorb.dat's stamp - T (T of the MPC text when both)
        Outcome outcome;
    };
    const double none = std::nan("");
    // Stamps are in days. A text is installed when it is more than one day newer than the cache,
    // and exactly one day is not enough. With both texts present, one must also be more than a day
    // newer than the other: at half a day apart neither is taken, though the cache is five days
    // old.
    const Case cases[] = {
        {"MPC text two days newer than the cache", true, false, -2, 0, kInstalledMpc},
        {"MPC text exactly a day newer", true, false, -1, 0, kCache},
        {"MPC text half a day newer", true, false, -0.5, 0, kCache},
        {"MPC text and no cache", true, false, none, 0, kInstalledMpc},
        {"astorb two days newer than the cache", false, true, -2, 0, kInstalledAstorb},
        {"astorb exactly a day newer", false, true, -1, 0, kCache},
        {"astorb half a day newer", false, true, -0.5, 0, kCache},
        {"both newer than the cache, within a day", true, true, -5, 0.5, kCache},
        {"astorb two days newer than the MPC text", true, true, -5, 2, kInstalledAstorb},
        {"MPC text two days newer than astorb", true, true, -5, -2, kInstalledMpc},
        {"only the cache", false, false, 1000, 0, kCache},
        {"nothing", false, false, none, 0, kNothing},
    };
    const std::string mpcText = Fixture("mpcorb_crlf.dat");
    const std::string astorbText = Fixture("astorb.dat");
    for (const Case& c : cases) {
        ScopedFolders folders;
        // Stands in for T when there is no text, so "only the cache" gets the stamp 61000.
        double t = 60000.0;
        if (c.mpc) {
            folders.Write("data/MPCORB.dat", mpcText);
            t = CreationStampOf((folders.Root() / "data/MPCORB.dat").string());
        }
        if (c.astorb) {
            folders.Write("data/astorb.dat", astorbText);
            // With both texts present T belongs to the MPC one, and astorb.dat is moved to its
            // place relative to it.
            if (c.mpc)
                SetModificationStamp((folders.Root() / "data/astorb.dat").string(), t + c.astorbOffset);
            else
                t = CreationStampOf((folders.Root() / "data/astorb.dat").string());
            platform::FileTime mtime;
            platform::ModificationTime((folders.Root() / "data/astorb.dat").string(), mtime);
            // For astorb.dat alone the modification time replaces the creation stamp taken above,
            // so the cache is placed relative to that.
            if (!c.mpc)
                t = StampOf(mtime);
        }
        // The missing cache is marked by NaN, which no comparison with == would find.
        if (!std::isnan(c.cache))
            folders.Write("data/astorb.bin", CacheBytes(t + c.cache, 3));
        EphemerisEngine engine;
        const Installed got = Install(engine);
        switch (c.outcome) {
        case kInstalledMpc:
            EXPECT_TRUE(got.boxShown) << c.what;
            EXPECT_EQ(engine.m_nObjects, 6) << c.what;
            EXPECT_EQ(std::string(engine.m_ppCode[2], 5), "A0001") << c.what;
            break;
        case kInstalledAstorb:
            EXPECT_TRUE(got.boxShown) << c.what;
            EXPECT_GE(engine.m_nObjects, 8) << c.what;
            EXPECT_EQ(std::string(engine.m_ppCode[2], 5), "a0001") << c.what;
            break;
        case kCache:
            EXPECT_FALSE(got.boxShown) << c.what;
            // ASSERT, because the lines below index rows that a failed load would not have.
            ASSERT_EQ(engine.m_nObjects, 3) << c.what;
            EXPECT_EQ(std::string(engine.m_ppCode[2], 5), "C0002") << c.what;
            // Row 1 gets the second letter: " cached" and twelve times 'b' fill the 19 characters.
            EXPECT_EQ(std::string(engine.m_ppName[1], 19), " cachedbbbbbbbbbbbb") << c.what;
            // Doubles are copied bit for bit from the cache, so exact equality is right here: 6 *
            // 1000 + 2.
            EXPECT_EQ(engine.m_pSemiMajorAxis[2], 6002.0) << c.what;
            break;
        case kNothing:
            EXPECT_FALSE(got.boxShown) << c.what;
            EXPECT_EQ(engine.m_nObjects, 0) << c.what;
            break;
        }
    }
}

// The box names the old catalogue's date from cat.dat when a cache was
// there; a cache of the wrong length counts as missing.
TEST_F(OrbitCatalog, BoxAndDamagedCaches)
{
    struct Case {
        const char* what;
        int extraBytes;
        bool truncated; // only 7 bytes
        bool oldLine;
    };
    const Case cases[] = {
        {"valid old cache", 0, false, true},
        {"cache of the wrong length", 1, false, false},
        {"cache shorter than its stamp", 0, true, false},
    };
    for (const Case& c : cases) {
        ScopedFolders folders;
        folders.Write("data/MPCORB.dat", Fixture("mpcorb_lf.dat"));
        std::string date;
        const double t = CreationStampOf((folders.Root() / "data/MPCORB.dat").string(), &date);
        // Three days older than the text, so even the valid cache gives way and the box appears in
        // all cases. One extra byte makes 185, which no whole number of rows gives.
        std::string cache = CacheBytes(t - 3, 2, c.extraBytes);
        // Less than the 8 bytes of the stamp, so not even the age can be read.
        if (c.truncated)
            cache.resize(7);
        folders.Write("data/astorb.bin", cache);
        // The box shows just the first 19 characters, the date and time; the rest must not appear.
        folders.Write("data/cat.dat", "2001-02-03 04:05:06 and more");
        EphemerisEngine engine;
        const Installed got = Install(engine);
        std::string box = "New catalog of orbit is found.\r\nData of new catalog  " + date + "\r\n";
        // The old date depends on the cache being valid, not on cat.dat, which is there in every
        // case.
        if (c.oldLine)
            box += "Data of old catalog - 2001-02-03 04:05:06\r\n";
        box += "Press OK for installation.";
        EXPECT_EQ(got.box, box) << c.what;
        EXPECT_EQ(engine.m_nObjects, 6) << c.what;
    }
    // Alone, a damaged cache gives no rows.
    ScopedFolders folders;
    // Here no text can take over, so the wrong length has to leave the engine empty instead of
    // giving two rows.
    folders.Write("data/astorb.bin", CacheBytes(100, 2, 5));
    EphemerisEngine engine;
    EXPECT_FALSE(Install(engine).boxShown);
    EXPECT_EQ(engine.m_nObjects, 0);
}

// Abort during the reading: the rows read so far count, cat.dat holds the
// new date, no cache is written.
TEST_F(OrbitCatalog, AbortKeepsTheRowsRead)
{
    for (const char* file : {"mpcorb_crlf.dat", "astorb.dat"}) {
        ScopedFolders folders;
        folders.Write(std::string("data/") + (file[0] == 'm' ? "MPCORB.dat" : "astorb.dat"), Fixture(file));
        // The face has to exist while Install runs, as it is what answers the progress steps.
        platform::ScriptedProgressFace face;
        face.AbortAtStep(3);
        EphemerisEngine engine;
        EXPECT_TRUE(Install(engine).boxShown);
        // Three steps give three rows, so the reading takes one step for each record.
        EXPECT_EQ(engine.m_nObjects, 3) << file;
        // The date is written although the reading stopped; 19 is the length of "2001-02-03
        // 04:05:06".
        EXPECT_EQ(folders.Read("data/cat.dat").size(), 19u) << file;
        // A partial cache would pass for a complete one at the next load and hide the text behind
        // its stamp.
        EXPECT_FALSE(folders.Exists("data/astorb.bin")) << file;
    }
}

// Texts that cannot be read safely are refused before the box: no box, no
// cat.dat, and the rows of an earlier load stay.
TEST_F(OrbitCatalog, UnreadableTextsRefusedSilently)
{
    // Long enough to serve as a record, so the cases that use it fail for the reason they name. In
    // the MPC cases its first five characters give way to 00001, which keeps the length.
    const std::string line(202, '1');
    struct Case {
        const char* what;
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"no 00001 in reach", "MPCORB.dat", std::string(100010, 'x') + "00001" + line.substr(5) + "\r\n"},
        {"empty MPC text", "MPCORB.dat", ""},
        {"first MPC line without its end", "MPCORB.dat", "header\n00001" + line.substr(5)},
        {"MPC line over 1024 characters", "MPCORB.dat", "00001" + std::string(1100, '2') + "\r\n" + line},
        {"empty astorb", "astorb.dat", ""},
        {"astorb line without its end", "astorb.dat", line},
        {"astorb line over 1024 characters", "astorb.dat", std::string(1030, ' ') + "\n" + line + "\n"},
        // Records too short for their fields would make the columns many
        // times the size of the text.
        {"short MPC lines", "MPCORB.dat", "00001 1\r\n00002 2\r\n00003 3\r\n"},
        {"short astorb lines", "astorb.dat", "1\n2\n3\n4\n5\n6\n"},
    };
    for (const Case& c : cases) {
        ScopedFolders folders;
        EphemerisEngine engine;
        // Gives the engine four rows to lose. The cache is removed afterwards, so the text is the
        // one source left for the second call.
        folders.Write("data/astorb.bin", CacheBytes(1000, 4));
        Install(engine);
        ASSERT_EQ(engine.m_nObjects, 4);
        std::filesystem::remove(folders.Root() / "data/astorb.bin");
        folders.Write(std::string("data/") + c.name, c.text);
        // Far newer than the caches used here, so a refusal can come only from the content and not
        // from the stamps.
        SetModificationStamp((folders.Root() / "data" / c.name).string(), 1e6);
        EXPECT_FALSE(Install(engine).boxShown) << c.what;
        EXPECT_FALSE(folders.Exists("data/cat.dat")) << c.what;
        EXPECT_EQ(engine.m_nObjects, 4) << c.what << ": the rows stay";
        // With nothing installed a valid cache is read, whatever its stamp.
        folders.Write("data/astorb.bin", CacheBytes(-100, 2));
        EXPECT_FALSE(Install(engine).boxShown) << c.what;
        EXPECT_EQ(engine.m_nObjects, 2) << c.what;
    }
}

TEST(OrbitCatalogFields, PackedEpochs)
{
    // The first letter is the century (J is 19, K is 20), then two digits of the year, then month
    // and day in one character each, where letters go on from A = 10. K23AV is thus 2023, month
    // 10, day 31, returned as the number 20231031.
    const struct {
        const char* packed;
        double want;
    } rows[] = {{"K23AV", 20231031}, {"J9611", 19960101}, {"K239D", 20230913}, {"K205V", 20200531}};
    for (const auto& r : rows)
        EXPECT_EQ(ephem::MpcPackedEpoch(r.packed), r.want) << r.packed;
}

TEST(OrbitCatalogFields, ParseNumbersPositions)
{
    // start is the index where the scan begins, first the number of values to pass over, count how
    // many to store. From index 5 the scan enters 12.5 in the middle and reads 5. An end is the
    // index after the number, but for a number that closes the text it is the last character
    // itself: 15 for +4.25, 6 for the final 4. Missing values become 0 with both positions at -1.
    const struct {
        const char* text;
        int start, first, count;
        std::vector<double> values;
        std::vector<int> starts, ends;
    } rows[] = {
        {"  12.5 -3 x+4.25", 0, 0, 3, {12.5, -3, 4.25}, {2, 7, 11}, {6, 9, 15}},
        {"  12.5 -3 x+4.25", 5, 0, 2, {5, -3}, {5, 7}, {6, 9}},
        {"1 2 3 4", 0, 2, 3, {3, 4, 0}, {4, 6, -1}, {5, 6, -1}},
        {"abc", 0, 0, 1, {0}, {-1}, {-1}},
    };
    for (const auto& r : rows) {
        // Filled with 99 so that a 0 for a missing number proves it was written. The positions
        // start at -1, the value expected for a number not found.
        std::vector<double> values(static_cast<std::size_t>(r.count), 99.0);
        std::vector<int> starts(static_cast<std::size_t>(r.count), -1), ends(static_cast<std::size_t>(r.count), -1);
        EphemerisEngine::ParseNumbers(r.text, static_cast<int>(std::string(r.text).size()), r.start, r.first, r.count,
                                      values.data(), starts.data(), ends.data());
        EXPECT_EQ(values, r.values) << r.text << " from " << r.start;
        EXPECT_EQ(starts, r.starts) << r.text << " from " << r.start;
        EXPECT_EQ(ends, r.ends) << r.text << " from " << r.start;
    }
}

} // namespace
