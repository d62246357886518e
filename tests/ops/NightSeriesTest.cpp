// The night-series measurement without a view: the night pattern, the local
// surfaces and the sub-pixel maximum, the sample files against an
// independent re-implementation, the mean file, the ring fits against
// numpy.linalg.lstsq, the stage that subtracts them, the log move and the
// walk of command 32802.
#include "ops/NightSeries.h"

#include "LiveStepChild.h"
#include "StepFiles.h"
#include "ScopedFolders.h"
#include "TestData.h"
#include "frame/ImageFrame.h"
#include "ops/JobMachine.h"
#include "measure/MeasurementRecord.h"
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepLook.h"
#include "platform/ByteOrder.h"
#include "platform/FileFinder.h"
#include "platform/IoSeam.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"
#include "platform/SystemErrors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedFolders;
using testing_support::NamesIn;
using testing_support::Slurp;
using testing_support::TestDataPath;

// A frame of type bitpix with pixels f(column, row).
template <class F>
void FillFrame(CImageFrame& frame, int bitpix, int rows, int cols, F f)
{
    ASSERT_TRUE(frame.AllocatePixels(bitpix, rows, cols));
    frame.m_bLoaded = 1;
    frame.m_dMaxValue = 1e30;
    frame.m_dMinValue = -1e30;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            frame.SetPixel(r, c, f(c, r));
}

// A frame from int16 LE pixels.
void FrameFromI16(CImageFrame& frame, const std::string& bytes, int rows, int cols)
{
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(2 * rows * cols));
    FillFrame(frame, 16, rows, cols, [&](int c, int r) {
        return static_cast<double>(platform::ReadLE<std::int16_t>(bytes.data() + 2 * (r * cols + c)));
    });
    frame.m_dMaxValue = 32767;
    frame.m_dMinValue = -32768;
}

std::string ErrorLog()
{
    return Slurp(fs::path(platform::DataFolder()) / "error.log");
}

void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void WriteProfile(const std::string& night, const std::string& text)
{
    WriteText(fs::path(platform::DataFolder()) / "prf" / (night + ".prf"), text);
}

TEST(NightPattern, OneCompanionGivesItsOffsetAndWindow)
{
    ScopedFolders folders;
    WriteProfile("0001", "2 ignored\r\n1 0 rest\r\n1001 5\r\n");
    ops::NightPattern p;
    ASSERT_EQ(ops::ReadNightPattern("0001", p), ops::NightProfileRead::Read);
    ASSERT_EQ(p.x.size(), 2u);
    EXPECT_EQ(p.x[0], 0.0);
    EXPECT_NEAR(p.x[1], -2.9966371350006, 1e-12);
    EXPECT_NEAR(p.y[1], 41.942797303907, 1e-12);
    EXPECT_NEAR(p.rMax, 42.0497096, 1e-7);
    EXPECT_EQ(p.windowSize, 18);

    // The largest separation sets the window.
    WriteProfile("0002", "3\r\n1 0\r\n2 90\r\n");
    ASSERT_EQ(ops::ReadNightPattern("0002", p), ops::NightProfileRead::Read);
    EXPECT_NEAR(p.x[2], 83.831490177674, 1e-9);
    EXPECT_EQ(p.windowSize, static_cast<int>(std::floor((2 * p.rMax + 100) / 10 + 0.5)));
}

TEST(NightPattern, UnusableProfilesAreReportedAndSkipped)
{
    ScopedFolders folders;
    const struct {
        const char* text;
        ops::NightProfileRead read;
    } cases[] = {
        {"1\r\n", ops::NightProfileRead::Damaged},     // no companion: no window
        {"0\r\n", ops::NightProfileRead::Damaged},
        {"21\r\n1 0\r\n", ops::NightProfileRead::Damaged}, // more than the pattern holds
        {"20\r\n1 0\r\n", ops::NightProfileRead::Read},
        {"2\r\n1e300 0\r\n", ops::NightProfileRead::Damaged}, // a window no memory holds
        {"", ops::NightProfileRead::Damaged},
    };
    for (const auto& c : cases) {
        WriteProfile("0003", c.text);
        ops::NightPattern p;
        EXPECT_EQ(ops::ReadNightPattern("0003", p), c.read) << c.text;
    }
    ops::NightPattern p;
    EXPECT_EQ(ops::ReadNightPattern("none", p), ops::NightProfileRead::NotFound);

    // A missing profile is reported once per night, a damaged one each time.
    std::string last;
    EXPECT_FALSE(ops::ReadNightPatternReporting("none", last, p));
    EXPECT_FALSE(ops::ReadNightPatternReporting("none", last, p));
    EXPECT_EQ(last, "none");
    WriteProfile("0004", "1\r\n");
    EXPECT_FALSE(ops::ReadNightPatternReporting("0004", last, p));
    EXPECT_FALSE(ops::ReadNightPatternReporting("none2", last, p));
    EXPECT_EQ(ErrorLog(), "Profile for none not found\r\nProfile for 0004 damaged\r\nProfile for none2 not found\r\n");
}

TEST(LocalSurface, InterpolatesTheNinePixelsAndReproducesQuadratics)
{
    // Any nine values are taken exactly at their pixels.
    const double f[3][3] = {{3, -7, 11}, {2.5, 100, 4}, {-9, 0.25, 6}};
    const ops::LocalSurface s = ops::LocalSurface::FromValues(f);
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
            EXPECT_NEAR(s.At(i, j), f[j + 1][i + 1], 1e-9) << i << "," << j;

    // A quadratic surface (with its cross term) everywhere: the old nine
    // cubic terms on a 3 x 3 grid could not even be solved.
    auto q = [](double x, double y) { return 7 - 2 * x + 3 * y - 5 * x * x + 1.5 * x * y - 4 * y * y; };
    CImageFrame frame;
    FillFrame(frame, -64, 6, 6, [&](int c, int r) { return q(c, r); });
    const ops::LocalSurface fromFrame = ops::LocalSurface::FromFrame(frame, 3, 2);
    for (double u : {-1.0, -0.55, 0.0, 0.3, 0.999})
        for (double v : {-1.0, -0.2, 0.45, 1.0})
            EXPECT_NEAR(fromFrame.At(u, v), q(3 + u, 2 + v), 1e-9) << u << "," << v;
}

TEST(LocalSurface, SubPixelMaximumOfASampledParaboloid)
{
    const struct {
        double x0, y0, a, b, c;
    } cases[] = {
        {20.3, 15.7, 50, 80, 0},     {20.0, 15.0, 10, 10, 0},  {19.52, 16.48, 30, 20, 5},
        {20.45, 14.61, 100, 60, -20}, {19.9, 15.05, 5, 7, 3},
    };
    for (const auto& t : cases) {
        CImageFrame frame;
        FillFrame(frame, -64, 32, 40, [&](int col, int row) {
            const double dx = col - t.x0, dy = row - t.y0;
            return 10000 - t.a * dx * dx - t.b * dy * dy - t.c * dx * dy;
        });
        double sx = 0, sy = 0;
        ops::SubPixelMaximum(frame, static_cast<int>(std::lround(t.x0)), static_cast<int>(std::lround(t.y0)), sx,
                             sy);
        EXPECT_NEAR(sx, t.x0, 1e-3) << t.x0 << "," << t.y0;
        EXPECT_NEAR(sy, t.y0, 1e-3) << t.x0 << "," << t.y0;
    }
}

TEST(ResampledStar, SamplesEqualAnIndependentResampling)
{
    std::istringstream text(Slurp(TestDataPath("nightseries/star.txt")));
    int rows = 0, cols = 0;
    double mx = 0, my = 0, mr = 0;
    text >> rows >> cols >> mx >> my >> mr;
    CImageFrame frame;
    FrameFromI16(frame, Slurp(TestDataPath("nightseries/star.i16")), rows, cols);
    frame.AddMarkedObject(mx, my, mr);
    frame.AddMarkedObject(5, 5, 3);

    ops::ResampledStar star;
    ASSERT_TRUE(ops::ResampleStar(frame, 18, 18, 10, star));
    const std::string expected = Slurp(TestDataPath("nightseries/star.fsm"));
    const std::string got = ops::ResampledStarBytes(star);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(platform::ReadLE<std::int32_t>(got.data()), 180);
    EXPECT_EQ(platform::ReadLE<std::int32_t>(got.data() + 4), 180);
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i] && differing++ == 0)
            first = i;
    EXPECT_EQ(differing, 0u) << "first differing byte " << first;

    // The mark is now the centroid, with the resampling radius, alone.
    double cx = 0, cy = 0;
    frame.CentroidAboveMedian(31, 31, 30, cx, cy);
    EXPECT_EQ(frame.m_nMarkedObjects, 1);
    EXPECT_EQ(frame.m_MarkedObjects.radius[0], 10.0);
    EXPECT_GT(frame.m_MarkedObjects.x[0], 30.0);
    EXPECT_LT(frame.m_MarkedObjects.x[0], 32.5);
}

