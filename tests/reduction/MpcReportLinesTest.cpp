// The 80-column MpcReport.txt line and the extended MpcReportOr.txt line:
// golden lines for both precisions and the report options, and the real
// observation lines published with python3-astroquery written again from
// their values, byte for byte.
#include "reduction/MpcReportLines.h"

#include "TestData.h"
#include "settings/Properties.h"
#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

using reduction::MpcObservation;

// The sign belongs on the result, not on the whole part: minutes and seconds are added, so
// Sexagesimal(-4, 5, 6.78) would give about -3.915 instead of -4.085. Southern places are
// therefore written as -Sexagesimal(...).
double Sexagesimal(int whole, int minutes, double seconds)
{
    return whole + minutes / 60.0 + seconds / 3600.0;
}

MpcObservation Observation()
{
    MpcObservation o;
    o.fields.number = "01234";
    // The exposure counts in hundredths of a second: 6000 is 60 s, so the middle lies 30 s after
    // midnight, 30 / 86400 = 0.000347 day, printed as .00035.
    o.date = reduction::MidExposureDate(2024, 3, 5, 0, 0, 0, 6000, 0);
    o.ra = Sexagesimal(12, 34, 56.78);
    o.dec = Sexagesimal(12, 34, 56.7);
    o.magnitude = 18.34;
    o.band = 'R';
    o.code = "A84";
    return o;
}

// The extra digit adds one decimal to both coordinates. Without it a blank takes its place, so the
// later columns don't move. Switching the magnitude off blanks the value but leaves the band
// letter.
TEST(MpcReportLines, GoldenLinesForThePrecisionAndMagnitudeOptions)
{
    MpcObservation o = Observation();
    const struct {
        bool extraDigit, magnitude;
        const char* line;
    } rows[] = {
        {true, true, "01234         C2024 03 05.00035 12 34 56.780+12 34 56.70         18.3 R      A84\r\n"},
        {false, true, "01234         C2024 03 05.00035 12 34 56.78 +12 34 56.7          18.3 R      A84\r\n"},
        {true, false, "01234         C2024 03 05.00035 12 34 56.780+12 34 56.70              R      A84\r\n"},
        {false, false, "01234         C2024 03 05.00035 12 34 56.78 +12 34 56.7               R      A84\r\n"},
    };
    for (const auto& r : rows) {
        const std::string line = reduction::MpcReportLine(o, r.extraDigit, r.magnitude);
        EXPECT_EQ(line, r.line) << "extra digit " << r.extraDigit << ", magnitude " << r.magnitude;
        // 80 columns plus the carriage return and line feed.
        EXPECT_EQ(line.size(), 82u);
    }
}

TEST(MpcReportLines, EveryLineKeepsEightyColumns)
{
    // No label, no band, no magnitude, a one-letter code, a southern place
    // near 0 h and seconds that round up: every field keeps its columns.
    MpcObservation o;
    // Half of 400 is 2 s, which carries 23:59:59 over midnight to 00:00:01. Day, month and year
    // must all roll over, giving 2024 01 01.00001.
    o.date = reduction::MidExposureDate(2023, 12, 31, 23, 59, 59, 400, 0);
    // 59.9996 s rounds to 60 at either precision. The carry runs through minutes and hours, and 24
    // h wraps to 00 00 00.
    o.ra = Sexagesimal(23, 59, 59.9996);
    // The whole degrees are 0 here, so the minus sign has to come from the value itself.
    o.dec = -0.5;
    // Zero stands for no magnitude and prints as blanks even with the magnitude option on.
    o.magnitude = 0;
    o.code = "A";
    EXPECT_EQ(reduction::MpcReportLine(o, true, true),
              "              C2024 01 01.00001 00 00 00.000-00 30 00.00                     A  \r\n");
    EXPECT_EQ(reduction::MpcReportLine(o, false, true),
              "              C2024 01 01.00001 00 00 00.00 -00 30 00.0                      A  \r\n");
    // Five characters don't fit the four of columns 66-69, so the field is left blank rather than
    // pushing the band and code to the right.
    o.magnitude = 123.4;
    o.code = "";
    EXPECT_EQ(reduction::MpcReportLine(o, false, true).size(), 82u);
    EXPECT_EQ(reduction::MpcReportLine(o, false, true).substr(65, 4), "    ");
}

