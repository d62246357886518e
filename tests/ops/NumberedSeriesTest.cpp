#include "ops/NumberedSeries.h"

#include "ScopedFolders.h"
#include "TestData.h"
#include "TestFiles.h"
#include "astro/Dates.h"
#include "frame/ImageFrame.h"
#include "platform/ByteOrder.h"
#include "platform/FileError.h"
#include "platform/ProgressTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>


namespace {

namespace fs = std::filesystem;
using testing_support::TestDataPath;

// A loaded 16-bit frame of rows × cols stored values value(row, col).
void MakeShortFrame(CImageFrame& f, int rows, int cols, const std::function<int(int, int)>& value,
                    double bzero = 32768)
{
    ASSERT_TRUE(f.AllocatePixels(16, rows, cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            f.m_ppShortRows[r][c] = static_cast<std::int16_t>(value(r, c));
    f.m_dBZero = bzero;
    f.m_dBScale = 1;
    f.m_bLoaded = 1;
}

std::string ReadAll(const std::string& path)
{
    return testing_support::Slurp(path);
}

TEST(NumberedSeries, PathsAreCutAtTheThreeCharactersBeforeTheLastDot)
{
    struct Case {
        const char* path;
        bool ok;
        const char* stem;
        const char* text;
        const char* extension;
        int number;
    } cases[] = {
        {"/data/m31/ser007.fit", true, "/data/m31/ser", "007", ".fit", 7},
        {"/data/v1.2/ab120.fits", true, "/data/v1.2/ab", "120", ".fits", 120},
        {"x 12.fit", true, "x", " 12", ".fit", 12},
        {"ab.fit", false, "", "", "", 0},   // fewer than three characters before the dot
        {"/data/ser007", false, "", "", "", 0},
        {"abcde.fit", true, "ab", "cde", ".fit", 0}, // no digits: number 0
    };
    for (const auto& c : cases) {
        ops::SeriesPath p;
        ASSERT_EQ(ops::SplitSeriesPath(c.path, p), c.ok) << c.path;
        if (!c.ok)
            continue;
        EXPECT_EQ(p.stem, c.stem) << c.path;
        EXPECT_EQ(p.numberText, c.text) << c.path;
        EXPECT_EQ(p.extension, c.extension) << c.path;
        EXPECT_EQ(p.number, c.number) << c.path;
    }
    EXPECT_EQ(ops::SeriesFilePath("/d/ser", 7, ".fit"), "/d/ser007.fit");
    EXPECT_EQ(ops::SeriesFilePath("/d/ser", 1234, ".fit"), "/d/ser1234.fit");
}

// Two measured frames in either slot order: A is the lower number, the
// stem, extension and name order come from the first frame in slot order.
TEST(NumberedSeries, MotionFromTwoFramesInEitherOrder)
{
    CImageFrame early, late;
    early.m_strPath = "/s/ser003.fit";
    early.m_dExposureMjd = 60000.25;
    early.AddMeasuredObject(10, 20, 1, 1, 1, 1, 1, 1, -1, 0, 0);
    late.m_strPath = "/t/ser007.fts";
    late.m_dExposureMjd = 60000.5;
    late.AddMeasuredObject(14, 18, 1, 1, 1, 1, 1, 1, -1, 0, 0);

    for (bool reversed : {false, true}) {
        ops::SeriesMotion m;
        const CImageFrame& first = reversed ? late : early;
        const CImageFrame& second = reversed ? early : late;
        ASSERT_EQ(ops::MeasureSeriesMotion(first, second, m), ops::SeriesPairCheck::Ok);
        EXPECT_EQ(m.swapped, reversed);
        EXPECT_EQ(m.numberA, 3);
        EXPECT_EQ(m.numberB, 7);
        EXPECT_EQ(m.xA, 10);
        EXPECT_EQ(m.yA, 20);
        EXPECT_EQ(m.tA, 60000.25);
        EXPECT_DOUBLE_EQ(m.vx, 16.0);
        EXPECT_DOUBLE_EQ(m.vy, -8.0);
        double x = 0, y = 0;
        m.Predict(60000.375, x, y);
        EXPECT_DOUBLE_EQ(x, 12.0);
        EXPECT_DOUBLE_EQ(y, 19.0);
        EXPECT_EQ(ops::StackPath(m), reversed ? "/t/ser007l003.fts" : "/s/ser003l007.fit");
        EXPECT_EQ(ops::SeriesFilePath(m.stem, 5, m.extension), reversed ? "/t/ser005.fts" : "/s/ser005.fit");
    }

    CImageFrame bare;
    bare.m_strPath = "/s/ser005.fit";
    ops::SeriesMotion m;
    EXPECT_EQ(ops::MeasureSeriesMotion(early, bare, m), ops::SeriesPairCheck::NoMeasuredObject);
    bare.AddMeasuredObject(1, 1, 1, 1, 1, 1, 1, 1, -1, 0, 0);
    bare.m_strPath = "/s/ser003.fit";
    EXPECT_EQ(ops::MeasureSeriesMotion(early, bare, m), ops::SeriesPairCheck::NoNumbers);
    bare.m_strPath = "x.fit";
    EXPECT_EQ(ops::MeasureSeriesMotion(early, bare, m), ops::SeriesPairCheck::NoNumbers);
    // Different numbers taken at the same time give no motion.
    bare.m_strPath = "/s/ser009.fit";
    bare.m_dExposureMjd = early.m_dExposureMjd;
    EXPECT_EQ(ops::MeasureSeriesMotion(early, bare, m), ops::SeriesPairCheck::SameTime);
}

// The closed form against numpy.linalg.solve of the 5 × 5 system.
TEST(NumberedSeries, CrossSurfaceMatchesTheSolvedSystem)
{
    std::ifstream in(TestDataPath("series/cross.txt"));
    int rows = 0;
    double v0, vl, vr, vd, vu, du, dw, expected;
    while (in >> v0 >> vl >> vr >> vd >> vu >> du >> dw >> expected) {
        // A 3 × 3 frame with the cross about its centre (1, 1).
        std::int16_t r0[3] = {static_cast<std::int16_t>(vl), static_cast<std::int16_t>(v0),
                              static_cast<std::int16_t>(vr)};
        std::int16_t rm[3] = {0, static_cast<std::int16_t>(vd), 0};
        std::int16_t rp[3] = {0, static_cast<std::int16_t>(vu), 0};
        const std::int16_t* pixels[3] = {rm, r0, rp};
        double value = 0;
        ASSERT_TRUE(ops::CrossSurfaceValue(pixels, 3, 3, 1 + du, 1 + dw, value)) << rows;
        const double scale = std::max({1.0, std::fabs(v0), std::fabs(vl), std::fabs(vr), std::fabs(vd), std::fabs(vu)});
        EXPECT_NEAR(value, expected, 1e-9 * scale) << "row " << rows;
        ++rows;
    }
    EXPECT_EQ(rows, 300);

    // The nearest pixel must have its whole cross inside: not on the border
    // row or column, and positions that round outside give nothing.
    std::vector<std::int16_t> block(25, 7);
    const std::int16_t* pixels[5];
    for (int r = 0; r < 5; ++r)
        pixels[r] = block.data() + 5 * r;
    struct Case {
        double x, y;
        bool inside;
    } cases[] = {{2, 2, true}, {0.6, 1, true}, {0.49, 2, false}, {3.49, 3.49, true}, {3.5, 2, false},
                 {2, -0.7, false}, {-1e300, 2, false}, {2, 1e300, false}, {NAN, 2, false}};
    for (const auto& c : cases) {
        double value = -1;
        EXPECT_EQ(ops::CrossSurfaceValue(pixels, 5, 5, c.x, c.y, value), c.inside) << c.x << " " << c.y;
        if (c.inside) {
            EXPECT_EQ(value, 7) << c.x << " " << c.y;
        }
    }
}

class SeriesFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ifstream in(TestDataPath("series/motion.txt"));
        int n;
        double dx, dy;
        while (in >> n >> dx >> dy)
            offsets.push_back({dx, dy});
        in.clear();
        std::string word;
        in >> word >> objectX >> objectY;
        ASSERT_EQ(offsets.size(), 20u);
    }
    std::string SeriesPath(int n) const { return TestDataPath(ops::SeriesFilePath("series/ser", n, ".fit")); }
    std::vector<std::int16_t> Expected(const std::string& name) const
    {
        const std::string bytes = ReadAll(TestDataPath("series/stack_" + name + ".i16"));
        std::vector<std::int16_t> v(bytes.size() / 2);
        for (std::size_t k = 0; k < v.size(); ++k)
            v[k] = platform::ReadLE<std::int16_t>(bytes.data() + 2 * k);
        return v;
    }
    struct Offset {
        double dx, dy;
    };
    std::vector<Offset> offsets;
    double objectX = 0, objectY = 0;
};

// The stack of the 20 files of different sizes equals the numpy
// re-implementation pixel for pixel, with and without x10, and the object
// stacks up at its place on the first file.
TEST_F(SeriesFiles, StackEqualsTheNumpyStack)
{
    CImageFrame a;
    ASSERT_EQ(a.ReadFits(SeriesPath(1)), 0);
    ops::ParallelShiftStack stack(a.m_nRows, a.m_nCols, 20);
    platform::CProgressTracker progress;
    for (int n = 1; n <= 20; ++n) {
        CImageFrame f;
        ASSERT_EQ(f.ReadFits(SeriesPath(n)), 0) << n;
        ASSERT_EQ(stack.Add(f, offsets[n - 1].dx, offsets[n - 1].dy, progress), 0);
    }
    for (const char* name : {"x10", "plain"}) {
        a.m_dMinValue = -32768;
        a.m_dMaxValue = 32767;
        stack.WriteInto(a, std::string(name) == "x10", 1003.25);
        const std::vector<std::int16_t> expected = Expected(name);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(a.m_nRows) * a.m_nCols);
        int differ = 0, low = 32767, high = -32768, peakRow = 0, peakCol = 0;
        for (int r = 0; r < a.m_nRows; ++r)
            for (int c = 0; c < a.m_nCols; ++c) {
                const int v = a.m_ppShortRows[r][c];
                if (v != expected[static_cast<std::size_t>(r) * a.m_nCols + c] && differ++ < 5)
                    ADD_FAILURE() << name << " (" << r << ", " << c << "): got " << v << ", numpy "
                                  << expected[static_cast<std::size_t>(r) * a.m_nCols + c];
                if (v > high) {
                    high = v;
                    peakRow = r;
                    peakCol = c;
                }
                low = std::min(low, v);
            }
        EXPECT_EQ(differ, 0) << name;
        // The range is the written values', not the one the frame had.
        EXPECT_EQ(a.m_dMinValue, low) << name;
        EXPECT_EQ(a.m_dMaxValue, high) << name;
        EXPECT_EQ(peakCol, static_cast<int>(std::lround(objectX))) << name;
        EXPECT_EQ(peakRow, static_cast<int>(std::lround(objectY))) << name;
    }
}

