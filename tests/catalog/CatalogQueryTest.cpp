/*
 * Exercises a catalogue query from its stored bytes to the values typed into it. A query is
 * encoded, saved and loaded again in a scratch folder; a line with the centre's coordinates is
 * parsed into a CentrePosition, printed back, and passed with the size and magnitude texts to the
 * check. Further tests derive the centre line from radians, the field size from a frame's extent
 * and the object from an image's file name, and ask which ephemeris files are missing. Tests that
 * save, load or look for files create their Folders first, and what they write there builds up
 * from step to step.
 */
#include "catalog/CatalogQuery.h"

#include "platform/Folders.h"

#include <gtest/gtest.h>

#include "ScopedFolders.h"
#include "TestFiles.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace catalog;
namespace fs = std::filesystem;

using testing_support::Slurp;
using Folders = testing_support::ScopedFolders;
using testing_support::FromHex;

namespace {

// 05 34 31.94 +22 00 52, UCAC4 from the internet, south byte set: the bytes
// as an independent packer (Python's struct, "<5i6diB") lays them out.
const char* kQueryHex =
    "050000002200000016000000000000000600000000000000000029400000000000403e40713d0ad7a3f03f40"
    "0000000000004a4000000000000059c000000000008030400300000001";

// No two fields hold the same value, so two fields swapped in the encoding change the bytes. The
// Dec sign is kept apart in DecNegative: DecDegrees stays 22 for a centre at -22 degrees.
CatalogQuerySettings SampleQuery()
{
    CatalogQuerySettings s;
    s.RaHours = 5;
    s.RaMinutes = 34;
    s.DecDegrees = 22;
    s.DecMinutes = 0;
    s.Catalog = 6;
    s.SizeRa = 12.5;
    s.SizeDec = 30.25;
    s.RaSeconds = 31.94;
    s.DecSeconds = 52.0;
    s.MagMin = -100;
    s.MagMax = 16.5;
    s.Source = 3;
    s.DecNegative = 1;
    return s;
}

// Doubles are compared exactly, because a stored value comes back from its eight bytes without any
// arithmetic. EXPECT rather than ASSERT lets one run report each field that differs.
void ExpectSameQuery(const CatalogQuerySettings& a, const CatalogQuerySettings& b)
{
    EXPECT_EQ(a.RaHours, b.RaHours);
    EXPECT_EQ(a.RaMinutes, b.RaMinutes);
    EXPECT_EQ(a.DecDegrees, b.DecDegrees);
    EXPECT_EQ(a.DecMinutes, b.DecMinutes);
    EXPECT_EQ(a.Catalog, b.Catalog);
    EXPECT_EQ(a.SizeRa, b.SizeRa);
    EXPECT_EQ(a.SizeDec, b.SizeDec);
    EXPECT_EQ(a.RaSeconds, b.RaSeconds);
    EXPECT_EQ(a.DecSeconds, b.DecSeconds);
    EXPECT_EQ(a.MagMin, b.MagMin);
    EXPECT_EQ(a.MagMax, b.MagMax);
    EXPECT_EQ(a.Source, b.Source);
    EXPECT_EQ(a.DecNegative, b.DecNegative);
}

} // namespace

TEST(CatalogQueryFile, WritesTheSeventyThreeBytesAndReadsThemBack)
{
    Folders folders;
    // The size follows from the layout: 5 * 4 + 6 * 8 + 4 + 1 = 73 bytes, with no padding between
    // the fields or after the last one.
    const auto encoded = EncodeCatalogQuerySettings(SampleQuery());
    EXPECT_EQ(std::string(encoded.begin(), encoded.end()), FromHex(kQueryHex));

    SaveCatalogQuerySettings(SampleQuery());
    EXPECT_EQ(Slurp(CatalogQuerySettingsPath()), FromHex(kQueryHex));
    EXPECT_EQ(CatalogQuerySettingsPath(), platform::DataFolder() + "dlg1.prp");

    CatalogQuerySettings read;
    // ASSERT ends the test if the load fails, since the fields of read would then say nothing
    // about the file.
    ASSERT_TRUE(LoadCatalogQuerySettings(read));
    ExpectSameQuery(read, SampleQuery());

    // Bytes after the 73rd are not part of the query.
    folders.Write("data/dlg1.prp", FromHex(kQueryHex) + "tail");
    ASSERT_TRUE(LoadCatalogQuerySettings(read));
    ExpectSameQuery(read, SampleQuery());
}

