#pragma once
// The object line of "otv.gtn" as the engine's field search writes it.
#include <string>

namespace ephem {

// The designation field of a row's 5-character code: the last blank made
// "(" (or "(" put in front) and ")" appended, padded on the left to 8
// characters; five blanks give eight. A comet without a number (code
// character 3 blank) gives its type letter and its 7-character designation.
std::string FieldSearchDesignation(const char* code, const char* cometDesignation);

// "0001 ", the 8-character designation, a blank, the 16 name characters at
// name, then "%.2d %.2d %4.1f  %.2d %.2d %2.0f %5.1f              %7.1f
// %5.1f" of the RA [deg, printed in hours], the Dec's absolute parts [deg],
// magnitude, motion ["/min] and position angle [deg], the Dec's sign at
// character 41; CR LF.
std::string FieldSearchAnswerText(const std::string& designation, const char* name, double ra, double dec,
                                  double magnitude, double motion, double positionAngle);

} // namespace ephem
