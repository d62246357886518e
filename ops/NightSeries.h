#pragma once
// Night-series measurement of a bright star with faint companions at known
// offsets. The partial frames of one folder become sample files (".fsm": the
// star resampled at a tenth of a pixel about its sub-pixel maximum), their
// mean "dsum.fs2", and on that mean the bright star's light is modelled ring
// by ring and removed so that its first companion can be measured. The night
// profile ("prf/" + night + ".prf" in the DataFolder) gives the companion
// pattern. A profile or file that cannot be read goes to "error.log" of the
// DataFolder and the job machine's walk goes on; a file of the stages that
// cannot be written gets its error.log line too, and ends the stages with a
// platform::FileError: the subfolder is not done.
#include "measure/MeasurementProfile.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

class CImageFrame;

namespace platform {
class FileFinder;
}

namespace ops {

// The most points (primary included) a night's companion pattern may have.
inline constexpr int kMaxNightPoints = 20;
// The file of the mean star image in each folder of partial frames.
inline constexpr const char* kSampleMeanFile = "dsum.fs2";
// The folder of the nights' result files ("pxkQ" + night + ".res") in the
// DataFolder, made at start.
inline constexpr const char* kNightResultsFolder = "data/";
// The cause a FileError of a folder that is not there gives.
inline constexpr const char* kMissingFolderCause = "папки нет";
// Ring-model residuals are stored about this level.
inline constexpr double kResidualLevel = 1800.0;

// What the series stages need of the view.
class NightSeriesHost {
public:
    virtual ~NightSeriesHost() = default;
    // The current frame (null when there is none).
    virtual CImageFrame* SeriesFrame() = 0;
    // Opens path into the current frame; 0 when read.
    virtual int OpenSeriesFile(const std::string& path) = 0;
    // Measures the marked objects of the current frame; the measurement
    // records go to orvela.log of the ResultsFolder.
    virtual int MeasureSeriesMarks() = 0;
    // New display levels and bitmap for the current frame's pixels.
    virtual void RefreshSeriesDisplay() = 0;
    virtual void RedrawSeries() = 0;
    // The night whose missing profile was reported last (shared with the
    // profile measurement, so each night is reported once).
    virtual std::string& MissingProfileNight() = 0;
};

// ---- Night profile --------------------------------------------------------

// The companion offsets of a night in samples (tenths of a pixel) and the
// window size Q in pixels. Entry 0 is the primary at (0, 0).
struct NightPattern {
    std::vector<double> x, y;
    double rMax = 0;
    int windowSize = 0;
};

enum class NightProfileRead { Read, NotFound, Damaged };

// Reads the night's companion pattern from "prf/" + night + ".prf" of the
// DataFolder and turns it into offsets: x_i, y_i by SeriesOffsetMatrix with
// factor 10, rMax the largest sqrt(x_i² + y_i²), Q = floor((2 rMax + 100) / 10
// + 0.5). Damaged when the pattern has no companion or more than
// kMaxNightPoints points, or its offsets give no usable window.
NightProfileRead ReadNightPattern(const std::string& night, NightPattern& pattern);
// The offsets and Q of a companion pattern, as ReadNightPattern computes them;
// false when they give no usable window (no companion, or a size that is not
// finite or beyond 400 px).
bool NightPatternFromCompanions(const CompanionPattern& companions, NightPattern& pattern);

// Reads the night pattern; when it cannot be used writes "Profile for " +
// night + " not found" (or "damaged") to error.log, a missing profile only
// when night differs from lastReported (which then becomes night). True when
// the pattern was read.
bool ReadNightPatternReporting(const std::string& night, std::string& lastReported, NightPattern& pattern);
// The missing-profile line of error.log, written once per night: nothing
// when night equals lastReported, else the line and lastReported = night.
void ReportMissingProfile(const std::string& night, std::string& lastReported);
// Appends text to error.log of the DataFolder (created when missing); false
// when it cannot be written.
bool AppendToErrorLog(const std::string& text);

// ---- Local surfaces and the resampled star ------------------------------

// The interpolating surface of a pixel's 3 × 3 neighbourhood, in coordinates
// u = x - column, v = y - row relative to that pixel: the nine terms 1, u, v,
// u², uv, v², u²v, uv², u²v² that the nine values determine. It equals the
// pixels at the nine centres and any quadratic surface everywhere.
struct LocalSurface {
    // c[p][q] multiplies u^p v^q.
    double c[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    // From the values f[j + 1][i + 1] of (column + i, row + j).
    static LocalSurface FromValues(const double f[3][3]);
    // From the frame's pixels about (column, row), which with its eight
    // neighbours must lie on the frame.
    static LocalSurface FromFrame(const CImageFrame& frame, int column, int row);
    double At(double u, double v) const;
};

// The sub-pixel maximum of the surface of (px, py): the position
// px + i/1000, py + j/1000 (i, j = -1000 .. 1000, i outer, j inner) of the
// first strictly largest value.
void SubPixelMaximum(const CImageFrame& frame, int px, int py, double& sx, double& sy);

// One sample file: columns × rows samples, row after row.
struct ResampledStar {
    std::int32_t columns = 0, rows = 0;
    std::vector<std::uint16_t> samples;
};

// Resamples the star of the first marked object of frame at 10W × 10H
// samples a tenth of a pixel apart about its sub-pixel maximum; the mark
// becomes the star's centroid above the median within 3R, with radius R, and
// the only mark. False (no samples) without a mark, without a positive
// disc pixel column, when the brightest pixel's neighbourhood leaves the
// frame, or when the window of local surfaces is empty.
bool ResampleStar(CImageFrame& frame, int W, int H, int R, ResampledStar& star);

// The sample file's bytes: int32 columns, int32 rows, uint16 samples, all
// little-endian.
std::string ResampledStarBytes(const ResampledStar& star);
// The sample file path of a partial frame: the three characters after its
// last '.' replaced by "fsm".
std::string ResampledStarPath(const std::string& framePath);
// Resamples the frame's star (ResampleStar) and replaces its sample file
// (written aside and put in place whole). True when written, false without
// a star to resample; a file that cannot be written gives an error.log line
// and throws its FileError, the earlier file kept.
bool WriteResampledStar(CImageFrame& frame, int W, int H, int R);

// Reads a sample file. With expectColumns and expectRows above 0 a file of
// another size is refused. Fails on a short file or sizes the file cannot
// hold.
enum class SampleFileRead { Read, Unreadable, OtherSize };
SampleFileRead ReadResampledStar(const std::string& path, std::int32_t expectColumns, std::int32_t expectRows,
                                 ResampledStar& star);

// ---- The mean star image -------------------------------------------------

// The mean of a folder's sample files: columns × rows doubles.
struct SampleMean {
    std::int32_t columns = 0, rows = 0;
    std::vector<double> samples;
    double& At(int row, int column) { return samples[static_cast<std::size_t>(row) * columns + column]; }
    double At(int row, int column) const { return samples[static_cast<std::size_t>(row) * columns + column]; }
};

std::string SampleMeanBytes(const SampleMean& mean);
// Reads "dsum.fs2"; false for a file it cannot open, a short file or sizes
// the file cannot hold.
bool ReadSampleMean(const std::string& path, SampleMean& mean);

// ---- The ring model --------------------------------------------------------

// The angle of a sample about the centre, measured from the row direction
// towards the column direction, in [0, 2π); 0 at the centre itself.
double RingAngle(double rowOffset, double columnOffset);

// The 15 coefficients of one ring: r², r, 1, then cos φ, sin φ .. cos 6φ,
// sin 6φ. A ring without a model has its constant coefficient 0.
using RingCoefficients = std::array<double, 15>;

struct RingModel {
    double cx = 0, cy = 0;
    int firstRing = 0;  // trunc(r_min)
    int lastRing = -1;  // trunc(r_max)
    std::vector<RingCoefficients> rings; // firstRing .. lastRing
    bool HasModel(int ring) const;
    double Value(int ring, double r, double phi) const;
};

// Fits every ring R from trunc(r_min) to trunc(r_max) about (cx, cy): the
// samples with |R - r| < 1.5 farther than 80 samples from (ex, ey), at most
// 10000 in row-major order, by least squares when there are more than 15.
RingModel FitRingModel(const SampleMean& mean, double cx, double cy, double ex, double ey);
// Each sample whose nearest ring (trunc(r + 0.5)) has a model becomes
// sample - model + kResidualLevel; the others stay. Calls store(row, column,
// value) for each changed sample.
template <class Store>
void SubtractRings(const RingModel& model, SampleMean& mean, Store store);

// ---- The stages --------------------------------------------------------

// Stage 1: every partial frame of mask opened into the current frame and its
// star written as a sample file (window Q × Q, radius 10). Throws the
// FileError of the first sample file that cannot be written (WriteResampledStar).
void ResampleSeriesStars(NightSeriesHost& host, const std::string& mask);
// Stage 2: "dsum.fs2" of the mask's folder from the sample files of mask
// (written aside and put in place whole); the means also into the top-left
// corner of frame when it is loaded. Without a sample file to read an
// earlier "dsum.fs2" is removed. Throws FileError when the mean cannot be
// written (an error.log line; the earlier mean kept) or an earlier one
// cannot be removed.
void AverageResampledStars(CImageFrame* frame, const std::string& mask);
// Stage 3: the ring model subtracted from "dsum.fs2" at path in the current
// frame, the centre and the first companion measured, and orvela.log moved
// to kNightResultsFolder + "pxkQ" + night + ".res" of the DataFolder
// (MoveLogIntoResult). False when a measurement did not return 1 (the stage
// stops there, nothing moved); throws MoveLogIntoResult's FileError when
// the move failed. Either way the records are not in the night's result,
// and the caller's step is to be abandoned. A missing or damaged profile or
// an unreadable mean (error.log) is no such failure.
bool SubtractRingModel(NightSeriesHost& host, const std::string& path);
// The three stages on folder (ending with a separator); SubtractRingModel's
// answer, or the FileError of the first file a stage could not write (the
// stages after it do not run).
bool ProcessMfkSeries(NightSeriesHost& host, const std::string& folder);

// Appends the ResultsFolder's orvela.log to the result file and removes the
// log once the result file holds it; on failure (the result not written, or
// a log that is there but may not be written or read) the log stays, the
// result file keeps its length before the move, error.log says so and the
// user is told (with no lock held while the message waits). False on
// failure. The move is a platform::ResultsStep whose commit is the log set
// aside as orvela.log.<result file name>.<step>.moved in the ResultsFolder:
// a move cut short (the program killed, the machine down) before it is
// taken back by the next writer of any results file, in any instance, and
// one cut after it is finished; a log that another program put in place of
// the one read is not set aside, and the append is taken back.
bool MoveLogToResult(const std::string& resultPath);
// MoveLogToResult with the failure not told to the user but thrown, for the
// caller that knows what becomes of the records: a FileError of the file
// that could not be written (the result, a result folder that is not there
// with kMissingFolderCause, the log that could not be set aside, the step's
// record) and why; error.log says so. The log and the result as
// MoveLogToResult leaves them.
void MoveLogIntoResult(const std::string& resultPath);

// The points of a log move after which a test stops it.
enum class LogMoveStep { StepStored, Appended, Flushed, LogSetAside, Finished };
// Test seam: when set, MoveLogToResult calls it at each of those points (a
// test ends a forked child there, or changes the files). The program leaves
// it null.
extern void (*g_logMoveStepHook)(LogMoveStep step);

// ---- Stepping through series (command "open next series") ---------------

// Takes files from finder (started on "*.cmp" when lastSeries is empty) up to
// the first file of a new series whose letter is A to D, or the last file;
// lastSeries becomes that file's series, or empty after the last file. False
// (path empty) when a new search finds nothing.
bool NextSeriesFile(platform::FileFinder& finder, std::string& lastSeries, std::string& path);

// ---- Templates -------------------------------------------------------------

template <class Store>
void SubtractRings(const RingModel& model, SampleMean& mean, Store store)
{
    for (int row = 0; row < mean.rows; ++row) {
        for (int column = 0; column < mean.columns; ++column) {
            const double dr = row - model.cy, dc = column - model.cx;
            const double r = std::sqrt(dr * dr + dc * dc);
            const int ring = static_cast<int>(r + 0.5);
            if (ring > model.lastRing || !model.HasModel(ring))
                continue;
            double& s = mean.At(row, column);
            s = s - model.Value(ring, r, RingAngle(dr, dc)) + kResidualLevel;
            store(row, column, s);
        }
    }
}

} // namespace ops
