// The flat field from a group of frames: the run's states over a folder of
// FITS files, the scratch file img.tmp, the combining rule against numpy,
// and the faults it must not have (more frames than slots, a result in a
// frame of another size, Cancel).
#include "ops/FlatFromGroup.h"

#include "ScopedFolders.h"
#include "frame/FitsFixtures.h"
#include "frame/ImageFrame.h"
#include "frame/NumpyOracle.h"
#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/ScriptedPrompter.h"
#include "settings/Properties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace fits_fixtures;

// A 16-bit FITS file of cols × rows with a date, stored values from value.
std::string Fits16(int cols, int rows, const std::function<int(int, int)>& value)
{
    std::string file = Header({Primary(16, cols, rows), TextCard("DATE-OBS", "2024-03-05T20:00:00")});
    std::string data;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value(r, c)));
            data.push_back(static_cast<char>(v >> 8));
            data.push_back(static_cast<char>(v & 0xFF));
        }
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    return file + data;
}

// Frame k of a night's sky: a background with noise and a star that moves
// from frame to frame.
int Sky(int k, int r, int c, unsigned seed)
{
    std::mt19937 random(seed * 100003u + static_cast<unsigned>(k * 7919 + r * 131 + c));
    int v = 1000 + static_cast<int>(random() % 61) - 30 + 3 * c;
    if (std::abs(r - (2 + k)) <= 1 && std::abs(c - (3 + 2 * k)) <= 1)
        v += 5000;
    return v;
}

class FlatFromGroupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        group = folders.Root() / "group";
        fs::create_directories(group);
        settings.m_nAutoContrastStyle = 0;
    }
    void Write(const std::string& name, const std::string& bytes) const { WriteFile((group / name).string(), bytes); }
    // Writes frames first..last (1-based names f1.fit ...) of cols × rows.
    void WriteSky(int first, int last, int cols, int rows, unsigned seed = 1)
    {
        for (int k = first; k <= last; ++k)
            Write("f" + std::to_string(k) + ".fit",
                  Fits16(cols, rows, [&](int r, int c) { return Sky(k, r, c, seed); }));
    }
    // Ticks until the run ends (at most limit ticks).
    ops::GroupRunOutcome RunToEnd(ops::FlatFromGroupRun& run, int limit = 10000)
    {
        for (int i = 0; i < limit; ++i) {
            const ops::GroupRunOutcome outcome = run.Tick();
            if (outcome != ops::GroupRunOutcome::Running)
                return outcome;
        }
        ADD_FAILURE() << "the run did not end";
        return ops::GroupRunOutcome::Running;
    }
    std::vector<float> Scratch() const
    {
        const std::string bytes = testing_support::Slurp(group / "img.tmp");
        std::vector<float> v(bytes.size() / 4);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = platform::ReadLE<float>(bytes.data() + 4 * i);
        return v;
    }
    // numpy's result of the rule over frames first..last, stored as frame
    // target stores it.
    std::vector<double> Oracle(int first, int last, int cols, int rows, double fraction, const CImageFrame& target,
                               unsigned seed = 1)
    {
        std::vector<double> stack;
        for (int k = first; k <= last; ++k)
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c)
                    stack.push_back(Sky(k, r, c, seed));
        const fs::path in = folders.Root() / "stack.bin", out = folders.Root() / "out.bin";
        numpy_oracle::WriteDoubles(in, stack);
        const std::string args = "groupflat " + in.string() + " " + std::to_string(last - first + 1) + " " +
                                 std::to_string(rows) + " " + std::to_string(cols) + " " +
                                 numpy_oracle::Exact(fraction) + " int16 " + numpy_oracle::Exact(target.m_dBZero) +
                                 " 1 " + numpy_oracle::Exact(target.m_dMinValue) + " " +
                                 numpy_oracle::Exact(target.m_dMaxValue) + " " + out.string();
        EXPECT_TRUE(numpy_oracle::RunScript("tests/ops/combine_oracle.py", args));
        return numpy_oracle::ReadDoubles(out);
    }
    static std::vector<double> Physical(const CImageFrame& f)
    {
        std::vector<double> v;
        for (int r = 0; r < f.m_nRows; ++r)
            for (int c = 0; c < f.m_nCols; ++c)
                v.push_back(f.GetPixel(r, c));
        return v;
    }

    testing_support::ScopedFolders folders;
    fs::path group;
    CProperties settings;
    CImageFrame frame;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped{prompter};
};

} // namespace