// The stack's sums are the cross surface of every pixel, whether the
// nearest column moves with the column in one fixed step or (an offset a
// hair below 1.5, where j + dx rounds up from column 1 on but not at
// column 0) not;
// sources smaller and larger than the stack, and offsets that leave it.
TEST(NumberedSeries, StackSumsAreTheCrossSurfaceAtEveryPixel)
{
    const double nearHalf = 1.5 - std::ldexp(1.0, -52);
    ASSERT_EQ(std::trunc(0 + nearHalf + 0.5), 1.0);
    ASSERT_EQ(std::trunc(1 + nearHalf + 0.5), 3.0);
    struct Case {
        int rows, cols;
        double dx, dy;
    } cases[] = {{40, 30, 0.3, -0.7}, {20, 50, nearHalf, nearHalf}, {60, 60, -12.49, 7.51},
                 {30, 30, 100.0, 0.0}, {30, 30, -3.0 - nearHalf, 2.0 + nearHalf}};
    for (const auto& c : cases) {
        CImageFrame src;
        MakeShortFrame(src, c.rows, c.cols, [](int r, int col) { return (r * 7919 + col * 104729) % 4001 - 2000; });
        ops::ParallelShiftStack stack(35, 45, 2);
        platform::CProgressTracker progress;
        ASSERT_EQ(stack.Add(src, c.dx, c.dy, progress), 0);
        ASSERT_EQ(stack.Add(src, c.dx, c.dy, progress), 0);
        for (int i = 0; i < 35; ++i)
            for (int j = 0; j < 45; ++j) {
                double v = 0;
                const bool inside = ops::CrossSurfaceValue(src.m_ppShortRows, c.rows, c.cols, j + c.dx, i + c.dy, v);
                const std::size_t k = static_cast<std::size_t>(i) * 45 + j;
                ASSERT_EQ(stack.Counts()[k], inside ? 2 : 0) << c.dx << " at " << i << ", " << j;
                ASSERT_EQ(stack.Sums()[k], inside ? v + v : 0.0) << c.dx << " at " << i << ", " << j;
            }
    }
}

