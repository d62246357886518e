// Writing FITS files: the card writers, the header builder for new and read
// headers, the data unit of every pixel type read back by the program's own
// reader, the replace that leaves the file untouched on Abort or failure,
// and the brightest pixel of a square.
#include "FitsFixtures.h"
#include "SyntheticFrames.h"

#include "frame/ImageFrame.h"
#include "frame/io/FitsWriting.h"
#include "platform/FileError.h"
#include "platform/ProgressTracker.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace fits_fixtures;

using testing_support::Slurp;

namespace {

struct TempDir {
    fs::path path;
    TempDir()
    {
        path = fs::temp_directory_path() / ("orvela-fitswrite-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, ec);
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    // Names of the files in the folder, sorted (the folder's order is the
    // file system's).
    std::vector<std::string> Files() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

std::string CardOf(const std::string& header, const std::string& keyword)
{
    std::string key = keyword;
    key.resize(8, ' ');
    const int at = CImageFrame::FindCard(header, key);
    return at < 0 ? std::string() : header.substr(static_cast<std::size_t>(at), 80);
}

std::string MinimalHeader()
{
    return Card("SIMPLE  =                    T") + Card("END");
}

// ---- Card writers -----------------------------------------------------------

TEST(FitsCardWriters, ValueFieldsOfEveryKind)
{
    struct Case {
        const char* what;
        std::function<void(std::string&)> write;
        std::string card;
    };
    const std::string pad70(70, ' ');
    auto right = [](const std::string& number) {
        std::string f = std::string(20 - number.size(), ' ') + number;
        f.resize(70, ' ');
        return f;
    };
    const std::string text67(67, 'x');
    const Case cases[] = {
        {"integer", [](std::string& h) { CImageFrame::SetIntCard(h, "NAXIS1", -1234); }, "NAXIS1  = " + right("-1234")},
        {"real", [](std::string& h) { CImageFrame::SetDoubleCard(h, "EXPTIME", 0.01); }, "EXPTIME = " + right("0.010000")},
        {"precise", [](std::string& h) { CImageFrame::SetPreciseDoubleCard(h, "CDELT1", -0.0005); },
         "CDELT1  = " + right("-0.00050000000000000")},
        {"string", [](std::string& h) { CImageFrame::SetStringCard(h, "OBJECT", "M31"); },
         "OBJECT  = 'M31'" + std::string(65, ' ')},
        {"empty string", [](std::string& h) { CImageFrame::SetStringCard(h, "DATE-OBS", ""); },
         "DATE-OBS= ''" + std::string(68, ' ')},
        // A longer text is cut to 67 characters: the closing quote stays in
        // the card, where the program's own reader sees it (column 79).
        {"69 characters", [&](std::string& h) { CImageFrame::SetStringCard(h, "HISTORY", text67 + "yz"); },
         "HISTORY = '" + text67 + "' "},
        // A long keyword is cut to 8 characters.
        {"long keyword", [](std::string& h) { CImageFrame::SetIntCard(h, "XPOSITIONS", 7); }, "XPOSITIO= " + right("7")},
        // An integer part that does not fit the 20 columns: exponent form.
        {"huge real", [](std::string& h) { CImageFrame::SetDoubleCard(h, "CWHITE", 3.4028234663852886e38); },
         "CWHITE  = " + right("3.40282346638529E+38")},
        // Only decimals are lost when the fixed form is too long.
        {"long real", [](std::string& h) { CImageFrame::SetDoubleCard(h, "CBLACK", -1234567890123.5); },
         "CBLACK  = " + right("-1234567890123.50000")},
        // No FITS number for infinity: the value is left undefined.
        {"infinite", [](std::string& h) { CImageFrame::SetDoubleCard(h, "CBLACK", -INFINITY); }, "CBLACK  = " + pad70},
    };
    for (const Case& c : cases) {
        std::string h = MinimalHeader();
        c.write(h);
        ASSERT_EQ(h.size(), 240u) << c.what;
        EXPECT_EQ(h.substr(80, 80), c.card) << c.what;
        EXPECT_EQ(h.substr(160), Card("END")) << c.what;
        EXPECT_EQ(h.substr(0, 80), Card("SIMPLE  =                    T")) << c.what;
    }
    // Read back by the program's own card readers.
    std::string h = MinimalHeader();
    CImageFrame::SetStringCard(h, "HISTORY", text67 + "yz");
    CImageFrame::SetPreciseDoubleCard(h, "CRVAL1", 359.95);
    CImageFrame::SetDoubleCard(h, "CWHITE", -3.4028234663852886e38);
    std::string s;
    double v = 0;
    CImageFrame::ReadStringCard(h, "HISTORY ", s);
    EXPECT_EQ(s, text67);
    CImageFrame::ReadDoubleCard(h, "CRVAL1  ", v);
    EXPECT_DOUBLE_EQ(v, 359.95);
    CImageFrame::ReadDoubleCard(h, "CWHITE  ", v);
    EXPECT_NEAR(v / -3.4028234663852886e38, 1, 1e-14);
}

TEST(FitsCardWriters, ReplaceInPlaceInsertBeforeEndAndComments)
{
    std::string h = Header({Card("SIMPLE  =                    T"), NumberCard("BITPIX", "16"),
                            KeyCard("OBJECT", "'old' / the object"), NumberCard("RA", "5")});
    const std::string before = h;
    // Replaced in place: the text keeps its length and the blank fill.
    CImageFrame::SetStringCard(h, "OBJECT", "new");
    EXPECT_EQ(h.size(), before.size());
    EXPECT_EQ(h.substr(160, 80), "OBJECT  = 'new'" + std::string(65, ' '));
    EXPECT_EQ(h.substr(0, 160), before.substr(0, 160));
    EXPECT_EQ(h.substr(240), before.substr(240));
    // "RA" as passed, padded, does not match "RANGE" or "RA---TAN".
    std::string r = Header({Card("SIMPLE  =                    T"), KeyCard("RANGE", "3")});
    CImageFrame::SetIntCard(r, "RA", 9);
    EXPECT_EQ(Keywords(r), (std::vector<std::string>{"SIMPLE", "RANGE", "RA", "END"}));
    EXPECT_EQ(r.size(), 320u) << "an insert cuts the fill after END";
    // Comments are always added, before END.
    CImageFrame::SetCommentCard(r, "one");
    CImageFrame::SetCommentCard(r, std::string(100, 'c'));
    EXPECT_EQ(Keywords(r), (std::vector<std::string>{"SIMPLE", "RANGE", "RA", "COMMENT", "COMMENT", "END"}));
    EXPECT_EQ(r.substr(240, 80), Card("COMMENT  one"));
    EXPECT_EQ(r.substr(320, 80), "COMMENT  " + std::string(71, 'c'));
    // A text without END gets the card behind its last whole card; an empty
    // text gets the card and END.
    std::string noEnd = Card("SIMPLE  =                    T") + "XYZ";
    CImageFrame::SetIntCard(noEnd, "NAXIS", 2);
    EXPECT_EQ(Keywords(noEnd), (std::vector<std::string>{"SIMPLE", "NAXIS", "END"}));
    EXPECT_EQ(noEnd.size(), 240u);
    std::string empty;
    CImageFrame::SetIntCard(empty, "NAXIS", 2);
    EXPECT_EQ(Keywords(empty), (std::vector<std::string>{"NAXIS", "END"}));
    // A card standing after END is fill, not a card to replace.
    std::string stale = Card("SIMPLE  =                    T") + Card("END") + NumberCard("BZERO", "7");
    CImageFrame::SetDoubleCard(stale, "BZERO", 1);
    EXPECT_EQ(Keywords(stale), (std::vector<std::string>{"SIMPLE", "BZERO", "END"}));
    EXPECT_EQ(stale.size(), 240u);
}

// ---- Header builder -----------------------------------------------------------

TEST(FitsHeaderBuilder, NewHeaderHoldsTheCardsInOrder)
{
    CImageFrame f;
    synthetic::Fill(f, 16, 3, 4, [](int r, int c) { return r * 4 + c; });
    f.m_dPixelWidth = f.m_dPixelHeight = 1;
    f.m_strObject = "M31";
    f.m_strDate = "2004-01-05";
    f.m_strTime = "21:13:45";
    f.BuildFitsHeader();
    const std::string& h = f.m_strHeader;
    ASSERT_EQ(h.size(), 2880u);
    EXPECT_EQ(Keywords(h), (std::vector<std::string>{"SIMPLE", "BITPIX", "NAXIS", "NAXIS1", "NAXIS2", "EXPTIME",
                                                     "OBSERVER", "TEMPERAT", "INSTRUME", "TELESCOP", "OBSERVAT",
                                                     "OBJECT", "BZERO", "BSCALE", "DATE-OBS", "TIME-OBS", "CBLACK",
                                                     "CWHITE", "COMMENT", "END"}));
    EXPECT_EQ(h.substr(0, 80), Card("SIMPLE  =                    T"));
    EXPECT_EQ(CardOf(h, "EXPTIME"), NumberCard("EXPTIME", "0.010000"));
    EXPECT_EQ(CardOf(h, "NAXIS1"), NumberCard("NAXIS1", "4"));
    EXPECT_EQ(CardOf(h, "NAXIS2"), NumberCard("NAXIS2", "3"));
    EXPECT_EQ(h.substr(18 * 80, 39), "COMMENT  File was saved by Orvela at 20");
    EXPECT_EQ(h.find_first_not_of(' ', 20 * 80), std::string::npos);

    // A second save adds one more comment; every value card keeps its place.
    const std::string first = h;
    f.m_strTime = "21:13:46";
    f.BuildFitsHeader();
    ASSERT_EQ(f.m_strHeader.size(), 2880u);
    const auto keys = Keywords(f.m_strHeader);
    ASSERT_EQ(keys.size(), 21u);
    EXPECT_EQ(keys[19], "COMMENT");
    EXPECT_EQ(f.m_strHeader.substr(0, 11 * 80), first.substr(0, 11 * 80));
    EXPECT_EQ(f.m_strHeader.substr(15 * 80, 80), TextCard("TIME-OBS", "21:13:46"));
}

TEST(FitsHeaderBuilder, OptionalCardsPointingAndUnsignedRows)
{
    CImageFrame f;
    synthetic::Fill(f, 17, 2, 2, [](int, int) { return 0; });
    f.m_dPixelWidth = 9;
    f.m_dPixelHeight = 1;
    f.m_nExposure = 12345;
    f.m_dResponse = 2.5;
    f.m_strFilter = "R";
    f.m_bPlateSolved = 1;
    f.m_dCentreDec = -0.5;
    f.m_nRaHours = 5;
    f.m_nRaMinutes = 7;
    f.m_dRaSeconds = 9.25;
    f.m_nDecDegrees = 0;
    f.m_nDecMinutes = 30;
    f.m_dDecSeconds = 1.5;
    f.BuildFitsHeader();
    const std::string& h = f.m_strHeader;
    EXPECT_EQ(CardOf(h, "PIXWIDTH"), NumberCard("PIXWIDTH", "9.000000"));
    EXPECT_EQ(CardOf(h, "PIXHEIGH"), "");
    EXPECT_EQ(CardOf(h, "EXPTIME"), NumberCard("EXPTIME", "123.450000"));
    EXPECT_EQ(CardOf(h, "RESPONSE"), NumberCard("RESPONSE", "2.500000"));
    EXPECT_EQ(CardOf(h, "PEDESTAL"), NumberCard("PEDESTAL", "2.500000"));
    EXPECT_EQ(CardOf(h, "FILTER"), TextCard("FILTER", "R"));
    EXPECT_EQ(CardOf(h, "RA"), TextCard("RA", "05:07:09.250"));
    EXPECT_EQ(CardOf(h, "DEC"), TextCard("DEC", "-00:30:01.50"));
    // No measured objects: no WCS cards in a new header.
    EXPECT_EQ(CardOf(h, "CTYPE1"), "");
    // Unsigned rows are written the standard way.
    EXPECT_EQ(CardOf(h, "BITPIX"), NumberCard("BITPIX", "16"));
    EXPECT_EQ(CardOf(h, "BZERO"), NumberCard("BZERO", "32768.000000"));
    EXPECT_EQ(CardOf(h, "BSCALE"), NumberCard("BSCALE", "1.000000"));
    // Seconds that round up to 60 carry into the minutes, hours and degrees.
    struct Pointing {
        int h, m;
        double s;
        int d, dm;
        double ds;
        double centreDec;
        const char *ra, *dec;
    } pointings[] = {
        {5, 7, 59.9996, 0, 30, 59.996, -0.5, "05:08:00.000", "-00:31:00.00"},
        {23, 59, 59.9996, 89, 59, 59.996, 89.9, "00:00:00.000", "+90:00:00.00"},
        {5, 7, 59.9994, 10, 59, 59.994, 10.9, "05:07:59.999", "+10:59:59.99"},
    };
    for (const Pointing& p : pointings) {
        f.m_nRaHours = p.h, f.m_nRaMinutes = p.m, f.m_dRaSeconds = p.s;
        f.m_nDecDegrees = p.d, f.m_nDecMinutes = p.dm, f.m_dDecSeconds = p.ds, f.m_dCentreDec = p.centreDec;
        f.BuildFitsHeader();
        EXPECT_EQ(CardOf(f.m_strHeader, "RA"), TextCard("RA", p.ra)) << p.ra;
        EXPECT_EQ(CardOf(f.m_strHeader, "DEC"), TextCard("DEC", p.dec)) << p.dec;
    }
}

TEST(FitsHeaderBuilder, ReadHeaderKeepsItsCardsAndGetsTheFramesAxes)
{
    TempDir dir;
    // A cube of 3 planes of 5 x 4 whose first plane is read.
    const std::string header =
        Header({Card("SIMPLE  =                    T"), NumberCard("BITPIX", "16"), NumberCard("NAXIS", "3"),
                NumberCard("NAXIS1", "5"), NumberCard("NAXIS2", "4"), NumberCard("NAXIS3", "3"),
                TextCard("OBSERVER", "Keep Me"), Card("HISTORY an old history line")});
    WriteFile(dir / "cube.fits", header + std::string(2880, '\0'));
    CImageFrame f;
    ASSERT_EQ(f.ReadFits(dir / "cube.fits"), 0);
    ASSERT_EQ(f.m_nCols, 5);
    f.BuildFitsHeader();
    const std::string& h = f.m_strHeader;
    ASSERT_EQ(h.size(), 2880u);
    EXPECT_EQ(Keywords(h), (std::vector<std::string>{"SIMPLE", "BITPIX", "NAXIS", "NAXIS1", "NAXIS2", "OBSERVER",
                                                     "HISTORY", "BZERO", "BSCALE", "DATE-OBS", "TIME-OBS",
                                                     "CBLACK", "CWHITE", "COMMENT", "END"}));
    EXPECT_EQ(CardOf(h, "NAXIS"), NumberCard("NAXIS", "2"));
    EXPECT_EQ(h.substr(5 * 80, 160), header.substr(6 * 80, 160));

    // A frame whose pixels no longer match the header's axes (a part of the
    // image): the frame's own size is written.
    f.m_strHeader = header;
    ASSERT_TRUE(f.AllocatePixels(16, 2, 3));
    f.BuildFitsHeader();
    EXPECT_EQ(CardOf(f.m_strHeader, "NAXIS1"), NumberCard("NAXIS1", "3"));
    EXPECT_EQ(CardOf(f.m_strHeader, "NAXIS2"), NumberCard("NAXIS2", "2"));
    EXPECT_EQ(CardOf(f.m_strHeader, "NAXIS3"), "");
}

// ---- Save and the data unit ---------------------------------------------------

// Stored test values of each type, extremes included.
double StoredValue(int bitpix, int r, int c)
{
    const int k = r * 7 + c;
    switch (bitpix) {
    case 8: return (k * 37) % 256;
    case 16: return k == 0 ? -32768 : k == 1 ? 32767 : (k * 1237) % 65536 - 32768;
    case 17: return k == 0 ? 0 : k == 1 ? 65535 : (k * 2311) % 65536;
    // Up to k = 34: every value fits 32 bits (beyond is no value of the type).
    case 32: return k == 0 ? -2147483648.0 : k == 1 ? 2147483647.0 : k * 120000000.0 - 2e9;
    case 64: return k == 0 ? -9.2e18 : k * 1e15;
    case -32: return k == 0 ? 3.4028234663852886e38 : k == 1 ? -1.401298464324817e-45 : k * 0.1f - 3;
    default: return k == 0 ? 1.7976931348623157e308 : k == 1 ? -4.9e-324 : k * 0.1 - 3;
    }
}

TEST(FitsSave, EveryPixelTypeReadsBackUnchanged)
{
    TempDir dir;
    for (int bitpix : {8, 16, 17, 32, 64, -32, -64}) {
        SCOPED_TRACE(bitpix);
        const int rows = 5, cols = 7;
        CImageFrame f;
        synthetic::Fill(f, bitpix, rows, cols, [&](int r, int c) { return StoredValue(bitpix, r, c); },
                        bitpix == 16 ? 10 : 0, bitpix == 16 ? 2.5 : 1);
        f.m_strPath = dir / ("t" + std::to_string(bitpix) + ".fit");
        ASSERT_EQ(f.SaveFits(), 0);
        const std::string bytes = Slurp(f.m_strPath);
        ASSERT_EQ(bytes.size() % 2880, 0u);
        CImageFrame g;
        ASSERT_EQ(g.ReadFits(f.m_strPath), 0);
        ASSERT_EQ(g.m_nRows, rows);
        ASSERT_EQ(g.m_nCols, cols);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                if (bitpix == 17) {
                    // Read back as signed rows with BZERO 32768.
                    EXPECT_EQ(g.GetPixel(r, c), f.GetPixel(r, c)) << r << " " << c;
                } else {
                    EXPECT_EQ(g.GetRawPixel(r, c), f.GetRawPixel(r, c)) << r << " " << c;
                }
            }
        EXPECT_EQ(g.m_dBZero, bitpix == 17 ? 32768 : f.m_dBZero);
        EXPECT_EQ(g.m_dBScale, f.m_dBScale);
        if (bitpix == 17) {
            // 0 is written 80 00 and 65535 7F FF.
            EXPECT_EQ(static_cast<unsigned char>(bytes[2880]), 0x80);
            EXPECT_EQ(static_cast<unsigned char>(bytes[2881]), 0x00);
            EXPECT_EQ(static_cast<unsigned char>(bytes[2882]), 0x7F);
            EXPECT_EQ(static_cast<unsigned char>(bytes[2883]), 0xFF);
        }
    }
}

TEST(FitsSave, LayoutOfAFloatFrame)
{
    TempDir dir;
    CImageFrame f;
    synthetic::Fill(f, -32, 100, 100, [](int r, int c) { return r - c * 0.5; });
    f.m_strPath = dir / "m31.bmp"; // saved as FITS whatever the extension
    ASSERT_EQ(f.SaveFits(), 0);
    const std::string bytes = Slurp(f.m_strPath);
    ASSERT_EQ(bytes.size(), 2880u + 40000u + 320u);
    EXPECT_EQ(bytes.substr(0, 30), "SIMPLE  =                    T");
    EXPECT_EQ(bytes.substr(40000 + 2880), std::string(320, '\0'));
    float v;
    std::uint32_t u;
    std::memcpy(&u, bytes.data() + 2880 + 4 * (3 * 100 + 2), 4);
    u = __builtin_bswap32(u);
    std::memcpy(&v, &u, 4);
    EXPECT_EQ(v, 3 - 2 * 0.5f);
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"m31.bmp"}) << "no temporary left";
}

TEST(FitsSave, AbortOrFailureLeavesTheFileByteIdentical)
{
    TempDir dir;
    const std::string path = dir / "frame.fit";
    WriteFile(path, Header({Primary(16, 3, 2)}) + std::string(2880, '\x11'));
    const std::string before = Slurp(path);

    CImageFrame f;
    synthetic::Fill(f, 16, 300, 40, [](int r, int c) { return r + c; });
    f.m_strPath = path;
    {
        platform::ScriptedProgressFace face;
        face.AbortAtStep(150);
        EXPECT_EQ(f.SaveFits(), platform::kStoppedByUser);
    }
    EXPECT_EQ(Slurp(path), before);
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"frame.fit"});
    // Nor does the header text keep this save's comment.
    EXPECT_EQ(f.m_strHeader.find("File was saved by Orvela at "), std::string::npos);

    // A folder that cannot take new files: the temporary cannot be made. The
    // folder is a regular file (ENOTDIR), which root cannot write through
    // either, as it could through a read-only folder.
    const std::string plain = dir / "plain";
    WriteFile(plain, "not a folder");
    f.m_strPath = plain + "/frame.fit";
    EXPECT_THROW(f.SaveFits(), platform::FileError);
    f.m_strPath = path;
    EXPECT_EQ(Slurp(plain), "not a folder");
    EXPECT_EQ(Slurp(path), before);
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"frame.fit", "plain"}));
    // A full disc: the file and the header text as they were, and the next
    // good save says once that it saved.
    f.m_strHeader = Header({Primary(16, 300, 40)});
    const std::string header = f.m_strHeader;
    {
        testing_support::ScopedFileSizeLimit full(before.size());
        EXPECT_THROW(f.SaveFits(), platform::FileError);
    }
    EXPECT_EQ(Slurp(path), before);
    EXPECT_EQ(f.m_strHeader, header);
    // A frame without a file name has nowhere to go.
    CImageFrame nameless;
    synthetic::Fill(nameless, 16, 2, 2, [](int, int) { return 1; });
    EXPECT_THROW(nameless.SaveFits(), platform::FileError);
    // A frame without pixels writes nothing.
    CImageFrame empty;
    empty.m_strPath = path;
    EXPECT_EQ(empty.SaveFits(), 1);
    EXPECT_EQ(Slurp(path), before);
    EXPECT_TRUE(empty.m_strHeader.empty());
    // After the failures, a good save says once that it saved.
    ASSERT_EQ(f.SaveFits(), 0);
    const std::string saved = Slurp(path);
    const std::string comment = "COMMENT  File was saved by Orvela at ";
    ASSERT_NE(saved.find(comment), std::string::npos);
    EXPECT_EQ(saved.find(comment, saved.find(comment) + 1), std::string::npos) << "a second comment";
}

// ---- Brightest pixel --------------------------------------------------------

TEST(FitsWriterUtility, BrightestPixelInSquare)
{
    CImageFrame f;
    synthetic::Fill(f, 16, 10, 12, [](int r, int c) { return (r == 2 && c == 3) || (r == 4 && c == 3) ? 50 : r + c; });
    struct Case {
        double x, y, h, col, row;
    } cases[] = {
        {3, 3, 1, 3, 2},        // tie: first found, rows ascending
        {3.7, 3.2, 1.9, 3, 2},  // h truncated, position truncated to its pixel
        {11, 9, 2, 11, 9},      // corner: only the inside counts
        {-5, -5, 2, -5, -5},    // no pixel inside: the position itself
        {6, 6, 0, 6, 6},
        {5, 5, 1e9, 3, 2},      // a huge square is the frame
    };
    for (const Case& c : cases) {
        double col = -1, row = -1;
        f.FindBrightestPixelInSquare(c.x, c.y, c.h, col, row);
        EXPECT_EQ(col, c.col) << c.x << " " << c.y << " " << c.h;
        EXPECT_EQ(row, c.row) << c.x << " " << c.y << " " << c.h;
    }
}

} // namespace
