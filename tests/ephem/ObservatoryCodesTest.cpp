// The observatory table (the MPC's sample list, the cache and its stamp, the
// lookup) and the TAI-UTC table with UtcToTt against ERFA.
#include "ephem/EphemerisEngine.h"

#include "EphemTestSupport.h"
#include "ScopedFolders.h"
#include "TestData.h"
#include "TestFiles.h"
#include "platform/ByteOrder.h"

#include <erfa.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScopedFolders;

// The lines inside the pre element of the MPC's sample page.
std::string ObsCodesSample()
{
    // A page without both tags gives an empty string, which the caller asserts against before it
    // parses anything.
    const std::string html = testing_support::Slurp(testing_support::TestDataPath("mpfiles/ObsCodes.html"));
    const std::size_t pre = html.find("<pre>");
    const std::size_t end = html.find("</pre>");
    if (pre == std::string::npos || end == std::string::npos)
        return std::string();
    // The 5 is the length of the opening tag. The line feed straight after it is dropped below,
    // since it would otherwise make an extra empty row ahead of the heading.
    std::string text = html.substr(pre + 5, end - pre - 5);
    if (!text.empty() && text[0] == '\n')
        text.erase(0, 1);
    return text;
}

// Adds nothing to its base and only gives the suite its name; the TaiUtc tests below do without
// this fixture.
class ObservatoryCodes : public testing_support::UtcTimeZone {};

// The sample list: the heading line is a row of zeros, the stations' run-
// together columns are read field by field; a last line without its line
// feed is not read.
TEST_F(ObservatoryCodes, SampleListFieldByField)
{
    const std::string sample = ObsCodesSample();
    ASSERT_FALSE(sample.empty());
    struct Want {
        const char* code;
        double longitude, rhoCos, rhoSin;
    };
    // "Cod" is the first three characters of the heading line, taken as a code like any other,
    // which is why the heading can be looked up and counts as a row.
    const Want want[] = {
        {"Cod", 0, 0, 0},
        {"000", 0.0, 0.62411, 0.77873},
        {"005", 2.23100, 0.659891, 0.748875},
        {"010", 6.9267, 0.72368, 0.68811},
    };
    // The list is rebuilt once with each kind of line ending, so a carriage return must change
    // neither the fields nor the row count.
    for (const char* ends : {"\n", "\r\n"}) {
        ScopedFolders folders;
        std::string text;
        for (std::size_t start = 0; start < sample.size();) {
            // A last sample line without a line feed is taken to the end of the text and given an
            // ending too. The 999 line added below is then the only unended one.
            std::size_t lf = sample.find('\n', start);
            if (lf == std::string::npos)
                lf = sample.size();
            text += sample.substr(start, lf - start) + ends;
            start = lf + 1;
        }
        folders.Write("data/obscode.txt", text + "999 unended line 1.0 0.5 +0.5");
        EphemerisEngine engine;
        engine.LoadObservatoryCodes();
        ASSERT_TRUE(engine.ObservatoryTableLoaded());
        ASSERT_EQ(engine.m_nObsCount, 12) << "the heading and eleven stations";
        for (const Want& w : want) {
            const int row = engine.FindObservatory(w.code);
            // The lookup returns -1 for an unknown code, so this must stop the test before the row
            // is used as an index.
            ASSERT_GE(row, 0) << w.code;
            EXPECT_EQ(engine.m_pObsLongitude[row], w.longitude) << w.code;
            EXPECT_EQ(engine.m_pObsRhoCos[row], w.rhoCos) << w.code;
            EXPECT_EQ(engine.m_pObsRhoSin[row], w.rhoSin) << w.code;
        }
        EXPECT_EQ(engine.FindObservatory("999"), -1);
    }
}

