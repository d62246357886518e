/*
 * Drives the synthetic frame generator from its two ends. One path turns data/gen.bin, a 64-byte
 * head followed by star records, into three FITS frames under results; the other turns gen.txt and
 * a catalogue extract into that gen.bin. Each test that touches files works in its own
 * ScopedFolders, and messages and the catalogue dialog are answered by a ScriptedPrompter, whose
 * Done() shows that every queued answer was used. Pixels depend on the shared random sequence, so
 * ResetRand must come right before a generation whose pixels are compared.
 */
#include "ops/SyntheticImages.h"

#include "PromptedTestImagesHost.h"
#include "ScopedFolders.h"
#include "TestData.h"
#include "catalog/CatalogPrompts.h"
#include "catalog/CatalogStarRecord.h"
#include "frame/ImageFrame.h"
#include "platform/ByteOrder.h"
#include "platform/Random.h"
#include "platform/ScriptedPrompter.h"
#include "settings/Properties.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Messages and the catalogue dialog through the scripted prompter.
PromptedTestImagesHost prompted;

namespace fs = std::filesystem;
using testing_support::ScopedFolders;

// The position in this array is the frame index j, which also picks the oracle's _0, _1 and _2
// files, so the order matters.
const char* const kFrames[3] = {"1146_3.fit", "1146_4.fit", "1146_5.fit"};

// The data unit of a FITS file: what follows the header block holding END.
std::string DataUnit(const std::string& file)
{
    // Header cards are 80 bytes and the header is padded to whole 2880-byte blocks, so the data
    // starts at the next block after the one holding END. With END at byte 2960, 2960 / 2880 + 1 =
    // 2 and the data starts at 5760; with END as the last card of the first block, at 2800, it
    // starts at 2880. The keyword is compared with its padding, so a longer word starting with END
    // does not match.
    for (std::size_t card = 0; card + 80 <= file.size(); card += 80)
        if (file.compare(card, 8, "END     ") == 0)
            return file.substr((card / 2880 + 1) * 2880);
    // Without an END card the result is empty, which the caller's size assertion turns into a
    // failure.
    return {};
}

// Makes dir the current folder for the life of the object. The current folder belongs to the whole
// process, so other threads see the change too. Declare it after the ScopedFolders it points into:
// it is then destroyed first, and the old folder is back before the scoped one goes.
class InFolder {
public:
    // The old folder is saved in the initialiser, before the body changes it. If the change
    // throws, the destructor does not run, and there is nothing to restore.
    explicit InFolder(const fs::path& dir) : m_old(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(m_old); }

private:
    fs::path m_old;
};

// The three frames of the oracle's track files, pixel for pixel: the whole
// generator (draw order, projection, profile, clipping) against an
// independent implementation.
TEST(SyntheticImages, FramesMatchTheOraclePixelForPixel)
{
    // The file "done" marks the fixture folder. Cutting its four letters off the path leaves the
    // folder with its trailing slash, ready for names to be appended.
    const std::string done = testing_support::TestDataPath("synthetic/done");
    ASSERT_TRUE(fs::exists(done));
    const std::string dir = done.substr(0, done.size() - 4);
    for (const char* name : {"empty", "field"}) {
        ScopedFolders folders;
        folders.Write("data/gen.bin", testing_support::Slurp(dir + name + ".bin"));
        platform::ScriptedPrompter script;
        platform::ScopedPrompter use(script);
        // Both cases must start from the same point of the random sequence; without this the
        // second would go on from the draws of the first and differ from the oracle.
        platform::ResetRand();
        ASSERT_EQ(ops::GenerateTestImages(prompted), 0) << script.Report();
        for (int j = 0; j < 3; ++j) {
            const std::string data = DataUnit(folders.Read(std::string("results/") + kFrames[j]));
            const std::string expected = testing_support::Slurp(dir + name + "_" + std::to_string(j) + ".i16");
            ASSERT_EQ(expected.size(), 1024u * 1024u * 2u);
            // The data unit may be longer than the pixels, since FITS pads it to whole blocks:
            // 2097152 bytes of pixels take 729 blocks, or 2099520 bytes. Only the pixels are
            // compared.
            ASSERT_GE(data.size(), expected.size()) << name << " frame " << j;
            int differing = 0;
            for (std::size_t p = 0; p < expected.size() / 2; ++p) {
                // FITS stores integers with the high byte first, while the oracle's files hold the
                // low byte first, so the two sides need different readers.
                const auto got = platform::ReadBE<std::int16_t>(data.data() + 2 * p);
                const auto want = platform::ReadLE<std::int16_t>(expected.data() + 2 * p);
                // The count goes up only for a differing pixel, because && stops before it when
                // the two agree. The first five are reported one by one and the rest only counted,
                // so a shifted frame does not flood the log. Pixels run row by row: p = 2050 is
                // row 2, column 2.
                if (got != want && differing++ < 5)
                    ADD_FAILURE() << name << " frame " << j << " row " << p / 1024 << " col " << p % 1024
                                  << ": expected " << want << ", got " << got;
            }
            EXPECT_EQ(differing, 0) << name << " frame " << j;
        }
        EXPECT_TRUE(script.Done()) << script.Report();
    }
}

