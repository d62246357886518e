#pragma once
// CImageFrame: one loaded image with its pixels, header text, header values,
// display levels, plate constants, catalogue stars and object lists. Every
// subsystem reads and writes its fields directly, so the fields below are the
// frame's interface. x is the column and y the row everywhere; pixel access
// takes (row, column).
//
// The member functions are defined by area: ImageFrame.cpp (lifecycle and
// accessors), ImageFramePixels.cpp (pixel access and pixel operations),
// ImageFrameDates.cpp (date, time and header text), ImageFrameLists.cpp
// (object lists); readers, writers and analysis members live in frame/io and
// frame/analysis.
#include "frame/ObjectLists.h"
#include "frame/PixelBlock.h"
#include "platform/FileTimes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CProperties;         // the settings block (settings/)
class CConstellationChart; // the sky chart (skychart/), built on top of the frame
class CProgressTracker;
namespace platform { class File; class CProgressTracker; }
struct ZenithCameraModel;  // frame/analysis/ZenithCamera.h
struct ZenithStarPeak;
enum class ZenithStatus : int;
namespace frame { struct PeakCellGrid; struct FrameRegistration; using PolynomialTables = std::vector<std::vector<double>>; }

// The linear plate constants of a frame, pixels to standard coordinates:
// xi = xi_x·x + xi_y·y + xi_0 and eta = eta_x·x + eta_y·y + eta_0, xi and eta
// in arc seconds, x the column and y the row in pixels. Valid while
// `CImageFrame::m_bPlateSolved` is set, about the tangent point
// (`m_dCentreRa`, `m_dCentreDec`). Whoever sets them sets the inverse set and
// the flag with them.
struct FramePlateConstants {
    double xi_x = 0, eta_x = 0, xi_y = 0, eta_y = 0, xi_0 = 0, eta_0 = 0;
};

// The inverse mapping kept beside `FramePlateConstants`, standard coordinates
// [arcsec] to pixels: x = x_xi·xi + x_eta·eta + x_0, y = y_xi·xi + y_eta·eta + y_0.
struct InversePlateConstants {
    double x_xi = 0, y_xi = 0, x_eta = 0, y_eta = 0, x_0 = 0, y_0 = 0;
};

// The catalogue stars of an identified field, ten parallel columns indexed by
// the `catalogIndex` of marked and measured objects: RA [h] and Dec [deg]
// with proper motion applied to the epoch of the observation, the proper
// motions, two magnitudes (0 or less = none) and the errors, in the stored
// units of the catalogue extract. Empty until the field identification
// replaces them as a whole (`CImageFrame::StoreCatalogStarColumns`).
struct CatalogStarColumns {
    std::vector<double> Ra, Dec, PmRa, PmDec, Mag1, Mag2, ErrRa, ErrDec, ErrPmRa, ErrPmDec;

    void Clear()
    {
        for (auto* c : {&Ra, &Dec, &PmRa, &PmDec, &Mag1, &Mag2, &ErrRa, &ErrDec, &ErrPmRa, &ErrPmDec})
            std::vector<double>().swap(*c);
    }
};

// The last frame-to-frame shift kept in the second frame of the search (frame
// analysis): the frame's own path at the time, the path of the frame that
// asked, the integer shift and the found flag (1 or 0).
struct ShiftCache {
    std::string ownPath;
    std::string askingPath;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::int32_t found = 0;
};

// Bright points for frame-to-frame registration (frame analysis): three
// columns of kBrightPointCount values, x (column), y (row) and value; empty
// until `CImageFrame::FindBrightPoints` builds them.
struct BrightPoints {
    static constexpr int kCount = 10000;
    std::vector<double> x, y, value;
    bool Empty() const { return x.empty(); }
};

// Status of the frame's file at the last open: the framework's file-status
// record as far as the program uses it. The modification time stands in for
// a missing exposure date.
struct FrameFileStatus {
    std::string fullName;
    std::int64_t size = 0;
    platform::FileTime modifiedTime;
    platform::FileTime createdTime;
};

// Frame size as the framework's size record: cx columns, cy rows.
struct FrameSize {
    int cx = 0;
    int cy = 0;
};

// The part of a file's image a pixel read takes: corner and size in pixels.
// A window without width or height is the whole image.
struct PixelWindow {
    int left = 0, top = 0, width = 0, height = 0;
};

// What `CImageFrame::SaveWcs` did with the image file.
enum class WcsSaveResult {
    WrittenInPlace,  // the file's own header took the cards; its data unit untouched
    HeaderRewritten, // the file was replaced: new header, its own data unit copied
    FrameSaved,      // the user agreed to replace the file by the frame (SaveFits)
    Declined,        // the user answered No: the file is unchanged
    NotFits,         // quiet: the file is not a FITS image of this frame, nothing written
    NoPlate,         // the frame has no usable plate solution, nothing written
    Stopped,         // the user stopped the rewrite: the file is unchanged
};

// The sky-chart library builds on the frame, so the frame cannot name the
// chart's members itself. That library installs the call that asks a chart to
// free its data (`CConstellationChart::FreeData`) and deletes it; the frame
// uses it wherever it drops its chart. Without an installed call no chart can
// have been made, and a frame holding one leaves it alone.
using SkyChartReleaser = void (*)(CConstellationChart* chart);

// The sky-chart library also installs the call that makes a frame's chart:
// it creates the chart, loads the frame's data into it with owner as the
// parent window, runs its dialog and solves it, and returns the chart (null
// when none could be made). Without an installed call CreateSkyChart makes
// no chart.
class CImageFrame;
using SkyChartMaker = CConstellationChart* (*)(CImageFrame& frame, void* owner);
void SetSkyChartMaker(SkyChartMaker maker);
SkyChartMaker GetSkyChartMaker();

// The region being grown by the region-growing star search (defined with it).
struct StarRegion;
void SetSkyChartReleaser(SkyChartReleaser releaser);
SkyChartReleaser GetSkyChartReleaser();

// The sky chart's own conversions for a frame without a solved plate
// (`CConstellationChart::PixelToSky`, `CConstellationChart::SkyToPixel`),
// installed by the sky-chart library for the same reason as the releaser.
// Each leaves its results as the frame preset them (0, 0 and -1, -1) when the
// chart has no fitted model. Without installed calls a chart is not asked.
using SkyChartPixelToSky = void (*)(CConstellationChart* chart, double& ra, double& dec, double x, double y);
using SkyChartSkyToPixel = void (*)(CConstellationChart* chart, double ra, double dec, double& x, double& y);
void SetSkyChartProjection(SkyChartPixelToSky pixelToSky, SkyChartSkyToPixel skyToPixel);

class CImageFrame {
public:
    // Empty frame, not loaded: every number 0, text empty, pointer null and
    // flag clear, except BSCALE 1, noise and sample sigma -1, `m_dRaMin` -100,
    // `m_dStarThreshold` -1e39, every list with its first block of 250 rows,
    // and the display histogram of 100001 entries.
    CImageFrame();
    // Frees everything the frame owns; the sky chart is released through the
    // installed releaser (its data freed, then the chart deleted).
    ~CImageFrame();
    CImageFrame(const CImageFrame&) = delete;
    CImageFrame& operator=(const CImageFrame&) = delete;

    // ---- Pixels -------------------------------------------------------------

    // Frees the pixels of every type and sets the six row pointers to null;
    // the row and column counts stay. Clears `m_bNoFiniteValues`.
    void FreePixels();

    // Frees the pixels and allocates rows × cols zero-filled pixels of the
    // type of bitpix (8, 16, 17, 32, 64, -32, -64) as one contiguous block,
    // setting that type's row pointers and `m_nBitpix`, `m_nRows`, `m_nCols`.
    // Returns false, with no pixels and the counts unchanged, for another
    // code, a size that is not positive, or when memory is short. Readers
    // check the size against the file before they call it.
    bool AllocatePixels(int bitpix, int rows, int cols);

    // Replaces the pixels by a block built beforehand (operations that
    // rebuild the pixels build the new block completely, then swap it in):
    // frees the old pixels, takes the block, sets the row pointers of the
    // type of bitpix and `m_nBitpix`, `m_nRows`, `m_nCols` from it, and
    // clears `m_bNoFiniteValues`. Returns false and leaves the frame
    // unchanged when the block is empty or its element size does not match
    // bitpix.
    bool AdoptPixels(int bitpix, frame::PixelBlock&& block);

    // Physical value BZERO + BSCALE × stored of the pixel at (row, column);
    // type 17 gives the stored value. No bounds check: the position must lie
    // inside the frame. 0 for an unknown pixel type code.
    double GetPixel(int row, int col) const;

    // As GetPixel, but -1e308 outside the frame (or when the frame holds no
    // pixels), and type 8 gives the stored value without BZERO and BSCALE.
    double GetPixelChecked(int row, int col) const;

    // Stored value of the pixel, any type, without BZERO and BSCALE; no bounds
    // check. 0 for an unknown pixel type code.
    double GetRawPixel(int row, int col) const;

    // Stores the physical value: stored = (value - BZERO) / BSCALE (type 17:
    // the value itself), limited to `m_dMaxValue`, then to at least
    // `m_dMinValue`, then converted to the element type: integers by
    // truncation toward zero, saturated at the limits of the element type
    // (NaN gives 0), -32 rounded to float. Ignored outside the frame, when the
    // frame holds no pixels, and for an unknown type code.
    void SetPixel(int row, int col, double value);

    // ---- Accessors ----------------------------------------------------------

    bool IsLoaded() const { return m_bLoaded != 0; }
    FrameSize GetSize() const { return FrameSize{m_nCols, m_nRows}; }
    void SetDisplayRange(int range) { m_dDisplayRange = range; }
    void SetDisplayBackground(int background) { m_dDisplayBackground = background; }
    double GetDisplayBackground() const { return m_dDisplayBackground; }
    double GetDisplayRange() const { return m_dDisplayRange; }
    // `m_dMinValue` and `m_dMaxValue` truncated toward zero (2.9 gives 2,
    // -2.9 gives -2), saturated at the int limits; NaN gives 0.
    int GetMinValue() const;
    int GetMaxValue() const;
    std::string GetDateText() const { return m_strDate; }
    std::string GetTimeText() const { return m_strTime; }
    // Exposure in seconds (`m_nExposure` / 100).
    double GetExposureSeconds() const { return m_nExposure / 100.0; }
    std::uint16_t** GetUShortRows() const { return m_ppUShortRows; }

    // ---- State --------------------------------------------------------------

