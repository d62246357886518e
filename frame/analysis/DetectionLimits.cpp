// Detection-limit studies: how the found stars above a signal level agree
// with the identified stars brighter than a magnitude limit, or with the
// found stars of a second frame of the field, as text tables.
#include "frame/ImageFrame.h"
#include "frame/analysis/StarCells.h"
#include "platform/AtomicFile.h"
#include "platform/CRuntime.h"
#include "platform/FileError.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kLevels = 120;
constexpr int kMaxLimits = 1000;
constexpr int kPairStrongest = 3000;
// Counterparts lie within the 5 × 5 box of the moving-object search.
constexpr double kBoxHalf = 2;
// An identified star's radius beyond this is not taken as a match radius.
constexpr double kLargestRadius = 1000;
constexpr int kCountsFrom = 30000, kCountStep = 50, kCountsDownTo = 60;

struct IdentifiedStar {
    double x, y, reach, mag;
};

// The marked objects with a catalogue row and a finite magnitude.
std::vector<IdentifiedStar> IdentifiedStars(const CImageFrame& f)
{
    std::vector<IdentifiedStar> out;
    const MarkedObjectColumns& m = f.m_MarkedObjects;
    const std::vector<double>& mags = f.m_CatalogStars.Mag1;
    const std::size_t columns = std::min({m.x.size(), m.y.size(), m.radius.size(), m.catalogIndex.size()});
    const int rows = std::min<int>(f.m_nMarkedObjects, static_cast<int>(columns));
    for (int i = 0; i < rows; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const int index = m.catalogIndex[k];
        if (index < 0 || static_cast<std::size_t>(index) >= mags.size())
            continue;
        const double mag = mags[static_cast<std::size_t>(index)];
        if (!std::isfinite(mag) || !std::isfinite(m.x[k]) || !std::isfinite(m.y[k]))
            continue;
        const double r = m.radius[k];
        out.push_back({m.x[k], m.y[k], r > kBoxHalf && r <= kLargestRadius ? r : kBoxHalf, mag});
    }
    return out;
}

// Values of a descending list strictly above level.
int CountAbove(const std::vector<double>& descending, double level)
{
    return static_cast<int>(std::partition_point(descending.begin(), descending.end(),
                                                 [level](double v) { return v > level; }) -
                            descending.begin());
}

std::vector<double> SortedDescending(std::vector<double> v)
{
    std::sort(v.begin(), v.end(), [](double a, double b) { return a > b; });
    return v;
}

struct LimitRow {
    double limit, level, foundShare, identifiedShare, agreement;
    int identified, found;
};

// One row per magnitude limit: the level whose found stars best agree with
// the identified stars at or brighter than the limit.
std::vector<LimitRow> LimitRows(const CImageFrame& f, const frame::SelectedStars& found,
                                const std::vector<IdentifiedStar>& stars)
{
    std::vector<LimitRow> rows;
    const int M = found.Size();
    if (M == 0 || stars.empty())
        return rows;
    frame::StarCellGrid grid(f, M);
    grid.Fill(found.x.data(), found.y.data(), M, [](int) { return true; });
    // Whether a star is matched depends only on the brightest partner: the
    // brightest found star near each identified star, and the brightest
    // identified magnitude near each found star.
    const double none = -std::numeric_limits<double>::infinity();
    std::vector<double> brightestFound(stars.size(), none);
    std::vector<double> brightestMag(static_cast<std::size_t>(M), std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < stars.size(); ++i) {
        const IdentifiedStar& st = stars[i];
        grid.ForEachNear(st.x, st.y, st.reach, [&](int j) {
            const auto k = static_cast<std::size_t>(j);
            if (std::hypot(found.x[k] - st.x, found.y[k] - st.y) > st.reach)
                return;
            brightestFound[i] = std::max(brightestFound[i], found.s[k]);
            brightestMag[k] = std::min(brightestMag[k], st.mag);
        });
    }
    // The found stars with an identified star near, brightest first: the
    // only ones a limit can count as identified.
    std::vector<std::pair<double, double>> nearIdentified;
    for (int j = 0; j < M; ++j)
        if (std::isfinite(brightestMag[static_cast<std::size_t>(j)]))
            nearIdentified.emplace_back(found.s[static_cast<std::size_t>(j)], brightestMag[static_cast<std::size_t>(j)]);
    const double smallest = found.s.back(), largest = found.s.front();
    double faintest = stars.front().mag;
    for (const IdentifiedStar& st : stars)
        faintest = std::max(faintest, st.mag);
    for (int step = 0; step < kMaxLimits; ++step) {
        const double limit = faintest - 0.1 * step;
        // Stars on the limit count however the steps round.
        const double reach = limit + 1e-9;
        std::vector<double> identified, matchedFound;
        for (std::size_t i = 0; i < stars.size(); ++i)
            if (stars[i].mag <= reach)
                identified.push_back(brightestFound[i]);
        if (identified.empty())
            break;
        for (const auto& [s, mag] : nearIdentified)
            if (mag <= reach)
                matchedFound.push_back(s);
        identified = SortedDescending(std::move(identified));
        LimitRow best{limit, smallest, 0, 0, -1, static_cast<int>(identified.size()), 0};
        for (int l = 0; l < kLevels; ++l) {
            const double level = smallest + (largest - smallest) * l / kLevels;
            const int above = CountAbove(found.s, level);
            const double foundShare = static_cast<double>(CountAbove(identified, level)) / identified.size();
            // matchedFound keeps the found stars' descending order.
            const double identifiedShare = above > 0 ? static_cast<double>(CountAbove(matchedFound, level)) / above : 0;
            const double agreement = foundShare * identifiedShare;
            if (agreement > best.agreement)
                best = {limit, level, foundShare, identifiedShare, agreement, best.identified, above};
        }
        rows.push_back(best);
    }
    return rows;
}

