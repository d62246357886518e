// The comets of the orbit catalogue: the MPC's comet list "comet.dat", its
// cache "comet.bin", and their rows appended after the minor planets.
#include "ephem/EphemerisEngine.h"

#include "astro/Dates.h"
#include "ephem/FileStamps.h"
#include "ephem/TextFields.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/TextLines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The comets of one load in the order of the cache's blocks.
struct EphemerisEngine::CometRows {
    // Row r has 5 characters of codes from 5 * r, 19 of names from 19 * r, 7 of designations from
    // 7 * r and element r of each column; no terminators stand between rows.
    std::size_t count = 0;
    std::string codes, names, designations;
    // epoch, perihelion time (MJD), w, node, i, e, q, H, then the slope.
    std::vector<double> columns[9];

    void Resize(std::size_t n)
    {
        count = n;
        codes.assign(5 * n, ' ');
        names.assign(19 * n, ' ');
        designations.assign(7 * n, ' ');
        for (auto& c : columns)
            c.assign(n, 0.0);
    }
};

namespace {

// 5 code, 19 name and 7 designation characters plus nine 8-byte doubles: 31 + 72 = 103.
constexpr std::int64_t kCometRowBytes = 103;
constexpr int kLineBuffer = 1024;

// One comet line (line[0 .. length-1], blank beyond) into row r.
void ParseCometLine(const char* line, int length, EphemerisEngine::CometRows& rows, std::size_t r)
{
    char* code = &rows.codes[5 * r];
    std::memcpy(code, line, 5);
    // Whatever IsCometLetter refuses as the fifth character is stored as 'P'.
    if (!ephem::IsCometLetter(code[4]))
        code[4] = 'P';
    std::memcpy(&rows.designations[7 * r], line + 5, 7);
    std::memcpy(&rows.names[19 * r], line + 102, 19);
    const int year = ephem::FieldDigits(line, length, 14, 17);
    const int month = ephem::FieldDigits(line, length, 19, 20);
    const double day = ephem::FieldNumber(line, length, 22, 28);
    const double wholeDay = std::trunc(day);
    auto& c = rows.columns;
    c[0][r] = ephem::FieldNumber(line, length, 81, 88);
    // The day's fraction goes in as hours: day 12.75 gives day 12 and 18.0 hours.
    c[1][r] = astro::ModifiedJulianDate(static_cast<int>(wholeDay), month, year, (day - wholeDay) * 24.0);
    c[2][r] = ephem::FieldNumber(line, length, 51, 58);
    c[3][r] = ephem::FieldNumber(line, length, 61, 68);
    c[4][r] = ephem::FieldNumber(line, length, 71, 78);
    c[5][r] = ephem::FieldNumber(line, length, 41, 48);
    c[6][r] = ephem::FieldNumber(line, length, 30, 38);
    c[7][r] = ephem::FieldNumber(line, length, 91, 94);
    c[8][r] = ephem::FieldNumber(line, length, 96, 100);
}

// The comets of the text: one per line feed; a line runs to its first CR
// or LF, never into the file's last two bytes, and is cut at 1024
// characters; every line starts from a blank buffer.
void ParseCometText(const std::string& text, EphemerisEngine::CometRows& rows)
{
    rows.Resize(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    const std::size_t limit = text.size() >= 2 ? text.size() - 2 : 0;
    char line[kLineBuffer + 128];
    std::size_t start = 0;
    for (std::size_t r = 0; r < rows.count; ++r) {
        std::memset(line, ' ', sizeof line);
        std::size_t p = start;
        int length = 0;
        while (p < limit && text[p] != '\r' && text[p] != '\n') {
            if (length < kLineBuffer)
                line[length++] = text[p];
            ++p;
        }
        // The full buffer width is passed, not the count of characters read, so a field past the
        // end of a short line reads blanks.
        ParseCometLine(line, kLineBuffer, rows, r);
        // The search begins at the row's start, not at p, which may have stopped at a lone CR: a
        // line "ab", CR, "cd", LF gives one row holding "ab", and the next row starts after the
        // LF.
        const std::size_t lf = text.find('\n', start);
        start = lf == std::string::npos ? text.size() : lf + 1;
    }
}

// The file is the 8-byte stamp, codes, names, the first eight columns, designations, then the
// slopes: 8 + 103 * n bytes. ReadCometCache takes the blocks in this same order, so the two must
// change together. A false result does not stop the load: InstallCometCatalog appends the parsed
// rows either way.
bool WriteCometCache(double stamp, const EphemerisEngine::CometRows& rows)
{
    try {
        platform::ReplaceFileAtomically(platform::DataFolder() + "comet.bin", [&](platform::File& out) {
            std::string bytes;
            platform::AppendLE<double>(bytes, stamp);
            bytes += rows.codes;
            bytes += rows.names;
            for (int c = 0; c < 8; ++c)
                for (double v : rows.columns[c])
                    platform::AppendLE<double>(bytes, v);
            bytes += rows.designations;
            for (double v : rows.columns[8])
                platform::AppendLE<double>(bytes, v);
            out.Write(bytes);
        });
    } catch (const platform::FileError&) {
        return false;
    }
    return true;
}

} // namespace

bool EphemerisEngine::ReadCometCache(const std::string& path, std::int64_t length, CometRows& rows)
{
    std::string bytes;
    // A file whose size is no longer the length found at lookup is refused, since the row count
    // below comes from length: 214 bytes give (214 - 8) / 103 = 2 rows.
    if (!platform::ReadWholeFile(path, bytes) || static_cast<std::int64_t>(bytes.size()) != length)
        return false;
    rows.Resize(static_cast<std::size_t>((length - 8) / kCometRowBytes));
    const std::size_t n = rows.count;
    platform::ByteReader reader(bytes);
    reader.Skip(8);
    reader.Bytes(rows.codes.data(), 5 * n);
    reader.Bytes(rows.names.data(), 19 * n);
    for (int c = 0; c < 8; ++c)
        for (double& v : rows.columns[c])
            v = reader.LE<double>();
    reader.Bytes(rows.designations.data(), 7 * n);
    for (double& v : rows.columns[8])
        v = reader.LE<double>();
    return !reader.Overrun();
}

void EphemerisEngine::InstallCometCatalog()
{
    const ephem::TextAndCache files = ephem::FindTextAndCache("comet.dat", "comet.bin", kCometRowBytes);
    CometRows comets;
    std::string text;
    // A newer text that cannot be read falls through to the cache; with no usable cache either,
    // the engine's tables stay as they were.
    if (files.TextIsNewer() && platform::ReadWholeFile(files.textPath, text)) {
        std::string box = "New catalog of comet is found.\r\nData of new catalog  " + files.textParts.Text() + "\r\n";
        std::string old;
        platform::File stampFile;
        // The old stamp must be read for the box before catc.dat is replaced below.
        if (files.CacheValid() && stampFile.TryOpen(platform::DataFolder() + "catc.dat", platform::File::Mode::Read)) {
            char bytes[19];
            old.assign(bytes, stampFile.Read(bytes, sizeof bytes));
            box += "Data of old catalog - " + old + "\r\n";
        }
        box += "Press OK for installation.";
        platform::ShowMessage(box, platform::MessageButtons::Ok, platform::MessageIcon::None);
        try {
            platform::ReplaceFileAtomically(platform::DataFolder() + "catc.dat", files.textParts.Text());
        } catch (const platform::FileError&) {
            // The stamp only feeds the next box: the installation goes on.
        }
        ParseCometText(text, comets);
        WriteCometCache(files.textStamp, comets);
    } else if (!files.CacheValid() || !ReadCometCache(files.cachePath, files.cacheLength, comets)) {
        return;
    }
    AppendComets(comets);
}

void EphemerisEngine::AppendComets(CometRows& comets)
{
    const std::size_t n = comets.count;
    if (n > 0) {
        std::vector<double>& epochs = comets.columns[0];
        // An epoch below 1 counts as missing and takes the first comet's: 60000, 0, 60200 become
        // 60000, 60000, 60200. If the first is itself below 1, nothing better is looked for.
        const double first = epochs[0];
        for (double& e : epochs)
            if (e < 1)
                e = first;
    }
    // Comets appended by an earlier load are replaced, not repeated.
    const std::size_t minorPlanets = static_cast<std::size_t>(m_nObjects - m_nAppendedComets);
    const std::size_t rows = minorPlanets + n;
    // Column c of the comets goes to entry c here, so this order must match ParseCometLine. In a
    // comet's row the mean anomaly array therefore holds the perihelion time, and the semi-major
    // axis array holds q; code that reads these two must first tell comets from minor planets.
    std::vector<double>* columns[8] = {&m_pEpoch,       &m_pMeanAnomaly,  &m_pPerihelionArg, &m_pNode,
                                       &m_pInclination, &m_pEccentricity, &m_pSemiMajorAxis, &m_pAbsMagnitude};
    for (int c = 0; c < 8; ++c) {
        columns[c]->resize(minorPlanets);
        columns[c]->insert(columns[c]->end(), comets.columns[c].begin(), comets.columns[c].end());
    }
    m_pCodeBlock.resize(5 * minorPlanets);
    m_pCodeBlock.insert(m_pCodeBlock.end(), comets.codes.begin(), comets.codes.end());
    m_pNameBlock.resize(19 * minorPlanets);
    m_pNameBlock.insert(m_pNameBlock.end(), comets.names.begin(), comets.names.end());
    // The minor planets' rows get zero slopes and blank comet designations, so that one index
    // serves all the arrays.
    m_pCometSlope.assign(minorPlanets, 0.0);
    m_pCometSlope.insert(m_pCometSlope.end(), comets.columns[8].begin(), comets.columns[8].end());
    m_pCometDesignationBlock.assign(7 * minorPlanets, ' ');
    m_pCometDesignationBlock.insert(m_pCometDesignationBlock.end(), comets.designations.begin(),
                                    comets.designations.end());
    m_ppCode.resize(rows);
    m_ppName.resize(rows);
    m_ppCometDesignation.resize(rows);
    // Done after the inserts, which can move the blocks and leave earlier pointers dangling. The
    // entries have no terminators and must be read by their widths of 5, 19 and 7.
    for (std::size_t i = 0; i < rows; ++i) {
        m_ppCode[i] = m_pCodeBlock.data() + 5 * i;
        m_ppName[i] = m_pNameBlock.data() + 19 * i;
        m_ppCometDesignation[i] = m_pCometDesignationBlock.data() + 7 * i;
    }
    // Both counts change together, as the next load subtracts them to find where the comets begin:
    // 1050 objects with 50 comets keep 1000 rows, and 60 new comets then make 1060.
    m_nObjects = static_cast<int>(rows);
    m_nAppendedComets = static_cast<int>(n);
    InvalidateDesignationIndex();
}
