// Reading FITS files: every BITPIX against astropy's stored values, the
// header blocks, damaged and lying files, the unsigned marker, a part of
// the image, and Abort.
#include "frame/ImageFrame.h"

#include "settings/Properties.h"
#include "frame/io/FitsKeywords.h"
#include "frame/io/PartLoadPrompt.h"
#include "platform/Cp1251.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/ProgressTracker.h"
#include "platform/ScriptedPrompter.h"
#include "platform/TempFolder.h"

#include "FitsFixtures.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace fits_fixtures;
using testing_support::TempFolder;
using testing_support::TestDataPath;

// Binary mode keeps every byte as it lies on disk. A file that cannot be opened gives an empty
// string, not an error, so a missing .raw file shows up as a mismatch in the comparison.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes of the frame's rows, in row order.
std::string StoredBytes(const CImageFrame& f)
{
    // The width must be that of an element in memory, not in the file: BITPIX 8 pixels lie in the
    // same short rows as BITPIX 16 ones. The bytes go out in the machine's own order, so the .raw
    // files have to hold that order too.
    const std::size_t rowBytes = static_cast<std::size_t>(f.m_nCols) * frame::PixelElementSize(f.m_nBitpix);
    std::string out;
    for (int r = 0; r < f.m_nRows; ++r) {
        const void* row = nullptr;
        // Only the row table that matches m_nBitpix is read. A value outside these six would leave
        // row null for the append below.
        switch (f.m_nBitpix) {
        case 8:
        case 16: row = f.m_ppShortRows[r]; break;
        case 32: row = f.m_ppIntRows[r]; break;
        case 64: row = f.m_ppInt64Rows[r]; break;
        case -32: row = f.m_ppFloatRows[r]; break;
        case -64: row = f.m_ppDoubleRows[r]; break;
        }
        out.append(static_cast<const char*>(row), rowBytes);
    }
    return out;
}

TEST(FitsReader, EveryFixtureGivesAstropysStoredValuesExactly)
{
    std::ifstream table(TestDataPath("fits/images.txt"));
    int files = 0;
    std::string line;
    // One line of the table describes one image, its numbers in the order of the extraction below.
    // The name leads to both the .fits file and the .raw file of expected values.
    while (std::getline(table, line)) {
        std::istringstream in(line);
        std::string name;
        int cols, rows, bitpix;
        double bzero, bscale, low, high;
        std::size_t dataStart;
        in >> name >> cols >> rows >> bitpix >> bzero >> bscale >> low >> high >> dataStart;
        CImageFrame f;
        const std::string path = TestDataPath("fits/" + name + ".fits");
        // ASSERT ends the whole test here, because after a failed read there may be no rows for
        // StoredBytes to walk.
        ASSERT_EQ(f.ReadFits(path), 0) << name;
        ++files;
        EXPECT_EQ(f.m_nBitpix, bitpix) << name;
        EXPECT_EQ(f.m_nCols, cols) << name;
        EXPECT_EQ(f.m_nRows, rows) << name;
        EXPECT_EQ(f.m_dBZero, bzero) << name;
        EXPECT_EQ(f.m_dBScale, bscale) << name;
        // The range is compared exactly, so the table must give low and high with enough digits to
        // come back as the same double.
        EXPECT_EQ(f.m_dMinValue, low) << name;
        EXPECT_EQ(f.m_dMaxValue, high) << name;
        // A fresh read starts the display at the lowest value and spreads it over the full range:
        // background = low, range = high - low.
        EXPECT_EQ(f.m_dDisplayBackground, low) << name;
        EXPECT_EQ(f.m_dDisplayRange, high - low) << name;
        EXPECT_EQ(f.m_strHeader.size(), dataStart) << name << ": the header is every block up to END";
        EXPECT_EQ(f.m_strPath, path);
        // EXPECT_TRUE around == instead of EXPECT_EQ, so that a failure prints the name and not
        // two whole images of binary data.
        EXPECT_TRUE(StoredBytes(f) == ReadAll(TestDataPath("fits/" + name + ".raw")))
            << name << ": stored values differ from astropy's";
    }
    // Without this count a missing or empty table would pass, since the loop would not run once.
    EXPECT_GE(files, 20);
}

