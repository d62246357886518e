#pragma once
// What the local catalogue readers share beyond the record and the window:
// catalogue paths, the buffered writer of the extract, buffers kept between
// extractions and the memory of an index file read once.
#include "catalog/CatalogExtractor.h"
#include "catalog/CatalogStarRecord.h"

#include "platform/File.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catalog {

// folder + "/" + relative, without doubling a separator; names resolved
// without regard to case.
std::string CataloguePath(const std::string& folder, const std::string& relative);

// Calls tryPath(path) for the paths folder + "/" + relative of the given
// relatives until it returns true: first each as written, then each with its
// names found without regard to case. The second round lists folders, which
// costs more than reading a small field: a catalogue found under its own
// names never pays for it. True when tryPath returned true.
template <class TryPath>
bool TryCataloguePaths(const std::string& folder, std::initializer_list<std::string_view> relatives,
                       TryPath&& tryPath)
{
    std::string base = folder;
    if (!base.empty() && base.back() != '/' && base.back() != '\\')
        base += '/';
    for (std::string_view relative : relatives)
        if (tryPath(base + std::string(relative)))
            return true;
    for (std::string_view relative : relatives) {
        const std::string resolved = CataloguePath(folder, std::string(relative));
        if (resolved != base + std::string(relative) && tryPath(resolved))
            return true;
    }
    return false;
}

// Whether the file at path opens for reading.
bool Opens(const std::string& path);

// The folder part of path, with its trailing '/'; empty without one.
std::string FolderOf(const std::string& path);

// Buffers kept from one extraction to the next. An extraction reads and
// writes a few megabytes; taken from the heap afresh each time, they cost more
// than the reading itself (the heap hands them back to the system in between
// and takes them again, page by page).
struct ReaderBuffers {
    std::string lines;   // catalogue lines or records, read in blocks
    std::string records; // extract records waiting to be written
    // The records of each task of a round, each on cache lines of its own:
    // tasks that ran at once would otherwise keep taking a shared line from
    // each other at every record.
    struct alignas(64) TaskRecords {
        std::string bytes;
        // RA, Dec and magnitude of the task's first stars, as their records
        // hold them, for the extractor's table of the first stars.
        std::vector<std::array<double, 3>> first;
    };
    std::vector<TaskRecords> taskRecords;
};

// The calling thread's buffers.
ReaderBuffers& Buffers();

// Bytes read at once: whole regions or record ranges in a few reads, with a
// bound on the memory kept.
inline constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// Lines (or records) of the given length in one block.
inline std::int64_t BlockLines(int lineLength)
{
    return static_cast<std::int64_t>(kBlockBytes) / lineLength;
}

// trunc(value) held within ±2^30, so that adding one cannot overflow; NaN
// counts as the lowest value.
inline int TruncClamped(double value)
{
    constexpr double kLimit = 1073741824.0;
    if (!(value > -kLimit))
        return -static_cast<int>(kLimit);
    return static_cast<int>(std::min(std::trunc(value), kLimit));
}

// The stored values 0 to limit of a record field whose converted value lies
// in [low, high], for a conversion that does not decrease: one interval,
// found once, so that the test of each record is made on the stored value
// and decides exactly as the test of the converted value (NaN bounds hold
// nothing).
struct StoredRange {
    std::int64_t First = 0, Last = -1;
    bool Holds(std::int64_t stored) const { return (First <= stored) & (stored <= Last); }
};
template <class Convert>
StoredRange StoredRangeOf(double low, double high, std::int64_t limit, Convert convert)
{
    StoredRange range;
    std::int64_t a = 0, b = limit + 1;
    while (a < b) { // the first value not below low
        const std::int64_t mid = a + (b - a) / 2;
        if (convert(mid) >= low)
            b = mid;
        else
            a = mid + 1;
    }
    range.First = a;
    a = 0, b = limit + 1;
    while (a < b) { // the first value not within high
        const std::int64_t mid = a + (b - a) / 2;
        if (!(convert(mid) <= high))
            b = mid;
        else
            a = mid + 1;
    }
    range.Last = a - 1;
    return range;
}

// Calls take(bytes of the record) for the records first to end - 1 of a file
// of recordSize-byte records, in order, until take returns false. Blocks of
// firstBlock records at first (0: as many as kBlockBytes hold), doubling up
// to kBlockBytes, so that a scan that stops early reads little. A record cut short by the end of the file is
// left out; records below 0 are not read.
template <class Take>
void ForEachRecord(platform::File& file, int recordSize, std::int64_t first, std::int64_t end, Take&& take,
                   std::int64_t firstBlock = 0)
{
    std::string& buffer = Buffers().lines;
    const std::int64_t largest = BlockLines(recordSize);
    std::int64_t block = firstBlock > 0 ? std::min(firstBlock, largest) : largest;
    for (std::int64_t at = std::max<std::int64_t>(first, 0); at < end; at += block, block = std::min(2 * block, largest)) {
        const auto want = static_cast<std::size_t>(std::min(block, end - at) * recordSize);
        if (buffer.size() < want)
            buffer.resize(want);
        const std::size_t got = file.ReadAt(at * recordSize, buffer.data(), want);
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
        const auto size = static_cast<std::size_t>(recordSize);
        for (std::size_t r = 0; r + size <= got; r += size)
            if (!take(bytes + r))
                return;
        if (got < want)
            return; // the file became shorter
    }
}

