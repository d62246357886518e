// The residuals command of the view: the window over the plate solver's
// residual table, and its closing.
#include "app/OrvelaView.h"

void CorvelaView::OnResiduals()
{
    if (ResidualsWindowShown())
        return;
    m_pResidualsDialog->Show(&m_plateSolver);
}

void CorvelaView::CloseResidualsWindow()
{
    if (m_pResidualsDialog && m_pResidualsDialog->IsShown())
        m_pResidualsDialog->Destroy();
}
