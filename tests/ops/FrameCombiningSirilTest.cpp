// The mean and the median of the loaded frames beside siril's stacking of
// the same FITS files (siril-cli, no rejection, no normalisation; its result
// is a float image scaled to 0..1 from the 16-bit range).
#include "ops/FrameCombining.h"

#include "ScopedFolders.h"
#include "frame/FitsFixtures.h"
#include "frame/ImageFrame.h"
#include "settings/Properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace fits_fixtures;

// Unsigned 16-bit FITS (BITPIX 16, BZERO 32768) of cols × rows.
std::string FitsU16(int cols, int rows, std::mt19937& random)
{
    // BZERO 32768 with BSCALE 1 is the FITS convention for unsigned 16-bit data: the reader gets
    // the physical value as stored + 32768.
    std::string file = Header({Primary(16, cols, rows), NumberCard("BZERO", "32768"), NumberCard("BSCALE", "1"),
                               TextCard("DATE-OBS", "2024-03-05T20:00:00")});
    std::string data;
    for (int i = 0; i < cols * rows; ++i) {
        // Physical values run from 900 to 60899. Subtracting 32768 gives the signed value the file
        // holds, and the cast to unsigned keeps its bit pattern for the shifts below: 900 becomes
        // -31868, bytes 0x83 0x84.
        const auto stored = static_cast<std::uint16_t>(static_cast<std::int16_t>(900 + random() % 60000 - 32768));
        // FITS data are big-endian, so the high byte goes first.
        data.push_back(static_cast<char>(stored >> 8));
        data.push_back(static_cast<char>(stored & 0xFF));
    }
    // The data unit must fill whole 2880-byte blocks: 48 × 64 pixels take 6144 bytes, padded to
    // 8640.
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    return file + data;
}

// Runs siril-cli's script in folder; false (with a failure) when it fails.
bool RunSiril(const fs::path& folder, const std::string& script)
{
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before siril-cli starts.
    std::ofstream(folder / "stack.ssf") << "requires 1.0.0\n" << script;
    // The cd lets the script and siril.log be named relative to folder; the log is read back for
    // the failure message.
    const std::string command = "cd '" + folder.string() + "' && siril-cli -d '" + folder.string() +
                                "' -s stack.ssf > siril.log 2>&1";
    const int status = std::system(command.c_str());
    // ASSERT_EQ would not compile in a function that returns a value, so the status is returned
    // and the caller asserts on it.
    EXPECT_EQ(status, 0) << "siril-cli failed (package siril):\n" << testing_support::Slurp(folder / "siril.log");
    return status == 0;
}

} // namespace

TEST(FrameCombiningSiril, MeanAndOddMedianAgreeWithSirilsStacking)
{
    testing_support::ScopedFolders folders;
    CProperties settings;
    std::mt19937 random(11);
    constexpr int kCols = 48, kRows = 64;
    // Odd and even counts both occur, since the median rule differs between them.
    for (int n : {3, 4, 5}) {
        const fs::path dir = folders.Root() / ("n" + std::to_string(n));
        fs::create_directories(dir);
        std::vector<std::unique_ptr<CImageFrame>> frames;
        for (int k = 0; k < n; ++k) {
            const std::string name = "img" + std::to_string(k + 1) + ".fit";
            WriteFile((dir / name).string(), FitsU16(kCols, kRows, random));
            frames.push_back(std::make_unique<CImageFrame>());
            ASSERT_EQ(frames.back()->Open((dir / name).string(), &settings), 0);
        }
        // siril works inside seq, so the ../ outputs land in dir, beside the input frames.
        ASSERT_TRUE(RunSiril(dir, "link img -out=seq\ncd seq\nstack img_ mean none -nonorm -out=../mean\n"
                                  "stack img_ median -nonorm -out=../med\n"));
        for (const bool median : {false, true}) {
            // CombineFrames takes the lower middle value for an even count, so only the odd
            // medians can agree.
            if (median && n % 2 == 0)
                continue; // siril averages the two middle values
            // A float current frame holding the first frame's values, so that
            // the result is not rounded to 16 bits.
            CImageFrame result;
            ASSERT_TRUE(result.AllocatePixels(-32, kRows, kCols));
            // The result is clamped to the target's value range, so the range is opened far beyond
            // any pixel.
            result.m_dMinValue = -1e30;
            result.m_dMaxValue = 1e30;
            result.m_bLoaded = 1;
            for (int r = 0; r < kRows; ++r)
                for (int c = 0; c < kCols; ++c)
                    result.SetPixel(r, c, frames[0]->GetPixel(r, c));
            // The float copy stands in for frames[0], which is left out below; otherwise the first
            // frame would count twice.
            std::vector<CImageFrame*> list = {&result};
            for (int k = 1; k < n; ++k)
                list.push_back(frames[static_cast<std::size_t>(k)].get());
            ASSERT_EQ(ops::CombineFrames(list, result, median ? ops::CombineKind::Median : ops::CombineKind::Mean),
                      ops::CombineResult::Done);
            CImageFrame siril;
            ASSERT_EQ(siril.Open((dir / (median ? "med.fit" : "mean.fit")).string(), &settings), 0);
            ASSERT_EQ(siril.m_nRows, kRows);
            ASSERT_EQ(siril.m_nCols, kCols);
            double worst = 0;
            // Scaling by 65535 undoes siril's 0..1 range. Near 60000 a float's step is about
            // 0.004, so 0.01 allows for rounding, while a mean ending in 1/3 that was rounded to
            // an integer would fail.
            for (int r = 0; r < kRows; ++r)
                for (int c = 0; c < kCols; ++c)
                    worst = std::max(worst, std::abs(result.GetPixel(r, c) - 65535 * siril.GetPixel(r, c)));
            EXPECT_LT(worst, 0.01) << (median ? "median" : "mean") << " of " << n << " frames";
        }
    }
}

