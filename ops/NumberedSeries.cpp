/*
 * Stacks a numbered series of frames along the straight motion of one object, and separately sums
 * a fixed set of numbered files. Two measured frames give a SeriesMotion, whose Predict yields the
 * object's place at a given time. ParallelShiftStack.Add takes such a displacement for each frame
 * and gathers interpolated pixels in a sum and a count per pixel of frame A. WriteInto then turns
 * these into means in 16-bit rows. The fixed sum shares none of that state: it builds a header
 * from the first file, accumulates floats and writes one output.
 */
#include "ops/NumberedSeries.h"

#include "astro/Angles.h"
#include "astro/Dates.h"
#include "frame/ImageFrame.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Paths.h"
#include "platform/ProgressTracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ops {

bool SplitSeriesPath(const std::string& path, SeriesPath& parts)
{
    const auto dot = path.rfind('.');
    // At least three characters must precede the last dot, or dot - 3 would wrap around.
    // "m31_007.fit" has its dot at 7 and gives "m31_", "007" and ".fit". The three characters are
    // not checked to be digits.
    if (dot == std::string::npos || dot < 3)
        return false;
    parts.stem = path.substr(0, dot - 3);
    parts.numberText = path.substr(dot - 3, 3);
    parts.extension = path.substr(dot);
    parts.number = platform::CrtAtoi(parts.numberText);
    return true;
}

std::string SeriesFilePath(const std::string& stem, int number, const std::string& extension)
{
    // Three digits are a minimum width: 7 becomes "007", but 1000 keeps all four digits, and
    // SplitSeriesPath would then cut it one digit late.
    return stem + platform::Format("%03d", number) + extension;
}

void SeriesMotion::Predict(double t, double& x, double& y) const
{
    x = xA + vx * (t - tA);
    y = yA + vy * (t - tA);
}

SeriesPairCheck MeasureSeriesMotion(const CImageFrame& first, const CImageFrame& second, SeriesMotion& motion)
{
    if (first.m_nMeasuredObjects < 1 || second.m_nMeasuredObjects < 1)
        return SeriesPairCheck::NoMeasuredObject;
    SeriesPath p1, p2;
    if (!SplitSeriesPath(first.m_strPath, p1) || !SplitSeriesPath(second.m_strPath, p2))
        return SeriesPairCheck::NoNumbers;
    motion.stem = p1.stem;
    motion.extension = p1.extension;
    motion.firstNumberText = p1.numberText;
    motion.secondNumberText = p2.numberText;
    // The texts above keep slot order, while a and b are ordered by number. With 012 in the first
    // slot and 007 in the second, swapped is true, a is the second frame and numberA is 7.
    motion.swapped = p1.number > p2.number;
    const CImageFrame& a = motion.swapped ? second : first;
    const CImageFrame& b = motion.swapped ? first : second;
    motion.numberA = std::min(p1.number, p2.number);
    motion.numberB = std::max(p1.number, p2.number);
    // After min and max this can only hold when the numbers are equal, which leaves no order
    // between A and B.
    if (motion.numberB <= motion.numberA)
        return SeriesPairCheck::NoNumbers;
    motion.xA = a.m_MeasuredObjects.x[0];
    motion.yA = a.m_MeasuredObjects.y[0];
    motion.tA = a.m_dExposureMjd;
    const double dt = b.m_dExposureMjd - motion.tA;
    // Equal times give no motion: every predicted place would be infinite.
    if (!(dt != 0.0) || !std::isfinite(dt))
        return SeriesPairCheck::SameTime;
    // An object moving from x = 100 to 103 in half a day has vx = 6, so Predict a quarter day
    // after tA gives 101.5. If B was exposed before A, dt is negative and the line still passes
    // through both places.
    motion.vx = (b.m_MeasuredObjects.x[0] - motion.xA) / dt;
    motion.vy = (b.m_MeasuredObjects.y[0] - motion.yA) / dt;
    return SeriesPairCheck::Ok;
}

bool HasShortRows(const CImageFrame& frame)
{
    return (frame.m_nBitpix == 8 || frame.m_nBitpix == 16) && frame::HasPixels(frame);
}

