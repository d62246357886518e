// The distortion and dispersion analyses of the expert toolbar: each runs
// its engine on the current frame and the last solution's residuals. They
// change no picture the view draws at once, so the view is not redrawn.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"

namespace {

using Analysis = void (reduction::CPlateSolver::*)(CImageFrame&);

void RunOnCurrentFrame(CorvelaView& view, Analysis analysis)
{
    if (CImageFrame* frame = view.GetDocument()->m_pCurrentFrame)
        (view.m_plateSolver.*analysis)(*frame);
}

} // namespace

void CorvelaView::OnDistortionTable()
{
    RunOnCurrentFrame(*this, &reduction::CPlateSolver::WriteDistortionTable);
}

void CorvelaView::OnDispersionFit()
{
    RunOnCurrentFrame(*this, &reduction::CPlateSolver::FitDispersion);
}

void CorvelaView::OnDistortionProfile()
{
    RunOnCurrentFrame(*this, &reduction::CPlateSolver::ReadDistortionProfile);
}

void CorvelaView::OnUpdateDistortionTable(platform::ui::CmdUI& ui)
{
    ui.Enable(m_plateSolver.m_PlateSolution.ResidualRowCount > 0);
}

void CorvelaView::OnUpdateDispersionFit(platform::ui::CmdUI& ui)
{
    OnUpdateDistortionTable(ui);
}

void CorvelaView::OnUpdateDistortionProfile(platform::ui::CmdUI& ui)
{
    OnUpdateDistortionTable(ui);
}