// Abort stops the stack at the step the user pressed it; the steps come
// every 200000 accumulator pixels with the fraction of all files' pixels.
TEST_F(SeriesFiles, ProgressStepsEvery200000PixelsAndAbortStops)
{
    CImageFrame f;
    ASSERT_EQ(f.ReadFits(SeriesPath(1)), 0);
    const double pixels = static_cast<double>(f.m_nRows) * f.m_nCols;
    {
        platform::ScriptedProgressFace face;
        ops::ParallelShiftStack stack(f.m_nRows, f.m_nCols, 20);
        platform::CProgressTracker progress;
        for (int n = 0; n < 20; ++n)
            ASSERT_EQ(stack.Add(f, 0, 0, progress), 0);
        EXPECT_EQ(face.Steps(), static_cast<int>(20 * pixels / 200000));
    }
    platform::ScriptedProgressFace face;
    face.AbortAtStep(2);
    ops::ParallelShiftStack stack(f.m_nRows, f.m_nCols, 20);
    platform::CProgressTracker progress;
    int result = 0, files = 0;
    while (result == 0 && files < 20) {
        result = stack.Add(f, 0, 0, progress);
        ++files;
    }
    EXPECT_EQ(result, platform::kStoppedByUser);
    EXPECT_EQ(files, static_cast<int>(std::ceil(400000 / pixels)));
}

