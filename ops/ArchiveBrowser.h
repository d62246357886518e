#pragma once
// The frame-archive browser: walks a site's archive of partial frames night
// by night and sub-folder by sub-folder, passing over sub-folders whose source
// image was taken in daylight without a sky solution, and places the night's
// companion pattern on the frame it hands out.
//
// Archive layout under the root ("Y:\usrdnmfk6\", through the drive map):
//   root + "mfk/q" + night            night folders
//   night folder + "/20" + ...        sub-folders (year, month and day first)
//   sub-folder + "/" + name + ".mfk"  partial frames
//   root + "dat" + year + "/d" + monthday + "/" + night + "?.cmp"  sources
// The saved night index "smotrmfk.bin" and the Sun table "sun.txt" lie in the
// process's current folder.
#include <string>
#include <vector>

class CImageFrame;

namespace ops {

// The saved night index and the Sun table, by their bare names.
inline constexpr const char* kNightIndexFile = "smotrmfk.bin";
inline constexpr const char* kSunTableFile = "sun.txt";
// Said once per browser when the Sun table cannot be read.
inline constexpr const char* kNoSunTableMessage =
    "sun.txt not found: archive sub-folders are taken without the daylight test.";

// The Sun's right ascension [h] and declination [deg] by [day][month].
struct SunTable {
    double ra[32][13] = {};
    double dec[32][13] = {};
};

// Reads a Sun table (see CArchiveBrowser::LoadSunTable) into table, which is
// emptied first; false when the file cannot be opened.
bool ReadSunTable(const std::string& path, SunTable& table);

// Reads the saved night index (int32, little-endian); 0 when the file cannot
// be opened or holds fewer than 4 bytes.
int ReadNightIndex(const std::string& path);

// The source base of a frame path (either separator): with "mfk" + separator
// at k, the path up to k + "dat" + the 4 characters at k + 10 + "/d" + the 4
// at k + 14 + "/" + the 4 at k + 5; else with a separator + "dat20" at k, the
// first k + 19 characters; else (or when the path is too short) empty.
std::string SourceBase(const std::string& path);

// The first file (not folder) matching pattern; empty when there is none.
std::string FirstFileMatching(const std::string& pattern);

// The source image of a base: the first file of base + "?.cmp", else of
// base + "?001.cmp"; empty when neither exists. An empty base searches the
// current folder.
std::string SourceImageOfBase(const std::string& base);

// Zenith distance z and azimuth A (from the south through the west) [deg] of
// hour angle H, declination dec and latitude phi [deg]. At the zenith A has
// no meaning (any finite value).
void ZenithDistance(double H, double dec, double phi, double& z, double& A);

class CArchiveBrowser {
public:
    CArchiveBrowser();
    virtual ~CArchiveBrowser();

    // The observing site of the Sun's altitude: latitude [deg, north
    // positive] and east longitude [h].
    void SetSite(double latitudeDegrees, double eastLongitudeHours);

    // Fills the night list from the root, reads the saved night index and the
    // Sun table, sets the loaded flag.
    void LoadNights();
    // Reads "sun.txt" of the current folder into the Sun table; without it
    // the daylight test is left out.
    void LoadSunTable();
    // Steps to the next (or previous) night, wrapping round, lists its
    // sub-folders and chooses one; saves the night index. The first partial
    // frame of the chosen sub-folder, or empty. Empty, and nothing saved,
    // when the archive has no night.
    std::string NextNight(bool backwards);
    // Steps to the next sub-folder of the night, wrapping round, and chooses
    // from there: the first partial frame, or empty.
    std::string NextSubFolder();
    // The source image of a partial frame, or empty.
    std::string SourceImagePath(const std::string& framePath) const;
    // Sets the date and time members from the "DATE" card of header; a value
    // without '-' leaves them, one without a time part leaves the time.
    void ParseDateCard(const std::string& header);
    // The Sun's altitude [deg] at the parsed date and time from the Sun
    // table; 0 without a parsed year or for a date outside the table.
    double SunAltitude() const;
    // Places the night's companion pattern (night profile of the DataFolder)
    // on frame as measured objects, about its last marked object of radius
    // 150 or more (else the one before): at the frame pixel whose 3 × 3 floor
    // summed with the floors at the companions' offsets is largest.
    void PlacePattern(CImageFrame& frame) const;

    bool Loaded() const { return m_bLoaded; }
    // Takes table as the Sun table, as LoadSunTable does after reading it.
    void UseSunTable(const SunTable& table);

    std::vector<std::string> m_nightFolders;
    std::vector<std::string> m_subFolders;
    std::vector<std::string> m_files;
    bool m_bLoaded = false;
    int m_nNightCount = 0;
    int m_nSubFolder = 0;
    int m_nSubFolderCount = 0;
    int m_nFile = 0;
    int m_nFileCount = 0;
    int m_nNight = 0;
    std::string m_strRoot = "Y:\\usrdnmfk6\\";
    double m_sunRa[32][13] = {};  // [day][month], hours
    double m_sunDec[32][13] = {}; // [day][month], degrees
    int m_nYear = 0, m_nMonth = 0, m_nDay = 0, m_nHour = 0, m_nMinute = 0, m_nSecond = 0;

private:
    // Lists the partial frames of the current sub-folder and passes over
    // daylight sub-folders without a sky solution; past the last, the last
    // one stands.
    void ChooseSubFolder();
    void ListFiles(const std::string& subFolder);
    // Whether the sub-folder of the listed files is to be passed over.
    bool DaylightWithoutSolution();
    std::string FirstFile() const { return m_files.empty() ? std::string() : m_files.front(); }

    bool m_bSunTableRead = false;
    bool m_bSunTableMissingSaid = false;
    double m_dLatitude = 0;
    double m_dLongitude = 0;
};

} // namespace ops
