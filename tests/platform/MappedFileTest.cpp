#include "platform/MappedFile.h"

#include "platform/File.h"

#include "platform/TempFolder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using testing_support::TempFolder;

namespace {

std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

// A 16-page file mapped whole, then cut to its first two pages.
struct CutShort {
    CutShort()
    {
        const std::string path = folder.Write("data.bin", Pattern(16 * 4096));
        platform::File file(path, platform::File::Mode::Read);
        platform::FileIdentity identity;
        mappedOk = mapped.Map(file, identity);
        platform::File writer(path, platform::File::Mode::ReadWrite);
        writer.SetLength(2 * 4096);
    }
    TempFolder folder;
    platform::MappedFile mapped;
    bool mappedOk = false;
};

} // namespace

// The mapping holds the file's bytes; the identity is that of the open file.
TEST(MappedFile, MapsTheWholeFile)
{
    TempFolder t;
    const std::string path = t.Write("data.bin", Pattern(3 * 4096 + 17));
    platform::File file(path, platform::File::Mode::Read);
    platform::MappedFile mapped;
    platform::FileIdentity identity, byPath;
    ASSERT_TRUE(mapped.Map(file, identity));
    ASSERT_TRUE(platform::IdentifyFile(path, byPath));
    EXPECT_EQ(identity, byPath);
    EXPECT_EQ(mapped.Bytes(), Pattern(3 * 4096 + 17));

    // An empty file has nothing to map.
    platform::File empty(t.Write("empty.bin", ""), platform::File::Mode::Read);
    platform::MappedFile none;
    EXPECT_FALSE(none.Map(empty, identity));
    EXPECT_TRUE(none.Bytes().empty());
}

// A file cut short under its mapping: the bytes it no longer holds fail the
// read that looks at them, which ends there, and the program goes on; the
// bytes it still holds read as before. Reads nest.
TEST(MappedFile, BytesCutOffFailTheReadInsteadOfTheProgram)
{
    CutShort cut;
    ASSERT_TRUE(cut.mappedOk);
    const std::string_view bytes = cut.mapped.Bytes();
    volatile char seen = 0;
    int reached = 0;
    EXPECT_FALSE(platform::ReadMapped([&] {
        seen = bytes[5 * 4096];
        reached = 1;
    }));
    EXPECT_EQ(reached, 0);
    EXPECT_TRUE(platform::ReadMapped([&] { seen = bytes[4096 + 3]; }));
    EXPECT_EQ(seen, Pattern(4096 + 4).back());

    bool innerFailed = false;
    EXPECT_FALSE(platform::ReadMapped([&] {
        innerFailed = !platform::ReadMapped([&] { seen = bytes[9 * 4096]; });
        seen = bytes[12 * 4096]; // fails the outer read
        innerFailed = false;
    }));
    EXPECT_TRUE(innerFailed);
    // Nothing is left over from the failures.
    EXPECT_TRUE(platform::ReadMapped([&] { seen = bytes[0]; }));
    EXPECT_EQ(seen, 'a');
}

// A read that throws leaves as one that returns: a fault in the read around
// it, after the exception is caught there, ends that read and not the one
// that threw.
TEST(MappedFile, AThrownReadLeavesNoJumpBehind)
{
    CutShort cut;
    ASSERT_TRUE(cut.mappedOk);
    const std::string_view bytes = cut.mapped.Bytes();
    EXPECT_THROW(platform::ReadMapped([] { throw std::runtime_error("stop"); }), std::runtime_error);
    EXPECT_TRUE(platform::ReadMapped([&] {}));

    volatile char seen = 0;
    volatile int caught = 0, faulted = 0;
    EXPECT_FALSE(platform::ReadMapped([&] {
        try {
            platform::ReadMapped([] { throw std::runtime_error("stop"); });
        } catch (const std::runtime_error&) {
            caught = caught + 1;
        }
        faulted = faulted + 1;
        seen = bytes[12 * 4096];
        faulted = 100;
    }));
    EXPECT_EQ(caught, 1);
    EXPECT_EQ(faulted, 1);
}
