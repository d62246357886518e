/*
 * Drives an automatic run over the image files of a folder as a small state machine kept in the
 * job. StartRun checks the folder and sets step 1; each later call of AutoProcessStep carries out
 * the current step: 1 opens a file, 2 identifies and marks it, 3 measures, 4 solves and leads back
 * to 1, while 0 means stopped. The work on images is done by the host, and the job carries what
 * must survive between calls. The functions at the top read the lead object's track from
 * fixed-length records and compare sky boxes for the known-object search.
 */
#include "ops/AutoProcessing.h"

#include "astro/Angles.h"
#include "astro/Dates.h"
#include "catalog/IdentifyRequest.h"
#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"
#include "platform/FileFinder.h"
#include "platform/TextLines.h"
#include "settings/Properties.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace ops {

namespace {

// Records are found by multiplying with this length, so a line of another length would shift the
// fields of those after it.
constexpr std::size_t kRecordBytes = 82;
constexpr std::size_t kDesignationLength = 12;
constexpr std::size_t kLabelLength = 34;

// Times are in days, right ascension in hours and declination in degrees.
struct ReportRecord {
    std::string name;
    double mjd = 0, ra = 0, dec = 0;
};

// The C library's number reading on exactly the bytes [first, last] of a
// record (the neighbouring fields never run into it).
std::string Bytes(const char* record, std::size_t first, std::size_t last)
{
    // The last index is included: 15 to 18 are four characters.
    return std::string(record + first, last - first + 1);
}

ReportRecord ReadRecord(const char* r)
{
    ReportRecord out;
    out.name.assign(r, kDesignationLength);
    const int year = platform::CrtAtoi(Bytes(r, 15, 18));
    const int month = platform::CrtAtoi(Bytes(r, 20, 21));
    const double day = platform::CrtAtof(Bytes(r, 23, 30));
    out.ra = platform::CrtAtoi(Bytes(r, 32, 33)) + platform::CrtAtoi(Bytes(r, 35, 36)) / 60.0 +
             platform::CrtAtof(Bytes(r, 37, 43)) / 3600.0;
    out.dec = platform::CrtAtoi(Bytes(r, 45, 46)) + platform::CrtAtoi(Bytes(r, 48, 49)) / 60.0 +
              platform::CrtAtof(Bytes(r, 51, 55)) / 3600.0;
    // The sign stands in its own column and is applied to the finished sum, so -00 30 00 becomes
    // -0.5 and not 0.5.
    if (r[44] == '-')
        out.dec = -out.dec;
    const double whole = std::floor(day);
    // A day field of garbage gives a date no object was seen at; it must
    // still be a number the date routine can take.
    const int wholeDay = std::isfinite(whole) && std::fabs(whole) < 1e6 ? static_cast<int>(whole) : 0;
    const double fraction = std::isfinite(day - whole) ? day - whole : 0.0;
    // The day carries its time as a fraction: 17.25 is passed on as day 17 and 6 hours.
    out.mjd = astro::ModifiedJulianDate(wholeDay, month, year, fraction * 24.0);
    return out;
}

char At(const std::string& s, std::size_t i)
{
    return i < s.size() ? s[i] : ' ';
}

} // namespace

// Builds a track from two records of one object: the last complete record, and the one of the same
// designation farthest from it in time, which gives the longest base. A remainder shorter than a
// record is left out by the division. track is written only on success.
bool ParseLeadTrack(const char* data, std::size_t size, LeadTrack& track)
{
    const std::size_t n = size / kRecordBytes;
    if (n <= 1)
        return false;
    const ReportRecord last = ReadRecord(data + (n - 1) * kRecordBytes);
    bool found = false;
    ReportRecord best;
    double widest = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const char* r = data + i * kRecordBytes;
        if (std::string(r, kDesignationLength) != last.name)
            continue;
        const ReportRecord record = ReadRecord(r);
        const double diff = std::fabs(record.mjd - last.mjd);
        // Starting from 0 with a strict comparison, a record of the same time as the last one is
        // not accepted; a track that is returned has mjd1 earlier than mjd2.
        if (diff > widest) {
            widest = diff;
            best = record;
            found = true;
        }
    }
    if (!found)
        return false;
    // The records need not be in order of time, so the earlier of the two is put first here.
    const bool bestLater = best.mjd >= last.mjd;
    const ReportRecord& p1 = bestLater ? last : best;
    const ReportRecord& p2 = bestLater ? best : last;
    track.name = last.name;
    track.mjd1 = p1.mjd;
    track.mjd2 = p2.mjd;
    track.ra1 = p1.ra;
    track.ra2 = p2.ra;
    track.dec1 = p1.dec;
    track.dec2 = p2.dec;
    return true;
}