TEST_F(ObservatoryCodes, LookupRightAlignsShortCodesAndTakesTheLastMatch)
{
    // Code 012 stands in rows 0 and 2, and row 2 must win. Short codes are filled with zeros from
    // the left, "12 " to 012 and "0  " to 000, but three blanks match nothing and do not become
    // 000.
    ScopedFolders folders;
    folders.Write("data/obscode.txt",
                  "012   1.0000 0.50000 +0.50000 first\n001   2.0000 0.50000 +0.50000\n012   3.0000 0.50000 +0.50000\n"
                  "A12   4.0000 0.50000 +0.50000\n000   0.0000 0.62411 +0.77873 Greenwich\n");
    EphemerisEngine engine;
    engine.LoadObservatoryCodes();
    const struct {
        const char* code;
        int row;
    } rows[] = {{"012", 2}, {"12 ", 2}, {"1  ", 1}, {"A12", 3}, {"   ", -1}, {"0  ", 4}, {"123", -1}};
    for (const auto& r : rows)
        EXPECT_EQ(engine.FindObservatory(r.code), r.row) << "\"" << r.code << "\"";
    EXPECT_EQ(engine.m_pObsRhoSin[4], 0.77873);
}

// The cache and its stamp: T is the text's creation stamp as the file
// system reports it.
TEST_F(ObservatoryCodes, CacheAgainstTextStamps)
{
    using testing_support::CacheOutcome;
    for (const testing_support::CacheStampCase& c : testing_support::CacheStampCases()) {
        ScopedFolders folders;
        // Stands in for the text's stamp in the cases without a text, so that the cache still gets
        // a definite stamp.
        double t = 60000;
        if (c.text) {
            folders.Write("data/obscode.txt", "T01   1.5000 0.25000 -0.75000 Text\nT02   2.5000 0.50000 +0.50000\n");
            t = testing_support::CreationStampOf((folders.Root() / "data/obscode.txt").string());
        }
        // NaN marks a case without a cache file. Otherwise the value is the cache's offset from
        // the text's stamp.
        if (!std::isnan(c.cache)) {
            std::string cache;
            // The cache is the stamp, then longitude, rho cos and rho sin as little-endian
            // doubles, then the three-character code: 8 + 24 + 3 = 35 bytes for one row.
            platform::AppendLE<double>(cache, t + c.cache);
            platform::AppendLE<double>(cache, 9.5);
            platform::AppendLE<double>(cache, 0.125);
            platform::AppendLE<double>(cache, -0.25);
            cache += "C01";
            // A negative count cuts the file to 7 bytes, less than the stamp alone; a positive one
            // appends surplus bytes. The max below keeps a negative count from turning into a huge
            // size.
            if (c.extraBytes < 0)
                cache.resize(7);
            cache += std::string(static_cast<std::size_t>(std::max(c.extraBytes, 0)), 'x');
            folders.Write("data/obscode.bin", cache);
        }
        EphemerisEngine engine;
        engine.LoadObservatoryCodes();
        switch (c.outcome) {
        // Reading the text must also rewrite the cache with the text's own stamp, so the file is
        // checked as well as the table.
        case CacheOutcome::Text: {
            ASSERT_EQ(engine.m_nObsCount, 2) << c.what;
            EXPECT_EQ(engine.m_pObsRhoSin[0], -0.75) << c.what;
            const std::string cache = folders.Read("data/obscode.bin");
            ASSERT_EQ(cache.size(), 8u + 27u * 2) << c.what;
            EXPECT_EQ(platform::ReadLE<double>(cache.data()), t) << c.what;
            EXPECT_EQ(platform::ReadLE<double>(cache.data() + 8), 1.5) << c.what;
            // The arrays are stored column by column, not row by row. With two rows each column
            // takes 16 bytes, so 8 + 32 + 8 = 48 is the second row's rho sin, and the codes start
            // at 8 + 48 = 56.
            EXPECT_EQ(platform::ReadLE<double>(cache.data() + 8 + 16 * 2 + 8), 0.5) << c.what;
            EXPECT_EQ(cache.substr(8 + 24 * 2), "T01T02") << c.what;
            break;
        }
        // The cached station differs from both text rows in code and numbers, so these values can
        // only have come from the cache.
        case CacheOutcome::Cache:
            ASSERT_EQ(engine.m_nObsCount, 1) << c.what;
            EXPECT_EQ(engine.FindObservatory("C01"), 0) << c.what;
            EXPECT_EQ(engine.m_pObsLongitude[0], 9.5) << c.what;
            EXPECT_EQ(engine.m_pObsRhoCos[0], 0.125) << c.what;
            EXPECT_EQ(engine.m_pObsRhoSin[0], -0.25) << c.what;
            break;
        // Here no table is loaded at all, which differs from a loaded table of no rows, as in the
        // next test.
        case CacheOutcome::Nothing:
            EXPECT_FALSE(engine.ObservatoryTableLoaded()) << c.what;
            EXPECT_EQ(engine.m_nObsCount, 0) << c.what;
            break;
        }
    }
}

