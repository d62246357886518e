// Measuring what is marked on the current frame: marks with their linked
// companions, pairs of trail ends, or the star groups of the series'
// measurement profile; and the halo command the profiles use.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"
#include "ops/JobMachine.h"
#include "ops/NightSeries.h"
#include "platform/FailureMessages.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/ProgressTracker.h"
#include "reduction/ResultsFiles.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// One fit's objects, gathered as parallel arrays.
struct FitObjects {
    // Index i is the same object in all four arrays. Add appends to each of them together, so
    // Count can go by x alone, and the fit takes the arrays as bare pointers with that one count.
    std::vector<double> x, y, r;
    std::vector<int> catalogIndex;
    void Add(double px, double py, double pr, int index)
    {
        x.push_back(px);
        y.push_back(py);
        r.push_back(pr);
        catalogIndex.push_back(index);
    }
    int Count() const { return static_cast<int>(x.size()); }
};

} // namespace

// MeasureMarked can leave by a FileError; here that becomes the same result code a refused heading
// gives, so Tell has one condition for both. A stop by the user (0) counts as neither a failure
// nor a record lost.
void CorvelaView::OnMeasureMarked()
{
    platform::WorkInHand hand("Измерение отмеченных объектов не записано");
    int result = 1;
    try {
        result = MeasureMarked();
    } catch (const platform::FileError& error) {
        // With marks or trail points (the command's rule) the measurement
        // reads no file: what fails is a record it writes.
        platform::TellWriteFailure(error);
        result = ops::kMeasureNotRecorded;
    }
    hand.Tell(result == ops::kMeasureNotRecorded, "Объекты, чьё измерение не записано, остались отмеченными: устранив "
                                                  "причину, выполните «Измерить отмеченное» снова.");
    Invalidate();
}

// Returns 1 when done or when no frame is loaded, 0 when the progress was stopped, and passes any
// other code up unchanged. ExponentScan relies on 0 meaning a stop.
int CorvelaView::MeasureMarked()
{
    CImageFrame* current = m_document.m_pCurrentFrame;
    if (!current || !current->IsLoaded())
        return 1;
    CImageFrame& frame = *current;
    // Taken before any fit, so the rows this run appends begin at this index.
    const int firstRow = frame.m_nMeasuredObjects;
    int result = 1;
    // The series' profile is used only when the user left neither marks nor trail points. With
    // trail points alone both branches are passed over and MeasureTrails does the work.
    if (frame.m_nMarkedObjects > 0 || frame.m_nTrailPoints > 0) {
        if (frame.m_nMarkedObjects > 0)
            result = MeasureMarkedObjects(frame);
    } else {
        result = MeasureByProfile(frame);
    }
    if (result != 1)
        return result;
    result = MeasureTrails(frame);
    if (result != 1)
        return result;
    // Reached only when every step gave 1. Any earlier return leaves these counts alone, so a
    // stopped measurement can be run again on what is left.
    frame.m_nMarkedObjects = 0;
    frame.m_nCompanionLinks = 0;
    frame.m_nTrailPoints = 0;
    ReportUnmeasured(frame, firstRow);
    Invalidate();
    // IdentifyAndMeasureForSearch skips frames carrying this flag, so it must not be set on a
    // frame whose field is still unidentified.
    if (frame.m_bFieldIdentified)
        frame.m_bMarkedMeasured = 1;
    return 1;
}

