// The Hipparcos and Tycho-2 readers: fixed-width text catalogues read from a
// starting line found through the system's own index files.
#include "catalog/CatalogExtractor.h"
#include "catalog/ReaderSupport.h"
#include "catalog/TextCatalogues.h"

#include "settings/Properties.h"
#include "platform/AtomicFile.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/FileFinder.h"
#include "platform/Folders.h"
#include "platform/MappedFile.h"
#include "platform/Paths.h"
#include "platform/ProgressTracker.h"
#include "platform/TextLines.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

namespace catalog {

namespace {

std::string SplitFileName(int number)
{
    return platform::Format("tyc2.dat.%02d", number);
}

std::atomic<int> g_tycho2Tasks{0};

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
bool StoreIndexFile(const std::string& path, const std::string& bytes)
{
    try {
        platform::ReplaceFileAtomically(path, bytes);
        return true;
    } catch (const platform::FileError&) {
        return false;
    }
}

// An index was built from the catalogue files in the order given: the note
// beside it says so, and an index whose note names other files (another
// folder, a file replaced since) is built anew. An index without a note
// (placed by hand, or from before the notes) is taken as it is.
bool IndexIsOfOtherFiles(const std::string& indexPath, const std::vector<std::string>& catalogueFiles)
{
    std::string note;
    if (!platform::ReadWholeFile(IndexSourceNotePath(indexPath), note))
        return false;
    return note != IndexSourceKey(catalogueFiles);
}

// Stores a built index and then its note. An index that cannot be stored
// leaves the earlier pair, whose note still disowns the earlier index (an
// index without a note is trusted); a note that cannot be stored is removed,
// so that no note vouches for another index.
void StoreIndexWithNote(const std::string& indexPath, const std::string& bytes,
                        const std::vector<std::string>& catalogueFiles)
{
    const std::string notePath = IndexSourceNotePath(indexPath);
    if (!StoreIndexFile(indexPath, bytes))
        return;
    if (!StoreIndexFile(notePath, IndexSourceKey(catalogueFiles)))
        platform::RemoveFile(notePath);
}

// `tabhip.fdb`, built from the catalogue when it is missing, not an index
// of the right size or built from another file. Null when the user stopped
// the build.
std::shared_ptr<const HipparcosIndex> LoadHipparcosIndex(const std::string& cataloguePath)
{
    static IndexMemo<HipparcosIndex> memo;
    const std::string path = platform::ResolveNoCase(platform::DataFolder() + kHipparcosIndexName);
    if (!IndexIsOfOtherFiles(path, {cataloguePath}))
        if (auto index = memo.Read(path, ReadHipparcosIndexFile))
            return index;
    auto index = std::make_shared<HipparcosIndex>();
    ReaderProgress progress;
    if (!BuildHipparcosIndex(cataloguePath, *index, progress.AsBuildProgress()))
        return nullptr;
    StoreIndexWithNote(path, EncodeHipparcosIndex(*index), {cataloguePath});
    return index;
}

// `tabtyco2.fdb`, built from the catalogue files (and the distribution's
// index.dat beside them, when there is one) when it is missing, not an
// index of the right size or built from other files. Null when the user
// stopped the build.
std::shared_ptr<const Tycho2Index> LoadTycho2Index(const std::vector<std::string>& catalogueFiles)
{
    static IndexMemo<Tycho2Index> memo;
    const std::string path = platform::ResolveNoCase(platform::DataFolder() + kTycho2IndexName);
    if (!IndexIsOfOtherFiles(path, catalogueFiles))
        if (auto index = memo.Read(path, ReadTycho2IndexFile))
            return index;
    std::string indexDat = CataloguePath(FolderOf(catalogueFiles.front()), "index.dat");
    if (!Opens(indexDat))
        indexDat.clear();
    auto index = std::make_shared<Tycho2Index>();
    ReaderProgress progress;
    if (!BuildTycho2Index(catalogueFiles, indexDat, *index, progress.AsBuildProgress()))
        return nullptr;
    StoreIndexWithNote(path, EncodeTycho2Index(*index), catalogueFiles);
    return index;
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

// The catalogue files mapped into memory, kept from one extraction to the
// next while a file stays as it was: a field's lines are then looked at
// where they are, and only the few that a field takes are copied (reading
// them copies every byte, which costs as much as sifting them). Pages of a
// mapping that no extraction looks at again are the system's to drop.
class CatalogueMappings {
public:
    // The mapping of an open catalogue file as the file is now; null when it
    // cannot be mapped (the lines are then read).
    std::shared_ptr<const platform::MappedFile> Of(const platform::File& file)
    {
        platform::FileIdentity now;
        if (!platform::IdentifyOpenFile(file, now))
            return nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_mappings.find(file.Path());
        if (found != m_mappings.end() && found->second.identity == now)
            return found->second.mapping;
        auto mapping = std::make_shared<platform::MappedFile>();
        platform::FileIdentity mapped;
        if (!mapping->Map(file, mapped) || !(mapped == now))
            return nullptr;
        // A mapping keeps its file's blocks on the disc: those of files gone
        // or replaced since are let go. Beyond a catalogue's files and those
        // of one other folder, the mappings kept are dropped and made anew
        // as they are used.
        for (auto entry = m_mappings.begin(); entry != m_mappings.end();) {
            platform::FileIdentity atPath;
            if (!platform::IdentifyFile(entry->first, atPath) || !(atPath == entry->second.identity))
                entry = m_mappings.erase(entry);
            else
                ++entry;
        }
        if (m_mappings.size() >= kMostFiles)
            m_mappings.clear();
        m_mappings[file.Path()] = {now, mapping};
        return mapping;
    }

private:
    static constexpr std::size_t kMostFiles = 2 * (kTycho2SplitFiles + 1);
    struct Entry {
        platform::FileIdentity identity;
        std::shared_ptr<const platform::MappedFile> mapping;
    };
    std::mutex m_mutex;
    std::map<std::string, Entry> m_mappings;
};

CatalogueMappings& Tycho2Mappings()
{
    static CatalogueMappings mappings;
    return mappings;
}

// The lines of the Tycho-2 catalogue, numbered from 1 across its files:
// catalog.dat alone, or the split files, file n holding the lines from
// n * 127,000 + 1 on (the last file all that follow). Files are opened when a
// line of theirs is first wanted; a missing one throws, naming it.
class Tycho2Lines {
public:
    // catalog.dat, open.
    explicit Tycho2Lines(platform::File catalogue) : m_linesPerFile(std::numeric_limits<std::int64_t>::max())
    {
        m_files.resize(1);
        m_files[0].file = std::move(catalogue);
        Measure(m_files[0]);
    }
    // The split files of folder.
    struct Split {};
    Tycho2Lines(Split, std::string folder) : m_folder(std::move(folder)), m_linesPerFile(kTycho2SplitLines)
    {
        m_files.resize(kTycho2SplitFiles);
    }

    // Lines that follow each other in one file.
    struct Span {
        platform::File* file = nullptr;
        int lineLength = 0;
        std::int64_t from = 0;  // 0-based within the file
        std::int64_t count = 0;
        std::string_view mapped; // the whole file, mapped; empty when it is not
    };

    // Adds to spans the catalogue lines first to last (both included) that
    // exist, in order, opening their files.
    void Spans(std::int64_t first, std::int64_t last, std::vector<Span>& spans)
    {
        first = std::max<std::int64_t>(first, 1);
        const auto files = static_cast<std::int64_t>(m_files.size());
        for (std::int64_t n = std::min((first - 1) / m_linesPerFile, files - 1); n < files && first <= last; ++n) {
            const std::int64_t before = n * m_linesPerFile; // lines of the files before n
            const std::int64_t end = n + 1 == files ? last : std::min(last, before + m_linesPerFile);
            if (end < first)
                continue;
            Slot& slot = Opened(static_cast<std::size_t>(n));
            const std::int64_t from = first - 1 - before;
            const std::int64_t to = std::min(end - before, slot.lines);
            first = end + 1;
            if (to > from)
                spans.push_back({&slot.file, slot.lineLength, from, to - from, Bytes(slot.mapping)});
        }
    }

    // Reads the lines of a span into buffer: whole lines, the last one cut
    // short where the file ends.
    static std::string_view Read(const Span& span, std::string& buffer)
    {
        const auto want = static_cast<std::size_t>(span.count * span.lineLength);
        if (buffer.size() < want)
            buffer.resize(want);
        const std::size_t got = span.file->ReadAt(span.from * span.lineLength, buffer.data(), want);
        return std::string_view(buffer.data(), got);
    }
    // The lines of a span as Read gives them, where the file is mapped: to be
    // looked at within platform::ReadMapped only. Empty when the file is not
    // mapped.
    static std::string_view Mapped(const Span& span)
    {
        const auto at = static_cast<std::size_t>(span.from * span.lineLength);
        if (at >= span.mapped.size())
            return {};
        return span.mapped.substr(at, static_cast<std::size_t>(span.count * span.lineLength));
    }

private:
    struct Slot {
        platform::File file;
        int lineLength = 0;
        std::int64_t lines = 0;
        std::shared_ptr<const platform::MappedFile> mapping; // null when not mapped
    };
    static std::string_view Bytes(const std::shared_ptr<const platform::MappedFile>& mapping)
    {
        return mapping ? mapping->Bytes() : std::string_view();
    }
    static void OpenSlot(Slot& slot, const std::string& path)
    {
        slot.file.Open(path, platform::File::Mode::Read);
        Measure(slot);
    }
    static void Measure(Slot& slot)
    {
        slot.lineLength = CatalogueLineLength(slot.file, kTycho2LineLength, "Tycho-2");
        slot.lines = LineCount(slot.file.Length(), slot.lineLength);
        slot.mapping = Tycho2Mappings().Of(slot.file);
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

// What a folder holds of Tycho-2.
enum class Tycho2Form { None, Split, Catalogue };

// The Tycho-2 form of a folder, in the order that wins: the split files,
// catalog.dat, DATA/catalog.dat. A catalogue file found is opened into
// catalogue; path is the last path tried.
Tycho2Form ProbeTycho2Folder(const std::string& folder, platform::File& catalogue, std::string& path)
{
    if (Opens(CataloguePath(folder, SplitFileName(0))))
        return Tycho2Form::Split;
    path = CataloguePath(folder, "catalog.dat");
    if (catalogue.TryOpen(path, platform::File::Mode::Read))
        return Tycho2Form::Catalogue;
    path = CataloguePath(folder, "DATA/catalog.dat");
    if (catalogue.TryOpen(path, platform::File::Mode::Read))
        return Tycho2Form::Catalogue;
    return Tycho2Form::None;
}

// The form found in the folder probed last, kept while the folder's entries
// stay as they were (its identity unchanged): the search for names in any
// case costs as much as reading a small field. A catalogue file that has gone
// since is looked for anew.
class Tycho2FolderMemo {
public:
    Tycho2Form Probe(const std::string& folder, platform::File& catalogue, std::string& path)
    {
        platform::FileIdentity before;
        const bool identified = platform::IdentifyFile(folder, before);
        if (identified) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_form != Tycho2Form::None && m_folder == folder && m_identity == before) {
                if (m_form == Tycho2Form::Split)
                    return m_form;
                path = m_path;
                if (catalogue.TryOpen(path, platform::File::Mode::Read))
                    return m_form;
            }
        }
        const Tycho2Form form = ProbeTycho2Folder(folder, catalogue, path);
        platform::FileIdentity after;
        if (identified && form != Tycho2Form::None && platform::IdentifyFile(folder, after) && after == before) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_folder = folder;
            m_identity = before;
            m_form = form;
            m_path = path;
        }
        return form;
    }

private:
    std::mutex m_mutex;
    std::string m_folder, m_path;
    platform::FileIdentity m_identity;
    Tycho2Form m_form = Tycho2Form::None;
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

// The extraction's lines cut into tasks that are read and sifted at once on
// the shared worker pool, a round of tasks at a time, each into its own
// records; the rounds' records are written in catalogue order, so the extract
// is the same however the lines were shared out.
class Tycho2Tasks {
public:
    Tycho2Tasks(const std::vector<Tycho2Lines::Span>& spans, std::int64_t lines)
    {
        const int wanted = Tycho2ReaderTasks();
        // Without a number set, the threads' wake-up is worth it only from a
        // few thousand lines on.
        const int threads = wanted > 0 ? wanted
                            : lines < kParallelLines ? 1
                                                     : platform::WorkerPool::Shared().Threads();
        // Several tasks a thread: the stars of a field crowd into some of its
        // lines, smaller tasks share them out evenly, and the first records
        // are ready to be written early.
        const std::int64_t blockLines = BlockLines(kTycho2LineLength);
        m_round = threads == 1 ? 1 : threads * kTasksPerThread;
        const std::int64_t share =
            threads == 1 ? blockLines
                         : std::clamp<std::int64_t>((lines + m_round - 1) / m_round, std::min(kMinTaskLines, blockLines),
                                                    blockLines / kTasksPerThread);
        // A round takes the lines of a few regions: a small field is read in
        // one, without the threads waiting for each other between rounds,
        // while the records a large one holds before writing stay bounded.
        if (threads > 1)
            m_round = static_cast<int>(std::max<std::int64_t>(m_round, kRoundLines / share));
        for (const Tycho2Lines::Span& span : spans)
            for (std::int64_t at = 0; at < span.count; at += share)
                m_tasks.push_back(
                    {span.file, span.lineLength, span.from + at, std::min(share, span.count - at), span.mapped});
    }

    int Count() const { return static_cast<int>(m_tasks.size()); }
    // Tasks of a round: run at once, then written.
    int Round() const { return m_round; }
    const Tycho2Lines::Span& operator[](int task) const { return m_tasks[static_cast<std::size_t>(task)]; }

private:
    static constexpr std::int64_t kParallelLines = 4096;
    static constexpr std::int64_t kMinTaskLines = 256;
    static constexpr int kTasksPerThread = 4;
    static constexpr std::int64_t kRoundLines = 32768;
    std::vector<Tycho2Lines::Span> m_tasks;
    int m_round = 1;
};

// What both Tycho-2 forms share: the regions of the index that touch the
// field, their lines, the accepted stars.
int ReadTycho2Regions(CCatalogExtractor& extractor, const ExtractionRequest& request, Tycho2Lines& lines,
                      const std::vector<std::string>& catalogueFiles)
{
    const std::shared_ptr<const Tycho2Index> loaded = LoadTycho2Index(catalogueFiles);
    if (!loaded)
        return Stopped(extractor);
    const Tycho2Index& index = *loaded;
    ReaderProgress progress;
    if (!progress.Step(0))
        return Stopped(extractor);
    const FieldWindow w(request);
    // Regions that follow each other in the catalogue are read as one range.
    std::vector<Tycho2Lines::Span> spans;
    std::int64_t rangeFirst = 1, rangeLast = 0;
    const FieldRectangle field(w.Ra1, w.Dec1, w.Ra2, w.Dec2);
    for (int region = 0; region < kTycho2Regions; ++region) {
        if (!field.Overlaps(index, region))
            continue;
        const std::int64_t first = index.FirstLine[static_cast<std::size_t>(region)];
        const std::int64_t last = static_cast<std::int64_t>(index.FirstLine[static_cast<std::size_t>(region) + 1]) - 1;
        if (rangeFirst <= rangeLast && first == rangeLast + 1) {
            rangeLast = last;
            continue;
        }
        if (rangeFirst <= rangeLast)
            lines.Spans(rangeFirst, rangeLast, spans);
        rangeFirst = first;
        rangeLast = last;
    }
    if (rangeFirst <= rangeLast)
        lines.Spans(rangeFirst, rangeLast, spans);
    std::int64_t total = 0;
    for (const Tycho2Lines::Span& span : spans)
        total += span.count;

    using RaTest = FieldRangeTest<Tycho2Columns::Ra, RaMinutesOfDegrees>;
    using DecTest = FieldRangeTest<Tycho2Columns::Dec, ArcminOfDegrees>;
    const RaTest raTest(w.Ra1, w.Ra2);
    const DecTest decTest(w.Dec1, w.Dec2);
    const Tycho2Tasks tasks(spans, total);
    std::vector<ReaderBuffers::TaskRecords>& records = Buffers().taskRecords;
    if (static_cast<int>(records.size()) < tasks.Round())
        records.resize(static_cast<std::size_t>(tasks.Round()));
    int roundStart = 0;
    // One task: its lines looked at (where the file is mapped, or read) on
    // the thread that runs it, its accepted stars encoded into the records of
    // its place in the round.
    const auto sift = [&](int slot) {
        ReaderBuffers::TaskRecords& task = records[static_cast<std::size_t>(slot)];
        const Tycho2Lines::Span& span = tasks[roundStart + slot];
        const auto scan = [&](std::string_view chunk) {
            task.bytes.clear();
            task.first.clear();
            RaTest::Reading raRead;
            DecTest::Reading decRead;
            // Stars without a mean position are left out.
            const auto inField = [&](std::string_view line) {
                return Tycho2HasMeanPosition(line) && raTest.Passes(line, raRead) && decTest.Passes(line, decRead);
            };
            const auto step = static_cast<std::size_t>(span.lineLength);
            for (std::size_t at = 0; at < chunk.size(); at += step) {
                std::string_view line = chunk.substr(at, step);
                // The tests are made on the bytes as read, and only a line that
                // passes is looked at for a NUL, which ends its text. That
                // decides as on the text: a NUL up to the Dec point leaves no
                // mean position, and one further on cuts nothing that the tests
                // read as a fixed-point field (a field holding the NUL is read
                // up to it either way). A NUL past the last column read cuts
                // nothing at all.
                if (!inField(line))
                    continue;
                if (line.substr(0, Tycho2Columns::LastRead + 1).find('\0') != std::string_view::npos) {
                    line = LineText(line);
                    if (!inField(line))
                        continue;
                }
                const double ra = RaTest::Value(raRead), dec = DecTest::Value(decRead);
                const double vt = FieldValue<Tycho2Columns::Vt>(line);
                if (!w.Accepts(ra, dec, vt))
                    continue;
                const auto bytes = EncodeCatalogStarRecord(TextStarRecord<Tycho2Columns>(line, ra, dec, vt));
                task.bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                if (task.first.size() < extractor.m_dRa.size())
                    task.first.push_back({ra, dec, vt});
            }
        };
        // A file cut short since it was mapped is read instead, from the
        // start of the task.
        const std::string_view mapped = Tycho2Lines::Mapped(span);
        if (!mapped.empty() && platform::ReadMapped([&] { scan(mapped); }))
            return;
        scan(Tycho2Lines::Read(span, Buffers().lines));
    };

    ExtractWriter out;
    int stars = 0;
    std::int64_t done = 0;
    // Each task's records go to the extract as soon as it and those before it
    // are done, while the later ones are still being read.
    const auto write = [&](int slot) {
        const ReaderBuffers::TaskRecords& task = records[static_cast<std::size_t>(slot)];
        const std::string& block = task.bytes;
        // The first stars' positions and magnitudes.
        const auto inBlock = static_cast<int>(block.size() / kCatalogStarRecordSize);
        for (std::size_t i = 0; i < task.first.size(); ++i) {
            const std::array<double, 3>& star = task.first[i];
            KeepFirstStar(extractor, stars + static_cast<int>(i), star[0], star[1], star[2]);
        }
        stars += inBlock;
        out.AddRecords(block);
        done += tasks[roundStart + slot].count;
        return progress.Step(static_cast<double>(done) / static_cast<double>(std::max<std::int64_t>(total, 1)));
    };
    for (; roundStart < tasks.Count(); roundStart += tasks.Round()) {
        const int round = std::min(tasks.Round(), tasks.Count() - roundStart);
        if (!platform::WorkerPool::Shared().RunInOrder(round, sift, write))
            return Stopped(extractor);
        out.WriteBlocks(); // the next round's tasks write into the same records
    }
    out.Finish();
    extractor.m_nStars = stars;
    return kExtractOk;
}

} // namespace

void SetTycho2ReaderTasks(int tasks)
{
    g_tycho2Tasks.store(std::max(tasks, 0));
}

int Tycho2ReaderTasks()
{
    return g_tycho2Tasks.load();
}

std::string IndexSourceKey(const std::vector<std::string>& catalogueFiles)
{
    std::string key;
    for (const std::string& file : catalogueFiles) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(file, error);
        key += (error ? file : absolute.lexically_normal().string()) + "\t";
        platform::FileIdentity identity;
        if (platform::IdentifyFile(file, identity))
            key += platform::Format("%lld\t%lld.%09lld", static_cast<long long>(identity.length),
                                    static_cast<long long>(identity.modifiedSeconds),
                                    static_cast<long long>(identity.modifiedNanoseconds));
        else
            key += "missing";
        key += "\n";
    }
    return key;
}

std::string IndexSourceNotePath(const std::string& indexPath)
{
    return platform::WithoutExtension(indexPath) + ".src";
}

int CCatalogExtractor::ReadHipparcos(const ExtractionRequest& request)
{
    m_nStars = 0;
    const std::string path = m_nSource == SourceDisc
                                 ? CataloguePath(request.Folder, "CATS/HIP_main.dat")
                                 : CataloguePath(m_pSettings ? m_pSettings->m_strHipparcosFolder : std::string(),
                                                 "hip_main.dat");
    platform::File catalogue(path, platform::File::Mode::Read);
    const int lineLength = CatalogueLineLength(catalogue, kHipparcosLineLength, "Hipparcos");
    const std::shared_ptr<const HipparcosIndex> loaded = LoadHipparcosIndex(path);
    if (!loaded)
        return Stopped(*this);
    const HipparcosIndex& index = *loaded;
    FirstStarsExtract out(*this);
    out.Open();
    const FieldWindow w(request);
    const std::int64_t lines = LineCount(catalogue.Length(), lineLength);
    const int minute = std::clamp(platform::TruncToInt(w.Ra1), 0, kHipparcosIndexEntries - 1);
    const std::int64_t start = std::clamp<std::int64_t>(index[static_cast<std::size_t>(minute)], 0, lines);
    ReaderProgress progress;
    LineChunks chunks(catalogue, lineLength, start, lines - start, &Buffers().lines);
    double current = 0; // RA of the line read last, minutes of time
    std::int64_t read = 0;
    // The lines are read up to the first one east of the field.
    const auto take = [&](std::string_view line) {
        ++read;
        const double ra = RaMinutesOfDegrees(FieldValue<HipparcosColumns::Ra>(line));
        current = ra;
        // A blank position is a star without astrometry, not one at 0, 0.
        if (!HipparcosPositionValid(line))
            return current <= w.Ra2;
        const double dec = ArcminOfDegrees(FieldValue<HipparcosColumns::Dec>(line));
        const double vt = FieldValue<HipparcosColumns::Vt>(line);
        if (w.Accepts(ra, dec, vt))
            out.Add(TextStarRecord<HipparcosColumns>(line, ra, dec, vt));
        return current <= w.Ra2;
    };
    for (std::string_view chunk = chunks.Next(); !chunk.empty() && current <= w.Ra2; chunk = chunks.Next()) {
        ForEachLine(chunk, lineLength, take);
        if (!progress.Step(static_cast<double>(read) / static_cast<double>(std::max<std::int64_t>(lines - start, 1))))
            return Stopped(*this);
    }
    return out.Finish();
}

int CCatalogExtractor::ReadTycho2(const ExtractionRequest& request)
{
    m_nStars = 0;
    std::string path;
    platform::File catalogue; // the catalog.dat found, kept open for the reading
    bool split = false;
    if (m_nSource != SourceHardDisc) {
        path = CataloguePath(request.Folder, "DATA/catalog.dat");
    } else {
        static Tycho2FolderMemo memo;
        for (bool searched = false;; searched = true) {
            const std::string folder = m_pSettings ? m_pSettings->m_strTycho2Folder : std::string();
            const Tycho2Form form = memo.Probe(folder, catalogue, path);
            if (form == Tycho2Form::Split) {
                split = true;
                break;
            }
            if (form == Tycho2Form::Catalogue || searched)
                break;
            // One discovery per extraction; its folder is tried once more.
            FindTycho2Folder();
        }
    }
    if (split)
        return ReadTycho2Split(request);
    if (!catalogue.IsOpen())
        catalogue.Open(path, platform::File::Mode::Read); // names the missing file
    Tycho2Lines lines(std::move(catalogue));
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
