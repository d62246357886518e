// The record base of the sample-image test.
#include "reduction/SampleBase.h"

#include "platform/ByteOrder.h"
#include "platform/File.h"

#include <climits>
#include <cstdint>

namespace reduction {

int SampleNumberOf(const std::string& path)
{
    // Both separators are accepted; a path without either is taken as a bare file name.
    const std::size_t slash = path.find_last_of("\\/");
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    long long n = 0;
    // Limiting n after each digit keeps the next n * 10 within long long, however many digits
    // follow: "0012a.bmp" gives 12.
    for (std::size_t k = start; k < path.size() && path[k] >= '0' && path[k] <= '9'; ++k)
        n = std::min<long long>(n * 10 + (path[k] - '0'), INT_MAX);
    return static_cast<int>(n);
}

std::string FindSamplePath(const std::string& basePath, int number)
{
    platform::File file(basePath, platform::File::Mode::Read);
    const std::int64_t length = file.Length();
    std::int32_t count = 0;
    if (!platform::ReadLE(file, count))
        return std::string();
    std::string found;
    // A zero or negative count runs no pass and gives the empty string.
    for (std::int32_t k = 0; k < count; ++k) {
        std::int32_t recordNumber = 0, size = 0;
        if (!platform::ReadLE(file, recordNumber) || !platform::ReadLE(file, size))
            break;
        // A length beyond what is left of the file is a lie: stop before
        // allocating for it.
        if (size < 0 || size > length - file.Position())
            break;
        std::string path(static_cast<std::size_t>(size), '\0');
        // The path is read even when its number does not match, since that is what moves the file
        // on to the next record. A short read ends the search with the match found so far.
        if (file.Read(path.data(), path.size()) != path.size())
            break;
        if (recordNumber == number)
            found = std::move(path);
    }
    return found;
}

} // namespace reduction