// Makes one fit for each mark not yet used, taking its linked companions into the same fit. With
// marks 0, 1, 2 and a link 0-1, the first fit holds 0 and 1, the loop then skips 1, and mark 2 is
// fitted alone.
int CorvelaView::MeasureMarkedObjects(CImageFrame& frame)
{
    platform::CProgressTracker progress;
    reduction::ResultsAppender log(reduction::kSolutionLogFile);
    // Records without their heading would read as another measurement's.
    if (!log.Append("  0  0 \r\n  0  0 Measurement of marked objects\r\n"))
        return ops::kMeasureNotRecorded;
    MarkedObjectColumns& marks = frame.m_MarkedObjects;
    const int count = frame.m_nMarkedObjects;
    for (int i = 0; i < count; ++i) {
        if (!progress.Step(static_cast<double>(i) / count))
            return 0;
        // -1 in either coordinate means an earlier fit has used the mark up. This is also what
        // makes a rerun after a stop go on from the first mark not yet fitted.
        if (marks.x[i] == -1.0 || marks.y[i] == -1.0)
            continue;
        FitObjects objects;
        objects.Add(marks.x[i], marks.y[i], marks.radius[i], marks.catalogIndex[i]);
        // The marks this fit uses up, as they were: a record that cannot be
        // written leaves its objects marked.
        std::vector<std::pair<int, std::pair<double, double>>> used{{i, {marks.x[i], marks.y[i]}}};
        // A job measures the same marks again on its next frame.
        if (m_nJobState == 0)
            marks.x[i] = marks.y[i] = -1.0;
        const CompanionLinkColumns& links = frame.m_CompanionLinks;
        for (int k = 0; k < frame.m_nCompanionLinks; ++k) {
            // A link counts from either end, so it does not matter which of the two marks the loop
            // reaches first. The value stays -1 when the link does not concern mark i.
            int partner = -1;
            if (links.primary[k] == i)
                partner = links.companion[k];
            else if (links.companion[k] == i)
                partner = links.primary[k];
            // Besides links of other marks, this drops a link whose partner index lies past the
            // current marks, which would otherwise read a row that is not in use.
            if (partner < 0 || partner >= frame.m_nMarkedObjects)
                continue;
            objects.Add(marks.x[partner], marks.y[partner], marks.radius[partner], marks.catalogIndex[partner]);
            // The place has to be saved before the next line wipes it; the catch block below has
            // no other source for it.
            used.push_back({partner, {marks.x[partner], marks.y[partner]}});
            marks.x[partner] = marks.y[partner] = -1.0;
        }
        const int n = objects.Count();
        std::vector<double> rho(n, 0.0), theta(n, 0.0);
        m_profileFitter.Attach(&frame, ProfileGraphWindow(), &m_properties);
        int r = 0;
        try {
            r = MeasureWithSettings(0, objects.x.data(), objects.y.data(), objects.r.data(), n, rho.data(),
                                    theta.data(), objects.catalogIndex.data());
        } catch (const platform::FileError&) {
            // Backwards: a mark used twice gets the place it had first.
            for (auto at = used.rbegin(); at != used.rend(); ++at) {
                marks.x[at->first] = at->second.first;
                marks.y[at->first] = at->second.second;
            }
            // Passed on after the marks are back, so that OnMeasureMarked can tell the user and
            // its advice to measure again holds.
            throw;
        }
        if (r != 1)
            return r;
    }
    // Links refer to marks by row number, so they are dropped together with the marks.
    frame.m_nMarkedObjects = 0;
    frame.m_nCompanionLinks = 0;
    return 1;
}

// Trail points are taken in consecutive pairs, 2k and 2k+1 being the two ends of trail k. Five
// points make two trails, 0-1 and 2-3; the fifth belongs to no pair and goes when the count is
// reset.
int CorvelaView::MeasureTrails(CImageFrame& frame)
{
    if (frame.m_nTrailPoints < 2)
        return 1;
    const int trails = frame.m_nTrailPoints / 2;
    platform::CProgressTracker progress;
    const TrailPointColumns& points = frame.m_TrailPoints;
    for (int k = 0; k < trails; ++k) {
        if (!progress.Step(static_cast<double>(k) / trails))
            return 0;
        double x[2] = {points.x[2 * k], points.x[2 * k + 1]};
        double y[2] = {points.y[2 * k], points.y[2 * k + 1]};
        const double r[2] = {points.radius[2 * k], points.radius[2 * k + 1]};
        double rho[2] = {0, 0}, theta[2] = {0, 0};
        const int catalogIndex[2] = {-1, -1};
        m_profileFitter.Attach(&frame, ProfileGraphWindow(), &m_properties);
        // The object count is 1 although the arrays hold two points: with kind 2 both ends
        // describe a single object. The catalogue indices are -1 since no star is tied to a trail.
        const int result = MeasureWithSettings(2, x, y, r, 1, rho, theta, catalogIndex);
        if (result != 1)
            return result;
    }
    frame.m_nTrailPoints = 0;
    return 1;
}

// A missing or damaged profile is logged and still gives 1, so a run over many frames carries on
// past a series that cannot be measured.
int CorvelaView::MeasureByProfile(CImageFrame& frame)
{
    const std::string series = SeriesNameOf(frame.m_strPath);
    const bool partialFrame = frame.m_strPath.find(".mfk") != std::string::npos;
    MeasurementProfile profile;
    switch (ReadMeasurementProfile(platform::DataFolder() + "prf/" + series, partialFrame, profile)) {
    case ProfileRead::NotFound:
        // One line per change of series, however many frames follow.
        ops::ReportMissingProfile(series, m_strMissingProfile);
        return 1;
    case ProfileRead::Damaged:
        // Logged when the series differs from the last damaged one. Damaged series met in the
        // order A, A, B, A give three lines: A, B and A again.
        if (series != m_strDamagedProfile) {
            ops::AppendToErrorLog("Profile for " + series + " damaged\r\n");
            m_strDamagedProfile = series;
        }
        return 1;
    case ProfileRead::Read:
        break;
    }
    // A profile that reads well forgets the last complaint, so later damage is logged again even
    // for the same series.
    m_strDamagedProfile.clear();
    m_profileFitter.Attach(&frame, ProfileGraphWindow(), &m_properties);
    std::vector<double> x(profile.components, 0.0), y(profile.components, 0.0);
    if (!LocateProfileGroup(frame, profile, partialFrame, x, y))
        return 1;
    return RunMeasurementProfile(profile, x, y);
}

