// The minor-planet rows of the orbit catalogue: the choice between the
// cache and the two published texts by their stamps, the installation of a
// text and the cache "astorb.bin".
#include "ephem/EphemerisEngine.h"

#include "astro/NumberTokens.h"
#include "ephem/DataFiles.h"
#include "ephem/FileStamps.h"
#include "ephem/OrbitTextReaders.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/ProgressTracker.h"
#include "platform/Prompter.h"


namespace {

// A code of 5 characters, a name of 19 and eight doubles: 5 + 19 + 64 = 88.
constexpr std::int64_t kOrbitRowBytes = 88;

// The column with index i, 0 to 7. This order is also the order of the columns in the cache: a
// change would leave the file length the same, and existing caches would be read into the wrong
// columns.
std::vector<double>* OrbitDoubleColumns(EphemerisEngine& e, int i)
{
    std::vector<double>* columns[8] = {&e.m_pEpoch,       &e.m_pMeanAnomaly,  &e.m_pPerihelionArg,
                                       &e.m_pNode,        &e.m_pInclination,  &e.m_pEccentricity,
                                       &e.m_pSemiMajorAxis, &e.m_pAbsMagnitude};
    return columns[i];
}

// The first 19 characters of the DataFolder's "cat.dat", or empty when it
// does not open.
bool ReadCatalogStamp(std::string& text)
{
    platform::File file;
    if (!file.TryOpen(platform::DataFolder() + "cat.dat", platform::File::Mode::Read))
        return false;
    // 19 characters hold one "yyyy-mm-dd hh:mm:ss"; a shorter file gives a shorter text.
    char bytes[19];
    text.assign(bytes, file.Read(bytes, sizeof bytes));
    return true;
}

} // namespace

void EphemerisEngine::ParseNumbers(const char* text, int length, int start, int first, int count, double* values,
                                   int* starts, int* ends)
{
    astro::ParseNumberTokens(text, length, start, first, count, values, starts, ends);
}

void EphemerisEngine::AllocOrbitColumns(int rows)
{
    // A negative row count is treated as 0.
    const std::size_t n = static_cast<std::size_t>(rows < 0 ? 0 : rows);
    for (int i = 0; i < 8; ++i)
        OrbitDoubleColumns(*this, i)->assign(n, 0.0);
    m_pCodeBlock.assign(5 * n, ' ');
    m_pNameBlock.assign(19 * n, ' ');
    m_ppCode.resize(n);
    m_ppName.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The pointers lead into the two blocks, whose entries have fixed widths and no
        // terminators. They hold only until a block is resized, so blocks and pointers are renewed
        // together here.
        m_ppCode[i] = m_pCodeBlock.data() + 5 * i;
        m_ppName[i] = m_pNameBlock.data() + 19 * i;
    }
    // The columns have their size but no content yet; the caller sets the count once the rows are
    // read.
    m_nObjects = 0;
    InvalidateDesignationIndex();
    // The comet columns described the rows replaced here.
    m_pCometSlope.clear();
    m_pCometDesignationBlock.clear();
    m_ppCometDesignation.clear();
    m_nAppendedComets = 0;
}

void EphemerisEngine::ReadOrbitCache(const std::string& path, std::int64_t length)
{
    platform::File file;
    if (!file.TryOpen(path, platform::File::Mode::Read))
        return;
    const std::int64_t rows = (length - 8) / kOrbitRowBytes;
    // The bound keeps the row count within int for the conversion below.
    if (rows > (1 << 30))
        return;
    const int n = static_cast<int>(rows);
    AllocOrbitColumns(n);
    if (n == 0)
        return;
    platform::CProgressTracker tracker;
    const double total = static_cast<double>(length - 8);
    std::int64_t position = 8;
    // The file holds the stamp, all codes, all names and then the eight columns. After the first
    // short read, whole stays false and the remaining reads are skipped.
    bool whole = file.ReadAt(position, m_pCodeBlock.data(), 5 * rows) == static_cast<std::size_t>(5 * rows);
    position += 5 * rows;
    tracker.Step(static_cast<double>(position - 8) / total);
    whole = whole && file.ReadAt(position, m_pNameBlock.data(), 19 * rows) == static_cast<std::size_t>(19 * rows);
    position += 19 * rows;
    tracker.Step(static_cast<double>(position - 8) / total);
    for (int c = 0; c < 8 && whole; ++c) {
        std::vector<double>& column = *OrbitDoubleColumns(*this, c);
        whole = file.ReadAt(position, column.data(), 8 * rows) == static_cast<std::size_t>(8 * rows);
        // The raw bytes were read straight into the doubles and are converted from little-endian
        // in place.
        for (double& v : column)
            v = platform::ReadLE<double>(&v);
        position += 8 * rows;
        tracker.Step(static_cast<double>(position - 8) / total);
    }
    // An incomplete cache counts as no objects, although its columns remain allocated.
    m_nObjects = whole ? n : 0;
}

