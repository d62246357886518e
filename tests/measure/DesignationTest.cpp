// Packing of typed designations and the bytes of desd.prp.
#include "measure/Designation.h"

#include "MeasureTestSupport.h"
#include "platform/FileError.h"
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace measure;
using measure_test::ReadFile;
using measure_test::WriteFile;

namespace {

// Folds the two flags of PackedDesignation into one expected value. None means that neither is
// set, and the packed text is then empty.
enum Kind { None, Number, Provisional };

const char* KindName(Kind k) { return k == Number ? "number" : k == Provisional ? "provisional" : "none"; }

} // namespace

// Numbers are filled with zeros to five characters. From 100000 on, the ten-thousands become one
// character, 10..35 as A..Z and 36..61 as a..z: 123456 splits into 12 and 3456 and gives C3456.
// Provisional ones pack the century (K for 20), the year, the first letter, a two-character count
// and the second letter, so 2006QK123 gives K06QC3K, its count 123 written as C3. A comet's letter
// goes in front, and a 0 stands where there is no second letter.
TEST(DesignationTest, PacksTypedDesignationsInTheirOrder)
{
    // Several inputs fit more than one rule, and these rows fix which rule wins; reordering the
    // checks in PackDesignation can break them. Planets and the Moon become negative numbers,
    // filled with spaces to five characters.
    const struct {
        const char* typed;
        const char* packed;
        Kind kind;
    } cases[] = {
        {"433", "00433", Number},
        {"00433", "00433", Number},
        {"99999", "99999", Number},
        {"123456", "C3456", Number},
        {"100000", "A0000", Number},
        {"360001", "a0001", Number},
        {"619999", "z9999", Number},
        {"620000", "", None},          // beyond the packed numbers
        {"12345 ", "", None},          // six characters below 100000
        {"1P", "0001P", Number},
        {"73P", "0073P", Number},
        {"P", "0004P", Number},
        {"12D", "0012D", Number},
        {"2006QK12", "K06Q12K", Provisional},
        {"2006QK123", "K06QC3K", Provisional},
        {"2006QK619", "K06Qz9K", Provisional},
        {"1995XA", "J95X00A", Provisional},
        {"1921AB7", "J21A07B", Provisional},
        {"C2006A1", "CK06A010", Provisional},
        {"P2010B22", "PK10B220", Provisional},
        {"2006QK620", "", None},       // a count two characters cannot hold
        {"2006 QK12", "", None},
        {"2006qk12", "", None},
        {"1920AB1", "", None},         // years 1921 to 2049 only
        {"K06Q12K", "K06Q12K", Provisional},
        {"Jupiter", "Jupiter", Provisional},  // seven characters from 'J': taken as packed
        {"CK06A010", "K06A010", Provisional}, // already packed: the comet letter is not put back
        {"Jup", "   -5", Number},
        {"Mercury", "   -1", Number},
        {"venus", "   -2", Number},
        {"MARS", "   -4", Number},
        {"Saturn", "   -6", Number},
        {"Uranus", "   -7", Number},
        {"Neptune", "   -8", Number},
        {"pluto", "   -9", Number},
        {"Pluto", "   -9", Number},        // the 'P' in front is not a comet's letter here
        {"PLUTO", "   -9", Number},
        {"Moon", "  -11", Number},
        {"Луна", "  -11", Number},
        {"Юпитер", "   -5", Number},
        {"марс", "   -4", Number},
        {"Venus Mercury", "   -2", Number}, // a later row of the table wins
        {"Mercury Venus", "   -2", Number},
        {"Moon Mars", "  -11", Number},
        {"", "", None},
        {"Ceres", "", None},
        {"-5", "", None},
    };
    for (const auto& c : cases) {
        const PackedDesignation p = PackDesignation(c.typed);
        // Number hides a provisional flag that is set as well, so the last check in the loop tests
        // for both together.
        const Kind got = p.numbered ? Number : p.provisional ? Provisional : None;
        EXPECT_EQ(p.text, c.packed) << "typed \"" << c.typed << "\"";
        EXPECT_EQ(got, c.kind) << "typed \"" << c.typed << "\": expected " << KindName(c.kind) << ", got "
                               << KindName(got);
        EXPECT_FALSE(p.numbered && p.provisional) << c.typed;
    }
}