bool ReadLeadTrack(const std::string& path, LeadTrack& track)
{
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes))
        return false;
    return ParseLeadTrack(bytes.data(), bytes.size(), track);
}

std::string PadDesignation(const std::string& name)
{
    // Gives exactly 12 characters, longer names cut and shorter ones filled with blanks, so that
    // the fixed positions in LeadLabel exist.
    std::string out = name.substr(0, kDesignationLength);
    out.resize(kDesignationLength, ' ');
    return out;
}

std::string LeadLabel(const std::string& designation)
{
    const std::string d = PadDesignation(designation);
    std::string label;
    // A character at index 4 means a number: "00433" gives "(00433)" behind the prefix. Otherwise
    // the seven characters from index 5 are used behind 13 blanks, as many as the prefix has, so
    // both kinds start in the same column. With neither place filled there is no label.
    if (At(d, 4) != ' ')
        label = "MP -        (" + d.substr(0, 5) + ")";
    else if (At(d, 11) != ' ')
        label = std::string(13, ' ') + d.substr(5, 7);
    else
        return {};
    if (label.size() < kLabelLength)
        label.resize(kLabelLength, ' ');
    return label;
}

double FrameMidExposureMjd(const CImageFrame& frame, const CProperties& settings)
{
    return astro::ModifiedJulianDate(frame.m_nDay, frame.m_nMonth, frame.m_nYear,
                                     astro::MidExposureHours(frame.m_nHour, frame.m_nMinute, frame.m_dSecond,
                                                             frame.m_nExposure, settings.m_dTimeCorrection));
}

void WidenBox(const double box[4], double widened[4])
{
    // Doubles the extent about the same centre: 10 to 12 has centre 11 and half-width 1, and
    // becomes 9 to 13. Right ascension is not wrapped, so a limit may fall below 0 or pass 24.
    for (int axis = 0; axis < 2; ++axis) {
        const double lo = box[2 * axis], hi = box[2 * axis + 1];
        const double c = (lo + hi) / 2.0;
        const double h = std::fabs(c - lo);
        widened[2 * axis] = c - 2.0 * h;
        widened[2 * axis + 1] = c + 2.0 * h;
    }
}

bool LeavesBox(const double field[4], const double box[4])
{
    // Right ascension is judged by its offset from the centre of the box, because a widened box
    // can cross 0 h; declination has no such turn and is compared directly.
    const double c = (box[0] + box[1]) / 2.0;
    const double half = (box[1] - box[0]) / 2.0;
    const double west = astro::HourDifference(field[0] - c), east = astro::HourDifference(field[1] - c);
    // East of the box, west of it, or straddling the far side of the sky.
    return west < -half || east > half || east < west || field[2] < box[2] || field[3] > box[3];
}

bool NeedsNewSearch(const CAutoProcessingJob& job, double mjd, const double field[4])
{
    // The difference is in days, so 24 * 60 makes it minutes: 0.01 day is 14.4. Either too much
    // time or a field outside the searched box is enough.
    return std::fabs(mjd - job.m_dSearchMjd) * 24.0 * 60.0 > kSearchRenewMinutes || LeavesBox(field, job.m_searchBox);
}

std::string NothingToProcessMessage(const std::string& folder, const std::string& mask)
{
    return "В папке " + folder + " нет файлов по маске " + mask +
           ": обрабатывать нечего, выходные файлы не тронуты.";
}

bool StartRun(CAutoProcessingJob& job, std::string* refusal)
{
    job.m_bSearchDone = 0;
    job.m_bHeldForCatalog = 0;
    job.m_nProcessed = 0;
    const std::string pattern = job.m_strFolder + "/" + job.m_strMask;
    // The dots of "*.*" match in any folder; a run needs a file to open,
    // or it would set the results aside for nothing.
    bool anyFile = false;
    for (const platform::FoundFile& entry : platform::ListFiles(pattern))
        anyFile = anyFile || !(entry.attributes & platform::kAttributeDirectory);
    // Leaves the finder open on the first match, where OpenStep goes on. The separate listing
    // above does not move it.
    if (!job.m_fileFinder.FindFile(pattern)) {
        if (refusal)
            *refusal = kInvalidFolderMessage;
        return false;
    }
    if (!anyFile) {
        job.m_fileFinder.Close();
        if (refusal)
            *refusal = NothingToProcessMessage(job.m_strFolder, job.m_strMask);
        return false;
    }
    // Set only after both checks, so a refused start does not set a run going.
    job.m_nStep = 1;
    job.m_bMoreFiles = 1;
    return true;
}

