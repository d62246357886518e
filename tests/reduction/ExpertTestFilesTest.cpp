// The files of the expert test commands: the record base of the sample
// image (hand-built, truncated and lying fixtures) and the list of stars of
// large proper motion marked on a frame with plate constants.
#include "reduction/LspmStars.h"
#include "reduction/SampleBase.h"

#include "frame/ImageFrame.h"
#include "platform/ByteOrder.h"
#include "platform/FileError.h"
#include "platform/ProgressTracker.h"
#include "platform/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using testing_support::TempFolder;

namespace {

struct Record {
    std::int32_t number;
    std::string path;
};

std::string Base(const std::vector<Record>& records, std::int32_t count)
{
    std::string bytes;
    platform::AppendLE<std::int32_t>(bytes, count);
    for (const Record& r : records) {
        platform::AppendLE<std::int32_t>(bytes, r.number);
        platform::AppendLE<std::int32_t>(bytes, static_cast<std::int32_t>(r.path.size()));
        bytes += r.path;
    }
    return bytes;
}

} // namespace

TEST(SampleBase, NumberIsTheLeadingDigitsOfTheFileName)
{
    const std::pair<const char*, int> cases[] = {
        {"C:\\img\\0042_b.fit", 42},  {"/obs/0042_b.fit", 42}, {"0007", 7},
        {"C:\\img\\b0042.fit", 0},     {"", 0},                {"C:\\12\\x.fit", 0},
        {"99999999999999999999.fit", INT_MAX},
    };
    for (const auto& [path, number] : cases)
        EXPECT_EQ(reduction::SampleNumberOf(path), number) << path;
}

