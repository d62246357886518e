#pragma once
// The answer of the outside catalogue module: `cat.txt` in the DataFolder,
// one star per line in fixed columns (counted from 1 below), converted into
// the catalogue extract `vyb3.bin`.
//
//   1-2 RA h, 4-5 RA m, 7-15 RA s, 17 '-' for the south, 18-19 Dec deg,
//   21-22 Dec ', 24-31 Dec ", 33-41 pm RA, 43-51 pm Dec, 53-59 main
//   magnitude, 61-67 second magnitude, 69-77 RA error, 80-87 Dec error,
//   90-95 and 98-103 errors of the proper motions.
//
// Each field is read by the run-time's atof within its own columns; columns
// past the end of a short line read as blanks.
#include "catalog/CatalogStarRecord.h"

#include <functional>
#include <string>
#include <string_view>

namespace platform {
class File;
}

namespace catalog {

inline constexpr const char* kCatalogAnswerName = "cat.txt";

// The record of one answer line: RA in minutes of time, Dec in arcmin, the
// numbers of columns 33 on copied unchanged (the two magnitudes change
// places), a zero label (J2000.0).
CatalogStarRecord CatalogAnswerRecord(std::string_view line);

// The lines of an answer: each runs up to the first CR or LF or the end of
// the file, at most 100000 characters, of which the first 150 are given to
// take; then a run of at most 100 CR and LF characters is skipped. Every
// line read, also an empty one, is given.
void ForEachCatalogAnswerLine(platform::File& answer, const std::function<void(std::string_view)>& take);

// The centre of a converted answer, from the numeric extremes (no wrap at
// RA 0 h): minutes of time and arcmin; (0, 0) for an empty answer.
struct CatalogAnswerCentre {
    double RaMinutes = 0;
    double DecArcmin = 0;
};

// Converts the answer at answerPath into the extract at extractPath (one
// record per line, replaced whole) and removes the answer. Throws
// platform::FileError when the answer does not open or the extract cannot
// be written (the answer then stays), or when the answer cannot be removed
// after its extract was written.
CatalogAnswerCentre ImportCatalogAnswer(const std::string& answerPath, const std::string& extractPath);

} // namespace catalog