namespace {

void Stop(CAutoProcessingJob& job, AutoProcessHost& host)
{
    // No entry of the step table has 0, so further calls do nothing until StartRun sets 1. The
    // quiet mode turned on by IdentifyStep is turned off again here.
    job.m_nStep = 0;
    job.m_bHeldForCatalog = 0;
    host.StopTimer();
    host.SetQuietIdentify(false);
    host.SetAskField(1);
    host.Redraw();
}

void SolveStep(CAutoProcessingJob& job, AutoProcessHost& host)
{
    CImageFrame* frame = host.CurrentFrame();
    // A frame that fails one of these conditions is not solved, but the run still goes on to the
    // next file.
    if (frame && frame->IsLoaded() && frame->m_nMeasuredObjects > 0 && frame->m_nIdentifiedObjects > 3 &&
        frame->m_nUnidentifiedObjects > 0)
        host.SolveGlobal(*frame);
    // OpenStep clears the flag while it opens the last entry, so the run ends here once that frame
    // has been through its steps.
    if (!job.m_bMoreFiles) {
        Stop(job, host);
        return;
    }
    job.m_nStep = 1;
    host.Redraw();
}

void MeasureStep(CAutoProcessingJob& job, AutoProcessHost& host)
{
    if (host.MeasureMarked() != 1) {
        Stop(job, host);
        return;
    }
    job.m_nStep = 4;
}

void MarkLeadObject(const CAutoProcessingJob& job, CImageFrame& frame, const CProperties& settings, double mjd)
{
    double raMinutes = 0, decArcmin = 0;
    identify::LeadPosition(job, mjd, raMinutes, decArcmin);
    // Starts off the frame, so that a conversion which sets nothing marks nothing. The negated
    // test below also rejects NaN.
    double x = -1, y = -1;
    frame.SkyToPixel(raMinutes / 60.0, decArcmin / 60.0, x, y);
    if (!(x >= 0 && x < frame.m_nCols && y >= 0 && y < frame.m_nRows))
        return;
    frame.AddMarkedObject(x, y, settings.m_nAperture);
    const std::string label = LeadLabel(job.m_strLeadName);
    if (!label.empty())
        frame.AddObjectLabel(platform::TruncToInt(x), platform::TruncToInt(y), label.c_str());
}

void SearchKnownObjects(CAutoProcessingJob& job, AutoProcessHost& host, CImageFrame& frame, double mjd)
{
    // The host searches the area given by the frame's own limits. They are widened for the call
    // and put back afterwards, so that later steps see the real field; the wide box is remembered,
    // and following frames inside it need no search of their own.
    const double own[4] = {frame.m_dRaMin, frame.m_dRaMax, frame.m_dDecMin, frame.m_dDecMax};
    double widened[4];
    WidenBox(own, widened);
    frame.m_dRaMin = widened[0];
    frame.m_dRaMax = widened[1];
    frame.m_dDecMin = widened[2];
    frame.m_dDecMax = widened[3];
    if (host.SearchKnownObjects(frame, job.m_dLimitMagnitude)) {
        host.Redraw();
        job.m_bSearchDone = 1;
    }
    // Time and box are stored even when the search gave nothing, so NeedsNewSearch measures from
    // the last attempt.
    job.m_dSearchMjd = mjd;
    for (int i = 0; i < 4; ++i)
        job.m_searchBox[i] = widened[i];
    frame.m_dRaMin = own[0];
    frame.m_dRaMax = own[1];
    frame.m_dDecMin = own[2];
    frame.m_dDecMax = own[3];
}

// Items 2 to 6 of step 2, once the identification of the file has run.
void MarkStep(CAutoProcessingJob& job, AutoProcessHost& host)
{
    CImageFrame* frame = host.CurrentFrame();
    // A file without an identified field is counted and left: step 1 skips measuring and solving
    // and goes on to the next file.
    if (host.LastFieldIdentified() != 1 || !frame) {
        ++job.m_nProcessed;
        job.m_nStep = 1;
        host.Redraw();
        return;
    }
    const CProperties& settings = host.Settings();
    const double mjd = FrameMidExposureMjd(*frame, settings);
    if (job.m_bMarkLeadObject)
        MarkLeadObject(job, *frame, settings, mjd);
    if (job.m_bKnownObjects) {
        const double field[4] = {frame->m_dRaMin, frame->m_dRaMax, frame->m_dDecMin, frame->m_dDecMax};
        if (job.m_nProcessed == 0) {
            if (host.EphemerisFilesFound()) {
                SearchKnownObjects(job, host, *frame, mjd);
            } else {
                job.m_dSearchMjd = mjd;
                WidenBox(field, job.m_searchBox);
            }
        } else if (job.m_bSearchDone && NeedsNewSearch(job, mjd, field)) {
            // Later files search only when an earlier search has succeeded and its time or box no
            // longer covers them.
            SearchKnownObjects(job, host, *frame, mjd);
        }
    }
    ++job.m_nProcessed;
    job.m_nStep = 3;
}

void IdentifyStep(CAutoProcessingJob& job, AutoProcessHost& host)
{
    if (job.m_bHeldForCatalog) {
        // The file's own extract is still being fetched; measuring now would
        // use the previous one.
        if (host.WaitingForCatalog() && host.FinishedCatalogWaits() == job.m_nSeenCatalogWaits)
            return;
        job.m_bHeldForCatalog = 0;
        MarkStep(job, host);
        return;
    }
    host.SetQuietIdentify(true);
    // Taken before Identify, so that a wait which begins and ends inside that call shows as a
    // changed count and does not hold the file.
    const std::uint64_t waitsBefore = host.FinishedCatalogWaits();
    if (host.Identify() != 1) {
        Stop(job, host);
        return;
    }
    if (host.WaitingForCatalog() && host.FinishedCatalogWaits() == waitsBefore) {
        // A wait that ends without an identification leaves the file
        // unidentified rather than judged by an earlier frame.
        host.ForgetLastIdentification();
        job.m_bHeldForCatalog = 1;
        // The count is kept so that the next calls can tell the end of this wait even if another
        // one has begun by then.
        job.m_nSeenCatalogWaits = waitsBefore;
        return;
    }
    MarkStep(job, host);
}

// The busy flag that a step took, past the step: kept while the run of its
// frame goes on (opened and not yet solved, steps 2 to 4), so that nothing
// loads another image into the frame between the ticks of its run; freed
// when that run ends, whichever way the step is left.
class StepHold {
public:
    StepHold(const CAutoProcessingJob& job, AutoProcessHost& host) : m_job(job), m_host(host) {}
    ~StepHold()
    {
        // Reads the step through the reference as the step has left it, not as it was when the
        // hold was taken.
        if (m_job.m_nStep >= 2)
            m_host.KeepStepHold();
        else
            m_host.ReleaseStepHold();
    }
    StepHold(const StepHold&) = delete;
    StepHold& operator=(const StepHold&) = delete;

private:
    const CAutoProcessingJob& m_job;
    AutoProcessHost& m_host;
};

void OpenStep(CAutoProcessingJob& job, AutoProcessHost& host)
{
    if (!job.m_bMoreFiles) {
        Stop(job, host);
        return;
    }
    // The result tells only whether another entry follows; the current one is still used below,
    // also when it is the last.
    job.m_bMoreFiles = job.m_fileFinder.FindNextFile() ? 1 : 0;
    if (!job.m_fileFinder.IsDirectory()) {
        const int code = host.OpenImageFile(job.m_fileFinder.GetFilePath());
        if (code == kOpenCancelled) {
            Stop(job, host);
            return;
        }
        // Any other code leaves step 1 in place, and the next call tries the next entry.
        if (code == 0)
            job.m_nStep = 2;
    }
}

} // namespace

void AutoProcessStep(CAutoProcessingJob& job, AutoProcessHost& host)
{
    // Listed from 4 down to 1, so a step that moves on by one waits for the next call, its entry
    // being already passed. A return to 1 is met later in the same loop, and the next file is
    // opened at once.
    const struct {
        int step;
        void (*run)(CAutoProcessingJob&, AutoProcessHost&);
    } steps[] = {{4, SolveStep}, {3, MeasureStep}, {2, IdentifyStep}, {1, OpenStep}};
    for (const auto& s : steps) {
        // The step is compared first, so the hold is asked for only when there is work. If it is
        // refused, the step stays and is tried again at the next call.
        if (job.m_nStep != s.step || !host.TakeStepHold())
            continue;
        // Declared outside the try block, so it is destroyed after Stop has set step 0 in the
        // handler, and the hold is then released.
        StepHold hold(job, host);
        try {
            s.run(job, host);
        } catch (...) {
            // The run cannot go on from a step it did not finish.
            Stop(job, host);
            throw;
        }
    }
}

} // namespace ops
