#pragma once
// Reading helpers shared by the chart's table readers.
#include <cstddef>
#include <string>
#include <vector>

namespace skychart {

// The whole file DataFolder + name. Throws platform::FileError when it cannot
// be opened or read, or when it is larger than any chart table can be.
std::string ReadChartFile(const char* name);

// The number of records of recordSize bytes in a table of bytes; throws
// platform::FileError naming the file unless the length is a whole number of
// records.
std::size_t WholeRecords(const char* name, const std::string& bytes, std::size_t recordSize);

// The lines of a text file, split at LF, each without its LF and without a CR
// right before it; a final line without LF counts, an empty tail after the
// last LF does not.
std::vector<std::string> SplitLines(const std::string& bytes);

} // namespace skychart
