#pragma once
// The answer file "ans.ini" of a remote identification: what the requesting
// program reads after its request has been worked. Every answer starts with
// the two lines "Error=    <code>" and "ErrorText=\"<text>\""; an identified
// field goes on with its centre, scales, plate constants and the catalogue
// stars on the image, each line blank-padded to 78 characters.
#include "frame/ImageFrame.h"

#include <string>
#include <vector>

namespace catalog {

// The answer file's name: the error and not-identified answers go into the
// DataFolder under it.
inline constexpr const char* kAnswerFileName = "ans.ini";
// Where the answer of an identified field goes: a fixed path of the
// requesting side, reached through the drive map.
inline constexpr const char* kIdentifiedAnswerPath = "h:\\CmnFls\\ans.ini";

// "Error=    <code>\r\nErrorText=\"<text>\"" with the text in code page
// 1251 bytes and no line end after the closing quote; answers that end with
// one append it.
std::string FormatErrorAnswer(int code, const std::string& utf8Text);

// Writes an answer as the whole new content of path (atomic replace).
// Returns whether it was written: a failed write is shown as the file's
// error, and the requester is not to be told of an answer that is not
// there. An empty path (an unmapped drive) writes nothing and is not shown.
bool WriteAnswerFile(const std::string& path, const std::string& bytes);

// What the answer of an identified field reports.
struct IdentifiedFieldAnswer {
    // The ErrorText line's text; an identified field whose WCS cards could
    // not be written says why here, its code stays 1.
    std::string errorText = "No Error";
    double centreRa = 0, centreDec = 0;   // sky position of the frame centre [h], [deg]
    int matchedStars = 0;                 // image stars matched with catalogue stars
    int offeredStars = 0;                 // image stars taken into the identification
    double mx = 0, my = 0;                // scales along x and y ["/px]
    double gamma = 0, theta = 0;          // non-orthogonality and rotation [deg]
    double extractRa = 0, extractDec = 0; // middle of the catalogue extract [h], [deg]
    FramePlateConstants plate;            // the frame's new plate constants
    std::vector<double> starX, starY;     // catalogue stars on the image [px]
};

// The whole text of that answer: 25 header lines, then an X and a Y line
// per star. The lines that name the inverse constants (c0 .. d2) carry the
// plate constants again, as requesters of this answer read them. A line
// longer than 78 characters is written whole.
std::string FormatIdentifiedAnswer(const IdentifiedFieldAnswer& answer);

} // namespace catalog
