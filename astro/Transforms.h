#pragma once
// Small coordinate transforms of the astronomy library: horizontal
// coordinates, the geocentric position of a site and the tangent-plane
// (gnomonic) projection. Angles in radians.
#include "astro/Vector3.h"

namespace astro {

// Altitude h and azimuth Az (counted from the south through the west, in
// [0, 2 pi)) of a point of declination dec and hour angle tau seen from the
// geographic latitude phi.
void EquatorialToHorizontal(double dec, double tau, double phi, double& h, double& Az);

// The inverse: declination and hour angle (in [0, 2 pi)) of altitude h and
// azimuth Az (from the south) seen from latitude phi.
void HorizontalToEquatorial(double h, double Az, double phi, double& dec, double& tau);

// Geocentric position [km] of a site at the east longitude lambda and the
// geodetic latitude phi on the ellipsoid of equatorial radius 6378.137 km and
// flattening 1 / 298.257, at height 0.
Vector3 GeocentricSiteVector(double lambda, double phi);

// The tangent (gnomonic) projection shared by every plate-from-sky
// conversion: the standard coordinates (xi, eta) [radians of the tangent
// plane; xi grows towards increasing RA, eta towards the north pole] of
// (ra, dec) about the tangent point (ra0, dec0), all in radians. Returns
// false, with xi and eta not a number, for a point 90 degrees or more from
// the tangent point (or a position that is not a number): the projection has
// no image there, and the formula would put the point on the plane mirrored.
// The products are formed in the order cos(dra) cos(dec) cos(dec0) and
// cos(dra) sin(dec0) cos(dec): the field identification's results depend on
// that order to the last bit.
bool SkyToTangentPlane(double ra0, double dec0, double ra, double dec, double& xi, double& eta);

// The inverse tangent projection shared by every sky-from-plate conversion:
// right ascension and declination of the standard coordinates (xi, eta)
// [radians of the tangent plane; xi grows towards increasing RA, eta towards
// the north pole] about the tangent point (ra0, dec0), |dec0| < pi / 2.
// ra = ra0 + dra with dra in (-pi, pi] (not brought into [0, 2 pi): a point
// west of ra0 = 0 gives a negative ra); dec in [-pi / 2, pi / 2]. The
// two-argument arc tangents give the right hemisphere also for points more
// than 90 degrees in RA from the tangent point (fields near or across a pole).
void TangentPlaneToSky(double ra0, double dec0, double xi, double eta, double& ra, double& dec);

// Equatorial coordinates of the standard coordinates (X, Y) about the tangent
// point (RA0, Dec0); X grows towards decreasing RA (west), Y to the north.
// RA = RA0 + the hour-angle offset in (-pi, pi]; not reduced to [0, 2 pi).
void TangentPlaneToEquatorial(double RA0, double Dec0, double X, double Y, double& RA, double& Dec);

// Standard coordinates (X towards decreasing RA, Y to the north) of (RA, Dec)
// about the tangent point (RA0, Dec0): SkyToTangentPlane with X = -xi. A
// point 90 degrees or more from the tangent point has no projection: X and Y
// are then not a number.
void EquatorialToTangentPlane(double RA0, double Dec0, double RA, double Dec, double& X, double& Y);

} // namespace astro