TEST(FitsReader, CardValuesAsAstropyReadsThem)
{
    std::ifstream table(TestDataPath("fits/cards.txt"));
    std::string line;
    int cards = 0;
    while (std::getline(table, line)) {
        std::istringstream in(line);
        std::string name, key, value;
        in >> name >> key;
        // The value is the rest of the line, so it may contain blanks; std::ws only skips the gap
        // after the key.
        std::getline(in >> std::ws, value);
        CImageFrame f;
        ASSERT_EQ(f.ReadFitsHeaderOnly(TestDataPath("fits/" + name + ".fits")), 0) << name;
        // A FITS keyword fills eight columns, and the card readers are given it in that form:
        // "FILTER" becomes "FILTER" and two blanks, while "DATE-OBS" is already full.
        std::string padded = key;
        padded.resize(8, ' ');
        if (key == "OBJECT" || key == "OBSERVER" || key == "INSTRUME" || key == "TELESCOP" || key == "FILTER" ||
            key == "DATE-OBS") {
            std::string text;
            CImageFrame::ReadStringCard(f.m_strHeader, padded, text);
            // The card keeps its trailing blanks inside the quotes; astropy drops them.
            text.erase(text.find_last_not_of(' ') + 1);
            EXPECT_EQ(text, value) << name << " " << key;
        } else {
            // The start value -1 makes a card that was not read show up, as long as the table
            // expects something else.
            double v = -1;
            CImageFrame::ReadDoubleCard(f.m_strHeader, padded, v);
            // Exact equality is fair here: the reader and std::stod should both turn the same
            // decimal text into the nearest double.
            EXPECT_EQ(v, std::stod(value)) << name << " " << key;
        }
        ++cards;
    }
    EXPECT_GT(cards, 30);
}

TEST(FitsReader, RealFramesHeaderFields)
{
    CImageFrame thumb;
    ASSERT_EQ(thumb.ReadFits(TestDataPath("fits/thumbnail.fits")), 0);
    EXPECT_EQ(thumb.m_nExposure, 9000);
    EXPECT_EQ(thumb.m_strDate, "2018-04-17");
    EXPECT_EQ(thumb.m_strTime, "03:35:22");
    EXPECT_EQ(thumb.m_nYear, 2018);
    EXPECT_EQ(thumb.m_strInstrument, "AspenCG16");
    EXPECT_EQ(thumb.m_dFocalLength, 3200.0);
    EXPECT_EQ(thumb.m_nRaHours, 9);
    EXPECT_EQ(thumb.m_nRaMinutes, 2);
    EXPECT_EQ(thumb.m_dRaSeconds, 20);
    EXPECT_EQ(thumb.m_nDecDegrees, 49);
    EXPECT_EQ(thumb.m_nDecMinutes, 49);
    EXPECT_EQ(thumb.m_dDecSeconds, 19);
    EXPECT_FALSE(thumb.m_bDecNegative);
    // Physical pixel (129, 129) of the FITS count, as cfitsio gives it.
    EXPECT_EQ(thumb.GetPixel(128, 128), 2776);

    CImageFrame raw;
    ASSERT_EQ(raw.ReadFits(TestDataPath("fits/a8280271.fits")), 0);
    EXPECT_EQ(raw.m_nCols, 536);
    EXPECT_EQ(raw.m_nRows, 520);
    EXPECT_EQ(raw.m_nYear, 2013);
    EXPECT_EQ(raw.m_nMonth, 7);
    EXPECT_EQ(raw.m_nExposure, 15004);
    EXPECT_EQ(raw.m_nRaHours, 22);
    EXPECT_EQ(raw.m_nRaMinutes, 4);
    EXPECT_EQ(raw.m_dRaSeconds, 8);
    // The declination is -0° 55' 31". An integer zero cannot carry the minus sign, so the sign
    // stands in m_bDecNegative, and code that looks only at the degrees would put this frame north
    // of the equator.
    EXPECT_EQ(raw.m_nDecDegrees, 0);
    EXPECT_EQ(raw.m_nDecMinutes, 55);
    EXPECT_EQ(raw.m_dDecSeconds, 31);
    EXPECT_TRUE(raw.m_bDecNegative);
}