TEST(MpcReportLines, ExtendedLine)
{
    const MpcObservation o = Observation();
    reduction::OrLineValues v;
    v.Sx = 0.1234;
    v.Sy = 0.23456;
    v.usedStars = 12;
    v.candidates = 15;
    v.RxLimit = 1.5;
    v.RyLimit = 1.25;
    v.solutionOrder = 2;
    // Printed as 12, the total for both axes.
    v.termsPerAxis = 6;
    v.minMag1 = 9.8;
    v.maxMag1 = 14.2;
    // Goes into the line as it stands, in hundredths of a second, not converted to seconds.
    v.exposure = 6000;
    v.Mx = 1.23456;
    v.My = 1.23789;
    v.Gamma = 0.012;
    v.Theta = -0.345;
    const std::string columns =
        "01234         C2024 03 05.00035 12 34 56.780+12 34 56.70         18.3 R      A84";
    // Three and two decimals and the magnitude whatever the options say.
    EXPECT_EQ(reduction::MpcReportOrLine(o, v, false, "/data/night 1/frame.fit"),
              columns + "  0.1234 0.2346   12 frame.fit\r\n");
    // The flag inserts the solution details between the used star count and the file name. The
    // directory is cut off at backslashes as well as slashes.
    EXPECT_EQ(reduction::MpcReportOrLine(o, v, true, "C:\\obs\\img.fts"),
              columns + "  0.1234 0.2346   12 " + "   15  1.500  1.250  2  12  9.8 14.2   6000" +
                  "    1.23456    1.23789  0.012 -0.345 " + "img.fts\r\n");
    EXPECT_EQ(reduction::MpcReportOrLine(o, v, false, "plain.fit"), columns + "  0.1234 0.2346   12 plain.fit\r\n");
    // An object without a magnitude keeps blanks there, not "00.0".
    MpcObservation none = o;
    none.magnitude = 0;
    EXPECT_EQ(reduction::MpcReportOrLine(none, v, false, "a.fit").substr(60, 14), "          R   ");
}

// The start 23:59:50, the correction of -10 s and half the exposure, 30 s, add up to 00:00:10 on
// the next day: 10 / 86400 = 0.00012 of February 1.
TEST(MpcReportLines, FrameObservationTakesFrameAndSettings)
{
    CImageFrame frame;
    frame.m_nYear = 2023;
    frame.m_nMonth = 1;
    frame.m_nDay = 31;
    frame.m_nHour = 23;
    frame.m_nMinute = 59;
    frame.m_dSecond = 50;
    frame.m_nExposure = 6000;
    // Only the first letter reaches the one-column band field.
    frame.m_strFilter = "Rc";
    // The observation at (41, 61) is a squared distance of 2 away, inside the limit of 5, so it
    // takes this label's number.
    frame.AddObjectLabel(40, 60, "MP - (1234) Ceres");
    CProperties settings;
    settings.m_strMpcCode = "G9";
    settings.m_dTimeCorrection = -10;
    const MpcObservation o =
        reduction::FrameObservation(frame, settings, 41, 61, Sexagesimal(1, 2, 3.456), -Sexagesimal(4, 5, 6.78), 15.0,
                                    true);
    EXPECT_EQ(reduction::MpcReportLine(o, true, true),
              "01234         C2023 02 01.00012 01 02 03.456-04 05 06.78         15.0 R      G9 \r\n");
}

// One real observation line taken apart by the O-C report's columns.
struct RealLine {
    std::string text;
    std::string number;
    int year = 0, month = 0, day = 0;
    double fraction = 0;
    double ra = 0, dec = 0, magnitude = 0;
    bool extraDigit = false;
    std::string band, code;
};

// Columns count from 1 and both ends are included: Cols(s, 13, 14) is s.substr(12, 2). The
// caller's check for 80 characters must come first, since substr throws when the start lies past
// the end.
std::string Cols(const std::string& s, int first, int last)
{
    return s.substr(first - 1, last - first + 1);
}

