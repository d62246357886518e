// The coordinates commands of the view: the global or the local plate
// solution on the current frame with the view's settings, then a redraw of
// the whole view.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"

namespace {

// False when a result file of the global solution could not be written.
bool SolveCurrentFrame(CorvelaView& view, std::uint8_t rerun, bool local)
{
    bool written = true;
    // An empty frame has no reference stars, and the solver says so.
    if (CImageFrame* frame = view.GetDocument()->m_pCurrentFrame) {
        if (local)
            view.m_plateSolver.SolveLocal(*frame, view.m_properties, rerun);
        else
            written = view.m_plateSolver.SolveGlobal(*frame, view.m_properties, rerun, 0);
    }
    view.Invalidate();
    return written;
}

} // namespace

void CorvelaView::OnCoordinates()
{
    SolveCurrentFrame(*this, 0, false);
}

bool CorvelaView::SolveCoordinates()
{
    return SolveCurrentFrame(*this, 0, false);
}

void CorvelaView::OnCoordinatesLocal()
{
    SolveCurrentFrame(*this, 0, true);
}

void CorvelaView::RerunCoordinates()
{
    SolveCurrentFrame(*this, 1, false);
}