TEST(FitsReader, HeaderFaults)
{
    TempFolder dir("fits");
    // The data of 3 x 2 pixels of two bytes, 12 zero bytes, so that the cases which carry it fail
    // for their header and not for lack of pixels.
    const std::string data(2 * 3 * 2, '\0');
    // The results fall into groups: 1 for a SIMPLE that is missing or not true, 2 for BITPIX, 3
    // for the axes, a missing END or the size. headerKept tells whether the refused file's header
    // has replaced the one the frame held before. The size cases aim at overflow: 65536 x 32769 is
    // 65536 more than 2^31, and 2147483647 squared times 8 does not fit in 64 bits either.
    struct Case {
        const char* what;
        std::string file;
        int result;
        bool headerKept;
    } cases[] = {
        {"no SIMPLE", Header({NumberCard("BITPIX", "16"), NumberCard("NAXIS", "2")}) + data, 1, false},
        {"SIMPLE F", Header({Card("SIMPLE  =                    F"), NumberCard("BITPIX", "16")}) + data, 1, false},
        {"BITPIX 24", Header({Card("SIMPLE  =                    T"), NumberCard("BITPIX", "24"), NumberCard("NAXIS", "2")}), 2, false},
        {"no BITPIX", Header({Card("SIMPLE  =                    T"), NumberCard("NAXIS", "2")}), 2, false},
        {"NAXIS 1", Header({Card("SIMPLE  =                    T"), NumberCard("BITPIX", "16"), NumberCard("NAXIS", "1")}), 3, false},
        {"no END", Header({Primary(16, 3, 2)}, false) + Header({Card("COMMENT more")}, false), 3, true},
        {"NAXIS1 0", Header({Primary(16, 0, 2)}) + data, 3, true},
        {"NAXIS2 negative", Header({Primary(16, 3, -2)}) + data, 3, true},
        {"beyond 2^31 pixels", Header({Primary(16, 65536, 32769)}) + data, 3, true},
        {"a single column of 2^27 rows", Header({Primary(16, 1, 134217728)}) + data, 3, true},
        {"beyond 2^31 pixels of 8 bytes", Header({Primary(-64, 2147483647, 2147483647)}) + data, 3, true},
        {"empty file", std::string(), 1, false},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "bad.fits";
        WriteFile(path, c.file);
        CImageFrame f;
        // A marker text: faults in SIMPLE, BITPIX or NAXIS must leave the old header untouched,
        // while later faults are found with the new header already in place.
        f.m_strHeader = "before";
        EXPECT_EQ(f.ReadFits(path), c.result) << c.what;
        // Whatever the fault, neither pixels nor a row table may be left, since other code would
        // take a row table as a loaded image.
        EXPECT_TRUE(f.m_pixels.Empty()) << c.what;
        EXPECT_EQ(f.m_ppShortRows, nullptr) << c.what;
        // A kept header consists of whole FITS blocks of 2880 bytes, even when END was never
        // found.
        if (c.headerKept)
            EXPECT_EQ(f.m_strHeader.size() % 2880, 0u) << c.what;
        else
            EXPECT_EQ(f.m_strHeader, "before") << c.what;
    }
    // The SIMPLE test looks for a T anywhere in the value text.
    const std::string path = dir / "f.fits";
    WriteFile(path, Header({Card("SIMPLE  =                    F / Tolerated"), NumberCard("BITPIX", "16"),
                            NumberCard("NAXIS", "2"), NumberCard("NAXIS1", "3"), NumberCard("NAXIS2", "2")}) + data);
    CImageFrame f;
    EXPECT_EQ(f.ReadFits(path), 0);
    CImageFrame g;
    // A file that does not exist is reported by an exception, unlike the empty file above, which
    // opens and gives result 1.
    EXPECT_THROW(g.ReadFits(dir / "missing.fits"), platform::FileError);
}

TEST(FitsReader, EndMustBeTheWholeKeywordAndHeadersSpanBlocks)
{
    // An ENDTIME card in the first block: the header goes on to the END card
    // of the second block, and the pixels start after it.
    TempFolder dir("fits");
    std::vector<std::string> cards = {Primary(16, 2, 1), TextCard("ENDTIME", "21:00:00")};
    std::string first;
    for (const auto& c : cards)
        first += c;
    // The block is filled to exactly 2880 bytes, 36 cards of 80, so that the cards built by Header
    // below start on the second block.
    while (first.size() < 2880)
        first += Card("COMMENT filler");
    const std::string file = first + Header({TextCard("OBJECT", "late")}) + std::string("\x01\x02\x03\x04", 4);
    const std::string path = dir / "endtime.fits";
    WriteFile(path, file);
    CImageFrame f;
    ASSERT_EQ(f.ReadFits(path), 0);
    // Two blocks of 2880 bytes. A reader that took ENDTIME for END would stop at 2880 and would
    // never see OBJECT.
    EXPECT_EQ(f.m_strHeader.size(), 5760u);
    EXPECT_EQ(f.m_strObject, "late");
    // FITS stores the high byte first, so 01 02 is 0x0102 = 258. Had the pixels been taken from
    // the second block, the first would be the letters "OB", 0x4F42.
    EXPECT_EQ(f.m_ppShortRows[0][0], 0x0102);
    EXPECT_EQ(f.m_ppShortRows[0][1], 0x0304);
}

