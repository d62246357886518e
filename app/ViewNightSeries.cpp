// The view's side of the night-series measurement: the stages run on the
// current frame through ops/NightSeries.h, and command 32802 steps through
// the series of the current folder.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"
#include "ops/NightSeries.h"
#include "platform/File.h"
#include "platform/Folders.h"

#include <algorithm>
#include <vector>

namespace {

// The view as the series stages see it.
class ViewSeriesHost : public ops::NightSeriesHost {
public:
    explicit ViewSeriesHost(CorvelaView& view) : m_view(view) {}
    // Looked up on each call, so after OpenSeriesFile a stage gets whichever frame is current by
    // then.
    CImageFrame* SeriesFrame() override { return m_view.GetDocument()->m_pCurrentFrame; }
    int OpenSeriesFile(const std::string& path) override { return m_view.OpenImageFile(path); }
    int MeasureSeriesMarks() override { return m_view.MeasureMarked(); }
    void RefreshSeriesDisplay() override
    {
        // Levels need a loaded frame, but the repaint below is requested either way.
        if (CImageFrame* frame = SeriesFrame(); frame && frame->IsLoaded())
            frame->ComputeDisplayLevels(m_view.m_properties.m_nAutoContrastStyle);
        m_view.Invalidate();
    }
    void RedrawSeries() override { m_view.Invalidate(); }
    // Handed out by reference: what a stage writes here lands in the view's own member and
    // outlasts this host.
    std::string& MissingProfileNight() override { return m_view.m_strMissingProfile; }

private:
    CorvelaView& m_view;
};

} // namespace

bool CorvelaView::ProcessMfkSeries(const std::string& folder)
{
    ViewSeriesHost host(*this);
    return ops::ProcessMfkSeries(host, folder);
}

void CorvelaView::OnOpenNextSeriesWithPattern()
{
    std::string path;
    // The finder and the last series name are view members, so the stepping position carries over
    // between commands.
    if (!ops::NextSeriesFile(m_fileFinder, m_strLastSeries, path)) {
        ShowMessageDialog(ops::kNoFilesMessage);
        return;
    }
    OpenImageFile(path);
    CImageFrame* frame = m_document.m_pCurrentFrame;
    if (!frame || !frame->IsLoaded())
        return;
    platform::File profile;
    // Without a readable profile for the series, the frame just stays open, unmeasured and without
    // a message.
    if (!profile.TryOpen(platform::DataFolder() + "prf/" + SeriesNameOf(path) + ".prf", platform::File::Mode::Read))
        return;
    CompanionPattern pattern;
    if (!ReadCompanionPattern(profile, ops::kMaxNightPoints, pattern))
        return;
    const int n = pattern.points;
    // DrawOverlays skips rows whose x is not above 0, so a point the fitter leaves at 0 gets no
    // mark.
    std::vector<double> x(n, 0.0), y(n, 0.0);
    m_profileFitter.Attach(frame, ProfileGraphWindow(), &m_properties);
    m_profileFitter.FindGroupOnFrame(pattern.rho.data(), pattern.theta.data(), n, x.data(), y.data());
    MeasuredObjectColumns& measured = frame->m_MeasuredObjects;
    // Must precede the copies, which do not check bounds. Columns only grow: 5 points with
    // capacity 3 ask for 5, while capacity 10 stays and the count of 5 limits the rows used.
    if (measured.Capacity() < static_cast<std::size_t>(n))
        measured.Resize(static_cast<std::size_t>(n));
    frame->m_nMeasuredObjects = n;
    std::copy(x.begin(), x.end(), measured.x.begin());
    std::copy(y.begin(), y.end(), measured.y.begin());
    Invalidate();
}
