// The Hipparcos and Tycho-2 readers: fixed-width text catalogues read from a
// starting line found through the system's own index files.
#include "catalog/CatalogExtractor.h"
#include "catalog/TextCatalogues.h"

#include "app/settings/Properties.h"
#include "platform/AtomicFile.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/FileFinder.h"
#include "platform/Folders.h"
#include "platform/ProgressTracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace catalog {

namespace {

// folder + "/" + relative, without doubling a separator; names resolved
// without regard to case.
std::string CataloguePath(const std::string& folder, const std::string& relative)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    return platform::ResolveNoCase(path + relative);
}

bool Opens(const std::string& path)
{
    platform::File file;
    return file.TryOpen(path, platform::File::Mode::Read);
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string SplitFileName(int number)
{
    return platform::Format("tyc2.dat.%02d", number);
}

// Buffers kept from one extraction to the next. An extraction reads and
// writes a few megabytes; taken from the heap afresh each time, they cost more
// than the reading itself (the heap hands them back to the system in between
// and takes them again, page by page).
struct ReaderBuffers {
    std::string lines;   // catalogue lines, read in blocks
    std::string records; // extract records waiting to be written
};

ReaderBuffers& Buffers()
{
    thread_local ReaderBuffers buffers;
    return buffers;
}

// Lines read at once: whole regions in a few reads, with a bound on the memory
// kept.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

std::int64_t BlockLines(int lineLength)
{
    return static_cast<std::int64_t>(kBlockBytes) / lineLength;
}

// The extract being written: `vyb3.bin` made anew, records buffered and
// written in large blocks.
class ExtractWriter {
public:
    // The old extract's blocks are written over and the file is cut to its new
    // length at the end. Removing it and creating it again costs more than the
    // reading (the system frees its blocks and takes fresh ones), and a file
    // truncated to nothing and rewritten makes some file systems push its
    // blocks to the disc at once. An extraction that fails or is stopped
    // deletes the file, so no old record outlives it.
    ExtractWriter() : m_file(Opened(CatalogExtractPath())), m_buffer(Buffers().records)
    {
        m_file.Seek(0);
        m_buffer.clear();
    }

    void Add(const CatalogStarRecord& record)
    {
        const auto bytes = EncodeCatalogStarRecord(record);
        m_buffer.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (m_buffer.size() >= kFlushSize)
            Flush();
    }
    void Finish()
    {
        Flush();
        m_file.SetLength(m_file.Position());
        m_file.Close();
    }

private:
    static constexpr std::size_t kFlushSize = kBlockBytes / kCatalogStarRecordSize * kCatalogStarRecordSize;
    // An old extract that cannot be written over (read-only) is replaced.
    static platform::File Opened(const std::string& path)
    {
        platform::File file;
        if (!file.TryOpen(path, platform::File::Mode::Append)) {
            platform::RemoveFile(path);
            file.Open(path, platform::File::Mode::Create);
        }
        return file;
    }
    void Flush()
    {
        m_file.Write(m_buffer);
        m_buffer.clear();
    }
    platform::File m_file;
    std::string& m_buffer;
};

// The reader's progress: false once the user pressed Abort.
class ReaderProgress {
public:
    bool Step(double fraction) { return m_tracker.Step(fraction) != 0; }
    BuildProgress AsBuildProgress()
    {
        return [this](double fraction) { return Step(fraction); };
    }

private:
    platform::CProgressTracker m_tracker;
};

// Stores a built index. A DataFolder that cannot take it costs only the time
// of building it again next time; the extraction goes on with the index built.
void StoreIndexFile(const std::string& path, const std::string& bytes)
{
    try {
        platform::ReplaceFileAtomically(path, bytes);
    } catch (const platform::FileError&) {
    }
}

// `tabhip.fdb`, built from the catalogue when it is missing or not an index
// of the right size. False when the user stopped the build.
bool LoadHipparcosIndex(const std::string& cataloguePath, HipparcosIndex& index)
{
    const std::string path = platform::ResolveNoCase(platform::DataFolder() + kHipparcosIndexName);
    if (ReadHipparcosIndexFile(path, index))
        return true;
    ReaderProgress progress;
    if (!BuildHipparcosIndex(cataloguePath, index, progress.AsBuildProgress()))
        return false;
    StoreIndexFile(path, EncodeHipparcosIndex(index));
    return true;
}

// `tabtyco2.fdb`, built from the catalogue files (and the distribution's
// index.dat beside them, when there is one) when it is missing or not an
// index of the right size. False when the user stopped the build.
bool LoadTycho2Index(const std::vector<std::string>& catalogueFiles, Tycho2Index& index)
{
    const std::string path = platform::ResolveNoCase(platform::DataFolder() + kTycho2IndexName);
    if (ReadTycho2IndexFile(path, index))
        return true;
    std::string indexDat = CataloguePath(FolderOf(catalogueFiles.front()), "index.dat");
    if (!Opens(indexDat))
        indexDat.clear();
    ReaderProgress progress;
    if (!BuildTycho2Index(catalogueFiles, indexDat, index, progress.AsBuildProgress()))
        return false;
    StoreIndexFile(path, EncodeTycho2Index(index));
    return true;
}

// An extraction the user stopped: no extract is left behind.
int Stopped(CCatalogExtractor& extractor)
{
    platform::RemoveFile(CatalogExtractPath());
    extractor.m_nStars = 0;
    return platform::kStoppedByUser;
}

// A catalogue's RA and Dec in degrees as the extract's minutes of time and
// arcminutes.
double RaMinutesOfDegrees(double degrees)
{
    return degrees * 60.0 / 15.0;
}
double ArcminOfDegrees(double degrees)
{
    return degrees * 60.0;
}

// The record of an accepted Hipparcos or Tycho-2 star: the columns C of the
// catalogue's proper motions, errors and BT, in the units of the extract.
template <class C>
CatalogStarRecord TextStarRecord(std::string_view line, double ra, double dec, double vt)
{
    const double sec = DeclinationSecant(dec);
    CatalogStarRecord r;
    r.RaMinutes = ra;
    r.DecArcmin = dec;
    r.PmRa = PmRaToMsPerYear(FieldValue<C::PmRa>(line), sec);
    r.PmDec = FieldValue<C::PmDec>(line);
    r.Mag2 = FieldValue<C::Bt>(line);
    r.Mag1 = vt;
    r.ErrRa = RaErrorToSeconds(FieldValue<C::ErrRa>(line), sec);
    r.ErrDec = FieldValue<C::ErrDec>(line) / 1000.0;
    r.ErrPmRa = PmRaToMsPerYear(FieldValue<C::ErrPmRa>(line), sec);
    r.ErrPmDec = FieldValue<C::ErrPmDec>(line);
    return r;
}

// The lines of the Tycho-2 catalogue, numbered from 1 across its files:
// catalog.dat alone, or the split files, file n holding the lines from
// n * 127,000 + 1 on (the last file all that follow). Files are opened when a
// line of theirs is first wanted; a missing one throws, naming it.
class Tycho2Lines {
public:
    // catalog.dat, opened at once.
    explicit Tycho2Lines(const std::string& path) : m_linesPerFile(std::numeric_limits<std::int64_t>::max())
    {
        m_files.resize(1);
        OpenSlot(m_files[0], path);
    }
    // The split files of folder.
    struct Split {};
    Tycho2Lines(Split, std::string folder) : m_folder(std::move(folder)), m_linesPerFile(kTycho2SplitLines)
    {
        m_files.resize(kTycho2SplitFiles);
    }

    // Calls take(line) for the catalogue lines first to last (both included)
    // that exist, in order, each line as LineText gives it.
    template <class Take>
    void Read(std::int64_t first, std::int64_t last, Take&& take)
    {
        first = std::max<std::int64_t>(first, 1);
        const auto files = static_cast<std::int64_t>(m_files.size());
        for (std::int64_t n = std::min((first - 1) / m_linesPerFile, files - 1); n < files && first <= last; ++n) {
            const std::int64_t before = n * m_linesPerFile; // lines of the files before n
            const std::int64_t end = n + 1 == files ? last : std::min(last, before + m_linesPerFile);
            if (end < first)
                continue;
            Slot& slot = Opened(static_cast<std::size_t>(n));
            const std::int64_t from = first - 1 - before; // 0-based within the file
            const std::int64_t to = std::min(end - before, slot.lines);
            first = end + 1;
            if (to <= from)
                continue;
            LineChunks chunks(slot.file, slot.lineLength, from, to - from, &Buffers().lines,
                              BlockLines(slot.lineLength));
            for (std::string_view chunk = chunks.Next(); !chunk.empty(); chunk = chunks.Next())
                ForEachLine(chunk, slot.lineLength, take);
        }
    }

private:
    struct Slot {
        platform::File file;
        int lineLength = 0;
        std::int64_t lines = 0;
    };
    static void OpenSlot(Slot& slot, const std::string& path)
    {
        slot.file.Open(path, platform::File::Mode::Read);
        slot.lineLength = CatalogueLineLength(slot.file, kTycho2LineLength, "Tycho-2");
        slot.lines = LineCount(slot.file.Length(), slot.lineLength);
    }
    Slot& Opened(std::size_t n)
    {
        Slot& slot = m_files[n];
        if (!slot.file.IsOpen())
            OpenSlot(slot, CataloguePath(m_folder, SplitFileName(static_cast<int>(n))));
        return slot;
    }

    std::string m_folder;
    std::int64_t m_linesPerFile;
    std::vector<Slot> m_files;
};

// The split files present, in order: "tyc2.dat.00" and those following it
// without a gap.
std::vector<std::string> PresentSplitFiles(const std::string& folder)
{
    std::vector<std::string> files;
    for (int number = 0; number < kTycho2SplitFiles; ++number) {
        const std::string path = CataloguePath(folder, SplitFileName(number));
        if (!Opens(path))
            break;
        files.push_back(path);
    }
    return files;
}

// Steps 3 to 8 of both Tycho-2 forms: the regions of the index that touch the
// field, their lines, the accepted stars.
int ReadTycho2Regions(CCatalogExtractor& extractor, const ExtractionRequest& request, Tycho2Lines& lines,
                      const std::vector<std::string>& catalogueFiles)
{
    Tycho2Index index;
    if (!LoadTycho2Index(catalogueFiles, index))
        return Stopped(extractor);
    ExtractWriter out;
    const FieldWindow w(request);
    int stars = 0;
    ReaderProgress progress;
    using RaTest = FieldRangeTest<Tycho2Columns::Ra, RaMinutesOfDegrees>;
    using DecTest = FieldRangeTest<Tycho2Columns::Dec, ArcminOfDegrees>;
    const RaTest raTest(w.Ra1, w.Ra2);
    const DecTest decTest(w.Dec1, w.Dec2);
    const auto take = [&](std::string_view line) {
        // Stars without a mean position are left out.
        if (!Tycho2HasMeanPosition(line))
            return;
        RaTest::Reading raRead;
        DecTest::Reading decRead;
        if (!raTest.Passes(line, raRead) || !decTest.Passes(line, decRead))
            return;
        const double ra = RaTest::Value(raRead), dec = DecTest::Value(decRead);
        const double vt = FieldValue<Tycho2Columns::Vt>(line);
        if (!w.Accepts(ra, dec, vt))
            return;
        if (stars < 1000) {
            const auto k = static_cast<std::size_t>(stars);
            extractor.m_dRa[k] = ra;
            extractor.m_dDec[k] = dec;
            extractor.m_dMag[k] = vt;
        }
        out.Add(TextStarRecord<Tycho2Columns>(line, ra, dec, vt));
        ++stars;
    };
    const std::int64_t blockLines = BlockLines(kTycho2LineLength);
    std::int64_t pendingFirst = 1, pendingLast = 0; // lines of the regions not read yet
    const auto readPending = [&] {
        if (pendingFirst <= pendingLast)
            lines.Read(pendingFirst, pendingLast, take);
        pendingLast = pendingFirst - 1;
    };
    for (int region = 0; region < kTycho2Regions; ++region) {
        // The clock is not worth asking at every region.
        if (region % 64 == 0 && !progress.Step(static_cast<double>(region) / kTycho2Regions))
            return Stopped(extractor);
        if (!RegionOverlapsField(index, region, w.Ra1, w.Dec1, w.Ra2, w.Dec2))
            continue;
        const std::int64_t first = index.FirstLine[static_cast<std::size_t>(region)];
        const std::int64_t last = static_cast<std::int64_t>(index.FirstLine[static_cast<std::size_t>(region) + 1]) - 1;
        // Regions that follow each other in the catalogue are read as one
        // range, up to a block of lines.
        if (pendingFirst <= pendingLast && first == pendingLast + 1 && last - pendingFirst < blockLines) {
            pendingLast = last;
            continue;
        }
        readPending();
        pendingFirst = first;
        pendingLast = last;
    }
    readPending();
    out.Finish();
    extractor.m_nStars = stars;
    return kExtractOk;
}

} // namespace