TEST(CatalogQueryFile, MissingOrShortFileGivesTheDefaultsWithoutAnError)
{
    Folders folders;
    const CatalogQuerySettings defaults = DefaultCatalogQuerySettings();
    EXPECT_EQ(defaults.Catalog, 2);   // Tycho-2
    EXPECT_EQ(defaults.Source, 2);    // hard disc
    EXPECT_EQ(defaults.MagMin, -100); // no magnitude limit
    EXPECT_EQ(defaults.MagMax, 1000);
    EXPECT_EQ(defaults.RaHours, 0);
    EXPECT_EQ(defaults.DecNegative, 0);

    // read starts with the sample values, so the defaults found afterwards must have been put
    // there by the failed load. A caller gets usable settings whatever the return value is.
    CatalogQuerySettings read = SampleQuery();
    EXPECT_FALSE(LoadCatalogQuerySettings(read));
    ExpectSameQuery(read, defaults);

    // One byte short: nothing of it is taken, not even the leading fields.
    folders.Write("data/dlg1.prp", FromHex(kQueryHex).substr(0, 72));
    // Filled again for the same reason: after the first load read already holds the defaults, and
    // an untouched read would look like a correct one.
    read = SampleQuery();
    EXPECT_FALSE(LoadCatalogQuerySettings(read));
    ExpectSameQuery(read, defaults);

    // A folder where the file should be cannot be read either.
    fs::create_directories(folders.Root() / "data" / "dlg1.prp.d");
    // The 72-byte file still has this name, so it must go before the folder, made under another
    // name, can take its place.
    fs::remove(folders.Root() / "data" / "dlg1.prp");
    fs::rename(folders.Root() / "data" / "dlg1.prp.d", folders.Root() / "data" / "dlg1.prp");
    EXPECT_FALSE(LoadCatalogQuerySettings(read));
    ExpectSameQuery(read, defaults);
}

TEST(CatalogQueryFile, ShippedFileHoldsTheDefaults)
{
    const char* source = std::getenv("ORVELA_SOURCE_DIR");
    // A std::string must not be built from a null pointer, so the test has to stop here when the
    // variable is not set.
    ASSERT_NE(source, nullptr);
    const std::string shipped = Slurp(std::string(source) + "/res/data/dlg1.prp");
    // This ties the shipped file to the code: a change to DefaultCatalogQuerySettings or to the
    // encoding needs a new dlg1.prp as well.
    const auto defaults = EncodeCatalogQuerySettings(DefaultCatalogQuerySettings());
    EXPECT_EQ(shipped, std::string(defaults.begin(), defaults.end()));
}

