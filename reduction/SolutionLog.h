#pragma once
// The coded records that the plate solutions append to `orvela.log`. Each
// record starts with its type and subtype as two "%3d" fields; every line
// ends with "\r\n". The functions return the text; the solutions decide when
// each is written (heading, centre, model size, plate section, reference
// stars, object block).
#include "reduction/ObjectDesignation.h"

#include <string>

namespace reduction {

struct PlateSolution;

// "  0  0 \r\n  0  0 Calculations of equatorial coordinates\r\n", with
// ", local solution" before the line end for the local solution.
std::string LogHeading(bool localSolution);

// "  2  0 %15.10f %15.10f //Optical center (deg)\r\n": the tangent point,
// RA [h] printed in degrees (x 15), Dec [deg].
std::string LogOpticalCentre(double raHours, double decDegrees);

// "  3  0 %2d %3d %4d //Order of plate solution,N of plate const.,N of
// reference stars\r\n".
std::string LogModelSize(int solutionOrder, int constants, int candidates);

// "  4  0 %3d %3d %3d %3d %18.10e  %18.10e  %18.10e  %18.10e\r\n": k, j,
// k - j, j, then the xi and eta coefficients of the term x^(k-j) y^j and
// their errors.
std::string LogTermRecord(int k, int j, double a, double b, double errorA, double errorB);

// The plate section of one solution: the "Plate const." headings, one "  4  0"
// record per term (k = 0..order, j = 0..k), the p/q headings and the "  5  0"
// record (eight-constant model only), the "  6  0" record of Sx and Sy, the
// separator "  0  0\r\n" and the three reference-star headings.
// Polynomial model: the coefficients of term k(k+1)/2 + j come from xiCoeffs
// and etaCoeffs and their errors from xiErrors and etaErrors, each of
// `TermsPerAxis` values in the order 1; x, y; x², xy, y²; ... Eight-constant
// model (eightConstants): the terms of order 1 with a00, a11, a10 and b00,
// b11, b10 and their errors from the block (the arrays are not read).
std::string LogPlateSection(const PlateSolution& solution, bool eightConstants, const double* xiCoeffs,
                            const double* etaCoeffs, const double* xiErrors, const double* etaErrors);

// One reference star of the "  7  0" records.
struct ReferenceStarValues {
    bool used = true;
    int number = 0;              // measured-object index + 1
    double dxi = 0, deta = 0;    // residuals, model minus catalogue [arcsec]
    double x = 0, y = 0;         // [px]
    double mag1 = 0, mag2 = 0;
    double ra = 0, dec = 0;      // catalogue place, RA [h], Dec [deg]
    double pmRa = 0, pmDec = 0;  // as stored; pmRa printed x 15
    double errRa = 0, errDec = 0, errPmRa = 0, errPmDec = 0; // as stored; errRa printed x 15
};

// "  7  0 %1d %5d %6.3f %6.3f %9.3f %9.3f %4.1f %4.1f" and " %14.9f %14.9f
// %8.2f %8.2f %6.2f %6.2f %6.2f %6.2f\r\n" of the star, RA, PmRa and ErrRa
// multiplied by 15.
std::string LogReferenceStar(const ReferenceStarValues& star);

// "  0  0\r\n  0  0 Objects\r\n" (global) or "  0  0\r\n  0  0 Object\r\n"
// (local).
std::string LogObjectBlockHeading(bool localSolution);

// "  8  1 " + the fields (LogDesignationFields) + " " + "%4d" of
// objectNumber zero-filled + "  " + RA with six decimals + "  " + Dec with
// five decimals + "  " + the magnitude ("%4.1f", zero-filled) + "\r\n".
std::string LogSolvedObject(const DesignationFields& fields, int objectNumber, double ra, double dec,
                            double magnitude);

} // namespace reduction
