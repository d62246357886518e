// Median and mean of the loaded frames against numpy, and the faults they
// must not have: unloaded and smaller frames, NaN values, Abort.
#include "ops/FrameCombining.h"

#include "frame/ImageFrame.h"
#include "frame/NumpyOracle.h"
#include "platform/ProgressTracker.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct PixelType {
    const char* name;
    int bitpix;
    double bzero;
    const char* dtype; // the oracle's element type
};

// The three kinds of frames the document holds most: signed 16-bit,
// unsigned 16-bit through BZERO 32768, and float.
const PixelType kTypes[] = {
    {"int16", 16, 0, "int16"},
    {"uint16", 16, 32768, "int16"},
    {"float32", -32, 0, "float32"},
};

constexpr int kRows = 7, kCols = 5;

// A loaded frame of type with stored values from value(r, c); its value
// range is that of its own pixels, as a reader leaves it.
std::unique_ptr<CImageFrame> MakeFrame(const PixelType& type, int rows, int cols,
                                       const std::function<double(int, int)>& physical)
{
    auto f = std::make_unique<CImageFrame>();
    EXPECT_TRUE(f->AllocatePixels(type.bitpix, rows, cols));
    f->m_dBZero = type.bzero;
    f->m_dBScale = 1;
    f->m_dMinValue = -1e300;
    f->m_dMaxValue = 1e300;
    double low = 1e300, high = -1e300;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            f->SetPixel(r, c, physical(r, c));
            low = std::min(low, f->GetRawPixel(r, c));
            high = std::max(high, f->GetRawPixel(r, c));
        }
    f->m_dMinValue = low;
    f->m_dMaxValue = high;
    f->m_bLoaded = 1;
    return f;
}

std::vector<double> Physical(const CImageFrame& f)
{
    std::vector<double> v;
    for (int r = 0; r < f.m_nRows; ++r)
        for (int c = 0; c < f.m_nCols; ++c)
            v.push_back(f.GetPixel(r, c));
    return v;
}

class FrameCombiningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("orvela-combine-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

} // namespace

TEST_F(FrameCombiningTest, MedianAndMeanEqualNumpyForEveryTypeAndOneToSixFrames)
{
    std::mt19937 random(7);
    for (const PixelType& type : kTypes) {
        for (int n = 1; n <= 6; ++n) {
            for (const ops::CombineKind kind : {ops::CombineKind::Median, ops::CombineKind::Mean}) {
                const char* kindName = kind == ops::CombineKind::Median ? "median" : "mean";
                std::vector<std::unique_ptr<CImageFrame>> owned;
                std::vector<double> stack;
                // The current frame's values span 1000 ± 300; the others
                // reach beyond that range, so that the result is clamped.
                std::uniform_real_distribution<double> own(700, 1300), other(400, 1600);
                const int current = n / 2;
                for (int k = 0; k < n; ++k) {
                    auto& dist = k == current ? own : other;
                    owned.push_back(MakeFrame(type, kRows, kCols, [&](int, int) {
                        const double v = dist(random);
                        return type.bitpix == -32 ? v : std::floor(v);
                    }));
                    const std::vector<double> values = Physical(*owned.back());
                    stack.insert(stack.end(), values.begin(), values.end());
                }
                CImageFrame& target = *owned[static_cast<std::size_t>(current)];
                const double low = target.m_dMinValue, high = target.m_dMaxValue;
                std::vector<CImageFrame*> frames;
                for (auto& f : owned)
                    frames.push_back(f.get());
                ASSERT_EQ(ops::CombineFrames(frames, target, kind), ops::CombineResult::Done);

                numpy_oracle::WriteDoubles(dir / "stack.bin", stack);
                const std::string args = std::string("combine ") + kindName + " " + (dir / "stack.bin").string() + " " +
                                         std::to_string(n) + " " + std::to_string(kRows) + " " +
                                         std::to_string(kCols) + " " + type.dtype + " " +
                                         numpy_oracle::Exact(type.bzero) + " 1 " + numpy_oracle::Exact(low) + " " +
                                         numpy_oracle::Exact(high) + " " + (dir / "out.bin").string();
                ASSERT_TRUE(numpy_oracle::RunScript("tests/ops/combine_oracle.py", args));
                const std::vector<double> expected = numpy_oracle::ReadDoubles(dir / "out.bin");
                const std::vector<double> got = Physical(target);
                ASSERT_EQ(got.size(), expected.size());
                for (std::size_t i = 0; i < got.size(); ++i)
                    ASSERT_EQ(got[i], expected[i])
                        << type.name << " " << kindName << " N=" << n << " pixel " << i;
                EXPECT_EQ(target.m_nBitpix, type.bitpix);
                EXPECT_EQ(target.m_dBZero, type.bzero);
                EXPECT_EQ(target.m_dMinValue, low);
                EXPECT_EQ(target.m_dMaxValue, high);
            }
        }
    }
}

