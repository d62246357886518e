// The view's side of the frame-archive browser: the six developer-toolbar
// buttons that open the night's companion images and step through the
// archive (ops/ArchiveBrowser.h).
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"
#include "ops/ArchiveBrowser.h"
#include "reduction/PlateSolver.h"

namespace {

// Night steps of command 32935 before it gives up on finding a frame.
constexpr int kMaxNightSteps = 2000;

// The Sun's altitude is judged at the site of the settings block.
void SetSite(ops::CArchiveBrowser& browser, const CProperties& settings)
{
    const reduction::ObservingSite site = reduction::CPlateSolver::SiteFromSettings(settings);
    browser.SetSite(site.Latitude, site.Longitude);
}

} // namespace

void CorvelaView::OpenInNewFrameSlot(const std::string& path)
{
    CorvelaDoc& doc = m_document;
    doc.AddFrameSlot();
    if (OpenImageFile(path) != 0) {
        doc.CloseCurrentFrame();
        doc.CountLoadedFrames();
    }
    Invalidate();
}

void CorvelaView::OnOpenNightSum()
{
    const CImageFrame* frame = m_document.m_pCurrentFrame;
    const std::string base = frame ? ops::SourceBase(frame->m_strPath) : std::string();
    if (!base.empty())
        OpenInNewFrameSlot(base + "aSum.fts");
}

void CorvelaView::OnOpenSourceImage()
{
    const CImageFrame* frame = m_document.m_pCurrentFrame;
    const std::string path = ops::SourceImageOfBase(frame ? ops::SourceBase(frame->m_strPath) : std::string());
    if (!path.empty())
        OpenInNewFrameSlot(path);
}

void CorvelaView::OnOpenPpkImage()
{
    const CImageFrame* frame = m_document.m_pCurrentFrame;
    const std::string path = ops::FirstFileMatching((frame ? ops::SourceBase(frame->m_strPath) : std::string()) +
                                                    "?ppk.cmp");
    if (!path.empty())
        OpenInNewFrameSlot(path);
}

void CorvelaView::OpenArchiveFrame(const std::string& path)
{
    OpenImageFile(path);
    // The pattern goes on the current frame whatever the open returned.
    if (CImageFrame* frame = m_document.m_pCurrentFrame)
        m_archiveBrowser.PlacePattern(*frame);
    Invalidate();
}

void CorvelaView::OnArchiveNextNight()
{
    SetSite(m_archiveBrowser, m_properties);
    for (int step = 0; step < kMaxNightSteps; ++step) {
        const std::string path = m_archiveBrowser.NextNight(false);
        if (!path.empty()) {
            OpenArchiveFrame(path);
            return;
        }
        // An archive without nights has nothing to step through.
        if (m_archiveBrowser.m_nNightCount <= 0)
            return;
    }
}

void CorvelaView::OnArchivePreviousNight()
{
    SetSite(m_archiveBrowser, m_properties);
    const std::string path = m_archiveBrowser.NextNight(true);
    if (!path.empty())
        OpenArchiveFrame(path);
}

void CorvelaView::OnArchiveNextSubFolder()
{
    SetSite(m_archiveBrowser, m_properties);
    const std::string path = m_archiveBrowser.NextSubFolder();
    if (!path.empty())
        OpenArchiveFrame(path);
}