TEST(ResampledStar, LimitsAndFramesThatGiveNoSamples)
{
    // Values beyond 65535 are 65535, negative ones 0, and positions whose
    // nearest pixel lies outside the window 0.
    auto star = [](CImageFrame& f, double level, double peak) {
        FillFrame(f, -64, 40, 40, [=](int c, int r) {
            const double d2 = (c - 20.2) * (c - 20.2) + (r - 19.7) * (r - 19.7);
            return peak * std::exp(-d2 / 8.0) + level;
        });
        f.AddMarkedObject(20, 20, 5);
    };
    ops::ResampledStar samples;
    CImageFrame bright;
    star(bright, -100, 2e5);
    ASSERT_TRUE(ops::ResampleStar(bright, 50, 50, 4, samples));
    auto at = [&](int m, int k) { return samples.samples[static_cast<std::size_t>(m) * samples.columns + k]; };
    EXPECT_EQ(at(250, 250), 65535);      // the peak
    EXPECT_EQ(at(250, 250 + 80), 0);     // eight pixels out: negative
    CImageFrame faint;
    star(faint, 500, 2e4);
    ASSERT_TRUE(ops::ResampleStar(faint, 50, 50, 4, samples));
    EXPECT_NEAR(at(250, 250 + 150), 500, 1);  // column 35: in the window
    EXPECT_EQ(at(250, 250 + 200), 0);         // column 40: beyond the frame's window
    EXPECT_EQ(at(0, 0), 0);

    const struct {
        const char* what;
        double x, y, r;
        int marks;
    } none[] = {
        {"no mark", 10, 10, 5, 0},
        {"brightest pixel in column 0", 0.5, 10, 1, 1},
        {"brightest pixel in row 0: no neighbourhood", 10, 0.9, 2, 1},
        {"a mark off the frame", 500, 500, 3, 1},
        {"a mark beyond any frame", 1e300, 0, 3, 1},
        {"a mark of huge radius: the whole frame, brightest in column 0", 10, 10, 9e8, 1},
    };
    for (const auto& c : none) {
        CImageFrame f;
        FillFrame(f, 16, 20, 20, [](int col, int row) { return col == 0 || row == 0 ? 900.0 : 100.0 + col; });
        if (c.marks)
            f.AddMarkedObject(c.x, c.y, c.r);
        EXPECT_FALSE(ops::ResampleStar(f, 18, 18, 10, samples)) << c.what;
    }
}

TEST(ResampledStar, FileNameBytesAndHostileFiles)
{
    EXPECT_EQ(ops::ResampledStarPath("/n/q0001/ab/xy12c001.mfk"), "/n/q0001/ab/xy12c001.fsm");
    EXPECT_EQ(ops::ResampledStarPath("/n/a.b/name"), "/n/a.b/name.fsm");
    EXPECT_EQ(ops::ResampledStarPath("x.m"), "x.fsm");

    ops::ResampledStar star{2, 1, {1, 0xABCD}};
    EXPECT_EQ(ops::ResampledStarBytes(star), std::string("\x02\0\0\0\x01\0\0\0\x01\0\xCD\xAB", 12));

    ScopedFolders folders;
    const fs::path dir = folders.Root() / "fsm";
    fs::create_directories(dir);
    auto write = [&](const char* name, const std::string& bytes) {
        WriteText(dir / name, bytes);
        return (dir / name).string();
    };
    const std::string good = ops::ResampledStarBytes(star);
    ops::ResampledStar read;
    EXPECT_EQ(ops::ReadResampledStar(write("good.fsm", good), 0, 0, read), ops::SampleFileRead::Read);
    EXPECT_EQ(read.samples, star.samples);
    EXPECT_EQ(ops::ReadResampledStar(write("good.fsm", good), 2, 2, read), ops::SampleFileRead::OtherSize);
    const struct {
        const char* what;
        std::string bytes;
    } bad[] = {
        {"cut short", good.substr(0, 11)},
        {"no sizes", good.substr(0, 5)},
        {"sizes larger than the file", std::string("\xFF\xFF\0\0\xFF\xFF\0\0", 8) + good.substr(8)},
        {"largest sizes", std::string("\xFF\xFF\xFF\x7F\xFF\xFF\xFF\x7F", 8)},
        {"negative sizes", std::string("\xFE\xFF\xFF\xFF\x01\0\0\0", 8) + good.substr(8)},
    };
    for (const auto& b : bad)
        EXPECT_EQ(ops::ReadResampledStar(write("bad.fsm", b.bytes), 0, 0, read), ops::SampleFileRead::Unreadable)
            << b.what;
    EXPECT_EQ(ops::ReadResampledStar((dir / "missing.fsm").string(), 0, 0, read), ops::SampleFileRead::Unreadable);
}

TEST(SampleMean, MeansOfTheFolderOtherSizesSkippedDamagedFilesLogged)
{
    ScopedFolders folders;
    const fs::path dir = folders.Root() / "q0001" / "s1";
    fs::create_directories(dir);
    const std::string mask = (dir / "*.fsm").string();
    WriteText(dir / "a.fsm", ops::ResampledStarBytes({2, 2, {1, 2, 65535, 7}}));
    WriteText(dir / "b.fsm", ops::ResampledStarBytes({2, 2, {4, 2, 0, 8}}));
    WriteText(dir / "c.fsm", ops::ResampledStarBytes({3, 1, {100, 100, 100}}));  // another size
    WriteText(dir / "d.fsm", ops::ResampledStarBytes({2, 2, {9, 9, 9, 9}}).substr(0, 13)); // cut short
    fs::create_directories(dir / "e.fsm");                                        // a folder

    CImageFrame frame;
    FillFrame(frame, -64, 3, 3, [](int, int) { return -5.0; });
    ops::AverageResampledStars(&frame, mask);

    ops::SampleMean mean;
    ASSERT_TRUE(ops::ReadSampleMean((dir / "dsum.fs2").string(), mean));
    ASSERT_EQ(mean.columns, 2);
    ASSERT_EQ(mean.rows, 2);
    EXPECT_EQ(mean.samples, (std::vector<double>{2.5, 2.0, 32767.5, 7.5}));
    std::string golden;
    platform::AppendLE<std::int32_t>(golden, 2);
    platform::AppendLE<std::int32_t>(golden, 2);
    for (double v : {2.5, 2.0, 32767.5, 7.5})
        platform::AppendLE<double>(golden, v);
    EXPECT_EQ(Slurp(dir / "dsum.fs2"), golden);
    // The means in the frame's top-left corner, the rest untouched.
    EXPECT_EQ(frame.GetPixel(1, 0), 32767.5);
    EXPECT_EQ(frame.GetPixel(2, 2), -5.0);
    EXPECT_EQ(ErrorLog(), "File " + (dir / "d.fsm").string() + " not read\r\n");

    // Without sample files the old mean goes and no new one comes.
    for (const char* name : {"a.fsm", "b.fsm", "c.fsm", "d.fsm"})
        fs::remove(dir / name);
    ops::AverageResampledStars(nullptr, mask);
    EXPECT_FALSE(fs::exists(dir / "dsum.fs2"));
}

// A mean that the disc cannot take leaves the earlier one whole, gets its
// error.log line and ends the stage with the file and why; once there is
// room the new mean takes its place.
TEST(SampleMean, AMeanThatDoesNotFitKeepsTheEarlierOneAndEndsTheStage)
{
    ScopedFolders folders;
    const fs::path dir = folders.Root() / "q0001" / "s1";
    const std::string target = (dir / "dsum.fs2").string();
    const ops::ResampledStar star{40, 40, std::vector<std::uint16_t>(1600, 9)};
    WriteText(dir / "a.fsm", ops::ResampledStarBytes(star));
    const std::string earlier = ops::SampleMeanBytes({1, 1, {7.0}});
    WriteText(target, earlier);
    try {
        testing_support::ScopedFileSizeLimit full(4000);
        ops::AverageResampledStars(nullptr, (dir / "*.fsm").string());
        ADD_FAILURE() << "the stage went on";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.Path(), target);
        EXPECT_NE(error.Cause().find(platform::SystemErrorText(EFBIG)), std::string::npos) << error.Cause();
    }
    EXPECT_EQ(Slurp(target), earlier);
    EXPECT_EQ(ErrorLog(), "File " + target + " not written\r\n");
    ops::AverageResampledStars(nullptr, (dir / "*.fsm").string());
    EXPECT_EQ(Slurp(target), ops::SampleMeanBytes({40, 40, std::vector<double>(1600, 9.0)}));
}

TEST(RingModel, AngleFromTheRowDirectionInZeroToTwoPi)
{
    const double pi = std::acos(-1.0);
    const struct {
        double dr, dc, phi;
    } cases[] = {
        {0, 0, 0}, {1, 0, 0}, {0, 1, pi / 2}, {-1, 0, pi}, {0, -1, 3 * pi / 2}, {1, -1, 7 * pi / 4}, {-2, 2, 3 * pi / 4},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ops::RingAngle(c.dr, c.dc), c.phi, 1e-15) << c.dr << "," << c.dc;
}