TEST_F(FrameCombiningTest, SmallCasesOfThePixelRule)
{
    // Four frames holding 1..4 (float frames, wide range): median 2, mean
    // 2.5; an int frame keeps what SetPixel makes of 2.5.
    struct Case {
        const char* what;
        int bitpix;
        std::vector<double> values; // one per frame; the first is current
        ops::CombineKind kind;
        double expected;
    };
    const Case cases[] = {
        {"median of 1..4 is the lower middle", -32, {4, 1, 3, 2}, ops::CombineKind::Median, 2},
        {"mean of 1..4", -32, {4, 1, 3, 2}, ops::CombineKind::Mean, 2.5},
        {"mean of 1..4 into 16 bits truncates", 16, {4, 1, 3, 2}, ops::CombineKind::Mean, 2},
        {"two frames: the smaller", -32, {9, 5}, ops::CombineKind::Median, 5},
        {"one frame keeps its value", -32, {7.25}, ops::CombineKind::Median, 7.25},
        {"NaN values take no part", -32, {NAN, 8, NAN, 6, 1}, ops::CombineKind::Median, 6},
        {"NaN values take no part in the mean", -32, {NAN, 8, 6}, ops::CombineKind::Mean, 7},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<CImageFrame>> owned;
        std::vector<CImageFrame*> frames;
        for (double v : c.values) {
            owned.push_back(MakeFrame({"", c.bitpix, 0, ""}, 2, 3, [v](int, int) { return v; }));
            owned.back()->m_dMinValue = -1e6;
            owned.back()->m_dMaxValue = 1e6;
            frames.push_back(owned.back().get());
        }
        ASSERT_EQ(ops::CombineFrames(frames, *frames[0], c.kind), ops::CombineResult::Done) << c.what;
        EXPECT_EQ(frames[0]->GetPixel(1, 2), c.expected) << c.what;
    }

    // Every value NaN: the pixel keeps its own.
    auto a = MakeFrame({"", -32, 0, ""}, 2, 2, [](int r, int) { return r == 0 ? NAN : 3.0; });
    auto b = MakeFrame({"", -32, 0, ""}, 2, 2, [](int r, int) { return r == 0 ? NAN : 5.0; });
    a->m_dMaxValue = 10;
    ASSERT_EQ(ops::CombineFrames({a.get(), b.get()}, *a, ops::CombineKind::Mean), ops::CombineResult::Done);
    EXPECT_TRUE(std::isnan(a->GetPixel(0, 0)));
    EXPECT_EQ(a->GetPixel(1, 1), 4);
}

// Up to 32 frames the medians of a row's pixels whose values are all
// numbers come from a sorting network of that many values, the others are
// ranked (on float copies beyond a few values, unless a value is not a float
// exactly), and above 32 values they are selected: for every count of frames
// up to 34 and for many frames, with ties, NaN, infinities and zeros of both
// signs, each must be the very value (sign of a zero included) that the
// selection by swaps leaves at index m / 2 of the descending order; the rows
// span several bands of the worker threads.
TEST_F(FrameCombiningTest, MedianOfManyFramesIsTheSwapSelectionsValue)
{
    std::mt19937 random(11);
    constexpr int rows = 70, cols = 9;
    const PixelType float64{"float64", -64, 0, "float64"};
    std::vector<int> counts;
    for (int n = 1; n <= 34; ++n)
        counts.push_back(n);
    counts.insert(counts.end(), {51, 64});
    for (const PixelType& type : {kTypes[0], kTypes[1], kTypes[2], float64}) {
        for (const int n : counts) {
            SCOPED_TRACE(testing::Message() << type.name << ", " << n << " frames");
            const bool floats = type.bitpix < 0;
            std::vector<std::unique_ptr<CImageFrame>> owned;
            std::vector<CImageFrame*> frames;
            for (int k = 0; k < n; ++k) {
                owned.push_back(MakeFrame(type, rows, cols, [&](int r, int) {
                    const unsigned draw = random();
                    // Row 0: a few distinct values only (many ties); row 1
                    // of float frames: zeros of both signs and NaN; row 2:
                    // infinities among numbers.
                    if (r == 0)
                        return 1000.0 + static_cast<double>(draw % 3);
                    if (floats && r == 1)
                        return draw % 5 == 0 ? NAN : draw % 2 ? 0.0 : -0.0;
                    if (floats && r == 2 && draw % 3 == 0)
                        return draw % 2 ? HUGE_VAL : -HUGE_VAL;
                    const double v = 1000.0 + static_cast<double>(draw % 2000) - 1000.0;
                    // Float64 frames: values that no float holds.
                    if (type.bitpix == -64)
                        return v + static_cast<double>(draw % 7) / 10;
                    return floats ? v + static_cast<double>(draw % 7) / 8 : v;
                }));
                frames.push_back(owned.back().get());
            }
            CImageFrame& target = *owned[0];
            target.m_dMinValue = floats ? -HUGE_VAL : -32768;
            target.m_dMaxValue = floats ? HUGE_VAL : 32767;
            std::vector<double> expected;
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) {
                    std::vector<double> values;
                    for (const CImageFrame* f : frames)
                        if (!std::isnan(f->GetPixel(r, c)))
                            values.push_back(f->GetPixel(r, c));
                    if (values.empty()) {
                        expected.push_back(target.GetPixel(r, c));
                        continue;
                    }
                    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
                    std::nth_element(values.begin(), middle, values.end(), std::greater<double>());
                    expected.push_back(*middle);
                }
            ASSERT_EQ(ops::CombineFrames(frames, target, ops::CombineKind::Median), ops::CombineResult::Done);
            const std::vector<double> got = Physical(target);
            for (std::size_t i = 0; i < got.size(); ++i) {
                // A pixel without any value keeps its own, NaN.
                if (std::isnan(expected[i])) {
                    ASSERT_TRUE(std::isnan(got[i])) << "pixel " << i << ": " << got[i];
                    continue;
                }
                ASSERT_EQ(got[i], expected[i]) << "pixel " << i;
                ASSERT_EQ(std::signbit(got[i]), std::signbit(expected[i])) << "sign of pixel " << i;
            }
        }
    }
}