// Reads a text table of numbers separated by white space, taking columns numbers for each row.
// columns must not exceed 4, the width of the array; the entries beyond it stay 0. Reading ends at
// the end of the text or at the first word that is not a number.
std::vector<std::array<double, 4>> Table(const std::string& path, int columns)
{
    std::vector<std::array<double, 4>> rows;
    std::istringstream in(testing_support::Slurp(path));
    std::array<double, 4> row{};
    for (;;) {
        for (int c = 0; c < columns; ++c)
            in >> row[static_cast<std::size_t>(c)];
        // Tested after a whole row, so an incomplete last row is dropped. A complete last row
        // without a final newline is kept, since reaching the end while reading a number does not
        // by itself make the stream fail.
        if (!in)
            break;
        rows.push_back(row);
    }
    return rows;
}

// Source Extractor on the field frames (the oracle's, which the test above
// holds equal to ours): every star above signal-to-noise 20 and 30 px inside
// the frame lies where the plate constants and the rotation put it. The
// tolerance 0.3 px covers the drawn 0.1-px shift of each object (0.07 px per
// axis) and the centroid noise; the star on the edge, cut by it, is left out.
// The moving object moves by its track between the first and last frame.
TEST(SyntheticImages, SourceExtractorFindsTheStarsWhereThePlatePutsThem)
{
    const std::string done = testing_support::TestDataPath("synthetic/done");
    const std::string dir = done.substr(0, done.size() - 4);
    // Measured place of the moving object, in the first frame at [0] and in the last at [1]; j / 2
    // maps frames 0 and 2 to these.
    std::array<double, 2> mover[2] = {};
    for (int j : {0, 2}) {
        const auto expected = Table(dir + "field_" + std::to_string(j) + ".pos", 3);
        const auto found = Table(dir + "field_" + std::to_string(j) + ".se", 4);
        ASSERT_EQ(expected.size(), 31u);
        int checked = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& e = expected[i];
            // Stays this large when no detection is strong enough, so a missing star fails the
            // distance check below instead of passing unseen.
            double best = 1e9;
            std::array<double, 2> at{};
            for (const auto& f : found) {
                // Source Extractor numbers pixels from 1 and the expected positions count from 0,
                // hence the - 1 on both axes.
                const double d = std::hypot(f[0] - 1 - e[0], f[1] - 1 - e[1]);
                // Columns 2 and 3 are used as signal and its error. Comparing with the product
                // keeps faint detections out without dividing by an error that could be 0.
                if (d < best && f[2] > 20 * f[3]) {
                    best = d;
                    at = {f[0] - 1, f[1] - 1};
                }
            }
            // 994 is 1024 - 30, so the margin is the same on all four sides.
            const bool inside = e[0] >= 30 && e[0] < 994 && e[1] >= 30 && e[1] < 994;
            // The moving object is the last row of the .pos table. Its place is kept before the
            // margin test, so that the motion check has it even if it lies near an edge.
            if (i + 1 == expected.size())
                mover[j / 2] = at;
            if (!inside)
                continue;
            EXPECT_LT(best, 0.3) << "frame " << j << " object " << i << " at " << e[0] << ", " << e[1];
            ++checked;
        }
        // Guards against a pass with hardly anything compared: of the 31 objects at most three may
        // fall outside the margin.
        EXPECT_GE(checked, 28) << "frame " << j;
    }
    // Plain auto copies the last row; a reference would dangle, because the table returned by
    // Table is gone at the end of the statement. The size assertion in the loop has already shown
    // that both tables have rows.
    const auto e0 = Table(dir + "field_0.pos", 3).back(), e2 = Table(dir + "field_2.pos", 3).back();
    EXPECT_NEAR(mover[1][0] - mover[0][0], e2[0] - e0[0], 0.3);
    EXPECT_NEAR(mover[1][1] - mover[0][1], e2[1] - e0[1], 0.3);
    // Without this a track that stands still would satisfy the two checks above with differences
    // near 0.
    EXPECT_GT(std::hypot(e2[0] - e0[0], e2[1] - e0[1]), 10.0) << "the track should move the object";
}

