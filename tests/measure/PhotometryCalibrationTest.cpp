// The photometry run's choice of dark frame and flat field, its log lines
// and the binning of the star-pattern search.
#include "measure/PhotometryCalibration.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace measure;

// One library file as the tests write it. The braces fill it by position, so the field order is
// part of every table below; exposure is in hundredths of a second, 3000 being 30 s.
struct Entry {
    const char* path;
    double temperature, mjd, exposure;
    int rows, columns;
};

// Spreads the entries over the index's parallel vectors. Each entry must add to all six, because
// position i has to describe the same file in each, and that position is what the choice functions
// return.
LibraryIndex Index(std::initializer_list<Entry> entries)
{
    LibraryIndex index;
    for (const Entry& e : entries) {
        index.path.push_back(e.path);
        index.temperature.push_back(e.temperature);
        index.startMjd.push_back(e.mjd);
        index.exposure.push_back(e.exposure);
        index.rows.push_back(e.rows);
        index.columns.push_back(e.columns);
    }
    return index;
}

// The frame to be calibrated: 60 s at -20 degrees. Rows and columns differ, so a library file of
// 60 x 40 can show that the sides are not interchangeable.
CalibrationTarget Frame60s()
{
    CalibrationTarget t;
    t.temperature = -20;
    t.startMjd = 60000.5;
    t.exposure = 6000;
    t.rows = 40;
    t.columns = 60;
    return t;
}

TEST(PhotometryCalibrationTest, DarkScoresWeighTemperatureAgainstExposure)
{
    const CalibrationTarget frame = Frame60s();
    // A lower score is a better match: half the exposure costs more here than two degrees.
    EXPECT_DOUBLE_EQ(DarkScore(-20, 3000, frame), 8.0); // 30 s at the frame's temperature
    EXPECT_DOUBLE_EQ(DarkScore(-18, 6000, frame), 2.0); // 60 s two degrees warmer
    EXPECT_DOUBLE_EQ(DarkScore(-19, 0, frame), 1.0);    // no exposure: temperature alone
    // An exposure below zero on the frame's side also leaves temperature alone: |-23 - (-20)| = 3.
    CalibrationTarget unexposed = frame;
    unexposed.exposure = -100;
    EXPECT_DOUBLE_EQ(DarkScore(-23, 3000, unexposed), 3.0);
}

TEST(PhotometryCalibrationTest, ChoiceOfDarkAndFlat)
{
    const CalibrationTarget frame = Frame60s();
    struct Case {
        const char* name;
        LibraryIndex darks;
        int expected;
    };
    // Expected values are zero-based positions, -1 for no choice. A date decides only between
    // close scores: -21.08 scores 1.08 against 1.00 and wins by being 0.1 day away instead of
    // 10.5, while 1.20 is already too far behind. The last candidate, "ok", is 30 degrees off and
    // still chosen, being the only one with the right size and a date above zero.
    const Case cases[] = {
        {"score 8 against score 2",
         Index({{"d30", -20, 60000.5, 3000, 40, 60}, {"d60", -18, 60000.1, 6000, 40, 60}}), 1},
        {"scores 1.00 and 1.08: the nearer in time",
         Index({{"far", -19, 59990, 6000, 40, 60}, {"near", -21.08, 60000.4, 6000, 40, 60}}), 1},
        {"scores 1.00 and 1.20: the better score",
         Index({{"far", -19, 59990, 6000, 40, 60}, {"near", -21.2, 60000.4, 6000, 40, 60}}), 0},
        {"equally near: the first",
         Index({{"a", -20, 60000.4, 6000, 40, 60}, {"b", -20, 60000.6, 6000, 40, 60}}), 0},
        {"other size, or no date, is no candidate",
         Index({{"size", -20, 60000.5, 6000, 60, 40}, {"undated", -20, -1, 6000, 40, 60},
                {"zero", -20, 0, 6000, 40, 60}, {"ok", 10, 50000, 100, 40, 60}}),
         3},
        {"nothing of the frame's size", Index({{"size", -20, 60000.5, 6000, 41, 60}}), -1},
        {"empty library", LibraryIndex{}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseDark(c.darks, frame), c.expected) << c.name;

    // Flats by date alone.
    const LibraryIndex flats = Index({{"old", -20, 59000, 6000, 40, 60},
                                      {"hot", 30, 60000.45, 1, 40, 60},
                                      {"size", -20, 60000.5, 6000, 40, 61}});
    // "hot" wins at 0.05 day despite being 50 degrees off with an exposure of 1; "size" has the
    // exact date but 61 columns.
    EXPECT_EQ(ChooseFlat(flats, frame), 1);
    EXPECT_EQ(ChooseFlat(LibraryIndex{}, frame), -1);
}

TEST(PhotometryCalibrationTest, LogLinesByteForByte)
{
    const LibraryIndex darks = Index({{"/lib/d1.fit", -20, 60000.5, 3000, 40, 60}});
    // The field keeps its own CR LF and the not-found text adds another, hence the doubled line
    // end in those rows.
    const std::string field = "/lib/*.fit\r\n";
    struct Case {
        CalibrationKind kind;
        const LibraryIndex* index;
        // With a file chosen, result picks the heading: 0 and 21 report a dark as loaded, 3 and -2
        // give the error text. With -1 chosen, an empty index gives a different message from one
        // that has files but no match.
        int chosen, result;
        const char* expected;
    };
    const LibraryIndex empty;
    const Case cases[] = {
        {CalibrationKind::Dark, &darks, 0, 0, "Dark file:\r\n/lib/d1.fit\r\n"},
        {CalibrationKind::Dark, &darks, 0, 21, "Dark file:\r\n/lib/d1.fit\r\n"},
        {CalibrationKind::Dark, &darks, 0, 3, "Error loading dark file\r\n/lib/d1.fit\r\n"},
        {CalibrationKind::Dark, &darks, -1, 0, "Dark frame file not found\r\n/lib/*.fit\r\n\r\n"},
        {CalibrationKind::Dark, &empty, -1, 0, "Dark frame file name is not diven\r\n"},
        {CalibrationKind::Flat, &darks, 0, 0, "Flat file:\r\n/lib/d1.fit\r\n"},
        {CalibrationKind::Flat, &darks, 0, -2, "Error loading flat file\r\n/lib/d1.fit\r\n"},
        {CalibrationKind::Flat, &darks, -1, 0, "Flat field file not found\r\n/lib/*.fit\r\n\r\n"},
        {CalibrationKind::Flat, &empty, -1, 0, "Flat field file name is not diven\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalibrationLogText(c.kind, *c.index, c.chosen, c.result, field), c.expected);
    EXPECT_EQ(StarsNotFoundLogText("/x/f.fit"), "Stars not found\r\n/x/f.fit\r\n");
}

TEST(PhotometryCalibrationTest, BinningOfThePatternSearch)
{
    // Two sides, then the expected binning. A size of 0 x 0 still gives 1, and in 1280 x 10 the
    // short side does not hold the result down.
    const int rows[][3] = {{1200, 1500, 2}, {400, 600, 1}, {0, 0, 1}, {1280, 10, 2}, {639, 639, 1}, {4000, 3000, 6}};
    for (const auto& r : rows)
        EXPECT_EQ(PatternBinning(r[0], r[1]), r[2]) << r[0] << " x " << r[1];
}

} // namespace
