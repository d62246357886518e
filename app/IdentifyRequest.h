#pragma once
// The identification command's rules (catalog/IdentifyRequest.h) and the one
// that reads the automatic-processing run: where its lead object stands.
#include "catalog/IdentifyRequest.h"

class CAutoProcessingJob;

namespace identify {

// The lead object's position at mjd on the job's straight track: RA [minutes
// of time] and Dec [arcmin]. A track whose two dates coincide gives its
// first point.
void LeadPosition(const CAutoProcessingJob& job, double mjd, double& raMinutes, double& decArcmin);

} // namespace identify
