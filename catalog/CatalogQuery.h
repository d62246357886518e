#pragma once
// The catalogue query without its window: the remembered query `dlg1.prp`,
// the typed centre line, the checks of an accepted query, the object text
// taken from an image file name and the probe of the ephemeris files. The
// query dialog (catalog/dialogs) and the identification command, which reads
// the remembered query without showing the dialog, both use these.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace catalog {

// ---------------------------------------------------------------------------
// dlg1.prp

inline constexpr const char* kCatalogQueryFileName = "dlg1.prp";
inline constexpr std::size_t kCatalogQueryFileSize = 73;

// The remembered query, in the order of `dlg1.prp` (73 bytes, little-endian,
// packed, no header). Centre values are absolute; the south flag carries the
// sign of the declination.
struct CatalogQuerySettings {
    std::int32_t RaHours = 0;
    std::int32_t RaMinutes = 0;
    std::int32_t DecDegrees = 0;     // absolute
    std::int32_t DecMinutes = 0;     // absolute
    std::int32_t Catalog = 2;        // CatalogCode; read by the photometry dialog too
    double SizeRa = 0;               // minutes of time
    double SizeDec = 0;              // arcminutes
    double RaSeconds = 0;            // seconds of time
    double DecSeconds = 0;           // arcseconds, absolute
    double MagMin = -100;            // -100 and 1000: no magnitude limit
    double MagMax = 1000;
    std::int32_t Source = 2;         // 1 CD, 2 hard disc, 3 internet
    std::uint8_t DecNegative = 0;    // 1 when the accepted Dec centre is below zero
};

// What a first run without `dlg1.prp` (or with a short one) starts from:
// Tycho-2 from the hard disc, centre 00 00 00 +00 00 00, extents 0, no
// magnitude limit. The program ships these bytes as its `dlg1.prp`.
CatalogQuerySettings DefaultCatalogQuerySettings();

std::array<unsigned char, kCatalogQueryFileSize> EncodeCatalogQuerySettings(const CatalogQuerySettings& s);
// Reads the fields from bytes; false (s unchanged) when fewer than 73 bytes
// are given. Bytes after the 73rd are ignored.
bool DecodeCatalogQuerySettings(const unsigned char* bytes, std::size_t size, CatalogQuerySettings& s);

// The full path of `dlg1.prp` in the DataFolder.
std::string CatalogQuerySettingsPath();
// Reads `dlg1.prp` from the DataFolder. A missing, unreadable or short file
// gives DefaultCatalogQuerySettings() and false; never throws.
bool LoadCatalogQuerySettings(CatalogQuerySettings& s);
// Replaces `dlg1.prp` in the DataFolder whole (atomic replace); throws
// platform::FileError when it cannot be written, the old file then unchanged.
void SaveCatalogQuerySettings(const CatalogQuerySettings& s);

// ---------------------------------------------------------------------------
// The typed centre line "hh mm ss.sss  -dd mm ss.ss"

// A position as typed: RA hours, minutes, seconds of time; Dec degrees,
// arcminutes, arcseconds as absolute values, with the south flag apart.
struct CentrePosition {
    int RaHours = 0;
    int RaMinutes = 0;
    double RaSeconds = 0;
    int DecDegrees = 0;
    int DecMinutes = 0;
    double DecSeconds = 0;
    bool South = false;
};

// Reads the first six number tokens of line (astro::ParseNumberTokens):
// hours and minutes truncated, the Dec values truncated where whole and made
// absolute; missing values are 0. South is set when the line holds a '-'
// anywhere (also in the RA part, or as a lone token before the degrees).
CentrePosition ParseCentreLine(const std::string& line);

// "%02d %02d %06.3f" of the RA, " -" when south else " +", then
// "%02d %02d %06.3f" of the Dec values, e.g. "05 34 31.940 +22 00 52.000".
std::string FormatCentreLine(int raHours, int raMinutes, double raSeconds, bool south, int decDegrees,
                             int decMinutes, double decSeconds);
std::string FormatCentreLine(const CentrePosition& p);

// The centre line of an apparent place in radians (RA 0 to 2 pi, Dec signed),
// split with astro::SplitDegrees; the Dec sign is taken from the value.
std::string CentreLineFromRadians(double ra, double dec);

// ---------------------------------------------------------------------------
// Accepting a query

// The texts of the extent and magnitude fields as the user left them.
struct CatalogQueryFields {
    std::string SizeRa;   // minutes of time
    std::string SizeDec;  // arcminutes
    std::string MagMin;
    std::string MagMax;
};

// The result of the checks of an accepted query.
struct CatalogQueryCheck {
    bool Valid = true;
    // The messages to show, in order (the coordinate messages only while the
    // query was still valid, so at most one of them).
    std::vector<std::string> Messages;
    double SizeRa = 0;
    double SizeDec = 0;
    double MagMin = 0;  // -100 when either magnitude text is empty
    double MagMax = 0;  // 1000 when either magnitude text is empty
};

// Runs the checks of an accepted query in their order on the parsed centre
// (Dec values absolute) and the field texts:
//   RA hours outside 0..24                         no message
//   RA minutes outside 0..60                       "Invalid R. a. m"
//   RA seconds not in 0..60                        "Invalid R. a. s"
//   Dec degrees outside -90..90                    "Invalid Dec. d"
//   Dec arcminutes outside 0..60                   "Invalid Dec. '"
//   Dec arcseconds not in 0..60                    "Invalid Dec. sec"
//   RA extent invalid, empty or below 0            "Invalid Size R. a."
//   Dec extent invalid, empty or below 0           "Invalid Size Dec."
//   lower magnitude invalid                        "Invalid Magnitude min"
//   upper magnitude invalid, or lower > upper      "Invalid Magnitude max"
// The field texts are read with astro::ParseCheckedRealNoPlus (blanks,
// digits, '.', '-').
CatalogQueryCheck CheckCatalogQuery(const CentrePosition& centre, const CatalogQueryFields& fields);

// The extents of a field of fieldWidth x fieldHeight arc seconds about a
// centre at Dec decDegrees + decMinutes/60 + decSeconds/3600: RA extent in
// minutes of time (fieldWidth / 60 / 15 / cos Dec), Dec extent in arcminutes
// (fieldHeight / 60).
void FieldExtents(double fieldWidth, double fieldHeight, int decDegrees, int decMinutes, double decSeconds,
                  double& sizeRa, double& sizeDec);

// |value| of a truncated number; INT_MIN (what a NaN or a value beyond the
// int range truncates to) gives INT_MAX, so that it stays out of every range
// instead of overflowing.
int AbsInt(int value);

// ---------------------------------------------------------------------------
// Object of the planet button

// The object text for the planet button from an image path: the leading
// number of the file name as "%05d" (1 when there is none), replaced by a
// year-form designation ("2019KT05"), by a packed designation ("K19A01B"),
// or by the last matching body name ("-5 Jupiter"), in that order. The file
// name is the part after the last '/' or '\'.
std::string ObjectTextFromImagePath(const std::string& imagePath);

// The files the ephemeris engine lacks (settings::FindEphemerisFiles), in
// the user's words: each DE405 file missing by name, then
// "файл орбит (MPCORB.DAT, astorb.dat или comet.dat)" when there is no
// orbit file. Empty when all are there.
std::vector<std::string> MissingEphemerisFiles();

} // namespace catalog