    // Clears the header state after a read that the user stopped: BZERO 0,
    // BSCALE 1, noise and sample sigma -1; plate, identification, measured,
    // loaded and WCS flags cleared; path empty; `m_dRaMin` -100; catalogue
    // columns empty; no pixels; the largest value, exposure, every numeric
    // header value (size, time of day and pointing parts included) 0 and
    // the header texts empty. Keeps `m_dMinValue`, `m_nBitpix`, the date and
    // time texts, the date parts, `m_bDecNegative` and the pointing texts.
    void ResetHeader();

    // ---- Date, time and header text ----------------------------------------

    // Asks the user for date, time and exposure through the image-time dialog
    // of the prompter. A frame without a date (`m_nYear` below 1) proposes the
    // day of its file's modification time (local time) and takes that day's
    // `m_dJulianDate` at once. On OK stores hour, minute, second, the exposure
    // (× 100, truncated), the year completed (below 50 + 2000, 50 to 99
    // + 1900), `m_dJulianDate` = MJD of the day at 12:00 UT, and the texts
    // "YYYY-MM-DD" and "hh:mm:ss". Cancel keeps everything else as it was.
    // `m_dExposureMjd` is never changed.
    void AskDateTime();

    // Turns every card of the header text whose keyword begins with DATE or
    // TIME (also Date/Time/date/time) into a comment card: its first eight
    // characters become "COMMENT ". Other cards (EXPTIME, a DATE inside a
    // value or comment) stay as they are; the text keeps its length.
    void CommentOutDateTimeCards();

    // Type 16 only: replaces the pixels by the means of factor × factor blocks
    // of stored values (truncated toward zero), (rows / factor) × (cols /
    // factor) pixels, and empties the header text. BZERO, BSCALE, the value
    // range and the display levels stay. Other types, a factor below 1 and a
    // factor that would leave no pixel leave the frame unchanged.
    void BinInPlace(int factor);

    // Type 16 only: reverses the order of the columns of every row.
    void MirrorColumns();

    // ---- Object lists -------------------------------------------------------

    // Appends a measured object; keeps `m_nIdentifiedObjects`,
    // `m_nUnidentifiedObjects` (restarted at 0 when the list was empty; a row
    // with a negative x or y is counted in neither) and
    // `m_nMaxMeasuredObjects`.
    void AddMeasuredObject(double x, double y, double fit1, double fit2, double fit3, double fit4,
                           double fit5, double fit6, int catalogIndex, double flux, double background);
    void AddTrailPoint(double x, double y, double radius);
    // Appends a marked object with catalogue index -1.
    void AddMarkedObject(double x, double y, double radius);
    void AddMarkedObjectWithIndex(double x, double y, double radius, int catalogIndex);
    void AddCompanionLink(int primary, int companion);
    void AddSolvedObject(double x, double y, int objectIndex, double ra, double dec);
    void AddReferenceStar(double x, double y, int objectIndex, double dx, double dy);
    void AddOutlinePixel(int x, int y);
    void AddDataAboveModelPixel(int x, int y);
    void AddModelAboveDataPixel(int x, int y);
    void AddFoundStar(double x, double y, double size, double background, double centroidX,
                      double centroidY, double flux, int selected, double value, int count, double peak);
    void AddApertureSum(double sum, int pixelCount, double starValue);
    // Appends a label: copies at most kLabelNameWidth bytes of name, stopping
    // after its terminator, and zero-fills the rest of the row's buffer. A
    // null name gives an empty one.
    void AddObjectLabel(int x, int y, const char* name);
    // Empties all twelve lists and the identified and unidentified counts;
    // noise and sample sigma -1, `m_dRaMin` -100. Columns, multipliers,
    // `m_nSelectedFoundStars`, catalogue columns and plate constants stay.
    void ClearLists();

    // ---- FITS header cards (frame/io/FitsHeaderCards.cpp) -----------------
    // The card primitives work on the header text they are given (whole
    // 80-character cards; a trailing piece shorter than a card is never
    // examined) and use nothing of the frame. Keywords are matched exactly,
    // case-sensitive, from column 1, with their blank padding ("DATE    ").
    // The value text of a card found for an n-character keyword is columns
    // n + 2 to 79. A missing card leaves the output argument as the caller
    // preset it.

    // Offset 80·k of the first card whose first n characters equal the
    // keyword's n characters; -1 when none does.
    static int FindCard(const std::string& header, const std::string& keyword);
    // The value text by the run-time's atoi rules (16 / comment gives 16,
    // 12.7 gives 12, '12' and blanks give 0).
    static void ReadIntCard(const std::string& header, const std::string& keyword, int& value);
    // The value text by the run-time's atof rules; no number gives 0.
    static void ReadDoubleCard(const std::string& header, const std::string& keyword, double& value);
    // The text strictly between the value text's first and last single
    // quote, blanks and doubled quotes kept; without two quotes, the whole
    // value text.
    static void ReadStringCard(const std::string& header, const std::string& keyword, std::string& value);
    // Whether some whole card is an END card: "END" followed by five blanks
    // in columns 1 to 8 (a keyword such as ENDTIME is not the end).
    static bool HasEndCard(const std::string& header);

    // ---- FITS reading (frame/io/FitsReader.cpp) ----------------------------
    // Results: 0 read; 1 no SIMPLE = T; 2 BITPIX not 8, 16, 32, 64, -32, -64;
    // 3 NAXIS below 2, no END card, an image size that is not positive or
    // exceeds 2^31 pixels or 2^26 rows, a data unit the file could not come
    // near (frame::FileCanHoldPixels), or no memory for the pixels; 21 the
    // user aborted the pixel read. Only the primary array's first plane is
    // read; BZERO and BSCALE stay beside the stored values. A data unit
    // shorter than the header declares is read with zeros for the missing
    // pixels and gives 0; ReadFits then tells the user that the missing rows
    // are shown black.
    // A file that cannot be opened raises platform::FileError.

    // The whole file: header, keywords, pointing, WCS and pixels (the whole
    // image, or the part the user chooses when the settings ask for it),
    // then the read corrections (ApplyFitsReadCorrections).
    int ReadFits(const std::string& path);
    // The header alone (no pixels, no corrections); 0 to 3.
    int ReadFitsHeaderOnly(const std::string& path);
    // The header reader proper on an open file at its first header block:
    // gathers the blocks up to the END card into `m_strHeader` and reads the
    // keywords; 0 to 3; on 0 the file stands at the first data byte.
    int ReadFitsHeader(platform::File& file);
    using PixelWindow = ::PixelWindow;
    // Asks for the part of the `m_nCols` × `m_nRows` image to read when the
    // settings say so (and saves the settings when the user turns the
    // question off); the whole image otherwise, and whenever the answer does
    // not describe a part of it.
    PixelWindow ChoosePixelWindow();
    // The pixel readers, which only decode: they expect `m_nRows`,
    // `m_nCols` and `m_nBitpix` set and the file at the first data byte, and
    // read the window of the image; 0, 21 on Abort (no pixels left, header
    // fields cleared by ResetHeader) or 3 when the pixels cannot be
    // allocated. invert replaces every value v by 255 - v. The value range
    // and the display levels (background the minimum, range the whole
    // value range) come from the finite values read; a window of NaN and
    // infinities only gets 0 .. 1 and `m_bNoFiniteValues`.
    int ReadFitsData8or16(platform::File& file, int invert, PixelWindow window = {});
    int ReadFitsData32(platform::File& file, PixelWindow window = {});
    int ReadFitsData64(platform::File& file, PixelWindow window = {});
    int ReadFitsDataFloat(platform::File& file, PixelWindow window = {});
    int ReadFitsDataDouble(platform::File& file, PixelWindow window = {});
    // The TIFF reader's members: type 17 takes two bytes a pixel (big-endian,
    // or little-endian and replaced by 65535 - v when littleEndianInverted),
    // any other code one byte a pixel, into the unsigned 16-bit rows; RGB48
    // takes three big-endian 16-bit channels a pixel into the 32-bit rows as
    // 196605 - (R + G + B).
    int ReadTiffDataUnsigned16(platform::File& file, int littleEndianInverted, PixelWindow window = {});
    int ReadTiffDataRgb48(platform::File& file, PixelWindow window = {});
    // The corrections every FITS read ends with, whatever its result: the
    // site dark-library correction, then the zenith-camera correction. Each
    // decides by itself whether it applies (frame/io/FitsReadCorrections.cpp).
    void ApplyFitsReadCorrections();

    // Site dark-library correction (frame/io/SiteDark.cpp) for 3056 × 3056
    // or 1529 × 1529 frames of type 16 (or 8) filed as .../YYYY/dMMDD/NNNNx....ext
    // (x one of a-d, either case, years 2007 to 2029) whose
    // header holds "file creation date (YYYY-MM-DDThh:mm:ss UT)" at
    // character 1074: ReadFitsWcs; exposure E from the night's journal
    // "D:\journal\ser\sYYYYMMDD.txt" (records of 66 bytes) into
    // `m_nExposure` (1/100 s, -100 when none); when E > 0 the dark of
    // "E:\drk\Drk*.fts" nearest in date (3056² big-endian doubles after one
    // header block, kept in `m_ppSiteDark`) times E / 30 is subtracted, values
    // limited to the 16-bit range. `m_strSiteDarkStatus` " Error drk26", or
    // " DrkYYYY-MM-DD ddd" when subtracted. A dark file shorter than its
    // pixels is never used (the error status stays). Other frames, a frame
    // without pixels and unmapped drives: nothing changes.
    void ApplySiteDark();
    // Plate constants from the sibling file in the image's folder with the
    // same first four name characters and the largest fifth character above
    // 'h' (or 'I' to 'Z'): its tangent-plane WCS with the linear terms
    // divided by 5, else fixed default constants (`m_bDefaultPlate`). No
    // such sibling: nothing changes.
    void ReadFitsWcs();

    // ---- Camera and picture files: SBIG, BMP, ".img", TIFF, JPEG -----------
    // (frame/io/SbigReader.cpp, BmpReader.cpp, ImgReader.cpp, TiffReader.cpp,
    // JpegReader.cpp). Each reader frees the old pixels, resets the header
    // values (frame/io/ImageReaderSupport.h) and reads the file into
    // unsigned 16-bit rows (code 17) unless said otherwise, with the value
    // range and display levels of what it read. Sizes from a header are
    // checked before anything is allocated (at least 1, at most 2^26 rows
    // and 2^31 pixels); pixels for which a short file has no bytes are 0. A
    // file that cannot be opened raises platform::FileError.