// The file has no separators: five characters of number, then seven, or eight when the provisional
// part starts with a comet's letter. 433 alone gives 12 bytes, CK06A010 gives 13. Short numbers
// are filled with zeros on the left and long ones keep their first five characters.
TEST(DesignationTest, FileHoldsFiveThenSevenOrEightBytes)
{
    measure_test::ScopedFolders folders;
    const std::string path = folders.Path() + "desd.prp";
    const struct {
        const char* number;
        const char* provisional;
        const char* bytes;
        const char* numberAfter;
        const char* provisionalAfter;
    } cases[] = {
        {"00433", "0000000", "004330000000", "00433", "0000000"},
        {"433", "", "004330000000", "00433", "0000000"},
        {"", "K06Q12K", "00000K06Q12K", "00000", "K06Q12K"},
        {"", "", "000000000000", "00000", "0000000"},
        {"", "CK06A010", "00000CK06A010", "00000", "CK06A010"},
        {"", "PK06A01", "00000PK06A010", "00000", "PK06A010"},
        {"", "D", "00000000000D", "00000", "000000D"}, // padded on the left first: no comet then
        {"   -5", "", "   -50000000", "   -5", "0000000"},
        {"123456", "K06Q12KX", "12345K06Q12K", "12345", "K06Q12K"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.number) + "/" + c.provisional);
        DesignationFields f{c.number, c.provisional};
        SaveDesignationFields(f);
        EXPECT_EQ(ReadFile(path), c.bytes);
        // Saving also rewrites the caller's fields to the padded or cut form, so they match what a
        // later load returns.
        EXPECT_EQ(f.number, c.numberAfter);
        EXPECT_EQ(f.provisional, c.provisionalAfter);
        DesignationFields back;
        ASSERT_TRUE(LoadDesignationFields(back));
        EXPECT_EQ(back.number, c.numberAfter);
        EXPECT_EQ(back.provisional, c.provisionalAfter);
    }
}

TEST(DesignationTest, MissingShortOrCyrillicFiles)
{
    measure_test::ScopedFolders folders;
    const std::string path = folders.Path() + "desd.prp";
    DesignationFields f{"12345", "K06Q12K"};
    EXPECT_FALSE(LoadDesignationFields(f));
    // A failed load resets both fields to zeros; the caller's earlier values do not survive.
    EXPECT_EQ(f.number, "00000");
    EXPECT_EQ(f.provisional, "0000000");

    // The third file is one byte short of 12. The last has 12 bytes, enough for a plain
    // designation, but the C after the number calls for 13. Even a readable number such as 00433
    // is dropped when the rest is incomplete.
    for (const char* shortFile : {"", "00433", "00433K06Q12", "00000CK06A01"}) {
        WriteFile(path, shortFile);
        // Filled again each time, or the zeros left by the previous round would satisfy the
        // checks.
        f = {"12345", "K06Q12K"};
        EXPECT_FALSE(LoadDesignationFields(f)) << shortFile;
        EXPECT_EQ(f.number, "00000") << shortFile;
        EXPECT_EQ(f.provisional, "0000000") << shortFile;
    }

    // Longer files: what follows the fields is not read.
    WriteFile(path, "00433K06Q12Kjunk");
    ASSERT_TRUE(LoadDesignationFields(f));
    EXPECT_EQ(f.provisional, "K06Q12K");

    // Fields count characters, which the file holds as CP1251 bytes.
    f = {"Юп", ""};
    SaveDesignationFields(f);
    // Two letters, though four bytes in UTF-8, leave room for three zeros. The literal is split
    // because a hex escape would otherwise take the following zeros as its own digits.
    EXPECT_EQ(ReadFile(path), "000\xDE\xEF" "0000000");
    DesignationFields back;
    ASSERT_TRUE(LoadDesignationFields(back));
    EXPECT_EQ(back.number, "000Юп");
}

TEST(DesignationTest, AnUnwritableFileRaisesAndLeavesNoFile)
{
    measure_test::ScopedFolders folders;
    const std::string old = platform::DataFolder();
    // The folder does not exist, and saving must not create it.
    platform::SetDataFolder(folders.Path() + "missing/");
    DesignationFields f{"433", ""};
    EXPECT_THROW(SaveDesignationFields(f), platform::FileError);
    // The data folder is shared by the whole process, so it is put back here. The check above is
    // an EXPECT, which lets the test reach this line even when it fails.
    platform::SetDataFolder(old);
    EXPECT_FALSE(std::filesystem::exists(folders.Path() + "missing"));
}