TEST(SampleBase, LastMatchingRecordWinsAndLiesEndTheReading)
{
    TempFolder dir("samplebase");
    const std::vector<Record> records = {
        {41, "C:\\img\\a.fit"}, {42, "C:\\img\\first.fit"}, {7, ""}, {42, "C:\\img\\0042_b.fit"}, {43, "x"}};
    const std::string whole = Base(records, 5);
    struct Case {
        const char* what;
        std::string bytes;
        int number;
        std::string expected;
    };
    std::string lyingLength = Base({{42, "C:\\a.fit"}}, 2);
    platform::AppendLE<std::int32_t>(lyingLength, 42);
    platform::AppendLE<std::int32_t>(lyingLength, 1 << 30); // far beyond the file
    lyingLength += "C:\\b.fit";
    std::string negativeLength = Base({{42, "C:\\a.fit"}}, 2);
    platform::AppendLE<std::int32_t>(negativeLength, 42);
    platform::AppendLE<std::int32_t>(negativeLength, -8);
    const Case cases[] = {
        {"a later match wins", whole, 42, "C:\\img\\0042_b.fit"},
        {"one match", whole, 41, "C:\\img\\a.fit"},
        {"an empty path", whole, 7, ""},
        {"no match", whole, 44, ""},
        {"a count beyond the records", Base(records, 1000000), 43, "x"},
        {"fewer records counted than written", Base(records, 2), 42, "C:\\img\\first.fit"},
        {"cut inside the last path", whole.substr(0, whole.size() - 1), 42, "C:\\img\\0042_b.fit"},
        {"cut inside the fourth record's path", whole.substr(0, whole.size() - 16), 42, "C:\\img\\first.fit"},
        {"a truncated count", std::string("\x05\x00", 2), 42, ""},
        {"empty", "", 42, ""},
        {"a length beyond the file", lyingLength, 42, "C:\\a.fit"},
        {"a negative length", negativeLength, 42, "C:\\a.fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(reduction::FindSamplePath(dir.Write("baza.dbc", c.bytes), c.number), c.expected);
    }
    EXPECT_THROW(reduction::FindSamplePath(dir / "none.dbc", 42), platform::FileError);
}

namespace {

// A frame of 200 x 100 pixels with a plate of 2"/px about RA 10 h, Dec
// +20 deg at pixel (100, 50).
void PlateFrame(CImageFrame& f)
{
    ASSERT_TRUE(f.AllocatePixels(16, 100, 200));
    f.m_bLoaded = 1;
    f.m_plate = FramePlateConstants{2, 0, 0, 2, -200, -100};
    f.m_inversePlate = InversePlateConstants{0.5, 0, 0, 0.5, 100, 50};
    f.m_dCentreRa = 10;
    f.m_dCentreDec = 20;
    f.m_bPlateSolved = 1;
}

// A list line with the label and the numbers in their columns.
std::string LspmLine(const std::string& label, double ra, double dec, double pmRa, double pmDec)
{
    std::string line(172, ' ');
    auto put = [&line](int firstColumn, const std::string& text) { line.replace(firstColumn - 1, text.size(), text); };
    char buf[32];
    put(1, "LSPM  ");
    put(7, label);
    std::snprintf(buf, sizeof buf, "%10.6f", ra);
    put(128, buf);
    std::snprintf(buf, sizeof buf, "%10.6f", dec);
    put(139, buf);
    std::snprintf(buf, sizeof buf, "%7.4f", pmRa);
    put(158, buf);
    std::snprintf(buf, sizeof buf, "%7.4f", pmDec);
    put(166, buf);
    return line;
}

// The list line of a star at pixel `from` at J2000.0 and at pixel `to`
// after `years`.
std::string StarMoving(const CImageFrame& f, const std::string& label, double x1, double y1, double x2, double y2,
                       double years)
{
    double ra1 = 0, dec1 = 0, ra2 = 0, dec2 = 0;
    f.PixelToSky(ra1, dec1, x1, y1);
    f.PixelToSky(ra2, dec2, x2, y2);
    const double pmRa = (ra2 - ra1) * 15.0 * std::cos(dec1 * M_PI / 180) * 3600 / years;
    const double pmDec = (dec2 - dec1) * 3600 / years;
    return LspmLine(label, ra1 * 15.0, dec1, pmRa, pmDec);
}

} // namespace

TEST(LspmStars, LineColumns)
{
    const reduction::LspmStar s = reduction::ParseLspmLine(LspmLine("J1234+567", 150.25, -20.5, -1.25, 0.5));
    EXPECT_EQ(s.label, "J1234+567");
    EXPECT_DOUBLE_EQ(s.ra, 150.25);
    EXPECT_DOUBLE_EQ(s.dec, -20.5);
    EXPECT_DOUBLE_EQ(s.pmRa, -1.25);
    EXPECT_DOUBLE_EQ(s.pmDec, 0.5);
    // A short line reads as blanks past its end.
    const reduction::LspmStar shortLine = reduction::ParseLspmLine("LSPM  J00");
    EXPECT_EQ(shortLine.label, "J00");
    EXPECT_EQ(shortLine.ra, 0);
    EXPECT_EQ(shortLine.pmDec, 0);
}

TEST(LspmStars, CataloguePlacesLabelledAndMovedPlacesNot)
{
    TempFolder dir("lspm");
    CImageFrame f;
    PlateFrame(f);
    const double years = 24.0;
    // A: on the image at both places; B: its catalogue place off the image
    // (left), its moved place on it; C: off at both. Blank lines between
    // them are part of a line end. The list is far shorter than the rounds:
    // the marking ends with the file instead of marking its last line again.
    const std::string list = StarMoving(f, "A", 50, 30, 60, 35, years) + "\r\n\r\n" +
                             StarMoving(f, "C", -50, -50, -40, -45, years) + "\n" +
                             StarMoving(f, "B", -10, 20, 10, 20, years) + "\r\n";
    platform::ScriptedProgressFace face;
    EXPECT_EQ(reduction::MarkLspmStars(&f, dir.Write("lspm_n.dat", list), years, 4), 0);
    EXPECT_EQ(face.Steps(), 3);
    ASSERT_EQ(f.m_nMarkedObjects, 3);
    const double expected[3][2] = {{50, 30}, {60, 35}, {10, 20}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(f.m_MarkedObjects.x[k], expected[k][0], 0.01) << k;
        EXPECT_NEAR(f.m_MarkedObjects.y[k], expected[k][1], 0.01) << k;
        EXPECT_EQ(f.m_MarkedObjects.radius[k], 4);
    }
    ASSERT_EQ(f.m_nObjectLabels, 1);
    EXPECT_EQ(std::string(f.m_ObjectLabels.name[0].data()), "A        ");
    // At the mark's position truncated.
    EXPECT_EQ(f.m_ObjectLabels.x[0], static_cast<int>(f.m_MarkedObjects.x[0]));
    EXPECT_EQ(f.m_ObjectLabels.y[0], static_cast<int>(f.m_MarkedObjects.y[0]));
}

TEST(LspmStars, AbortKeepsTheMarksMadeAndNoImageMarksNothing)
{
    TempFolder dir("lspm-abort");
    CImageFrame f;
    PlateFrame(f);
    std::string list;
    for (int k = 0; k < 5; ++k)
        list += StarMoving(f, "S" + std::to_string(k), 20 + 30 * k, 50, 20 + 30 * k, 50, 10) + "\n";
    const std::string path = dir.Write("lspm_n.dat", list);
    {
        platform::ScriptedProgressFace face;
        face.AbortAtStep(3);
        EXPECT_EQ(reduction::MarkLspmStars(&f, path, 10, 3), platform::kStoppedByUser);
        EXPECT_EQ(f.m_nMarkedObjects, 4); // two stars, two places each
    }
    EXPECT_EQ(reduction::MarkLspmStars(nullptr, path, 10, 3), 0);
    CImageFrame empty;
    EXPECT_EQ(reduction::MarkLspmStars(&empty, path, 10, 3), 0);
    EXPECT_EQ(empty.m_nMarkedObjects, 0);
    EXPECT_THROW(reduction::MarkLspmStars(&f, dir / "none.dat", 10, 3), platform::FileError);
}
