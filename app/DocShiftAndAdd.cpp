// The document's side of shift-and-add: its transform tables filled and the
// frames added into the current one.
#include "app/OrvelaDoc.h"

#include "ops/ShiftAndAdd.h"

void CorvelaDoc::ShiftAndAdd(double rate, double angle, const std::vector<int>& leftOut)
{
    if (!m_pCurrentFrame)
        return;
    ops::FillShiftTransforms(m_ppFrames, *m_pCurrentFrame, rate, angle, leftOut, m_forwardTransform,
                             m_inverseTransform);
}

int CorvelaDoc::AddAlignedFrames(platform::CProgressTracker& tracker, int count)
{
    if (!m_pCurrentFrame)
        return 1;
    return ops::AddAlignedFrames(*m_pCurrentFrame, m_ppFrames, m_forwardTransform, m_inverseTransform, tracker,
                                 count);
}
