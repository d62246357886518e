// Research analyses of the residuals that the last plate solution left: a
// radial distortion of the optics, fitted freely or with the mean shape of
// earlier fits, and the colour dispersion along the best direction.
#include "reduction/Distortion.h"
#include "reduction/PlateSolver.h"

#include "astro/LeastSquares.h"
#include "astro/TextNumbers.h"
#include "frame/ImageFrame.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace reduction {

namespace {

// The two tables are replaced whole by each run, while the profile and curve files in the
// DataFolder grow by one fit at a time. ReadDistortionProfile later averages the lines that
// FitDistortion appended to the profile file, so the format written there and the order in which
// AverageDistortionProfile reads the fields have to change together.
constexpr const char* kDistortionTableFile = "distor.res";
constexpr const char* kDistortionProfileFile = "distorpr.res";
constexpr const char* kDistortionCurveFile = "distorkr.res";
constexpr const char* kDispersionInputFile = "otg.bin";
constexpr const char* kDispersionTableFile = "disperF.res";

// A slowly converging fit is given up here rather than hanging the program.
constexpr int kMaxIterations = 20000;
// Step of the forward differences in FitDistortion. One value serves the centre, the two weights
// of the metric and the coefficients alike, so changing it alters the accuracy of the whole
// derivative matrix.
constexpr double kDerivativeStep = 0.00001;

// Rows of the residual table that all its columns hold.
int ResidualRows(const PlateSolution& s)
{
    // A negative count would become a huge unsigned number, so it is raised to 0 before the cast.
    // Taking the shortest column afterwards lets callers use one row number for each column named
    // here; m2 is not among them.
    std::size_t rows = static_cast<std::size_t>(std::max(s.ResidualRowCount, 0));
    for (const auto* column : {&s.dsx, &s.dsy, &s.ResidualX, &s.ResidualY, &s.m1})
        rows = std::min(rows, column->size());
    rows = std::min(rows, s.RowObjectIndex.size());
    return static_cast<int>(rows);
}

// A reference star that the solution uses and the selection holds.
bool RowInUse(const PlateSolution& s, int row)
{
    // The two flag columns are indexed by measured object, not by table row, so the row is first
    // turned into its object number. A number outside either column counts as not in use.
    const int o = s.RowObjectIndex[static_cast<std::size_t>(row)];
    if (o < 0)
        return false;
    const auto k = static_cast<std::size_t>(o);
    return k < s.ReferenceUsed.size() && k < s.ReferenceInSelection.size() && s.ReferenceUsed[k] == 1 &&
           s.ReferenceInSelection[k] == 1;
}

// Direction angle atan(a / b), plus pi when b < 0; 0 for the null vector.
double DirectionAngle(double a, double b)
{
    if (a == 0.0 && b == 0.0)
        return 0.0;
    // With b = 0 the quotient is infinite and atan gives plus or minus pi/2, so this case needs no
    // branch. The angle runs from the b axis: (1, 1) gives pi/4, and (1, -1) gives -pi/4 + pi =
    // 3pi/4.
    double t = std::atan(a / b);
    if (b < 0.0)
        t += std::numbers::pi;
    return t;
}

void Tell(const std::string& text)
{
    platform::ShowMessage(text, platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
}

// Appends text to a file of the DataFolder, created when missing.
bool AppendToDataFile(const char* name, const std::string& text)
{
    try {
        // A line that does not fit would leave a torn one for the fit to read back.
        platform::AppendWhole(platform::DataFolder() + name, text);
        return true;
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
        return false;
    }
}

// Restores the profile members whatever way the fit ends.
struct ProfileLoan {
    CPlateSolver& solver;
    ~ProfileLoan()
    {
        // The borrowed pointer refers to a local array of ReadDistortionProfile. Clearing it here,
        // on a normal return as well as on an exception, keeps the solver from holding it after
        // that array is gone.
        solver.DistortionProfileLoaded = 0;
        solver.m_pProfileCoefficients = nullptr;
    }
};

} // namespace

DistortionProfileMean AverageDistortionProfile(platform::File& file)
{
    DistortionProfileMean mean;
    double sum[6] = {};
    while (astro::HasMoreText(file)) {
        // The order is that of the line FitDistortion writes: four parameters each followed by its
        // error, the number of coefficients, then the coefficients with their errors. SkipLine
        // drops the rest, which is the fit's overall error and the image path.
        double xc, sxc, yc, syc, e, se, f, sf, count, c0, sc0, c1, sc1;
        astro::ReadReals9(file, xc, sxc, yc, syc, e, se, f, sf, count);
        astro::ReadReals2(file, c0, sc0);
        astro::ReadReals2(file, c1, sc1);
        astro::SkipLine(file);
        // The line has been consumed in full by now, so skipping it leaves the file at the start
        // of the next one. Small whole numbers are exact in a double, which makes this comparison
        // reliable.
        if (count != 2.0)
            continue;
        const double v[6] = {xc, yc, e, f, c0, c1};
        for (int i = 0; i < 6; ++i)
            sum[i] += v[i];
        ++mean.lines;
    }
    if (mean.lines == 0)
        return mean;
    const double n = mean.lines;
    mean.xc = sum[0] / n, mean.yc = sum[1] / n, mean.e = sum[2] / n;
    mean.f = sum[3] / n, mean.c0 = sum[4] / n, mean.c1 = sum[5] / n;
    return mean;
}

std::vector<DispersionRecord> ReadDispersionRecords(platform::File& file)
{
    constexpr std::size_t kRecord = 32;
    const std::int64_t length = file.Length();
    std::vector<DispersionRecord> records;
    if (length < static_cast<std::int64_t>(kRecord))
        return records;
    // The whole-number division drops a short tail: a file of 70 bytes gives 2 records, and 64
    // bytes are asked for.
    const auto count = static_cast<std::size_t>(length) / kRecord;
    std::vector<unsigned char> bytes(count * kRecord);
    const std::size_t got = file.Read(bytes.data(), bytes.size());
    records.reserve(got / kRecord);
    // The read may deliver fewer bytes than asked for, so the loop goes by what arrived and stops
    // before a record that is incomplete.
    for (std::size_t i = 0; i + kRecord <= got; i += kRecord) {
        const unsigned char* b = bytes.data() + i;
        records.push_back({platform::ReadLE<double>(b), platform::ReadLE<double>(b + 8),
                           platform::ReadLE<double>(b + 16), platform::ReadLE<double>(b + 24)});
    }
    return records;
}

// The size of the displacement is D = c[0] r + c[1] r^2 + ... up to c[n] r^(n+1), so c must hold n
// + 1 values. With e = 1, f = 0, c = {0.001, 0.0001} and a point 3 and 4 away from the centre, r =
// 5 and D = 0.005 + 0.0025 = 0.0075, which splits into mx = 0.0045 and my = 0.006.
void CPlateSolver::RadialDistortion(double& mx, double& my, double& r, double& D, double x, double y, double xc,
                                    double yc, double e, double f, const double* c, int n)
{
    const double dx = x - xc, dy = y - yc;
    r = std::sqrt(dx * dx + e * dy * dy + f * dx * dy);
    D = 0.0;
    double power = r;
    for (int k = 0; k <= n; ++k) {
        D += c[k] * power;
        power *= r;
    }
    // The direction uses the plain distance, whereas D was taken from the weighted r. The two
    // agree when e = 1 and f = 0; otherwise dividing by r would change the length of the
    // displacement.
    const double d = std::sqrt(dx * dx + dy * dy);
    // At the centre the direction is undefined and the displacement is none.
    if (d == 0.0) {
        mx = my = 0.0;
        return;
    }
    mx = D * dx / d;
    my = D * dy / d;
}

// Gauss-Newton fit of the displacement model to the residuals dsx, dsy of the stars with lower <=
// m1 < upper. On success it corrects the residual table and the frame's measured positions in
// place, so a second call works on data already corrected. The centre is handed back through xc
// and yc, and e, f and c change only in a free fit.
bool CPlateSolver::FitDistortion(double& xc, double& yc, double& e, double& f, double* c, int n, std::string& out,
                                 double lower, double upper, CImageFrame& frame)
{
    PlateSolution& s = m_PlateSolution;
    const bool full = DistortionProfileLoaded != 1;
    // With a loaded profile the centre alone is fitted. Since xc and yc stand first in the
    // parameter vector, limiting the loops to the first two entries holds the others fixed.
    const int unknowns = full ? 4 + n + 1 : 2;

    std::vector<int> stars;
    for (int row = 0, rows = ResidualRows(s); row < rows; ++row) {
        const double m = s.m1[static_cast<std::size_t>(row)];
        if (RowInUse(s, row) && m >= lower && m < upper)
            stars.push_back(row);
    }
    const int K = static_cast<int>(stars.size());
    // For n = 1 a free fit has 6 unknowns and asks for 7 stars; a profile fit has 2 and asks for
    // 3. Each star gives two equations, so some redundancy is left for the error estimate.
    if (K < unknowns + 1) {
        Tell(platform::Format("Too few reference stars for the distortion fit: %d, at least %d needed.", K,
                              unknowns + 1));
        return false;
    }

    // Parameters in the order xc, yc, e, f, c0..cn.
    std::vector<double> p(static_cast<std::size_t>(4 + n + 1));
    p[0] = xc, p[1] = yc, p[2] = e, p[3] = f;
    std::copy(c, c + n + 1, p.begin() + 4);
    auto model = [n](const std::vector<double>& q, double x, double y, double& mx, double& my) {
        double r, D;
        RadialDistortion(mx, my, r, D, x, y, q[0], q[1], q[2], q[3], q.data() + 4, n);
    };

    astro::CLeastSquares lsq;
    lsq.Allocate(2 * K, unknowns);
    const double* solution = nullptr;
    const double* sigma = nullptr;
    bool converged = false;
    for (int iteration = 0; iteration < kMaxIterations && !converged; ++iteration) {
        for (int k = 0; k < K; ++k) {
            const auto row = static_cast<std::size_t>(stars[static_cast<std::size_t>(k)]);
            const double x = s.ResidualX[row], y = s.ResidualY[row];
            double mx, my;
            model(p, x, y, mx, my);
            double* ex = lsq.m_ppRows[2 * k];
            double* ey = lsq.m_ppRows[2 * k + 1];
            for (int j = 0; j < unknowns; ++j) {
                // Each derivative moves one parameter of a fresh copy, so p stays the common base
                // point of the whole row.
                std::vector<double> q = p;
                q[static_cast<std::size_t>(j)] += kDerivativeStep;
                double qx, qy;
                model(q, x, y, qx, qy);
                ex[j] = (qx - mx) / kDerivativeStep;
                ey[j] = (qy - my) / kDerivativeStep;
            }
            // The right-hand side is model minus residual, so the solution is the correction with
            // its sign reversed and is subtracted from p below.
            ex[unknowns] = mx - s.dsx[row];
            ey[unknowns] = my - s.dsy[row];
        }
        solution = lsq.Solve(2 * K, unknowns);
        sigma = lsq.Errors(2 * K, unknowns);
        // One bad value would spread through p into all later passes. Leaving the loop here keeps
        // converged false, and the caller's data are then left alone.
        bool finite = true;
        for (int j = 0; j < unknowns; ++j)
            finite = finite && std::isfinite(solution[j]);
        if (!finite)
            break;
        converged = true;
        for (int j = 0; j < unknowns; ++j) {
            const double before = p[static_cast<std::size_t>(j)];
            // The test looks at the full correction, not at the hundredth of it that is applied.
            // The centre and the metric weights must settle to 0.001 in absolute terms, the
            // coefficients to a thousandth of their own size, because they can be very small.
            const bool ok = j < 4 ? std::fabs(solution[j]) < 0.001 : std::fabs(solution[j] / before) < 0.001;
            converged = converged && ok;
            // Only a hundredth of the correction is applied, which steadies the nonlinear fit but
            // makes it slow. Near the solution the remaining error shrinks by about 0.99 a pass,
            // so going from 1 to 0.001 takes some 690 passes.
            p[static_cast<std::size_t>(j)] = before - 0.01 * solution[j];
        }
    }
    if (!converged) {
        Tell("The distortion fit does not converge; nothing was changed.");
        return false;
    }

    xc = p[0], yc = p[1];
    if (full) {
        e = p[2], f = p[3];
        std::copy(p.begin() + 4, p.end(), c);
    }

    // Every star line is made before anything is written, so that a file
    // that cannot be appended to leaves the residuals as they were.
    std::string curve;
    std::string table;
    for (int k = 0; k < K; ++k) {
        const auto row = static_cast<std::size_t>(stars[static_cast<std::size_t>(k)]);
        const double x = s.ResidualX[row], y = s.ResidualY[row];
        double mx, my, r, D;
        RadialDistortion(mx, my, r, D, x, y, xc, yc, e, f, c, n);
        const std::string first = platform::Format("%9.3f %9.3f\r\n", r, D);
        table += first;
        curve += first;
        double ox, oy, moved, od;
        // Evaluated again at the position shifted by the star's residual; moved - r is then the
        // change of the weighted radius that the residual causes.
        RadialDistortion(ox, oy, moved, od, x + s.dsx[row], y + s.dsy[row], xc, yc, e, f, c, n);
        table += platform::Format("%9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f\r\n", r, moved - r, x, y, s.m1[row],
                                  upper, lower);
    }
    if (full) {
        std::string line = platform::Format("%9.3f %6.3f", xc, sigma[0]);
        line += platform::Format(" %9.3f %6.3f", yc, sigma[1]);
        line += platform::Format(" %6.3f %5.3f", e, sigma[2]);
        line += platform::Format(" %6.3f %5.3f", f, sigma[3]);
        line += platform::Format(" %3d", n + 1);
        for (int i = 0; i <= n; ++i)
            line += platform::Format(" %20.15f %20.15f", c[i], sigma[4 + i]);
        line += platform::Format(" %5.3f", sigma[unknowns]);
        line += " " + frame.m_strPath + "\r\n";
        if (!AppendToDataFile(kDistortionProfileFile, line) || !AppendToDataFile(kDistortionCurveFile, curve))
            return false;
    }
    out += table;

    for (int k = 0; k < K; ++k) {
        const auto row = static_cast<std::size_t>(stars[static_cast<std::size_t>(k)]);
        double mx, my, r, D;
        // The model is evaluated at the stored position, the same one the fit used, and its
        // displacement is taken off the residual. This must follow the building of the table,
        // which needs the residuals before correction.
        RadialDistortion(mx, my, r, D, s.ResidualX[row], s.ResidualY[row], xc, yc, e, f, c, n);
        s.dsx[row] -= mx;
        s.dsy[row] -= my;
    }
    frame.AddMarkedObject(xc, yc, 50.0);
    auto& mo = frame.m_MeasuredObjects;
    const auto objects = std::min(static_cast<std::size_t>(std::max(frame.m_nMeasuredObjects, 0)), mo.Capacity());
    for (std::size_t i = 0; i < objects; ++i) {
        if (!(mo.x[i] > 0.0 && mo.y[i] > 0.0))
            continue;
        double mx, my, r, D;
        RadialDistortion(mx, my, r, D, mo.x[i], mo.y[i], xc, yc, e, f, c, n);
        mo.x[i] -= mx;
        mo.y[i] -= my;
    }
    return true;
}

void CPlateSolver::WriteDistortionTable(CImageFrame& frame)
{
    const PlateSolution& s = m_PlateSolution;
    double xc = frame.m_nCols / 2, yc = frame.m_nRows / 2;
    double e = 1.0, f = 0.0;
    const int n = 1;
    std::array<double, 2> c{0.0001, 0.0};

    // The start: D(r) fitted linearly to the radial part of the residuals.
    std::vector<int> stars;
    for (int row = 0, rows = ResidualRows(s); row < rows; ++row)
        if (RowInUse(s, row))
            stars.push_back(row);
    const int K = static_cast<int>(stars.size());
    if (K < n + 2) {
        Tell(platform::Format("Too few reference stars for the distortion fit: %d, at least %d needed.", K, n + 2));
        return;
    }
    astro::CLeastSquares lsq;
    lsq.Allocate(2 * std::max(s.ResidualRowCount, K), n + 5);
    for (int k = 0; k < K; ++k) {
        const auto row = static_cast<std::size_t>(stars[static_cast<std::size_t>(k)]);
        const double dx = s.ResidualX[row] - xc, dy = s.ResidualY[row] - yc;
        const double r = std::sqrt(dx * dx + dy * dy);
        double* eq = lsq.m_ppRows[k];
        double power = r;
        for (int j = 0; j <= n; ++j) {
            eq[j] = power;
            power *= r;
        }
        // Both angles follow the same convention, so their difference is the angle between the
        // star's radius and its residual. The length times the cosine is the signed radial part: a
        // residual of (0.6, 0.8) at an offset of (3, 4) gives +1, and the reversed residual gives
        // -1.
        const double a1 = DirectionAngle(dx, dy);
        const double a2 = DirectionAngle(s.dsx[row], s.dsy[row]);
        eq[n + 1] = std::hypot(s.dsx[row], s.dsy[row]) * std::cos(a1 - a2);
    }
    const double* start = lsq.Solve(K, n + 1);
    c[0] = start[0];
    c[1] = start[1];

    // A loaded profile takes the place of the linear start. FitDistortion sees the same flag and
    // keeps these values fixed while it looks for the centre.
    if (DistortionProfileLoaded == 1 && m_pProfileCoefficients) {
        e = m_dProfileAxisWeight;
        f = m_dProfileCrossWeight;
        std::copy(m_pProfileCoefficients, m_pProfileCoefficients + n + 1, c.begin());
    }

    std::string table;
    if (!FitDistortion(xc, yc, e, f, c.data(), n, table, 0.0, 100.0, frame))
        return;
    try {
        platform::ReplaceFileAtomically(kDistortionTableFile, table);
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
    }
}

void CPlateSolver::ReadDistortionProfile(CImageFrame& frame)
{
    DistortionProfileMean mean;
    try {
        platform::File file(platform::DataFolder() + kDistortionProfileFile, platform::File::Mode::Read);
        mean = AverageDistortionProfile(file);
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
        return;
    }
    if (mean.lines == 0) {
        Tell(std::string("No distortion profile with two coefficients in ") + kDistortionProfileFile + ".");
        return;
    }

    // The profile was fitted on positions three times as large; the fit
    // works on such a copy and the block keeps its own positions.
    PlateSolution& s = m_PlateSolution;
    const std::vector<double> savedX = s.ResidualX, savedY = s.ResidualY;
    for (int row = 0, rows = ResidualRows(s); row < rows; ++row) {
        const auto k = static_cast<std::size_t>(row);
        if (RowInUse(s, row) && s.ResidualX[k] > 0.0 && s.ResidualY[k] != 0.0) {
            s.ResidualX[k] *= 3.0;
            s.ResidualY[k] *= 3.0;
        }
    }
    const std::array<double, 2> coefficients{mean.c0, mean.c1};
    {
        // Declared after the coefficients, so it is destroyed before them, and its scope ends
        // before the positions are put back.
        ProfileLoan loan{*this};
        DistortionProfileLoaded = 1;
        m_dProfileAxisWeight = mean.e;
        m_dProfileCrossWeight = mean.f;
        m_pProfileCoefficients = coefficients.data();
        try {
            WriteDistortionTable(frame);
        } catch (...) {
            s.ResidualX = savedX;
            s.ResidualY = savedY;
            throw;
        }
    }
    s.ResidualX = savedX;
    s.ResidualY = savedY;
}

// Looks for the direction in which the residuals follow a quadratic in m1 best, then fits the
// quadratic in B - A along that direction and writes, for each star, a fitted and an observed
// point.
void CPlateSolver::FitDispersion(CImageFrame& /*frame*/)
{
    std::vector<DispersionRecord> records;
    try {
        platform::File file(platform::DataFolder() + kDispersionInputFile, platform::File::Mode::Read);
        records = ReadDispersionRecords(file);
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
        return;
    }

    const PlateSolution& s = m_PlateSolution;
    const int rows = ResidualRows(s);
    // The value -1 marks a row without a matching record; the later test for A and B above zero
    // leaves such rows out.
    std::vector<double> A(static_cast<std::size_t>(rows), -1.0), B(A);
    for (int row = 0; row < rows; ++row) {
        const auto k = static_cast<std::size_t>(row);
        double best = 0.0;
        const DispersionRecord* nearest = nullptr;
        for (const DispersionRecord& record : records) {
            // The distance is the sum of the two coordinate differences. Offsets of 2 and 2.5 give
            // 4.5 and match, while 3 and 2 give 5 and do not.
            const double d = std::fabs(record.x - s.ResidualX[k]) + std::fabs(record.y - s.ResidualY[k]);
            if (!nearest || d < best)
                best = d, nearest = &record;
        }
        if (nearest && best < 5.0)
            A[k] = nearest->A, B[k] = nearest->B;
    }
    std::vector<int> stars;
    for (int row = 0; row < rows; ++row) {
        const auto k = static_cast<std::size_t>(row);
        if (RowInUse(s, row) && A[k] > 0.0 && B[k] > 0.0)
            stars.push_back(row);
    }
    const int K = static_cast<int>(stars.size());
    if (K < 4) {
        Tell(platform::Format("Too few reference stars with colours in %s: %d, at least 4 needed.",
                              kDispersionInputFile, K));
        return;
    }

    astro::CLeastSquares lsq;
    lsq.Allocate(std::max(s.ResidualRowCount, K) + 4, 4);
    // The quadratic p0 + p1 m + p2 m^2 fitted to the residuals projected on t.
    auto fit = [&](double t, bool inColour) {
        for (int i = 0; i < K; ++i) {
            const auto k = static_cast<std::size_t>(stars[static_cast<std::size_t>(i)]);
            const double m = inColour ? B[k] - A[k] : s.m1[k];
            double* eq = lsq.m_ppRows[i];
            eq[0] = 1.0, eq[1] = m, eq[2] = m * m;
            eq[3] = s.dsx[k] * std::cos(t) + s.dsy[k] * std::sin(t);
        }
        lsq.Solve(K, 3);
        return lsq.Errors(K, 3)[3];
    };
    double best = 1e39, bestAngle = -1.0;
    // Steps of 0.9 degrees over half a turn are enough, because the opposite direction merely
    // reverses the sign of the projected residuals and leaves the error the same.
    for (int j = 0; j <= 200; ++j) {
        const double t = j * std::numbers::pi / 200.0;
        const double error = fit(t, false);
        if (error < best)
            best = error, bestAngle = t;
    }
    // A NaN error fails the comparison with best, so if no direction gives a usable error the
    // angle keeps its starting value of -1.
    if (bestAngle < 0.0) {
        Tell("No direction fits the residuals; the dispersion is not written.");
        return;
    }
    // Called for its side effect: the coefficients in lsq still belong to the last direction
    // scanned, and this call replaces them with those of the best direction in B - A.
    fit(bestAngle, true);
    const double p0 = lsq.m_pSolution[0], p1 = lsq.m_pSolution[1], p2 = lsq.m_pSolution[2];

    std::string text;
    for (int i = 0; i < K; ++i) {
        const auto k = static_cast<std::size_t>(stars[static_cast<std::size_t>(i)]);
        const double m = B[k] - A[k];
        const double observed = s.dsx[k] * std::cos(bestAngle) + s.dsy[k] * std::sin(bestAngle);
        text += platform::Format("%10.3f %10.3f\r\n%10.3f %10.3f\r\n", m, p0 + p1 * m + p2 * m * m, m, observed);
    }
    try {
        platform::ReplaceFileAtomically(kDispersionTableFile, text);
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
    }
}

} // namespace reduction