namespace {

// The cross surface at offsets (du, dw) from the centre pixel x of row r0,
// with cu1 = du / 2, cu2 = cu1 du (and the same in w): along each axis the
// parabola through the centre and its two neighbours, the value relative to
// the centre. The operation order is part of the result (the oracle repeats
// it).
inline double CrossSurface(const std::int16_t* rm, const std::int16_t* r0, const std::int16_t* rp, int x,
                           double cu1, double cu2, double cw1, double cw2)
{
    // With centre 10, left 8, right 14 and du = 0.5, l = -2 and r = 4, so the x terms give 0.25 *
    // 6 + 0.125 * 2 = 1.75 and the value is 11.75 when dw is 0.
    const double zc = r0[x];
    const double l = r0[x - 1] - zc;
    const double r = r0[x + 1] - zc;
    const double d = rm[x] - zc;
    const double u = rp[x] - zc;
    const double f = cu1 * (r - l) + cu2 * (r + l) + cw1 * (u - d) + cw2 * (u + d);
    return f + zc;
}

// The nearest pixel of coordinate v, trunc(v + 0.5), when its cross lies
// inside 0 .. n - 1 along that axis, with the offset v - pixel.
inline bool CrossCentre(double v, int n, int& pixel, double& offset)
{
    // For v = 4.6 the pixel is 5 and the offset -0.4. The range is tested on the double, in a form
    // that NaN fails, so the cast to int sees only values that fit. An axis shorter than three
    // pixels has no valid centre.
    const double c = std::trunc(v + 0.5);
    if (!(c >= 1.0 && c <= n - 2.0))
        return false;
    pixel = static_cast<int>(c);
    offset = v - c;
    return true;
}

} // namespace

bool CrossSurfaceValue(const std::int16_t* const* rows, int nRows, int nCols, double X, double Y, double& value)
{
    int xi = 0, yi = 0;
    double du = 0, dw = 0;
    if (!CrossCentre(X, nCols, xi, du) || !CrossCentre(Y, nRows, yi, dw))
        return false;
    const double cu1 = 0.5 * du, cw1 = 0.5 * dw;
    value = CrossSurface(rows[yi - 1], rows[yi], rows[yi + 1], xi, cu1, cu1 * du, cw1, cw1 * dw);
    return true;
}

// ---- The stack ----------------------------------------------------------------

ParallelShiftStack::ParallelShiftStack(int rows, int cols, int files)
    : m_rows(std::max(rows, 0)), m_cols(std::max(cols, 0)),
      m_total(static_cast<double>(std::max(files, 1)) * m_rows * m_cols),
      m_sum(static_cast<std::size_t>(m_rows) * m_cols, 0.0), m_count(static_cast<std::size_t>(m_rows) * m_cols, 0)
{
}