TEST(GroupFlatRule, FractionAndValueTables)
{
    const std::pair<const char*, double> fractions[] = {
        {" 70%", 0.70}, {"50", 0.50}, {"100", 1.0}, {"0.5%", 0.005}, {"150", 0.70}, {"0", 0.70}, {"-5", 0.70},
        {"abc", 0.70}, {"", 0.70},
    };
    for (const auto& [text, expected] : fractions)
        EXPECT_DOUBLE_EQ(ops::GroupFlatFraction(text), expected) << '"' << text << '"';

    struct Case {
        std::vector<float> values;
        double fraction;
        double expected;
    };
    const Case cases[] = {
        {{5, 1, 4, 2, 3}, 0.7, (1 + 2 + 3 + 4) / 4.0}, // n = trunc(3.5 + 0.5) = 4
        {{5, 1, 4, 2, 3}, 0.5, (1 + 2 + 3) / 3.0},     // trunc(2.5 + 0.5) = 3
        {{5, 1, 4, 2, 3}, 0.01, 1},                    // at least one value
        {{5, 1, 4, 2, 3}, 1.0, 3},                     // all of them
        {{9, 8, 7, 6}, 0.7, (6 + 7 + 8) / 3.0},        // trunc(2.8 + 0.5) = 3
        {{NAN, 4, NAN, 2}, 1.0, 3},                    // NaN takes no part
    };
    for (const Case& c : cases) {
        std::vector<float> v = c.values;
        EXPECT_DOUBLE_EQ(ops::GroupFlatValue(v.data(), static_cast<int>(v.size()), c.fraction), c.expected);
    }
    std::vector<float> none = {NAN, NAN};
    EXPECT_TRUE(std::isnan(ops::GroupFlatValue(none.data(), 2, 0.7)));
}

TEST_F(FlatFromGroupTest, FiveFramesWithMovingStarsGiveNumpysFlatInTheLastAcceptedFrame)
{
    // Enumerated in this order: a file no reader takes, five frames of one
    // size, a folder, and a last frame of another size.
    Write("a_bad.fit", "not an image");
    WriteSky(1, 5, 16, 12);
    fs::create_directories(group / "g_sub.fit");
    Write("zz.fit", Fits16(20, 12, [](int, int) { return 7; }));

    ops::FlatFromGroupRun run(&frame, &settings);
    run.m_nFileCount = 7; // what the list shows: the folder is not listed
    ASSERT_TRUE(run.Start(group.string(), "*.*", " 70%"));
    EXPECT_FALSE(run.Start(group.string(), "*.*", " 70%")) << "OK while running is ignored";
    ASSERT_EQ(RunToEnd(run), ops::GroupRunOutcome::Finished);
    EXPECT_EQ(run.m_nFramesUsed, 5);
    EXPECT_EQ(run.m_nState, 0);

    // The result is in the frame of the last accepted file, not in the
    // frame of the other size that was opened last.
    EXPECT_EQ(fs::path(frame.m_strPath).filename(), "f5.fit");
    ASSERT_EQ(frame.m_nCols, 16);
    ASSERT_EQ(frame.m_nRows, 12);
    EXPECT_EQ(frame.m_nBitpix, 16);
    const std::vector<double> expected = Oracle(1, 5, 16, 12, 0.7, frame);
    EXPECT_EQ(Physical(frame), expected);
    // The moving star is gone from the flat.
    EXPECT_LT(frame.GetPixel(4, 7), 1100);

    // img.tmp: per pixel 7 slots, the five accepted frames in slots 0..4.
    const std::vector<float> scratch = Scratch();
    ASSERT_EQ(scratch.size(), 16u * 12u * 7u);
    for (int p : {0, 37, 16 * 12 - 1})
        for (int k = 0; k < 7; ++k) {
            const float want = k < 5 ? static_cast<float>(Sky(k + 1, p / 16, p % 16, 1)) : 0.0f;
            EXPECT_EQ(scratch[static_cast<std::size_t>(ops::GroupScratchOffset(p, 7, k) / 4)], want)
                << "pixel " << p << " slot " << k;
        }
    EXPECT_TRUE(prompter.Asked().empty()) << "files skipped without a message";
}