std::string LimitTable(const std::vector<LimitRow>& rows)
{
    std::string text;
    for (const LimitRow& r : rows)
        text += platform::Format("%3.1f %12.8f %7.4f %7.4f %7.4f %5.0f %6.0f\r\n", r.limit, r.level, r.foundShare,
                                 r.identifiedShare, r.agreement, static_cast<double>(r.identified),
                                 static_cast<double>(r.found));
    return text;
}

std::string PairLimitTable(const std::vector<LimitRow>& rows)
{
    std::string text;
    for (const LimitRow& r : rows)
        text += platform::Format("%3.1f %12.8f %7.4f %7.4f %6d %6d\r\n", r.limit, r.level, r.foundShare,
                                 r.identifiedShare, r.identified, r.found);
    return text;
}

// Writes each (file, text) anew; false when one cannot be written.
bool WriteTables(const std::vector<std::pair<const char*, std::string>>& tables)
{
    try {
        for (const auto& [path, text] : tables)
            platform::ReplaceFileAtomically(path, text);
    } catch (const platform::FileError&) {
        return false;
    }
    return true;
}

// One frame's found stars with a number for a peak.
struct PeakedStars {
    std::vector<double> x, y, peak;
    int Size() const { return static_cast<int>(peak.size()); }
};

PeakedStars WithoutNaNPeaks(frame::ColumnView<double> xs, frame::ColumnView<double> ys,
                            frame::ColumnView<double> peaks, int count)
{
    PeakedStars r;
    for (int i = 0; i < count; ++i)
        if (!std::isnan(peaks[i])) {
            r.x.push_back(xs[i]);
            r.y.push_back(ys[i]);
            r.peak.push_back(peaks[i]);
        }
    return r;
}

// The stars with a peak above the threshold that leaves the strongest
// `strongest` (all when there are no more).
frame::SelectedStars Strongest(frame::ColumnView<double> xs, frame::ColumnView<double> ys,
                               frame::ColumnView<double> peaks, int count, int strongest)
{
    const PeakedStars p = WithoutNaNPeaks(xs, ys, peaks, count);
    return frame::SelectStars(p.x.data(), p.y.data(), p.peak.data(), p.Size(),
                              CImageFrame::ThresholdForCount(p.peak.data(), p.Size(), strongest));
}

// One frame's found stars by peak, largest first (stable): the stars above
// any threshold are a leading run.
PeakedStars Ranked(frame::ColumnView<double> xs, frame::ColumnView<double> ys, frame::ColumnView<double> peaks,
                   int count)
{
    PeakedStars r = WithoutNaNPeaks(xs, ys, peaks, count);
    CImageFrame::SortDescendingWith2(r.peak.data(), r.x.data(), r.y.data(), r.Size());
    return r;
}

// ThresholdForCount on a descending list, with each count a binary search
// instead of a pass over the values: the same probes, the same result.
double ThresholdForCountRanked(const std::vector<double>& descending, int n)
{
    const int count = static_cast<int>(descending.size());
    if (count <= 0)
        return 0;
    const double lo = descending.back(), hi = descending.front();
    if (n >= count)
        return lo - 1;
    struct SortedCount {
        const std::vector<double>& values;
        int Above(double t) const { return CountAbove(values, t); }
        void Lowered() {}
        void Raised() {}
    } counter{descending};
    return frame::BisectForCount(lo, hi, count, n, counter);
}

} // namespace

