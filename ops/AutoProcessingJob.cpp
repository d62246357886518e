/*
 * Linear interpolation along the lead track, which also extrapolates for dates outside its two
 * points.
 */
#include "ops/AutoProcessingJob.h"

#include "astro/Angles.h"

namespace identify {

void LeadPosition(const CAutoProcessingJob& job, double mjd, double& raMinutes, double& decArcmin)
{
    const double span = job.m_dLeadMjd2 - job.m_dLeadMjd1;
    const double f = span != 0 ? (mjd - job.m_dLeadMjd1) / span : 0.0;
    // From 23.9 h to 0.1 h this gives +0.2 h, not -23.8; at f = 0.5 the sum 24.0 wraps to 0.
    const double dRa = astro::HourDifference(job.m_dLeadRa2 - job.m_dLeadRa1);
    raMinutes = astro::WrapHours(job.m_dLeadRa1 + dRa * f) * 60.0;
    decArcmin = (job.m_dLeadDec1 + (job.m_dLeadDec2 - job.m_dLeadDec1) * f) * 60.0;
}

} // namespace identify
