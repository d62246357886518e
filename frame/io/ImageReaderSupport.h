#pragma once
// What the readers of camera and picture files (SBIG, BMP, ".img", TIFF,
// JPEG) share: the reset of the frame for a new image, the date of a file
// that carries none, the size limits and the value range.
#include <cstdint>
#include <string>

class CImageFrame;

namespace frame {

// The largest image these readers take, as for FITS: 2^31 pixels in at most
// 2^26 rows. A header asking for more is refused before any allocation.
inline constexpr std::int64_t kMaxReaderPixels = std::int64_t{1} << 31;
inline constexpr std::int64_t kMaxReaderRows = std::int64_t{1} << 26;

// Whether rows × cols is an image the readers take: both at least 1 and
// within the limits above.
bool ImageSizeAcceptable(std::int64_t rows, std::int64_t cols);

// A file cut short still opens, the pixels it lacks 0; but a header that
// announces pixel data the file could not come near is a lie, refused before
// any allocation. leastBytes is the fewest bytes in which the format could
// hold the announced pixels (their size when uncompressed, what the best
// possible compression needs otherwise). The file from dataStart on must hold
// at least 1/kCutFileFactor of them; pixel data up to kCutFileAllowance may
// be missing whole (a header without its data still opens as a black frame).
inline constexpr std::int64_t kCutFileFactor = 64;
inline constexpr std::int64_t kCutFileAllowance = std::int64_t{1} << 20;
bool FileCanHoldPixels(std::int64_t fileLength, std::int64_t dataStart, std::int64_t leastBytes);

// The header part of a reset, shared by every reader: frees the pixels, sets
// the numeric header values to 0 and the texts to empty, the pixel width and
// height to 1, BZERO 0, BSCALE 1, largest value 65535, no part corner. The
// FITS reader calls it alone (its lists, path and type are set elsewhere).
void ResetImageFields(CImageFrame& frame);

// Resets the frame for a new image: frees its pixels, sets the numeric
// header values (exposure, focal length, aperture, response, pedestal,
// temperature, counts, size, time of day, pointing parts, ...) to 0 and the
// header texts to empty, but the pixel width and height to 1; empties the
// object lists (noise and sample sigma -1); BZERO 0, BSCALE 1, largest
// value 65535, `m_strPath` = path, `m_nBitpix` = bitpix. The frame is no
// longer loaded: it holds no pixels until the reader has read them.
void ResetForNewImage(CImageFrame& frame, const std::string& path, int bitpix);

// Date and time of the exposure from the file's creation time (local time):
// the date and time parts, `m_dJulianDate` (the day at 12 h UT), and the
// texts "YYYY-MM-DD" and "hh:mm:ss" (whole seconds). A file whose time
// cannot be had leaves the frame without a date (year 0).
void TakeCreationTime(CImageFrame& frame, const std::string& path);

// Every blank of text turned into '0' ("2007- 3- 9" gives "2007-03-09").
std::string BlanksToZeros(std::string text);

// The exposure's date and time parts, `m_dJulianDate` (the day at 12 h) and
// the texts (SetDateTexts).
void SetObservationTime(CImageFrame& frame, int day, int month, int year, int hour, int minute, double second);
// The texts "YYYY-MM-DD" and "hh:mm:ss" (seconds rounded to whole ones) of
// the frame's date and time parts, blanks as zeros.
void SetDateTexts(CImageFrame& frame);

// Largest and smallest stored value, display background = smallest and
// display range = largest - smallest.
void SetValueRange(CImageFrame& frame, double low, double high);

} // namespace frame
