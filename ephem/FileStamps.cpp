/*
 * Turns file times into Modified Julian Dates in local time, and finds a text file together with
 * its binary cache. A text is stamped from the file system, a cache from the double stored at its
 * head, and -1 stands for a stamp that could not be had. FindTextAndCache gathers both and leaves
 * their comparison to the caller.
 */
#include "ephem/FileStamps.h"

#include "astro/Dates.h"
#include "ephem/DataFiles.h"
#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/FileTimes.h"

namespace ephem {

std::string FileStamp::Text() const
{
    return platform::Format("%4d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
}

double StampOf(const platform::FileTime& time, FileStamp& parts)
{
    const platform::LocalTime local = platform::ToLocalTime(time);
    parts = FileStamp{local.year, local.month, local.day, local.hour, local.minute, local.second};
    return astro::ModifiedJulianDate(local.day, local.month, local.year,
                                     local.hour + local.minute / 60.0 + local.second / 3600.0);
}

double ModificationStamp(const std::string& path, FileStamp& parts)
{
    platform::FileTime time;
    return platform::ModificationTime(path, time) ? StampOf(time, parts) : -1.0;
}

double CreationStamp(const std::string& path, FileStamp& parts)
{
    platform::FileTime time;
    return platform::CreationTime(path, time) ? StampOf(time, parts) : -1.0;
}

double CacheStamp(const std::string& path, std::int64_t rowBytes, std::int64_t& length)
{
    length = 0;
    platform::File file;
    if (path.empty() || !file.TryOpen(path, platform::File::Mode::Read))
        return -1.0;
    const std::int64_t size = file.Length();
    double stamp = -1.0;
    // A cache is 8 bytes of stamp plus whole rows: with 100-byte rows 308 bytes pass and 310 do
    // not. rowBytes must not be 0.
    if (size < 8 || (size - 8) % rowBytes != 0 || !platform::ReadLE<double>(file, stamp))
        return -1.0;
    length = size;
    return stamp;
}

TextAndCache FindTextAndCache(const std::string& text, const std::string& cache, std::int64_t rowBytes)
{
    constexpr std::int64_t kLargestText = 64 << 20;
    TextAndCache found;
    found.textPath = FindInDataFolder(text);
    platform::File probe;
    // A text that cannot be opened or exceeds 64 MiB is treated as absent, so it gets no stamp.
    if (!found.textPath.empty() &&
        (!probe.TryOpen(found.textPath, platform::File::Mode::Read) || probe.Length() > kLargestText))
        found.textPath.clear();
    found.cachePath = FindInDataFolder(cache);
    if (!found.textPath.empty())
        found.textStamp = CreationStamp(found.textPath, found.textParts);
    found.cacheStamp = CacheStamp(found.cachePath, rowBytes, found.cacheLength);
    return found;
}

} // namespace ephem