TEST(RingModel, RingFitsAgreeWithNumpyLstsq)
{
    ops::SampleMean mean;
    ASSERT_TRUE(ops::ReadSampleMean(TestDataPath("nightseries/rings.fs2"), mean));
    std::istringstream text(Slurp(TestDataPath("nightseries/rings.txt")));
    double cx = 0, cy = 0, ex = 0, ey = 0;
    text >> cx >> cy >> ex >> ey;
    const ops::RingModel model = ops::FitRingModel(mean, cx, cy, ex, ey);
    ops::RingModel oracle = model;
    std::string line;
    std::getline(text, line);
    int rings = 0, fitted = 0;
    while (std::getline(text, line)) {
        std::istringstream in(line);
        int ring = 0, m = 0;
        in >> ring >> m;
        ++rings;
        ASSERT_GE(ring, model.firstRing);
        ASSERT_LE(ring, model.lastRing);
        ops::RingCoefficients& k = oracle.rings[ring - model.firstRing];
        k = ops::RingCoefficients{};
        if (m <= 15) {
            EXPECT_FALSE(model.HasModel(ring)) << ring;
            continue;
        }
        ++fitted;
        EXPECT_TRUE(model.HasModel(ring)) << ring;
        for (double& v : k)
            in >> v;
    }
    EXPECT_EQ(rings, model.lastRing - model.firstRing + 1);
    EXPECT_GT(fitted, 50);
    // The models where the subtraction uses them, against numpy's: 1e-8 on
    // the whole rings. On the short arcs of the corners six harmonics are
    // barely determined and the solver's normal equations (which square the
    // condition) keep only about 1e-3 of numpy's SVD.
    double worst = 0, worstCorner = 0;
    for (int row = 0; row < mean.rows; ++row)
        for (int column = 0; column < mean.columns; ++column) {
            const double dr = row - cy, dc = column - cx, r = std::sqrt(dr * dr + dc * dc);
            const int ring = static_cast<int>(r + 0.5);
            // Near the companion the fits had no samples to hold them.
            if (!oracle.HasModel(ring) || (row - ey) * (row - ey) + (column - ex) * (column - ex) <= 6400)
                continue;
            const double phi = ops::RingAngle(dr, dc);
            const double expected = oracle.Value(ring, r, phi);
            double& w = ring + 2 < std::min(cx, cy) ? worst : worstCorner;
            w = std::max(w, std::fabs(model.Value(ring, r, phi) - expected) / std::fabs(expected));
        }
    EXPECT_LT(worst, 1e-8);
    EXPECT_LT(worstCorner, 1e-2);
}

TEST(RingModel, SubtractionLeavesRingsWithoutAModel)
{
    ops::SampleMean mean{9, 9, std::vector<double>(81, 0.0)};
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c)
            mean.At(r, c) = 1000 + 10 * r + c;
    ops::RingModel model;
    model.cx = model.cy = 4;
    model.firstRing = 0;
    model.lastRing = 3;
    model.rings.assign(4, ops::RingCoefficients{});
    model.rings[2][2] = 500;  // ring 2: the constant 500
    model.rings[2][3] = 10;   // + 10 cos φ
    int stored = 0;
    ops::SubtractRings(model, mean, [&](int, int, double) { ++stored; });
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c) {
            const double dr = r - 4, dc = c - 4, rr = std::sqrt(dr * dr + dc * dc);
            const double before = 1000 + 10 * r + c;
            const int ring = static_cast<int>(rr + 0.5);
            const double expected =
                ring == 2 ? before - (500 + 10 * std::cos(ops::RingAngle(dr, dc))) + 1800 : before;
            EXPECT_NEAR(mean.At(r, c), expected, 1e-9) << r << "," << c;
        }
    EXPECT_EQ(stored, 12); // (±2, 0), (0, ±2), (±1, ±2), (±2, ±1)
}

// A view stand-in: a frame of its own, measurements recorded as the marks
// they were given, and the measurement log written as MeasureMarked would.
class FakeHost : public ops::NightSeriesHost {
public:
    CImageFrame frame;
    std::vector<std::vector<double>> measured; // x, y, r of each measurement's marks
    std::string missing;
    int refreshes = 0;
    int abortAt = 0; // the measurement (1, 2) that returns Abort; 0 for none
    CImageFrame* SeriesFrame() override { return &frame; }
    int OpenSeriesFile(const std::string&) override { return 1; }
    int MeasureSeriesMarks() override
    {
        std::vector<double> marks;
        for (int i = 0; i < frame.m_nMarkedObjects; ++i)
            marks.insert(marks.end(),
                         {frame.m_MarkedObjects.x[i], frame.m_MarkedObjects.y[i], frame.m_MarkedObjects.radius[i]});
        measured.push_back(marks);
        // The centre is measured a little off the geometric one.
        if (measured.size() == 1)
            frame.AddMeasuredObject(marks[0] + 0.5, marks[1] - 0.25, 1, 1, 1, 1, 1, 1, -1, 0, 0);
        std::ofstream(platform::ResultsFolder() + "orvela.log", std::ios::app) << "record " << measured.size() << "\r\n";
        frame.m_nMarkedObjects = 0;
        return static_cast<int>(measured.size()) == abortAt ? 0 : 1;
    }
    void RefreshSeriesDisplay() override { ++refreshes; }
    void RedrawSeries() override {}
    std::string& MissingProfileNight() override { return missing; }
};

TEST(RingStage, MeanLoadedRingsSubtractedBothObjectsMeasuredLogMoved)
{
    ScopedFolders folders;
    WriteProfile("0007", "2\r\n1 0\r\n1001 1\r\n");
    const fs::path dir = folders.Root() / "Q0007" / "q0007ab1";
    fs::create_directories(dir);
    fs::create_directories(fs::path(platform::DataFolder()) / "data");
    // A round star on 1000, with a companion bump that the exclusion keeps
    // out of the fits.
    ops::SampleMean mean{200, 200, std::vector<double>(200 * 200)};
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 200; ++c) {
            const double d2 = (c - 100.0) * (c - 100.0) + (r - 100.0) * (r - 100.0);
            const double e2 = (c - 97.0) * (c - 97.0) + (r - 141.9) * (r - 141.9);
            mean.At(r, c) = 1000 + 80000 / (1 + d2 / 400) + 3000 * std::exp(-e2 / 50);
        }
    WriteText(dir / "dsum.fs2", ops::SampleMeanBytes(mean));
    WriteText(fs::path(platform::ResultsFolder()) / "orvela.log", "earlier\r\n");

    FakeHost host;
    // A 16-bit frame: the residuals and the mean saturate at its limits.
    FillFrame(host.frame, 16, 220, 220, [](int, int) { return 0.0; });
    host.frame.m_dBZero = 32768;
    host.frame.m_dMaxValue = 100;
    host.frame.m_dMinValue = -100;
    EXPECT_TRUE(ops::SubtractRingModel(host, (dir / "dsum.fs2").string()));

    ASSERT_EQ(host.measured.size(), 2u);
    EXPECT_EQ(host.measured[0], (std::vector<double>{100, 100, 15}));
    ASSERT_EQ(host.measured[1].size(), 3u);
    EXPECT_NEAR(host.measured[1][0], 100.5 - 2.9966371350006, 1e-9);
    EXPECT_NEAR(host.measured[1][1], 99.75 + 41.942797303907, 1e-9);
    EXPECT_EQ(host.measured[1][2], 50);
    // The star is gone about the measured centre; the companion stands out.
    const double far = host.frame.GetPixel(100, 160), companion = host.frame.GetPixel(142, 97);
    EXPECT_NEAR(far, 1800, 40);
    EXPECT_GT(companion - far, 2000);
    // 1e39 clamp range of a 16-bit frame: values beyond its type saturate.
    // The unfitted centre keeps 81000, which a 16-bit frame with its clamp
    // range open saturates at its type's limit.
    EXPECT_EQ(host.frame.GetPixel(100, 100), 65535);
    EXPECT_EQ(host.frame.m_dMaxValue, 65535 - 32768);
    EXPECT_LT(host.frame.m_dMinValue, -30000);
    EXPECT_GE(host.refreshes, 2);
    // The log went to the night's result file, after what it held.
    EXPECT_EQ(Slurp(fs::path(platform::DataFolder()) / "data" / "pxkQ0007.res"), "earlier\r\nrecord 1\r\nrecord 2\r\n");
    EXPECT_FALSE(fs::exists(fs::path(platform::ResultsFolder()) / "orvela.log"));
}

