// CProfileFitter::WriteRecord: the measured-object rows and the
// MeasurementRecord lines of one measurement.
#include "measure/ProfileFitter.h"

#include "settings/Properties.h"
#include "frame/ImageFrame.h"
#include "measure/MeasurementRecord.h"
#include "platform/CRuntime.h"
#include "platform/Folders.h"

#include <algorithm>
#include <cmath>

namespace {

// The sky level around a recorded position: the frame's sample mean, or the
// physical box level of half size 4 × aperture when that box lies inside the
// frame.
double LocalLevel(CImageFrame& f, const CProperties* settings, double x, double y)
{
    f.EstimateBackgroundAndNoise(0, 0);
    // The estimate leaves its physical sample mean here; `m_dBackground` may
    // hold the stored histogram mode instead, when the noise histogram ran
    // after it.
    double level = f.m_dSampleMean;
    const double h = 4.0 * (settings ? settings->m_nAperture : 0);
    if (h < x && x < f.m_nCols - h - 1 && h < y && y < f.m_nRows - h - 1) {
        const int half = static_cast<int>(h);
        const double box = f.LocalBackground(platform::TruncToInt(x), platform::TruncToInt(y), half, half);
        if (box < 5e38)
            level = f.m_dBZero + f.m_dBScale * box;
    }
    return level;
}

} // namespace

void CProfileFitter::WriteRecord(const MeasurementRecordInput& in)
{
    CImageFrame& f = *m_pFrame;
    const int n = std::max(1, in.n);
    const ProfileFitState* fit = in.fit;
    const ProfileParameters* p = fit ? &fit->p : nullptr;
    const auto star = [](const double* values, int i) { return values ? values[i] : 0.0; };
    const auto catalog = [&](int i) { return in.catalogIndex ? in.catalogIndex[i] : 0; };

    std::string mainPath, groupPath;
    if (in.recordType == 0) {
        mainPath = platform::DataFolder() + "data/pxkrd.res";
        groupPath = platform::DataFolder() + "data/" + measure::ProfileLogFileName(f.m_strPath);
    } else if (in.recordType == 1) {
        mainPath = platform::ResultsFolder() + "orvela.log";
    }

    measure::RecordTime time;
    time.year = f.m_nYear, time.month = f.m_nMonth, time.day = f.m_nDay;
    time.hour = f.m_nHour, time.minute = f.m_nMinute, time.second = f.m_dSecond;
    time.exposure = f.m_nExposure;

    const bool succeeded = p && in.iterations < in.iterationLimit;
    double x = in.x0, y = in.y0;
    if (!succeeded)
        x = y = -1;
    measure::ApplyFieldCorrection(m_pSettings, x, y);

    const double level = LocalLevel(f, m_pSettings, x, y);
    double flux = 0;
    if (p && in.region.v) {
        for (int r = 0; r < in.region.count; ++r) {
            const double X = in.region.x[r], Y = in.region.y[r];
            if (X >= 0 && X < f.m_nCols && Y >= 0 && Y < f.m_nRows)
                flux += in.region.v[r] - level;
        }
    }

    // The lines are formatted with the counts the rows will have and written
    // before the rows are appended, so that a log that cannot be written
    // leaves the frame as it was.
    const int base = std::max(0, f.m_nMeasuredObjects);
    const auto sigma = [&](int j) { return fit ? ParameterSigma(*fit, j) : 0.0; };
    const double sigmaUnit = fit && fit->nFree < static_cast<int>(fit->sigma.size()) ? fit->sigma[fit->nFree] : 0.0;
    const int np = p ? p->n : n;

    struct Row {
        double x, y, fit[6];
        int catalogIndex;
        double flux, background;
    };
    std::vector<Row> rows;
    std::string mainText, groupText;

    const auto line = [&](int j, double lx, double ly) {
        measure::MeasurementLine l;
        l.component = j;
        l.x = lx, l.y = ly;
        l.n = n;
        l.measuredCount = base + 1 + j;
        std::copy(in.flags, in.flags + 5, l.flags);
        if (p && j < np) {
            if (j == 0) {
                l.sigma1 = sigma(3 * np + 2), l.sigma2 = sigma(3 * np + 3);
            } else {
                l.sigma1 = sigma(3 * np + 3 + j), l.sigma2 = sigma(4 * np + 2 + j);
            }
            l.sigmaUnit = sigmaUnit;
            l.b = p->b, l.a = p->a[j], l.e = p->e[j], l.A = p->A[j], l.bg = p->bg, l.k = p->k;
            l.sb = sigma(5 * np + 2), l.sa = sigma(j), l.se = sigma(np + j), l.sA = sigma(2 * np + j);
            l.sbg = sigma(3 * np), l.sk = sigma(3 * np + 1);
        }
        l.apertureX = star(in.starX, j), l.apertureY = star(in.starY, j), l.apertureR = star(in.starR, j);
        l.offFrame = in.offFrame;
        l.path = f.m_strPath;
        return measure::FormatMeasurementLine(time, l);
    };

    // The primary.
    if (p)
        rows.push_back({x, y, {p->a[0], p->e[0], p->A[0], p->bg, p->k, p->b}, catalog(0), flux, level});
    else
        rows.push_back({-1, -1, {0, 0, 0, 0, 0, 0}, 0, flux, level});
    // A star that could not be measured keeps its row at (-1, -1), so that
    // the rows stay in step with the objects asked for, but gets no line:
    // a record at (-1, -1) reads back as a mark in the frame's corner.
    if (x > 0) {
        const std::string primary = line(0, x, y);
        mainText += primary;
        if (f.m_bHasXyPosition)
            mainText += measure::FormatMillimetreRecord(f.m_dXPosition, f.m_dYPosition, x, y);
        groupText += primary;
    }

    // The companions, placed from the corrected primary.
    for (int j = 1; j < n; ++j) {
        double xj = -1, yj = -1;
        if (succeeded && j < np) {
            xj = x + p->rho[j] * std::sin(p->theta[j]);
            yj = y + p->rho[j] * std::cos(p->theta[j]) * in.s;
            measure::ApplyFieldCorrection(m_pSettings, xj, yj);
        }
        if (xj > 0)
            rows.push_back({xj, yj, {p->a[j], p->e[j], p->A[j], p->bg, p->k, p->b}, catalog(j), 0, 0});
        else
            rows.push_back({xj, yj, {0, 0, 0, 0, 0, 0}, 0, 0, 0});
        if (!(xj > 0))
            continue;
        const std::string text = line(j, xj, yj);
        mainText += text;
        groupText += text;
    }

    std::vector<measure::LogAppend> logs;
    if (!mainPath.empty())
        logs.push_back({mainPath, mainText, in.recordType == 0});
    if (!groupPath.empty())
        logs.push_back({groupPath, groupText, false});
    measure::AppendToLogs(logs);

    for (const Row& r : rows)
        f.AddMeasuredObject(r.x, r.y, r.fit[0], r.fit[1], r.fit[2], r.fit[3], r.fit[4], r.fit[5], r.catalogIndex,
                            r.flux, r.background);
}
