// Macro files: command 32905 and the job machine's macro step (the reading
// and parsing are ops/MacroFile.h).
#include "app/OrvelaView.h"

void CorvelaView::OnRunMacro()
{
    // Running it again starts from the top; the old handle would leak.
    CloseMacroFile();
    if (!m_macroFile.TryOpen(ops::kMacroFileName, platform::File::Mode::Read))
        return;
    m_nJobState = ops::kJobMacro;
    StartJobTimer();
}

void CorvelaView::RunMacroLine()
{
    if (ops::RunMacroStep(m_macroFile, *this))
        return;
    m_nJobState = ops::kJobStop;
    CloseMacroFile();
}

void CorvelaView::ClickImagePoint(int x, int y)
{
    OnLButtonDown(kFlagsImagePoint, QPoint(x, y));
}