int CCatalogExtractor::ReadHipparcos(const ExtractionRequest& request)
{
    m_nStars = 0;
    const std::string path = m_nSource == SourceDisc
                                 ? CataloguePath(request.Folder, "CATS/HIP_main.dat")
                                 : CataloguePath(m_pSettings ? m_pSettings->m_strHipparcosFolder : std::string(),
                                                 "hip_main.dat");
    platform::File catalogue(path, platform::File::Mode::Read);
    const int lineLength = CatalogueLineLength(catalogue, kHipparcosLineLength, "Hipparcos");
    HipparcosIndex index;
    if (!LoadHipparcosIndex(path, index))
        return Stopped(*this);
    ExtractWriter out;
    const FieldWindow w(request);
    const std::int64_t lines = LineCount(catalogue.Length(), lineLength);
    const int minute = std::clamp(platform::TruncToInt(w.Ra1), 0, kHipparcosIndexEntries - 1);
    const std::int64_t start = std::clamp<std::int64_t>(index[static_cast<std::size_t>(minute)], 0, lines);
    ReaderProgress progress;
    LineChunks chunks(catalogue, lineLength, start, lines - start, &Buffers().lines);
    double current = 0; // RA of the line read last, minutes of time
    std::int64_t read = 0;
    int stars = 0;
    for (std::string_view chunk = chunks.Next(); !chunk.empty() && current <= w.Ra2; chunk = chunks.Next()) {
        const bool clean = chunk.find('\0') == std::string_view::npos;
        for (std::size_t at = 0; at < chunk.size() && current <= w.Ra2; at += static_cast<std::size_t>(lineLength)) {
            ++read;
            const std::string_view whole = chunk.substr(at, static_cast<std::size_t>(lineLength));
            const std::string_view line = clean ? whole : LineText(whole);
            const double ra = RaMinutesOfDegrees(FieldValue<HipparcosColumns::Ra>(line));
            current = ra;
            // A blank position is a star without astrometry, not one at 0, 0.
            if (!HipparcosPositionValid(line))
                continue;
            const double dec = ArcminOfDegrees(FieldValue<HipparcosColumns::Dec>(line));
            const double vt = FieldValue<HipparcosColumns::Vt>(line);
            if (!w.Accepts(ra, dec, vt))
                continue;
            if (stars < 1000) {
                const auto k = static_cast<std::size_t>(stars);
                m_dRa[k] = ra;
                m_dDec[k] = dec;
                m_dMag[k] = vt;
            }
            out.Add(TextStarRecord<HipparcosColumns>(line, ra, dec, vt));
            ++stars;
        }
        if (!progress.Step(static_cast<double>(read) / static_cast<double>(std::max<std::int64_t>(lines - start, 1))))
            return Stopped(*this);
    }
    out.Finish();
    m_nStars = stars;
    return kExtractOk;
}

