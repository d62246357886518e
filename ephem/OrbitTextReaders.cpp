#include "ephem/OrbitTextReaders.h"

#include "astro/MpcDesignations.h"
#include "ephem/EphemerisEngine.h"
#include "ephem/TextFields.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/ProgressTracker.h"

#include <algorithm>
#include <cstring>

namespace ephem {

namespace {

constexpr int kLineBuffer = 1024;
constexpr int kFirstLineLimit = 2048;
// The shortest records read: through the semi-major axis (MPCORB), through
// the code and the name (astorb).
constexpr int kMpcorbShortestRecord = 105;
constexpr int kAstorbShortestRecord = 25;

bool IsLineEnd(unsigned char c)
{
    return c == '\r' || c == '\n';
}

// The number in rec[from .. to] of a record buffer.
double FieldNumber(const char* rec, int from, int to)
{
    return ephem::FieldNumber(rec, kLineBuffer, from, to);
}

// Stores one row: code (5 characters), name (19) and the eight numbers in
// the column order (epoch, mean anomaly, argument of perihelion, node,
// inclination, eccentricity, semi-major axis, absolute magnitude).
void SetRow(EphemerisEngine& e, int row, const char* code, const char* name, const double values[8])
{
    std::memcpy(e.m_ppCode[static_cast<std::size_t>(row)], code, 5);
    std::memcpy(e.m_ppName[static_cast<std::size_t>(row)], name, 19);
    const std::size_t r = static_cast<std::size_t>(row);
    e.m_pEpoch[r] = values[0];
    e.m_pMeanAnomaly[r] = values[1];
    e.m_pPerihelionArg[r] = values[2];
    e.m_pNode[r] = values[3];
    e.m_pInclination[r] = values[4];
    e.m_pEccentricity[r] = values[5];
    e.m_pSemiMajorAxis[r] = values[6];
    e.m_pAbsMagnitude[r] = values[7];
}

bool IsUnnumberedMpcLine(char c)
{
    return c == 'K' || c == 'J' || c == 'I';
}

// Whether line (length characters, no line end) is an orbit record: a packed
// epoch in columns 20-24 and the decimal points of the mean anomaly and the
// eccentricity where the layout puts them.
bool IsMpcorbRecord(const char* line, int length)
{
    if (length < kMpcorbShortestRecord - 2)
        return false;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return (line[20] == 'I' || line[20] == 'J' || line[20] == 'K') && digit(line[21]) && digit(line[22]) &&
           line[29] == '.' && line[71] == '.';
}

class MpcorbReader final : public OrbitTextReader {
public:
    bool Prepare(const std::string& path) override
    {
        if (!m_file.TryOpen(path, platform::File::Mode::Read))
            return false;
        const std::int64_t size = m_file.Length();
        std::int64_t start = 0;
        // The header ends where object 1 begins; a text without object 1 (an
        // extract, the unnumbered objects) starts at its first orbit record.
        const bool objectOne = FindObjectOne(start);
        if (!objectOne && !FindFirstRecord(start))
            return false;
        m_headerLength = static_cast<int>(start);
        m_file.Seek(start);
        std::memset(m_line, 0, sizeof m_line);
        int length = 0;
        unsigned char c = 0;
        for (;;) {
            if (!m_file.ReadByte(c))
                return false; // no complete first record
            if (IsLineEnd(c))
                break;
            if (length < kLineBuffer)
                m_line[length] = static_cast<char>(c);
            if (++length >= kFirstLineLimit)
                return false;
        }
        unsigned char next;
        if (!m_file.ReadByte(next) || IsLineEnd(next)) {
            m_recordLength = length + 2;
            m_lostCharacter = false;
        } else {
            // A one-byte line end: the byte read is the second line's first.
            m_recordLength = length + 1;
            m_lostCharacter = true;
        }
        // A record that does not reach the semi-major axis is no MPCORB line
        // (and would make the columns many times the size of the text).
        if (m_recordLength > kLineBuffer || m_recordLength < kMpcorbShortestRecord)
            return false;
        if (!objectOne && m_lostCharacter) {
            // Object 2 is taken to begin with '0' only after object 1.
            m_file.Seek(start + m_recordLength);
            m_lostCharacter = false;
        }
        m_rows = static_cast<int>(std::min<std::int64_t>((size - m_headerLength) / m_recordLength, 1 << 30));
        m_limit = size - m_headerLength - 2;
        return m_rows > 0;
    }

