// Opening an image file: the reader chosen for each magic and extension, the
// order of the fallbacks and the result codes (with recording readers in
// place of the real ones), the clearing before a reader, what a successful
// open completes ("phw.bin", levels, bright points, a missing date), the
// ".log" records, and a real FITS file through the whole path.
#include "FitsFixtures.h"
#include "SyntheticFrames.h"

#include "settings/Properties.h"
#include "frame/ImageFrame.h"
#include "frame/ImageTimePrompt.h"
#include "frame/io/ImageReaders.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "platform/TempFolder.h"

#include <ctime>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace fs = std::filesystem;

using testing_support::Slurp;
using testing_support::TempFolder;

namespace {

void WriteBytes(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// What the recording readers saw.
struct Record {
    std::string calls;  // one letter per reader called
    int result = 0;     // what every reader returns
    bool cleared = true; // the frame was cleared before each call
    bool withDate = true;
    bool withXy = false;
    int rows = 20, cols = 30;
};
Record g_record;

bool FrameCleared(const CImageFrame& f)
{
    return f.m_strHeader.empty() && f.m_dRaMin == -100 && f.m_nMeasuredObjects == 0 && f.m_nMarkedObjects == 0 &&
           f.m_nObjectLabels == 0 && f.m_nFoundStars == 0 && f.m_nIdentifiedObjects == 0 && f.m_dNoise == -1 &&
           f.m_dSampleSigma == -1 && f.m_nYear == 0 && !f.m_bPlateSolved && !f.m_bMarkedMeasured &&
           !f.m_bFieldIdentified;
}

// A reader that notes its letter and, when it succeeds, gives the frame a
// small image with a star and (unless told otherwise) a date.
template <char Letter>
int RecordingReader(CImageFrame& f, const std::string& path)
{
    g_record.calls += Letter;
    g_record.cleared = g_record.cleared && FrameCleared(f);
    if (g_record.result != 0)
        return g_record.result;
    f.m_strPath = path;
    synthetic::Fill(f, 16, g_record.rows, g_record.cols,
                    [](int r, int c) { return (r == g_record.rows / 2 && c == g_record.cols / 2) ? 900 : (r + c) % 7; });
    if (g_record.withDate)
        f.m_nYear = 2024;
    f.m_bHasXyPosition = g_record.withXy;
    return 0;
}

class OpenImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_record = Record{};
        m_previousReaders = frame::SetImageReaders(frame::ImageReaders{
            RecordingReader<'S'>, RecordingReader<'F'>, RecordingReader<'B'>, RecordingReader<'P'>,
            RecordingReader<'I'>, RecordingReader<'J'>, RecordingReader<'T'>, RecordingReader<'M'>});
        m_previousData = platform::DataFolder();
        platform::SetDataFolder(dir.Path().string());
    }
    void TearDown() override
    {
        frame::SetImageReaders(m_previousReaders);
        platform::SetDataFolder(m_previousData);
    }

    TempFolder dir;
    frame::ImageReaders m_previousReaders{};
    std::string m_previousData;
};

TEST_F(OpenImage, ReaderByMagicThenByExtension)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* calls; // readers called, in order
        short style;       // auto-contrast style afterwards (starts at 1)
    };
    const Case cases[] = {
        {"a.fit", "ST-7 Image", "S", 1},
        {"b.st7", "SBIG", "S", 1},
        {"c.jpg", std::string("SIMPLE  =") + std::string(100, ' '), "F", 1}, // magic before name
        {"d.img", "BM\x36\x00", "B", 1},
        {"e", "BM", "B", 1},                    // a two-byte file can still be a BMP
        {"f.mfk", "ORV\x01", "P", 1},
        {"g.img", "xyz", "I", 1},
        {"g2.IMG", "xyz", "I", 1},
        {"h.jpg", "\xff\xd8\xff", "J", 2},      // a JPEG sets style 2
        {"h2.JPG", "\xff\xd8\xff", "J", 2},
        {"i.dat", "xy", "", 1},                 // two bytes, no magic, no name
        {"", "", "", 1},                        // empty file
        {"j.img.bak", "xyz", "", 1},            // the extension counts, not a part of the name
        {"run.jpgs/k", "xyz", "", 1},
        {"SIM", "SIM", "F", 1},
        {"l.SBI", "SB", "", 1},
        {"m.img", std::string("II*\0", 4), "T", 1}, // TIFF by its magic, before the name
        {"n", std::string("MM\0*", 4), "M", 1},
        {"o.tif", "II", "", 1},
        {"p.jpg", "MM*", "J", 2},               // not a TIFF mark
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_record = Record{};
        const std::string path = dir / (std::string("t/") + c.name + (c.name[0] ? "" : "empty"));
        WriteBytes(path, c.bytes);
        CProperties settings;
        settings.m_nAutoContrastStyle = 1;
        CImageFrame f;
        const int result = f.Open(path, &settings);
        EXPECT_EQ(g_record.calls, c.calls);
        EXPECT_EQ(result, *c.calls ? 0 : -1);
        EXPECT_EQ(settings.m_nAutoContrastStyle, c.style);
        EXPECT_TRUE(g_record.cleared);
        EXPECT_EQ(f.m_pSettings, &settings);
        EXPECT_EQ(f.IsLoaded(), *c.calls != 0);
    }
}