double Number(const std::string& s, int first, int last)
{
    return platform::CrtAtof(Cols(s, first, last));
}

TEST(MpcReportLines, RealObservationLinesWrittenAgainByteForByte)
{
    std::ifstream in(testing_support::TestDataPath("mpc/mpc_obs_records.txt"));
    ASSERT_TRUE(in) << "no real observation lines";
    std::vector<RealLine> lines;
    int layout = 0, bothFields = 0, extra = 0, noMagnitude = 0;
    for (std::string text; std::getline(in, text);) {
        // The layout this program writes: CCD note in column 15, columns
        // 13-14 and 70 blank, a day with five decimals.
        if (text.size() != 80 || text[14] != 'C' || Cols(text, 13, 14) != "  " || text[69] != ' ' ||
            text[25] != '.' || Cols(text, 24, 31).find(' ') != std::string::npos)
            continue;
        // Counted before the skip below, so layout equals bothFields plus the lines kept: 43 +
        // 1286 = 1329. The extra and noMagnitude counts include the skipped lines too.
        ++layout;
        extra += text[43] != ' ';
        noMagnitude += Cols(text, 66, 69) == "    ";
        if (Cols(text, 1, 5) != "     " && Cols(text, 6, 12) != "       ") {
            // A number and a packed designation together: no label rule
            // gives both.
            ++bothFields;
            continue;
        }
        RealLine r;
        r.text = text;
        r.number = Cols(text, 1, 5);
        r.year = static_cast<int>(Number(text, 16, 19));
        r.month = static_cast<int>(Number(text, 21, 22));
        r.day = static_cast<int>(Number(text, 24, 25));
        r.fraction = Number(text, 27, 31) / 1e5;
        r.ra = Number(text, 33, 34) + Number(text, 36, 37) / 60 + Number(text, 39, 44) / 3600;
        // The sign is read from column 45 separately, because degrees of "-00" would lose it once
        // minutes and seconds are added.
        r.dec = std::fabs(Number(text, 45, 47)) + Number(text, 49, 50) / 60 + Number(text, 52, 56) / 3600;
        if (text[44] == '-')
            r.dec = -r.dec;
        // A blank field reads as 0, which the report writes as blanks again.
        r.magnitude = Number(text, 66, 69);
        r.extraDigit = text[43] != ' ';
        r.band = text[70] == ' ' ? "" : std::string(1, text[70]);
        r.code = Cols(text, 78, 80);
        lines.push_back(r);
    }
    // The published file as the comparison was built on.
    EXPECT_EQ(layout, 1329);
    EXPECT_EQ(bothFields, 43);
    // Stops here on a wrong count, so the comparison never runs on a different set of lines.
    ASSERT_EQ(lines.size(), 1286u);
    EXPECT_EQ(extra, 47);
    EXPECT_EQ(noMagnitude, 50);

    CProperties settings;
    CImageFrame frame;
    int mismatches = 0;
    for (const RealLine& r : lines) {
        // The frame is reused and every label sits at the same point. The first label wins a tie,
        // so without clearing, each line would get the first line's number.
        frame.ClearLists();
        frame.m_nYear = r.year;
        frame.m_nMonth = r.month;
        frame.m_nDay = r.day;
        // The whole time of day goes in as seconds, for example 0.5 as 43200. Hour, minute,
        // exposure and time correction aren't set in this test, so it relies on their starting at
        // zero.
        frame.m_dSecond = r.fraction * 86400.0;
        frame.m_strFilter = r.band;
        frame.AddObjectLabel(100, 100, ("MP - (" + r.number + ")").c_str());
        settings.m_strMpcCode = r.code;
        const MpcObservation o = reduction::FrameObservation(frame, settings, 100, 100, r.ra, r.dec, r.magnitude, true);
        const std::string written = reduction::MpcReportLine(o, r.extraDigit, true);
        // Columns 72-77 hold the Minor Planet Center's own reference.
        std::string expected = r.text;
        expected.replace(71, 6, "      ");
        expected += "\r\n";
        // Every mismatch is counted, but only the first ten are printed.
        if (written != expected && ++mismatches <= 10)
            ADD_FAILURE() << "expected " << expected << "     got " << written;
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