    // SBIG ST-x file: a 2048-byte text header of "key = value" lines (ended
    // by a zero byte, lines by a two-byte terminator ending in CR), then
    // Height rows of Width little-endian 16-bit pixels, raw or, when the
    // header holds "Compressed", row by row as differences. The keys fill
    // the header values (Exposure in 1/100 s as it stands; Date month
    // first, years 50-99 + 1900, below 50 + 2000; Time h:m:s). Results: 0
    // read; 1 the file is shorter than its 2048-byte header; 2 no usable
    // Width and Height (missing, below 1 or too large) or no memory.
    int ReadSbig(const std::string& path);
    // Key parsers on the header text: the first occurrence of key (given
    // with its trailing blank, "Exposure "); the value is the text from the
    // second character after the key up to the byte before the next CR, or
    // to the end of the text without one (a leading blank stays). A missing
    // key leaves value unchanged. Int and double by the atoi and atof rules.
    static void ReadSbigInt(const std::string& header, const std::string& key, int& value);
    static void ReadSbigDouble(const std::string& header, const std::string& key, double& value);
    static void ReadSbigString(const std::string& header, const std::string& key, std::string& value);
    // The two bodies, read from byte 2048 of the file into the unsigned rows
    // that must already be allocated for `m_nRows` × `m_nCols`; they set the
    // value range (largest from 0, smallest from 65535, the zeros of missing
    // pixels counted). Compressed rows: a 16-bit length L, the first pixel,
    // then, when L is 2 × Width, the other pixels as 16-bit values, else one
    // signed byte each, added to the previous pixel in 16 bits, where -128
    // means that a full 16-bit value follows.
    void ReadSbigCompressed(const std::string& path);
    void ReadSbigRaw(const std::string& path);

    // Windows bitmap of 8 (palette indices kept as values), 24 or 32 bits per
    // pixel (the sum of the colour channels chosen in the channel dialog,
    // frame/io/ChannelPrompt.h), from the pixel offset of its file header,
    // rows in file order; date and time from the file's creation time.
    // Results: 0 read; 1 not "BM"; 2 bits per pixel not 8, 24 or 32; 3
    // compressed (run-length coded, or bit fields other than the plain
    // 8-8-8 layout); 4 the header is cut short or unusable (information
    // header under 40 bytes, a size of 0 or too large, pixel offset outside
    // the file) or no memory.
    int ReadBmp(const std::string& path);

    // Raw ".img" camera file: columns and rows (16-bit), 4 bytes, a 30-byte
    // date text as the run-time's time text ("Tue Mar 05 21:04:33 2002"),
    // the rows of little-endian 16-bit pixels, then optionally "##" and
    // text numbers whose eighth whole number is the exposure in 1/1000 s
    // and the following real number the temperature. Results: 0 read; 1 the
    // file is shorter than its 38-byte header; 2 no columns or rows (or no
    // memory).
    int ReadImg(const std::string& path);

    // Uncompressed TIFF, first directory. Intel ("II"): one channel of 8 or
    // 16 bits, read inverted (255 - v into signed 16-bit rows, code 8;
    // 65535 - v into unsigned rows, code 17). Motorola ("MM"): RGB of 16
    // bits a channel, read as 196605 - (R + G + B) into 32-bit rows (code
    // 32). The pixels are taken from the strip offsets; the strips must
    // follow each other in the file. Date and time from the file's creation
    // time. Results: 0 read; 1 not the reader's byte order; 2 not 42; 3
    // bits per sample or samples per pixel not the reader's; 4 compressed;
    // 5 the directory is cut short or unusable (no width, length or strip
    // offsets, a size of 0 or too large, strips that do not follow each
    // other or hold less than the image); 21 the user stopped the read.
    int ReadTiffIntel(const std::string& path);
    int ReadTiffMotorola(const std::string& path);

    // JPEG photograph as one channel: each pixel red + green + blue (0 to
    // 765), frame row 0 the top of the picture. From the EXIF data in the
    // file's first 8000 bytes (Intel byte order only): the earliest
    // date-time text as the date and time (else the file's creation time),
    // the camera model appended to `m_strInstrument`, and from the focal
    // length and the focal-plane resolution the pixel size [mm] and the
    // scale [arcsec/px] (`m_bHasExifOptics`). Sets `m_bFromJpeg` and
    // `m_bSquarePixels`. Results: 0 read; 1 the file cannot be decoded (not
    // a JPEG, damaged, CMYK or YCCK, or too large).
    int ReadJpeg(const std::string& path);

    // ---- FITS writing (frame/io/FitsCardWriters.cpp, FitsWriter.cpp,
    // FitsWcsWriter.cpp) -------------------------------------------------------
    // The card writers put one 80-character card into a header text: a card
    // whose first characters equal the keyword as passed (blank-padded to 8,
    // "NAXIS   ") gets the new value field in columns 11 to 80 in place;
    // otherwise the text is cut before its first END card (a text without one
    // after its last whole card) and the card is appended, followed by a new
    // END card. Value fields: a number right-aligned in columns 11 to 30
    // ("%d", "%f" or "%20.17f", at most 20 characters: a real whose integer
    // part does not fit is written in exponent form; a value that is not
    // finite leaves the field blank, the FITS undefined value), a text in
    // single quotes from column 11, cut to 67 characters (the closing
    // quote in column 79, where the card readers see it).

    static void SetStringCard(std::string& header, const std::string& keyword, const std::string& text);
    static void SetIntCard(std::string& header, const std::string& keyword, std::int32_t value);
    static void SetDoubleCard(std::string& header, const std::string& keyword, double value);
    static void SetPreciseDoubleCard(std::string& header, const std::string& keyword, double value);
    // Inserts "COMMENT  " and the text (cut to 80 columns) before the END
    // card; never replaces.
    static void SetCommentCard(std::string& header, const std::string& comment);

    // Brings `m_strHeader` up to date from the frame's fields: a complete
    // header for a frame without header text (with the WCS card set when
    // `m_bWcsInHeader` is set, or the frame is plate-solved and has a
    // measured object); for every header NAXIS 2 with the frame's own
    // NAXIS1 and NAXIS2 (NAXIS3 and higher dropped), BITPIX, BZERO, BSCALE,
    // DATE-OBS, TIME-OBS, CBLACK, CWHITE, RA and DEC when plate-solved, and
    // one more comment "File was saved by Orvela at " with the local date
    // and time; blank-padded to whole 2880-byte blocks. Type 17 is written
    // as BITPIX 16 with BZERO 32768 and BSCALE 1.
    void BuildFitsHeader();
    // Writes the frame as a FITS file under `m_strPath` (whatever its
    // extension): BuildFitsHeader, then header and data unit into a
    // temporary beside the file, which replaces the file only when complete.
    // Returns 0 when saved, 21 when the user stopped the data writing (the
    // file untouched), 1 when the frame holds no pixels (nothing written).
    // A temporary that cannot be created or written, or a failed replace,
    // raises platform::FileError with the file untouched. A save that does
    // not complete leaves `m_strHeader` as it was before it.
    int SaveFits();
    // The data unit of one pixel type at the file's position, row 0 first,
    // big-endian, without the padding: type 8 the low byte, 16 signed 16-bit,
    // 17 value - 32768 as signed 16-bit, 32, 64, -32, -64 as stored. Each
    // shows progress per row; 0 written, 21 stopped by the user.
    int WriteFitsData8or16(platform::File& file);
    int WriteFitsDataUnsigned16(platform::File& file);
    int WriteFitsData32(platform::File& file);
    int WriteFitsData64(platform::File& file);
    int WriteFitsDataFloat(platform::File& file);
    int WriteFitsDataDouble(platform::File& file);
    // The brightest pixel (largest physical value, the first found on ties,
    // columns outer, rows inner) of the square of columns x - h .. x + h and
    // rows y - h .. y + h (h truncated toward zero, positions outside the
    // frame skipped): its column and row, or x and y when the square holds
    // no pixel of the frame.
    void FindBrightestPixelInSquare(double x, double y, double h, double& col, double& row) const;

    // Writes the WCS card set of the plate solution into the image file
    // `m_strPath`. `m_strHeader` always takes the cards (in the frame's own
    // pixels). A frame with a header: the file's own header, re-read from
    // disc (a FITS image of this frame's BITPIX, at least as large as the
    // loaded part and its corner), takes the cards in the file's pixels,
    // in place when they fit; otherwise, after a Yes to "Rewrite?" (quiet:
    // at once), the file is replaced by that header followed by its own
    // data unit copied byte for byte. A frame without a header, or a file
    // that is no FITS image of the frame: quiet writes nothing (NotFits);
    // else a Yes to "Rewrite?" saves the frame through SaveFits with the
    // WCS cards. File faults raise platform::FileError with the file
    // untouched.
    WcsSaveResult SaveWcs(int quiet);

    // ---- Frame analysis: members of the frame-analysis subsystem ----------
    // Declared here so that the class is declared in one place; defined in
    // frame/analysis.