// A text without a line feed is a table of no rows, and so is its cache of
// eight bytes when it is read back.
TEST_F(ObservatoryCodes, TextWithoutLineFeedGivesNoRows)
{
    ScopedFolders folders;
    folders.Write("data/obscode.txt", "000   0.0000 0.62411 +0.77873 Greenwich");
    // The first pass reads the text and leaves a cache holding only the stamp; the second starts a
    // new engine on the same folder.
    for (int load = 0; load < 2; ++load) {
        EphemerisEngine engine;
        engine.LoadObservatoryCodes();
        EXPECT_TRUE(engine.ObservatoryTableLoaded()) << load;
        EXPECT_EQ(engine.m_nObsCount, 0) << load;
        EXPECT_EQ(engine.FindObservatory("000"), -1) << load;
        EXPECT_EQ(folders.Read("data/obscode.bin").size(), 8u) << load;
    }
}

// A text far larger than any station list is not read: the cache serves.
TEST_F(ObservatoryCodes, HugeTextIgnored)
{
    ScopedFolders folders;
    std::string cache;
    platform::AppendLE<double>(cache, 100.0);
    for (double v : {9.5, 0.125, -0.25})
        platform::AppendLE<double>(cache, v);
    folders.Write("data/obscode.bin", cache + "C01");
    folders.Write("data/obscode.txt", "000   0.0000 0.62411 +0.77873 Greenwich\n");
    // The file grows to one byte over 64 MiB while its first line stays a valid station. If the
    // text were read, the table would hold 000 and the lookup of C01 would fail.
    std::filesystem::resize_file(folders.Root() / "data/obscode.txt", (64 << 20) + 1);
    EphemerisEngine engine;
    engine.LoadObservatoryCodes();
    ASSERT_EQ(engine.m_nObsCount, 1);
    EXPECT_EQ(engine.FindObservatory("C01"), 0);
}

TEST_F(ObservatoryCodes, TwoThousandLinesMakeTheirCache)
{
    ScopedFolders folders;
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        char line[64];
        // The widths keep the list's fixed columns: code 3, blank 1, longitude 9, rho cos 8, rho
        // sin 9. Codes repeat after 1000 lines, so 999 stands in rows 999 and 1999 and the later
        // one is found.
        std::snprintf(line, sizeof line, "%03d %9.4f%8.5f%+9.5f Station\n", i % 1000, i * 0.1, 0.5, -0.25);
        text += line;
    }
    folders.Write("data/obscode.txt", text);
    EphemerisEngine engine;
    engine.LoadObservatoryCodes();
    EXPECT_EQ(engine.m_nObsCount, 2000);
    // The stamp and 2000 rows of 27 bytes: 8 + 54000.
    EXPECT_EQ(folders.Read("data/obscode.bin").size(), 54008u);
    EXPECT_EQ(engine.m_pObsLongitude[1999], 199.9);
    EXPECT_EQ(engine.FindObservatory("999"), 1999);
}