int ParallelShiftStack::Add(const CImageFrame& frame, double dx, double dy, platform::CProgressTracker& progress)
{
    constexpr std::int64_t kStep = 200000;
    // An unusable frame leaves the column tables empty and so the run [jLo, jHi) empty. The row
    // loop still runs, which keeps the progress count in step with the number of files.
    const bool usable = HasShortRows(frame);
    // The column terms depend on the column alone for the whole file. The
    // nearest column grows with the column, so the columns whose cross lies
    // inside the frame are one run [jLo, jHi).
    std::vector<int> xi(usable ? m_cols : 0);
    std::vector<double> cu1(xi.size()), cu2(xi.size());
    int jLo = m_cols, jHi = 0;
    for (int j = 0; j < static_cast<int>(xi.size()); ++j) {
        double du = 0;
        if (CrossCentre(static_cast<double>(j) + dx, frame.m_nCols, xi[j], du)) {
            jLo = std::min(jLo, j);
            jHi = j + 1;
            cu1[j] = 0.5 * du;
            cu2[j] = cu1[j] * du;
        }
    }
    // Nearly always the nearest column is the column plus one fixed step;
    // the loop then reads the rows straight (and the compiler vectorises it).
    bool uniform = jLo < jHi;
    // With dx = 3.4 column 0 maps to 3 and the step is 3. Rounding can make a column differ when
    // the fraction of dx is close to one half, so the whole run is checked before the shortcut is
    // used.
    const int step = uniform ? xi[jLo] - jLo : 0;
    for (int j = jLo; j < jHi && uniform; ++j)
        uniform = xi[j] - j == step;
    for (int i = 0; i < m_rows; ++i) {
        int yi = 0;
        double dw = 0;
        if (jLo < jHi && CrossCentre(i + dy, frame.m_nRows, yi, dw)) {
            const double cw1 = 0.5 * dw, cw2 = cw1 * dw;
            const std::int16_t* rm = frame.m_ppShortRows[yi - 1];
            const std::int16_t* r0 = frame.m_ppShortRows[yi];
            const std::int16_t* rp = frame.m_ppShortRows[yi + 1];
            double* sum = m_sum.data() + static_cast<std::size_t>(i) * m_cols;
            std::int32_t* count = m_count.data() + static_cast<std::size_t>(i) * m_cols;
            // Both branches add the same values; only the way the source column is found differs.
            if (uniform) {
                for (int j = jLo; j < jHi; ++j) {
                    sum[j] += CrossSurface(rm, r0, rp, j + step, cu1[j], cu2[j], cw1, cw2);
                    ++count[j];
                }
            } else {
                for (int j = jLo; j < jHi; ++j) {
                    sum[j] += CrossSurface(rm, r0, rp, xi[j], cu1[j], cu2[j], cw1, cw2);
                    ++count[j];
                }
            }
        }
        // m_done carries over from file to file, so the fraction covers the whole series. A row
        // that takes it from 198000 to 201000 reports once, for 200000; a very wide row may cross
        // several multiples. On a stop, the rows already added stay in the sums.
        const std::int64_t before = m_done;
        m_done += m_cols;
        for (std::int64_t k = before / kStep + 1; k * kStep <= m_done; ++k)
            if (!progress.Step(static_cast<double>(k * kStep) / m_total))
                return platform::kStoppedByUser;
    }
    return 0;
}

void ParallelShiftStack::WriteInto(CImageFrame& a, bool timesTen, double level) const
{
    if (!HasShortRows(a) || a.m_nRows != m_rows || a.m_nCols != m_cols)
        return;
    const double bz = a.m_dBZero;
    // The physical background is converted to stored units here, because the means are stored
    // values.
    const double L = (level - a.m_dBZero) / a.m_dBScale;
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (int i = 0; i < m_rows; ++i) {
        std::int16_t* row = a.m_ppShortRows[i];
        for (int j = 0; j < m_cols; ++j) {
            const std::size_t k = static_cast<std::size_t>(i) * m_cols + j;
            double v;
            if (m_count[k] == 0) {
                v = timesTen ? 2000.0 - bz : level - bz;
            } else {
                const double m = m_sum[k] / m_count[k];
                // Rounded before the scaling: a mean on the background
                // comes out at 2005 under x10, as the stacks always did.
                const double m1 = m >= 0 ? m + 0.5 : m - 0.5;
                // With L = 100 and Bz = 0, a mean of 103 becomes 103.5 and then 2035. Without the
                // scaling, the half added above and the truncation below round to the nearest
                // integer: 103.2 gives 103 and -2.6 gives -3.
                v = timesTen ? (m1 - L) * 10.0 + 2000.0 - bz : m1;
            }
            // NaN (a background that is no number) goes to the low limit.
            if (!(v >= -32768.0))
                v = -32768.0;
            if (v > 32767.0)
                v = 32767.0;
            // The limits come before this cast because converting a double outside the 16-bit
            // range is undefined.
            row[j] = static_cast<std::int16_t>(std::trunc(v));
            low = std::min(low, static_cast<double>(row[j]));
            high = std::max(high, static_cast<double>(row[j]));
        }
    }
    // From the written values alone: the range of whatever frame stood in
    // the working slot says nothing about the stack.
    if (m_rows > 0 && m_cols > 0) {
        a.m_dMinValue = low;
        a.m_dMaxValue = high;
    }
}

void SetStackDate(CImageFrame& a, double mjd)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double hours = 0, second = 0;
    astro::CalendarFromMjd(mjd, year, month, day, hours);
    // The day fraction arrives as decimal hours, which divide into 60ths just as degrees do: 3.5
    // hours are 3 h 30 min.
    astro::SplitDegrees(hours, hour, minute, second);
    a.m_nYear = year;
    a.m_nMonth = month;
    a.m_nDay = day;
    a.m_nHour = hour;
    a.m_nMinute = minute;
    a.m_dSecond = second;
    a.m_strTime = platform::Format("%2d:%2d:%5.2f", hour, minute, second);
    a.m_strDate = platform::Format("%4d-%02d-%02d", year, month, day);
    a.m_dExposureMjd = mjd;
    a.CommentOutDateTimeCards();
}