TEST(FitsReader, ShortDataReadsZerosForWhatIsMissing)
{
    TempFolder dir("fits");
    // The data strings are built with an explicit length because they contain zero bytes, at which
    // a plain literal would end. In the first case 00 05 is 5, ff ff is -1, and the lone fifth
    // byte is half a pixel that reads as 0 like the three after it.
    struct Case {
        int bitpix;
        std::string data;
        std::vector<double> stored; // 3 x 2
    } cases[] = {
        {16, std::string("\x00\x05\xff\xff\x00", 5), {5, -1, 0, 0, 0, 0}},  // cut inside a pixel
        {16, std::string("\x00\x05\x00\x06\x00\x07\x00\x08", 8), {5, 6, 7, 8, 0, 0}},
        {8, std::string("\xc8", 1), {200, 0, 0, 0, 0, 0}},
        {-32, std::string("\x40\x49\x0f\xdb", 4), {3.1415927410125732, 0, 0, 0, 0, 0}},
        {64, std::string(), {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "short.fits";
        WriteFile(path, Header({Primary(c.bitpix, 3, 2)}) + c.data);
        CImageFrame f;
        ASSERT_EQ(f.ReadFits(path), 0) << c.bitpix;
        // The expected range is taken over all six values, so the zeros put in for missing pixels
        // count as well: 5, 6, 7, 8 with two missing gives 0 to 8, not 5 to 8.
        double low = 1e300, high = -1e300;
        for (int i = 0; i < 6; ++i) {
            // Six pixels in rows of three: i = 4 is row 1, column 1.
            EXPECT_EQ(f.GetRawPixel(i / 3, i % 3), c.stored[static_cast<std::size_t>(i)]) << c.bitpix << " " << i;
            low = std::min(low, c.stored[static_cast<std::size_t>(i)]);
            high = std::max(high, c.stored[static_cast<std::size_t>(i)]);
        }
        EXPECT_EQ(f.m_dMinValue, low) << c.bitpix;
        EXPECT_EQ(f.m_dMaxValue, high) << c.bitpix;
    }
}

// Mended: infinities counted in the value range, and a frame without a
// finite pixel kept the ±1e39 (±1e308) start values of the scan as its range.
// NaN and infinities are passed over, as the usual FITS tools do; a frame of
// nothing else gets the range 0 .. 1 and is marked. One frame reads every
// file in turn, so the mark must also go with the next read.
TEST(FitsReader, ValueRangeComesFromTheFinitePixels)
{
    TempFolder dir("fits");
    const std::string path = dir / "values.fits";
    const double nan = std::nan(""), inf = HUGE_VAL;
    // The order of the cases matters: each frame without a finite value is followed by one that
    // has some, so a mark left over from the read before would be caught.
    struct Case {
        const char* what;
        int bitpix;
        std::string data;
        double low, high;
        bool noFiniteValue;
    } cases[] = {
        {"float", -32, FloatData(-32, {nan, -inf, 2.5, inf, -7, nan}), -7, 2.5, false},
        {"float without a finite value", -32, FloatData(-32, {nan, inf, -inf, nan, inf, nan}), 0, 1, true},
        {"double", -64, FloatData(-64, {inf, -1e300, nan, 3, -inf, 1e300}), -1e300, 1e300, false},
        {"double of infinities", -64, FloatData(-64, {inf, -inf, inf, -inf, inf, -inf}), 0, 1, true},
        {"double of the largest values", -64, FloatData(-64, {DBL_MAX, -DBL_MAX, nan, 0, 1, 2}), -DBL_MAX, DBL_MAX,
         false},
    };
    // Declared outside the loop on purpose; a new frame for each case would hide a range or mark
    // that ReadFits fails to reset.
    CImageFrame f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, Header({Primary(c.bitpix, 3, 2)}) + c.data);
        ASSERT_EQ(f.ReadFits(path), 0);
        EXPECT_EQ(f.m_dMinValue, c.low);
        EXPECT_EQ(f.m_dMaxValue, c.high);
        EXPECT_EQ(f.m_dDisplayBackground, c.low);
        // In the last case high - low overflows to infinity. The comparison still holds, because
        // equal infinities compare equal.
        EXPECT_EQ(f.m_dDisplayRange, c.high - c.low);
        EXPECT_EQ(f.m_bNoFiniteValues != 0, c.noFiniteValue);
    }
}

// A file cut short opens, and the user is told; a header whose data unit the
// file could not come near is refused before anything is allocated: the
// file must hold 1/64 of the announced bytes (pixel data of up to 1 MiB may
// be missing whole).
TEST(FitsReader, CutFilesOpenWithAWordAndLyingSizesAreRefused)
{
    TempFolder dir("fits");
    const std::string path = dir / "cut.fits";
    // The whole text, path included, is what the scripted answer is matched with, so each case has
    // to use this same path.
    const std::string cutMessage = path + ": the file ends before its data; the missing rows are shown black";
    // told is false for the refused files as well: they give result 3 and no message. For the
    // limit, 1024 x 1024 pixels of two bytes are 2 MiB, and 1/64 of that is 32768 bytes, so 32768
    // bytes open and 32767 do not. A last block without its padding does not count as cut: 3 x 2
    // pixels of one byte need only 6 bytes.
    struct Case {
        const char* what;
        std::string file;
        int result;
        bool told;
    } cases[] = {
        {"complete", Header({Primary(16, 3, 2)}) + std::string(12, '\1'), 0, false},
        {"complete in a part of its last block", Header({Primary(8, 3, 2)}) + std::string(6, '\1'), 0, false},
        {"a header alone", Header({Primary(16, 3, 2)}), 0, true},
        {"cut inside a pixel", Header({Primary(-32, 3, 2)}) + std::string(22, '\1'), 0, true},
        {"a header alone announcing 1 MiB", Header({Primary(16, 1024, 512)}), 0, true},
        {"1/64 of 2 MiB", Header({Primary(16, 1024, 1024)}) + std::string(32768, '\1'), 0, true},
        {"less than 1/64 of 2 MiB", Header({Primary(16, 1024, 1024)}) + std::string(32767, '\1'), 3, false},
        {"46000² of 8 bytes after 2880 bytes", Header({Primary(-64, 46000, 46000)}), 3, false},
        {"20000² of 8 bytes and 16 bytes of data", Header({Primary(-64, 20000, 20000)}) + std::string(16, '?'), 3,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, c.file);
        platform::ScriptedPrompter script;
        if (c.told)
            script.AnswerMessage(platform::MessageAnswer::Ok, cutMessage);
        // Declared after script, so it is destroyed first, and the installed prompter never refers
        // to a script that is already gone.
        platform::ScopedPrompter use(script);
        CImageFrame f;
        EXPECT_EQ(f.ReadFits(path), c.result);
        // Done checks that the message really came; an answer left unused means the user was not
        // told.
        EXPECT_TRUE(script.Done()) << script.Report();
        EXPECT_EQ(f.m_pixels.Empty(), c.result != 0);
    }

    // A part of a cut file is read without a word when the file holds it.
    CProperties settings;
    settings.m_bLoadPartOfImage = 1;
    // The header announces 4 rows of 8 bytes, 32 in all, but only 16 follow: rows 0 and 1 are
    // there, rows 2 and 3 are missing.
    WriteFile(path, Header({Primary(16, 4, 4)}) + std::string(16, '\1'));
    // The part is two rows high. From row 0 it needs rows 0 and 1, which the file holds; from row
    // 1 it needs row 2 as well, so the message must appear.
    for (const auto& [firstRow, told] : {std::pair{0u, false}, std::pair{1u, true}}) {
        // A plain copy for the lambda, because before C++20 a structured binding cannot be
        // captured.
        const unsigned top = firstRow;
        platform::ScriptedPrompter script;
        script.AnswerDialog<frame::PartLoadPrompt>(frame::PartLoadPrompt::kDialogName,
                                                      [top](frame::PartLoadPrompt& d) {
                                                          d.top = top;
                                                          d.height = 2;
                                                          return true;
                                                      });
        if (told)
            script.AnswerMessage(platform::MessageAnswer::Ok, cutMessage);
        platform::ScopedPrompter use(script);
        CImageFrame f;
        // The frame only gets a pointer, so settings must outlive it. The question about a part is
        // asked only when this pointer is set and m_bLoadPartOfImage is on.
        f.m_pSettings = &settings;
        EXPECT_EQ(f.ReadFits(path), 0) << top;
        EXPECT_TRUE(script.Done()) << top << ": " << script.Report();
    }
}