// TAI-UTC against ERFA's: from 1972 each row's first day and the day
// before, exactly; before 1972 the offset and its rate term, within 1 us on
// the rows' first days and at 40 dates from 1961 to 2026; 1960 takes the
// first row's formula back (ERFA's own 1960 row differs by 5 ms) and the
// years before UTC began give 0.
TEST(TaiUtc, AgainstErfa)
{
    const std::string path = testing_support::TestDataPath("tables/tai-utc.dat");
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GT(lines.size(), 35u);

    ScopedFolders folders;
    folders.Write("data/tai-utc.dat", testing_support::Slurp(path));
    EphemerisEngine engine;
    engine.LoadTaiUtc();
    // Every line of the file must become a row; a skipped line would leave its period with the
    // offset of the row before.
    ASSERT_EQ(engine.m_nTaiUtcCount, static_cast<int>(lines.size()));

    // Only the calendar conversion's status is checked. eraDat returns a warning for years it
    // calls dubious but still gives a value.
    auto erfaDat = [](double jd) {
        int y, m, d;
        double fd, dat = 0;
        EXPECT_EQ(eraJd2cal(jd, 0.0, &y, &m, &d, &fd), 0);
        eraDat(y, m, d, fd, &dat);
        return dat;
    };
    for (const std::string& line : lines) {
        const double jd = std::stod(line.substr(16, 10));
        const double offset = std::stod(line.substr(37, 11));
        const double dat = erfaDat(jd);
        // This is 1 January 1972, from which TAI-UTC is a whole number of seconds and steps only
        // at a new row.
        if (jd >= 2441317.5) {
            // The equality is bit for bit, so it also depends on adding the terms in this order.
            // TT is TAI plus 32.184 s.
            EXPECT_EQ(engine.UtcToTt(jd), jd + (dat + 32.184) / 86400.0) << line;
            // The day before must still use the previous row. The comparison is made on the offset
            // itself, because a Julian date in one double resolves only about 40 microseconds.
            EXPECT_NEAR(engine.TaiMinusUtc(jd - 1), erfaDat(jd - 1), 1e-6) << "day before " << line;
            EXPECT_EQ(offset, dat) << line;
        } else {
            EXPECT_NEAR(engine.TaiMinusUtc(jd), dat, 1e-6) << line;
            // Before 1972 the offset drifts within the day, so a moment at three quarters of a day
            // shows that the rate term uses the fraction.
            EXPECT_NEAR(engine.TaiMinusUtc(jd + 0.75), erfaDat(jd + 0.75), 1e-6) << line;
        }
    }
    // 40 dates spread over 1961-2026, at odd hours.
    for (int k = 0; k < 40; ++k) {
        // The second term moves the time of day by 0 to 0.738 day, so the dates do not all share
        // one pattern of hours.
        const double jd = 2437300.5 + k * 599.37 + 0.123 * (k % 7);
        EXPECT_NEAR(engine.TaiMinusUtc(jd), erfaDat(jd), 1e-6) << "jd " << jd;
    }
    for (const double jd : {2436934.5, 2437000.25, 2437299.9})
        EXPECT_NEAR(engine.TaiMinusUtc(jd), erfaDat(jd), 0.01) << "1960, jd " << jd;
    EXPECT_EQ(engine.TaiMinusUtc(2436934.4), 0.0) << "before UTC began";
    // With TAI-UTC at 0, TT still runs 32.184 s ahead. After the last row, its 37 s stay in force.
    EXPECT_EQ(engine.UtcToTt(2400000.5), 2400000.5 + 32.184 / 86400.0) << "before UTC began";
    EXPECT_EQ(engine.UtcToTt(2480000.5), 2480000.5 + (37.0 + 32.184) / 86400.0) << "after the last row";
}

TEST(TaiUtc, TableLimitsAndNoTable)
{
    // An engine without a table must not fall back to zero: at this date the difference is 64.184
    // s, which is 32 + 32.184.
    EphemerisEngine none;
    EXPECT_EQ(none.UtcToTt(2451545.0), 2451545.0 + 64.184 / 86400.0);

    ScopedFolders folders;
    std::string text;
    // Each line starts a day later and adds one second, so the offset tells which row was used:
    // 109 s means row 99. Only 100 of the 120 lines are kept, so day 119 still gets 109 s.
    for (int i = 0; i < 120; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, " 1972 JAN  1 =JD %9.1f  TAI-UTC=%12.7f S + (MJD - 41317.) X 0.0      S\n",
                      2441317.5 + i, 10.0 + i);
        text += line;
    }
    folders.Write("data/tai-utc.dat", text);
    EphemerisEngine engine;
    engine.LoadTaiUtc();
    EXPECT_EQ(engine.m_nTaiUtcCount, 100);
    EXPECT_EQ(engine.UtcToTt(2441317.5 + 99), 2441317.5 + 99 + (109.0 + 32.184) / 86400.0);
    EXPECT_EQ(engine.UtcToTt(2441317.5 + 119), 2441317.5 + 119 + (109.0 + 32.184) / 86400.0);
    // Before the first row its formula applies (constant here).
    EXPECT_EQ(engine.UtcToTt(2441317.4), 2441317.4 + (10.0 + 32.184) / 86400.0);
}

} // namespace
