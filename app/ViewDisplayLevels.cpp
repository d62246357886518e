// The view's side of the display-levels dialog and of the profile graph.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"

using namespace platform::ui;

// Keeps a frame's display background and range in step with the levels dialog, and opens and
// closes the profile graph. OnDisplayLevels loads the dialog and keeps a copy of the current
// frame's levels; the messages routed here then copy the dialog's values into a frame, and OK or
// Cancel ends the session by clearing m_pLevelsFrame. Frames remembered by the dialog or the view
// are matched against the document's before being written to. The graph window is also known to
// m_profileFitter, so both pointers must be dropped together.
void CorvelaView::InstallDisplayWindowMessages()
{
    auto& messages = MessagesOf(this);
    const std::pair<unsigned, void (CorvelaView::*)()> handlers[] = {
        {WM_DISPLAY_LEVELS_OK, &CorvelaView::OnDisplayLevelsOk},
        {WM_DISPLAY_LEVELS_CANCEL, &CorvelaView::OnDisplayLevelsCancel},
        {WM_DISPLAY_LEVELS_CHANGED, &CorvelaView::OnDisplayLevelsChanged},
        {WM_DISPLAY_LEVELS_AUTO, &CorvelaView::OnDisplayLevelsAuto},
    };
    // The init-capture copies the member pointer into the lambda: the handlers array is gone once
    // this function returns, while the message table goes on calling the lambda.
    for (const auto& [message, handler] : handlers)
        messages.On(message, [this, handler = handler](WParam, LParam) -> LResult {
            (this->*handler)();
            return 0;
        });
}

// Returns the frame if it still sits in one of the document's slots, otherwise null. Only
// addresses are compared, so a pointer to a frame closed meanwhile can be passed in without being
// dereferenced.
CImageFrame* CorvelaView::DocumentFrame(CImageFrame* frame) const
{
    if (!frame)
        return nullptr;
    for (int i = 0; i < m_document.SlotCount(); ++i)
        if (m_document.Slot(i) == frame)
            return frame;
    return nullptr;
}

void CorvelaView::OnDisplayLevels()
{
    CDisplayLevelsDialog& dialog = *m_pDisplayLevelsDialog;
    // An open dialog is only brought forward. Running the rest again would overwrite the kept
    // levels with already edited ones, and Cancel could no longer bring back the first.
    if (dialog.HasWindow() && dialog.isVisible()) {
        dialog.raise();
        dialog.activateWindow();
        return;
    }
    CImageFrame& frame = *m_document.m_pCurrentFrame;
    dialog.SetParameters(frame.m_dMinValue, frame.m_dDisplayBackground, frame.m_dDisplayRange, frame.m_dMaxValue,
                         frame.m_dBZero, frame.m_dBScale, m_properties.m_nAutoContrastStyle);
    m_pLevelsFrame = &frame;
    m_dKeptBackground = frame.m_dDisplayBackground;
    m_dKeptRange = frame.m_dDisplayRange;
    // The dialog gets the address of the document's current-frame pointer, not the frame itself,
    // so a later step to another frame is visible to it.
    dialog.Create(&m_document.m_pCurrentFrame);
}

void CorvelaView::OnDisplayLevelsOk()
{
    CDisplayLevelsDialog& dialog = *m_pDisplayLevelsDialog;
    dialog.DestroyWindow();
    // The levels belong to the frame the dialog holds, even when the user
    // has stepped to another one since its last change.
    if (CImageFrame* frame = DocumentFrame(dialog.Frame())) {
        frame->m_dDisplayBackground = dialog.GetBackground();
        frame->m_dDisplayRange = dialog.GetRange();
    }
    // The contrast style is stored on OK alone; Changed and Cancel leave the properties as they
    // were.
    m_properties.m_nAutoContrastStyle = static_cast<std::int16_t>(dialog.GetStyle());
    m_properties.Save();
    m_pLevelsFrame = nullptr;
    Invalidate();
}

void CorvelaView::OnDisplayLevelsCancel()
{
    CDisplayLevelsDialog& dialog = *m_pDisplayLevelsDialog;
    dialog.DestroyWindow();
    // The kept levels go back only into the frame they were taken from; a
    // frame the dialog took over later gets back its own levels of then
    // (the dialog's saved copies, which Cancel has restored).
    if (CImageFrame* kept = DocumentFrame(m_pLevelsFrame)) {
        kept->m_dDisplayBackground = m_dKeptBackground;
        kept->m_dDisplayRange = m_dKeptRange;
    }
    CImageFrame* current = m_document.m_pCurrentFrame;
    // Opened on frame A and stepped to B: A gets the kept pair above, B the dialog's values here.
    // If A is still current, the first test fails and the kept pair stands.
    if (current != m_pLevelsFrame && current == dialog.Frame()) {
        current->m_dDisplayBackground = dialog.GetBackground();
        current->m_dDisplayRange = dialog.GetRange();
    }
    m_pLevelsFrame = nullptr;
    Invalidate();
}

void CorvelaView::OnDisplayLevelsChanged()
{
    const CDisplayLevelsDialog& dialog = *m_pDisplayLevelsDialog;
    if (CImageFrame* frame = DocumentFrame(dialog.Frame())) {
        frame->m_dDisplayBackground = dialog.GetBackground();
        frame->m_dDisplayRange = dialog.GetRange();
    }
    Invalidate();
}

void CorvelaView::OnDisplayLevelsAuto()
{
    CDisplayLevelsDialog& dialog = *m_pDisplayLevelsDialog;
    CImageFrame& frame = *m_document.m_pCurrentFrame;
    // Here the levels flow the other way: the frame is adjusted first, by the style picked in the
    // dialog, and the dialog is then reloaded from the frame.
    frame.ApplyAutoContrast(dialog.GetStyle());
    dialog.SetParameters(frame.m_dMinValue, frame.m_dDisplayBackground, frame.m_dDisplayRange, frame.m_dMaxValue,
                         frame.m_dBZero, frame.m_dBScale, m_properties.m_nAutoContrastStyle);
    PostMessage(&dialog, WM_DISPLAY_LEVELS_AUTO);
    Invalidate();
}

void CorvelaView::OnProfileGraph()
{
    m_bProfileGraph = m_bProfileGraph ? 0 : 1;
    if (m_bProfileGraph) {
        if (!m_pProfileGraph) {
            m_pProfileGraph = std::make_unique<CProfileGraphDialog>(this, this);
            m_pProfileGraph->Create();
        }
    } else {
        ReleaseProfileGraph();
    }
}

void CorvelaView::OnProfileGraphClosed()
{
    // Set to 0, not toggled, because the window itself reports the closing.
    m_bProfileGraph = 0;
    ReleaseProfileGraph();
}

// Serves both the toggle and the window's own closing; with no graph left, a second call does
// nothing.
void CorvelaView::ReleaseProfileGraph()
{
    if (!m_pProfileGraph)
        return;
    // The fitter must not draw into a window that is gone.
    if (m_profileFitter.m_pProfileGraph == m_pProfileGraph.get())
        m_profileFitter.m_pProfileGraph = nullptr;
    m_pProfileGraph->DestroyWindow();
    m_pProfileGraph.reset();
}