// A measurement of the stage that does not finish (Abort, a failure) ends
// it: nothing goes to the night's result, and the stage says so to its
// caller, whose step takes the records back.
TEST(RingStage, AMeasurementThatDoesNotFinishEndsTheStageUnmoved)
{
    for (const int abortAt : {1, 2}) {
        SCOPED_TRACE(abortAt);
        ScopedFolders folders;
        WriteProfile("0007", "2\r\n1 0\r\n1001 1\r\n");
        const fs::path dir = folders.Root() / "Q0007" / "q0007ab1";
        fs::create_directories(fs::path(platform::DataFolder()) / "data");
        WriteText(dir / "dsum.fs2", ops::SampleMeanBytes({60, 60, std::vector<double>(60 * 60, 1000.0)}));
        FakeHost host;
        host.abortAt = abortAt;
        FillFrame(host.frame, -32, 80, 80, [](int, int) { return 0.0; });
        EXPECT_FALSE(ops::SubtractRingModel(host, (dir / "dsum.fs2").string()));
        EXPECT_EQ(host.measured.size(), static_cast<std::size_t>(abortAt));
        EXPECT_FALSE(fs::exists(fs::path(platform::DataFolder()) / "data" / "pxkQ0007.res"));
        EXPECT_TRUE(fs::exists(fs::path(platform::ResultsFolder()) / "orvela.log"));
    }
}

TEST(RingStage, ALogThatCannotBeMovedStays)
{
    ScopedFolders folders;
    const fs::path log = fs::path(platform::ResultsFolder()) / "orvela.log";
    WriteText(log, "records\r\n");
    const std::string result = platform::DataFolder() + "data/pxkQ0009.res"; // no "data" folder
    EXPECT_FALSE(ops::MoveLogToResult(result));
    EXPECT_EQ(Slurp(log), "records\r\n");
    EXPECT_EQ(ErrorLog(), "File " + result + " not written\r\n");
    // The ring stage's move names the folder that is not there.
    try {
        ops::MoveLogIntoResult(result);
        ADD_FAILURE() << "moved";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.Path(), platform::DataFolder() + "data/");
        EXPECT_EQ(error.Cause(), ops::kMissingFolderCause);
    }
    EXPECT_EQ(Slurp(log), "records\r\n");
    fs::create_directories(fs::path(platform::DataFolder()) / "data");
    EXPECT_TRUE(ops::MoveLogToResult(result));
    EXPECT_TRUE(ops::MoveLogToResult(result)); // nothing left to move
    EXPECT_EQ(Slurp(result), "records\r\n");
    EXPECT_FALSE(fs::exists(log));
}

// A move whose step cannot keep its record (a file named "steps" in the
// data folder) moves nothing and names steps/ and why, not the result file.
TEST(RingStage, AMoveThatCannotKeepItsRecordNamesTheStepFolder)
{
    ScopedFolders folders;
    fs::create_directories(fs::path(platform::DataFolder()) / "data");
    const fs::path log = fs::path(platform::ResultsFolder()) / "orvela.log";
    const std::string result = platform::DataFolder() + "data/pxkQ0007.res";
    WriteText(log, "records\r\n");
    WriteText(fs::path(platform::StepFolder()).parent_path(), "the user's");
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, platform::StepFolder() + ": " +
                                                          platform::SystemErrorText(ENOTDIR));
    {
        platform::ScopedPrompter use(script);
        EXPECT_FALSE(ops::MoveLogToResult(result));
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(Slurp(log), "records\r\n");
    EXPECT_EQ(Slurp(result), "");
}

// A move that does not fit on the disc leaves the result file at its length
// and the log whole, and says so; once there is room again, the next move
// writes every record once.
TEST(RingStage, AMoveThatDoesNotFitIsToldAndWritesEachRecordOnceWhenRetried)
{
    ScopedFolders folders;
    fs::create_directories(fs::path(platform::DataFolder()) / "data");
    const fs::path log = fs::path(platform::ResultsFolder()) / "orvela.log";
    const std::string result = platform::DataFolder() + "data/pxkQ0007.res";
    std::string records;
    for (int n = 0; n < 72; ++n)
        records += "record " + std::to_string(n) + " " + std::string(40, 'r') + "\r\n";
    WriteText(log, records);
    WriteText(result, "earlier\r\n");
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, log.string());
    {
        platform::ScopedPrompter use(script);
        testing_support::ScopedFileSizeLimit full(2000);
        EXPECT_FALSE(ops::MoveLogToResult(result));
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_NE(script.Asked()[0].text.find(result), std::string::npos) << script.Asked()[0].text;
    EXPECT_EQ(Slurp(result), "earlier\r\n");
    EXPECT_EQ(Slurp(log), records);
    EXPECT_EQ(ErrorLog(), "File " + result + " not written\r\n");
    EXPECT_TRUE(ops::MoveLogToResult(result));
    EXPECT_EQ(Slurp(result), "earlier\r\n" + records);
    EXPECT_FALSE(fs::exists(log));
}

// The log of a move holding records and the night's result file holding
// earlier ones, in folders of their own.
struct LogAndResult {
    LogAndResult(const std::string& records, const std::string& earlier)
    {
        fs::create_directories(data);
        WriteText(log, records);
        WriteText(result, earlier);
    }
    ScopedFolders folders;
    fs::path data = fs::path(platform::DataFolder()) / "data";
    fs::path log = fs::path(platform::ResultsFolder()) / "orvela.log";
    std::string result = (data / "pxkQ0007.res").string();
};

// The night's earlier records, more than a move's record of its copy
// holds, so that the file size limit that tears the copy leaves the record
// whole.
std::string EarlierRecords()
{
    std::string lines;
    for (int n = 0; n < 2500; ++n)
        lines += "  1  0 earlier " + std::to_string(n) + " " + std::string(60, 'e') + "\r\n";
    return lines;
}

// The step of a move at which a forked child ends itself, with this status.
ops::LogMoveStep g_stopAt = ops::LogMoveStep::StepStored;
constexpr int kStoppedAtStep = 42;
void StopAtStep(ops::LogMoveStep step)
{
    if (step == g_stopAt)
        ::_exit(kStoppedAtStep);
}

// A move to result in a forked child, stopped after step, or killed at byte
// sizeLimit of its append when that is not 0; the child's wait status.
int KilledMove(const std::string& result, std::size_t sizeLimit, ops::LogMoveStep step)
{
    return testing_support::RunKilledChild(
        [&] {
            if (sizeLimit == 0) {
                g_stopAt = step;
                ops::g_logMoveStepHook = StopAtStep;
            }
            ops::MoveLogToResult(result);
        },
        sizeLimit == 0 ? RLIM_INFINITY : static_cast<rlim_t>(sizeLimit));
}

// A move stopped at any point (the program killed, the machine down) and run
// again writes every record once, and no torn line, whatever another
// instance appended to the log meanwhile. Midway through the append the
// child is killed by the file size limit's signal at a known byte.
TEST(RingStage, AMoveKilledAtAnyPointWritesEachRecordOnceWhenRunAgain)
{
    const struct {
        const char* where;
        bool midAppend;
        ops::LogMoveStep step;
    } cases[] = {
        {"after the step is stored", false, ops::LogMoveStep::StepStored},
        {"midway through the append", true, ops::LogMoveStep::StepStored},
        {"after the append, before the flush", false, ops::LogMoveStep::Appended},
        {"after the flush, before the log goes", false, ops::LogMoveStep::Flushed},
        {"after the log is set aside", false, ops::LogMoveStep::LogSetAside},
        {"after the step is finished", false, ops::LogMoveStep::Finished},
    };
    std::string records;
    for (int n = 0; n < 2000; ++n)
        records += "  1  0 record " + std::to_string(n) + " " + std::string(60, 'm') + "\r\n";
    const std::string earlier = EarlierRecords();
    for (const auto& c : cases) {
        const LogAndResult files(records, earlier);
        const fs::path& log = files.log;
        const std::string& result = files.result;
        const std::size_t limit = earlier.size() + records.size() / 2;
        const int status = KilledMove(result, c.midAppend ? limit : 0, c.step);
        if (c.midAppend) {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << c.where << ": status " << status;
            ASSERT_EQ(fs::file_size(result), limit) << "the kill came before the copy";
        } else
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kStoppedAtStep) << c.where << ": status " << status;

        // Another instance records meanwhile, then the move runs again.
        platform::AppendWholeNoted(log.string(), "late\r\n");
        EXPECT_TRUE(ops::MoveLogToResult(result)) << c.where;
        const std::string expected = earlier + records + "late\r\n", got = Slurp(result);
        EXPECT_EQ(got.size(), expected.size()) << c.where;
        EXPECT_TRUE(got == expected) << c.where;
        EXPECT_FALSE(fs::exists(log)) << c.where;
        // Nothing of the move stays beside the result or the log.
        EXPECT_EQ(NamesIn(files.data), std::vector<std::string>{"pxkQ0007.res"}) << c.where;
        EXPECT_EQ(NamesIn(platform::ResultsFolder()), std::vector<std::string>{}) << c.where;
    }
}