TEST_F(FlatFromGroupTest, BufferingFewerFramesThanTheGroupWritesTheSameScratchFileAndResult)
{
    // Room for two 16-bit frames' values: the five frames go to the scratch
    // file in groups of 2, 2 and 1, the later ones read back and completed.
    WriteSky(1, 5, 16, 12, 5);
    ops::FlatFromGroupRun run(&frame, &settings);
    run.m_nFileCount = 6;
    run.m_nBufferBytes = 2 * 16 * 12 * 2;
    ASSERT_TRUE(run.Start(group.string(), "*.fit", "50"));
    ASSERT_EQ(RunToEnd(run), ops::GroupRunOutcome::Finished);
    const std::vector<float> scratch = Scratch();
    ASSERT_EQ(scratch.size(), 16u * 12u * 6u);
    for (int p = 0; p < 16 * 12; ++p)
        for (int k = 0; k < 6; ++k)
            ASSERT_EQ(scratch[static_cast<std::size_t>(p * 6 + k)], k < 5 ? Sky(k + 1, p / 16, p % 16, 5) : 0.0f)
                << "pixel " << p << " slot " << k;
    EXPECT_EQ(Physical(frame), Oracle(1, 5, 16, 12, 0.5, frame, 5));
}

// A FITS file of cols × rows of any integer or float32 type, with extra
// header cards, stored values from value.
std::string FitsOfType(int bitpix, int cols, int rows, std::initializer_list<std::string> cards,
                       const std::function<double(int, int)>& value)
{
    std::string file = Primary(bitpix, cols, rows) + TextCard("DATE-OBS", "2024-03-05T20:00:00");
    for (const std::string& card : cards)
        file += card;
    file += Card("END");
    file.resize((file.size() + 2879) / 2880 * 2880, ' ');
    std::string data;
    auto put = [&](std::uint64_t bits, int bytes) {
        for (int b = bytes - 1; b >= 0; --b)
            data.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
    };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const double v = value(r, c);
            if (bitpix == 16)
                put(static_cast<std::uint16_t>(static_cast<std::int16_t>(v)), 2);
            else if (bitpix == 32)
                put(static_cast<std::uint32_t>(static_cast<std::int32_t>(v)), 4);
            else {
                const float f = static_cast<float>(v);
                std::uint32_t bits;
                std::memcpy(&bits, &f, 4);
                put(bits, 4);
            }
        }
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    return file + data;
}