// The headers as a FITS reader sees them.
TEST(SyntheticImages, HeadersReadByAstropy)
{
    if (!fs::exists("/usr/bin/python3"))
        GTEST_SKIP() << "no /usr/bin/python3";
    ScopedFolders folders;
    ops::TestImageTrack track;
    track.year = 2021;
    track.month = 3;
    // 63/64 of a day is 85050 seconds. It is exact in binary, so no rounding enters the expected
    // times.
    track.day = 14 + 63.0 / 64;  // 23:37:30
    track.ra = 5.5;
    track.dec = -5.5;
    track.mag = 14;
    // A head with no star records is a whole track file; the frames then hold just the moving
    // object.
    folders.Write("data/gen.bin", ops::EncodeTestTrack(track));
    platform::ResetRand();
    ASSERT_EQ(ops::GenerateTestImages(prompted), 0);
    // Prints one line for each frame. BZERO falls back to the integer 0, so the 0.0 expected below
    // shows that the card is really in the header. Line breaks within HISTORY become spaces to
    // keep each frame on its line.
    const std::string script =
        "import sys\nfrom astropy.io import fits\n"
        "for p in sys.argv[1:]:\n"
        "    h = fits.getheader(p)\n"
        "    print(h['BITPIX'], h['NAXIS1'], h['NAXIS2'], h.get('BZERO', 0), h['DATE-OBS'], h['TIME-OBS'],"
        " h['EXPTIME'], h['TEMPERAT'], h['INSTRUME'], str(h['HISTORY']).replace('\\n', ' '))\n";
    folders.Write("h.py", script);
    std::string cmd = "/usr/bin/python3 " + (folders.Root() / "h.py").string();
    for (const char* f : kFrames)
        cmd += " " + (folders.Root() / "results" / f).string();
    // pclose is the deleter, so the pipe is closed on every way out of the test; unique_ptr does
    // not call it on a null pointer. With 2>&1 a Python error lands in out and shows up in the
    // failed comparison.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((cmd + " 2>&1").c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, pipe.get()))
        out += buf;
    // The equals sign and the quotes belong to the HISTORY text: for that keyword FITS takes the
    // rest of the card as free text, not as a value.
    const std::string tail = " 15.0 -50.0 CCD = 'This not real image. This image was generated by Orvela.'\n";
    EXPECT_EQ(out, "16 1024 1024 0.0 2021-03-14 23:37:30.00" + tail + "16 1024 1024 0.0 2021-03-14 23:57:30.00" +
                       tail + "16 1024 1024 0.0 2021-03-15 00:17:30.00" + tail);
}

// A frame taken after midnight carries the next day's date, not hour 24.
TEST(SyntheticImages, FrameTimesPastMidnightAdvanceTheDate)
{
    // Frame j is taken 20 minutes times j after the track's time, so 23:37:30 becomes 00:17:30 of
    // the next day at j = 2. The cases cross the end of a year, of a 30-day month and of February
    // in a leap and a common year. The last two straddle the rounding to hundredths: 14.9999998 is
    // 0.017 s before midnight and stays on the 14th, while 14.99999999999 is under a microsecond
    // before it and must carry into the 15th.
    struct Case {
        double year, month, day;
        int j;
        const char* date;
        const char* time;
    } cases[] = {
        {2021, 3, 14 + 63.0 / 64, 0, "2021-03-14", "23:37:30.00"},
        {2021, 3, 14 + 63.0 / 64, 1, "2021-03-14", "23:57:30.00"},
        {2021, 3, 14 + 63.0 / 64, 2, "2021-03-15", "00:17:30.00"},
        {2021, 12, 31 + 63.0 / 64, 2, "2022-01-01", "00:17:30.00"},
        {2024, 2, 28 + 63.0 / 64, 2, "2024-02-29", "00:17:30.00"},
        {2023, 2, 28 + 63.0 / 64, 2, "2023-03-01", "00:17:30.00"},
        {2021, 4, 30 + 63.0 / 64, 2, "2021-05-01", "00:17:30.00"},
        // A time a hair below a whole minute reads as that minute, not as
        // second 60 of the one before.
        {805, 1, 2.25, 1, "0805-01-02", "06:20:00.00"},
        {2021, 3, 14.9999998, 0, "2021-03-14", "23:59:59.98"},
        {2021, 3, 14.99999999999, 0, "2021-03-15", "00:00:00.00"},
    };
    for (const Case& c : cases) {
        ops::TestImageTrack track;
        track.year = c.year;
        track.month = c.month;
        track.day = c.day;
        CImageFrame frame;
        ops::SetTestFrameTime(frame, track, c.j);
        EXPECT_EQ(frame.m_strDate, c.date) << c.day << " frame " << c.j;
        EXPECT_EQ(frame.m_strTime, c.time) << c.day << " frame " << c.j;
    }
}

