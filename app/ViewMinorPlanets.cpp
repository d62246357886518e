// The view's minor-planet commands: marking the present answer of the field
// search, the outside ephemeris program's exchange and the engine's
// self-test.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"
#include "frame/analysis/ExternalEphemeris.h"

void CorvelaView::OnMarkMinorPlanets()
{
    if (CImageFrame* frame = GetDocument()->m_pCurrentFrame)
        frame->MarkMinorPlanets(m_properties.m_nAperture, 0);
    Invalidate();
}

void CorvelaView::WriteExternalEphemerisRequest()
{
    if (CImageFrame* frame = GetDocument()->m_pCurrentFrame)
        frame->WriteExternalFieldRequest(frame::kExternalEphemerisFolder, m_properties.m_dTimeCorrection);
}

void CorvelaView::MarkExternalEphemerisObjects()
{
    if (CImageFrame* frame = GetDocument()->m_pCurrentFrame)
        frame->MarkExternalFieldObjects(frame::kExternalEphemerisFolder, m_properties.m_nAperture);
    Invalidate();
}

void CorvelaView::OnEphemerisSelfTest()
{
    m_ephemeris.SetSettings(&m_properties);
    m_ephemeris.LoadAll();
    m_ephemeris.RunSelfTest();
}
