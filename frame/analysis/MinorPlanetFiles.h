#pragma once
// The field search for known minor planets as the frame sees it: the request
// line of "zap.gtn" it writes, the object lines of "otv.gtn" it reads, and the
// placing of a listed object on the brightest pixel near its projection. The
// ephemeris engine and the outside download tool read and write the same two
// files; later identifications read the kept positions ("mpfmpc.bin",
// MinorPlanetRecords.h).
#include "frame/ImageFrame.h"
#include "frame/analysis/MinorPlanetRecords.h"

#include <string>
#include <string_view>
#include <vector>

namespace frame {

// The one line of "zap.gtn".
struct FieldSearchRequest {
    int year = 0;
    int month = 0;
    double day = 0;               // day of the month with the fraction of the instant, UTC
    double ra = 0;                // field centre [h]
    double dec = 0;               // field centre [deg]
    double radius = 0;            // search radius [arcmin]
    double limitingMagnitude = 0;
    std::string observatoryCode;  // three characters
};

// The request line, CR LF included: "0001 yyyy mm dd.dd hh mm ss.ss sdd mm ss.ss
// rrr mm.m ccc", 58 bytes. The centre RA is taken into [0, 24) h first; a
// southern centre carries its '-' among the three degree characters (" -0"
// between -1 and 0 degrees), minutes and seconds are of the absolute value.
// Whenever the radius field reads 999 (every radius above 998.5) the radius
// follows as " %6.0f", giving 65 bytes.
std::string FormatFieldSearchRequest(const FieldSearchRequest& request);

// The observatory code the request names, from the text of "obscode.txt"
// (lines split at line feeds): the first three characters of code when a
// line starts with them (either case; a code shorter than three characters
// matches no line); otherwise the code of the listed site nearest to the
// given one (lines with '.' at columns 7, 14 and 23: east longitude [deg]
// in columns 4-12, rho cos phi' in 13-20, rho sin phi' in 21-29), compared
// by the squared distance of the unit site vectors; "000" when neither.
// latitude and longitude in degrees, north and east positive.
std::string ChooseObservatoryCode(std::string_view list, std::string_view code, double latitude,
                                  double longitude);

// One object line of "otv.gtn", columns from 0 after the previous line feed:
// RA hours, minutes, seconds in 30-31, 33-34, 36-39 ('.' at 38); the
// declination's sign at 41 ('-' south, '+' or blank north) and degrees,
// minutes, seconds in 42-43, 45-46, 48-49; magnitude 51-55; motion
// ["/min] 70-76; position angle [deg] 78-82.
struct FieldSearchAnswerLine {
    double ra = 0;            // [h]
    double dec = 0;           // [deg]
    double motion = 0;        // ["/min]
    double positionAngle = 0; // [deg]
    // "MP - ", columns 5-28 (designation and name), a blank and columns
    // 52-55 (the magnitude's last four characters): 34 characters.
    std::array<char, kMinorPlanetLabelSize> label{};
};

// Reads line as an object line: false when column 38 is not '.' or the line
// does not reach column 82.
bool ParseFieldSearchAnswerLine(std::string_view line, FieldSearchAnswerLine& out);

// Where an object of RA [h], Dec [deg] is marked on frame: its tangent
// projection with the frame's plate constants (never the sky chart), moved
// to the brightest pixel of the box of columns from trunc(x - radius) while
// below x + radius + 1 (rows alike; columns outer, rows inner, the first of
// equal values kept) when that pixel lies in a column and row above 0.
// wholeValues compares the physical values truncated to whole numbers. A
// point without projection stays at -1, -1.
void PlaceOnBrightestPixel(const CImageFrame& frame, double ra, double dec, int radius, bool wholeValues,
                           double& x, double& y);

// The move of PlaceOnBrightestPixel for a position (x, y) already on the
// frame's pixel grid.
void MoveToBrightestPixel(const CImageFrame& frame, int radius, bool wholeValues, double& x, double& y);

// The content of "mpfmpc.bin" after appending records to file, one at a
// time: a partial record at the end of file is dropped first, and before
// each append a content longer than 1010 records keeps its last 1000.
std::string AppendMinorPlanetRecords(std::string file, const std::vector<MinorPlanetPositionRecord>& records);

} // namespace frame