    // Background and noise of the frame from 1000 sample points drawn from
    // the program's random generator (platform::Rand), each at least 5
    // pixels inside the frame; residual = physical pixel minus the physical
    // LocalBackground of its 11 × 11 box. Sets `m_dSampleMean` and
    // `m_dBackground` to the mean of the sampled physical values,
    // `m_dSampleMedian` to their median and `m_dSampleSigma` to half the
    // spread between the residuals at 15.8 % and 84.1 % of the descending
    // order, and returns that sigma (physical units). When `m_dSampleSigma`
    // is above 0 it draws nothing, puts `m_dSampleMean` back into
    // `m_dBackground` and returns the kept sigma. A frame that yields no
    // sample (narrower or lower than 11 pixels, or no pixels) gets the mean
    // and median of all its pixels (0 without pixels) and sigma 0, which is
    // not kept. The arguments are unused (callers pass 1, 1 or 0, 0).
    double EstimateBackgroundAndNoise(int unused1 = 0, int unused2 = 0);
    // A clipped RMS of the residuals of 1000 fresh sample points (drawn as
    // above): the residual of largest magnitude is dropped while it exceeds
    // twice the RMS of those left (at most 1000 times). Physical units; 0
    // without samples. Changes nothing in the frame.
    double EstimateClippedNoise();
    // Sky level of the box of columns x - w .. x + w and rows y - h .. y + h,
    // in stored values: the median by bisection, then the narrowest window
    // about it (also by bisection, at least ±1.5 about its integer part)
    // that holds 40 % of the box, and the mean of the values inside it. When
    // that window is empty, the last window found to hold 40 % serves.
    // 1e39 when the box does not lie inside the frame (x < w, y < h,
    // x >= m_nCols - w, y >= m_nRows - h), for a negative half size, or
    // when the frame has no pixels; callers treat 5e38 and above as no level.
    double LocalBackground(int x, int y, int w, int h) const;
    // Sorts values[0..count-1] into descending order in place; equal values
    // keep their order. Uses nothing of the frame.
    static void SortDescending(double* values, int count);
    // A second box level (stored values): the box's range is narrowed to
    // the fullest of ten bins while that bin holds more than 20 % of the box,
    // then widened bin by bin about it until 40 % are taken; the mean of the
    // values in that window. 1e39 outside the frame as LocalBackground, and
    // when the window holds no value.
    double HistogramBoxBackground(int x, int y, int w, int h) const;
    // Replaces every pixel by its physical value minus the physical
    // LocalBackground of its (2·halfSize + 1)² box plus the frame's
    // background (`EstimateBackgroundAndNoise`); pixels whose box leaves the
    // frame become the background. Then recomputes the display levels with
    // the settings' auto-contrast style (0 without settings). Shows
    // progress; 1 when done, 0 when the user stopped it (rows already
    // written stay changed).
    int LevelByLocalBackground(int halfSize);
    // Rebuilds `m_BrightPoints`: one local maximum per cell of a 20 × 20 grid
    // (cells of m_nRows / 20 × m_nCols / 20 pixels, 250 on a side longer
    // than 5000), kept when strictly above its 8 neighbours, valued at the
    // smallest neighbour; sorted by value, largest first; the first 20
    // refined to the centroid of their 3 × 3 block (kept where the block's
    // sum is 0). Rows beyond the points found stay at x = y = -1. Shows
    // progress; 21 when the user stops it (points unsorted, unrefined),
    // otherwise 0.
    int FindBrightPoints();
    // Integer shift (dx, dy) that carries the bright points of this frame
    // onto those of other (a point at (x, y) here lies at (x + dx, y + dy)
    // there), by scoring every pairing of the 20 brightest points of both.
    // Returns 1 when found (at least 5 of other's 20 points meet a point of
    // this frame within 4 pixels, or both frames have the same path: shift
    // 0, 0), otherwise 0. The answer is kept in other's `m_shiftCache` (the
    // shift) and in this frame's (the found flag) and given again for the
    // same pair of paths. Returns 0 with dx, dy untouched when other is
    // null, either frame has no bright points, or either has none but the
    // -1 placeholders.
    int FindShift(CImageFrame* other, double* dx, double* dy);
    // Zenith-camera correction (frame/analysis/ZenithCamera.cpp), for a
    // header holding "INSTRUME= 'Zenith camera'" and "TELESCOP= '26-inch
    // refractor'" but not the saved-by comment of this program: each pixel
    // minus m_nSnapshots × m_dResponse × the column profile plus 10000,
    // clamped to 0..65535, then minus m_nSnapshots × the row profile plus
    // 1000, clamped again; value range and display levels follow. The
    // profiles (D:\zencam\stlb.bin, one double a column; strk.bin, one a row)
    // and, on first use, the star tables bsc.bin and bsch.bin (4 × 9110
    // doubles each, into `m_zenithStarTables`) come through the drive map.
    // Nothing changes when a file is missing or short, the drive is not
    // mapped, the frame has no pixels or holds a part of its image.
    void ApplyZenithCameraCorrection();
    // Reads "d:\zencam\bsc.bin" and "bsch.bin" (4 columns of 9110 doubles
    // each) into `m_zenithStarTables` unless they are loaded already. False
    // (tables left empty) when either is missing or short.
    bool LoadZenithStarTables();

    // The zenith camera's offline operations (frame/analysis/ZenithCamera*.cpp).
    // Nothing in the program calls them; they serve that camera's own work.

    // Every column (row) minus its median, plus 1000, clamped to 0..65535:
    // the median is element rows / 2 (cols / 2) of the column's (row's)
    // physical values sorted largest first. Value range and display levels
    // are set from the stored values written, then ComputeDisplayLevels in
    // the settings' auto-contrast style. A frame without pixels is left alone.
    void SubtractColumnMedians();
    void SubtractRowMedians();
    // Appends the 30 fixed reference positions of the camera as marked
    // objects of radius 5 (the 28th of radius 2).
    void MarkZenithReferenceStars();
    // Fits the camera model: the "bsch.bin" stars of tableRows (the stars
    // at the reference positions, in their order) paired with the first 30
    // measured objects; the tangent point starts midway between the first two
    // and is moved ten times to the sky position of the frame centre, each
    // time refitting the four order-5 polynomials. Then marks (radius 3) and
    // labels ("%d %3.1f": table row, magnitude) every table star north of
    // Dec +30° brighter than magnitude 4 whose linear prediction lies within
    // 450 px of the frame centre, and writes "D:\zencam\clbr.bin" with
    // the hour angle of the tangent point at the exposure (`m_dExposureMjd`)
    // for the site at east longitude [h]. Nothing changes unless it returns
    // Done.
    ZenithStatus CalibrateZenithCamera(const std::array<int, 30>& tableRows, double longitude);
    // Mean peak of the bright stars a model predicts on this frame: every
    // "bsch.bin" star north of Dec +30° brighter than magnitude 3.5, its
    // standard coordinates about (siderealTime - model hour angle, model
    // Dec) moved by offsetXi, offsetEta [arcsec], whose linear prediction lies
    // within 390 px of the frame centre and whose full prediction (rounded)
    // lies at least 9 px inside the frame. Its peak is the highest value of
    // pixel minus the mean of the four pixels 6 px left, right, above and
    // below, over the 7 × 7 box about the prediction. With mark each star is
    // marked (radius 3); peaks, when given, gets the first 100 stars. 0 when
    // no star qualifies, the tables are not loaded or there are no pixels.
    double MatchZenithBrightStars(const ZenithCameraModel& model, double siderealTime, double offsetXi,
                                  double offsetEta, bool mark, std::vector<ZenithStarPeak>* peaks);
    // Sky transparency: with the model of "D:\zencam\clbr2.bin", searches
    // offsets of -14..14 offsetStep [arcsec] in xi and eta and of -14..14
    // timeStep [s] about the sidereal time of the exposure (east longitude
    // [h]) for the largest mean peak (the first found on ties); for the
    // stars matched there with a positive peak writes "pf.res" in the current
    // folder, one line " %10.5f %10.5f %10.5f\r\n" each (magnitude -
    // 0.38394800721193 × fourth, -2.5 lg peak, fourth), and fits the second
    // number as zeroPoint + slope × the first (TooFewStars, file written,
    // when fewer than two lines). Shows progress; Stopped and every refusal
    // before the search leave no file. zeroPoint and slope are set only on
    // Done.
    ZenithStatus MeasureZenithTransparency(double longitude, double offsetStep, double timeStep, double& zeroPoint,
                                           double& slope);
    // The calibration's earlier marking: tangent point midway between the
    // "bsc.bin" stars of tableRows[0] and tableRows[1], order-3 fits of x and
    // y from the standard coordinates of the tableRows stars paired with the
    // first 30 measured objects; marks (radius 3) and labels ("%d %3.1f")
    // every "bsch.bin" star brighter than magnitude 4 predicted inside the
    // frame. Nothing changes unless it returns Done.
    ZenithStatus MarkZenithBrightStars(const std::array<int, 30>& tableRows);
    // x multiplied by itself n times; 1 for n <= 0.
    static double IntegerPower(double x, int n);
    // Sky position of the pixel position (x column, y row): RA [h] and Dec
    // [deg] through the forward plate `m_plate` and the inverse tangent
    // projection about (`m_dCentreRa`, `m_dCentreDec`) when the plate is
    // solved, else the sky chart's answer, else 0, 0. RA is not reduced to
    // 0 .. 24 h (a field just below 24 h gives values above 24 h east of its
    // centre). Always writes both results.
    void PixelToSky(double& ra, double& dec, double x, double y) const;
    // Pixel position of RA [h], Dec [deg] through the tangent projection and
    // the inverse plate `m_inversePlate` when the plate is solved, else the
    // sky chart's answer. -1, -1 (off the frame) when neither answers, and
    // for a point 90 degrees or more from the tangent point, which has no
    // projection. Always writes both results.
    void SkyToPixel(double ra, double dec, double& x, double& y) const;
    // Texts describing the nearest object within radius pixels of (x, y).
    void DescribeObjectsNear(double x, double y, double radius, std::string& text1, std::string& text2,
                             std::string& text3, std::string& text4) const;

    // ---- Known minor planets (frame/analysis/MinorPlanetFiles.cpp,
    //      frame/analysis/ExternalEphemeris.cpp) ------------------------------
    // File errors (a missing "obscode.txt", template or answer, a file that
    // cannot be written) are shown as the standard file-error message; the
    // member then ends without a change.

    // Writes the field-search request "zap.gtn" into the DataFolder (format
    // at frame::FormatFieldSearchRequest): the field centre and radius from
    // the field bounds (half-diagonal + 2'), the instant of
    // astro::MidExposureHours (correction [s]), the observatory code
    // chosen from "obscode.txt" of the DataFolder for code and the site
    // (degrees, minutes, seconds; latNorth, lonEast clear for south and
    // west). Returns 1 when written; 0 after "Error in Date!" for a frame
    // without a date, or after a file error, with nothing written.
    int WriteFieldSearchRequest(const std::string& code, int latDeg, int latMin, int latSec, int lonDeg,
                                int lonMin, int lonSec, double correction, std::uint8_t latNorth,
                                std::uint8_t lonEast, double limitingMagnitude);
    // Marks every object line of "otv.gtn" in the DataFolder: a marked
    // object with radius as aperture at frame::PlaceOnBrightestPixel (whole
    // values), a label of the line's 34 characters at the truncated
    // position, and a record appended to "mpfmpc.bin" of the DataFolder
    // whose date is the request's instant (correction from the settings,
    // 0 without). Without any object, and unless quiet: "No known minor
    // planets were found."
    void MarkMinorPlanets(int radius, std::uint8_t quiet);
    // The outside ephemeris program in its fixed folder (the Windows path
    // frame::kExternalEphemerisFolder of frame/analysis/ExternalEphemeris.h,
    // reached through the drive map): copies "ep_frame.dat" of the
    // DataFolder to folder + "auxil\\ep_frame.dat" with the field bounds
    // (frame::FormatExternalFieldBounds) written over it at byte 473 and
    // "yyyy mm dd hh.hh" of the instant at byte 663. Returns 1 when written;
    // 0 after "Error in Date!", a file error, or a template too short for
    // the two texts.
    int WriteExternalFieldRequest(const std::string& folder, double correction);
    // Marks the objects of the outside program's answer (folder + "tmp\\fr1",
    // or "fr1" in the DataFolder's subfolder named by the image name's first
    // 6 characters for "754_..." and 7 for "1146_..."): a marked object at
    // frame::PlaceOnBrightestPixel (values as they are) and a label "MP - "
    // name, a blank and four characters. No record, no message. Returns the
    // number of objects marked, 0 after a file error.
    int MarkExternalFieldObjects(const std::string& folder, int radius);
    // The same, with the file error (an answer not there, its drive not
    // mapped) raised rather than shown.
    int MarkExternalFieldAnswer(const std::string& folder, int radius);

