// The DE405 store of the ephemeris engine: loading the two binary files,
// preparing the sub-interval tables and the three Chebyshev evaluators.
#include "ephem/EphemerisEngine.h"

#include "astro/Dates.h"
#include "ephem/DataFiles.h"
#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/Prompter.h"

#include <cmath>
#include <string>

namespace {

// The body layout of a DE405 record: where the body's coefficients start
// (doubles from the record's start), coefficients per component,
// sub-intervals per record, and the mass parameter [AU^3/day^2].
struct DeBodyLayout {
    int offset;
    int coefficients;
    int subIntervals;
    double gm;
};

constexpr DeBodyLayout kDe405Layout[kDeBodies] = {
    {2, 14, 4, 4.912547451450812e-11},     // Mercury
    {170, 10, 2, 7.243452486162703e-10},   // Venus
    {230, 13, 2, 8.997011346712499e-10},   // Earth-Moon barycentre
    {308, 11, 1, 9.549535105779258e-11},   // Mars
    {341, 8, 1, 2.8253459095242264e-07},   // Jupiter
    {365, 7, 1, 8.459715185680659e-08},    // Saturn
    {386, 6, 1, 1.2920249167819694e-08},   // Uranus
    {404, 6, 1, 1.5243589007842763e-08},   // Neptune
    {422, 6, 1, 2.1886997654259697e-12},   // Pluto
    {440, 13, 8, 0.0},                     // Moon (geocentric)
    {752, 11, 2, 0.0002959122082855911},   // Sun
};

constexpr int kMaxDeCoefficients = 14;

// More records than any DE file holds (DE405 from 1600 to 2200 has about
// 6900); keeps the store's indices in range whatever a file's length.
constexpr std::int64_t kMaxDeRecordsPerFile = 1 << 20;

// Data records of the DE file at path: (length - two header records) / record
// length, rounded down; 0 when the file is missing or shorter than its header.
std::int64_t DeDataRecords(platform::File& file, const std::string& path)
{
    if (path.empty() || !file.TryOpen(path, platform::File::Mode::Read))
        return 0;
    const std::int64_t length = file.Length();
    if (length < kDeHeaderBytes)
        return 0;
    const std::int64_t records = (length - kDeHeaderBytes) / kDeRecordBytes;
    return records < kMaxDeRecordsPerFile ? records : kMaxDeRecordsPerFile;
}

// Reads records data records of file behind its header into store (doubles
// in the file's big-endian order, turned to host order); returns the number
// of whole records read, fewer only when the file shrank meanwhile.
std::int64_t ReadDeRecords(platform::File& file, std::int64_t records, double* store)
{
    if (records <= 0)
        return 0;
    const std::size_t bytes = static_cast<std::size_t>(records * kDeRecordBytes);
    const std::size_t got = file.ReadAt(kDeHeaderBytes, store, bytes);
    const std::int64_t whole = static_cast<std::int64_t>(got) / kDeRecordBytes;
    const std::size_t doubles = static_cast<std::size_t>(whole) * kDeRecordDoubles;
    for (std::size_t i = 0; i < doubles; ++i)
        store[i] = platform::ReadBE<double>(&store[i]);
    return whole;
}

} // namespace

void EphemerisEngine::AllocChebyshevTables(int records)
{
    FreeChebyshevTables();
    if (records < 0)
        records = 0;
    m_nDeRecords = records;
    m_pDeRecords.assign(static_cast<std::size_t>(records) * kDeRecordDoubles, 0.0);
    for (int b = 0; b < kDeBodies; ++b) {
        const DeBodyLayout& layout = kDe405Layout[b];
        m_nDeCoeffCount[b] = layout.coefficients;
        m_nDeSubCount[b] = layout.subIntervals;
        m_dBodyGm[b] = layout.gm;
        const std::size_t subs = static_cast<std::size_t>(records) * layout.subIntervals;
        m_pDeSubStart[b].assign(subs, 0.0);
        m_pDeSubEnd[b].assign(subs, 0.0);
        m_pDeSubCoeffs[b].assign(subs, DeCoefficients{});
    }
    m_nDe2000First = records;
    PrepareDeIndexBases();
}

void EphemerisEngine::FreeChebyshevTables()
{
    m_nDeRecords = 0;
    m_nDe2000First = 0;
    std::vector<double>().swap(m_pDeRecords);
    for (int b = 0; b < kDeBodies; ++b) {
        std::vector<double>().swap(m_pDeSubStart[b]);
        std::vector<double>().swap(m_pDeSubEnd[b]);
        std::vector<DeCoefficients>().swap(m_pDeSubCoeffs[b]);
        std::vector<DeSubIntervalView>().swap(m_deSubViews[b]);
    }
    PrepareDeIndexBases();
}

