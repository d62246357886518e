#pragma once
// Exchange with the outside ephemeris program: its request template filled
// with the frame's field and time, and its answer read as a list of objects.
// Only the file names, the two byte offsets of the request and the columns
// of the answer are fixed; the program itself is not part of the system.
#include "frame/analysis/MinorPlanetRecords.h"

#include <string>
#include <string_view>
#include <vector>

namespace frame {

// The program's fixed folder, as the program names it; the drive map
// (platform/Registry.h) says where drive D is.
inline constexpr const char* kExternalEphemerisFolder = "D:\\ephem\\";

// Offsets of the two texts written over the template "ep_frame.dat".
inline constexpr std::size_t kExternalBoundsOffset = 473;
inline constexpr std::size_t kExternalDateOffset = 663;

// The field bounds text, "%2dh%2dm %2dh%2dm%3d°%2d'%3d°%2d'" with the degree
// sign as byte 0xB0 (27 bytes for ordinary fields): RA lower and upper
// bound [h], Dec lower and upper bound [deg], brought to whole minutes: a
// bound with seconds above 0 moves one minute away from the field, without
// carry (so 59 becomes 60), when it is the RA upper bound or a Dec bound
// whose whole degrees lie on its side of 0 (upper above 0, lower below 0);
// the RA lower bound and Dec bounds within a degree of 0 keep their minutes.
// A Dec bound between -1 and 0 degrees reads " -0".
std::string FormatExternalFieldBounds(double raMin, double raMax, double decMin, double decMax);

// One record of the program's answer.
struct ExternalFieldObject {
    double ra = 0;  // [h]
    double dec = 0; // [deg]
    // "MP - ", the 10-character name, a blank and four more characters,
    // blank-padded to 34.
    std::array<char, kMinorPlanetLabelSize> label{};
};

// The records of an answer text. The text is cut into chunks at every line
// feed and carriage return, each chunk after the first beginning with its
// break character, so that chunk offset k is line column k - 1 for lines
// after the first. A chunk of at least 20 characters with '.' at offset 19 is
// a record: name at offsets 1-10, RA hours, minutes, seconds at 11-12, 14-15,
// 17-21, Dec degrees at 24-26 (a '-' among them makes the declination
// south), minutes and seconds at 28-29, 31-34, label characters at 64-67.
// Offsets past the chunk's end read as blanks.
std::vector<ExternalFieldObject> ParseExternalFieldAnswer(std::string_view text);

// Whether the outside program's folder is set: its drive mapped (the drive
// map of platform/Registry.h) and the folder there. Where it is not, the
// program is not installed, and the FITS batch does not ask for its answer.
bool ExternalEphemerisFolderSet(const std::string& folder);

// The answer file for an image: "fr1" in the DataFolder's subfolder named by
// the image file name's first 6 characters for names beginning "754_", by
// its first 7 for "1146_"; otherwise folder + "tmp\\fr1". The result is the
// path as the program writes it (a drive path is mapped by the caller).
std::string ExternalAnswerPath(const std::string& folder, const std::string& imagePath);

} // namespace frame