    // ---- Star finding, the found-star list and centroids
    //      (frame/analysis/StarFinding.cpp, frame/analysis/Centroids.cpp) -

    // Fills `m_FoundStars` anew with the local maxima of the frame that
    // stand above their local sky: a pixel at least margin + 1 pixels inside
    // the frame that no 3 × 3 neighbour outshines, that at most five of its
    // block equal, whose signal (the n-th brightest of the block, n limited
    // to 1 .. 9 and truncated, minus the physical LocalBackground of its
    // (2h + 1)² box) is above 0 with ln(signal + 1) >= `m_dStarThreshold`,
    // and whose row-above and left neighbours hold no star found before it.
    // Rows: x, y, size, background (physical), 0, 0, 0, selected 1, peak
    // pixel value, n, signal. Steps tracker from start to start + span (a
    // tracker of its own when null; Abort is looked at per band of rows,
    // whose candidates and levels are computed on the hardware's threads,
    // see frame/analysis/StarFinding.h). 1 when done, 0 when the user
    // stopped it (the rows found so far stay).
    int FindStars(int size, int h, double n, int margin, platform::CProgressTracker* tracker, double start,
                  double span);
    // Smallest and largest `peak` of the found stars; 1e39 and -1e39 for
    // an empty list.
    void GetFoundStarSignalRange(double& smallest, double& largest) const;
    // Selects every found star whose peak exceeds t, its count becoming the
    // number of pixels of its 3 × 3 block (those inside the frame) that
    // exceed its background by more than t; deselects the others.
    void FlagFoundStarsAboveThreshold(double t);
    // Moves the selected found stars to the front in their order;
    // `m_nSelectedFoundStars` = their number. The count stays.
    void CompactFoundStars();
    // Cuts the list at its first unselected row.
    void TruncateFoundStars();
    // Sorts the first `m_nSelectedFoundStars` rows by peak, largest first;
    // equal peaks keep their order.
    void SortFoundStarsBySignal();
    // When the list holds more than k rows: sorts it by peak (largest
    // first), sets every peak to 0, selects the last k rows and deselects
    // the others.
    void FlagWeakestFoundStars(int k);
    // Whether the pixel is strictly brighter than its eight neighbours;
    // value = its physical value. False for a pixel on the frame's border
    // or outside it (value untouched outside).
    bool IsLocalMaximum(int row, int column, double& value) const;
    // Intensity-weighted centroid of (pixel - background) over the disc of
    // the given radius [px] about (x, y): rows trunc(y) + i and columns
    // trunc(x) + j for |i| <= trunc(r), |j| <= trunc(sqrt(r² - i²)), each
    // pixel weighted by its own column and row, so a fractional start reads
    // and gives the same as its whole part. 1 with cx, cy and the summed
    // signal; 0 with the outputs untouched when the disc's bounding box
    // reaches the frame's outermost row or column, or the sum is 0.
    int CentroidInCircle(double x, double y, double radius, double background, double& cx, double& cy,
                         double& sum) const;
    // Iterative centroid of the box x0 .. x1, y0 .. y1 (bounds included)
    // above the mean of its border pixels (GetPixelChecked, corners twice):
    // the box, keeping its first half sizes, is re-centred on the centroid
    // until it moves by at most 1 px on both axes (the first pass measured
    // from 0, 0), at most 100 passes. A pass whose signal sum is not above
    // 0 ends it with the centre before it (the first box's centre on the
    // first pass). Makes sure the background estimate exists first.
    void CentroidInBox(int x0, int y0, int x1, int y1, double& cx, double& cy);
    // Region-growing star search: peaks at least `level` above their
    // physical HistogramBoxBackground (half size h), grown ring by ring over
    // the connected pixels above that level and kept when the region has
    // smallest .. below largest pixels, stays inside the margin and nothing
    // in it outshines the peak; rows x, y, size, background, centroid and
    // sum (CentroidInCircle of radius size), selected 1, peak value, region
    // pixels, 0. Appends to `m_FoundStars`. 1 when done, 0 when the user
    // stopped it.
    int FindStarsByRegion(int size, int h, double level, double smallest, double largest, int margin);
    // The pixel step of FindStarsByRegion: adds (row, column) to region
    // when it is inside the region's grid, not in it yet, not taken, at
    // least minimum, and next to a pixel of the region; keeps the brightest
    // value joined. Whether it joined.
    bool AddRegionPixel(int row, int column, double minimum, const std::vector<std::uint8_t>& taken,
                        StarRegion& region) const;
    // Discs (frame/analysis/DiscPixels.cpp): radii[i] about (xs[i], ys[i])
    // for i < discs, each column's half-height scaled by ratio (1 for a
    // circle). First the centre of the first disc is moved to the middle of
    // its pixel, trunc(x) + 0.5 and trunc(y) + 0.5, in the caller's arrays.
    // Then the columns c = trunc(xc - r) .. trunc(xc + r) each hold the rows
    // trunc(yc - h) .. trunc(yc + h) - 1, h = ratio × sqrt(max(0, r² - (xc -
    // c)²)). A disc whose centre, radius or ratio is not finite, or that
    // reaches beyond ±1e9, holds no pixel.
    //
    // Number of (column, row) pairs of the discs, repeated ones and those
    // off the frame included: an upper bound for CollectDiscPixels with the
    // same arguments. Reads no pixels.
    static long long CountDiscPixels(double* radii, double ratio, int discs, double* xs, double* ys);
    // Lists the pairs of the discs in cols and rows (whole numbers) in the
    // order walked, each once, and only those in columns 0 .. m_nCols - 2
    // and rows 0 .. m_nRows - 2 (the last column and row never take part).
    // Writes at most capacity pairs; the number written goes to count. A
    // frame without pixels lists none.
    void CollectDiscPixels(double* radii, double ratio, int discs, double* xs, double* ys, double* cols,
                           double* rows, int capacity, int& count) const;
    // Centroid of the circular disc of radius about (col + 0.5, row + 0.5),
    // each pixel weighted by its physical value's excess over the disc's
    // median (element n / 2 of the values sorted largest first); pixels at
    // or below the median take no part. -1, -1 when col <= 0, row <= 0, col
    // >= m_nCols or row >= m_nRows (the first row and column count as
    // outside), and when no pixel rises above the median (a flat disc).
    void CentroidAboveMedian(int col, int row, int radius, double& cx, double& cy) const;
    // Number of pixels of the circular disc of radius about (x, y) whose
    // physical value is strictly above min + (max - min) × fraction, min and
    // max the disc's faintest and brightest pixel. At most the first 10000
    // pixels of the disc are looked at; 0 for a disc without pixels.
    double CountPixelsAboveLevel(double x, double y, double radius, double fraction) const;
    // Replaces the catalogue columns as a whole; the frame owns them.
    void StoreCatalogStarColumns(CatalogStarColumns&& columns);

    // ---- Background surfaces and levelling (frame/analysis/BackgroundSurface.cpp,
    //      frame/analysis/MedianLevelling.cpp) --------------------------------
    // All three keep the frame's level: B below is the physical sample mean
    // `m_dSampleMean` of EstimateBackgroundAndNoise, added back after the
    // subtraction. Pixels are read with GetPixel and written with SetPixel.
    // They show progress but always run to the end.

    // Models the background cell by cell (80 × 80 cells of m_nCols / 80 ×
    // m_nRows / 80 px) as c0 + c1/d + c2/d² + c3/d³ of the distance d from a
    // source point searched for each cell on a shrinking 5 × 5 grid, and
    // replaces every pixel by pixel - blended model + B. Pixels above 15000
    // (physical) and those nearer to a marked object than the first marked
    // object's radius take no part in the fits; the former end at B, and so
    // do pixels without a fitted cell about them.
    void FitBackgroundSurface();
    // The same inside the rectangle spanned by the first two marked objects
    // (corners in any order), with the objects from the third on avoided by
    // the largest of their radii, cells of twice that radius (at least 30
    // px; 60 px when only two objects are marked) and the source points
    // searched within ±5 rectangle sizes; then empties the marked objects.
    // Fewer than two marked objects, or a rectangle narrower or lower than
    // one cell, change nothing (the marks stay).
    void FitBackgroundSurfaceInRectangle();
    // Running-median levelling: every pixel of rows and columns n - 1 ..
    // size - n - 1 becomes pixel - median of its (2n - 1)² window + B (the
    // median is element count / 2 of the window sorted largest first); the
    // outer band, and every pixel when the window holds 3 pixels or fewer
    // (n of 1 or below), becomes B. Returns 1; a frame without pixels is
    // left alone.
    int LevelBackground(int n);

    // ---- Meteor trails and peak pairs (frame/analysis/MeteorTrail.cpp,
    //      frame/analysis/PeakPairs.cpp) -------------------------------------

    // Finds the strongest straight streak: bins the frame by bin (means of
    // stored values), scores every binned pixel at least trunc(length + 1)
    // from the binned edges by the largest median of the segments of
    // half-length length through it (frame::MeteorRayTable), minus the
    // median of its (2h + 1)² window plus 100 with subtractLocal; appends
    // "%18.10e %6d %6d %6d %6d " score, the ends in frame pixels and the path
    // + "\r\n" to "meteor.txt" in the DataFolder, adds four trail points
    // (end 1, middle, middle, end 2; radius the settings' aperture) and
    // writes the binned image (in physical values) into the top-left binned
    // rows and columns. Calls EstimateBackgroundAndNoise first. Returns 1
    // when done (also when the frame is too small for any scored pixel:
    // nothing is then written or changed), 0 when the user stopped it
    // (nothing written or changed). A "meteor.txt" that cannot be written
    // gives the standard file-error message; the frame is then unchanged.
    int SearchMeteorTrail(double length, int bin, int h, std::uint8_t subtractLocal);
    // Stores in x, y, value up to maxCount peaks of the frame, column-major:
    // pixels at least trunc(r + 1) inside that no pixel of the rings 1 .. r
    // outshines; a peak with an equal ring-1 neighbour (flat) only when it
    // lies more than r from every peak stored before. count = peaks stored
    // (also when stopped). Steps tracker (when given) over 0 .. 0.5; 1 when
    // done, 0 when the user stopped it.
    int FindPeaks(double* x, double* y, double* value, int& count, double r, int maxCount,
                  platform::CProgressTracker* tracker);
    // Puts the n points into the cells of grid; points in a full cell, or
    // outside the grid, are dropped. Returns 1.
    static int BinPointsIntoCells(const double* x, const double* y, const double* value, int n,
                                  frame::PeakCellGrid& grid);
    // For every stored peak p and every other peak q of the 5 × 5 cells
    // about p's cell: when the direction from p to q (from +y toward +x,
    // 0 .. 360 degrees) lies within angle ± tolerance (cut to 0 .. 360),
    // p's partner counter rises; when it was exactly 1, p is marked (radius
    // 10) and q becomes an outline pixel. secondAngle is not used. Steps
    // tracker (when given) over 0.5 .. 1; 1 when done, 0 when stopped.
    int FindPeakPairsAtAngle(double angle, double secondAngle, double tolerance, frame::PeakCellGrid& grid,
                             platform::CProgressTracker* tracker);

