// The observatory table of the engine: the MPC's list of station codes, its
// cache "obscode.bin", and the lookup by code.
#include "ephem/EphemerisEngine.h"

#include "ephem/DataFiles.h"
#include "ephem/FileStamps.h"
#include "ephem/TextFields.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/TextLines.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Three doubles (longitude and the two rho columns) and a code of 3 characters: 3 * 8 + 3 = 27.
constexpr std::int64_t kObsRowBytes = 27;
constexpr std::size_t kLineLimit = 1024;
// 1960-01-01 0 h UTC: TAI-UTC is 0 before it.
constexpr double kUtcStartJd = 2436934.5;

// The rate term "(MJD - B) X C S" behind the offset of a TAI-UTC line
// (position 48 on): B and C, both 0 when the line carries no such term.
void RateTerm(const std::string& line, double& mjd, double& rate)
{
    mjd = 0.0;
    rate = 0.0;
    if (line.size() <= 48)
        return;
    const std::size_t open = line.find("MJD", 48);
    const std::size_t times = open == std::string::npos ? open : line.find('X', open);
    if (times == std::string::npos)
        return;
    // The minus must stand between "MJD" and "X"; one found after the "X" does not belong to B,
    // and the term then counts as absent.
    const std::size_t minus = line.find('-', open);
    if (minus == std::string::npos || minus > times)
        return;
    const int n = static_cast<int>(line.size());
    const double b = ephem::FieldNumber(line.data(), n, static_cast<int>(minus) + 1, static_cast<int>(times) - 1);
    const double c = ephem::FieldNumber(line.data(), n, static_cast<int>(times) + 1, n - 1);
    mjd = b;
    rate = c;
}

} // namespace

void EphemerisEngine::LoadObservatoryCodes()
{
    // The table is emptied first, so every early return below leaves it with no rows and not
    // loaded.
    m_pObsRhoCos.clear();
    m_pObsRhoSin.clear();
    m_pObsLongitude.clear();
    m_pObsCodes.clear();
    m_nObsCount = 0;
    m_bObsLoaded = false;

    const ephem::TextAndCache files = ephem::FindTextAndCache("obscode.txt", "obscode.bin", kObsRowBytes);
    std::string text;
    // Rebuilt only from a text more than one day newer than the cache;
    // otherwise a valid cache serves, whatever its stamp.
    if (files.TextIsNewer() && platform::ReadWholeFile(files.textPath, text)) {
        // One row per line feed: a last line without one is not counted, and the search for the
        // line's end below therefore finds one for every row.
        const std::size_t rows = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        m_pObsLongitude.assign(rows, 0.0);
        m_pObsRhoCos.assign(rows, 0.0);
        m_pObsRhoSin.assign(rows, 0.0);
        m_pObsCodes.assign(3 * rows, ' ');
        std::size_t start = 0;
        for (std::size_t r = 0; r < rows; ++r) {
            const std::size_t end = text.find('\n', start);
            std::string line;
            // The limit counts kept characters only. The rest of a longer line is dropped, because
            // the next row starts behind the line feed.
            for (std::size_t p = start; p < end && line.size() < kLineLimit; ++p)
                if (text[p] != '\r')
                    line.push_back(text[p]);
            start = end + 1;
            const int n = static_cast<int>(line.size());
            // A line of fewer than 3 characters leaves blanks in the rest of its code.
            std::memcpy(&m_pObsCodes[3 * r], line.data(), std::min<std::size_t>(3, line.size()));
            m_pObsLongitude[r] = ephem::FieldNumber(line.data(), n, 4, 12);
            m_pObsRhoCos[r] = ephem::FieldNumber(line.data(), n, 13, 20);
            m_pObsRhoSin[r] = ephem::FieldNumber(line.data(), n, 21, 29);
        }
        m_nObsCount = static_cast<int>(rows);
        m_bObsLoaded = true;
        try {
            platform::ReplaceFileAtomically(platform::DataFolder() + "obscode.bin", [&](platform::File& out) {
                std::string bytes;
                // The cache carries the stamp of its text, not the time it was written, so later
                // starts compare text with text.
                platform::AppendLE<double>(bytes, files.textStamp);
                for (const std::vector<double>* column : {&m_pObsLongitude, &m_pObsRhoCos, &m_pObsRhoSin})
                    for (double v : *column)
                        platform::AppendLE<double>(bytes, v);
                bytes.append(m_pObsCodes.data(), m_pObsCodes.size());
                out.Write(bytes);
            });
        } catch (const platform::FileError&) {
            // The table serves this run; the next start reads the text again.
        }
        return;
    }
    if (!files.CacheValid())
        return;
    std::string bytes;
    // The length must still be the one the row count is derived from, or the column reads below
    // would not match the layout.
    if (!platform::ReadWholeFile(files.cachePath, bytes) ||
        static_cast<std::int64_t>(bytes.size()) != files.cacheLength)
        return;
    // For example, 62 bytes give (62 - 8) / 27 = 2 rows; a cache of only the stamp gives a loaded
    // table without rows.
    const std::size_t rows = static_cast<std::size_t>((files.cacheLength - 8) / kObsRowBytes);
    platform::ByteReader reader(bytes);
    reader.Skip(8);
    for (std::vector<double>* column : {&m_pObsLongitude, &m_pObsRhoCos, &m_pObsRhoSin}) {
        column->resize(rows);
        for (double& v : *column)
            v = reader.LE<double>();
    }
    m_pObsCodes.resize(3 * rows);
    if (rows > 0)
        reader.Bytes(m_pObsCodes.data(), 3 * rows);
    m_nObsCount = static_cast<int>(rows);
    m_bObsLoaded = true;
}