void EphemerisEngine::LoadDe405()
{
    platform::File file1950, file2000;
    const std::int64_t n1950 = DeDataRecords(file1950, ephem::FindInProgramFolders("unxp1950.405"));
    const std::int64_t n2000 = DeDataRecords(file2000, ephem::FindInProgramFolders("unxp2000.405"));

    AllocChebyshevTables(static_cast<int>(n1950 + n2000));
    const std::int64_t read1950 = ReadDeRecords(file1950, n1950, m_pDeRecords.data());
    std::int64_t read2000 = 0;
    if (read1950 == n1950)
        read2000 = ReadDeRecords(file2000, n2000, m_pDeRecords.data() + n1950 * kDeRecordDoubles);
    file1950.Close();
    file2000.Close();

    // Only whole, prepared records stay: the store ends before a record
    // that could not be read or does not span 32 days.
    int prepared = 0;
    const int readable = static_cast<int>(read1950 + read2000);
    while (prepared < readable && PrepareDeRecord(prepared))
        ++prepared;
    if (prepared < readable)
        platform::ShowMessage("Error file de405", platform::MessageButtons::Ok, platform::MessageIcon::Stop);
    const int first2000 = static_cast<int>(n1950);
    if (prepared < m_nDeRecords) {
        m_nDeRecords = prepared;
        m_pDeRecords.resize(static_cast<std::size_t>(prepared) * kDeRecordDoubles);
        m_pDeRecords.shrink_to_fit();
        for (int b = 0; b < kDeBodies; ++b) {
            const std::size_t subs = static_cast<std::size_t>(prepared) * m_nDeSubCount[b];
            m_pDeSubStart[b].resize(subs);
            m_pDeSubStart[b].shrink_to_fit();
            m_pDeSubEnd[b].resize(subs);
            m_pDeSubEnd[b].shrink_to_fit();
            m_pDeSubCoeffs[b].resize(subs);
            m_pDeSubCoeffs[b].shrink_to_fit();
        }
    }
    m_nDe2000First = first2000 < m_nDeRecords ? first2000 : m_nDeRecords;
    PrepareDeIndexBases();
}

bool EphemerisEngine::PrepareDeRecord(int r)
{
    const std::size_t base = static_cast<std::size_t>(r) * kDeRecordDoubles;
    const double t0 = m_pDeRecords[base];
    const double t1 = m_pDeRecords[base + 1];
    const double quarter = (t1 - t0) / 4.0;
    // Written so that a record with NaN dates fails too.
    if (!(std::fabs(quarter - 8.0) <= 0.0001))
        return false;
    for (int b = 0; b < kDeBodies; ++b) {
        const DeBodyLayout& layout = kDe405Layout[b];
        const int s = layout.subIntervals;
        const int n = layout.coefficients;
        const double length = b == kDeMercury ? quarter : (t1 - t0) / s;
        for (int k = 0; k < s; ++k) {
            const std::size_t i = static_cast<std::size_t>(r) * s + k;
            if (s == 1) {
                m_pDeSubStart[b][i] = t0;
                m_pDeSubEnd[b][i] = t1;
            } else {
                m_pDeSubStart[b][i] = t0 + k * length;
                m_pDeSubEnd[b][i] = t0 + (k + 1) * length;
            }
            const std::size_t x = base + layout.offset + static_cast<std::size_t>(k) * 3 * n;
            m_pDeSubCoeffs[b][i] = DeCoefficients{x, x + n, x + 2 * static_cast<std::size_t>(n)};
        }
    }
    return true;
}

long long EphemerisEngine::SearchDeSubInterval(double jd, int body) const
{
    const std::vector<double>& start = m_pDeSubStart[body];
    const std::vector<double>& end = m_pDeSubEnd[body];
    for (long long i = static_cast<long long>(start.size()) - 1; i >= 0; --i) {
        if (start[i] <= jd && jd <= end[i])
            return i;
    }
    return -1;
}

void EphemerisEngine::PrepareDeIndexBases()
{
    for (int b = 0; b < kDeBodies; ++b) {
        DeIndexBase& base = m_deIndexBase[b];
        base = DeIndexBase{};
        const std::vector<double>& start = m_pDeSubStart[b];
        const std::vector<double>& end = m_pDeSubEnd[b];
        const long long count = static_cast<long long>(start.size());
        std::vector<DeSubIntervalView>& views = m_deSubViews[b];
        views.resize(static_cast<std::size_t>(count));
        views.shrink_to_fit();
        for (long long i = 0; i < count; ++i)
            views[i] = DeSubIntervalView{start[i], end[i], (start[i] + end[i]) / 2.0, (end[i] - start[i]) / 2.0,
                                         m_pDeSubCoeffs[b][i].x};
        if (count == 0)
            continue;
        const long long first2000 = static_cast<long long>(m_nDe2000First) * m_nDeSubCount[b];
        base.first[1] = first2000 < count ? first2000 : 0;
        for (int k = 0; k < 2; ++k) {
            base.start[k] = start[base.first[k]];
            base.inverseLength[k] = 1.0 / (end[base.first[k]] - start[base.first[k]]);
        }
        base.spanEnd = end[count - 1];
    }
}