    // ---- Ring background, aperture photometry and star patterns
    //      (frame/analysis/RingBackground.cpp, AperturePhotometry.cpp,
    //      StarPattern.cpp) ----------------------------------------------------

    // Sky level about the pixel (x, y) [physical]: rings (at most two pixels
    // a column, pixels off the frame left out) grow from max(radius, 3)
    // while their median (element n / 2 of the values sorted largest first)
    // does not rise and no pixel of the ring fell off the frame; the result
    // is the median of the ring of twice the radius where growth stopped. A
    // ring without a pixel in the frame takes the median of the last ring
    // that had one (the frame's sample mean when none had).
    double RingBackground(int x, int y, int radius);
    // Appends one line per star to "fotom.txt" in the ResultsFolder:
    // " 10  0 ", date and time, second, exposure, then star number, kind
    // (kinds[i + 1], 0 beyond kindLast), x, y, the magnitudes of the
    // aperture sum above RingBackground (rows trunc(y - h) .. trunc(y + h)
    // of each column) and of `ApertureSum` row i, radius, pixels in and off
    // the frame, ring background, noise and star value, the four catalogue
    // values (99.99999 below 0.0001 in size), the filter in 5 characters,
    // the tag and the path, "\r\n". A star without an `ApertureSum` row
    // gets magnitude 2 -99.99999 and star value -1.0. A file that cannot be
    // written gives the standard file-error message.
    void WriteAperturePhotometry(const int* xs, const int* ys, const int* radii, int count,
                                 const std::uint8_t* kinds, int kindLast, const double* catalog1,
                                 const double* catalog2, const double* catalog3, const double* catalog4, int tag);
    // Places a star pattern (positions from a reference frame) on this
    // frame: the offset that maximises the summed ln(G - Gmin) of the first
    // 15 stars over the binned grid (`BuildBinnedGrid` first), refined in
    // pixels over ±3 factors by ln(P - Pmin); then marks every star at its
    // shifted position (with centre, at CentroidAboveMedian rounded, or
    // uncentred when that fails) with its radius, and replaces the companion
    // links by the given ones. Without a binned grid nothing changes.
    void PlaceStarPattern(const int* xs, const int* ys, const int* radii, int count, std::uint8_t centre,
                          const int* primaries, const int* companions, int links);

    // ---- Moving objects between two frames (frame/analysis/MovingObjects.cpp)

    // Pairs stars of the second frame without a counterpart at their place
    // here with stars of this frame without one there, within the maximal
    // shift (arc seconds / the settings' `m_dScaleX`) and not below the
    // minimal shift [px]; the second frame's stars come as x2, y2, peak2
    // arrays (its found-star columns). Free mode pairs every candidate
    // above the minimal signals; fixed-count mode lowers the level one
    // candidate at a time until n pairs are found. Both found-star lists
    // are replaced by the pairs (row i of each: the two ends), level1 and
    // level2 get the signal levels reached (0 when fixed-count mode selected
    // no more than n stars). Returns 1 when done; 0 with nothing changed and
    // the levels unwritten when either list is empty, there is no settings
    // block or scale, or the user stopped it.
    int SearchMovingObjects(double& level1, double& level2, frame::ColumnView<double> x2, frame::ColumnView<double> y2,
                            frame::ColumnView<double> peak2, int count2, CImageFrame* second, int slot, const frame::FrameRegistration& registration,
                            double minimalShift, double maximalShift, bool fixedCount, int n, double minimalSignal1,
                            double minimalSignal2, platform::CProgressTracker* tracker, double progressStart,
                            double progressSpan);
    // A level with exactly n of the count values strictly above it, by
    // bisection between the smallest and largest value (at most 10000
    // passes; the last probe when no level gives exactly n); the smallest
    // value - 1 when n >= count.
    static double ThresholdForCount(frame::ColumnView<double> values, int count, int n);
    // (x, y) through the slot's polynomial of the given order into X, Y;
    // 0 with X, Y untouched when a table is missing, else 1.
    static int MapPositionByPolynomial(int slot, double x, double y, double& X, double& Y,
                                       const frame::PolynomialTables* tablesX, const frame::PolynomialTables* tablesY,
                                       int order);
    // Stable descending sort of keys, moving a, b (and c) along.
    static void SortDescendingWith2(double* keys, double* a, double* b, int count);
    static void SortDescendingWith3(double* keys, double* a, double* b, double* c, int count);

    // ---- Detection-limit studies (frame/analysis/DetectionLimits.cpp) ------
    // Tables written anew in the current folder. Stars are compared by
    // log-signal ln(max(peak, 0) + 1); NaN peaks are left out.

    // For magnitude limits from the faintest identified magnitude (a marked
    // object's catalogue Mag1) down in steps of 0.1, while an identified star
    // is that bright (at most 1000 limits), the one of 120 levels between the
    // found stars' extremes (smallest + (largest - smallest) · i / 120) whose
    // found stars above it best agree with the identified stars at or
    // brighter than the limit: an identified star is found when a found star
    // above the level lies within its radius (at least 2 px), a found star
    // is identified when such an identified star lies within that radius;
    // the agreement is the product of the two fractions, the first level
    // with the largest winning. "limmag.otl": one line per limit, "%3.1f
    // %12.8f %7.4f %7.4f %7.4f %5.0f %6.0f\r\n" with the limit, the level,
    // the fraction of identified stars found, of found stars identified,
    // their product, and the counts of identified and found stars. Returns
    // 1 when written, 0 without found or identified stars (nothing
    // written), -1 when the file cannot be written.
    int StudyLimitingMagnitude();
    // The same study on the 3000 strongest found stars of this frame
    // ("limmag.otl") and of a second frame of the same field, aligned with
    // this one, given by its found-star columns, against this frame's
    // identified stars ("limmag2.otl": "%3.1f %12.8f %7.4f %7.4f %6d
    // %6d\r\n", the limit, the level, the two fractions and the two counts).
    // Returns 1 when both are written, 0 with nothing written when either
    // frame has no found star or this one no identified star, -1 when a file
    // cannot be written.
    int StudyLimitingMagnitudePair(const double* x2, const double* y2, const double* peak2, int count2);
    // For the wanted counts 30000, 29950, ... while above 60, both frames'
    // found stars selected again by ThresholdForCount and compared: a star
    // has a counterpart when one of the other frame's selected stars lies
    // within 2 px along both axes (frames of one field, aligned).
    // "limur3.otl": one line per count, "%12.8f %12.8f %7.4f %7.4f %7.4f %5d
    // %6d\r\n" with the two thresholds as log-signals, the fractions of this
    // frame's and of the second frame's selected stars with a counterpart,
    // their product, the number of this frame's stars with one and the
    // wanted count. Returns as StudyLimitingMagnitudePair.
    int StudyCountLevels(const double* x2, const double* y2, const double* peak2, int count2);

    // ---- Affine resampling (frame/analysis/AffineResampling.cpp) -----------

    // Carries the frame onto another pixel grid. New pixel (row i, column j)
    // takes the stored value of the old pixel at column trunc(c + a j + b i),
    // row trunc(f + d j + e i) when that lies strictly inside the frame
    // (column 0 and row 0 count as outside), else the physical sample mean
    // in stored units, truncated and saturated to an integer type. Positions
    // of the measured, marked, solved and reference lists move to (l + g x +
    // h y, t + m x + o y), the outline pixels and labels to the same values
    // truncated. The plate arguments are stored into `m_inversePlate` and
    // `m_plate` by name, with the tangent point (RA [h], Dec [deg]); the
    // other lists, `m_bPlateSolved`, the header and display levels stay. A
    // frame without pixels, or when memory is short, keeps its pixels.
    void ResampleAffine(double a, double b, double c, double d, double e, double f, double g, double h,
                        double l, double m, double o, double t, double x_xi, double x_eta, double x_0,
                        double y_xi, double y_eta, double y_0, double xi_x, double xi_y, double xi_0,
                        double eta_x, double eta_y, double eta_0, double centreRa, double centreDec);
    // Largest physical pixel value, truncated to an int, in the circle of
    // radius about (trunc(x), trunc(y)) (column 0 and row 0 left out);
    // INT_MIN when no pixel of the circle lies in the frame.
    int WindowMaximum(double x, double y, double radius) const;

    // ---- Frame arithmetic (frame/FrameArithmetic.cpp) ---------------------
    // Flat division, dark subtraction and the aligned sum build their result
    // in new float rows and swap them in at the end (type -32, BZERO 0,
    // BSCALE 1, value range of the new values, display levels by the
    // settings' auto-contrast style, 0 without settings); until then the old
    // pixels stay. A frame without pixels, or a flat, dark or added frame
    // without pixels or with fewer rows or columns than this one, is refused
    // with a message and changes nothing.

