#pragma once
// The motion of an object between two places one minute apart.
namespace ephem {

// Motion [arc seconds per minute] and its position angle [deg, 0..360]
// from (ra1, dec1) to (ra2, dec2) [deg]: the RA difference brought into
// -180..180 (a move across 0 h is a small one) times cosDec; the angle
// atan(dRA/dDec), +180 when dDec < 0, +360 when still negative; 0 without
// any motion.
void MinuteMotion(double ra1, double dec1, double ra2, double dec2, double cosDec, double& motion, double& angle);

} // namespace ephem