TEST(FitsReader, UnsignedMarkerFlipsToBzero32768)
{
    TempFolder dir("fits");
    // The marker is found by its CP1251 bytes, one per letter, so the UTF-8 text of this source
    // has to be converted before it goes into the card.
    const std::string marker = Card("COMMENT " + platform::Utf8ToCp1251("Отсчет_No") + " 17");
    const std::string path = dir / "marker.fits";
    // With the marker, the stored words are taken as unsigned and moved down by 32768: ff ff is
    // 65535 and becomes 32767, 00 00 becomes -32768, 80 00 is 32768 and becomes 0. BZERO turns
    // into 32768 whatever the card said, here 5, while BSCALE keeps its 2.
    WriteFile(path, Header({Primary(16, 3, 1), NumberCard("BZERO", "5"), NumberCard("BSCALE", "2"), marker}) +
                        std::string("\xff\xff\x00\x00\x80\x00", 6));
    CImageFrame f;
    ASSERT_EQ(f.ReadFits(path), 0);
    EXPECT_EQ(f.m_ppShortRows[0][0], 32767);
    EXPECT_EQ(f.m_ppShortRows[0][1], -32768);
    EXPECT_EQ(f.m_ppShortRows[0][2], 0);
    EXPECT_EQ(f.m_dBZero, 32768);
    EXPECT_EQ(f.m_dBScale, 2);
    EXPECT_EQ(f.m_dMaxValue, 32767);
    EXPECT_EQ(f.m_dMinValue, -32768);

    WriteFile(path, Header({Primary(8, 2, 1), marker}) + std::string("\xc8\x00", 2));
    CImageFrame g;
    ASSERT_EQ(g.ReadFits(path), 0);
    // The byte c8 is 200 and is stored as -32568; adding BZERO 32768 in GetPixel gives 200 back.
    EXPECT_EQ(g.m_ppShortRows[0][0], 200 - 32768);
    EXPECT_EQ(g.m_dBZero, 32768);
    EXPECT_EQ(g.GetPixel(0, 0), 200);

    // Saved by the program and read again: the values come back as they
    // were, not flipped a second time.
    WriteFile(path, Header({Primary(16, 3, 1), marker}) + std::string("\xff\xff\x00\x00\x80\x00", 6));
    CImageFrame saved;
    ASSERT_EQ(saved.ReadFits(path), 0);
    // The stored 32767 plus BZERO 32768. This must hold before the save, or the comparison after
    // it would prove nothing.
    ASSERT_EQ(saved.GetPixel(0, 0), 65535);
    ASSERT_EQ(saved.SaveFits(), 0);
    CImageFrame again;
    ASSERT_EQ(again.ReadFits(path), 0);
    EXPECT_EQ(again.m_dBZero, 32768);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(again.GetPixel(0, c), saved.GetPixel(0, c)) << "column " << c;

    // Without the marker BITPIX 8 keeps the byte: 200 stays 200.
    WriteFile(path, Header({Primary(8, 2, 1)}) + std::string("\xc8\x00", 2));
    CImageFrame h;
    ASSERT_EQ(h.ReadFits(path), 0);
    EXPECT_EQ(h.m_ppShortRows[0][0], 200);
    EXPECT_EQ(h.m_dBZero, 0);
}

