// Night-series measurement: sample files of the partial frames, their mean,
// and the ring model of the bright star subtracted from the mean.
#include "ops/NightSeries.h"

#include "astro/AstroConstants.h"
#include "astro/LeastSquares.h"
#include "frame/ImageFrame.h"
#include "ops/JobMachine.h"
#include "platform/steps/HeldRewrite.h"
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepProof.h"
#include "platform/steps/StepLook.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/FailureMessages.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/FileFinder.h"
#include "platform/Folders.h"
#include "platform/Paths.h"
#include "platform/Prompter.h"
#include "platform/SystemErrors.h"
#include "platform/TextLines.h"
#include "reduction/ResultsFiles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>

namespace ops {

namespace {

// The resampling radius of the series stars [px].
constexpr int kSeriesStarRadius = 10;
// The largest window a pattern may ask for [px]: 4000 × 4000 samples, a
// companion some 90 pixels out.
constexpr double kMaxWindowSize = 400.0;
// The ring samples nearer than this to the companion (squared, in samples)
// stay out of the ring fits.
constexpr double kCompanionExclusion2 = 6400.0;
constexpr int kMaxRingEquations = 10000;
constexpr int kRingUnknowns = 15;
// The marks of the two measurements on the mean image [samples].
constexpr double kCentreMarkRadius = 15.0;
constexpr double kCompanionMarkRadius = 50.0;
// The limits of a sample.
constexpr double kSampleMax = 65535.0;

// trunc(v) when it lies far inside the int range; false otherwise.
bool WholePart(double v, long long& whole)
{
    if (!(std::fabs(v) < 1e9))
        return false;
    whole = static_cast<long long>(std::trunc(v));
    return true;
}

void ReportUnwritten(const std::string& path)
{
    AppendToErrorLog("File " + path + " not written\r\n");
}

void ReportUnread(const std::string& path)
{
    AppendToErrorLog("File " + path + " not read\r\n");
}

// The log at path, open with its appenders' lock taken (held by lock until
// it is reset). False when there is no log to move (none there, or gone
// meanwhile: moved by another instance); a log that is there but cannot be
// opened for writing throws FileError.
bool HoldLog(const std::string& path, platform::File& log, std::optional<platform::AppendLock>& lock)
{
    for (;;) {
        // Open for writing: over a network file system an exclusive lock
        // needs it, and a log that may not be written is not the program's
        // to move.
        if (!log.TryOpen(path, platform::File::Mode::ReadWrite)) {
            const int error = errno;
            if (error == ENOENT || error == ENOTDIR)
                return false;
            throw platform::FileError(path, error);
        }
        try {
            lock.emplace(log);
            break;
        } catch (const platform::FileError&) {
            // The lock, once had, found the log gone from its path and could
            // not open it there again: another instance moved it away while
            // this one waited. The next look tells whether a new log stands.
            if (log.IsOpen())
                throw;
        }
    }
    return true;
}

// What a move that failed tells the user once its locks are let go.
struct MoveFailure {
    bool logKept = false; // the log could not be set aside (rather than the result not written)
    // The file that could not be written (the result, the log, the step's
    // record) and why.
    platform::FileError error{std::string(), std::string()};
};

// The failure's file and cause, the file left out when it is path.
std::string FailureAt(const MoveFailure& failure, const std::string& path)
{
    const platform::FileError& error = failure.error;
    return error.Path() == path ? error.Cause() : error.Path() + ": " + error.Cause();
}

std::string LogNotMovedMessage(const std::string& resultPath, const MoveFailure& failure, const std::string& logPath)
{
    return "Измерения не дописаны в " + resultPath + ": " + FailureAt(failure, resultPath) + ".\r\nОни сохранены в " +
           logPath + " и будут дописаны при следующей обработке серии. Устраните причину.";
}

std::string LogNotRemovedMessage(const std::string& resultPath, const MoveFailure& failure, const std::string& logPath)
{
    // A system's error has its remedy; a cause of the program's own (lines
    // not yet checked, another program's change) says itself what stopped
    // the move and what to do.
    const std::string remedy = platform::FailureRemedy(failure.error);
    if (remedy.empty())
        return "Журнал " + logPath + " не перенесён в " + resultPath + ": " + FailureAt(failure, logPath) +
               ".\r\nИзмерения сохранены в нём и будут дописаны в " + resultPath + " при следующей обработке серии.";
    return "Файл " + logPath + " не удаётся удалить: " + FailureAt(failure, logPath) +
           ".\r\nЧтобы измерения не были записаны дважды, они не дописаны в " + resultPath + ", а сохранены в " +
           logPath + " и будут дописаны при следующей обработке серии. " + remedy;
}

// The night's result file opened for appending. A folder it should stand in
// that is not there is named as missing: the program makes it at start, and
// the user may have moved it since.
platform::File OpenResult(const std::string& resultPath)
{
    platform::File result;
    if (result.TryOpen(resultPath, platform::File::Mode::Append))
        return result;
    const int error = errno;
    const std::string folder = platform::UpToLastSeparator(resultPath);
    std::error_code ignored;
    if (error == ENOENT && !folder.empty() && !std::filesystem::is_directory(folder, ignored))
        throw platform::FileError(folder, kMissingFolderCause);
    throw platform::FileError(resultPath, error);
}

constexpr const char* kLogMoveUnfinished = "его перенос, прерванный раньше, ещё не закончен";
constexpr const char* kLogHasSecondName =
    "у него есть второе имя (жёсткая ссылка, например копия, сделанная командой ln): перенесённые записи остались бы "
    "и под ним. Удалите второе имя или замените его обычной копией файла";

// The logs (device and inode) whose second name this process has told of:
// once is enough, the log stays as it is until the user acts.
std::set<std::pair<std::uint64_t, std::uint64_t>> g_secondNamesTold;
constexpr const char* kResultChangedCause = "другая программа изменила файл, пока в него переносились записи";

void ReachLogMoveStep(LogMoveStep step)
{
    if (g_logMoveStepHook)
        g_logMoveStepHook(step);
}

// The move itself, a step of its own (or part of the one that runs), under
// the result's and the log's locks; false, with failure told what to say,
// when the records stay in the log alone. The log is set aside by a rename
// as the step's commit: a move cut short before it is taken back by the
// next writer of the result or the log, one cut after it is finished.
bool MoveHeldLog(const std::string& resultPath, const std::string& logPath, MoveFailure& failure)
{
    try {
        platform::ResultsStep step;
        platform::File result = OpenResult(resultPath);
        platform::ResultsLock holdResult(result);
        // The log is held against its appenders until it is set aside: a
        // record that another instance adds meanwhile is neither lost nor
        // moved twice.
        platform::File log;
        std::optional<platform::AppendLock> holdLog;
        if (!HoldLog(logPath, log, holdLog))
            return true;
        // A log that a move cut short left under a second name as well: its
        // records are already in a result, and that move's finish comes
        // first.
        // One the user gave it (a backup made with ln) would keep the moved
        // records under that name: the log is not moved.
        if (platform::HasSecondName(log))
            throw platform::FileError(logPath, platform::steps::SecondNameIsUsers(log, logPath) ? kLogHasSecondName
                                                                                              : kLogMoveUnfinished);
        // Records of steps that other instances are still running stay in
        // the log, for their own steps to move or take back. The rest is
        // copied a block at a time: a log of any size moves.
        const std::vector<platform::StepRange> live = platform::StepRangesOf(log);
        // The log as it is read: a change by a program that writes without
        // the lock (an editor) stops the move before the log goes aside.
        platform::FileIdentity read;
        if (!platform::IdentifyOpenFile(log, read))
            throw platform::FileError(logPath, errno);
        // On a coarse disc the time cannot show such a change: the bytes as
        // read do. One that cut them shorter already shows in the length.
        std::uint64_t readChecksum = 0;
        const bool summed = platform::steps::CoarseTime(read.modifiedNanoseconds) &&
                            platform::steps::ChecksumOf(log, 0, read.length, readChecksum);
        std::vector<std::pair<std::int64_t, std::int64_t>> moved;
        for (const platform::KeptPiece& piece :
             platform::PiecesWithout(read.length, platform::steps::LeavingTheirLineStarts(log, live)))
            moved.emplace_back(piece.from, piece.to);
        // A byte-order mark that an editor put at the log's start marks the
        // log, not its first line: carried into the result, it would stand
        // among the result's lines.
        char mark[3] = {};
        if (!moved.empty() && moved.front().first == 0 && moved.front().second >= 3 &&
            log.ReadAt(0, mark, sizeof mark) == sizeof mark && std::string_view(mark, sizeof mark) == "\xEF\xBB\xBF") {
            moved.front().first = sizeof mark;
            if (moved.front().first == moved.front().second)
                moved.erase(moved.begin());
        }
        if (moved.empty() && !live.empty())
            return true;
        const std::string asidePath = logPath + "." + platform::FileNameOf(resultPath) + "." + step.Id() + ".moved";
        platform::FileIdentity copied;
        platform::AppendPlace place;
        platform::File reader;
        try {
            step.CommitsWith(asidePath);
            ReachLogMoveStep(LogMoveStep::StepStored);
            place = platform::AppendCopyNoted(result, log, moved);
            ReachLogMoveStep(LogMoveStep::Appended);
            result.Flush();
            ReachLogMoveStep(LogMoveStep::Flushed);
            // The copy as it stands, whole and last, before the log goes:
            // what a program that writes without the lock (an editor) did
            // to it meanwhile stops the move.
            std::uint64_t checksum = 0;
            if (!platform::IdentifyOpenFile(result, copied) || !platform::OpenReaderOf(resultPath, copied, reader) ||
                copied.length != place.to ||
                !platform::steps::ChecksumOf(reader, place.from, place.to, checksum) || checksum != place.checksum)
                throw platform::FileError(resultPath, kResultChangedCause);
        } catch (const platform::FileError&) {
            // Records that may not be on the disc stay in the log alone, so
            // that the next move writes each of them once.
            step.Abandon();
            throw;
        }
        // The copy as written: an editor's change to it before the log goes
        // aside stops the move, the log put back. A save by rename leaves
        // the file held as it was and puts another at the path. On a coarse
        // disc a save in place that kept the length (a digit corrected) can
        // keep the time too: the copy's bytes tell it.
        const bool copyByBytes = platform::steps::CoarseTime(copied.modifiedNanoseconds);
        auto copyStands = [&] {
            platform::FileIdentity now;
            if (!platform::IsAtItsPath(result, &now) || now != copied)
                return false;
            std::uint64_t checksum = 0;
            try {
                return !copyByBytes || (platform::steps::ChecksumOf(reader, place.from, place.to, checksum) &&
                                        checksum == place.checksum);
            } catch (const platform::FileError&) {
                return false;
            }
        };
        try {
            platform::SetAsideHeld(log, step, asidePath, {}, live, &read, copyStands, summed ? &readChecksum : nullptr);
        } catch (const platform::FileError& error) {
            // Which file was changed, asked before the copy is taken back.
            failure = copyStands() ? MoveFailure{true, error}
                                   : MoveFailure{false, platform::FileError(resultPath, kResultChangedCause)};
            step.Abandon();
            return false;
        }
        ReachLogMoveStep(LogMoveStep::LogSetAside);
        holdLog.reset();
        try {
            step.Finish();
        } catch (const platform::FileError&) {
            // The records are in the result once; the set-aside log goes at
            // the next look at the steps.
        }
        ReachLogMoveStep(LogMoveStep::Finished);
    } catch (const platform::FileError& error) {
        failure = {false, error};
        return false;
    }
    return true;
}

// Reads the int32 column and row counts at the start of a sample file and
// checks that the file holds count × elementSize bytes after them.
bool ReadSampleHeader(platform::File& file, std::size_t elementSize, std::int32_t& columns, std::int32_t& rows)
{
    unsigned char head[8];
    if (file.Read(head, sizeof head) != sizeof head)
        return false;
    columns = platform::ReadLE<std::int32_t>(head);
    rows = platform::ReadLE<std::int32_t>(head + 4);
    if (columns <= 0 || rows <= 0)
        return false;
    // columns × rows fits in 62 bits; times the element size it might not.
    const std::int64_t count = static_cast<std::int64_t>(columns) * rows;
    return count <= (file.Length() - 8) / static_cast<std::int64_t>(elementSize);
}

// The frame's value range tracked as stored values while samples are put in:
// each value limited to 0 .. 65535 before it counts.
struct StoredRange {
    const CImageFrame& frame;
    double low, high;
    void Add(double value)
    {
        const double stored = (std::min(std::max(value, 0.0), kSampleMax) - frame.m_dBZero) / frame.m_dBScale;
        high = std::max(high, stored);
        low = std::min(low, stored);
    }
};

// Lifts the frame's clamp range so that SetPixel stores what it is given,
// with new display levels; returns the range as it was.
StoredRange OpenClampRange(NightSeriesHost& host, CImageFrame& frame)
{
    StoredRange range{frame, frame.m_dMinValue, frame.m_dMaxValue};
    frame.m_dMaxValue = 1e39;
    frame.m_dMinValue = -1e39;
    host.RefreshSeriesDisplay();
    return range;
}

void CloseClampRange(NightSeriesHost& host, CImageFrame& frame, const StoredRange& range)
{
    frame.m_dMaxValue = range.high;
    frame.m_dMinValue = range.low;
    // The levels taken while the range stood at ±1e39 show nothing useful.
    host.RefreshSeriesDisplay();
}

// The files (not folders) that match mask, in the file search's order.
std::vector<std::string> FilesOf(const std::string& mask)
{
    std::vector<std::string> paths;
    for (const platform::FoundFile& found : platform::ListFiles(mask))
        if (!(found.attributes & platform::kAttributeDirectory))
            paths.push_back(found.path);
    return paths;
}

bool FrameHoldsPixels(const CImageFrame* frame)
{
    return frame && frame->IsLoaded() && frame::HasPixels(*frame);
}

} // namespace

// ---- Night profile ------------------------------------------------------

bool AppendToErrorLog(const std::string& text)
{
    try {
        platform::AppendWhole(platform::DataFolder() + kErrorLog, text);
        return true;
    } catch (const platform::FileError&) {
        return false;
    }
}

void ReportMissingProfile(const std::string& night, std::string& lastReported)
{
    if (night == lastReported)
        return;
    AppendToErrorLog("Profile for " + night + " not found\r\n");
    lastReported = night;
}

bool NightPatternFromCompanions(const CompanionPattern& companions, NightPattern& pattern)
{
    pattern = NightPattern();
    const int n = companions.points;
    if (n < 2 || n > kMaxNightPoints)
        return false;
    pattern.x.assign(n, 0.0);
    pattern.y.assign(n, 0.0);
    double rMax = 0;
    for (int i = 1; i < n; ++i) {
        SeriesOffsetMatrix::Offset(companions.rho[i], companions.theta[i], 10.0, pattern.x[i], pattern.y[i]);
        const double r = std::sqrt(pattern.x[i] * pattern.x[i] + pattern.y[i] * pattern.y[i]);
        rMax = i == 1 ? r : std::max(rMax, r);
    }
    const double q = std::floor((2.0 * rMax + 100.0) / 10.0 + 0.5);
    if (!(q >= 1.0 && q <= kMaxWindowSize))
        return false;
    pattern.rMax = rMax;
    pattern.windowSize = static_cast<int>(q);
    return true;
}

NightProfileRead ReadNightPattern(const std::string& night, NightPattern& pattern)
{
    pattern = NightPattern();
    platform::File file;
    if (!file.TryOpen(platform::DataFolder() + "prf/" + night + ".prf", platform::File::Mode::Read))
        return NightProfileRead::NotFound;
    CompanionPattern companions;
    if (!ReadCompanionPattern(file, kMaxNightPoints, companions) || !NightPatternFromCompanions(companions, pattern))
        return NightProfileRead::Damaged;
    return NightProfileRead::Read;
}

bool ReadNightPatternReporting(const std::string& night, std::string& lastReported, NightPattern& pattern)
{
    switch (ReadNightPattern(night, pattern)) {
    case NightProfileRead::Read:
        return true;
    case NightProfileRead::NotFound:
        ReportMissingProfile(night, lastReported);
        return false;
    case NightProfileRead::Damaged:
        AppendToErrorLog("Profile for " + night + " damaged\r\n");
        return false;
    }
    return false;
}

// ---- Local surfaces and the resampled star ------------------------------

LocalSurface LocalSurface::FromValues(const double f[3][3])
{
    // The tensor product of the quadratics through three equally spaced
    // values: a0 = f(0), a1 = (f(1) - f(-1)) / 2, a2 = (f(1) + f(-1)) / 2 - f(0).
    double byRow[3][3]; // [row j][power p of u]
    for (int j = 0; j < 3; ++j) {
        byRow[j][0] = f[j][1];
        byRow[j][1] = (f[j][2] - f[j][0]) / 2.0;
        byRow[j][2] = (f[j][2] + f[j][0]) / 2.0 - f[j][1];
    }
    LocalSurface s;
    for (int p = 0; p < 3; ++p) {
        s.c[p][0] = byRow[1][p];
        s.c[p][1] = (byRow[2][p] - byRow[0][p]) / 2.0;
        s.c[p][2] = (byRow[2][p] + byRow[0][p]) / 2.0 - byRow[1][p];
    }
    return s;
}

LocalSurface LocalSurface::FromFrame(const CImageFrame& frame, int column, int row)
{
    double f[3][3];
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
            f[j + 1][i + 1] = frame.GetPixel(row + j, column + i);
    return FromValues(f);
}

double LocalSurface::At(double u, double v) const
{
    const double a0 = c[0][0] + u * (c[1][0] + u * c[2][0]);
    const double a1 = c[0][1] + u * (c[1][1] + u * c[2][1]);
    const double a2 = c[0][2] + u * (c[1][2] + u * c[2][2]);
    return a0 + v * (a1 + v * a2);
}

void SubPixelMaximum(const CImageFrame& frame, int px, int py, double& sx, double& sy)
{
    const LocalSurface surface = LocalSurface::FromFrame(frame, px, py);
    double best = 0;
    int bestI = -1000, bestJ = -1000;
    bool first = true;
    for (int i = -1000; i <= 1000; ++i) {
        const double u = i / 1000.0;
        for (int j = -1000; j <= 1000; ++j) {
            const double v = surface.At(u, j / 1000.0);
            if (first || v > best) {
                best = v;
                bestI = i;
                bestJ = j;
                first = false;
            }
        }
    }
    sx = px + bestI / 1000.0;
    sy = py + bestJ / 1000.0;
}

bool ResampleStar(CImageFrame& frame, int W, int H, int R, ResampledStar& star)
{
    star = ResampledStar();
    if (frame.m_nMarkedObjects <= 0 || !frame::HasPixels(frame) || W <= 0 || H <= 0 || W > kMaxWindowSize ||
        H > kMaxWindowSize)
        return false;
    MarkedObjectColumns& marks = frame.m_MarkedObjects;
    long long x0 = 0, y0 = 0, r0 = 0;
    if (!WholePart(marks.x[0], x0) || !WholePart(marks.y[0], y0) || !WholePart(marks.radius[0], r0))
        return false;

    // The brightest pixel of the mark's disc, the first of equal ones.
    double brightest = -1e39;
    long long px = -1, py = -1;
    // Only the columns on the frame can hold the brightest pixel; a huge
    // radius read from a file must not walk the others.
    const long long colFirst = std::max(x0 - r0, 0LL), colLast = std::min(x0 + r0 - 1, frame.m_nCols - 1LL);
    for (long long col = colFirst; col <= colLast; ++col) {
        const double d = static_cast<double>(x0 - col);
        const double h = std::sqrt(std::max(0.0, static_cast<double>(r0) * static_cast<double>(r0) - d * d));
        const long long rowFirst = static_cast<long long>(std::trunc(y0 - h)) + 1;
        const long long rowLast = static_cast<long long>(std::trunc(y0 + h)) - 1;
        for (long long row = std::max(rowFirst, 0LL); row <= rowLast && row < frame.m_nRows; ++row) {
            const double v = frame.GetPixel(static_cast<int>(row), static_cast<int>(col));
            if (v > brightest) {
                brightest = v;
                px = col;
                py = row;
            }
        }
    }
    if (px <= 0)
        return false;

    double cx = 0, cy = 0;
    frame.CentroidAboveMedian(static_cast<int>(px), static_cast<int>(py), 3 * R, cx, cy);
    marks.x[0] = cx;
    marks.y[0] = cy;
    marks.radius[0] = R;
    frame.m_nMarkedObjects = 1;

    // The surface of the brightest pixel needs its eight neighbours.
    if (px + 1 >= frame.m_nCols || py < 1 || py + 1 >= frame.m_nRows || frame.m_nCols < 5 || frame.m_nRows < 5)
        return false;
    double sx = 0, sy = 0;
    SubPixelMaximum(frame, static_cast<int>(px), static_cast<int>(py), sx, sy);

    const int hw = W / 2, hh = H / 2;
    auto clampInto = [](double v, int last) {
        return static_cast<int>(std::clamp(std::trunc(v), 2.0, static_cast<double>(last)));
    };
    const int A = clampInto(sx - hw - 2, frame.m_nCols - 3), C = clampInto(sx + hw + 2, frame.m_nCols - 3);
    const int F = clampInto(sy - hh - 2, frame.m_nRows - 3), G = clampInto(sy + hh + 2, frame.m_nRows - 3);
    if (C < A || G < F)
        return false;
    const int windowColumns = C - A + 1;
    std::vector<LocalSurface> surfaces(static_cast<std::size_t>(windowColumns) * (G - F + 1));
    for (int Y = F; Y <= G; ++Y)
        for (int X = A; X <= C; ++X)
            surfaces[static_cast<std::size_t>(Y - F) * windowColumns + (X - A)] = LocalSurface::FromFrame(frame, X, Y);

    star.columns = 10 * W;
    star.rows = 10 * H;
    star.samples.assign(static_cast<std::size_t>(star.columns) * star.rows, 0);
    for (int m = 0; m < star.rows; ++m) {
        const double y = sy + (m - 5 * H) / 10.0;
        const long long Y = static_cast<long long>(std::trunc(y + 0.5));
        for (int k = 0; k < star.columns; ++k) {
            const double x = sx + (k - 5 * W) / 10.0;
            const long long X = static_cast<long long>(std::trunc(x + 0.5));
            double v = 0;
            if (X >= A && X <= C && Y >= F && Y <= G)
                v = surfaces[static_cast<std::size_t>(Y - F) * windowColumns + (X - A)].At(x - X, y - Y);
            if (!(v >= 0))
                v = 0;
            if (v > kSampleMax)
                v = kSampleMax;
            star.samples[static_cast<std::size_t>(m) * star.columns + k] = static_cast<std::uint16_t>(v);
        }
    }
    return true;
}

std::string ResampledStarBytes(const ResampledStar& star)
{
    std::string bytes;
    bytes.reserve(8 + 2 * star.samples.size());
    platform::AppendLE<std::int32_t>(bytes, star.columns);
    platform::AppendLE<std::int32_t>(bytes, star.rows);
    for (const std::uint16_t s : star.samples)
        platform::AppendLE<std::uint16_t>(bytes, s);
    return bytes;
}

std::string ResampledStarPath(const std::string& framePath)
{
    const std::size_t dot = framePath.rfind('.');
    const std::size_t separator = platform::LastSeparator(framePath);
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return framePath + ".fsm";
    return framePath.substr(0, dot + 1) + "fsm" + framePath.substr(std::min(framePath.size(), dot + 4));
}

bool WriteResampledStar(CImageFrame& frame, int W, int H, int R)
{
    ResampledStar star;
    if (!ResampleStar(frame, W, H, R, star))
        return false;
    const std::string path = ResampledStarPath(frame.m_strPath);
    try {
        platform::ReplaceFileAtomically(path, ResampledStarBytes(star));
    } catch (const platform::FileError&) {
        ReportUnwritten(path);
        throw;
    }
    return true;
}

SampleFileRead ReadResampledStar(const std::string& path, std::int32_t expectColumns, std::int32_t expectRows,
                                 ResampledStar& star)
{
    star = ResampledStar();
    platform::File file;
    if (!file.TryOpen(path, platform::File::Mode::Read))
        return SampleFileRead::Unreadable;
    std::int32_t columns = 0, rows = 0;
    const bool whole = ReadSampleHeader(file, 2, columns, rows);
    if (columns > 0 && rows > 0 && expectColumns > 0 && expectRows > 0 &&
        (columns != expectColumns || rows != expectRows))
        return SampleFileRead::OtherSize;
    if (!whole)
        return SampleFileRead::Unreadable;
    const std::size_t count = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    std::string bytes(2 * count, '\0');
    if (file.Read(bytes.data(), bytes.size()) != bytes.size())
        return SampleFileRead::Unreadable;
    star.columns = columns;
    star.rows = rows;
    star.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        star.samples[i] = platform::ReadLE<std::uint16_t>(bytes.data() + 2 * i);
    return SampleFileRead::Read;
}

// ---- The mean star image -------------------------------------------------

std::string SampleMeanBytes(const SampleMean& mean)
{
    std::string bytes;
    bytes.reserve(8 + 8 * mean.samples.size());
    platform::AppendLE<std::int32_t>(bytes, mean.columns);
    platform::AppendLE<std::int32_t>(bytes, mean.rows);
    for (const double s : mean.samples)
        platform::AppendLE<double>(bytes, s);
    return bytes;
}

bool ReadSampleMean(const std::string& path, SampleMean& mean)
{
    mean = SampleMean();
    platform::File file;
    if (!file.TryOpen(path, platform::File::Mode::Read))
        return false;
    std::int32_t columns = 0, rows = 0;
    if (!ReadSampleHeader(file, 8, columns, rows))
        return false;
    const std::size_t count = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    std::string bytes(8 * count, '\0');
    if (file.Read(bytes.data(), bytes.size()) != bytes.size())
        return false;
    mean.columns = columns;
    mean.rows = rows;
    mean.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        mean.samples[i] = platform::ReadLE<double>(bytes.data() + 8 * i);
    return true;
}

// ---- The ring model --------------------------------------------------------

double RingAngle(double rowOffset, double columnOffset)
{
    if (rowOffset == 0 && columnOffset == 0)
        return 0;
    double phi = std::atan2(columnOffset, rowOffset);
    if (phi < 0)
        phi += astro::pi2;
    return phi;
}

bool RingModel::HasModel(int ring) const
{
    return ring >= firstRing && ring <= lastRing && rings[static_cast<std::size_t>(ring - firstRing)][2] != 0;
}

double RingModel::Value(int ring, double r, double phi) const
{
    const RingCoefficients& k = rings[static_cast<std::size_t>(ring - firstRing)];
    double v = k[0] * r * r + k[1] * r + k[2];
    for (int j = 1; j <= 6; ++j)
        v += k[2 * j + 1] * std::cos(j * phi) + k[2 * j + 2] * std::sin(j * phi);
    return v;
}

RingModel FitRingModel(const SampleMean& mean, double cx, double cy, double ex, double ey)
{
    RingModel model;
    model.cx = cx;
    model.cy = cy;
    if (mean.columns <= 0 || mean.rows <= 0)
        return model;
    const std::size_t count = mean.samples.size();
    std::vector<double> radius(count);
    double rMin = 0, rMax = 0;
    for (std::size_t at = 0; at < count; ++at) {
        const double dr = static_cast<double>(at / mean.columns) - cy;
        const double dc = static_cast<double>(at % mean.columns) - cx;
        radius[at] = std::sqrt(dr * dr + dc * dc);
        rMin = at == 0 ? radius[at] : std::min(rMin, radius[at]);
        rMax = at == 0 ? radius[at] : std::max(rMax, radius[at]);
    }
    if (!(rMax < 1e6))
        return model;
    model.firstRing = static_cast<int>(rMin);
    model.lastRing = static_cast<int>(rMax);
    const std::size_t ringCount = static_cast<std::size_t>(model.lastRing - model.firstRing + 1);
    model.rings.assign(ringCount, RingCoefficients{});

    // Each ring's samples in row-major order, gathered in one pass: a sample
    // lies within 1.5 of at most three rings.
    std::vector<std::vector<std::size_t>> members(ringCount);
    for (std::size_t at = 0; at < count; ++at) {
        const double r = radius[at];
        const double row = static_cast<double>(at / mean.columns), column = static_cast<double>(at % mean.columns);
        if (!((row - ey) * (row - ey) + (column - ex) * (column - ex) > kCompanionExclusion2))
            continue;
        const int from = std::max(model.firstRing, static_cast<int>(std::floor(r - 1.5)));
        const int to = std::min(model.lastRing, static_cast<int>(std::ceil(r + 1.5)));
        for (int ring = from; ring <= to; ++ring) {
            std::vector<std::size_t>& list = members[static_cast<std::size_t>(ring - model.firstRing)];
            if (std::fabs(ring - r) < 1.5 && list.size() < static_cast<std::size_t>(kMaxRingEquations))
                list.push_back(at);
        }
    }

    astro::CLeastSquares solver;
    solver.Allocate(kMaxRingEquations, kRingUnknowns);
    for (std::size_t n = 0; n < ringCount; ++n) {
        const int m = static_cast<int>(members[n].size());
        if (m <= kRingUnknowns)
            continue;
        for (int k = 0; k < m; ++k) {
            const std::size_t at = members[n][static_cast<std::size_t>(k)];
            const double r = radius[at];
            const double phi = RingAngle(static_cast<double>(at / mean.columns) - cy,
                                         static_cast<double>(at % mean.columns) - cx);
            double* e = solver.m_ppRows[k];
            e[0] = r * r;
            e[1] = r;
            e[2] = 1;
            for (int j = 1; j <= 6; ++j) {
                e[2 * j + 1] = std::cos(j * phi);
                e[2 * j + 2] = std::sin(j * phi);
            }
            e[kRingUnknowns] = mean.samples[at];
        }
        const double* k = solver.Solve(m, kRingUnknowns);
        // A degenerate ring (all its samples on a few angles) solves to
        // non-finite values: it stays without a model.
        if (!std::all_of(k, k + kRingUnknowns, [](double v) { return std::isfinite(v); }))
            continue;
        std::copy(k, k + kRingUnknowns, model.rings[n].begin());
    }
    return model;
}

// ---- The stages --------------------------------------------------------

void ResampleSeriesStars(NightSeriesHost& host, const std::string& mask)
{
    NightPattern pattern;
    if (!ReadNightPatternReporting(NightOfFolder(mask), host.MissingProfileNight(), pattern))
        return;
    for (const std::string& path : FilesOf(mask)) {
        if (host.OpenSeriesFile(path) != 0)
            continue;
        if (CImageFrame* frame = host.SeriesFrame())
            WriteResampledStar(*frame, pattern.windowSize, pattern.windowSize, kSeriesStarRadius);
    }
}

void AverageResampledStars(CImageFrame* frame, const std::string& mask)
{
    const std::string folder = platform::UpToLastSeparator(mask);
    const std::string target = folder + kSampleMeanFile;

    SampleMean mean;
    std::vector<double>& sum = mean.samples;
    int files = 0;
    for (const std::string& path : FilesOf(mask)) {
        ResampledStar star;
        switch (ReadResampledStar(path, mean.columns, mean.rows, star)) {
        case SampleFileRead::OtherSize:
            continue;
        case SampleFileRead::Unreadable:
            ReportUnread(path);
            continue;
        case SampleFileRead::Read:
            break;
        }
        if (files == 0) {
            mean.columns = star.columns;
            mean.rows = star.rows;
            sum.assign(star.samples.size(), 0.0);
        }
        for (std::size_t i = 0; i < sum.size(); ++i)
            sum[i] += star.samples[i];
        ++files;
    }
    if (files == 0) {
        // No samples, no mean: an earlier one would be measured as this run's.
        platform::RemoveFileIfPresent(target);
        return;
    }
    for (double& s : sum)
        s /= files;
    if (FrameHoldsPixels(frame))
        for (int row = 0; row < mean.rows; ++row)
            for (int column = 0; column < mean.columns; ++column)
                frame->SetPixel(row, column, mean.At(row, column));
    // Written aside and put in place whole: a disc that cannot take the new
    // mean leaves the earlier one as it was.
    try {
        platform::ReplaceFileAtomically(target, SampleMeanBytes(mean));
    } catch (const platform::FileError&) {
        ReportUnwritten(target);
        throw;
    }
}

void (*g_logMoveStepHook)(LogMoveStep step) = nullptr;

bool MoveLogToResult(const std::string& resultPath)
{
    // A log behind a symbolic link moves as the file the link names.
    const std::string logPath = platform::steps::NamedByLink(platform::ResultsFolder() + reduction::kSolutionLogFile);
    MoveFailure failure;
    if (MoveHeldLog(resultPath, logPath, failure))
        return true;
    // Told with no lock held: the appenders of another instance go on
    // meanwhile.
    ReportUnwritten(resultPath);
    platform::FileIdentity log;
    if (failure.error.Cause() == kLogHasSecondName && platform::IdentifyFile(logPath, log) &&
        !g_secondNamesTold.emplace(log.device, log.inode).second)
        return false;
    platform::ShowMessage(failure.logKept ? LogNotRemovedMessage(resultPath, failure, logPath)
                                          : LogNotMovedMessage(resultPath, failure, logPath),
                          platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
    return false;
}

void MoveLogIntoResult(const std::string& resultPath)
{
    MoveFailure failure;
    if (MoveHeldLog(resultPath, platform::steps::NamedByLink(platform::ResultsFolder() + reduction::kSolutionLogFile),
                    failure))
        return;
    ReportUnwritten(resultPath);
    throw failure.error;
}

bool SubtractRingModel(NightSeriesHost& host, const std::string& path)
{
    const std::string night = NightOfFolder(path);
    NightPattern pattern;
    if (!ReadNightPatternReporting(night, host.MissingProfileNight(), pattern))
        return true;
    SampleMean mean;
    if (!ReadSampleMean(path, mean)) {
        if (platform::FileExists(path))
            ReportUnread(path);
        return true;
    }
    double cx = mean.columns / 2, cy = mean.rows / 2;
    // The companion's exclusion stays where the geometric centre puts it.
    const double ex = cx + pattern.x[1], ey = cy + pattern.y[1];

    CImageFrame* frame = host.SeriesFrame();
    const bool loaded = FrameHoldsPixels(frame);
    if (loaded) {
        StoredRange range = OpenClampRange(host, *frame);
        for (int row = 0; row < mean.rows; ++row)
            for (int column = 0; column < mean.columns; ++column) {
                const double s = mean.At(row, column);
                frame->SetPixel(row, column, s);
                range.Add(s);
            }
        CloseClampRange(host, *frame, range);

        frame->m_nMarkedObjects = 0;
        frame->AddMarkedObject(cx, cy, kCentreMarkRadius);
        const int firstRow = frame->m_nMeasuredObjects;
        // A measurement that did not finish leaves records that are not the
        // night's: the stage goes no further, and its step takes them back.
        if (host.MeasureSeriesMarks() != 1)
            return false;
        // The measured centre, when the fit gave one.
        if (host.SeriesFrame() == frame && frame->m_nMeasuredObjects > firstRow) {
            const double mx = frame->m_MeasuredObjects.x[firstRow], my = frame->m_MeasuredObjects.y[firstRow];
            if (mx > 0 && my > 0 && std::isfinite(mx) && std::isfinite(my)) {
                cx = mx;
                cy = my;
            }
        }
    }
    host.RedrawSeries();

    const RingModel model = FitRingModel(mean, cx, cy, ex, ey);
    if (loaded && host.SeriesFrame() == frame) {
        StoredRange range = OpenClampRange(host, *frame);
        SubtractRings(model, mean, [&](int row, int column, double value) {
            frame->SetPixel(row, column, value);
            range.Add(value);
        });
        CloseClampRange(host, *frame, range);
        frame->m_nMarkedObjects = 0;
        frame->AddMarkedObject(cx + pattern.x[1], cy + pattern.y[1], kCompanionMarkRadius);
        if (host.MeasureSeriesMarks() != 1)
            return false;
    }
    MoveLogIntoResult(platform::DataFolder() + kNightResultsFolder + "pxkQ" + night + ".res");
    return true;
}

bool ProcessMfkSeries(NightSeriesHost& host, const std::string& folder)
{
    ResampleSeriesStars(host, folder + "*.mfk");
    AverageResampledStars(host.SeriesFrame(), folder + "*.fsm");
    return SubtractRingModel(host, folder + kSampleMeanFile);
}

// ---- Stepping through series ---------------------------------------------

bool NextSeriesFile(platform::FileFinder& finder, std::string& lastSeries, std::string& path)
{
    path.clear();
    if (lastSeries.empty() && !finder.FindFile(kFolderBatchMask))
        return false;
    bool more = false;
    std::string series;
    do {
        more = finder.FindNextFile();
        path = finder.GetFilePath();
        series = SeriesNameOf(path);
    } while (more && (series == lastSeries || !IsSeriesFrameFile(path)));
    if (path.empty()) {
        // The search ran out under another user of the finder.
        lastSeries.clear();
        return false;
    }
    lastSeries = more ? series : std::string();
    return true;
}

} // namespace ops
