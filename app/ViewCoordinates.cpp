// The coordinates command of the view: the global plate solution on the
// current frame with the view's settings, then a redraw of the whole view.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"

namespace {

void SolveCurrentFrame(CorvelaView& view, std::uint8_t rerun)
{
    // An empty frame has no reference stars, and the solver says so.
    if (CImageFrame* frame = view.GetDocument()->m_pCurrentFrame)
        view.m_plateSolver.SolveGlobal(*frame, view.m_properties, rerun, 0);
    view.Invalidate();
}

} // namespace

void CorvelaView::OnCoordinates()
{
    SolveCurrentFrame(*this, 0);
}

void CorvelaView::RerunCoordinates()
{
    SolveCurrentFrame(*this, 1);
}