// Track files that are not a head and whole records: a message, no frame.
TEST(SyntheticImages, DamagedTrackFileWritesNothing)
{
    // The head is 64 bytes and a record 160. The lengths cover no data, a cut head, one byte after
    // the head, a record one byte short, a record one byte over, and two records and a half.
    for (std::size_t length : {0u, 8u, 63u, 64u + 1u, 64u + 159u, 64u + 161u, 64u + 320u + 80u}) {
        ScopedFolders folders;
        folders.Write("data/gen.bin", std::string(length, '\0'));
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, "gen.bin");
        platform::ScopedPrompter use(script);
        EXPECT_EQ(ops::GenerateTestImages(prompted), -1) << length;
        EXPECT_TRUE(script.Done()) << length << ": " << script.Report();
        for (const char* f : kFrames)
            EXPECT_FALSE(folders.Exists(std::string("results/") + f)) << length;
    }
    // A gen.bin that does not exist gives the same result as a damaged one: a message and -1.
    ScopedFolders folders;
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "gen.bin");
    platform::ScopedPrompter use(script);
    EXPECT_EQ(ops::GenerateTestImages(prompted), -1);
    EXPECT_TRUE(script.Done()) << script.Report();
}

// Heads that cannot be drawn (a date outside the calendar, a number that is
// not finite): a message, no frame, and no loop or cast on them.
TEST(SyntheticImages, ImplausibleTrackHeadWritesNothing)
{
    const double nan = std::nan("");
    // Fields in file order: year, month, day, right ascension, declination, magnitude, and the
    // daily motion in each coordinate. Each row spoils one field and leaves the others plausible,
    // so the refusal can come only from that field.
    const double heads[][8] = {
        {2021, 13, 14.5, 5.5, -5.5, 14, 0, 0}, {2021, 0, 14.5, 5.5, -5.5, 14, 0, 0},
        {2021, 3, 0.5, 5.5, -5.5, 14, 0, 0},   {2021, 3, 1e300, 5.5, -5.5, 14, 0, 0},
        {1e300, 3, 14.5, 5.5, -5.5, 14, 0, 0}, {2021, 3, 14.5, nan, -5.5, 14, 0, 0},
        {2021, 3, 14.5, 5.5, -5.5, 14, HUGE_VAL, 0},
    };
    for (const auto& h : heads) {
        ScopedFolders folders;
        std::string bytes;
        // Eight doubles make exactly 64 bytes, so these files pass the length check and reach the
        // check of the values. The message expected below differs from that of a damaged file and
        // shows which check refused.
        for (double v : h)
            platform::AppendLE(bytes, v);
        folders.Write("data/gen.bin", bytes);
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, "no valid date or position");
        platform::ScopedPrompter use(script);
        EXPECT_EQ(ops::GenerateTestImages(prompted), -1) << h[0] << " " << h[1] << " " << h[2];
        EXPECT_TRUE(script.Done()) << script.Report();
        EXPECT_FALSE(folders.Exists("results/1146_3.fit"));
    }
}