TEST_F(FlatFromGroupTest, FramesOfMixedTypesShareTheBufferAndKeepTheirValues)
{
    // Room for one float frame and one 16-bit frame: 16-bit frames wait as
    // their raw values, the others as floats, and a frame that does not fit
    // sends the buffer to the file first.
    const int cols = 11, rows = 9;
    auto sky = [&](int k) { return [k](int r, int c) { return static_cast<double>(Sky(k, r, c, 7)); }; };
    Write("f1.fit", FitsOfType(16, cols, rows, {NumberCard("BZERO", "32768"), NumberCard("BSCALE", "2")}, sky(1)));
    Write("f2.fit", FitsOfType(-32, cols, rows, {}, [&](int r, int c) { return Sky(2, r, c, 7) + 0.37; }));
    Write("f3.fit", FitsOfType(16, cols, rows, {NumberCard("BZERO", "-5.5")}, sky(3)));
    Write("f4.fit", FitsOfType(32, cols, rows, {NumberCard("BSCALE", "0.1")}, sky(4)));
    Write("f5.fit", FitsOfType(16, cols, rows, {}, sky(5)));
    Write("f6.fit", FitsOfType(-32, cols, rows, {}, [&](int r, int c) { return -Sky(6, r, c, 7) * 0.013; }));
    std::vector<std::vector<float>> expected;
    for (int k = 1; k <= 6; ++k) {
        CImageFrame one;
        ASSERT_EQ(one.Open((group / ("f" + std::to_string(k) + ".fit")).string(), &settings), 0);
        expected.emplace_back();
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                expected.back().push_back(static_cast<float>(one.GetPixel(r, c)));
    }
    ops::FlatFromGroupRun run(&frame, &settings);
    run.m_nFileCount = 7;
    run.m_nBufferBytes = cols * rows * 6;
    ASSERT_TRUE(run.Start(group.string(), "*.fit", "50"));
    ASSERT_EQ(RunToEnd(run), ops::GroupRunOutcome::Finished);
    ASSERT_EQ(run.m_nFramesUsed, 6);
    const std::vector<float> scratch = Scratch();
    ASSERT_EQ(scratch.size(), static_cast<std::size_t>(cols * rows * 7));
    // The listing's order is the folder's: find each file's slot by its values.
    std::vector<bool> used(6, false);
    for (int k = 0; k < 6; ++k) {
        int match = -1;
        for (int j = 0; j < 6 && match < 0; ++j) {
            bool same = !used[static_cast<std::size_t>(j)];
            for (int p = 0; same && p < cols * rows; ++p)
                same = scratch[static_cast<std::size_t>(p * 7 + k)] == expected[static_cast<std::size_t>(j)][static_cast<std::size_t>(p)];
            if (same)
                match = j;
        }
        ASSERT_GE(match, 0) << "slot " << k << " holds no file's values";
        used[static_cast<std::size_t>(match)] = true;
    }
    for (int p = 0; p < cols * rows; ++p)
        ASSERT_EQ(scratch[static_cast<std::size_t>(p * 7 + 6)], 0.0f) << "pixel " << p;
}

TEST_F(FlatFromGroupTest, FewerThanFourFramesCancelAndLeaveTheLastFrameAsRead)
{
    WriteSky(1, 3, 10, 8);
    ops::FlatFromGroupRun run(&frame, &settings);
    run.m_nFileCount = 3;
    ASSERT_TRUE(run.Start(group.string(), "*.fit", "abc"));
    EXPECT_DOUBLE_EQ(run.m_dFraction, 0.7);
    ASSERT_EQ(RunToEnd(run), ops::GroupRunOutcome::Cancelled);
    EXPECT_EQ(fs::path(frame.m_strPath).filename(), "f3.fit");
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 10; ++c)
            ASSERT_EQ(frame.GetPixel(r, c), Sky(3, r, c, 1));
    // What was written stays.
    EXPECT_EQ(Scratch().size(), 10u * 8u * 3u);

    // No file at all: cancelled at the first tick.
    ops::FlatFromGroupRun empty(&frame, &settings);
    ASSERT_TRUE(empty.Start(group.string(), "*.none", " 70%"));
    EXPECT_EQ(empty.Tick(), ops::GroupRunOutcome::Cancelled);
}

TEST_F(FlatFromGroupTest, NoMoreFramesThanSlotsAreAccepted)
{
    // Five files, but the list counted four when the scratch file was made
    // (the folder changed since): a fifth frame would write into the next
    // pixel's record.
    WriteSky(1, 5, 9, 7, 3);
    ops::FlatFromGroupRun run(&frame, &settings);
    run.m_nFileCount = 4;
    ASSERT_TRUE(run.Start(group.string(), "*.fit", "100"));
    ASSERT_EQ(RunToEnd(run), ops::GroupRunOutcome::Finished);
    EXPECT_EQ(run.m_nFramesUsed, 4);
    EXPECT_EQ(fs::path(frame.m_strPath).filename(), "f4.fit");
    const std::vector<float> scratch = Scratch();
    ASSERT_EQ(scratch.size(), 9u * 7u * 4u);
    for (int p = 0; p < 9 * 7; ++p)
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(scratch[static_cast<std::size_t>(p * 4 + k)], Sky(k + 1, p / 9, p % 9, 3));
    EXPECT_EQ(Physical(frame), Oracle(1, 4, 9, 7, 1.0, frame, 3));
}