int EphemerisEngine::FindObservatory(const char* code) const
{
    // Exactly three characters are read from code, so a shorter code must come padded with blanks.
    // Trailing blanks become leading zeros, one per pass: "7  " turns into "07 " and then "007".
    char wanted[3] = {code[0], code[1], code[2]};
    for (int shift = 0; shift < 2 && wanted[2] == ' '; ++shift) {
        wanted[2] = wanted[1];
        wanted[1] = wanted[0];
        wanted[0] = '0';
    }
    // Searching from the end lets the last of several rows with the same code win.
    for (int r = m_nObsCount - 1; r >= 0; --r) {
        if (std::memcmp(&m_pObsCodes[3 * static_cast<std::size_t>(r)], wanted, 3) == 0)
            return r;
    }
    return -1;
}

void EphemerisEngine::LoadTaiUtc()
{
    const std::string path = ephem::FindInDataFolder("tai-utc.dat");
    platform::File file;
    if (path.empty() || !file.TryOpen(path, platform::File::Mode::Read))
        return;
    int rows = 0;
    std::string line;
    // At most 100 rows are taken; later lines are ignored. The count is set only after the loop,
    // and it keeps its former value when the file does not open.
    while (rows < 100 && platform::ReadTextLine(file, line)) {
        if (line.size() > kLineLimit)
            line.resize(kLineLimit);
        const int n = static_cast<int>(line.size());
        m_dTaiUtcJd[rows] = ephem::FieldNumber(line.data(), n, 16, 25);
        m_dTaiUtc[rows] = ephem::FieldNumber(line.data(), n, 37, 47);
        RateTerm(line, m_dTaiUtcRateMjd[rows], m_dTaiUtcRate[rows]);
        ++rows;
    }
    m_nTaiUtcCount = rows;
}

double EphemerisEngine::TaiMinusUtc(double jd) const
{
    // Without a table a fixed difference of 32 s is used for every date.
    if (m_nTaiUtcCount == 0)
        return 32.0;
    int row = 0;
    // Dates from 1960 up to the first row use that first row, extended backwards.
    if (jd < m_dTaiUtcJd[0]) {
        if (jd < kUtcStartJd)
            return 0.0;
    } else {
        // Takes the last row that begins at or before jd. The loop stops at the first later one,
        // so the rows must be in ascending order of date.
        for (int i = 1; i < m_nTaiUtcCount && m_dTaiUtcJd[i] <= jd; ++i)
            row = i;
    }
    // The row's offset plus its daily drift since the reference MJD. With offset 4.3, reference
    // 39126 and rate 0.002592, JD 2439226.5 is MJD 39226, so 100 days add 0.2592 s and the result
    // is 4.5592 s. Rows without a rate term have rate 0 and give the bare offset.
    return m_dTaiUtc[row] + (jd - 2400000.5 - m_dTaiUtcRateMjd[row]) * m_dTaiUtcRate[row];
}

double EphemerisEngine::UtcToTt(double jd) const
{
    // TT runs 32.184 s ahead of TAI; the sum in seconds becomes days. With the fallback of 32 s
    // the shift is 64.184 s.
    return jd + (TaiMinusUtc(jd) + 32.184) / 86400.0;
}