    // Each pixel d becomes L × d / e with e the flat's physical pixel at the
    // same row and column (0 when e is 0 or below); L is the flat's physical
    // sample mean (`m_dSampleMean` after its EstimateBackgroundAndNoise).
    void DivideByFlat(CImageFrame& flat);
    // Each pixel becomes d - e, physical values of this frame and the dark.
    void SubtractDark(CImageFrame& dark);
    // Adds other through the linear mapping X = ax·c + ay·r + a0 (column of
    // other), Y = bx·c + by·r + b0 (row of other), rounded half up by
    // truncation; where (Y, X) is not strictly inside other (its one-pixel
    // border or outside) other's physical sample mean is added instead. The
    // six unused coefficients are accepted for the callers. Steps tracker
    // with (k·rows + r) / ((n - 1)·rows) per row. The file name of
    // `m_strPath` gets "Sum" before its last '.' (at its end without one)
    // unless the name already holds "Sum". Returns 1 when done; 0 when the
    // user stopped it or the frames were refused: pixels, value range and
    // path then stay as they were. When spare holds a float block of this
    // frame's size the sum is written into it instead of a fresh block, and
    // the block replaced (or the unused one) is left in spare: one spare
    // passed for every frame of a series saves allocating and clearing a
    // block per frame.
    int AddAligned(CImageFrame& other, double ax, double ay, double a0, double bx, double by, double b0,
                   double unused1, double unused2, double unused3, double unused4, double unused5,
                   double unused6, platform::CProgressTracker& tracker, int n, int k,
                   frame::PixelBlock* spare = nullptr);
    // Block sums of physical values over factor × factor blocks (a factor
    // below 1 counts as 1) into `m_ppBinnedGrid`, (m_nRows / factor) rows
    // of (m_nCols / factor) columns, pixels past the last whole block
    // unused; the smallest sum into `m_dBinnedMinSum` (1e39 when the grid is
    // empty). A grid of the same size is reused. A frame without pixels, or
    // smaller than one block, gets an empty grid (null rows, size 0).
    void BuildBinnedGrid(int factor);
    // Block sum of grid row and column; no bounds check.
    double GetBinnedValue(int row, int col) const { return m_ppBinnedGrid[row][col]; }
    // Builds a synthetic type-8 frame from frame frameIndex of a multi-frame
    // position file: F frames, A + B objects of S samples each, sample s of
    // object o at x[f + F·(s + S·o)], y[...]. The frame is emptied as by an
    // open, sized (xmax - xmin)·10 + 40 by (ymax - ymin)·10 + 40, each object
    // (group B first, then A) appended as a measured object at its mean
    // position, scaled by 10 and offset by 20, and lit (255) there; date and
    // time from the arguments (years below 50 + 2000, 50 to 1899 + 1900).
    // Sets `m_bLoaded` and `m_bSynthetic`. Returns 0 (also when the size
    // cannot be allocated: the frame then holds no pixels and is not loaded).
    int BuildFromPositions(const std::string& path, CProperties* settings, int frames, int countA, int countB,
                           int samples, const double* x, const double* y, int frameIndex, double day,
                           double month, double year, double hour, double minute, double second);
    // Drops the frame's sky chart (as the destructor does) and makes a new
    // one through the installed SkyChartMaker, kept in `m_pSkyChart`.
    void CreateSkyChart(void* owner);

    // ---- Partial-frame file (frame/io/PartialFrame.cpp) --------------------
    // ".mfk": "ORV", version 1, header flag 2, pixel type, date and time
    // (16-bit), rows, columns, disc count N (32-bit), background b in stored
    // units (double), then per marked object its disc (pixel count, radius,
    // x, y, then the stored values of the pixels within radius + 10 of it,
    // column by column: one byte for type 8, 16 bits for 16 and 17), then
    // the FITS header text. Little-endian, no padding.

    // Writes the file beside `m_strPath` (the file name's extension replaced
    // by "mfk", ".mfk" appended to a name without one) through an atomic
    // replace, after BuildFitsHeader. Disc pixels outside the frame get b.
    // Returns 0 when written; 1, after a message and with nothing written,
    // for a frame without pixels or of a type other than 8, 16 and 17. A
    // file that cannot be written raises platform::FileError.
    int SavePartialFrame();
    // Rebuilds a full-size frame filled with b (as a 16-bit integer), puts
    // the discs back, appends their marked objects and reads the header
    // text that follows (or, for a file without a size, the header in its
    // last 2880 bytes), then sets `m_bPartialFrame`. Returns 0; 11 version
    // not 1; 12 pixel type not 8, 16, 17; 13 a disc count or pixel count that
    // the file cannot hold or that does not match its radius (also a file cut
    // short inside the discs); 101 no usable frame size (or no memory); 1, 2,
    // 3 from the header reader. Size faults of the file are noted in
    // "error.log" of the DataFolder. A file that cannot be opened raises
    // platform::FileError.
    int ReadPartialFrame(const std::string& path);

    // ---- Opening an image file (frame/io/OpenImage.cpp) --------------------

    // Result of a frame builder that the program does not hold yet
    // (distinct from -1: no reader matched the file). Open itself has a
    // reader for every format it recognises and never returns it.
    static constexpr int kReaderUnavailable = -2;

    // Opens the image file at path into the frame. A path whose extension is
    // ".log" (any case) adds the file's measurement records to the frame
    // (ReadObjectLog) and returns 0. Otherwise it resets the per-image state,
    // keeps settings in `m_pSettings`, reads the file's first three bytes and
    // status, and calls the reader the magic names ("ST-" or "SBI" SBIG,
    // "SIM" FITS, "BM" BMP, "ORV" partial frame, "II*" and "MM" with a zero
    // byte TIFF), else by extension ".img",
    // then ".jpg" (any case; a JPEG also sets the settings' auto-contrast
    // style to 2); the frame is cleared for the new image before the reader
    // runs. The reader fills a fresh frame that replaces this frame's
    // content only when it succeeded: a file that fails (or cannot be
    // opened) leaves the image, header, marks, path and sky chart as they
    // were. On success: a frame without date asks for it (AskDateTime) or,
    // with XPOSITION and YPOSITION, takes its file's modification time;
    // then `m_bLoaded`, the display levels by the settings' auto-contrast
    // style (0 without settings), the bright points, and "phw.bin" (columns
    // and rows, little-endian int32) in the DataFolder.
    // Returns 0 when read, -1 when no reader matched, or the failing reader's
    // code (FITS 1, 2, 3 and 21 for an aborted read; the codes of the other
    // readers are told at their declarations).
    // A file that cannot be opened raises platform::FileError. A "phw.bin"
    // that cannot be written is told once per DataFolder (file-error
    // message) and the image stays open.
    int Open(const std::string& path, CProperties* settings);
    // Appends a measured object for every record of type 1 in the results
    // log at path (x and y the 8th and 9th numbers after the two type
    // codes; fit values 1, catalogue index -1, flux and background 0); other
    // lines are skipped. Nothing else of the frame changes. A file that
    // cannot be opened raises platform::FileError.
    void ReadObjectLog(const std::string& path);

    // ---- Display levels and histogram noise (frame/ImageFrameLevels.cpp) ---
    // All in stored values (BZERO and BSCALE not applied). A value v falls
    // into display bin trunc(100000 (v - min) / (max - min)) (bin 0 when the
    // range is 0) and is counted when that is 0 to 100000; NaN and
    // infinities are never counted. Bin k stands for
    // min + (max - min) k / 100000, finite also for a range wider than the
    // largest double.

    // Fills `m_pHistogram` from about 256 × 256 pixels (every pixel of a
    // type 8 or 16 partial frame, skipping its background fill), sets the
    // four level statistics and the tail bins, then ApplyAutoContrast(style).
    void ComputeDisplayLevels(int style);
    // Display background and range from the statistics: style 0 the tails,
    // 1 the 90 % interval placed at 0.2 .. 0.4 of the range, 2 the whole
    // value range, any other unchanged; then background at least
    // `m_dMinValue`, and the range `m_dMaxValue` - `m_dMinValue` when
    // background + range would pass `m_dMaxValue`; a range beyond the
    // largest double is limited to it.
    void ApplyAutoContrast(int style);
    // Histogram noise sigma of every pixel: `m_dNoise` when above 0, else
    // EstimateNoiseIntHistogram for types 8 and 17 and
    // EstimateNoiseBinnedHistogram for the others.
    double GetNoise();
    // Noise from a histogram of one bin per stored integer value (types 8,
    // 16, 17 counted) of every (m_nRows / rowDivisor)-th row and
    // (m_nCols / colDivisor)-th column: `m_dBackground` = the mode (stored),
    // `m_dNoise` = half the width (integer division) of the 68.3 % interval
    // walked from the mode. Nothing countable (no pixels, an empty or
    // invalid value range): noise 0, `m_dBackground` unchanged.
    double EstimateNoiseIntHistogram(int rowDivisor, int colDivisor);
    // The same with the display bins (types 16, 32, 64, -32, -64 counted);
    // the noise is half the truncated level difference, halves kept.
    double EstimateNoiseBinnedHistogram(int rowDivisor, int colDivisor);

    // ======== Fields ========================================================

    // Identity, pixels and value range.
    std::uint8_t m_bPlateSolved = 0;           // plate constants and field centre valid
    std::int16_t** m_ppShortRows = nullptr;    // types 8 and 16
    std::uint16_t** m_ppUShortRows = nullptr;  // type 17
    std::int32_t** m_ppIntRows = nullptr;      // type 32
    std::int64_t** m_ppInt64Rows = nullptr;    // type 64
    float** m_ppFloatRows = nullptr;           // type -32
    double** m_ppDoubleRows = nullptr;         // type -64
    frame::PixelBlock m_pixels;                // the one block behind the row pointers in use
    double m_dMaxValue = 0;                    // largest stored value; SetPixel limits to it
    std::string m_strPath;                     // full path of the file read
    std::string m_strPreviousPath;             // path before the view opened another file into the frame
    ShiftCache m_shiftCache;
    std::uint8_t m_bLoaded = 0;
    std::uint8_t m_bSbigCompressed = 0;        // SBIG header holds a "Compressed" line
    double m_dMinValue = 0;                    // smallest stored value; SetPixel limits to it
    // The read found no finite pixel (NaN and infinities only): the value
    // range 0 .. 1 stands in for one.
    std::uint8_t m_bNoFiniteValues = 0;

    // Values of the image header (FITS keyword; SBIG key).
    std::int32_t m_nSbigFileVersion = 0;       // File_version
    std::int32_t m_nSbigDataVersion = 0;       // Data_version
    std::int32_t m_nExposure = 0;              // 1/100 s: EXPTIME × 100; Exposure
    double m_dFocalLength = 0;                 // mm: FOCALLEN; Focal_length; EXIF
    double m_dScaleX = 0, m_dScaleY = 0;       // arcsec/px; -1 = no scale (every open)
    double m_dAperture = 0;                    // APERTURE; Aperture
    double m_dResponse = 0;                    // RESPONSE; Response_factor
    std::string m_strNote;                     // SBIG Note
    double m_dDisplayBackground = 0;           // stored units: lowest displayed value
    double m_dDisplayRange = 0;                // stored units: width of the displayed range
    std::int32_t m_nRows = 0;                  // NAXIS2; Height
    std::int32_t m_nCols = 0;                  // NAXIS1; Width
    std::string m_strDate;                     // "YYYY-MM-DD", blanks as zeros
    double m_dJulianDate = 0;                  // MJD of the exposure day at 12:00 UT
    double m_dExposureMjd = 0;                 // MJD of the exposure date and time (FITS only)
    std::string m_strTime;                     // "hh:mm:ss"
    std::int32_t m_nHour = 0, m_nMinute = 0;
    double m_dSecond = 0;
    std::int32_t m_nExposureState = 0;         // EXPSTATE; Exposure_state
    double m_dTemperature = 0;                 // TEMPERAT; Temperature
    std::int32_t m_nSnapshots = 0;             // SNAPSHOT; Number_exposures
    std::int32_t m_nEachSnapshot = 0;          // EACHSNAP; Each_exposure
    std::string m_strHistory;                  // HISTORY; History
    std::string m_strObserver;                 // OBSERVER; Observer
    double m_dPixelWidth = 0, m_dPixelHeight = 0; // PIXWIDTH, PIXHEIGH; X/Y_pixel_size; EXIF
    std::int32_t m_nPedestal = 0;              // PEDESTAL as an integer; Pedestal
    double m_dElectronsPerAdu = 0;             // EPERADU; E_gain
    std::string m_strUser1, m_strUser2, m_strUser3, m_strUser4; // SBIG User_1..User_4
    std::string m_strFilter;                   // FILTER; Filter
    std::int32_t m_nReadoutMode = 0;           // SBIG Readout_mode
    std::int32_t m_nTrackTime = 0;             // TRAKTIME; Track_time
    std::int32_t m_nSaturation = 0;            // SATURATE; Sat_level
    std::string m_strInstrument, m_strTelescope, m_strObservatory, m_strObject, m_strTimeEnd, m_strOrigin;
    std::int32_t m_nRaCard = 0, m_nDeCard = 0; // integer cards RA and DE
    std::int32_t m_nCcdU = 0, m_nCcdS = 0;     // CCD-U and CCD-S
    std::string m_strRa, m_strDec;             // pointing as text
    std::int32_t m_nRaHours = 0, m_nRaMinutes = 0, m_nDecDegrees = 0, m_nDecMinutes = 0;
    double m_dDecSeconds = 0, m_dRaSeconds = 0;

