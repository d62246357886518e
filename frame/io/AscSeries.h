#pragma once
// The multi-frame ".asc" position files: a line of counts (frames F, objects
// of the first and second groups A and B, samples S), a line of the date and
// time (day, month, year, hour, minute, second), then one line of four
// numbers per position (the last two are x and y).
#include <string>
#include <vector>

namespace frame {

// The positions of a multi-frame ".asc" file, as read and checked.
struct AscSeries {
    int frames = 0;        // F
    int firstGroup = 0;    // A, objects of the first group
    int secondGroup = 0;   // B, objects of the second group
    int samples = 0;       // S, position samples per object and frame
    double day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    // Entry f + F (s + S o) for object o, sample s, frame f.
    std::vector<double> x, y;
};

// Reads the ".asc" file at path into series. Returns 0 when read; -1
// ("Unknown format") when a count is not positive, the promised lines
// cannot fit the file (at least 8 bytes each) or the file ends before them.
// A file that cannot be opened raises platform::FileError.
int ReadAscSeries(const std::string& path, AscSeries& series);

} // namespace frame
