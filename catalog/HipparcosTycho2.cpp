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
#include <functional>
#include <cmath>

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

// The extract being written: `vyb3.bin` created anew, records buffered.
class ExtractWriter {
public:
    // The old extract is removed first: a file truncated and rewritten makes
    // some file systems push its blocks to the disc at once.
    ExtractWriter() : m_file(RemovedThenCreated(CatalogExtractPath())) { m_buffer.reserve(kFlushSize); }

    void Add(const CatalogStarRecord& record)
    {
        const auto bytes = EncodeCatalogStarRecord(record);
        m_buffer.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (m_buffer.size() + kCatalogStarRecordSize > kFlushSize)
            Flush();
    }
    void Finish()
    {
        Flush();
        m_file.Close();
    }

private:
    static constexpr std::size_t kFlushSize = 256 * kCatalogStarRecordSize;
    static platform::File RemovedThenCreated(const std::string& path)
    {
        platform::RemoveFile(path);
        return platform::File(path, platform::File::Mode::Create);
    }
    void Flush()
    {
        m_file.Write(m_buffer);
        m_buffer.clear();
    }
    platform::File m_file;
    std::string m_buffer;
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

// The record of an accepted Hipparcos or Tycho-2 star: the columns of the
// catalogue's proper motions, errors and BT, in the units of the extract.
struct TextStarColumns {
    int PmRaFirst, PmRaLast, PmDecFirst, PmDecLast;
    int ErrRaFirst, ErrRaLast, ErrDecFirst, ErrDecLast;
    int ErrPmRaFirst, ErrPmRaLast, ErrPmDecFirst, ErrPmDecLast;
    int BtFirst, BtLast;
};

template <class C>
constexpr TextStarColumns ColumnsOf()
{
    return {C::PmRaFirst,    C::PmRaLast,    C::PmDecFirst,    C::PmDecLast, C::ErrRaFirst,
            C::ErrRaLast,    C::ErrDecFirst, C::ErrDecLast,    C::ErrPmRaFirst,
            C::ErrPmRaLast,  C::ErrPmDecFirst, C::ErrPmDecLast, C::BtFirst,   C::BtLast};
}

CatalogStarRecord TextStarRecord(std::string_view line, const TextStarColumns& c, double ra, double dec,
                                 double vt)
{
    const double sec = DeclinationSecant(dec);
    CatalogStarRecord r;
    r.RaMinutes = ra;
    r.DecArcmin = dec;
    r.PmRa = PmRaToMsPerYear(ColumnReal(line, c.PmRaFirst, c.PmRaLast), sec);
    r.PmDec = ColumnReal(line, c.PmDecFirst, c.PmDecLast);
    r.Mag2 = ColumnReal(line, c.BtFirst, c.BtLast);
    r.Mag1 = vt;
    r.ErrRa = RaErrorToSeconds(ColumnReal(line, c.ErrRaFirst, c.ErrRaLast), sec);
    r.ErrDec = ColumnReal(line, c.ErrDecFirst, c.ErrDecLast) / 1000.0;
    r.ErrPmRa = PmRaToMsPerYear(ColumnReal(line, c.ErrPmRaFirst, c.ErrPmRaLast), sec);
    r.ErrPmDec = ColumnReal(line, c.ErrPmDecFirst, c.ErrPmDecLast);
    return r;
}

// Where the lines of the Tycho-2 catalogue are read from: catalog.dat, or
// the split files continuing into each other.
class Tycho2Lines {
public:
    virtual ~Tycho2Lines() = default;
    // Calls take(line) for the catalogue lines first to last (1-based, both
    // included) that exist, each line as LineText gives it.
    template <class Take>
    void Read(std::int64_t first, std::int64_t last, Take&& take)
    {
        ReadLines(first, last, [&](std::string_view chunk, int lineLength) { ForEachLine(chunk, lineLength, take); });
    }

protected:
    std::string m_buffer; // reused by every region
    using ChunkSink = std::function<void(std::string_view chunk, int lineLength)>;
    virtual void ReadLines(std::int64_t first, std::int64_t last, const ChunkSink& sink) = 0;
};

class SingleFileLines final : public Tycho2Lines {
public:
    explicit SingleFileLines(const std::string& path) : m_file(path, platform::File::Mode::Read)
    {
        m_lineLength = CatalogueLineLength(m_file, kTycho2LineLength, "Tycho-2");
        m_lines = LineCount(m_file.Length(), m_lineLength);
    }

protected:
    void ReadLines(std::int64_t first, std::int64_t last, const ChunkSink& sink) override
    {
        first = std::max<std::int64_t>(first, 1);
        last = std::min(last, m_lines);
        if (last < first)
            return;
        LineChunks chunks(m_file, m_lineLength, first - 1, last - first + 1, &m_buffer);
        for (std::string_view chunk = chunks.Next(); !chunk.empty(); chunk = chunks.Next())
            sink(chunk, m_lineLength);
    }

private:
    platform::File m_file;
    int m_lineLength = 0;
    std::int64_t m_lines = 0;
};

class SplitFileLines final : public Tycho2Lines {
public:
    explicit SplitFileLines(std::string folder) : m_folder(std::move(folder)) {}

protected:
    void ReadLines(std::int64_t first, std::int64_t last, const ChunkSink& sink) override
    {
        first = std::max<std::int64_t>(first, 1);
        if (last < first)
            return;
        std::int64_t left = last - first + 1;
        int number = static_cast<int>(std::min<std::int64_t>((first - 1) / kTycho2SplitLines, kTycho2SplitFiles - 1));
        std::int64_t line = (first - 1) % kTycho2SplitLines;
        // The region goes on across file ends, up to the last file.
        while (left > 0 && number < kTycho2SplitFiles) {
            platform::File file(CataloguePath(m_folder, SplitFileName(number)), platform::File::Mode::Read);
            const int lineLength = CatalogueLineLength(file, kTycho2LineLength, "Tycho-2");
            const std::int64_t lines = LineCount(file.Length(), lineLength);
            const std::int64_t take = std::min(left, lines - line);
            if (take > 0) {
                LineChunks chunks(file, lineLength, line, take, &m_buffer);
                for (std::string_view chunk = chunks.Next(); !chunk.empty(); chunk = chunks.Next())
                    sink(chunk, lineLength);
                left -= take;
            }
            ++number;
            line = 0;
        }
    }

private:
    std::string m_folder;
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
    constexpr TextStarColumns columns = ColumnsOf<Tycho2Columns>();
    int stars = 0;
    ReaderProgress progress;
    for (int region = 0; region < kTycho2Regions; ++region) {
        // The clock is not worth asking at every region.
        if (region % 64 == 0 && !progress.Step(static_cast<double>(region) / kTycho2Regions))
            return Stopped(extractor);
        if (!RegionOverlapsField(index, region, w.Ra1, w.Dec1, w.Ra2, w.Dec2))
            continue;
        const std::int64_t first = index.FirstLine[static_cast<std::size_t>(region)];
        const std::int64_t last = static_cast<std::int64_t>(index.FirstLine[static_cast<std::size_t>(region) + 1]) - 1;
        lines.Read(first, last, [&](std::string_view line) {
            // Stars without a mean position are left out.
            if (!Tycho2HasMeanPosition(line))
                return;
            double raDeg, decDeg, vt;
            if (!ColumnFixed<3, 8>(line, Tycho2Columns::RaFirst, raDeg))
                raDeg = ColumnReal(line, Tycho2Columns::RaFirst, Tycho2Columns::RaLast);
            const double ra = raDeg * 60.0 / 15.0;
            if (ra < w.Ra1 || ra > w.Ra2)
                return;
            if (!ColumnFixed<3, 8>(line, Tycho2Columns::DecFirst, decDeg))
                decDeg = ColumnReal(line, Tycho2Columns::DecFirst, Tycho2Columns::DecLast);
            const double dec = decDeg * 60.0;
            if (dec < w.Dec1 || dec > w.Dec2)
                return;
            if (!ColumnFixed<2, 3>(line, Tycho2Columns::VtFirst, vt))
                vt = ColumnReal(line, Tycho2Columns::VtFirst, Tycho2Columns::VtLast);
            if (!w.Accepts(ra, dec, vt))
                return;
            if (stars < 1000) {
                const auto k = static_cast<std::size_t>(stars);
                extractor.m_dRa[k] = ra;
                extractor.m_dDec[k] = dec;
                extractor.m_dMag[k] = vt;
            }
            out.Add(TextStarRecord(line, columns, ra, dec, vt));
            ++stars;
        });
    }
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
    constexpr TextStarColumns columns = ColumnsOf<HipparcosColumns>();
    ReaderProgress progress;
    LineChunks chunks(catalogue, lineLength, start, lines - start);
    double current = 0; // RA of the line read last, minutes of time
    std::int64_t read = 0;
    int stars = 0;
    for (std::string_view chunk = chunks.Next(); !chunk.empty() && current <= w.Ra2; chunk = chunks.Next()) {
        const bool clean = chunk.find('\0') == std::string_view::npos;
        for (std::size_t at = 0; at < chunk.size() && current <= w.Ra2; at += static_cast<std::size_t>(lineLength)) {
            ++read;
            const std::string_view whole = chunk.substr(at, static_cast<std::size_t>(lineLength));
            const std::string_view line = clean ? whole : LineText(whole);
            double raDeg;
            if (!ColumnFixed<3, 8>(line, HipparcosColumns::RaFirst, raDeg))
                raDeg = ColumnReal(line, HipparcosColumns::RaFirst, HipparcosColumns::RaLast);
            const double ra = raDeg * 60.0 / 15.0;
            current = ra;
            // A blank position is a star without astrometry, not one at 0, 0.
            if (!HipparcosPositionValid(line))
                continue;
            const double dec = ColumnReal(line, HipparcosColumns::DecFirst, HipparcosColumns::DecLast) * 60.0;
            const double vt = ColumnReal(line, HipparcosColumns::VtFirst, HipparcosColumns::VtLast);
            if (!w.Accepts(ra, dec, vt))
                continue;
            if (stars < 1000) {
                const auto k = static_cast<std::size_t>(stars);
                m_dRa[k] = ra;
                m_dDec[k] = dec;
                m_dMag[k] = vt;
            }
            out.Add(TextStarRecord(line, columns, ra, dec, vt));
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
    std::string path = CataloguePath(request.Folder, "DATA/catalog.dat");
    bool split = false;
    if (m_nSource == SourceHardDisc) {
        for (bool searched = false;; searched = true) {
            const std::string folder = m_pSettings ? m_pSettings->m_strTycho2Folder : std::string();
            path = CataloguePath(folder, "DATA/catalog.dat");
            bool found = Opens(path);
            const std::string flat = CataloguePath(folder, "catalog.dat");
            if (Opens(flat)) {
                path = flat;
                found = true;
            }
            if (Opens(CataloguePath(folder, SplitFileName(0)))) {
                split = true;
                found = true;
            }
            if (found || searched)
                break;
            // One discovery per extraction; its folder is tried once more.
            FindTycho2Folder();
        }
    }
    if (split)
        return ReadTycho2Split(request);
    SingleFileLines lines(path);
    return ReadTycho2Regions(*this, request, lines, {path});
}

int CCatalogExtractor::ReadTycho2Split(const ExtractionRequest& request)
{
    m_nStars = 0;
    const std::string folder = m_pSettings ? m_pSettings->m_strTycho2Folder : std::string();
    std::vector<std::string> files = PresentSplitFiles(folder);
    if (files.empty())
        files.push_back(CataloguePath(folder, SplitFileName(0))); // its open names the missing file
    SplitFileLines lines(folder);
    return ReadTycho2Regions(*this, request, lines, files);
}

} // namespace catalog