// gen.txt lines that give no track.
TEST(SyntheticImages, PositionsWithoutATrackAreRefused)
{
    // In turn: an empty file, text without numbers, a single position, two positions at the same
    // moment, and a month 13. One position gives no motion, and two at one moment would mean
    // dividing by a time difference of 0.
    for (const char* text : {"", "no numbers here\r\n", "2021 3 14.5 5 30 0 -5 -30 0 14\r\n",
                             "2021 3 14.5 5 30 0 -5 -30 0 14\r\n2021 3 14.5 5 31 0 -5 -30 0 14\r\n",
                             "2021 13 14.5 5 30 0 -5 -30 0 14\r\n2021 3 15.5 5 31 0 -5 -30 0 14\r\n"}) {
        ScopedFolders folders;
        folders.Write("gen.txt", text);
        ops::TestImageTrack t;
        std::string error;
        EXPECT_FALSE(ops::ReadTestPositions((folders.Root() / "gen.txt").string(), t, error)) << text;
        EXPECT_NE(error.find("gen.txt"), std::string::npos) << text;
    }
}

// Pins the byte layout as well as the round trip: right ascension is the fourth double, at byte
// 24, and its motion the seventh, at byte 48. A reader and writer that were both wrong in the same
// way would still fail here.
TEST(SyntheticImages, TrackFileRoundTripsItsRecords)
{
    ScopedFolders folders;
    ops::TestImageTrack track;
    track.year = 2021;
    track.month = 1;
    track.day = 1;
    track.ra = 23.99;
    track.dRa = -0.5;
    catalog::CatalogStarRecord star;
    // Records hold minutes of time and minutes of arc, while the track holds hours and degrees:
    // 330 is 5.5 h and -330 is -5.5 degrees.
    star.RaMinutes = 330;
    star.DecArcmin = -330;
    star.Mag1 = 12.5;
    star.PmRa = 7;
    std::string bytes = ops::EncodeTestTrack(track);
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(platform::ReadLE<double>(bytes.data()), 2021.0);
    EXPECT_EQ(platform::ReadLE<double>(bytes.data() + 24), 23.99);
    EXPECT_EQ(platform::ReadLE<double>(bytes.data() + 48), -0.5);
    const auto record = catalog::EncodeCatalogStarRecord(star);
    bytes.append(record.begin(), record.end());
    // The second record shows that the reader steps by the right record size; a wrong step would
    // spoil records[1].
    bytes.append(record.begin(), record.end());
    folders.Write("data/gen.bin", bytes);
    ops::TestImageTrack read;
    std::vector<catalog::CatalogStarRecord> records;
    std::string error;
    ASSERT_TRUE(ops::ReadTestTrackFile(folders.Root() / "data/gen.bin", read, records, error)) << error;
    EXPECT_EQ(read.ra, 23.99);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].Mag1, 12.5);
    // Stars first, at the epoch by their proper motion; the object last.
    const auto objects = ops::TestImageObjects(read, records);
    // Two stars and the moving object. The star has a proper motion in right ascension only, so
    // its declination must stay at -5.5.
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[2].ra, 23.99);
    EXPECT_NEAR(objects[0].dec, -5.5, 1e-12);
}

// gen.txt: southern declinations signed on each part, RA motion over 0 h the
// short way round.
TEST(SyntheticImages, PositionsFromGenTxt)
{
    // The position comes from the first line, the magnitude from the second, and the motion is the
    // difference per day. From 23h59m to 0h01m in a day is +2/60 h, not nearly -24 h. In the last
    // case 30 s of right ascension pass in a quarter of a day, hence the factor 4.
    struct Case {
        const char* text;
        double ra, dec, mag, dRa, dDec;
    } cases[] = {
        {"2021 3 14.5 5 30 0 -5 -30 0 14.0\r\n2021 3 15.5 5 31 0 -5 -29 0 14.5\r\n", 5.5, -5.5, 14.5, 1.0 / 60,
         1.0 / 60},
        {"2021 3 14.5 23 59 0 10 0 0 15\r\n2021 3 15.5 0 1 0 10 0 0 15\r\n", 23 + 59.0 / 60, 10, 15, 2.0 / 60, 0},
        {"2021 3 14.5 0 1 0 10 0 0 15\r\n2021 3 15.5 23 59 0 10 0 0 15\r\n", 1.0 / 60, 10, 15, -2.0 / 60, 0},
        {"2021 3 14.5 5 30 0 -5 -30 0 14.0\r\n2021 3 14.75 5 30 30 -5 -30 0 13\r\n", 5.5, -5.5, 13,
         (30.0 / 3600) * 4, 0},
    };
    for (const Case& c : cases) {
        ScopedFolders folders;
        folders.Write("gen.txt", c.text);
        ops::TestImageTrack t;
        std::string error;
        ASSERT_TRUE(ops::ReadTestPositions((folders.Root() / "gen.txt").string(), t, error)) << error;
        EXPECT_NEAR(t.ra, c.ra, 1e-12) << c.text;
        EXPECT_NEAR(t.dec, c.dec, 1e-12) << c.text;
        EXPECT_EQ(t.mag, c.mag) << c.text;
        EXPECT_NEAR(t.dRa, c.dRa, 1e-9) << c.text;
        EXPECT_NEAR(t.dDec, c.dDec, 1e-9) << c.text;
        EXPECT_EQ(t.year, 2021);
        EXPECT_EQ(t.month, 3);
    }
}

