/*
 * Cuts a fixed-column text list into lines, ranks the lines by score and parses single lines into
 * records. A ranking holds indices into the vector of lines, so that vector must keep its order
 * while the ranking is in use. Separately, a default binning is worked out from stored image
 * dimensions.
 */
#include "ops/MeteorRecords.h"

#include "astro/DescendingSort.h"
#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/File.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ops {

namespace {

// Both ends are inclusive: 0 to 17 is 18 characters. The size test matters because substr throws
// when it starts past the end.
std::string Columns(const std::string& line, std::size_t first, std::size_t last)
{
    return first < line.size() ? line.substr(first, last - first + 1) : std::string();
}

} // namespace

std::vector<std::string> SplitMeteorLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t lf = bytes.find('\n'); lf != std::string::npos; lf = bytes.find('\n', start)) {
        // A CR beyond this line feed belongs to a later line: in "ab\r\ncd\n" both "ab" and "cd"
        // come out whole.
        std::size_t end = bytes.find('\r', start);
        if (end == std::string::npos || end > lf)
            end = lf;
        lines.push_back(bytes.substr(start, end - start));
        start = lf + 1;
    }
    return lines;
}

double MeteorScore(const std::string& line)
{
    return platform::CrtAtof(Columns(line, 0, 17));
}

bool ParseMeteorRecord(const std::string& line, MeteorRecord& record)
{
    // A refused line leaves record untouched; one of exactly 47 characters passes with an empty
    // path.
    if (line.size() < kMeteorPathColumn)
        return false;
    record.score = MeteorScore(line);
    record.x1 = platform::CrtAtoi(Columns(line, 19, 24));
    record.y1 = platform::CrtAtoi(Columns(line, 26, 31));
    record.x2 = platform::CrtAtoi(Columns(line, 33, 38));
    record.y2 = platform::CrtAtoi(Columns(line, 40, 45));
    record.path = line.substr(kMeteorPathColumn);
    return true;
}

std::vector<int> RankMeteorLines(const std::vector<std::string>& lines)
{
    std::vector<double> scores;
    std::vector<int> order;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        scores.push_back(MeteorScore(lines[i]));
        order.push_back(static_cast<int>(i));
    }
    // The indices move along with the scores: 1.0, 3.0, 2.0 give the order 1, 2, 0.
    astro::SortDescendingWithIndex(scores.data(), order.data(), static_cast<int>(scores.size()));
    return order;
}

int DefaultMeteorBinning(const std::string& dataFolder)
{
    platform::File file;
    if (!file.TryOpen(dataFolder + kImageSizeName, platform::File::Mode::Read))
        return 3;
    unsigned char bytes[8];
    if (file.Read(bytes, sizeof bytes) != sizeof bytes)
        return 3;
    // Taken as double because the product can exceed 32 bits, as 60000 × 40000 does.
    const double columns = platform::ReadLE<std::int32_t>(bytes);
    const double rows = platform::ReadLE<std::int32_t>(bytes + 4);
    const double m = std::clamp(columns * rows / 1048576.0, 1.0, 150.0);
    // 4096 × 4096 gives M = 16 and binning 4; the limits on M keep the result within 1 to 12.
    return static_cast<int>(std::sqrt(m) + 0.5);
}

} // namespace ops