// The extract being written: `vyb3.bin` made anew, records buffered and
// written in large blocks. Throws platform::FileError when the extract
// cannot be created or written.
class ExtractWriter {
public:
    ExtractWriter();

    // Encodes the record straight into the buffer, which is written in
    // pieces small enough to stay in the processor's cache.
    void Add(const CatalogStarRecord& record)
    {
        EncodeCatalogStarRecord(record, reinterpret_cast<unsigned char*>(m_buffer.data()) + m_used);
        m_used += kCatalogStarRecordSize;
        if (m_used == kFlushSize)
            Flush();
    }
    // Encoded records, in the order of the extract, held where they are
    // until WriteBlocks: written without a copy, a hundred kilobytes or so at
    // a time, so that the writing goes on while later lines are read.
    void AddRecords(std::string_view records);
    // Writes the blocks of AddRecords: before their bytes change.
    void WriteBlocks();
    // Writes what is buffered and cuts the file to what was written.
    void Finish();

private:
    static constexpr std::size_t kFlushSize = 400 * kCatalogStarRecordSize;
    static constexpr std::size_t kBlockFlushSize = kBlockBytes / 8;
    void Flush();

    platform::File m_file;
    std::string& m_buffer; // kFlushSize bytes, of which m_used hold records
    std::size_t m_used = 0;
    std::vector<std::string_view> m_blocks;
    std::size_t m_blockBytes = 0;
};

// Keeps RaMinutes, DecArcmin and Mag1 of the star numbered n (0-based) in
// the extractor's first-stars arrays when n is below 1000.
inline void KeepFirstStar(CCatalogExtractor& extractor, int n, double ra, double dec, double mag)
{
    if (n >= 0 && n < static_cast<int>(extractor.m_dRa.size())) {
        const auto k = static_cast<std::size_t>(n);
        extractor.m_dRa[k] = ra;
        extractor.m_dDec[k] = dec;
        extractor.m_dMag[k] = mag;
    }
}

// The extract of a reader that keeps its first stars in the extractor's
// arrays, made anew at Open (the first zone read) or at the latest at Finish,
// so that a field without a zone read still leaves an empty extract.
class FirstStarsExtract {
public:
    explicit FirstStarsExtract(CCatalogExtractor& extractor) : m_extractor(extractor) {}
    void Open()
    {
        if (!m_out)
            m_out.emplace();
    }
    // After Open.
    void Add(const CatalogStarRecord& star)
    {
        KeepFirstStar(m_extractor, m_stars, star.RaMinutes, star.DecArcmin, star.Mag1);
        m_out->Add(star);
        ++m_stars;
    }
    // Writes the rest, sets the extractor's star count; kExtractOk.
    int Finish()
    {
        Open();
        m_out->Finish();
        m_extractor.m_nStars = m_stars;
        return kExtractOk;
    }

private:
    CCatalogExtractor& m_extractor;
    std::optional<ExtractWriter> m_out;
    int m_stars = 0;
};

// An index file read once serves the extractions that follow until the file
// changes: opening, reading and decoding it each time costs as much as
// reading a small field.
template <class Index>
class IndexMemo {
public:
    // The index in the file at path, null when reader (a callable
    // bool(const std::string& path, Index& index)) cannot read it.
    template <class Reader>
    std::shared_ptr<const Index> Read(const std::string& path, Reader&& reader)
    {
        platform::FileIdentity before;
        if (!platform::IdentifyFile(path, before))
            return nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_index && m_path == path && m_identity == before)
                return m_index;
        }
        auto index = std::make_shared<Index>();
        if (!reader(path, *index))
            return nullptr;
        // Kept only when the file did not change while it was read.
        platform::FileIdentity after;
        if (platform::IdentifyFile(path, after) && after == before) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_path = path;
            m_identity = before;
            m_index = index;
        }
        return index;
    }

private:
    std::mutex m_mutex;
    std::string m_path;
    platform::FileIdentity m_identity;
    std::shared_ptr<const Index> m_index;
};

} // namespace catalog

namespace catalog {

// A catalogue file that is not there: shows "Error! Not found file with
// catalog <name>. Name of file is <path>" (stop icon), deletes `vyb3.bin` and
// gives -6 (kExtractMissingFile).
int ReportMissingCatalogueFile(const char* name, const std::string& path);

// The three-digit zone number of the zone files ("007", "123"); numbers above
// 999 as they are.
std::string ZoneNumber(int zone);

} // namespace catalog