TEST_F(OpenImage, FailedReaderIsNotFollowedByTheFallbacksAndLoadsNothing)
{
    struct Case {
        const char* name;
        std::string bytes;
        int code;
        const char* calls;
    };
    const Case cases[] = {
        {"a.img", "SIMPLE", 2, "F"},   // a FITS file with a bad BITPIX named .img
        {"b.jpg", "SIMPLE", 3, "F"},
        {"c.jpg", "SIMPLE", 21, "F"},  // the user stopped the read
        {"d.img", "ORV", 12, "P"},
        {"e.jpg", "BM", 1, "B"},
        {"f.img", "raw", 7, "I"},
        {"g.jpg", "raw", 5, "J"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_record = Record{};
        g_record.result = c.code;
        const std::string path = dir / c.name;
        WriteBytes(path, c.bytes);
        fs::remove(dir / "phw.bin");
        CImageFrame f;
        EXPECT_EQ(f.Open(path, nullptr), c.code);
        EXPECT_EQ(g_record.calls, c.calls);
        EXPECT_FALSE(f.IsLoaded());
        EXPECT_FALSE(fs::exists(dir / "phw.bin"));
    }
}

// A file that fails, whatever the reason, loses nothing of the frame shown:
// its image, header, marks, path and date stay as they were.
TEST_F(OpenImage, AFileThatFailsLeavesTheFrameAsItWas)
{
    const std::string good = dir / "good.fit";
    WriteBytes(good, "SIMPLE");
    CImageFrame f;
    ASSERT_EQ(f.Open(good, nullptr), 0);
    f.m_strHeader = "OBJECT  = 'EY UMa'";
    f.AddMarkedObject(5, 6, 3);
    f.m_nYear = 2024;
    const double pixel = f.GetPixel(10, 15);
    struct Case {
        const char* name;
        std::string bytes;
        int code;
    };
    const Case cases[] = {
        {"picture.jpg", "\x89PNG", 5}, // a PNG named .jpg: the JPEG reader refuses it
        {"table.dat", "xy", -1},        // no reader at all
        {"bad.fit", "SIMPLE", 2},
        {"stopped.fit", "SIMPLE", 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_record.result = c.code < 0 ? 0 : c.code;
        WriteBytes(dir / c.name, c.bytes);
        EXPECT_EQ(f.Open(dir / c.name, nullptr), c.code);
        EXPECT_TRUE(f.IsLoaded());
        EXPECT_EQ(f.m_strPath, good);
        EXPECT_EQ(f.m_strHeader, "OBJECT  = 'EY UMa'");
        EXPECT_EQ(f.m_nMarkedObjects, 1);
        EXPECT_EQ(f.m_nYear, 2024);
        EXPECT_EQ(f.GetPixel(10, 15), pixel);
    }
    // A file that cannot be opened at all: the same.
    EXPECT_THROW(f.Open(dir / "missing.fit", nullptr), platform::FileError);
    EXPECT_EQ(f.m_nMarkedObjects, 1);
    EXPECT_EQ(f.m_strPath, good);
}

// A DataFolder where "phw.bin" cannot be written (an installed program's
// read-only folder) is told once per run; every image still opens.
TEST_F(OpenImage, AnUnwritablePhwBinIsToldOnceAndNeverStopsAnOpen)
{
    platform::SetDataFolder(dir / "no-such-folder");
    const std::string path = dir / "a.fit";
    WriteBytes(path, "SIMPLE");
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "phw.bin");
    platform::ScopedPrompter use(script);
    for (int i = 0; i < 3; ++i) {
        CImageFrame f;
        EXPECT_EQ(f.Open(path, nullptr), 0) << i;
        EXPECT_TRUE(f.IsLoaded()) << i;
    }
    EXPECT_TRUE(script.Done()) << script.Report();
}

// A full disc at "phw.bin" is told by what the file holds, what was kept
// and what to free, in the program's words; the image opens all the same.
TEST_F(OpenImage, AFullDiscAtTheSizeFileIsToldByWhatItHoldsAndWhatWasKept)
{
    const std::string data = dir.MakeFolder("data") + "/";
    platform::SetDataFolder(data);
    const std::string path = dir / "a.fit";
    WriteBytes(path, "SIMPLE");
    const std::string earlier("\x40\0\0\0\x30\0\0\0", 8);
    const std::optional<std::string> report = testing_support::ReportOfChild(
        [&] { return testing_support::MountFullDisc(data, [&] { WriteBytes(data + "phw.bin", earlier); }); },
        [&] {
            platform::ScriptedPrompter script;
            script.AnswerMessage(platform::MessageAnswer::Ok);
            platform::ScopedPrompter use(script);
            CImageFrame f;
            std::string report = f.Open(path, nullptr) == 0 && f.IsLoaded() ? "opened\n" : "not opened\n";
            if (Slurp(data + "phw.bin") != earlier)
                report += "phw.bin changed\n";
            for (const auto& asked : script.Asked())
                report += asked.text + "\n";
            return report + script.Report();
        });
    if (!report)
        GTEST_SKIP() << "no disc of its own can be mounted here (needs root)";
    EXPECT_EQ(*report, "opened\nНе удаётся записать размер последнего открытого снимка в файл " + data +
                           "phw.bin: нет места на диске.\r\nПрежний файл остался без изменений.\r\nОсвободите место "
                           "на диске, где лежит папка " + data + ".\n");
}

TEST_F(OpenImage, TruncatedPartialFrameFileIsRefusedByItsReader)
{
    frame::SetImageReaders(frame::DefaultImageReaders());
    const std::string path = dir / "c.mfk";
    WriteBytes(path, "ORV");
    CImageFrame f;
    EXPECT_EQ(f.Open(path, nullptr), 101);
    EXPECT_FALSE(f.IsLoaded());
}

TEST_F(OpenImage, SuccessWritesPhwBinAndComputesLevelsAndBrightPoints)
{
    g_record.rows = 2048;
    g_record.cols = 3056;
    const std::string path = dir / "big.fit";
    WriteBytes(path, "SIMPLE");
    CProperties settings;
    settings.m_nAutoContrastStyle = 2;
    CImageFrame f;
    f.m_dScaleX = 3;
    f.m_bFromJpeg = 1;
    f.m_bPartialFrame = 1;
    f.m_nIdentCatalogCode = 4;
    ASSERT_EQ(f.Open(path, &settings), 0);
    EXPECT_EQ(Slurp(dir / "phw.bin"), std::string("\xF0\x0B\x00\x00\x00\x08\x00\x00", 8));
    EXPECT_TRUE(f.IsLoaded());
    EXPECT_EQ(f.m_dDisplayBackground, 0.0) << "style 2: the value range";
    EXPECT_EQ(f.m_dDisplayRange, 900.0);
    EXPECT_NEAR(f.m_BrightPoints.x[0], 3056 / 2, 0.05) << "the star";
    EXPECT_NEAR(f.m_BrightPoints.y[0], 2048 / 2, 0.05);
    EXPECT_EQ(f.m_dScaleX, -1);
    EXPECT_EQ(f.m_dScaleY, -1);
    EXPECT_FALSE(f.m_bFromJpeg);
    EXPECT_FALSE(f.m_bPartialFrame);
    EXPECT_EQ(f.m_nIdentCatalogCode, 0);
    EXPECT_EQ(f.m_fileStatus.size, 6);
}

// "phw.bin" holds the size of the image opened last, whatever it held
// before (another size, the same size, a longer or a shorter file); a file
// that holds that size already is not written again; no temporary is left
// beside it.
TEST_F(OpenImage, PhwBinIsTheLastImagesSizeEveryTime)
{
    const std::string path = dir / "frame.fit";
    WriteBytes(path, "SIMPLE");
    const std::string size3056x2048("\xF0\x0B\x00\x00\x00\x08\x00\x00", 8);
    const std::string size100x50("\x64\x00\x00\x00\x32\x00\x00\x00", 8);
    struct Case {
        const char* what;
        std::string before;
        int cols, rows;
        std::string after;
        bool kept;
    } cases[] = {
        {"another size", size3056x2048, 100, 50, size100x50, false},
        {"the same size", size100x50, 100, 50, size100x50, true},
        {"the same size and more", size100x50 + "x", 100, 50, size100x50, false},
        {"a part of the same size", size100x50.substr(0, 7), 100, 50, size100x50, false},
        {"nothing", "", 3056, 2048, size3056x2048, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(dir / "phw.bin", c.before);
        struct stat before {};
        ASSERT_EQ(::stat((dir / "phw.bin").c_str(), &before), 0);
        g_record.cols = c.cols;
        g_record.rows = c.rows;
        CImageFrame f;
        ASSERT_EQ(f.Open(path, nullptr), 0);
        EXPECT_EQ(Slurp(dir / "phw.bin"), c.after);
        struct stat after {};
        ASSERT_EQ(::stat((dir / "phw.bin").c_str(), &after), 0);
        EXPECT_EQ(before.st_ino == after.st_ino, c.kept);
    }
    std::filesystem::remove(dir / "phw.bin");
    CImageFrame f;
    ASSERT_EQ(f.Open(path, nullptr), 0);
    EXPECT_EQ(Slurp(dir / "phw.bin"), size3056x2048);
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find("phw.bin.tmp"), std::string::npos) << entry.path();
}

int g_released = 0;
void CountRelease(CConstellationChart*)
{
    ++g_released;
}

TEST_F(OpenImage, SkyChartIsReleasedAtEveryOpenThatSucceeds)
{
    const SkyChartReleaser previous = GetSkyChartReleaser();
    SetSkyChartReleaser(CountRelease);
    const std::string none = dir / "x.dat";
    WriteBytes(none, "none");
    const std::string sbig = dir / "x.st7";
    WriteBytes(sbig, "ST-7 Image");
    CImageFrame f;
    static int fakeChart;
    f.m_pSkyChart = reinterpret_cast<CConstellationChart*>(&fakeChart);
    g_released = 0;
    // A file that fails leaves the frame's chart with it.
    EXPECT_EQ(f.Open(none, nullptr), -1);
    EXPECT_EQ(g_released, 0);
    EXPECT_EQ(f.m_pSkyChart, reinterpret_cast<CConstellationChart*>(&fakeChart));
    EXPECT_EQ(f.Open(sbig, nullptr), 0);
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(f.m_pSkyChart, nullptr);
    SetSkyChartReleaser(previous);
}

TEST_F(OpenImage, MissingDateIsAskedForOrTakenFromTheFileTime)
{
    const std::string path = dir / "nodate.fit";
    WriteBytes(path, "SIMPLE");

    g_record.withDate = false;
    platform::ScriptedPrompter script;
    script.AnswerDialog<frame::ImageTimePrompt>(frame::ImageTimePrompt::kDialogName,
                                                   [](frame::ImageTimePrompt& d) {
                                                       d.year = 2021;
                                                       d.month = 6;
                                                       d.day = 5;
                                                       return true;
                                                   });
    {
        platform::ScopedPrompter use(script);
        CImageFrame f;
        ASSERT_EQ(f.Open(path, nullptr), 0);
        EXPECT_EQ(f.m_strDate, "2021-06-05");
    }
    EXPECT_TRUE(script.Done()) << script.Report();

    // With XPOSITION and YPOSITION the file's modification time is the date,
    // with zeros in the two-digit fields (not "2005-3- 7").
    std::tm local{};
    local.tm_year = 2005 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 7;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 3;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    const struct timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
    g_record.withXy = true;
    CImageFrame f;
    ASSERT_EQ(f.Open(path, nullptr), 0);
    EXPECT_EQ(f.m_strDate, "2005-03-07");
    EXPECT_EQ(f.m_strTime, "09:05:03");
    EXPECT_EQ(f.m_nYear, 2005);
    EXPECT_EQ(f.m_nMonth, 3);
    EXPECT_EQ(f.m_nDay, 7);
    EXPECT_EQ(f.m_nHour, 9);
    EXPECT_DOUBLE_EQ(f.m_dJulianDate, 53436.5); // 2005-03-07 12:00 UT
}

TEST_F(OpenImage, LogFileAddsItsMeasurementRecordsToTheLoadedFrame)
{
    const std::string image = dir / "img.fit";
    WriteBytes(image, "SIMPLE");
    CImageFrame f;
    ASSERT_EQ(f.Open(image, nullptr), 0);
    f.AddMeasuredObject(1, 2, 0, 0, 0, 0, 0, 0, 5, 10, 20);
    g_record.calls.clear();

    const std::string log = dir / "results.LOG";
    WriteBytes(log, "1 3 0.1 0.2 0.3 0.4 0.5 0.6 0.7 12.5 34.25 99 x\r\n"
                    "2 1 5 6 7 8 9 10 11 12 13 14\r\n"
                    "1 0 1 2 3 4 5 6 7 -8.5 9 more text\r\n");
    ASSERT_EQ(f.Open(log, nullptr), 0);
    EXPECT_EQ(g_record.calls, "") << "no reader runs";
    EXPECT_TRUE(f.IsLoaded());
    EXPECT_EQ(f.m_nRows, 20) << "the image stays";
    ASSERT_EQ(f.m_nMeasuredObjects, 3);
    const MeasuredObjectColumns& m = f.m_MeasuredObjects;
    EXPECT_EQ(m.x[1], 12.5);
    EXPECT_EQ(m.y[1], 34.25);
    EXPECT_EQ(m.x[2], -8.5);
    EXPECT_EQ(m.y[2], 9.0);
    for (std::size_t i : {std::size_t{1}, std::size_t{2}}) {
        EXPECT_EQ(m.fit1[i], 1.0);
        EXPECT_EQ(m.fit6[i], 1.0);
        EXPECT_EQ(m.catalogIndex[i], -1);
        EXPECT_EQ(m.flux[i], 0.0);
        EXPECT_EQ(m.background[i], 0.0);
    }

    // A folder whose name holds ".log" does not make an image a log file.
    const std::string inLogs = dir / "run.logs/frame.fit";
    WriteBytes(inLogs, "SIMPLE");
    CImageFrame g;
    ASSERT_EQ(g.Open(inLogs, nullptr), 0);
    EXPECT_EQ(g_record.calls, "F");
    EXPECT_EQ(g.m_nMeasuredObjects, 0);

    CImageFrame h;
    EXPECT_THROW(h.Open(dir / "missing.log", nullptr), platform::FileError);
    EXPECT_THROW(h.Open(dir / "missing.fit", nullptr), platform::FileError);
}

// A real FITS file through the whole open: BITPIX 16 with BZERO 32768, a
// star and a date; the display levels and bright points of the image read.
// The same file named .jpg is still FITS (and the style stays); a bad
// BITPIX fails with 2 and is not tried as .img.
TEST_F(OpenImage, FitsFileThroughTheProgramsReaders)
{
    frame::SetImageReaders(frame::DefaultImageReaders());
    using namespace fits_fixtures;
    const int cols = 64, rows = 48;
    std::string data;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int physical = (r == 30 && c == 20) ? 9000 : 1000 + (r * 7 + c * 3) % 11;
            platform::AppendBE<std::int16_t>(data, static_cast<std::int16_t>(physical - 32768));
        }
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    const std::string header = Header({Primary(16, cols, rows), NumberCard("BZERO", "32768"),
                                       NumberCard("BSCALE", "1"), TextCard("DATE-OBS", "2018-04-17T03:35:22")});
    for (const char* name : {"frame.fit", "frame.jpg"}) {
        SCOPED_TRACE(name);
        const std::string path = dir / name;
        WriteFile(path, header + data);
        CProperties settings;
        settings.m_nAutoContrastStyle = 0;
        CImageFrame f;
        ASSERT_EQ(f.Open(path, &settings), 0);
        EXPECT_TRUE(f.IsLoaded());
        EXPECT_EQ(settings.m_nAutoContrastStyle, 0);
        EXPECT_EQ(f.m_strDate, "2018-04-17");
        EXPECT_EQ(f.m_nRows, rows);
        EXPECT_EQ(f.GetPixel(30, 20), 9000.0);
        EXPECT_EQ(Slurp(dir / "phw.bin"), std::string("\x40\0\0\0\x30\0\0\0", 8));
        EXPECT_NEAR(f.m_BrightPoints.x[0], 20, 0.1);
        EXPECT_NEAR(f.m_BrightPoints.y[0], 30, 0.1);
        // Style 0 on a sky of 1000 .. 1010 with one star: the tails lie on
        // the sky values, in stored units.
        EXPECT_GE(f.m_dDisplayBackground, 1000 - 32768);
        EXPECT_LE(f.m_dDisplayBackground + f.m_dDisplayRange, 9000 - 32768);
    }

    std::string bad = Header({Card("SIMPLE  =                    T"), NumberCard("BITPIX", "12"),
                              NumberCard("NAXIS", "2"), NumberCard("NAXIS1", "4"), NumberCard("NAXIS2", "4")});
    WriteFile(dir / "bad.img", bad + std::string(2880, '\0'));
    CImageFrame f;
    EXPECT_EQ(f.Open(dir / "bad.img", nullptr), 2);
    EXPECT_FALSE(f.IsLoaded());
}

} // namespace