int CImageFrame::StudyLimitingMagnitude()
{
    const std::vector<IdentifiedStar> stars = IdentifiedStars(*this);
    const int count = std::min<int>(m_nFoundStars, static_cast<int>(m_FoundStars.peak.size()));
    const frame::SelectedStars found = frame::SelectStars(m_FoundStars.x, m_FoundStars.y, m_FoundStars.peak,
                                                          std::max(count, 0),
                                                          -std::numeric_limits<double>::infinity());
    if (found.Size() == 0 || stars.empty())
        return 0;
    return WriteTables({{"limmag.otl", LimitTable(LimitRows(*this, found, stars))}}) ? 1 : -1;
}

int CImageFrame::StudyLimitingMagnitudePair(const double* x2, const double* y2, const double* peak2, int count2)
{
    const std::vector<IdentifiedStar> stars = IdentifiedStars(*this);
    const int count = std::min<int>(m_nFoundStars, static_cast<int>(m_FoundStars.peak.size()));
    const frame::SelectedStars first =
        Strongest(m_FoundStars.x, m_FoundStars.y, m_FoundStars.peak, std::max(count, 0), kPairStrongest);
    const frame::SelectedStars second =
        Strongest(x2, y2, peak2, count2 > 0 && x2 && y2 && peak2 ? count2 : 0, kPairStrongest);
    if (first.Size() == 0 || second.Size() == 0 || stars.empty())
        return 0;
    return WriteTables({{"limmag.otl", LimitTable(LimitRows(*this, first, stars))},
                        {"limmag2.otl", PairLimitTable(LimitRows(*this, second, stars))}})
               ? 1
               : -1;
}

int CImageFrame::StudyCountLevels(const double* x2, const double* y2, const double* peak2, int count2)
{
    const int count = std::min<int>(m_nFoundStars, static_cast<int>(m_FoundStars.peak.size()));
    const PeakedStars one = Ranked(m_FoundStars.x, m_FoundStars.y, m_FoundStars.peak, std::max(count, 0));
    const PeakedStars two = Ranked(x2, y2, peak2, count2 > 0 && x2 && y2 && peak2 ? count2 : 0);
    if (one.Size() == 0 || two.Size() == 0)
        return 0;
    // For each star the best-ranked counterpart in the other frame: with
    // the leading runs M1 and M2 selected, a star of rank r1 < M1 has a
    // counterpart exactly when its best one ranks below M2.
    const int none = std::numeric_limits<int>::max();
    std::vector<int> bestInTwo(static_cast<std::size_t>(one.Size()), none);
    std::vector<int> bestInOne(static_cast<std::size_t>(two.Size()), none);
    frame::StarCellGrid grid(*this, one.Size());
    grid.Fill(one.x.data(), one.y.data(), one.Size(), [](int) { return true; });
    for (int r2 = 0; r2 < two.Size(); ++r2) {
        const auto k2 = static_cast<std::size_t>(r2);
        grid.ForEachNear(two.x[k2], two.y[k2], kBoxHalf, [&](int r1) {
            const auto k1 = static_cast<std::size_t>(r1);
            if (std::fabs(one.x[k1] - two.x[k2]) > kBoxHalf || std::fabs(one.y[k1] - two.y[k2]) > kBoxHalf)
                return;
            bestInOne[k2] = std::min(bestInOne[k2], r1);
            bestInTwo[k1] = std::min(bestInTwo[k1], r2);
        });
    }
    std::string text;
    for (int n = kCountsFrom; n > kCountsDownTo; n -= kCountStep) {
        const double t1 = ThresholdForCountRanked(one.peak, n), t2 = ThresholdForCountRanked(two.peak, n);
        const int M1 = CountAbove(one.peak, t1), M2 = CountAbove(two.peak, t2);
        int matched1 = 0, matched2 = 0;
        for (int r1 = 0; r1 < M1; ++r1)
            matched1 += bestInTwo[static_cast<std::size_t>(r1)] < M2;
        for (int r2 = 0; r2 < M2; ++r2)
            matched2 += bestInOne[static_cast<std::size_t>(r2)] < M1;
        const double share1 = M1 > 0 ? static_cast<double>(matched1) / M1 : 0;
        const double share2 = M2 > 0 ? static_cast<double>(matched2) / M2 : 0;
        text += platform::Format("%12.8f %12.8f %7.4f %7.4f %7.4f %5d %6d\r\n", std::log(std::max(t1, 0.0) + 1),
                                 std::log(std::max(t2, 0.0) + 1), share1, share2, share1 * share2, matched1, n);
    }
    return WriteTables({{"limur3.otl", text}}) ? 1 : -1;
}
