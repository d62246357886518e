// Command 32846: image-to-image reduction of the loaded frames onto the
// current one.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewFrameWalks.h"
#include "frame/ImageFrame.h"

void CorvelaView::OnUpdateReduction(platform::ui::CmdUI& ui)
{
    ui.Enable(m_document.m_nLoadedFrames > 1);
}

void CorvelaView::OnReduction()
{
    CorvelaDoc& doc = m_document;
    if (!doc.m_pCurrentFrame)
        return;
    const bool complete = ops::WalkOpenImages(ViewFrameWalker(*this, doc), [this](CImageFrame&) {
        m_identifying.quiet = 1;
        if (Identify() != 1)
            return false;
        // An outside catalogue program now holds the identification, which
        // comes back when it ends: the frames cannot be matched meanwhile.
        if (m_bWaitCatalog)
            return false;
        return MeasureMarked() == 1;
    });
    if (!complete)
        return;
    doc.ReduceFrameToFrame();
    doc.ResampleOntoReference();
    Invalidate();
}
