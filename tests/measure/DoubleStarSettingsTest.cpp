// The bytes of dlgrhoth.bin: defaults written at first use, the component
// count limited both ways, short files taken as missing.
#include "measure/DoubleStarSettings.h"

#include "MeasureTestSupport.h"
#include "platform/ByteOrder.h"
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

using namespace measure;
using measure_test::ReadFile;
using measure_test::WriteFile;

namespace {

// The 52 bytes written by hand, field by field.
std::string Bytes(std::int32_t n, double rAB, double rAC, double rAD, double tAB, double tAC, double tAD)
{
    // The count takes 4 bytes and the six doubles 48, with no padding between them, all
    // little-endian. The three rho values come before the three theta values, so swapping the
    // groups here would no longer match the file.
    std::string b;
    auto append = [&b](const void* p, std::size_t size) { b.append(static_cast<const char*>(p), size); };
    unsigned char field[8];
    platform::WriteLE<std::int32_t>(field, n);
    append(field, 4);
    for (double v : {rAB, rAC, rAD, tAB, tAC, tAD}) {
        platform::WriteLE<double>(field, v);
        append(field, 8);
    }
    return b;
}

} // namespace

TEST(DoubleStarSettingsTest, MissingOrShortFilesGiveTheDefaultsWrittenAtOnce)
{
    measure_test::ScopedFolders folders;
    const std::string path = folders.Path() + "dlgrhoth.bin";
    const std::string defaults = Bytes(1, 10, 10, 10, 180, 180, 180);
    ASSERT_EQ(defaults.size(), 52u);
    // "missing" is only a marker for having no file at all. The other two are an empty file and
    // one a single byte short of 52.
    for (const std::string& before : {std::string("missing"), std::string(), Bytes(3, 1, 2, 3, 4, 5, 6).substr(0, 51)}) {
        SCOPED_TRACE(before.size());
        std::filesystem::remove(path);
        if (before != "missing")
            WriteFile(path, before);
        DoubleStarValues v;
        // Set away from the defaults, so that a load which leaves the values alone is noticed.
        v.components = 3;
        v.rho[0] = 0;
        LoadDoubleStarValues(v);
        EXPECT_EQ(v.components, 1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(v.rho[i], 10.0);
            EXPECT_EQ(v.theta[i], 180.0);
        }
        // The short file is replaced as well, not just passed over.
        EXPECT_EQ(ReadFile(path), defaults);
    }
}

TEST(DoubleStarSettingsTest, ComponentsLimitedToOneToFourOnWriteAndRead)
{
    measure_test::ScopedFolders folders;
    const std::string path = folders.Path() + "dlgrhoth.bin";
    // The count is held to 1..4, so 7 becomes 4 and -2 becomes 1. The rho and theta values are
    // stored as given, even a negative one.
    const struct {
        int components;
        int stored;
    } cases[] = {{7, 4}, {0, 1}, {-2, 1}, {1, 1}, {3, 3}, {4, 4}};
    for (const auto& c : cases) {
        DoubleStarValues v;
        v.components = c.components;
        v.rho[0] = 1.5, v.rho[1] = 2.25, v.rho[2] = -3;
        v.theta[0] = 0, v.theta[1] = 359.5, v.theta[2] = 90;
        ASSERT_TRUE(SaveDoubleStarValues(v));
        // Saving limits the count in the caller's object too, not only in the file.
        EXPECT_EQ(v.components, c.stored) << c.components;
        EXPECT_EQ(ReadFile(path), Bytes(c.stored, 1.5, 2.25, -3, 0, 359.5, 90)) << c.components;

        // A file written by someone else with the count outside the range.
        WriteFile(path, Bytes(c.components, 1, 2, 3, 4, 5, 6) + "tail");
        DoubleStarValues back;
        LoadDoubleStarValues(back);
        // Loading applies the same limit to what it finds on disk, and the four extra bytes after
        // the 52 are ignored.
        EXPECT_EQ(back.components, c.stored) << c.components;
        EXPECT_EQ(back.rho[2], 3.0);
        EXPECT_EQ(back.theta[0], 4.0);
        EXPECT_EQ(back.theta[2], 6.0);
    }
}

TEST(DoubleStarSettingsTest, AFileThatCannotBeWrittenIsLeftQuietly)
{
    measure_test::ScopedFolders folders;
    const std::string old = platform::DataFolder();
    platform::SetDataFolder(folders.Path() + "missing/");
    DoubleStarValues v;
    v.components = 9;
    EXPECT_FALSE(SaveDoubleStarValues(v));
    // The limit is applied even though the write fails: 9 has become 4.
    EXPECT_EQ(v.components, 4);
    // The defaults stand even when they cannot be stored.
    DoubleStarValues loaded;
    loaded.components = 2;
    // No file can be found here, so the load falls back to the defaults and tries to write them;
    // that failure must not reach the caller.
    LoadDoubleStarValues(loaded);
    EXPECT_EQ(loaded.components, 1);
    platform::SetDataFolder(old);
    EXPECT_FALSE(std::filesystem::exists(folders.Path() + "missing"));
}
