#include "settings/SettingRanges.h"

#include "settings/Properties.h"

#include <cmath>

namespace settings {

bool AcceptedByThePages(const CProperties& p)
{
    for (double number : {p.m_dExponent, p.m_dHeight, p.m_dPressure, p.m_dTemperature, p.m_dMotionMaxResidual,
                          p.m_dSignalLevel})
        if (!std::isfinite(number))
            return false;
    return kApertureRange.Holds(p.m_nAperture) && kFrameStarsRange.Holds(p.m_nFrameStars) &&
           kIdentMaxResidualRange.Holds(p.m_dIdentMaxResidual) && kIdentMinStarsRange.Holds(p.m_nIdentMinStars) &&
           kThetaRange.Holds(p.m_dTheta) && kThetaToleranceRange.Holds(p.m_dThetaTolerance) &&
           kMinMotionRange.Holds(p.m_dMinMotion) && kBlinkFrequencyRange.Holds(p.m_nBlinkFrequency) &&
           kCoordMaxResidualRange.Holds(p.m_dCoordMaxResidual) &&
           kLocalMaxEmptySectorRange.Holds(p.m_dLocalMaxEmptySector) &&
           kTimeCorrectionRange.Holds(p.m_dTimeCorrection);
}

} // namespace settings