// The rows are combined in bands on the worker threads, but the progress
// steps once per row in row order, and Abort at any row leaves the frame
// as it was.
TEST_F(FrameCombiningTest, BandsStepRowByRowAndAbortAnywhereChangesNothing)
{
    const PixelType f32{"", -32, 0, ""};
    constexpr int rows = 100, cols = 7;
    auto current = MakeFrame(f32, rows, cols, [](int r, int c) { return 10.0 * r + c; });
    auto other = MakeFrame(f32, rows, cols, [](int, int) { return 5.0; });
    current->m_dMinValue = -1e6;
    current->m_dMaxValue = 1e6;
    const std::vector<double> whole = Physical(*current);
    {
        platform::ScriptedProgressFace face;
        ASSERT_EQ(ops::CombineFrames({current.get(), other.get()}, *other, ops::CombineKind::Mean),
                  ops::CombineResult::Done);
        EXPECT_EQ(face.Steps(), rows);
    }
    for (const int step : {1, 16, 17, 40, 99, 100}) {
        platform::ScriptedProgressFace face;
        face.AbortAtStep(step);
        EXPECT_EQ(ops::CombineFrames({current.get(), other.get()}, *current, ops::CombineKind::Median),
                  ops::CombineResult::Stopped)
            << "abort at step " << step;
        EXPECT_EQ(face.Steps(), step);
        EXPECT_EQ(Physical(*current), whole) << "abort at step " << step;
    }
}

TEST_F(FrameCombiningTest, UnloadedSmallerAndLargerFramesAndAbort)
{
    const PixelType f32{"", -32, 0, ""};
    auto current = MakeFrame(f32, 4, 6, [](int r, int c) { return 10 * r + c; });
    current->m_dMinValue = -1e6;
    current->m_dMaxValue = 1e6;
    // A larger frame gives its top-left 4 × 6.
    auto larger = MakeFrame(f32, 9, 8, [](int r, int c) { return 10 * r + c + 100; });
    auto empty = std::make_unique<CImageFrame>();          // a slot without an image
    auto notLoaded = MakeFrame(f32, 4, 6, [](int, int) { return -500.0; });
    notLoaded->m_bLoaded = 0;                              // pixels left, but no image
    const std::vector<double> before = Physical(*current);

    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    std::vector<CImageFrame*> frames = {current.get(), nullptr, empty.get(), notLoaded.get(), larger.get()};
    ASSERT_EQ(ops::CombineFrames(frames, *current, ops::CombineKind::Mean), ops::CombineResult::Done);
    EXPECT_EQ(current->GetPixel(3, 5), (35.0 + 135.0) / 2);
    EXPECT_EQ(current->GetPixel(0, 0), 50);
    EXPECT_TRUE(prompter.Asked().empty());

    // A smaller loaded frame: told, and nothing changes.
    prompter.AnswerMessage(platform::MessageAnswer::Ok, "smaller");
    auto restored = MakeFrame(f32, 4, 6, [](int r, int c) { return 10 * r + c; });
    auto smaller = MakeFrame(f32, 4, 5, [](int, int) { return 1.0; });
    const std::vector<double> whole = Physical(*restored);
    EXPECT_EQ(ops::CombineFrames({restored.get(), smaller.get()}, *restored, ops::CombineKind::Median),
              ops::CombineResult::Refused);
    EXPECT_EQ(Physical(*restored), whole);
    EXPECT_TRUE(prompter.Done()) << prompter.Report();

    // Abort at the third row: the frame is as before the command.
    {
        platform::ScriptedProgressFace face;
        face.AbortAtStep(3);
        auto other = MakeFrame(f32, 4, 6, [](int, int) { return 1000.0; });
        EXPECT_EQ(ops::CombineFrames({restored.get(), other.get()}, *restored, ops::CombineKind::Mean),
                  ops::CombineResult::Stopped);
        EXPECT_EQ(Physical(*restored), whole);
    }

    // A current frame without an image: nothing to do.
    CImageFrame none;
    EXPECT_EQ(ops::CombineFrames({&none, larger.get()}, none, ops::CombineKind::Median),
              ops::CombineResult::NothingToDo);
    (void)before;
}
