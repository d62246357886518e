/*
 * Checks the 160-byte star record, ten doubles followed by an 80-byte label, and the extract files
 * made of such records. Encoding and decoding are compared with bytes packed by another program,
 * then with single bytes at known offsets. The label also decides the epoch from which
 * RecordPositionAt applies the proper motion, so those tests set the label before they ask for a
 * position. The file tests write records one after another, close the file and read it back, with
 * an incomplete record at the end.
 */
#include "catalog/CatalogStarRecord.h"

#include "platform/File.h"
#include "platform/FileError.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace catalog;
namespace fs = std::filesystem;

using testing_support::Slurp;

namespace {

// Without the variable the path becomes "/" and the name, so the file is not found and the test
// reports the missing table, where a null pointer must not reach std::string.
std::string TestData(const std::string& name)
{
    const char* root = std::getenv("ORVELA_TESTDATA");
    return std::string(root ? root : "") + "/" + name;
}

// The process id keeps test programs running side by side apart, and the object's address
// separates two folders alive in one process. The destructor also removes the folder when an
// ASSERT leaves the test early. Do not copy a TempDir: the copy's end would delete the folder
// under the original.
struct TempDir {
    fs::path path;
    TempDir()
    {
        path = fs::temp_directory_path() /
               ("orvela-catrec-" + std::to_string(::getpid()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Copies the bytes of start without a terminator and leaves the rest of the label as it was; start
// must not be longer than the label's 80 bytes.
CatalogStarRecord WithLabel(const std::string& start)
{
    CatalogStarRecord r;
    std::memcpy(r.StarLabel.data(), start.data(), start.size());
    return r;
}

} // namespace

// The Python reference packs each record with struct.pack('<10d80s'); our
// field-by-field encoding must give the same bytes, and decoding them must
// give the same values back (bit for bit, NaN aside: none in the table).
TEST(CatalogStarRecord, BytesMatchPythonStructPack)
{
    std::ifstream text(TestData("catalog/records.txt"));
    ASSERT_TRUE(text) << "missing oracle table " << TestData("catalog/records.txt") << " (run tools/testdata.sh)";
    const std::string packed = Slurp(TestData("catalog/records.bin"));
    std::string line;
    std::size_t row = 0;
    while (std::getline(text, line)) {
        std::istringstream fields(line);
        std::string token;
        double v[10];
        for (double& value : v) {
            fields >> token;
            value = std::strtod(token.c_str(), nullptr);
        }
        std::string hex;
        fields >> hex;
        // Two digits for each of the 80 label bytes; with a shorter text the substr below would
        // run out of range and throw.
        ASSERT_EQ(hex.size(), 160u) << "row " << row;
        CatalogStarRecord r;
        r.RaMinutes = v[0];
        r.DecArcmin = v[1];
        r.PmRa = v[2];
        r.PmDec = v[3];
        // The columns follow the stored order, in which Mag2 comes before Mag1.
        r.Mag2 = v[4];
        r.Mag1 = v[5];
        r.ErrRa = v[6];
        r.ErrDec = v[7];
        r.ErrPmRa = v[8];
        r.ErrPmDec = v[9];
        for (std::size_t i = 0; i < kStarLabelSize; ++i)
            r.StarLabel[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));

        // Must come before the cut: a short file would give a short expected, and the loop below
        // would read past its end.
        ASSERT_GE(packed.size(), (row + 1) * kCatalogStarRecordSize);
        const std::string expected = packed.substr(row * kCatalogStarRecordSize, kCatalogStarRecordSize);
        const auto bytes = EncodeCatalogStarRecord(r);
        for (std::size_t i = 0; i < kCatalogStarRecordSize; ++i)
            ASSERT_EQ(bytes[i], static_cast<unsigned char>(expected[i])) << "row " << row << " byte " << i;

        // Decodes the reference bytes, not our own, so that an error made alike in both directions
        // cannot cancel out.
        const CatalogStarRecord back =
            DecodeCatalogStarRecord(reinterpret_cast<const unsigned char*>(expected.data()));
        // Compares bits by encoding again, since == takes 0.0 and -0.0 for equal.
        EXPECT_EQ(std::memcmp(EncodeCatalogStarRecord(back).data(), expected.data(), kCatalogStarRecordSize), 0)
            << "row " << row;
        EXPECT_EQ(std::signbit(back.RaMinutes), std::signbit(v[0])) << "row " << row;
        ++row;
    }
    // An empty or shortened table would pass the loop unnoticed; the row count and the exact file
    // size rule that out.
    EXPECT_EQ(row, 5u);
    EXPECT_EQ(packed.size(), row * kCatalogStarRecordSize);
}

// Golden bytes at the places that matter most to every producer: Mag2 is
// stored before Mag1, and the label starts at byte 80.
TEST(CatalogStarRecord, Mag2PrecedesMag1AndLabelFollowsTheNumbers)
{
    CatalogStarRecord r;
    r.Mag2 = 1.0;   // 00 00 00 00 00 00 F0 3F
    r.Mag1 = -2.0;  // 00 00 00 00 00 00 00 C0
    r.StarLabel[0] = 'A';
    r.StarLabel[79] = 'Z';
    const auto b = EncodeCatalogStarRecord(r);
    // The numbers are little-endian, so the sign and exponent are in the last bytes of each eight.
    // Mag2 is the fifth number and starts at 4 * 8 = 32, Mag1 at 40.
    EXPECT_EQ(b[32 + 6], 0xF0);
    EXPECT_EQ(b[32 + 7], 0x3F);
    EXPECT_EQ(b[40 + 7], 0xC0);
    EXPECT_EQ(b[80], 'A');
    EXPECT_EQ(b[159], 'Z');
    // These bytes belong to the numbers left at zero, among them the neighbours of both magnitudes
    // and the last byte before the label.
    for (int i : {0, 7, 24, 31, 48, 79})
        EXPECT_EQ(b[static_cast<std::size_t>(i)], 0) << "byte " << i;
}

TEST(CatalogStarRecord, EpochFromTheLabelMarker)
{
    // The marker must fill the label's first four bytes, and the fifth is the code. In the table a
    // 9 after a hex escape stands in a literal of its own, or it would be read as another hex
    // digit.
    const std::string m = "\xD2\xE0\xE4\xE9";
    const struct {
        std::string label;
        double epoch;
    } cases[] = {
        {m + "7", 2015.0},
        {m + "8", 2015.0},
        {m + "9", 2015.5},
        {m + "5", 2000.0},             // another catalogue code: J2000
        {m + "6", 2000.0},
        {m, 2000.0},                   // marker without a code (zero filler follows)
        {"\xD2\xE0\xE4\xE8" "9", 2000.0}, // one marker byte differs
        {"\xE0\xE4\xE9" "9", 2000.0},     // marker shifted by one byte
        {"", 2000.0},                  // the local readers' zero filler
        {"raw catalogue bytes", 2000.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordEpoch(WithLabel(c.label)), c.epoch) << "label of " << c.label.size() << " bytes";
}

TEST(CatalogStarRecord, PositionMovedByProperMotionFromItsEpoch)
{
    CatalogStarRecord r = WithLabel("\xD2\xE0\xE4\xE9" "9");
    r.RaMinutes = 600.0;   // 10 h
    r.DecArcmin = -1200.0; // -20 deg
    r.PmRa = 36.0;         // ms of time per year
    r.PmDec = -720.0;      // mas per year
    double ra = 0, dec = 0;
    RecordPositionAt(r, 2025.5, ra, dec); // 10 years after 2015.5
    // 36 ms over 10 years are 0.36 s of time, or 0.0001 h. The RA motion is added without a cosine
    // of the declination; in Dec, 7200 mas make 0.002 degrees, giving -20.002.
    EXPECT_DOUBLE_EQ(ra, 10.0 + 36.0 * 10.0 / 3600000.0);
    EXPECT_DOUBLE_EQ(dec, -20.0 - 720.0 * 10.0 / 3600000.0);

    // Clearing the label moves the epoch back to 2000.0, so no time has passed and the motions
    // still set must add nothing.
    r.StarLabel = {};
    RecordPositionAt(r, 2000.0, ra, dec); // J2000 record at its own epoch
    EXPECT_DOUBLE_EQ(ra, 10.0);
    EXPECT_DOUBLE_EQ(dec, -20.0);
}

TEST(CatalogExtractFile, WholeRecordsOnlyAndCountFromLength)
{
    EXPECT_EQ(CatalogExtractStarCount(0), 0);
    EXPECT_EQ(CatalogExtractStarCount(159), 0);
    EXPECT_EQ(CatalogExtractStarCount(160), 1);
    EXPECT_EQ(CatalogExtractStarCount(161), 1);
    EXPECT_EQ(CatalogExtractStarCount(319), 1);
    EXPECT_EQ(CatalogExtractStarCount(320), 2);
    EXPECT_EQ(CatalogExtractStarCount(-1), 0);
    // The product, 6400000000, needs more than 32 bits, so the cast has to come before the
    // multiplication.
    EXPECT_EQ(CatalogExtractStarCount(std::int64_t(160) * 40000000 + 7), 40000000);

    TempDir dir;
    const std::string path = dir / "vyb3.bin";
    CatalogStarRecord a;
    a.RaMinutes = 1.25;
    a.Mag1 = 9.5;
    {
        platform::File f(path, platform::File::Mode::Create);
        WriteCatalogStarRecord(f, a);
        f.Write("x", 1); // a 161-byte file: one record and a stray byte
    }
    ASSERT_EQ(fs::file_size(path), 161u);
    auto stars = ReadCatalogExtract(path);
    ASSERT_EQ(stars.size(), 1u);
    EXPECT_EQ(stars[0].RaMinutes, 1.25);
    EXPECT_EQ(stars[0].Mag1, 9.5);

    {
        // Create must discard the 161 bytes written before, or the read below would still find a
        // whole record.
        platform::File f(path, platform::File::Mode::Create);
        f.Write(std::string(159, '\0'));
    }
    EXPECT_TRUE(ReadCatalogExtract(path).empty());
    EXPECT_THROW(ReadCatalogExtract(dir / "missing.bin"), platform::FileError);
}

TEST(CatalogStarRecord, ExtractsOfManyBlocksReadEveryRecordInOrder)
{
    TempDir dir;
    const std::string path = dir / "vyb3.bin";
    // Two whole blocks of the reader and a few records more, then half a record.
    constexpr int kRecords = 2 * 4096 + 3;
    {
        platform::File f(path, platform::File::Mode::Create);
        for (int i = 0; i < kRecords; ++i) {
            CatalogStarRecord r;
            r.RaMinutes = i * 0.5;
            r.DecArcmin = -i;
            r.ErrPmDec = i + 0.25;
            // The two label bytes hold the low and high part of i, for 8194 the values 2 and 32,
            // at both ends of the label so that a shifted record shows.
            r.StarLabel[0] = static_cast<unsigned char>(i);
            r.StarLabel[79] = static_cast<unsigned char>(i >> 8);
            WriteCatalogStarRecord(f, r);
        }
        f.Write(std::string(80, 'x'));
    }
    const auto stars = ReadCatalogExtract(path);
    ASSERT_EQ(stars.size(), static_cast<std::size_t>(kRecords));
    int bad = -1;
    for (int i = 0; i < kRecords && bad < 0; ++i) {
        const CatalogStarRecord& r = stars[static_cast<std::size_t>(i)];
        // Exact comparison works here because halves and quarters of this size have exact binary
        // forms.
        if (r.RaMinutes != i * 0.5 || r.DecArcmin != -i || r.ErrPmDec != i + 0.25 ||
            r.StarLabel[0] != static_cast<unsigned char>(i) || r.StarLabel[79] != static_cast<unsigned char>(i >> 8))
            bad = i;
    }
    EXPECT_EQ(bad, -1) << "first record that differs";
}