// A move killed at each of its points, then each other writer of its files
// in turn: the same move, a profile measurement of the same night (whose
// group log is the night's result file) followed by the move, a move to
// another night, another instance's append to the log followed by the move.
// Every record stands once over all results, no line is torn, and nothing
// of the move is left beside them.
TEST(RingStage, AMoveKilledAnywhereIsHonouredByEveryNextWriter)
{
    std::string records;
    for (int n = 0; n < 300; ++n)
        records += "  1  0 record " + std::to_string(n) + " " + std::string(60, 'm') + "\r\n";
    const std::string profile = "  2  0 profile " + std::string(60, 'p') + "\r\n";
    const struct {
        const char* where;
        bool midAppend;
        ops::LogMoveStep step;
    } kills[] = {
        {"after the step is stored", false, ops::LogMoveStep::StepStored},
        {"midway through the append", true, ops::LogMoveStep::StepStored},
        {"after the flush", false, ops::LogMoveStep::Flushed},
        {"after the log is set aside", false, ops::LogMoveStep::LogSetAside},
    };
    const struct {
        const char* what;
        bool profileFirst, otherNight;
    } nexts[] = {
        {"the same move", false, false},
        {"a profile measurement, then the move", true, false},
        {"a move to another night", false, true},
    };
    for (const auto& kill : kills)
        for (const auto& next : nexts) {
            SCOPED_TRACE(std::string(kill.where) + ", then " + next.what);
            const std::string earlier = EarlierRecords();
            const LogAndResult files(records, earlier);
            const std::string other = (files.data / "pxkQ0008.res").string();
            const std::size_t limit = earlier.size() + records.size() / 2;
            const int status = KilledMove(files.result, kill.midAppend ? limit : 0, kill.step);
            ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == kStoppedAtStep))
                << status;
            if (kill.midAppend) {
                ASSERT_EQ(fs::file_size(files.result), limit) << "the kill came before the copy";
            }
            const bool moved = kill.step == ops::LogMoveStep::LogSetAside;
            if (next.profileFirst)
                measure::AppendToLogs({{files.result, profile, true}});
            platform::AppendWholeNoted(files.log.string(), "late\r\n");
            EXPECT_TRUE(ops::MoveLogToResult(next.otherNight ? other : files.result));
            std::string night = earlier, otherNight;
            if (moved)
                night += records;
            if (next.profileFirst)
                night += profile;
            (next.otherNight ? otherNight : night) += (moved ? "" : records) + "late\r\n";
            EXPECT_TRUE(Slurp(files.result) == night) << Slurp(files.result).size() << " bytes, not " << night.size();
            EXPECT_TRUE(Slurp(other) == otherNight) << Slurp(other).size() << " bytes, not " << otherNight.size();
            EXPECT_FALSE(fs::exists(files.log));
            std::vector<std::string> results = {"pxkQ0007.res"};
            if (next.otherNight)
                results.push_back("pxkQ0008.res");
            EXPECT_EQ(NamesIn(files.data), results);
            EXPECT_EQ(NamesIn(platform::ResultsFolder()), std::vector<std::string>{});
            EXPECT_EQ(NamesIn(platform::StepFolder()), std::vector<std::string>{});
        }
}

// A program that takes no lock renames the log away while a move runs (the
// sample command of an earlier version, a user's script), and the next
// measurement starts a new log: the move does not set aside a log it never
// read, takes its append back and says so; each record stays in one place.
void RenameTheLogAway(ops::LogMoveStep step)
{
    if (step != ops::LogMoveStep::Flushed)
        return;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    fs::rename(log, platform::DataFolder() + "sample.log");
    WriteText(log, "new record\r\n");
}

// A move killed midway through its copy, then the log saved by an editor
// before the next start (unchanged, or with a line deleted, by a rename or
// in place), or the copy made beside another instance's running step: the
// torn copy is proven by the move's own record, not by the log it read, and
// the move run again writes every record once.
TEST(RingStage, ATornCopyIsTakenBackWhateverBecameOfTheLog)
{
    std::string records;
    for (int n = 0; n < 1500; ++n)
        records += "  1  0 record " + std::to_string(n) + " " + std::string(60, 'm') + "\r\n";
    auto withoutSecondLine = [](const std::string& bytes) {
        const std::size_t first = bytes.find('\n') + 1;
        return bytes.substr(0, first) + bytes.substr(bytes.find('\n', first) + 1);
    };
    auto savedByRename = [](const fs::path& path, const std::string& bytes) {
        WriteText(path.string() + ".new", bytes);
        fs::rename(path.string() + ".new", path);
    };
    const struct {
        const char* what;
        std::function<void(const fs::path& log)> edit;
    } edits[] = {
        {"saved unchanged by a rename", [&](const fs::path& log) { savedByRename(log, Slurp(log.string())); }},
        {"a line deleted by a rename",
         [&](const fs::path& log) { savedByRename(log, withoutSecondLine(Slurp(log.string()))); }},
        {"a line deleted in place", [&](const fs::path& log) { WriteText(log, withoutSecondLine(Slurp(log.string()))); }},
    };
    const std::string earlier = EarlierRecords();
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.what);
        const LogAndResult files(records, earlier);
        const std::size_t limit = earlier.size() + records.size() / 2;
        const int status = KilledMove(files.result, limit, ops::LogMoveStep::StepStored);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        ASSERT_EQ(fs::file_size(files.result), limit) << "the kill came before the copy";
        edit.edit(files.log);
        const std::string log = Slurp(files.log.string());
        EXPECT_TRUE(ops::MoveLogToResult(files.result));
        EXPECT_TRUE(Slurp(files.result) == earlier + log) << Slurp(files.result).size() << " bytes, not "
                                                          << (earlier + log).size();
        EXPECT_EQ(NamesIn(platform::StepFolder()), std::vector<std::string>{});
    }
    // Beside another instance's running step, a copy larger than a record
    // line ever held before.
    SCOPED_TRACE("beside a running step");
    const LogAndResult files(records, earlier);
    testing_support::LiveStepChild other({{files.log.string(), "night 8 record 1\r\n"}});
    ASSERT_TRUE(other.Ready());
    const std::size_t limit = earlier.size() + records.size() / 2;
    const int status = KilledMove(files.result, limit, ops::LogMoveStep::StepStored);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    ASSERT_EQ(fs::file_size(files.result), limit) << "the kill came before the copy";
    ASSERT_TRUE(WIFEXITED(other.EndStep(testing_support::LiveStepChild::End::Finish)));
    EXPECT_TRUE(ops::MoveLogToResult(files.result));
    EXPECT_TRUE(Slurp(files.result) == earlier + records + "night 8 record 1\r\n")
        << Slurp(files.result).size() << " bytes";
}

// A log of 70 MiB moved into the night's result and killed in the last
// megabytes of its copy: the next move takes the torn copy back and
// writes the log once.
TEST(RingStage, ALargeMoveKilledNearItsEndWritesTheLogOnce)
{
    std::string records;
    const std::string line = "  1  0 record " + std::string(100, 'm') + "\r\n";
    records.reserve((std::size_t{70} << 20) + line.size());
    while (records.size() < (std::size_t{70} << 20))
        records += line;
    // Enough that the move's record, which the size limit bounds too, is
    // whole when the copy is torn.
    std::string earlier;
    while (earlier.size() < (std::size_t{8} << 20))
        earlier += "  1  0 earlier " + std::string(100, 'e') + "\r\n";
    const LogAndResult files(records, earlier);
    const std::size_t limit = earlier.size() + records.size() - (std::size_t{3} << 20) + 17;
    const int status = KilledMove(files.result, limit, ops::LogMoveStep::StepStored);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    ASSERT_EQ(fs::file_size(files.result), limit) << "the kill came before the copy";
    // The move's record proves the copy without a second copy of it: the
    // steps' folder holds far less than the log.
    std::uintmax_t kept = 0;
    for (const auto& entry : fs::directory_iterator(platform::StepFolder()))
        kept += entry.file_size();
    EXPECT_LT(kept, records.size() / 50);
    platform::AppendWholeNoted(files.log.string(), "late\r\n");
    EXPECT_TRUE(ops::MoveLogToResult(files.result));
    ASSERT_EQ(fs::file_size(files.result), earlier.size() + records.size() + 6);
    std::string got(earlier.size() + records.size() + 6, '\0');
    std::ifstream(files.result, std::ios::binary).read(got.data(), static_cast<std::streamsize>(got.size()));
    EXPECT_TRUE(got == earlier + records + "late\r\n");
}

TEST(RingStage, AMoveDoesNotSetAsideALogItNeverRead)
{
    std::string records;
    for (int n = 0; n < 100; ++n)
        records += "record " + std::to_string(n) + "\r\n";
    const LogAndResult files(records, "earlier\r\n");
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "orvela.log");
    {
        platform::ScopedPrompter use(script);
        ops::g_logMoveStepHook = RenameTheLogAway;
        EXPECT_FALSE(ops::MoveLogToResult(files.result));
        ops::g_logMoveStepHook = nullptr;
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(Slurp(files.result), "earlier\r\n");
    EXPECT_EQ(Slurp(files.log), "new record\r\n");
    EXPECT_EQ(Slurp(platform::DataFolder() + "sample.log"), records);
    EXPECT_EQ(NamesIn(platform::ResultsFolder()), std::vector<std::string>{"orvela.log"});
}

