#pragma once
// The stamps by which the engine's caches tell whether the text they were
// made from has changed: the modified Julian date of a file time taken as
// local calendar date and time to the second.
#include <cstdint>
#include <string>

namespace platform {
struct FileTime;
}

namespace ephem {

// The local date and time of a file, to the second.
struct FileStamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // "yyyy-mm-dd hh:mm:ss" (19 characters for years of four digits).
    std::string Text() const;
};

// The stamp of time (its local parts into parts).
double StampOf(const platform::FileTime& time, FileStamp& parts);
// The stamp of the last write of the file at path; -1 when it has none.
double ModificationStamp(const std::string& path, FileStamp& parts);
// The stamp of the creation of the file at path (its last write where the
// file system keeps no birth time); -1 when it has none.
double CreationStamp(const std::string& path, FileStamp& parts);

// The stamp (first eight bytes, a little-endian f64) of the cache at path
// whose length is 8 + rowBytes N; length receives the cache's length. A
// cache that is missing, shorter than its stamp or of another length counts
// as missing: -1 and length 0.
double CacheStamp(const std::string& path, std::int64_t rowBytes, std::int64_t& length);

// A text of the DataFolder and the cache made from it, with their stamps:
// the text's creation time, the cache's own stamp. A text over 64 MB (the
// published lists are a few hundred kilobytes; every line of one becomes a
// row of tens of bytes) counts as missing.
struct TextAndCache {
    std::string textPath, cachePath; // empty when missing
    FileStamp textParts;
    double textStamp = -1, cacheStamp = -1;
    std::int64_t cacheLength = 0;   // 0: no valid cache
    bool CacheValid() const { return cacheLength > 0; }
    // The text is read again only when it was created more than one day
    // after the cache's stamp, or there is no valid cache.
    bool TextIsNewer() const { return !textPath.empty() && (!CacheValid() || cacheStamp + 1 < textStamp); }
};
TextAndCache FindTextAndCache(const std::string& text, const std::string& cache, std::int64_t rowBytes);

} // namespace ephem