// A 1024 x 1024 BITPIX 16 image whose stored value is (row × 7 + col × 3)
// mod 30000, with a tangent-plane WCS.
std::string PartFixture(const std::string& wcsCards)
{
    std::string data;
    data.reserve(1024 * 1024 * 2);
    for (int r = 0; r < 1024; ++r)
        for (int c = 0; c < 1024; ++c) {
            // The largest value is 1023 x 10 = 10230, so the modulus never comes into play. Values
            // grow to the right and downward, hence the least value of any rectangle is at its top
            // left and the greatest at its bottom right, which the range checks on a part rely on.
            const int v = (r * 7 + c * 3) % 30000;
            // High byte first, as FITS wants it: 10230 is 0x27F6 and is written as 27, F6.
            data += static_cast<char>(v >> 8);
            data += static_cast<char>(v & 0xff);
        }
    return Header({Primary(16, 1024, 1024), wcsCards}) + data;
}

// Google Test builds a new fixture for each test, so a setting cleared in one test is on again in
// the next. SetUp points the data folder at the temporary folder, since the settings file is
// written there when the user turns the question off.
class PartialLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetDataFolder(dir.Folder());
        settings.m_bLoadPartOfImage = 1;
    }
    TempFolder dir{"fitspart"};
    CProperties settings;
};

TEST_F(PartialLoad, ThePartBecomesTheFrameWithItsHeaderAndPlate)
{
    // The rotation of 25 degrees makes x and y both enter xi and eta. With no rotation, a shift
    // applied to the wrong axis could be missed more easily.
    const std::string wcs = TextCard("CTYPE1", "RA---TAN") + TextCard("CTYPE2", "DEC--TAN") +
                            NumberCard("CRPIX1", "512.5") + NumberCard("CRPIX2", "500.0") +
                            NumberCard("CRVAL1", "150.0") + NumberCard("CRVAL2", "20.0") +
                            NumberCard("CDELT1", "-0.0005") + NumberCard("CDELT2", "0.0005") +
                            NumberCard("CROTA2", "25.0");
    const std::string path = dir / "part.fits";
    WriteFile(path, PartFixture(wcs));

    CImageFrame whole;
    ASSERT_EQ(whole.ReadFits(path), 0); // no settings pointer: the whole image
    ASSERT_TRUE(whole.m_bPlateSolved);

    platform::ScriptedPrompter script;
    script.AnswerDialog<frame::PartLoadPrompt>(frame::PartLoadPrompt::kDialogName,
                                                  [](frame::PartLoadPrompt& d) {
                                                      // The prompt comes filled in with the size of the
                                                      // whole image, so an answer need only change what
                                                      // differs.
                                                      EXPECT_EQ(d.width, 1024u);
                                                      EXPECT_EQ(d.height, 1024u);
                                                      d.left = 100;
                                                      d.top = 50;
                                                      d.width = 200;
                                                      d.height = 100;
                                                      return true;
                                                  });
    platform::ScopedPrompter use(script);
    CImageFrame f;
    f.m_pSettings = &settings;
    ASSERT_EQ(f.ReadFits(path), 0);
    EXPECT_TRUE(script.Done()) << script.Report();
    ASSERT_EQ(f.m_nCols, 200);
    ASSERT_EQ(f.m_nRows, 100);
    // Row r and column c of the part are row r + 50 and column c + 100 of the file. The samples
    // include all four corners, where an offset wrong by one shows: the first pixel is 50 x 7 +
    // 100 x 3 = 650.
    for (int r : {0, 57, 99})
        for (int c : {0, 1, 133, 199})
            EXPECT_EQ(f.m_ppShortRows[r][c], ((r + 50) * 7 + (c + 100) * 3) % 30000) << r << " " << c;
    // The range is that of the part alone, 650 to 1940, not the 0 to 10230 of the whole image.
    EXPECT_EQ(f.m_dMinValue, (50 * 7 + 100 * 3) % 30000);
    EXPECT_EQ(f.m_dMaxValue, (149 * 7 + 299 * 3) % 30000);
    EXPECT_EQ(f.m_nPartLeft, 100);
    EXPECT_EQ(f.m_nPartTop, 50);
    // Choosing a part does not turn the question off; that takes doNotShowAgain.
    EXPECT_EQ(settings.m_bLoadPartOfImage, 1);

    // The header describes the part: its size and its reference pixel.
    int naxis1 = 0, naxis2 = 0;
    double crpix1 = 0, crpix2 = 0;
    CImageFrame::ReadIntCard(f.m_strHeader, "NAXIS1  ", naxis1);
    CImageFrame::ReadIntCard(f.m_strHeader, "NAXIS2  ", naxis2);
    CImageFrame::ReadDoubleCard(f.m_strHeader, "CRPIX1  ", crpix1);
    CImageFrame::ReadDoubleCard(f.m_strHeader, "CRPIX2  ", crpix2);
    EXPECT_EQ(naxis1, 200);
    EXPECT_EQ(naxis2, 100);
    // The reference pixel moves by the corner of the part: 512.5 - 100 = 412.5, and below 500 - 50
    // = 450. It may fall outside the part, as it does here.
    EXPECT_EQ(crpix1, 412.5);
    EXPECT_EQ(crpix2, 450.0);
    // After the size and reference cards are rewritten, the header must still be made of whole
    // 80-byte cards, or every later card would be read out of step.
    EXPECT_EQ(f.m_strHeader.size() % 80, 0u);

    // A pixel of the part lies on the sky where the same file pixel of the
    // whole image lies, both ways.
    const auto& p = f.m_plate;
    const auto& q = whole.m_plate;
    for (double x : {0.0, 37.5, 199.0})
        for (double y : {0.0, 99.0}) {
            // The two plates agree when the constant term takes up the shift: xi_0 of the part is
            // xi_0 + 100 xi_x + 50 xi_y of the whole image. The linear terms stay as they were.
            EXPECT_NEAR(p.xi_x * x + p.xi_y * y + p.xi_0, q.xi_x * (x + 100) + q.xi_y * (y + 50) + q.xi_0, 1e-9);
            EXPECT_NEAR(p.eta_x * x + p.eta_y * y + p.eta_0, q.eta_x * (x + 100) + q.eta_y * (y + 50) + q.eta_0, 1e-9);
            const double xi = p.xi_x * x + p.xi_y * y + p.xi_0, eta = p.eta_x * x + p.eta_y * y + p.eta_0;
            const auto& inv = f.m_inversePlate;
            // The inverse plate has to be moved as well. The result is in pixels, so the tolerance
            // is wider than for the plate itself.
            EXPECT_NEAR(inv.x_xi * xi + inv.x_eta * eta + inv.x_0, x, 1e-6);
            EXPECT_NEAR(inv.y_xi * xi + inv.y_eta * eta + inv.y_0, y, 1e-6);
        }

    // Re-reading the part's own header gives the same plate (header and
    // plate agree).
    CImageFrame again;
    // The frame gets nothing but the header text, so its plate can only come from the rewritten
    // cards.
    again.m_strHeader = f.m_strHeader;
    frame::InterpretFitsKeywords(again);
    ASSERT_TRUE(again.m_bPlateSolved);
    EXPECT_NEAR(again.m_plate.xi_0, p.xi_0, 1e-9);
    EXPECT_NEAR(again.m_plate.eta_0, p.eta_0, 1e-9);
    EXPECT_EQ(again.m_nCols, 200);
}

