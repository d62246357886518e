/*
 * Brings whole chart tables into memory and cuts them into records or lines. ReadChartFile checks
 * the length before it reads, and WholeRecords and SplitLines then work on the bytes it returned.
 * The size and record checks throw platform::FileError with the full path.
 */
#include "skychart/ChartTables.h"

#include "astro/TextFields.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "skychart/ConstellationChart.h"


namespace skychart {

namespace {
// The shipped tables total about 1.5 MB; anything far larger is not a table.
constexpr std::int64_t kLargestTable = 64 << 20;
} // namespace

std::string DataPath(const char* name)
{
    return platform::DataFolder() + name;
}

std::string ReadChartFile(const char* name)
{
    const std::string path = DataPath(name);
    platform::FileIdentity identity;
    // When the file cannot be identified the size test is skipped, and ReadWholeFile meets the
    // problem instead.
    if (platform::IdentifyFile(path, identity) && identity.length > kLargestTable)
        throw platform::FileError(path, "too large for a sky-chart table");
    return astro::ReadWholeFile(path);
}

std::size_t WholeRecords(const char* name, const std::string& bytes, std::size_t recordSize)
{
    // recordSize must not be 0. With 15-byte records, 900 bytes give 60, 100 bytes throw, and an
    // empty table gives 0.
    if (bytes.size() % recordSize != 0)
        throw platform::FileError(DataPath(name), "not a whole number of " + std::to_string(recordSize) +
                                                      "-byte records");
    return bytes.size() / recordSize;
}

std::vector<std::string> SplitLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        // For "a\r\nb" the first pass has end 2 and next 3, giving "a"; the second finds no LF and
        // takes "b" up to the end.
        const std::size_t next = end == std::string::npos ? bytes.size() : end + 1;
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = next;
    }
    return lines;
}

} // namespace skychart