    // Object lists, catalogue stars and plate constants.
    double m_dSampleMedian = 0;                // physical: median of the last background sampling
    std::int32_t m_nMeasuredObjects = 0;
    std::int32_t m_nTrailPoints = 0;
    std::int32_t m_nMarkedObjects = 0;
    std::int32_t m_nCompanionLinks = 0;
    std::int32_t m_nSolvedObjects = 0;
    std::int32_t m_nReferenceStars = 0;
    std::int32_t m_nOutlinePixels = 0;
    std::int32_t m_nDataAboveModelPixels = 0;
    std::int32_t m_nModelAboveDataPixels = 0;
    std::int32_t m_nFoundStars = 0;
    std::int32_t m_nSelectedFoundStars = 0;    // selected found stars gathered at the front
    std::int32_t m_nApertureSums = 0;
    FoundStarColumns m_FoundStars;
    MeasuredObjectColumns m_MeasuredObjects;
    ApertureSumColumns m_ApertureSums;
    MarkedObjectColumns m_MarkedObjects;
    TrailPointColumns m_TrailPoints;
    PixelMarkColumns m_OutlinePixels;
    PixelMarkColumns m_DataAboveModelPixels;
    PixelMarkColumns m_ModelAboveDataPixels;
    CompanionLinkColumns m_CompanionLinks;
    std::int32_t m_nListBlock = 250;           // rows per growth block of every list
    SolvedObjectColumns m_SolvedObjects;
    ReferenceStarColumns m_ReferenceStars;
    CatalogStarColumns m_CatalogStars;
    double m_dRaMin = -100, m_dRaMax = 0;      // hours; m_dRaMin -100 = no field bounds
    double m_dCentreRa = 0;                    // hours: tangent point
    double m_dDecMin = 0, m_dDecMax = 0;       // degrees
    double m_dCentreDec = 0;                   // degrees: tangent point
    InversePlateConstants m_inversePlate;
    FramePlateConstants m_plate;
    ObjectLabelColumns m_ObjectLabels;
    std::int32_t m_nObjectLabels = 0;
    std::int32_t m_nLabelNameWidth = kLabelNameWidth;
    std::int32_t m_nIdentifiedObjects = 0;     // measured objects with a catalogue row
    std::int32_t m_nUnidentifiedObjects = 0;   // measured objects without one

    // Statistics, header text and state.
    double m_dNoise = -1;                      // histogram noise sigma; -1 = not computed
    double m_dBackground = 0;                  // histogram mode (stored) or sample mean (physical)
    double m_dSampleSigma = -1;                // physical; -1 = not computed
    double m_dSampleMean = 0;                  // physical: mean of the last background sampling
    std::int32_t m_nBitpix = 0;                // pixel type code
    double m_dBZero = 0;
    double m_dBScale = 1;
    FrameFileStatus m_fileStatus;
    std::string m_strHeader;                   // FITS header, whole 80-character cards
    CProperties* m_pSettings = nullptr;        // settings of the last open (not owned)
    std::uint8_t m_bDecNegative = 0;
    std::uint8_t m_bWcsInHeader = 0;           // set by the WCS writer during its own save only
    std::uint8_t m_bSynthetic = 0;             // built from positions
    double m_dLevelLowTail = 0, m_dLevelHighTail = 0, m_dLevel90High = 0, m_dLevel90Low = 0;
    std::int32_t m_nHistogramScale = 100000;   // highest bin index of the display histogram
    std::int32_t m_nHistogramBins = 100001;
    std::vector<std::int32_t> m_pHistogram;    // the display histogram, m_nHistogramBins entries
    double m_dLowTailBin = 0, m_dHighTailBin = 0;
    std::int32_t m_nMaxMeasuredObjects = 0;    // most measured objects the frame has held
    std::uint8_t m_bMarkedMeasured = 0;
    std::uint8_t m_bFieldIdentified = 0;
    double m_dStarThreshold = -1e39;           // star-finding threshold; -1e39 = none
    BrightPoints m_BrightPoints;
    frame::PixelBlock m_siteDarkBlock;         // the cached site dark, doubles
    double** m_ppSiteDark = nullptr;           // its rows
    std::string m_strSiteDarkName;             // path of that dark
    // That dark of the last window times the last scale as whole steps
    // (frame/io/SiteDarkSteps.h), made again for another scale or window and
    // dropped with the dark; empty when the products do not allow them.
    std::vector<std::int16_t> m_siteDarkSteps;
    double m_dSiteDarkStepsScale = 0;          // 0: none made
    std::int32_t m_nSiteDarkStepsSide = 0;
    std::string m_strSiteDarkStatus;           // status text of the correction
    std::uint8_t m_bDefaultPlate = 0;          // fixed default plate of the site dark correction
    CConstellationChart* m_pSkyChart = nullptr; // owned; null when none
    std::uint8_t m_bHasExifOptics = 0;         // focal length and pixel size from EXIF
    std::uint8_t m_bFromJpeg = 0;
    frame::PixelBlock m_binnedGridBlock;       // block sums, doubles
    double** m_ppBinnedGrid = nullptr;         // its rows
    std::int32_t m_nBinnedCols = 0, m_nBinnedRows = 0, m_nBinnedFactor = 0;
    double m_dBinnedMinSum = 0;                // smallest block sum
    std::int32_t m_nIdentCatalogCode = 0;      // catalogue last requested by the identification
    std::uint8_t m_bSquarePixels = 0;          // pixel aspect ratio taken as 1
    std::uint8_t m_bPartialFrame = 0;          // rebuilt from a partial-frame file
    std::array<std::vector<double>, 8> m_zenithStarTables; // zenith-camera star tables; empty until loaded
    double m_dXPosition = 0, m_dYPosition = 0; // XPOSITION and YPOSITION
    std::uint8_t m_bHasXyPosition = 0;         // both cards present
    std::int32_t m_nDay = 0, m_nMonth = 0, m_nYear = 0; // exposure date; year below 1 = none
    // Corner of the part of the file's image that the last FITS read loaded
    // (column, row in the file's pixels); 0, 0 for a whole image. The plate
    // constants and NAXIS1/NAXIS2 of the header text describe the part.
    std::int32_t m_nPartLeft = 0, m_nPartTop = 0;

private:
    // Only for SwapContents: member-wise moves, which copy the owned sky
    // chart's pointer, so the moved-from frame must drop it.
    CImageFrame(CImageFrame&&) = default;
    CImageFrame& operator=(CImageFrame&&) = default;
    // Exchanges the whole content (pixels, header, lists, sky chart, ...)
    // of this frame and other; each object keeps its address.
    void SwapContents(CImageFrame& other);
    // Grows a list's columns by one block when count has reached capacity
    // (a negative count, left by a caller that dropped too many rows, counts
    // as 0); returns the row the append writes.
    template <class List>
    int PrepareAppend(List& list, std::int32_t& count);
    // Rows per growth block: m_nListBlock, or 250 when that is not positive.
    std::size_t ListBlock() const;
    void SetRowPointers(int bitpix);
};

// Pixel access is a switch on the type per call, used in the innermost loops
// of every subsystem: defined here so that it inlines.
inline double CImageFrame::GetPixel(int row, int col) const
{
    switch (m_nBitpix) {
    case 8:
    case 16:
        return m_dBZero + m_dBScale * m_ppShortRows[row][col];
    case 17:
        return m_ppUShortRows[row][col];
    case 32:
        return m_dBZero + m_dBScale * m_ppIntRows[row][col];
    case 64:
        return m_dBZero + m_dBScale * static_cast<double>(m_ppInt64Rows[row][col]);
    case -32:
        return m_dBZero + m_dBScale * m_ppFloatRows[row][col];
    case -64:
        return m_dBZero + m_dBScale * m_ppDoubleRows[row][col];
    default:
        return 0;
    }
}

inline double CImageFrame::GetRawPixel(int row, int col) const
{
    switch (m_nBitpix) {
    case 8:
    case 16:
        return m_ppShortRows[row][col];
    case 17:
        return m_ppUShortRows[row][col];
    case 32:
        return m_ppIntRows[row][col];
    case 64:
        return static_cast<double>(m_ppInt64Rows[row][col]);
    case -32:
        return m_ppFloatRows[row][col];
    case -64:
        return m_ppDoubleRows[row][col];
    default:
        return 0;
    }
}

namespace frame {

// Whether the frame holds pixel rows for its type that cover m_nRows ×
// m_nCols: the loops may then read every pixel of the frame. A frame whose
// counts were set without pixels (a header-only read, an aborted read) holds
// none.
inline bool HasPixels(const CImageFrame& f)
{
    if (f.m_nRows <= 0 || f.m_nCols <= 0)
        return false;
    bool rows = false;
    switch (f.m_nBitpix) {
    case 8:
    case 16: rows = f.m_ppShortRows != nullptr; break;
    case 17: rows = f.m_ppUShortRows != nullptr; break;
    case 32: rows = f.m_ppIntRows != nullptr; break;
    case 64: rows = f.m_ppInt64Rows != nullptr; break;
    case -32: rows = f.m_ppFloatRows != nullptr; break;
    case -64: rows = f.m_ppDoubleRows != nullptr; break;
    default: return false;
    }
    if (!rows)
        return false;
    if (!f.m_pixels.Empty() && (f.m_pixels.Rows() < f.m_nRows || f.m_pixels.Cols() < f.m_nCols))
        return false;
    return true;
}

} // namespace frame