TEST_F(PartialLoad, CancelKeepsTheWholeImageAndDoNotShowAgainClearsTheSetting)
{
    const std::string path = dir / "part.fits";
    WriteFile(path, PartFixture(""));
    {
        platform::ScriptedPrompter script;
        script.CancelDialog(frame::PartLoadPrompt::kDialogName);
        platform::ScopedPrompter use(script);
        CImageFrame f;
        f.m_pSettings = &settings;
        ASSERT_EQ(f.ReadFits(path), 0);
        EXPECT_EQ(f.m_nCols, 1024);
        EXPECT_EQ(f.m_nRows, 1024);
        EXPECT_EQ(f.m_nPartLeft, 0);
        EXPECT_TRUE(script.Done()) << script.Report();
    }
    {
        // An answer outside the image is no part of it.
        platform::ScriptedPrompter script;
        script.AnswerDialog<frame::PartLoadPrompt>(frame::PartLoadPrompt::kDialogName,
                                                      [](frame::PartLoadPrompt& d) {
                                                          // Columns 1000 to 1099 pass the edge at 1024. The
                                                          // answer is refused as a whole and not cut to the 24
                                                          // columns that exist, so the full image is loaded.
                                                          d.left = 1000;
                                                          d.width = 100;
                                                          // The tick counts even though the part is refused:
                                                          // the setting goes to 0 and the settings file is
                                                          // written to the data folder.
                                                          d.doNotShowAgain = 1;
                                                          return true;
                                                      });
        platform::ScopedPrompter use(script);
        CImageFrame f;
        f.m_pSettings = &settings;
        ASSERT_EQ(f.ReadFits(path), 0);
        EXPECT_EQ(f.m_nCols, 1024);
        EXPECT_EQ(settings.m_bLoadPartOfImage, 0);
        EXPECT_TRUE(platform::FileExists(dir / "orvela.prp"));
    }
}

