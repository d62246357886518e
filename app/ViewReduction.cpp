// Command 32846: image-to-image reduction of the loaded frames onto the
// current one.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"

void CorvelaView::OnUpdateReduction(platform::ui::CmdUI& ui)
{
    ui.Enable(m_document.m_nLoadedFrames > 1);
}

void CorvelaView::OnReduction()
{
    CorvelaDoc& doc = m_document;
    if (!doc.m_pCurrentFrame)
        return;
    // The pass walks by slot: two frames of the same path must not end it
    // early, and it cannot go round for ever.
    const int reference = doc.m_nCurrent;
    int visited = 0;
    do {
        m_bQuietIdentify = 1;
        if (Identify() != 1)
            return;
        // An outside catalogue program now holds the identification, which
        // comes back when it ends: the frames cannot be matched meanwhile.
        if (m_bWaitCatalog)
            return;
        if (MeasureMarked() != 1)
            return;
        OnNextImage();
        ++visited;
    } while (doc.m_nCurrent != reference && visited < doc.SlotCount());
    doc.ReduceFrameToFrame();
    doc.ResampleOntoReference();
    Invalidate();
}