TEST_F(FlatFromGroupTest, CancelDuringTheResultLeavesTheFrameWhole)
{
    // 200 × 200 pixels: the result stage takes two ticks.
    WriteSky(1, 4, 200, 200);
    {
        ops::FlatFromGroupRun run(&frame, &settings);
        run.m_nFileCount = 4;
        ASSERT_TRUE(run.Start(group.string(), "*.fit", " 70%"));
        int ticks = 0;
        while (run.m_nState != 8 || run.m_nDone == 0) {
            ASSERT_EQ(run.Tick(), ops::GroupRunOutcome::Running);
            ASSERT_LT(++ticks, 1000);
        }
        EXPECT_LT(run.m_nDone, run.m_nTotal);
        EXPECT_NE(run.m_strStatus.find("Создание результирующего изображения - "), std::string::npos);
    } // the dialog closed: the run is gone
    EXPECT_EQ(fs::path(frame.m_strPath).filename(), "f4.fit");
    for (int r = 0; r < 200; r += 7)
        for (int c = 0; c < 200; c += 5)
            ASSERT_EQ(frame.GetPixel(r, c), Sky(4, r, c, 1)) << r << "," << c;
}

// The result goes into the last accepted file, opened again when a frame of
// another size was opened after it: when that file is gone by then, the
// run says so before it ends, instead of closing as if cancelled.
TEST_F(FlatFromGroupTest, LastAcceptedFileThatCannotBeOpenedAgainIsTold)
{
    WriteSky(1, 4, 10, 8);
    Write("zz.fit", Fits16(12, 8, [](int, int) { return 7; }));
    ops::FlatFromGroupRun run(&frame, &settings);
    run.m_nFileCount = 5;
    ASSERT_TRUE(run.Start(group.string(), "*.fit", " 70%"));
    // Every file taken: the next tick makes the result.
    for (int ticks = 0; run.m_nState != 2 || run.m_bMoreFiles; ++ticks) {
        ASSERT_EQ(run.Tick(), ops::GroupRunOutcome::Running);
        ASSERT_LT(ticks, 1000);
    }
    ASSERT_EQ(fs::path(frame.m_strPath).filename(), "zz.fit");
    fs::remove(group / "f4.fit");
    prompter.AnswerMessage(platform::MessageAnswer::Ok, (group / "f4.fit").string());
    EXPECT_EQ(run.Tick(), ops::GroupRunOutcome::Cancelled);
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
}

TEST(GroupScratchFile, OffsetsBeyondTwoGigabytesInASparseFile)
{
    const fs::path path = fs::temp_directory_path() / ("orvela-img-" + std::to_string(::getpid()) + ".tmp");
    // Pixel 600 million of 4 slots, slot 3: byte 9.6e9.
    const std::int64_t offset = ops::GroupScratchOffset(600000000, 4, 3);
    EXPECT_EQ(offset, 9600000012LL);
    {
        platform::File file(path.string(), platform::File::Mode::CreateReadWrite);
        file.SetLength(offset + 4);
        unsigned char bytes[4];
        platform::WriteLE<float>(bytes, 1234.5f);
        file.Seek(offset);
        file.Write(bytes, 4);
        unsigned char back[4] = {};
        ASSERT_EQ(file.ReadAt(offset, back, 4), 4u);
        EXPECT_EQ(platform::ReadLE<float>(back), 1234.5f);
        EXPECT_EQ(file.Length(), offset + 4);
    }
    fs::remove(path);
}