// The preparation: the notice, the dialog preset with the field of gen.txt
// (south flag set for a southern field), the extraction at the dialog's
// request. Without a catalogue on disc the extraction leaves no extract: its
// file error ends the run and no gen.bin is written.
TEST(SyntheticImages, PreparationWritesHeadAndExtract)
{
    // The same messages and the same -1 are expected whether the dialog is accepted or cancelled;
    // the stored extract centre is checked only for the accepted one.
    for (bool cancel : {false, true}) {
        ScopedFolders folders;
        folders.Write("gen.txt", "2021 3 14.5 5 30 15.5 -5 -30 -20.7 14.0\r\n2021 3 15.5 5 31 0 -5 -29 0 14.5\r\n");
        InFolder here(folders.Root());
        CProperties settings;
        catalog::CatalogQueryPrompt seen;
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok,
                             "Для генерации изображений используется\r\nвремя и координаты малой планеты из файла "
                             "gen.txt\r\nВ нем должно быть две строчки формата\r\nYear month day rah ram ras dcg "
                             "dcm dcs m\r\n")
            .AnswerDialog<catalog::CatalogQueryPrompt>(catalog::CatalogQueryPrompt::kDialogName,
                                                       [&](catalog::CatalogQueryPrompt& p) {
                                                           // Copied before the request is filled in, so seen
                                                           // holds what the program preset and not the answers
                                                           // given here.
                                                           seen = p;
                                                           p.request.Code = catalog::CatalogHipparcos;
                                                           p.request.Source = catalog::SourceHardDisc;
                                                           p.request.RaCenter = 330.25;
                                                           p.request.DecCenter = -330.5;
                                                           p.request.RaSize = p.request.DecSize = 30;
                                                           p.request.MagMax = 20;
                                                           return !cancel;
                                                       })
            .AnswerMessage(platform::MessageAnswer::Ok, "нет такого файла или папки")
            .AnswerMessage(platform::MessageAnswer::Ok, "0 stars found.")
            .AnswerMessage(platform::MessageAnswer::Ok, "vyb3.bin: cannot be read");
        platform::ScopedPrompter use(script);
        EXPECT_EQ(ops::PrepareTestImages(settings, prompted), -1) << script.Report();
        EXPECT_TRUE(script.Done()) << script.Report();
        EXPECT_EQ(seen.fieldWidth, 1945.6);
        EXPECT_EQ(seen.fieldHeight, 1945.6);
        EXPECT_EQ(seen.hasImageCentre, 1);
        EXPECT_EQ(seen.raHours, 5);
        EXPECT_EQ(seen.raMinutes, 30);
        EXPECT_NEAR(seen.raSeconds, 15.5, 1e-6);
        EXPECT_EQ(seen.decDegrees, 5);
        EXPECT_EQ(seen.decMinutes, 30);
        // The 20.7 seconds of gen.txt are cut to 20, not rounded to 21, while right ascension
        // keeps its fraction. The declination parts arrive without sign, and decNegative alone
        // carries the south.
        EXPECT_EQ(seen.decSeconds, 20);
        EXPECT_EQ(seen.decNegative, 1);
        if (!cancel) {
            // The request is in minutes and the settings in hours and degrees, so both centres are
            // divided by 60.
            EXPECT_EQ(settings.m_dExtractCenterRa, 330.25 / 60);
            EXPECT_EQ(settings.m_dExtractCenterDec, -330.5 / 60);
        }
        EXPECT_FALSE(folders.Exists("data/gen.bin"));
    }
}