    int ReadRows(EphemerisEngine& engine, bool& aborted) override
    {
        aborted = false;
        FillRow(engine, 0, m_line);
        int filled = 1;
        platform::CProgressTracker tracker;
        char rec[kLineBuffer + 2] = {};
        const int L = m_recordLength;
        std::int64_t consumed = L;
        for (int k = 1; consumed < m_limit; ++k, consumed += L) {
            if (!tracker.Step(static_cast<double>(consumed) / static_cast<double>(m_limit))) {
                aborted = true;
                break;
            }
            if (k == 1 && m_lostCharacter) {
                // The lost character of object 2 is taken to be '0'.
                rec[0] = '0';
                if (m_file.Read(rec + 1, static_cast<std::size_t>(L - 1)) != static_cast<std::size_t>(L - 1))
                    break;
            } else if (m_file.Read(rec, static_cast<std::size_t>(L)) != static_cast<std::size_t>(L)) {
                break;
            }
            if (IsLineEnd(static_cast<unsigned char>(rec[0]))) {
                // An empty line: realign on the next line's start.
                const int shift = IsLineEnd(static_cast<unsigned char>(rec[1])) ? 2 : 1;
                std::memmove(rec, rec + shift, static_cast<std::size_t>(L - shift));
                char dropped[2];
                m_file.Read(dropped, static_cast<std::size_t>(shift));
            }
            if (k < m_rows) {
                FillRow(engine, k, rec);
                filled = k + 1;
            }
        }
        return filled;
    }

private:
    // The offset of the first "00001" that begins a line within the first
    // 100000 bytes (inside a line it is a number of another record).
    bool FindObjectOne(std::int64_t& at)
    {
        char window[5];
        if (m_file.Read(window, 5) != 5)
            return false;
        int moves = 0;
        char before = '\n';
        while (std::memcmp(window, "00001", 5) != 0 || !IsLineEnd(static_cast<unsigned char>(before))) {
            if (moves >= 100000)
                return false;
            unsigned char c;
            if (!m_file.ReadByte(c))
                return false;
            before = window[0];
            std::memmove(window, window + 1, 4);
            window[4] = static_cast<char>(c);
            ++moves;
        }
        at = moves;
        return true;
    }

    // The offset of the first line, within the first 100000 bytes, that is
    // an orbit record.
    bool FindFirstRecord(std::int64_t& at)
    {
        m_file.Seek(0);
        char line[kLineBuffer];
        int length = 0;
        std::int64_t lineStart = 0;
        unsigned char c = 0;
        for (std::int64_t offset = 0; offset < 100000 + kLineBuffer && m_file.ReadByte(c); ++offset) {
            if (!IsLineEnd(c)) {
                if (length < kLineBuffer)
                    line[length] = static_cast<char>(c);
                ++length;
                continue;
            }
            if (length <= kLineBuffer && IsMpcorbRecord(line, length)) {
                at = lineStart;
                return true;
            }
            if (lineStart >= 100000)
                return false;
            length = 0;
            lineStart = offset + 1;
        }
        return false;
    }

    static void FillRow(EphemerisEngine& engine, int row, const char* line)
    {
        char code[5], name[19];
        std::memset(name, ' ', sizeof name);
        if (IsUnnumberedMpcLine(line[0])) {
            std::memset(code, ' ', sizeof code);
            std::memcpy(name + 1, line, 7);
        } else {
            std::memcpy(code, line, 5);
            std::memcpy(name + 1, line + 174, 18);
        }
        const double values[8] = {
            MpcPackedEpoch(line + 20),   FieldNumber(line, 26, 36), FieldNumber(line, 37, 47),
            FieldNumber(line, 48, 58),   FieldNumber(line, 59, 68), FieldNumber(line, 69, 79),
            FieldNumber(line, 92, 104),  FieldNumber(line, 7, 14),
        };
        SetRow(engine, row, code, name, values);
    }

    platform::File m_file;
    char m_line[kLineBuffer + 2] = {};
    int m_headerLength = 0;
    int m_recordLength = 0;
    bool m_lostCharacter = false;
    std::int64_t m_limit = 0;
};

class AstorbReader final : public OrbitTextReader {
public:
    bool Prepare(const std::string& path) override
    {
        if (!m_file.TryOpen(path, platform::File::Mode::Read))
            return false;
        m_size = m_file.Length();
        std::memset(m_line, 0, sizeof m_line);
        int total = 0;
        unsigned char c = 0;
        for (;;) {
            if (!m_file.ReadByte(c))
                return false; // no complete first record
            ++total;
            if (IsLineEnd(c))
                break;
            if (total <= kLineBuffer)
                m_line[total - 1] = static_cast<char>(c);
            if (total >= kFirstLineLimit)
                return false;
        }
        m_lineLength = total - 1;
        m_hasAside = false;
        while (IsLineEnd(c) && total < kFirstLineLimit) {
            if (!m_file.ReadByte(c))
                break;
            ++total;
            if (!IsLineEnd(c)) {
                m_aside = static_cast<char>(c);
                m_hasAside = true;
            }
        }
        m_recordLength = total - (m_hasAside ? 1 : 0);
        // A record shorter than the code and the name is no astorb line (and
        // would make the columns many times the size of the text).
        if (m_recordLength > kLineBuffer || m_recordLength < kAstorbShortestRecord)
            return false;
        m_rows = static_cast<int>(std::min<std::int64_t>(m_size / m_recordLength, 1 << 30));
        if (m_rows <= 0)
            return false;

        // The fields' places, learnt from the numbers of the first line.
        int start = 0, end = 0;
        EphemerisEngine::ParseNumbers(m_line, m_lineLength, 40, 0, 1, &m_first[7], &start, &end);
        m_from[7] = start - 1;
        m_to[7] = end;
        int starts[7] = {}, ends[7] = {};
        EphemerisEngine::ParseNumbers(m_line, m_lineLength, 105, 0, 7, m_first, starts, ends);
        for (int i = 0; i < 7; ++i) {
            const int point = DecimalPointIndex(starts[i], ends[i]);
            int widen = 0;
            if (i >= 1 && i <= 3)
                widen = point == 2 ? 1 : point == 1 ? 2 : 0;
            else if (i == 4)
                widen = point == 1 ? 1 : 0;
            else if (i == 6)
                widen = 2;
            m_from[i] = starts[i] - widen;
            m_to[i] = ends[i];
        }
        return true;
    }