// Empty pixels, the kept 2005 of a mean on the background under x10, the
// border rows and columns without contributions and the limits, on a
// frame of one value shifted by nothing.
TEST(NumberedSeries, WrittenValuesFollowTheirRules)
{
    struct Case {
        int value;    // every stored value of the added frame
        double bzero;
        bool timesTen;
        double level; // physical background
        int inside;   // expected stored value inside
        int border;   // expected on the border (no contribution)
    } cases[] = {
        {1000, 0, false, 1003.25, 1000, 1003},          // mean rounded, empty = level - Bz
        {1000, 0, true, 1000.0, 2005, 2000},            // on the background: 2005
        {1010, 0, true, 1000.0, 2105, 2000},            // 10 above: 100 more
        {-31768, 32768, true, 1000.0, 1995 - 32768, 2000 - 32768}, // negative means round down: 1995
        {-5, 32768, false, 32758.0, -5, -10},
        {32767, 0, true, -40000.0, 32767, 2000},        // limited above
        {-32768, 0, true, 40000.0, -32768, 2000},       // limited below
    };
    for (const auto& c : cases) {
        CImageFrame src, a;
        MakeShortFrame(src, 6, 5, [&](int, int) { return c.value; }, c.bzero);
        MakeShortFrame(a, 6, 5, [](int, int) { return 0; }, c.bzero);
        a.m_dMinValue = -32768;
        a.m_dMaxValue = 32767;
        ops::ParallelShiftStack stack(6, 5, 1);
        platform::CProgressTracker progress;
        ASSERT_EQ(stack.Add(src, 0, 0, progress), 0);
        stack.WriteInto(a, c.timesTen, c.level);
        for (int r = 0; r < 6; ++r) {
            for (int col = 0; col < 5; ++col) {
                const bool border = r == 0 || col == 0 || r == 5 || col == 4;
                EXPECT_EQ(a.m_ppShortRows[r][col], border ? c.border : c.inside)
                    << c.value << " " << c.timesTen << " at " << r << ", " << col;
            }
        }
        EXPECT_EQ(a.m_dMinValue, std::min(c.inside, c.border)) << c.value;
        EXPECT_EQ(a.m_dMaxValue, std::max(c.inside, c.border)) << c.value;
    }

    // A frame of another pixel type adds nothing.
    CImageFrame floats, a;
    ASSERT_TRUE(floats.AllocatePixels(-32, 6, 5));
    floats.m_bLoaded = 1;
    MakeShortFrame(a, 6, 5, [](int, int) { return 0; });
    ops::ParallelShiftStack stack(6, 5, 1);
    platform::CProgressTracker progress;
    EXPECT_EQ(stack.Add(floats, 0, 0, progress), 0);
    for (int k : stack.Counts())
        EXPECT_EQ(k, 0);
}