// With a catalogue: the extract of the dialog's field, and gen.bin = the head
// + the extract byte for byte.
TEST(SyntheticImages, PreparationWritesTrackAndExtract)
{
    ScopedFolders folders;
    folders.Write("gen.txt", "2021 3 14.5 4 36 0 16 30 0 14.0\r\n2021 3 14.75 4 36 30 16 31 0 14.5\r\n");
    fs::copy_file(testing_support::TestDataPath("tycho/tabhip.fdb"), folders.Root() / "data/tabhip.fdb");
    InFolder here(folders.Root());
    CProperties settings;
    settings.m_strHipparcosFolder = testing_support::TestDataPath("tycho/hip");
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "gen.txt")
        .AnswerDialog<catalog::CatalogQueryPrompt>(catalog::CatalogQueryPrompt::kDialogName,
                                                   [&](catalog::CatalogQueryPrompt& p) {
                                                       // The field of the catalogue fixture.
                                                       p.request.Code = catalog::CatalogHipparcos;
                                                       p.request.Source = catalog::SourceHardDisc;
                                                       // 276 minutes is 4h36m and 990 arc minutes is 16.5
                                                       // degrees, the first position in gen.txt.
                                                       p.request.RaCenter = 276;
                                                       p.request.DecCenter = 990;
                                                       p.request.RaSize = 40;
                                                       p.request.DecSize = 1200;
                                                       p.request.MagMax = 20;
                                                       return true;
                                                   })
        .AnswerMessage(platform::MessageAnswer::Ok, "13 stars found.");
    platform::ScopedPrompter use(script);
    ASSERT_EQ(ops::PrepareTestImages(settings, prompted), 0) << script.Report();
    EXPECT_TRUE(script.Done()) << script.Report();
    const std::string extract = testing_support::Slurp(testing_support::TestDataPath("tycho/expect/hipfield.bin"));
    ASSERT_EQ(extract.size(), 13 * catalog::kCatalogStarRecordSize);
    // Compared as a truth value, so that a mismatch does not print the binary contents.
    EXPECT_TRUE(folders.Read("data/vyb3.bin") == extract);
    const std::string gen = folders.Read("data/gen.bin");
    ASSERT_EQ(gen.size(), 64 + extract.size());
    EXPECT_TRUE(gen.substr(64) == extract);
    // The motion covers a quarter of a day: 30 s of right ascension is 0.5/60 h and one arc minute
    // is 1/60 degree, each times 4 for a full day. The magnitude 14.5 is that of the second line.
    const double head[8] = {2021, 3, 14.5, 4.6, 16.5, 14.5, (0.5 / 60) * 4, (1.0 / 60) * 4};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(platform::ReadLE<double>(gen.data() + 8 * i), head[i], 1e-9) << "field " << i;
    EXPECT_EQ(settings.m_dExtractCenterRa, 276 / 60.0);
    EXPECT_EQ(settings.m_dExtractCenterDec, 990 / 60.0);
}

// Without gen.txt: the file error, and no gen.bin.
TEST(SyntheticImages, PreparationWithoutPositionsWritesNothing)
{
    ScopedFolders folders;
    InFolder here(folders.Root());
    CProperties settings;
    platform::ScriptedPrompter script;
    // The first message is the notice, which names gen.txt at the end of a line; the second is the
    // file error. No dialog answer is queued, as the run is to end before the catalogue dialog.
    script.AnswerMessage(platform::MessageAnswer::Ok, "gen.txt\r\n").AnswerMessage(platform::MessageAnswer::Ok,
                                                                                    "gen.txt");
    platform::ScopedPrompter use(script);
    EXPECT_EQ(ops::PrepareTestImages(settings, prompted), -1);
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_FALSE(folders.Exists("data/gen.bin"));
}

// The noise is the sum of six draws, each from 0 to 32767, scaled to 0..6 and shifted to lie
// around 0 between -3 and 3. The sequence is reset twice so that SyntheticNoise uses the same six
// draws as the loop: 86235 / 32767 - 3 is about -0.368. The fixed sum also pins the generator
// itself, on which the pixel comparison with the oracle depends.
TEST(SyntheticImages, NoiseIsSixDrawsOfTheGenerator)
{
    platform::ResetRand();
    int sum = 0;
    for (int i = 0; i < 6; ++i)
        sum += platform::Rand();
    platform::ResetRand();
    EXPECT_EQ(ops::SyntheticNoise(), sum / 32767.0 - 3.0);
    // 41 + 18467 + 6334 + 26500 + 19169 + 15724 from a fresh start.
    EXPECT_EQ(sum, 86235);
}

} // namespace