// A log the user may read but not write (another user's, made read-only):
// the move tells that it could not move it, naming it, and moves nothing.
// Run as another user where the test runs as root.
TEST(RingStage, ALogThatMayNotBeWrittenIsToldAndNotMoved)
{
    const LogAndResult files("record\r\n", "earlier\r\n");
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(platform::DataFolder()).parent_path()))
        fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(fs::path(platform::DataFolder()).parent_path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(files.log, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, files.log.string());
        platform::ScopedPrompter use(script);
        const bool moved = ops::MoveLogToResult(files.result);
        ::_exit(moved ? 3 : script.Done() ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(Slurp(files.result), "earlier\r\n");
    EXPECT_EQ(Slurp(files.log), "record\r\n");
}

// A prompter that, while a message waits, checks that another could take
// the appenders' lock of the log and of the result file (a descriptor of
// its own, as another process has), and then appends to the log as another
// instance recording a measurement would.
class LockProbingPrompter : public platform::Prompter {
public:
    LockProbingPrompter(std::string logPath, std::string resultPath)
        : m_logPath(std::move(logPath)), m_resultPath(std::move(resultPath))
    {
    }
    platform::MessageAnswer Message(const std::string& text, const std::string&, platform::MessageButtons,
                                    platform::MessageIcon) override
    {
        texts.push_back(text);
        logFree = LockableByAnother(m_logPath);
        resultFree = LockableByAnother(m_resultPath);
        if (logFree)
            platform::AppendWholeNoted(m_logPath, "during\r\n");
        return platform::MessageAnswer::Ok;
    }
    bool RunDialog(const std::string&, platform::PromptData&) override { return false; }

    std::vector<std::string> texts;
    bool logFree = false, resultFree = false;

private:
    static bool LockableByAnother(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    }

    std::string m_logPath, m_resultPath;
};

// The hook below makes a folder where the running move sets its log aside
// (named after its step), so that the log cannot be set aside.
std::string g_blockedAside;
void BlockSettingAside(ops::LogMoveStep step)
{
    if (step != ops::LogMoveStep::Flushed)
        return;
    for (const auto& entry : fs::directory_iterator(platform::StepFolder()))
        if (entry.path().extension() == ".step")
            g_blockedAside = platform::ResultsFolder() + "orvela.log.pxkQ0007.res." + entry.path().stem().string() +
                             ".moved";
    fs::create_directory(g_blockedAside);
}

// A move that fails tells the user with no lock held: another instance's
// append to the log completes while the message waits, and goes in with the
// next move. A log that cannot be removed once the result holds its records
// is told as such, and the result is put back, so that the next move writes
// every record once.
TEST(RingStage, AMoveThatFailsTellsWithNoLockHeldAndWritesEachRecordOnceWhenRetried)
{
    const struct {
        const char* what;
        bool full;
        const char* told;
    } cases[] = {
        {"the result does not fit", true, "Измерения не дописаны в "},
        {"the log cannot be removed", false, "не удаётся удалить"},
    };
    std::string records, earlier;
    for (int n = 0; n < 6; ++n)
        records += "record " + std::to_string(n) + " " + std::string(40, 'r') + "\r\n";
    for (int n = 0; n < 40; ++n)
        earlier += "earlier " + std::to_string(n) + " " + std::string(36, 'e') + "\r\n";
    for (const auto& c : cases) {
        const LogAndResult files(records, earlier);
        const fs::path& log = files.log;
        const std::string& result = files.result;
        LockProbingPrompter probe(log.string(), result);
        {
            platform::ScopedPrompter use(probe);
            // Room for the log's own appends, not for the records in the result.
            testing_support::ScopedFileSizeLimit full(c.full ? earlier.size() + 100 : RLIM_INFINITY);
            ops::g_logMoveStepHook = c.full ? nullptr : BlockSettingAside;
            EXPECT_FALSE(ops::MoveLogToResult(result)) << c.what;
            ops::g_logMoveStepHook = nullptr;
        }
        ASSERT_EQ(probe.texts.size(), 1u) << c.what;
        EXPECT_NE(probe.texts[0].find(c.told), std::string::npos) << c.what << ": " << probe.texts[0];
        EXPECT_NE(probe.texts[0].find(log.string()), std::string::npos) << c.what << ": " << probe.texts[0];
        EXPECT_TRUE(probe.logFree) << c.what;
        EXPECT_TRUE(probe.resultFree) << c.what;
        EXPECT_EQ(ErrorLog(), "File " + result + " not written\r\n") << c.what;
        EXPECT_EQ(Slurp(result), earlier) << c.what;
        EXPECT_EQ(Slurp(log), records + "during\r\n") << c.what;

        fs::remove_all(g_blockedAside);
        EXPECT_TRUE(ops::MoveLogToResult(result)) << c.what;
        EXPECT_EQ(Slurp(result), earlier + records + "during\r\n") << c.what;
        EXPECT_FALSE(fs::exists(log)) << c.what;
    }
}

// A move refused because the log holds lines that the look told the user
// may be a cut step's names those lines and what to do about them, not the
// rights on the results folder: the log stays whole, and once the user has
// deleted the doubled line the move goes.
TEST(RingStage, AMoveRefusedForLinesToldDoubtfulSaysSoAndWhatToDo)
{
    const std::string earlier = "earlier night line\r\n";
    const LogAndResult files(testing_support::EarlierLines(), earlier);
    const std::string log = files.log.string();
    const std::string record = testing_support::StepRecordLine("cut", 1);
    const int status = testing_support::RunKilledChild(
        [&] {
            platform::ResultsStep step;
            testing_support::AppendNoted(log, record);
        },
        static_cast<rlim_t>(testing_support::EarlierLines().size()));
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const std::string typed = record.substr(0, 20) + " typed by hand\r\n";
    std::ofstream(log, std::ios::binary | std::ios::app) << typed;
    platform::ScriptedPrompter prompter;
    prompter.AnswerMessage(platform::MessageAnswer::Ok, log + " строки 41 могут быть")
        .AnswerMessage(platform::MessageAnswer::Ok, "Журнал " + log + " не перенесён в " + files.result +
                                                        ": в нём строки 41, о которых программа сообщила");
    {
        platform::ScopedPrompter use(prompter);
        EXPECT_FALSE(ops::MoveLogToResult(files.result));
    }
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
    for (const platform::ScriptedPrompter::Question& asked : prompter.Asked())
        EXPECT_EQ(asked.text.find("права"), std::string::npos) << asked.text;
    EXPECT_EQ(Slurp(log), testing_support::EarlierLines() + typed);
    EXPECT_EQ(Slurp(files.result), earlier);
    testing_support::WriteBytes(log, testing_support::EarlierLines());
    EXPECT_TRUE(ops::MoveLogToResult(files.result));
    EXPECT_EQ(Slurp(files.result), earlier + testing_support::EarlierLines());
}

// Whether child waits for a lock on the file at path, or on any file when
// path is empty (a blocked flock in /proc/locks); false once the child has
// ended, its wait status in status.
bool ChildWaitsForLock(pid_t child, const fs::path& path, int& status)
{
    struct stat file {};
    if (!path.empty() && ::stat(path.c_str(), &file) != 0)
        return false;
    const std::string inode = path.empty() ? ":" : ":" + std::to_string(file.st_ino) + " ";
    for (;;) {
        std::istringstream locks(Slurp("/proc/locks"));
        for (std::string line; std::getline(locks, line);) {
            std::istringstream fields(line.substr(line.find(':') + 1));
            std::string arrow, kind, advisory, mode, device;
            pid_t holder = 0;
            if (fields >> arrow >> kind >> advisory >> mode >> holder >> device && arrow == "->" &&
                holder == child && (device + " ").find(inode) != std::string::npos)
                return true;
        }
        if (::waitpid(child, &status, WNOHANG) == child)
            return false;
        ::usleep(1000);
    }
}

// Another instance moves the log away (a sample filed, a move into another
// night's result) while this move waits for the log's lock: nothing is left
// to move, which is no failure: no message, no error.log line.
TEST(RingStage, AMoveThatWaitedWhileAnotherMovedTheLogEndsDoneQuietly)
{
    const LogAndResult files("record\r\n", "earlier\r\n");
    const std::string elsewhere = (files.data / "pxkQ0008.res").string();
    // The other instance's descriptor of the log, holding its appenders' lock.
    const int other = ::open(files.log.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The lock stays with the other instance's descriptor alone.
        ::close(other);
        platform::ScriptedPrompter script;
        platform::ScopedPrompter use(script);
        try {
            const bool done = ops::MoveLogToResult(files.result);
            ::_exit(!done ? 3 : script.Asked().empty() ? 0 : 4);
        } catch (...) {
            ::_exit(5);
        }
    }
    int status = 0;
    const bool waited = ChildWaitsForLock(child, files.log, status);
    fs::rename(files.log, elsewhere);
    ::close(other);
    ASSERT_TRUE(waited) << "status " << status;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(Slurp(files.result), "earlier\r\n");
    EXPECT_EQ(Slurp(elsewhere), "record\r\n");
    EXPECT_EQ(ErrorLog(), "");
}

TEST(RingStage, AMissingProfileStopsTheStageOncePerNight)
{
    ScopedFolders folders;
    FakeHost host;
    FillFrame(host.frame, 16, 10, 10, [](int, int) { return 0.0; });
    ops::SubtractRingModel(host, (folders.Root() / "q0011" / "dsum.fs2").string());
    ops::ResampleSeriesStars(host, (folders.Root() / "q0011" / "*.mfk").string());
    EXPECT_EQ(ErrorLog(), "Profile for 0011 not found\r\n");
    EXPECT_TRUE(host.measured.empty());
    EXPECT_EQ(host.missing, "0011");
}

class SeriesWalk : public ::testing::Test {
protected:
    SeriesWalk()
    {
        m_old = fs::current_path();
        fs::current_path(folders.Root());
    }
    ~SeriesWalk() override { fs::current_path(m_old); }
    std::vector<std::string> Presses(int n)
    {
        std::vector<std::string> opened;
        for (int i = 0; i < n; ++i) {
            std::string path;
            opened.push_back(ops::NextSeriesFile(finder, last, path) ? fs::path(path).filename().string() : "");
        }
        return opened;
    }
    ScopedFolders folders;
    platform::FileFinder finder;
    std::string last;
    fs::path m_old;
};

TEST_F(SeriesWalk, StopsAtTheFirstFrameOfANewSeriesOrAtTheLastFile)
{
    for (const char* name : {"xy12c001.cmp", "xy12c002.cmp", "xy12e001.cmp", "xy13b001.cmp"})
        WriteText(folders.Root() / name, "x");
    EXPECT_EQ(Presses(3), (std::vector<std::string>{"xy12c001.cmp", "xy13b001.cmp", "xy12c001.cmp"}));
    EXPECT_EQ(last, "xy12");
}

TEST_F(SeriesWalk, TheLastFileIsOpenedEvenInTheSameSeries)
{
    for (const char* name : {"xy12c001.cmp", "xy12c002.cmp"})
        WriteText(folders.Root() / name, "x");
    EXPECT_EQ(Presses(3), (std::vector<std::string>{"xy12c001.cmp", "xy12c002.cmp", "xy12c001.cmp"}));
}

TEST_F(SeriesWalk, NothingToOpen)
{
    EXPECT_EQ(Presses(2), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(last, "");
}

// Night 7's log with another instance's running step's record (night 8's)
// between two of its own.
struct LogWithARunningStep {
    LogWithARunningStep()
    {
        fs::create_directories(fs::path(platform::DataFolder()) / "data");
        WriteText(log, "night 7 record 1\r\n");
        other.emplace(std::vector<std::pair<std::string, std::string>>{{log, "night 8 record 1\r\n"}});
        platform::AppendWholeNoted(log, "night 7 record 2\r\n");
    }
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string result = platform::DataFolder() + "data/pxkQ0007.res";
    std::optional<testing_support::LiveStepChild> other;
};

} // namespace

// Another instance's step that is still running has records in the log when
// a ring stage moves it into its night's result: they stay in the log, for
// their own step, and only the rest moves. That step then finishes (its
// records wait in the log for its own move), is abandoned or is killed
// (its records go): each record stands once, never in this night's result.
TEST(RingStage, AMoveLeavesTheRecordsOfAnotherInstancesRunningStepInTheLog)
{
    for (const auto& [end, name] : testing_support::kLiveStepEnds) {
        SCOPED_TRACE(name);
        LogWithARunningStep night;
        const std::string &log = night.log, &result = night.result;
        ASSERT_TRUE(night.other->Ready());
        EXPECT_TRUE(ops::MoveLogToResult(result));
        EXPECT_EQ(Slurp(result), "night 7 record 1\r\nnight 7 record 2\r\n");
        EXPECT_EQ(Slurp(log), "night 8 record 1\r\n");
        const int status = night.other->EndStep(end);
        if (end != testing_support::LiveStepChild::End::Kill) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        // The other night's own move.
        const std::string night8 = platform::DataFolder() + "data/pxkQ0008.res";
        EXPECT_TRUE(ops::MoveLogToResult(night8));
        EXPECT_EQ(Slurp(result), "night 7 record 1\r\nnight 7 record 2\r\n");
        EXPECT_EQ(fs::exists(night8) ? Slurp(night8) : "",
                  end == testing_support::LiveStepChild::End::Finish ? "night 8 record 1\r\n" : "");
        EXPECT_EQ(NamesIn(platform::ResultsFolder()), std::vector<std::string>{});
        EXPECT_EQ(ErrorLog(), "");
    }
}

// The log moved twice while another instance's step runs with a record in
// it: the record stays at the path through both moves, and each move tells
// the step where it went. The step then ends as it may: the record stands
// once, in the log alone, or not at all.
TEST(RingStage, ARunningStepsRecordMovedTwiceStandsOnceWhateverItsEnd)
{
    for (const auto& [end, name] : testing_support::kLiveStepEnds) {
        SCOPED_TRACE(name);
        ScopedFolders folders;
        fs::create_directories(fs::path(platform::DataFolder()) / "data");
        const std::string log = platform::ResultsFolder() + "orvela.log";
        const std::string result = platform::DataFolder() + "data/pxkQ0007.res";
        WriteText(log, "night 7 record 1\r\n");
        testing_support::LiveStepChild other({{log, "night 8 record 1\r\n"}});
        ASSERT_TRUE(other.Ready());
        EXPECT_TRUE(ops::MoveLogToResult(result));
        platform::AppendWholeNoted(log, "night 7 record 2\r\n");
        EXPECT_TRUE(ops::MoveLogToResult(result));
        EXPECT_EQ(Slurp(result), "night 7 record 1\r\nnight 7 record 2\r\n");
        EXPECT_EQ(Slurp(log), "night 8 record 1\r\n");
        other.EndStep(end);
        platform::AppendWholeNoted(log, "next\r\n");
        EXPECT_EQ(Slurp(log), (end == testing_support::LiveStepChild::End::Finish ? "night 8 record 1\r\n" : "") +
                                  std::string("next\r\n"));
        EXPECT_EQ(Slurp(result), "night 7 record 1\r\nnight 7 record 2\r\n");
        EXPECT_EQ(NamesIn(platform::StepFolder()), std::vector<std::string>{});
    }
}

// A move killed after its copy and before the log went aside; the user then
// types a line inside the copied records in the night's result. No part of
// the copy is taken back, the rerun moves the log again, and the user is
// told which lines of the result may stand twice.
TEST(RingStage, ALineTypedInsideACopiedLogIsToldNotHalfTakenBack)
{
    std::string records;
    for (int n = 0; n < 2000; ++n)
        records += "  1  0 record " + std::to_string(n) + " " + std::string(60, 'm') + "\r\n";
    const std::string earlier = "  1  0 earlier\r\n";
    const LogAndResult files(records, earlier);
    const int status = KilledMove(files.result, 0, ops::LogMoveStep::Flushed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kStoppedAtStep) << status;
    ASSERT_EQ(Slurp(files.result), earlier + records);
    const std::size_t middle = earlier.size() + records.size() / 2;
    const std::size_t lineStart = Slurp(files.result).rfind('\n', middle) + 1;
    const std::string typed = "COM typed inside\r\n";
    const std::string edited = Slurp(files.result).insert(lineStart, typed);
    WriteText(files.result, edited);
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "строки 2–");
    {
        platform::ScopedPrompter use(script);
        EXPECT_TRUE(ops::MoveLogToResult(files.result));
    }
    EXPECT_TRUE(script.Done() && script.Asked().size() == 1u) << script.Report();
    EXPECT_TRUE(Slurp(files.result) == edited + records) << Slurp(files.result).size() << " bytes";
    EXPECT_FALSE(fs::exists(files.log));
}

