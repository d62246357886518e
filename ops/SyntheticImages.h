#pragma once
// Synthetic test frames: three reproducible 1024 × 1024 frames of a real star
// field, 20 minutes apart and each turned a little further, with a minor
// planet moving on a known track. The developer's fixture for
// identification, measurement, shift-and-add and automatic processing.
//
// Two steps: PrepareTestImages reads the object's two positions from
// `gen.txt`, extracts the catalogue stars of the field and writes `gen.bin`;
// GenerateTestImages renders the frames from `gen.bin` into the
// ResultsFolder. Every random value comes from the program's one generator
// (platform::Rand), so a run from a fresh generator is always the same.
#include "catalog/CatalogStarRecord.h"
#include "platform/Prompter.h"

#include <cstdint>
#include <string>
#include <vector>

class CProperties;
class CImageFrame;

namespace catalog {
struct CatalogQueryPrompt;
}
namespace platform {
class FileError;
}

namespace ops {

// Names of the two files, `gen.txt` in the process's current folder and
// `gen.bin` in the DataFolder.
inline constexpr const char* kTestPositionsName = "gen.txt";
inline constexpr const char* kTestTrackName = "gen.bin";
// The head of `gen.bin`: eight little-endian doubles.
inline constexpr std::int64_t kTestTrackHeadSize = 64;

// The object's track, the head of `gen.bin` in its order.
struct TestImageTrack {
    double year = 0, month = 0;
    double day = 0;   // with the time of day as its fraction
    double ra = 0;    // hours, at the first position
    double dec = 0;   // degrees
    double mag = 0;   // magnitude of the second line of gen.txt
    double dRa = 0;   // hours per day
    double dDec = 0;  // degrees per day
};

// (r1 + … + r6) / 32767 − 3 of six consecutive draws of platform::Rand: about
// normal, mean 0, standard deviation about 0.71.
double SyntheticNoise();

// The track of two lines of `gen.txt` text, each "Year month day rah ram ras
// dcg dcm dcs m" (numbers picked out of whatever stands between them). The
// motion is taken over the shorter way round the RA circle. Returns false
// with error set when a line holds no calendar date or the two give no
// finite motion. Throws platform::FileError when the file cannot be opened.
bool ReadTestPositions(const std::string& path, TestImageTrack& track, std::string& error);

// The 64 bytes of the head.
std::string EncodeTestTrack(const TestImageTrack& track);

// Reads `gen.bin` at path into the track and the catalogue records behind it.
// Returns false with error set when the file is shorter than its head, its
// extract is not a whole number of records, or the head holds a number that
// is not finite or a date outside the calendar. Throws
// platform::FileError when it cannot be opened or read.
bool ReadTestTrackFile(const std::string& path, TestImageTrack& track,
                       std::vector<catalog::CatalogStarRecord>& records, std::string& error);

// One object to draw: position in hours and degrees, magnitude.
struct TestImageObject {
    double ra = 0, dec = 0, mag = 0;
};

// The star entries of the records at the track's epoch (proper motion from
// J2000.0), then the moving object last, at its first position.
std::vector<TestImageObject> TestImageObjects(const TestImageTrack& track,
                                              const std::vector<catalog::CatalogStarRecord>& records);

// Makes frame j (0, 1, 2) into `frame`, which GenerateTestImages allocated as
// a 1024 × 1024 16-bit frame: time, noise background and every entry, the
// moving object moved along its track. Sets the frame's path under folder.
void RenderTestFrame(CImageFrame& frame, const TestImageTrack& track, std::vector<TestImageObject> objects, int j,
                     const std::string& folder);

// The plate frame j was drawn with, both ways: the tangent point at the
// track's first position, the fixed plate turned by 3.05° j about pixel
// (512, 512). Marks the plate solved. Positions it gives are those of the
// objects before their drawn 0.1-px shift.
void SetTestFramePlate(CImageFrame& frame, const TestImageTrack& track, int j);

// The date and time fields of frame j: the start time of day plus 20 j
// minutes, carried into the next day at 24 h.
void SetTestFrameTime(CImageFrame& frame, const TestImageTrack& track, int j);

// What the two commands use of the view: telling the user, and the
// catalogue query dialog.
class TestImagesHost {
public:
    virtual ~TestImagesHost() = default;
    // A message with an OK button and icon.
    virtual void Tell(const std::string& text, platform::MessageIcon icon) = 0;
    // A file that could not be read or written ("<path>: <cause>").
    virtual void TellFileError(const platform::FileError& error) = 0;
    // The catalogue query dialog on prompt: true when the user accepted it.
    virtual bool AskCatalogQuery(catalog::CatalogQueryPrompt& prompt) = 0;
};

// The preparation command: the notice about gen.txt, the track from
// gen.txt, the catalogue query, the extraction into `vyb3.bin` and `gen.bin`
// in the DataFolder. Returns 0 when `gen.bin` was written, -1 otherwise (the
// user has been told).
int PrepareTestImages(CProperties& settings, TestImagesHost& host);

// The generation: `gen.bin` of the DataFolder into "1146_3.fit",
// "1146_4.fit" and "1146_5.fit" of the ResultsFolder. Returns 0 when all
// three were written, -1 otherwise (the user has been told).
int GenerateTestImages(TestImagesHost& host);

} // namespace ops
