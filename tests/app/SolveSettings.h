#pragma once
// The settings of the view tests that solve a synthetic frame: a first-order
// plate model without refraction, the tangent point at the image centre and
// a residual limit that rejects nothing.
#include "settings/Properties.h"

inline void UseFirstOrderSolution(CProperties& p)
{
    p.m_nSolutionOrder = 1;
    p.m_bEightConstants = 0;
    p.m_bRefraction = 0;
    p.m_dExtractCenterRa = -1;
    p.m_bOpticalCentreAtImageCentre = 1;
    p.m_nResidualUnit = 1;
    p.m_dCoordMaxResidual = 100.0;
}