// An editor saves the night's result by rename, a copied record deleted,
// after the move checked its copy and before the log goes aside: the file
// the move holds is unchanged, yet another stands at the path. The move
// stops with the log put back, and the user is told which lines of the
// result may be the copy's.
TEST(RingStage, ACopyAnEditorSavedByRenameStopsTheMoveWithTheLogKept)
{
    const std::string records = "  1  0 record 0\r\n  1  0 record 1\r\n  1  0 record 2\r\n";
    const std::string earlier = "  1  0 earlier\r\n";
    const LogAndResult files(records, earlier);
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "не дописаны в " + files.result);
    script.AnswerMessage(platform::MessageAnswer::Ok, "строки 2–3");
    {
        platform::ScopedPrompter use(script);
        bool saved = false;
        {
            // The editor, just as the move renames the log aside.
            testing_support::ScopedIoHook hook([&](const platform::io::Event& event) {
                if (!saved && event.call == platform::io::Call::Rename && event.path && files.log == event.path) {
                    saved = true;
                    std::string bytes = Slurp(files.result);
                    const std::string gone = "  1  0 record 1\r\n";
                    bytes.erase(bytes.find(gone), gone.size());
                    WriteText(files.result + ".edit~", bytes);
                    fs::rename(files.result + ".edit~", files.result);
                }
                return platform::io::Verdict{};
            });
            EXPECT_FALSE(ops::MoveLogToResult(files.result));
        }
        ASSERT_TRUE(saved);
        // The copy is looked at once no lock is held: at the next start or
        // step.
        platform::RecoverCutSteps();
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(Slurp(files.log), records);
    EXPECT_EQ(Slurp(files.result), earlier + "  1  0 record 0\r\n  1  0 record 2\r\n");
    // The cut step's record stays while the told lines do, for a later
    // process's move to stop on them too.
    EXPECT_EQ(NamesIn(platform::StepFolder()).size(), 1u);
    EXPECT_EQ(NamesIn(platform::ResultsFolder()), std::vector<std::string>{"orvela.log"});
}