// The mean time into the date and time fields and texts; the DATE and TIME
// cards are commented out.
TEST(NumberedSeries, StackDateFromTheMeanTime)
{
    struct Case {
        int year, month, day;
        double hours;
        const char* date;
        const char* time;
    } cases[] = {
        {2024, 3, 5, 20.75, "2024-03-05", "20:45: 0.00"},
        {1999, 12, 31, 3.0 + 5.0 / 60 + 7.5 / 3600, "1999-12-31", " 3: 5: 7.50"},
    };
    for (const auto& c : cases) {
        CImageFrame a;
        std::string header;
        for (const char* card : {"SIMPLE  =                    T", "DATE-OBS= '2000-01-01T00:00:00'",
                                 "TIME-OBS= '00:00:00'", "EXPTIME =                   10", "END"}) {
            std::string k = card;
            k.resize(80, ' ');
            header += k;
        }
        a.m_strHeader = header;
        const double mjd = astro::ModifiedJulianDate(c.day, c.month, c.year, c.hours);
        ops::SetStackDate(a, mjd);
        EXPECT_EQ(a.m_strDate, c.date);
        EXPECT_EQ(a.m_strTime, c.time);
        EXPECT_EQ(a.m_nYear, c.year);
        EXPECT_EQ(a.m_nMonth, c.month);
        EXPECT_EQ(a.m_nDay, c.day);
        EXPECT_EQ(a.m_dExposureMjd, mjd);
        EXPECT_EQ(a.m_strHeader.substr(80, 8), "COMMENT ");
        EXPECT_EQ(a.m_strHeader.substr(160, 8), "COMMENT ");
        EXPECT_EQ(a.m_strHeader.substr(240, 8), "EXPTIME ");
    }
}

// ---- dsum.fit -----------------------------------------------------------------

class SumFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 1; i <= ops::kSumFiles; ++i) {
            const std::string name = ops::NumberedSumFileName(i);
            fs::create_symlink(TestDataPath("dsum/" + name), root / name);
        }
    }
    testing_support::ScopedFolders folders;
    const fs::path root = folders.Root();
    std::string Folder() const { return root.string() + "/"; }
};

