#pragma once
// The meteor search's list "meteor.txt" as the review reads it, and the
// search's default binning from the size of the image opened last
// ("phw.bin").
#include <string>
#include <vector>

namespace ops {

inline constexpr const char* kMeteorListName = "meteor.txt";
inline constexpr const char* kImageSizeName = "phw.bin";
// Shortest record: the path starts at this character.
inline constexpr std::size_t kMeteorPathColumn = 47;

// One record of "meteor.txt": "%18.10e %6d %6d %6d %6d " score and trail
// ends in frame pixels, then the image's path.
struct MeteorRecord {
    double score = 0;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::string path;
};

// The records of the list's bytes: one per line-feed byte, from the byte
// after the previous line feed to the byte before its CR (before the line
// feed when there is no CR); bytes after the last line feed are no record.
std::vector<std::string> SplitMeteorLines(const std::string& bytes);

// The score of a line: the number in its characters 0 to 17 (the C
// run-time's conversion, platform::CrtAtof: 0 without one, and for
// "nan", "inf" or a hexadecimal form).
double MeteorScore(const std::string& line);

// Parses the fixed columns of a line: score 0-17, x1 19-24, y1 26-31, x2
// 33-38, y2 40-45, the path from 47 on. False for a line shorter than 47
// characters, which holds no path.
bool ParseMeteorRecord(const std::string& line, MeteorRecord& record);

// The record numbers in the order of their scores, best first; equal
// scores keep their order in the file.
std::vector<int> RankMeteorLines(const std::vector<std::string>& lines);

// The search's default binning from the two little-endian 32-bit integers
// (columns, rows) of "phw.bin" in dataFolder: M = columns × rows / 1048576
// limited to 1 .. 150, binning trunc(√M + 0.5). 3 when the file does not
// open or is shorter than 8 bytes.
int DefaultMeteorBinning(const std::string& dataFolder);

} // namespace ops