inline long long EphemerisEngine::DeSubInterval(double jd, int body) const
{
    const DeIndexBase& base = m_deIndexBase[body];
    const std::vector<DeSubIntervalView>& views = m_deSubViews[body];
    const long long count = static_cast<long long>(views.size());
    if (count == 0 || !(jd < base.spanEnd))
        return -2; // no store, after the span (its last instant included), or NaN
    if (jd < base.start[0])
        return -1;
    // Count from the first record of the 2000 file for dates from its start
    // on, from the first record before; the files need not hold the
    // published number of records.
    const int k = jd >= base.start[1] ? 1 : 0;
    // jd >= the base's start, so truncation is the floor; a quotient off by
    // rounding is caught by the check below.
    const double steps = (jd - base.start[k]) * base.inverseLength[k];
    if (steps < static_cast<double>(count - base.first[k])) {
        const long long i = base.first[k] + static_cast<long long>(steps);
        // On a boundary the later sub-interval holds jd.
        if (views[i].start <= jd && jd < views[i].end)
            return i;
    }
    return SearchUnevenDeSubInterval(jd, body);
}

long long EphemerisEngine::SearchUnevenDeSubInterval(double jd, int body) const
{
    // The records are not evenly spaced (a gap, an overlap): search.
    const long long found = SearchDeSubInterval(jd, body);
    return found >= 0 ? found : -2;
}

inline void EphemerisEngine::EvaluateDe(int body, long long sub, double jd, double position[4], double* velocity) const
{
    const DeSubIntervalView& view = m_deSubViews[body][sub];
    // The same as (jd - (a + e) / 2) / ((e - a) / 2) over the sub-interval [a, e].
    const double tau = (jd - view.centre) / view.half;
    const int n = m_nDeCoeffCount[body];
    const double* x = m_pDeRecords.data() + view.x;
    const double* y = x + n;
    const double* z = y + n;
    // One pass: the recursion and the three sums (each summed in order of j)
    // side by side.
    double t[kMaxDeCoefficients];
    t[0] = 1.0;
    t[1] = tau;
    double sx = x[0] * t[0], sy = y[0] * t[0], sz = z[0] * t[0];
    sx += x[1] * t[1];
    sy += y[1] * t[1];
    sz += z[1] * t[1];
    for (int j = 2; j < n; ++j) {
        t[j] = 2.0 * tau * t[j - 1] - t[j - 2];
        sx += x[j] * t[j];
        sy += y[j] * t[j];
        sz += z[j] * t[j];
    }
    position[1] = sx;
    position[2] = sy;
    position[3] = sz;
    if (!velocity)
        return;
    const double* run = x;
    const double half = view.half;
    double v[kMaxDeCoefficients];
    v[0] = 0.0;
    v[1] = 1.0 / half;
    for (int j = 2; j < n; ++j)
        v[j] = 2.0 * t[j - 1] / half + 2.0 * tau * v[j - 1] - v[j - 2];
    for (int k = 0; k < 3; ++k, run += n) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j)
            sum += run[j] * v[j];
        velocity[k + 1] = sum;
    }
}

void EphemerisEngine::BodyPosition(int year, int month, int day, double hours, int body, double position[4])
{
    if (body < 0 || body >= kDeBodies)
        return;
    const double jd = astro::JulianDate(day, month, year, hours);
    const long long sub = SearchDeSubInterval(jd, body);
    if (sub >= 0)
        EvaluateDe(body, sub, jd, position, nullptr);
}

void EphemerisEngine::BodyPositionJd(double jd, int body, double position[4])
{
    if (body < 0 || body >= kDeBodies)
        return;
    long long sub = DeSubInterval(jd, body);
    if (sub == -1) {
        sub = 0;
        jd = m_pDeSubStart[body][0];
    }
    if (sub < 0) {
        position[1] = position[2] = position[3] = 0.0;
        m_bOutsideDeSpan = 1;
        return;
    }
    EvaluateDe(body, sub, jd, position, nullptr);
}

void EphemerisEngine::BodyState(int year, int month, int day, double hours, int body, double position[4],
                                double velocity[4])
{
    if (body < 0 || body >= kDeBodies)
        return;
    BodyStateJd(astro::JulianDate(day, month, year, hours), body, position, velocity);
}

bool EphemerisEngine::BodyStateJd(double jd, int body, double position[4], double velocity[4])
{
    if (body < 0 || body >= kDeBodies)
        return false;
    const long long sub = DeSubInterval(jd, body);
    if (sub < 0)
        return false;
    // A record without coefficients (unxp1950.405 made from a source that
    // begins later is filled with them) holds no data: every body would sit
    // at the origin. A real record's constant terms are never all zero.
    const int n = m_nDeCoeffCount[body];
    const double* x = m_pDeRecords.data() + m_deSubViews[body][static_cast<std::size_t>(sub)].x;
    if (x[0] == 0.0 && x[n] == 0.0 && x[2 * n] == 0.0)
        return false;
    EvaluateDe(body, sub, jd, position, velocity);
    return true;
}