bool EphemerisEngine::WriteOrbitCache(double stamp) const
{
    // The count of objects, not the column size, sets the length written, since a reader may
    // return fewer rows than were allocated.
    const std::size_t n = static_cast<std::size_t>(m_nObjects);
    try {
        platform::ReplaceFileAtomically(platform::DataFolder() + "astorb.bin", [&](platform::File& out) {
            std::string head;
            platform::AppendLE<double>(head, stamp);
            out.Write(head);
            out.Write(m_pCodeBlock.data(), 5 * n);
            out.Write(m_pNameBlock.data(), 19 * n);
            std::string column;
            for (int c = 0; c < 8; ++c) {
                // The helper takes a non-const engine because the reading side fills the columns
                // through it; here they are only read.
                const std::vector<double>& values =
                    *OrbitDoubleColumns(const_cast<EphemerisEngine&>(*this), c);
                column.clear();
                column.reserve(8 * n);
                for (std::size_t i = 0; i < n; ++i)
                    platform::AppendLE<double>(column, values[i]);
                out.Write(column);
            }
        });
    } catch (const platform::FileError&) {
        return false;
    }
    return true;
}

void EphemerisEngine::InstallOrbitCatalog()
{
    const std::string astorbPath = ephem::FindInProgramFolders("astorb.dat");
    const std::string mpcPath = ephem::FindInProgramFolders("MPCORB.dat");
    const std::string cachePath = ephem::FindInDataFolder("astorb.bin");

    ephem::FileStamp astorb, mpc;
    // The two texts are dated differently, one by its last write and the other by its creation. A
    // missing text has stamp -1 and so never outdates the other.
    const double sa = astorbPath.empty() ? -1.0 : ephem::ModificationStamp(astorbPath, astorb);
    const double sm = mpcPath.empty() ? -1.0 : ephem::CreationStamp(mpcPath, mpc);
    std::int64_t cacheLength = 0;
    const double sb = ephem::CacheStamp(cachePath, kOrbitRowBytes, cacheLength);
    const bool cacheValid = cacheLength > 0;

    std::unique_ptr<ephem::OrbitTextReader> reader;
    const ephem::FileStamp* installed = nullptr;
    double stamp = -1.0;
    // A text is installed only when it is more than one day newer than both the cache and the
    // other text. With the cache at 60000, astorb at 60003.5 and MPCORB at 60001, astorb is
    // chosen; with MPCORB at 60003 neither is.
    if (!astorbPath.empty() && sb + 1 < sa && sm + 1 < sa) {
        reader = ephem::MakeAstorbReader();
        installed = &astorb;
        stamp = sa;
        // A text that cannot be prepared leads back to the cache; the other text is not tried in
        // its place.
        if (!reader->Prepare(astorbPath))
            reader.reset();
    } else if (!mpcPath.empty() && sb + 1 < sm && sa + 1 < sm) {
        reader = ephem::MakeMpcorbReader();
        installed = &mpc;
        stamp = sm;
        if (!reader->Prepare(mpcPath))
            reader.reset();
    }
    if (!reader) {
        // Nothing to install: a valid cache serves whatever the texts' stamps.
        if (cacheValid)
            ReadOrbitCache(cachePath, cacheLength);
        return;
    }

    const std::string date = installed->Text();
    std::string box = "New catalog of orbit is found.\r\nData of new catalog  " + date + "\r\n";
    std::string old;
    if (cacheValid && ReadCatalogStamp(old))
        box += "Data of old catalog - " + old + "\r\n";
    box += "Press OK for installation.";
    platform::ShowMessage(box, platform::MessageButtons::Ok, platform::MessageIcon::None);

    try {
        platform::ReplaceFileAtomically(platform::DataFolder() + "cat.dat", date);
    } catch (const platform::FileError&) {
        // The stamp only feeds the next box: the installation goes on.
    }

    // The columns must have their size before the reader fills them, and this call also resets the
    // count that ReadRows then supplies.
    AllocOrbitColumns(reader->Rows());
    bool aborted = false;
    m_nObjects = reader->ReadRows(*this, aborted);
    // After an abort the rows read so far stay in use, but no cache is written, so the old one, if
    // present, keeps its stamp and the text is offered again at the next installation check.
    if (aborted)
        return;
    reader.reset();
    // Storing the text's own stamp keeps the same text from being installed again. A failed write
    // is ignored: the rows are already in memory.
    WriteOrbitCache(stamp);
}
