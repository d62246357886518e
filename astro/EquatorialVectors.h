#pragma once
// In-place transformations of equatorial vectors for the ephemeris engine:
// ecliptic to equatorial, and precession between two epochs with the angles of
// the IAU 1976 theory. Epochs are Julian centuries since J2000.

namespace astro {

// Rotates an ecliptic vector into the equator of epoch T (Julian centuries
// since J2000) with the mean obliquity of that epoch.
void EclipticToEquatorialInPlace(double& x, double& y, double& z, double T);

// Precesses an equatorial vector from epoch T1 to epoch T2.
void PrecessVectorInPlace(double T1, double T2, double& x, double& y, double& z);

// Precesses a position from epoch T1 to epoch T2; RA and Dec in radians, the
// RA out in [0, 2 pi).
void PrecessRaDec(double T1, double T2, double ra, double dec, double& raOut, double& decOut);

// A 4 x 4 array whose rows and columns 1 to 3 hold a 3 x 3 matrix; row 0 and
// column 0 are not used.
using MatrixRecord = double[4][4];

// Fills rows and columns 1..3 of the record with the precession matrix of
// PrecessVectorInPlace from T1 to T2.
void PrecessionMatrixRecord(double T1, double T2, MatrixRecord& record);

// Replaces the vector by the product of the record's matrix and the vector.
void ApplyMatrixRecordInPlace(const MatrixRecord& record, double& x, double& y, double& z);

} // namespace astro