bool CorvelaView::LocateProfileGroup(CImageFrame& frame, const MeasurementProfile& profile, bool partialFrame,
                                     std::vector<double>& x, std::vector<double>& y)
{
    const int n = profile.components;
    if (!partialFrame) {
        m_profileFitter.FindGroupOnFrame(profile.rho, profile.theta, n, x.data(), y.data());
        return true;
    }
    // The search mark is one of the marks stored before the series; the
    // frame's own marks go once the group is found.
    // Only rows the frame holds can be searched.
    frame.m_nMarkedObjects = std::clamp(m_nStoredMarkCount, 0, static_cast<int>(frame.m_MarkedObjects.Capacity()));
    m_profileFitter.FindGroupNearMark(profile.rho, profile.theta, n, x.data(), y.data());
    // Halo entries append marks of their own, and OnRemoveHalo takes row 0 as the halo, so the
    // search marks must be gone before the first of them.
    frame.m_nMarkedObjects = 0;
    return true;
}

// Star groups measured from profile files go to the profile logs
// (data/pxkrd.res and the group's own pxk<name>.res), not to orvela.log.
constexpr int kProfileLogs = 0;

int CorvelaView::RunMeasurementProfile(const MeasurementProfile& profile, const std::vector<double>& x,
                                       const std::vector<double>& y)
{
    CImageFrame* current = m_document.m_pCurrentFrame;
    if (!current || !current->IsLoaded())
        return 1;
    CImageFrame& frame = *current;
    const int n = profile.components;
    if (static_cast<int>(x.size()) < n || static_cast<int>(y.size()) < n)
        return 1;
    for (const ProfileEntry& e : profile.entries) {
        // A halo entry uses the common fields differently: count is the index of its first
        // component, and exponent, rounded down, that of its second. An exponent of 3.0 picks
        // component 3.
        if (e.halo) {
            const int second = SaturatedFloor(e.exponent);
            // OnRemoveHalo takes no arguments and reads the frame's marks, so the three components
            // are handed over as marks, the halo's own first.
            frame.AddMarkedObject(x[e.count], y[e.count], e.radius);
            frame.AddMarkedObject(x[second], y[second], e.haloRadius1);
            frame.AddMarkedObject(x[e.haloComponent2], y[e.haloComponent2], e.haloRadius2);
            OnRemoveHalo();
            continue;
        }
        // The entry covers components first to first + count - 1: first 2 and count 3 take 2, 3
        // and 4. Copies are made because the fit wants writable coordinates and later entries need
        // the located ones unchanged.
        std::vector<double> ox(x.begin() + e.first, x.begin() + e.first + e.count);
        std::vector<double> oy(y.begin() + e.first, y.begin() + e.first + e.count);
        std::vector<double> rho(std::max(n, e.count), 0.0), theta(std::max(n, e.count), 0.0);
        std::vector<int> catalogIndex(e.count, -1);
        m_profileFitter.Attach(&frame, ProfileGraphWindow(), &m_properties);
        // Calls the fitter directly, not through MeasureWithSettings, because exponent and
        // switches come from the profile entry instead of the user's settings.
        const int result = m_profileFitter.Measure(&e.exponent, e.switches[0], e.switches[1], e.switches[2],
                                                   e.switches[3], e.switches[4], 0, ox.data(), oy.data(),
                                                   e.radii.data(), e.count, rho.data(), theta.data(),
                                                   catalogIndex.data(), kProfileLogs, e.circleMinusSecond);
        if (result != 1)
            return result;
    }
    return 1;
}

void CorvelaView::OnRemoveHalo()
{
    CImageFrame* frame = m_document.m_pCurrentFrame;
    if (!frame || !frame->IsLoaded() || frame->m_nMarkedObjects <= 0)
        return;
    MarkedObjectColumns& marks = frame->m_MarkedObjects;
    const int count = frame->m_nMarkedObjects;
    m_profileFitter.Attach(frame, ProfileGraphWindow(), &m_properties);
    // Working copies, so whatever the subtraction does to its arrays cannot reach the marks that
    // remain to be measured.
    std::vector<double> r(marks.radius.begin(), marks.radius.begin() + count);
    std::vector<double> x(marks.x.begin(), marks.x.begin() + count);
    std::vector<double> y(marks.y.begin(), marks.y.begin() + count);
    SubtractHalo(r, x, y);
    // The halo's own mark goes; the others stay to be measured.
    auto dropFirst = [count](auto& column) { std::move(column.begin() + 1, column.begin() + count, column.begin()); };
    dropFirst(marks.x);
    dropFirst(marks.y);
    dropFirst(marks.radius);
    dropFirst(marks.catalogIndex);
    --frame->m_nMarkedObjects;
    Invalidate();
}

void CorvelaView::SubtractHalo(std::vector<double>& radii, std::vector<double>& x, std::vector<double>& y)
{
    // The shortest array sets the count, so the fitter is never pointed past the end of one of
    // them.
    const int count = static_cast<int>(std::min({radii.size(), x.size(), y.size()}));
    m_profileFitter.SubtractRadialProfile(radii.data(), count, x.data(), y.data(), 10);
}