int CCatalogExtractor::ReadTycho2(const ExtractionRequest& request)
{
    m_nStars = 0;
    std::string path;
    bool split = false;
    if (m_nSource != SourceHardDisc) {
        path = CataloguePath(request.Folder, "DATA/catalog.dat");
    } else {
        for (bool searched = false;; searched = true) {
            const std::string folder = m_pSettings ? m_pSettings->m_strTycho2Folder : std::string();
            // The split files win over catalog.dat, which wins over DATA/catalog.dat.
            if (Opens(CataloguePath(folder, SplitFileName(0)))) {
                split = true;
                break;
            }
            path = CataloguePath(folder, "catalog.dat");
            if (Opens(path))
                break;
            path = CataloguePath(folder, "DATA/catalog.dat");
            if (Opens(path) || searched)
                break;
            // One discovery per extraction; its folder is tried once more.
            FindTycho2Folder();
        }
    }
    if (split)
        return ReadTycho2Split(request);
    Tycho2Lines lines(path);
    return ReadTycho2Regions(*this, request, lines, {path});
}

int CCatalogExtractor::ReadTycho2Split(const ExtractionRequest& request)
{
    m_nStars = 0;
    const std::string folder = m_pSettings ? m_pSettings->m_strTycho2Folder : std::string();
    std::vector<std::string> files = PresentSplitFiles(folder);
    if (files.empty())
        files.push_back(CataloguePath(folder, SplitFileName(0))); // its open names the missing file
    Tycho2Lines lines(Tycho2Lines::Split{}, folder);
    return ReadTycho2Regions(*this, request, lines, files);
}

} // namespace catalog