std::string StackPath(const SeriesMotion& motion)
{
    // Slot order decides the name: 007 and 012 give "m31_007l012.fit", the same frames in
    // exchanged slots "m31_012l007.fit".
    return motion.stem + motion.firstNumberText + "l" + motion.secondNumberText + motion.extension;
}

// ---- The sum of the fixed numbered files ------------------------------------

namespace {

// This is 2880 + 2 * 79864 = 162608 bytes, with the data taken to start right after a single
// header block.
constexpr std::int64_t kSumFileLength = kFitsBlock + 2 * static_cast<std::int64_t>(kSumValues);

void RequireSumFileLength(platform::File& file)
{
    if (file.Length() < kSumFileLength)
        throw platform::FileError(file.Path(), "shorter than a header block and 79864 values");
}

} // namespace

std::string NumberedSumFileName(int i)
{
    return platform::Format("d%d.fit", 10000 + i);
}

std::string SumHeaderBlock(platform::File& first)
{
    RequireSumFileLength(first);
    std::string header(static_cast<std::size_t>(kFitsBlock), ' ');
    if (first.ReadAt(0, header.data(), header.size()) != header.size())
        throw platform::FileError(first.Path(), "cannot be read");
    // Cards are 80 bytes long, so these are columns 28 to 30 of the second card, where a
    // fixed-format BITPIX value ends. A "16" there becomes "-32", the code for 32-bit floats.
    header[107] = '-';
    header[108] = '3';
    header[109] = '2';
    // The keywords are padded to the full eight bytes of the keyword field, so the overwrite
    // leaves the rest of the card as it was.
    for (const char* keyword : {"BZERO   ", "BSCALE  "}) {
        const int at = CImageFrame::FindCard(header, keyword);
        if (at >= 0)
            std::memcpy(header.data() + at, "COMMENT ", 8);
    }
    return header;
}

void AddNumberedFrame(platform::File& file, std::vector<float>& sums)
{
    RequireSumFileLength(file);
    std::vector<unsigned char> bytes(2 * static_cast<std::size_t>(kSumValues));
    // The read is complete before sums is touched, so a failure leaves the earlier total intact.
    if (file.ReadAt(kFitsBlock, bytes.data(), bytes.size()) != bytes.size())
        throw platform::FileError(file.Path(), "cannot be read");
    sums.resize(kSumValues, 0.0f);
    // The float additions stay exact over the 299 files: the largest possible magnitude, 299 *
    // 32768 = 9797632, is below 2^24.
    for (int k = 0; k < kSumValues; ++k)
        sums[k] += static_cast<float>(platform::ReadBE<std::int16_t>(bytes.data() + 2 * k));
}

void SumNumberedFrames(const std::string& folder)
{
    const std::string base = platform::WithTrailingSeparator(folder);
    std::string header;
    {
        // The inner scope ends this File before the loop opens the same file again as number 1.
        platform::File first(base + NumberedSumFileName(1), platform::File::Mode::Read);
        header = SumHeaderBlock(first);
    }
    std::vector<float> sums(kSumValues, 0.0f);
    for (int i = 1; i <= kSumFiles; ++i) {
        platform::File file(base + NumberedSumFileName(i), platform::File::Mode::Read);
        AddNumberedFrame(file, sums);
    }
    std::string out = header;
    // The header and 79864 four-byte floats take 322336 bytes, which fill 112 blocks (322560
    // bytes) after padding.
    out.reserve(static_cast<std::size_t>(kFitsBlock) * 112);
    for (float s : sums)
        platform::AppendBE<float>(out, s);
    // Here 224 zeros are added. The outer remainder turns a full block of padding into none when
    // the size already fits.
    out.append((kFitsBlock - out.size() % kFitsBlock) % kFitsBlock, '\0');
    // Nothing is written until every file has been read, so an earlier exception leaves an
    // existing sum as it was.
    platform::ReplaceFileAtomically(base + kSumName, out);
}

} // namespace ops