    int ReadRows(EphemerisEngine& engine, bool& aborted) override
    {
        aborted = false;
        FillRow(engine, 0, m_line, m_first);
        int filled = 1;
        platform::CProgressTracker tracker;
        char rec[kLineBuffer + 2] = {};
        const int L = m_recordLength;
        std::int64_t consumed = L;
        for (int k = 1; consumed < m_size; ++k, consumed += L) {
            if (!tracker.Step(static_cast<double>(consumed) / static_cast<double>(m_size))) {
                aborted = true;
                break;
            }
            if (k == 1) {
                rec[0] = m_aside;
                if (m_file.Read(rec + 1, static_cast<std::size_t>(L - 1)) != static_cast<std::size_t>(L - 1))
                    break;
            } else if (m_file.Read(rec, static_cast<std::size_t>(L)) != static_cast<std::size_t>(L)) {
                break;
            }
            if (k < m_rows) {
                double values[8];
                for (int i = 0; i < 8; ++i)
                    values[i] = FieldNumber(rec, m_from[i], m_to[i]);
                FillRow(engine, k, rec, values);
                filled = k + 1;
            }
        }
        return filled;
    }

private:
    int DecimalPointIndex(int start, int end) const
    {
        for (int p = start; p < end && p < kLineBuffer; ++p)
            if (m_line[p] == '.')
                return p - start;
        return -1;
    }

    // values in the order epoch, M, w, node, i, e, a, H.
    static void FillRow(EphemerisEngine& engine, int row, const char* line, const double values[8])
    {
        char code[5], name[19];
        std::memcpy(code, line + 1, 5);
        std::memcpy(name, line + 6, 19);
        if (line[0] != ' ') {
            // A six-digit number, in its packed form.
            const std::string packed = astro::PackMinorPlanetNumber(platform::CrtAtoi(std::string(line, 6)));
            if (packed.size() == 5)
                std::memcpy(code, packed.data(), 5);
        }
        if ((name[1] == '1' || name[1] == '2') && code[4] == ' ') {
            // An unnumbered object named by its provisional designation.
            const int year = platform::CrtAtoi(std::string(name + 1, 4));
            const int cycle = platform::CrtAtoi(std::string(name + 8, 11));
            const std::string packed = astro::PackProvisionalDesignation(year, name[6], name[7], cycle);
            if (packed.size() == 7) {
                std::memset(name, ' ', sizeof name);
                std::memcpy(name + 1, packed.data(), 7);
            }
        }
        SetRow(engine, row, code, name, values);
    }

    platform::File m_file;
    std::int64_t m_size = 0;
    char m_line[kLineBuffer + 2] = {};
    int m_lineLength = 0;
    int m_recordLength = 0;
    bool m_hasAside = false;
    char m_aside = 0;
    double m_first[8] = {};
    int m_from[8] = {}, m_to[8] = {};
};

} // namespace

double MpcPackedEpoch(const char* packed)
{
    auto digit = [](char c) { return c >= '1' && c <= '9' ? c - '0' : c - 55; };
    const int year = (packed[0] == 'K' ? 2000 : 1900) + platform::CrtAtoi(std::string(packed + 1, 2));
    return year * 10000.0 + digit(packed[3]) * 100.0 + digit(packed[4]);
}

std::unique_ptr<OrbitTextReader> MakeMpcorbReader()
{
    return std::make_unique<MpcorbReader>();
}

std::unique_ptr<OrbitTextReader> MakeAstorbReader()
{
    return std::make_unique<AstorbReader>();
}

} // namespace ephem