// The header block with BITPIX -32 and the scaling cards commented out, the
// float sums big-endian, zeros to a whole block; astropy reads the numpy
// sums and fitsverify finds no error.
TEST_F(SumFiles, SumOf299FilesIsAValidFloatImage)
{
    ops::SumNumberedFrames(root.string());
    const std::string out = ReadAll(Folder() + "dsum.fit");
    ASSERT_EQ(out.size() % 2880, 0u);
    ASSERT_EQ(out.size(), 112u * 2880);
    const std::string first = ReadAll(TestDataPath("dsum/d10001.fit"));
    std::string header = first.substr(0, 2880);
    EXPECT_EQ(out.substr(80, 30), "BITPIX  =                  -32");
    for (std::size_t k = 0; k < 2880; k += 80) {
        const std::string key = header.substr(k, 8);
        if (key == "BZERO   " || key == "BSCALE  ")
            header.replace(k, 8, "COMMENT ");
    }
    header.replace(107, 3, "-32");
    EXPECT_EQ(out.substr(0, 2880), header);
    const std::string sums = ReadAll(TestDataPath("dsum/sums.f32"));
    ASSERT_EQ(sums.size(), 4u * ops::kSumValues);
    for (int k = 0; k < ops::kSumValues; ++k) {
        const float got = platform::ReadBE<float>(out.data() + 2880 + 4 * k);
        const float want = platform::ReadLE<float>(sums.data() + 4 * k);
        ASSERT_EQ(got, want) << "value " << k;
    }
    EXPECT_EQ(out.find_first_not_of('\0', 2880 + 4 * ops::kSumValues), std::string::npos);

    const std::string astropy = "/usr/bin/python3 -c \"import sys, numpy as np; from astropy.io import fits; "
                                "h = fits.open(sys.argv[1]); d = h[0].data; "
                                "s = np.fromfile(sys.argv[2], '<f4').reshape(d.shape); "
                                "sys.exit(0 if h[0].header['BITPIX'] == -32 and np.array_equal(d, s) else 1)\" '" +
                                Folder() + "dsum.fit' '" + TestDataPath("dsum/sums.f32") + "'";
    EXPECT_EQ(std::system(astropy.c_str()), 0) << "astropy does not read the sums";
    const std::string verify = "fitsverify -q -e '" + Folder() + "dsum.fit' > /dev/null";
    EXPECT_EQ(std::system(verify.c_str()), 0) << "fitsverify reports errors";
}

// A short file or a missing one ends the command naming the file, and an
// earlier dsum.fit stays as it was.
TEST_F(SumFiles, ShortOrMissingFileWritesNothing)
{
    std::ofstream(root / "dsum.fit", std::ios::binary) << "earlier";
    const std::string victim = ops::NumberedSumFileName(150);
    fs::remove(root / victim);
    {
        const std::string bytes = ReadAll(TestDataPath("dsum/" + victim));
        std::ofstream(root / victim, std::ios::binary) << bytes.substr(0, 2880 + 2 * ops::kSumValues - 1);
    }
    try {
        ops::SumNumberedFrames(root.string());
        ADD_FAILURE() << "a short file was summed";
    } catch (const platform::FileError& e) {
        EXPECT_EQ(e.Path(), Folder() + victim);
    }
    EXPECT_EQ(ReadAll(Folder() + "dsum.fit"), "earlier");

    fs::remove(root / victim);
    try {
        ops::SumNumberedFrames(root.string());
        ADD_FAILURE() << "a missing file was passed over";
    } catch (const platform::FileError& e) {
        EXPECT_EQ(e.Path(), Folder() + victim);
    }
    EXPECT_EQ(ReadAll(Folder() + "dsum.fit"), "earlier");
}

} // namespace
