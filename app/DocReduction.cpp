// The document's side of the image-to-image reduction: its transform tables
// filled from the frames' identified stars, the frames carried onto the
// reference, and the registrations of the moving-object search.
#include "app/OrvelaDoc.h"

#include "ops/FrameToFrame.h"

int CorvelaDoc::ReduceFrameToFrame()
{
    return ops::ReduceFrameToFrame(m_ppFrames, m_pCurrentFrame, m_forwardTransform, m_inverseTransform);
}

int CorvelaDoc::ResampleOntoReference()
{
    if (!m_pCurrentFrame)
        return SlotCount();
    return ops::ResampleOntoReference(m_ppFrames, *m_pCurrentFrame, m_forwardTransform, m_inverseTransform);
}

int CorvelaDoc::ReduceFramesForSearch(int order)
{
    m_nPolyOrder = order;
    m_nPolyTerms = ops::PolynomialTermCount(order);
    return ops::ReduceFramesForSearch(m_ppFrames, m_pCurrentFrame, order, m_polyTransforms);
}

frame::FrameRegistration CorvelaDoc::SearchRegistration() const
{
    frame::FrameRegistration registration;
    registration.order = m_nPolyOrder;
    if (m_polyTransforms.size() != ops::kPolyTables)
        return registration;
    registration.toSlotX = &m_polyTransforms[ops::kPolyFwdX];
    registration.toSlotY = &m_polyTransforms[ops::kPolyFwdY];
    registration.fromSlotX = &m_polyTransforms[ops::kPolyInvX];
    registration.fromSlotY = &m_polyTransforms[ops::kPolyInvY];
    return registration;
}

int CorvelaDoc::GetCurrentIndex() const
{
    if (!m_pCurrentFrame)
        return -1;
    for (int slot = SlotCount() - 1; slot >= 0; --slot)
        if (Slot(slot) == m_pCurrentFrame)
            return slot;
    return -1;
}