TEST(FitsReader, AbortLeavesNoRowsAndClearsTheHeaderFields)
{
    TempFolder dir("fits");
    const std::string path = dir / "abort.fits";
    // 40 rows of 4 floats, 640 bytes, so the file is complete and the read can only end early
    // through the abort.
    WriteFile(path, Header({Primary(-32, 4, 40), NumberCard("EXPTIME", "30")}) + std::string(4 * 40 * 4, '\0'));
    platform::ScriptedProgressFace face;
    face.AbortAtStep(11);
    CImageFrame f;
    EXPECT_EQ(f.ReadFits(path), 21);
    EXPECT_EQ(face.Steps(), 11);
    EXPECT_EQ(f.m_ppFloatRows, nullptr);
    EXPECT_TRUE(f.m_pixels.Empty());
    // The header was already read when the abort came, so the path, the exposure from EXPTIME and
    // the size must all be cleared again, or the frame would describe an image it does not hold.
    EXPECT_TRUE(f.m_strPath.empty());
    EXPECT_EQ(f.m_nExposure, 0);
    EXPECT_EQ(f.m_nRows, 0);
    // The progress display must be closed on the abort path too, and exactly once.
    EXPECT_EQ(face.Closes(), 1);
}

TEST(FitsReader, HeaderOnlyReadsNoPixels)
{
    CImageFrame f;
    // Stale values from an earlier image: reading the header must replace the year and drop the
    // solved plate, which does not belong to this file.
    f.m_bPlateSolved = 1;
    f.m_nYear = 1999;
    ASSERT_EQ(f.ReadFitsHeaderOnly(TestDataPath("fits/date_iso.fits")), 0);
    EXPECT_TRUE(f.m_pixels.Empty());
    EXPECT_EQ(f.m_nYear, 2004);
    EXPECT_EQ(f.m_nCols, 5);
    EXPECT_EQ(f.m_nRows, 4);
    EXPECT_FALSE(f.m_bPlateSolved);
    EXPECT_EQ(f.m_strHeader.size(), 2880u);
}

TEST(FitsReader, GetMaxValueTruncatesTowardZero)
{
    CImageFrame f;
    f.m_dMaxValue = 2.9;
    EXPECT_EQ(f.GetMaxValue(), 2);
    // The negative value tells truncation from its alternatives: rounding down or to the nearest
    // would both give -3.
    f.m_dMaxValue = -2.9;
    EXPECT_EQ(f.GetMaxValue(), -2);
}

} // namespace

namespace {

// The TIFF reader's members of the family and the inversion flag, on bare
// pixel bytes at the start of a file.
TEST(FitsReaderFamily, TiffLayoutsAndInversion)
{
    TempFolder dir("fits");
    const std::string path = dir / "pixels.bin";
    // Inversion subtracts from the largest value: 255 - 200 = 55 for bytes, 65535 - 1 = 65534 for
    // words. RGB48 adds the three channels and subtracts the sum from 3 x 65535 = 196605, so 1, 2,
    // 3 give 196599 and full white gives 0.
    struct Case {
        const char* what;
        int bitpix;
        std::string bytes;
        int mode; // 0 FITS 8/16 with invert, 1 TIFF 16-bit, 2 TIFF 16-bit LE inverted, 3 RGB48
        std::vector<double> stored;
        int code;
    } cases[] = {
        {"invert 8", 8, std::string("\x00\xc8\xff", 3), 0, {255, 55, 0}, 8},
        {"TIFF 16 big-endian", 17, std::string("\x00\x01\xff\xfe\x80\x00", 6), 1, {1, 65534, 32768}, 17},
        {"TIFF 16 little-endian inverted", 17, std::string("\x01\x00\xff\xff\x00\x80", 6), 2, {65534, 0, 32767}, 17},
        {"TIFF 8", 8, std::string("\x00\x7f\xff", 3), 1, {0, 127, 255}, 17},
        {"RGB48", 32, std::string("\x00\x01\x00\x02\x00\x03" "\xff\xff\xff\xff\xff\xff" "\x00\x00\x00\x00\x00\x00", 18), 3,
         {196599, 0, 196605}, 32},
    };
    for (const Case& c : cases) {
        WriteFile(path, c.bytes);
        platform::File file(path, platform::File::Mode::Read);
        CImageFrame f;
        // There is no header to read these from, so the caller must set the type and size before
        // any of the data readers runs.
        f.m_nBitpix = c.bitpix;
        f.m_nCols = 3;
        f.m_nRows = 1;
        int result = -1;
        switch (c.mode) {
        case 0: result = f.ReadFitsData8or16(file, 1); break;
        case 1: result = f.ReadTiffDataUnsigned16(file, 0); break;
        case 2: result = f.ReadTiffDataUnsigned16(file, 1); break;
        case 3: result = f.ReadTiffDataRgb48(file); break;
        }
        ASSERT_EQ(result, 0) << c.what;
        // The reader may change the type: 8-bit TIFF data goes in as 8 and comes out as 17, the
        // code the 16-bit TIFF cases also carry, with its values not scaled up.
        EXPECT_EQ(f.m_nBitpix, c.code) << c.what;
        double low = 1e300, high = -1e300;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(f.GetRawPixel(0, i), c.stored[static_cast<std::size_t>(i)]) << c.what << " " << i;
            low = std::min(low, c.stored[static_cast<std::size_t>(i)]);
            high = std::max(high, c.stored[static_cast<std::size_t>(i)]);
        }
        EXPECT_EQ(f.m_dMinValue, low) << c.what;
        EXPECT_EQ(f.m_dMaxValue, high) << c.what;
    }
}

} // namespace