TEST(CentreLine, ParsesSixTokensAndEchoesThem)
{
    // d, am and as are expected without a sign, which is in south alone; h keeps its own minus.
    // echo is the line printed back, with two-digit fields and three decimals in the seconds.
    struct Row {
        const char* line;
        int h, m;
        double s;
        int d, am;
        double as;
        bool south;
        const char* echo;
    };
    // The hours, minutes, degrees and arcminutes are cut to whole numbers, not rounded: 23.9 gives
    // 23 and -0.5 gives 0, with the minus surviving in south. A seventh token is ignored, as the 7
    // after 59.99 shows.
    const Row rows[] = {
        {"05 34 31.94 +22 00 52", 5, 34, 31.94, 22, 0, 52, false, "05 34 31.940 +22 00 52.000"},
        {"05 34 31.9 -22 30 00", 5, 34, 31.9, 22, 30, 0, true, "05 34 31.900 -22 30 00.000"},
        // A lone minus is a token of its own: the degrees move one place on.
        {"05 34 31.9 - 22 30 00", 5, 34, 31.9, 0, 22, 30, true, "05 34 31.900 -00 22 30.000"},
        // A minus anywhere makes the Dec south, also in the RA part.
        {"-05 34 31.9 22 30 00", -5, 34, 31.9, 22, 30, 0, true, "-5 34 31.900 -22 30 00.000"},
        {"05 34 31.9 22 30 00", 5, 34, 31.9, 22, 30, 0, false, "05 34 31.900 +22 30 00.000"},
        // Missing values are 0; any other characters separate.
        {"05 34", 5, 34, 0, 0, 0, 0, false, "05 34 00.000 +00 00 00.000"},
        {"05h34m31.9s +22d30'15.5\"", 5, 34, 31.9, 22, 30, 15.5, false, "05 34 31.900 +22 30 15.500"},
        {"12:00:00,-89:59:59.99 7", 12, 0, 0, 89, 59, 59.99, true, "12 00 00.000 -89 59 59.990"},
        {"", 0, 0, 0, 0, 0, 0, false, "00 00 00.000 +00 00 00.000"},
        {"23.9 59.9 59.999 -0.5 -1 -2", 23, 59, 59.999, 0, 1, 2, true, "23 59 59.999 -00 01 02.000"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        const CentrePosition p = ParseCentreLine(r.line);
        EXPECT_EQ(p.RaHours, r.h);
        EXPECT_EQ(p.RaMinutes, r.m);
        EXPECT_DOUBLE_EQ(p.RaSeconds, r.s);
        EXPECT_EQ(p.DecDegrees, r.d);
        EXPECT_EQ(p.DecMinutes, r.am);
        EXPECT_DOUBLE_EQ(p.DecSeconds, r.as);
        EXPECT_EQ(p.South, r.south);
        // Formatting starts from the parsed values, not from the typed text, so separators and
        // missing tokens come out in one uniform form.
        EXPECT_EQ(FormatCentreLine(p), r.echo);
    }
}

TEST(CentreLine, NumbersBeyondTheIntegerRangeStayOutOfRange)
{
    // They truncate to INT_MIN; its absolute value must not overflow.
    const CentrePosition p =
        ParseCentreLine("99999999999 99999999999 0 -99999999999 -99999999999 -1000000000000000000000");
    EXPECT_EQ(p.RaHours, INT_MIN);
    EXPECT_EQ(p.RaMinutes, INT_MIN);
    // The magnitude of INT_MIN, 2147483648, is one more than an int can hold, so the degrees and
    // arcminutes end at INT_MAX. The seconds are a double and keep their full 1e21.
    EXPECT_EQ(p.DecDegrees, INT_MAX);
    EXPECT_EQ(p.DecMinutes, INT_MAX);
    EXPECT_EQ(p.DecSeconds, 1e21);
    // The four texts are acceptable by themselves, so the refusal can come from the centre alone.
    const CatalogQueryCheck check = CheckCatalogQuery(p, {"1", "1", "1", "2"});
    EXPECT_FALSE(check.Valid);
}

TEST(CentreLine, FromAnApparentPlaceInRadians)
{
    // A full circle is 24 h or 360 degrees, so an hour of RA is 15 times as many radians as a
    // degree.
    const double hour = M_PI / 12.0, degree = M_PI / 180.0;
    EXPECT_EQ(CentreLineFromRadians((5 + 34 / 60.0 + 31.94 / 3600.0) * hour, (22 + 52 / 3600.0) * degree),
              "05 34 31.940 +22 00 52.000");
    EXPECT_EQ(CentreLineFromRadians((23 + 59 / 60.0 + 12.5 / 3600.0) * hour,
                                    -(16 + 42 / 60.0 + 58.017 / 3600.0) * degree),
              "23 59 12.500 -16 42 58.017");
    // Between -1 and 0 degrees the sign comes from the value, not from the
    // split degrees.
    EXPECT_EQ(CentreLineFromRadians(0, -0.5 * degree), "00 00 00.000 -00 30 00.000");
}

// Seconds just below a whole minute carry into the minutes, the hours (the
// RA into 0 h past 24 h) and the degrees at the printed millisecond, and
// never print 60.
TEST(CentreLine, SecondsCarryAtThePrintedMillisecond)
{
    const double hour = M_PI / 12.0, degree = M_PI / 180.0;
    // In the first case 59.9996 s prints as 60.000, so the seconds become 0, minute 59 becomes 0
    // and hour 5 becomes 6. In the last one 59.9994 s still rounds down to 59.999, while
    // 59.9995001 arcseconds carry 42 into 43. The extra 0.0000001 keeps that value above the half
    // after the conversion to radians and back.
    struct Case {
        double raHours, decDegrees;
        const char* line;
    } cases[] = {
        {5 + 59 / 60.0 + 59.9996 / 3600, 22 + 59 / 60.0 + 59.9997 / 3600, "06 00 00.000 +23 00 00.000"},
        {23 + 59 / 60.0 + 59.9998 / 3600, -(59 / 60.0 + 59.9996 / 3600), "00 00 00.000 -01 00 00.000"},
        {12 + 59.9994 / 3600, -(16 + 42 / 60.0 + 59.9995001 / 3600), "12 00 59.999 -16 43 00.000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CentreLineFromRadians(c.raHours * hour, c.decDegrees * degree), c.line);
}

TEST(CatalogQueryChecks, RunInOrderWithTheirMessages)
{
    // The leading blanks are deliberate: padded numbers have to be accepted.
    const CatalogQueryFields good{" 12.00", " 20.00", " 10.00", " 16.00"};
    // messages is the complete list in its expected order; an empty list with valid false means
    // that the query is refused without a word.
    struct Row {
        const char* name;
        const char* line;
        CatalogQueryFields fields;
        bool valid;
        std::vector<std::string> messages;
    };
    // The limits themselves are allowed, so 24 h, 60 minutes and 90 degrees pass. The coordinates
    // are checked from left to right and stop at the first failure: 05 61 61 reports the minutes
    // but not the seconds. The size and magnitude texts are checked whatever the centre gave, and
    // their messages follow.
    const Row rows[] = {
        {"typical", "05 34 31.9 +22 00 52", good, true, {}},
        {"edges of the ranges", "24 60 60 -90 60 60", good, true, {}},
        {"RA hours 25: silent", "25 00 00 +10 00 00", good, false, {}},
        {"RA hours below 0: silent", "-1 00 00 +10 00 00", good, false, {}},
        {"RA minutes", "05 61 00 +10 00 00", good, false, {"Invalid R. a. m"}},
        {"RA seconds", "05 00 60.001 +10 00 00", good, false, {"Invalid R. a. s"}},
        {"Dec degrees", "05 00 00 -91 00 00", good, false, {"Invalid Dec. d"}},
        {"Dec arcminutes", "05 00 00 +10 61 00", good, false, {"Invalid Dec. '"}},
        {"Dec arcseconds", "05 00 00 +10 00 61", good, false, {"Invalid Dec. sec"}},
        {"one coordinate message only", "05 61 61 +91 61 61", good, false, {"Invalid R. a. m"}},
        {"silent hour hides the later coordinate messages", "25 61 61 +91 00 00", good, false, {}},
        {"size messages come whatever the centre",
         "25 00 00 +10 00 00",
         {"", "-1", "10", "16"},
         false,
         {"Invalid Size R. a.", "Invalid Size Dec."}},
        {"coordinate and size messages together",
         "05 61 00 +10 00 00",
         {"1+", "5", "10", "16"},
         false,
         {"Invalid R. a. m", "Invalid Size R. a."}},
        {"size of 0 accepted", "05 00 00 +10 00 00", {"0", "  0.00", "10", "16"}, true, {}},
        {"empty Dec size", "05 00 00 +10 00 00", {"5", "", "10", "16"}, false, {"Invalid Size Dec."}},
        {"equal magnitudes", "05 00 00 +10 00 00", {"5", "5", "12.5", "12.5"}, true, {}},
        {"lower above upper", "05 00 00 +10 00 00", {"5", "5", "13", "12.5"}, false, {"Invalid Magnitude max"}},
        {"lower magnitude text", "05 00 00 +10 00 00", {"5", "5", "1,5", "12"}, false, {"Invalid Magnitude min"}},
        {"a plus in a magnitude", "05 00 00 +10 00 00", {"5", "5", "1", "+12"}, false, {"Invalid Magnitude max"}},
        {"all four fields",
         "05 00 00 +10 00 00",
         {"a", "b", "c", "d"},
         false,
         {"Invalid Size R. a.", "Invalid Size Dec.", "Invalid Magnitude min", "Invalid Magnitude max"}},
        {"empty lower magnitude", "05 00 00 +10 00 00", {"5", "5", "", "16"}, true, {}},
        // The comparison runs on the texts as typed, before an empty one
        // lifts both limits.
        {"empty upper below a positive lower", "05 00 00 +10 00 00", {"5", "5", "3", ""}, false,
         {"Invalid Magnitude max"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const CatalogQueryCheck check = CheckCatalogQuery(ParseCentreLine(r.line), r.fields);
        EXPECT_EQ(check.Valid, r.valid);
        EXPECT_EQ(check.Messages, r.messages);
    }

    // A check that passes also hands back the texts as numbers, so the caller need not parse them
    // again.
    const CatalogQueryCheck typed = CheckCatalogQuery(ParseCentreLine("05 00 00 +10"), {" 12.50", "0", "9", "15.5"});
    EXPECT_EQ(typed.SizeRa, 12.5);
    EXPECT_EQ(typed.SizeDec, 0);
    EXPECT_EQ(typed.MagMin, 9);
    EXPECT_EQ(typed.MagMax, 15.5);
    // One empty magnitude opens both ends: with an empty lower text and 15 above, the result is
    // -100 to 1000 and the 15 is dropped. An empty upper text passes beside -5, although it fails
    // beside 3 in the table above.
    for (const CatalogQueryFields& f : {CatalogQueryFields{"1", "1", "", "15"}, CatalogQueryFields{"1", "1", "-5", ""},
                                        CatalogQueryFields{"1", "1", "", ""}}) {
        const CatalogQueryCheck open = CheckCatalogQuery(ParseCentreLine("05 00 00 +10"), f);
        EXPECT_TRUE(open.Valid);
        EXPECT_EQ(open.MagMin, -100);
        EXPECT_EQ(open.MagMax, 1000);
    }
}

TEST(CatalogQueryExtents, FollowTheFieldAndTheCosineOfTheCentre)
{
    double sizeRa = 0, sizeDec = 0;
    // The frame comes in arcseconds; the RA size goes out in minutes of time and the Dec size in
    // arcminutes. 1800 arcseconds are 30 arcminutes, at 15 to a minute of time 2 minutes, and 1200
    // arcseconds are 20 arcminutes.
    FieldExtents(1800, 1200, 60, 0, 0, sizeRa, sizeDec);
    EXPECT_NEAR(sizeRa, 4.0, 1e-12);  // 30' of arc at Dec 60: 2 minutes of time / cos 60
    EXPECT_DOUBLE_EQ(sizeDec, 20.0);
    FieldExtents(900, 0, 0, 0, 0, sizeRa, sizeDec);
    EXPECT_DOUBLE_EQ(sizeRa, 1.0);
    EXPECT_DOUBLE_EQ(sizeDec, 0.0);
    FieldExtents(900, 600, 45, 30, 36, sizeRa, sizeDec);
    // 45 degrees 30' 36" are 45 + 0.5 + 0.01 = 45.51 degrees. The centre goes in without a sign,
    // as the cosine is the same north and south of the equator.
    EXPECT_NEAR(sizeRa, 1.0 / std::cos((45.51) * M_PI / 180.0), 1e-12);
}

TEST(CatalogQueryObject, TakesTheObjectFromTheFileName)
{
    // object is the text expected for the query: a plain number is padded to five digits, the
    // number after a year form to at least two. A name that yields nothing usable, or the number
    // 0, gives 00001.
    struct Row {
        const char* path;
        const char* object;
    };
    // A planet's name wins over a number or designation in front of it: "12 Plu" gives Pluto, not
    // 00012, and K19A01B_Sat gives Saturn.
    const Row rows[] = {
        {"", "00001"},
        {"/data/img/frame.fit", "00001"},
        {"/data/img/433_eros.fit", "00433"},
        {"/data/img/0.fit", "00001"},
        {"2019KT5.fit", "2019KT05"},
        {"/a/2019KT.fit", "2019KT00"},
        {"2019KT123.fit", "2019KT123"},
        {"2019kt5.fit", "02019"},     // lower-case letters are no year form
        {"1920AB1.fit", "01920"},     // the year form needs 1921 to 2049
        {"2050AB1.fit", "02050"},
        {"2049AB", "2049AB00"},
        {"/x/K19A01B.fit", "K19A01B"},
        {"J99S00Ax.fit", "J99S00A"},
        {"K19A01", "00001"},          // no letter at position 6
        {"J9", "00001"},
        {"Summer.fit", "-1 Mercury"},  // contains "mer"
        {"MarsJup.fit", "-5 Jupiter"}, // a later row replaces an earlier one
        {"Mars.fit", "-4 Mars"},
        {"Юпитер 3.fit", "-5 Jupiter"},
        {"луна.fit", "-10 Moon"},
        {"Луна.fit", "-10 Moon"},
        {"лУНА.fit", "00001"},
        {"ЛУНА.fit", "-10 Moon"},
        {"mOON.fit", "00001"},         // searched with regard to case
        {"C:\\obs\\Venus.fit", "-2 Venus"},
        {"/Mars/frame.fit", "00001"},  // folders are not searched
        {"/obs/12 Plu.fit", "-9 Pluto"},
        {"K19A01B_Sat.fit", "-6 Saturn"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(ObjectTextFromImagePath(r.path), r.object);
    }
}

// What the user is told is missing follows the files through their folders.
TEST(CatalogQueryObject, EphemerisFilesAreLookedForInTheirFolders)
{
    // The orbit files share one entry in the list because a single one of them is enough, whereas
    // the two unxp files are reported one by one.
    const std::string orbits = "файл орбит (MPCORB.DAT, astorb.dat или comet.dat)";
    using Names = std::vector<std::string>;
    Folders folders;
    EXPECT_EQ(MissingEphemerisFiles(), (Names{"unxp1950.405", "unxp2000.405", orbits}));
    folders.Write("program/unxp1950.405", "x");
    folders.Write("results/unxp2000.405", "x");
    EXPECT_EQ(MissingEphemerisFiles(), Names{orbits}) << "no orbit file";
    folders.Write("program/astorb.bin", "x");
    EXPECT_EQ(MissingEphemerisFiles(), Names{orbits}) << "astorb.bin counts only in the data folder";
    folders.Write("results/comet.dat", "x");
    EXPECT_TRUE(MissingEphemerisFiles().empty());
    // With comet.dat gone, the data folder's astorb.bin must satisfy the orbit entry; the copy
    // left in the program folder was shown above not to count.
    fs::remove(folders.Root() / "results" / "comet.dat");
    folders.Write("data/astorb.bin", "x");
    EXPECT_TRUE(MissingEphemerisFiles().empty());
    fs::remove(folders.Root() / "results" / "unxp2000.405");
    EXPECT_EQ(MissingEphemerisFiles(), Names{"unxp2000.405"}) << "one DE405 file is not enough";
}

// The orbit file as the Minor Planet Center publishes it, in capitals, counts
// as the engine finds it; what is missing is named.
TEST(CatalogQueryObject, OrbitFilesAreFoundWithoutRegardToCase)
{
    Folders folders;
    // The complete list comes first, to show that the scratch folders start empty and that the
    // three files written below make the difference.
    EXPECT_EQ(MissingEphemerisFiles(),
              (std::vector<std::string>{"unxp1950.405", "unxp2000.405",
                                        "файл орбит (MPCORB.DAT, astorb.dat или comet.dat)"}));
    folders.Write("data/unxp1950.405", "x");
    folders.Write("data/unxp2000.405", "x");
    folders.Write("data/MPCORB.DAT", "x");
    EXPECT_TRUE(MissingEphemerisFiles().empty());
}
