#pragma once
// Automatic processing of a folder of frames: the lead object offered from
// the MPC report of earlier work, its label, the known-object search box and
// the step machine that the view's one-second timer drives. Each tick tests
// the steps 4, 3, 2, 1 in turn, each behind the view's busy flag, which the
// run of a frame keeps from its open to its solution; the view implements
// AutoProcessHost, through which the steps open, identify, measure, solve
// and search.
#include "ops/AutoProcessingJob.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CImageFrame;
class CProperties;

namespace ops {

inline constexpr const char* kMpcReportFile = "MpcReport.txt";
inline constexpr const char* kInvalidFolderMessage = "Invalid directory.";
// The open code of a load the user cancelled: it ends the run.
inline constexpr int kOpenCancelled = 21;
// Minutes after the last known-object search before a frame searches again.
inline constexpr double kSearchRenewMinutes = 20.0;

// The lead object's straight track, as the dialog offers it.
struct LeadTrack {
    std::string name; // 12 characters
    double mjd1 = 0, mjd2 = 0, ra1 = 0, ra2 = 0, dec1 = 0, dec2 = 0;
};

// The lead track from the bytes of an MPC report (records of 82 bytes):
// the last record's object paired with its earlier observation farthest
// from it in time, the earlier of the two as point 1. False when there are
// fewer than two records or no earlier observation of that object.
bool ParseLeadTrack(const char* data, std::size_t size, LeadTrack& track);
// The same from the file at path; false also when it cannot be read.
bool ReadLeadTrack(const std::string& path, LeadTrack& track);

// A designation blank-padded (or cut) to the 12 characters of an MPC line.
std::string PadDesignation(const std::string& name);
// The lead object's label, blank-padded to 34 characters: a numbered object
// (character 4 not blank) "MP -        (" + characters 0-4 + ")"; else a
// provisional one (character 11 not blank) 13 blanks + characters 5-11;
// else empty (no label).
std::string LeadLabel(const std::string& designation);

// The mid-exposure time of the frame as MJD, with the settings' clock
// correction.
double FrameMidExposureMjd(const CImageFrame& frame, const CProperties& settings);

// The field box [RA min, RA max (h), Dec min, Dec max (deg)] widened to
// twice its extent in each direction about its centre.
void WidenBox(const double box[4], double widened[4]);
// Whether the field box reaches outside the search box; RA compared as
// differences from the search box's centre taken into (-12, 12] h, so a box
// across 0 h is not taken for one on the far side of the sky.
bool LeavesBox(const double field[4], const double searchBox[4]);
// Whether the frame at mjd with field box field needs a new search after
// the last one.
bool NeedsNewSearch(const CAutoProcessingJob& job, double mjd, const double field[4]);

// What the steps use of the view.
class AutoProcessHost {
public:
    virtual ~AutoProcessHost() = default;
    // The view's tick busy flag for a step: taken when free or when the run
    // of the present frame keeps it (KeepStepHold); false when it is held
    // otherwise (by other work, or by a step still under way).
    virtual bool TakeStepHold() = 0;
    // The step ends with the run of its frame going on: the flag stays the
    // run's until a later step takes it again.
    virtual void KeepStepHold() = 0;
    // Frees the flag, the run's kept hold too.
    virtual void ReleaseStepHold() = 0;
    // Opens path into the current frame: 0 when read, 21 when the user
    // cancelled the load, else another code.
    virtual int OpenImageFile(const std::string& path) = 0;
    // The identification command (1 finished) and its last outcome
    // (1 identified); ForgetLastIdentification sets that to 0.
    virtual int Identify() = 0;
    virtual int LastFieldIdentified() const = 0;
    virtual void ForgetLastIdentification() = 0;
    // Whether an outside catalogue program is being waited for, and how many
    // such waits have ended with their identification run.
    virtual bool WaitingForCatalog() const = 0;
    virtual std::uint64_t FinishedCatalogWaits() const = 0;
    // Measures the marked objects: 1 when done.
    virtual int MeasureMarked() = 0;
    virtual CImageFrame* CurrentFrame() = 0;
    virtual const CProperties& Settings() const = 0;
    // The global plate solution of the frame, automatic.
    virtual void SolveGlobal(CImageFrame& frame) = 0;
    // Whether the ephemeris files for a field search are present.
    virtual bool EphemerisFilesFound() = 0;
    // Writes the field-search request of the frame (its present field box)
    // with the limiting magnitude; when written, answers it with the
    // ephemeris engine and marks the minor planets silently. True when the
    // request was written.
    virtual bool SearchKnownObjects(CImageFrame& frame, double limitMagnitude) = 0;
    virtual void SetQuietIdentify(bool quiet) = 0;
    virtual void SetAskField(int ask) = 0;
    virtual void StopTimer() = 0;
    virtual void Redraw() = 0;
};

// The refusal of a folder that holds no file matching mask.
std::string NothingToProcessMessage(const std::string& folder, const std::string& mask);

// Starts a run on the job's folder and mask (the other values already in
// the job): false when no file (folders and dots do not count) matches,
// nothing started, with the user's message in *refusal when given: "Invalid
// directory." when nothing at all matches, NothingToProcessMessage when only
// folders do (the dots of "*.*" in an empty folder). Otherwise step 1, more files, processed
// count 0, search forgotten; the host then sets its output files aside and
// starts the timer.
bool StartRun(CAutoProcessingJob& job, std::string* refusal = nullptr);

// One tick of the timer. The busy flag is kept past a tick while the run of
// the opened frame goes on (steps 2 to 4) and freed when it ends. A step that
// throws stops the run, frees the flag and passes the exception on.
void AutoProcessStep(CAutoProcessingJob& job, AutoProcessHost& host);

} // namespace ops