// Another instance's running step has a record in the log, between two of
// this night's; it takes its record back just as the move puts the file of
// the other steps' bytes at the log's path. The path is never without a
// file meanwhile: the take-back finds the record there (waiting for the
// move's lock), and it stands nowhere.
TEST(RingStage, ARecordTakenBackWhileTheMovePutsTheOthersBytesInPlaceStandsNowhere)
{
    LogWithARunningStep night;
    const std::string &log = night.log, &result = night.result;
    testing_support::LiveStepChild& other = *night.other;
    ASSERT_TRUE(other.Ready());
    bool asked = false, ended = false;
    int status = -1;
    {
        testing_support::ScopedIoHook hook([&](const platform::io::Event& event) {
            // The rename of the others' bytes over the log's path, or of the
            // log aside before it.
            if (!asked && event.call == platform::io::Call::Rename && event.path && event.to &&
                std::string(event.path).ends_with(".kept") && log == event.to) {
                asked = other.AskToEnd(testing_support::LiveStepChild::End::Abandon);
                ended = !ChildWaitsForLock(other.Pid(), {}, status);
            }
            return platform::io::Verdict{};
        });
        EXPECT_TRUE(ops::MoveLogToResult(result));
    }
    ASSERT_TRUE(asked);
    status = other.Wait(ended ? status : -1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Slurp(result), "night 7 record 1\r\nnight 7 record 2\r\n");
    EXPECT_EQ(fs::exists(log) ? Slurp(log) : "", "");
    EXPECT_EQ(NamesIn(platform::StepFolder()), std::vector<std::string>{});
}

namespace {

// The editor of the coarse-disc test: corrects the log in place, once, and
// sets the file's time back as it was.
std::string g_coarseLog, g_corrected;
bool g_coarseSaved = false;
void CorrectLogInPlaceKeepingItsTime()
{
    if (g_coarseSaved)
        return;
    g_coarseSaved = true;
    struct stat st {};
    ::stat(g_coarseLog.c_str(), &st);
    std::fstream(g_coarseLog, std::ios::in | std::ios::out | std::ios::binary) << g_corrected;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, g_coarseLog.c_str(), times, 0);
}

} // namespace

// On a disc that keeps file times to two seconds, an editor corrects a digit
// of the log in place, keeping its length and its time, after the move read
// and copied it: once the copy is flushed, or just as the log goes aside (to
// be removed at the move's end). The time cannot tell, the bytes as the move
// read them do: the move stops with the corrected log at its path and the
// copy taken back, rather than removing the correction with the log.
TEST(RingStage, ALogCorrectedInPlaceOnACoarseDiscBeforeItGoesAsideStays)
{
    const std::string records = "  1  0 record 0\r\n  1  0 record 1\r\n";
    const std::string earlier = "  1  0 earlier\r\n";
    struct CoarseDisc {
        CoarseDisc() { platform::io::g_timeStep = 2000000000; }
        ~CoarseDisc() { platform::io::g_timeStep = 0; }
    } coarse;
    for (const bool atTheRename : {false, true}) {
        SCOPED_TRACE(atTheRename ? "as the log goes aside" : "once the copy is flushed");
        const LogAndResult files(records, earlier);
        g_coarseLog = files.log.string();
        g_corrected = records;
        g_corrected[g_corrected.find("record 1") + 7] = '2';
        g_coarseSaved = false;
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, "изменила файл");
        {
            platform::ScopedPrompter use(script);
            testing_support::ScopedIoHook hook([&](const platform::io::Event& event) {
                if (atTheRename && event.call == platform::io::Call::Rename && event.path && g_coarseLog == event.path)
                    CorrectLogInPlaceKeepingItsTime();
                return platform::io::Verdict{};
            });
            if (!atTheRename)
                ops::g_logMoveStepHook = [](ops::LogMoveStep step) {
                    if (step == ops::LogMoveStep::Flushed)
                        CorrectLogInPlaceKeepingItsTime();
                };
            EXPECT_FALSE(ops::MoveLogToResult(files.result));
            ops::g_logMoveStepHook = nullptr;
        }
        EXPECT_TRUE(g_coarseSaved);
        EXPECT_TRUE(script.Done()) << script.Report();
        EXPECT_EQ(Slurp(files.log), g_corrected);
        EXPECT_EQ(Slurp(files.result), earlier);
    }
}

namespace {

// The editor of the next test: corrects the result in place, once; on a
// coarse disc the file's time stays as it was.
std::string g_coarseResult, g_correctedResult;
bool g_resultSaved = false;
void CorrectResultInPlace()
{
    if (g_resultSaved)
        return;
    g_resultSaved = true;
    struct stat st {};
    ::stat(g_coarseResult.c_str(), &st);
    std::fstream(g_coarseResult, std::ios::in | std::ios::out | std::ios::binary) << g_correctedResult;
    if (platform::io::g_timeStep > 0) {
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, g_coarseResult.c_str(), times, 0);
    }
}

} // namespace

// On a disc that keeps file times to two seconds, an editor corrects a digit
// of the log's lines as the move copied them into the result, in place,
// keeping the result's length and its time, once the copy was checked: at
// the move's next look at the log, or just as the log goes aside (to be
// removed at the move's end). The time cannot tell, the copy's bytes do: the
// move stops with the log at its path, as it does on a disc that keeps the
// time finely, rather than removing the log's line that the user saw
// corrected only in a copy; the copy's lines are told.
TEST(RingStage, ACopyCorrectedInPlaceOnACoarseDiscKeepsTheLog)
{
    const std::string records = "  1  0 record 0\r\n  1  0 record 1\r\n";
    const std::string earlier = "  1  0 earlier\r\n";
    struct Disc {
        explicit Disc(long step) { platform::io::g_timeStep = step; }
        ~Disc() { platform::io::g_timeStep = 0; }
    };
    for (const auto& [timeStep, rename] :
         {std::pair{0L, false}, std::pair{0L, true}, std::pair{2000000000L, false}, std::pair{2000000000L, true}}) {
        const bool atTheRename = rename;
        SCOPED_TRACE(std::string(timeStep ? "coarse disc, " : "fine disc, ") +
                     (atTheRename ? "as the log goes aside" : "at the next look at the log"));
        const Disc disc(timeStep);
        const LogAndResult files(records, earlier);
        const std::string log = files.log.string();
        g_coarseResult = files.result;
        g_correctedResult = earlier + records;
        g_correctedResult[g_correctedResult.find("record 1") + 7] = '2';
        g_resultSaved = false;
        static bool copied;
        copied = false;
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, "pxkQ0007.res");
        {
            platform::ScopedPrompter use(script);
            testing_support::ScopedIoHook hook([&](const platform::io::Event& event) {
                const bool ofTheLog = event.path && log == event.path;
                if (ofTheLog && (atTheRename ? event.call == platform::io::Call::Rename : copied))
                    CorrectResultInPlace();
                return platform::io::Verdict{};
            });
            // The copy is checked just after it is flushed: the edit comes
            // after that check.
            ops::g_logMoveStepHook = [](ops::LogMoveStep step) {
                if (step == ops::LogMoveStep::Flushed)
                    copied = true;
            };
            EXPECT_FALSE(ops::MoveLogToResult(files.result));
            ops::g_logMoveStepHook = nullptr;
        }
        EXPECT_TRUE(g_resultSaved);
        EXPECT_TRUE(script.Done()) << script.Report();
        EXPECT_EQ(Slurp(files.log), records);
        EXPECT_EQ(Slurp(files.result), g_correctedResult);
        // The move's record stays for the copy's lines told, as on either disc.
        EXPECT_EQ(NamesIn(platform::StepFolder()).size(), 1u);
    }
}