TEST(FrameCombiningSiril, DarkAndSlopedFlatAgreeWithSirilsPreprocessingUpToOneFactor)
{
    testing_support::ScopedFolders folders;
    CProperties settings;
    std::mt19937 random(5);
    constexpr int kCols = 48, kRows = 64;
    const fs::path lights = folders.Root() / "lights", cal = folders.Root() / "cal";
    fs::create_directories(lights);
    fs::create_directories(cal);
    auto image = [](int bzero, const std::function<int(int, int)>& physical) {
        std::string file = Header({Primary(16, kCols, kRows), NumberCard("BZERO", std::to_string(bzero)),
                                   NumberCard("BSCALE", "1"), TextCard("DATE-OBS", "2024-03-05T20:00:00")});
        std::string data;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                // Same encoding as in FitsU16, with the offset taken from bzero.
                const auto stored = static_cast<std::uint16_t>(static_cast<std::int16_t>(physical(r, c) - bzero));
                data.push_back(static_cast<char>(stored >> 8));
                data.push_back(static_cast<char>(stored & 0xFF));
            }
        data.resize((data.size() + 2879) / 2880 * 2880, '\0');
        return file + data;
    };
    // Lights hold 3000 to 4999 and the dark 100 to 199, so every difference is at least 2801 and
    // the ratios below have no zero divisor.
    for (int k = 1; k <= 2; ++k)
        WriteFile((lights / ("light" + std::to_string(k) + ".fit")).string(),
                  image(32768, [&](int, int) { return 3000 + static_cast<int>(random() % 2000); }));
    WriteFile((cal / "dark.fit").string(), image(32768, [&](int, int) { return 100 + static_cast<int>(random() % 100); }));
    // The slopes differ along rows and columns, from 20000 to 27850, so a flat applied with its
    // axes swapped would show.
    WriteFile((cal / "flat.fit").string(), image(32768, [](int r, int c) { return 20000 + 100 * c + 50 * r; }));
    ASSERT_TRUE(RunSiril(folders.Root(), "cd lights\nlink light -out=seq\ncd seq\n"
                                         "preprocess light_ -dark=../../cal/dark.fit -flat=../../cal/flat.fit\n"));

    CImageFrame dark, flat;
    ASSERT_EQ(dark.Open((cal / "dark.fit").string(), &settings), 0);
    ASSERT_EQ(flat.Open((cal / "flat.fit").string(), &settings), 0);
    for (int k = 1; k <= 2; ++k) {
        CImageFrame light, siril;
        ASSERT_EQ(light.Open((lights / ("light" + std::to_string(k) + ".fit")).string(), &settings), 0);
        // The dark goes first: dividing before subtracting would leave the dark unscaled by the
        // flat.
        light.SubtractDark(dark);
        light.DivideByFlat(flat);
        char name[32];
        // The sequence numbers have five digits: k = 1 gives pp_light_00001.fit.
        std::snprintf(name, sizeof name, "pp_light_%05d.fit", k);
        ASSERT_EQ(siril.Open((lights / "seq" / name).string(), &settings), 0);
        double low = 1e300, high = -1e300, sum = 0;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                // The flat's normalisation and the output scale may differ by a constant, so the
                // test asks for the same ratio at every pixel, not for equal values.
                const double ratio = light.GetPixel(r, c) / siril.GetPixel(r, c);
                low = std::min(low, ratio);
                high = std::max(high, ratio);
                sum += ratio;
            }
        // Dividing the spread by the mean ratio makes the limit independent of that constant: for
        // a ratio near 65535 the spread may reach about 0.066.
        EXPECT_LT((high - low) / (sum / (kRows * kCols)), 1e-6) << "light " << k;
    }
}
