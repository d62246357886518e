/*
 * Builds the text of the solution log's records and writes nothing itself. The plate section is
 * put together from headings, one term record for each coefficient pair and the unit weight
 * errors, ending with the column headings for the reference stars. Star and object records are
 * separate lines that the caller adds after their headings. Right ascensions come in hours: the
 * numeric records print them in degrees, the solved object in sexagesimal hours.
 */
#include "reduction/SolutionLog.h"

#include "platform/CRuntime.h"
#include "reduction/PlateSolver.h"
#include "reduction/ReportFields.h"

namespace reduction {

std::string LogHeading(bool localSolution)
{
    return localSolution ? "  0  0 \r\n  0  0 Calculations of equatorial coordinates, local solution\r\n"
                         : "  0  0 \r\n  0  0 Calculations of equatorial coordinates\r\n";
}

std::string LogOpticalCentre(double raHours, double decDegrees)
{
    return platform::Format("  2  0 %15.10f %15.10f //Optical center (deg)\r\n", raHours * 15.0, decDegrees);
}

std::string LogModelSize(int solutionOrder, int constants, int candidates)
{
    return platform::Format(
        "  3  0 %2d %3d %4d //Order of plate solution,N of plate const.,N of reference stars\r\n", solutionOrder,
        constants, candidates);
}

std::string LogTermRecord(int k, int j, double a, double b, double errorA, double errorB)
{
    // The third and fourth numbers are the powers of x and y: k = 2, j = 1 prints 2 1 1 1, the
    // term xy.
    return platform::Format("  4  0 %3d %3d %3d %3d %18.10e  %18.10e  %18.10e  %18.10e\r\n", k, j, k - j, j, a, b,
                            errorA, errorB);
}

std::string LogPlateSection(const PlateSolution& s, bool eightConstants, const double* xiCoeffs,
                            const double* etaCoeffs, const double* xiErrors, const double* etaErrors)
{
    std::string text = "  0  0 Plate const.\r\n"
                       "  0  0                         a                   b                 err. a              "
                       "err. b   \r\n";
    const auto& c = s.PlateConstants;
    const auto& e = s.PlateConstantErrors;
    // The block holds the coefficients in pairs, one for each axis: x in 0 and 1, y in 2 and 3,
    // the constant term in 4 and 5, p and q in 6 and 7. The records start with the constant term,
    // so the indices do not rise in order.
    if (eightConstants) {
        // Order 1 only: the terms 1, x, y.
        text += LogTermRecord(0, 0, c[4], c[5], e[4], e[5]);
        text += LogTermRecord(1, 0, c[0], c[1], e[0], e[1]);
        text += LogTermRecord(1, 1, c[2], c[3], e[2], e[3]);
        text += "  0  0         p                   q                 err. p              err. q   \r\n";
        text += platform::Format("  5  0 %18.10e  %18.10e  %18.10e  %18.10e\r\n", c[6], c[7], e[6], e[7]);
    } else if (xiCoeffs && etaCoeffs && xiErrors && etaErrors) {
        // m runs through the arrays in step with the terms and equals k(k+1)/2 + j: order 2 visits
        // 0 to 5, with xy at 4. Each array must hold that many values.
        int m = 0;
        for (int k = 0; k <= s.SolutionOrder; ++k)
            for (int j = 0; j <= k; ++j, ++m)
                text += LogTermRecord(k, j, xiCoeffs[m], etaCoeffs[m], xiErrors[m], etaErrors[m]);
    }
    text += platform::Format("  6  0 %6.4f %6.4f //Errors of unit weight\r\n", s.Sx, s.Sy);
    text += "  0  0\r\n";
    text += "  0  0 Referece stars\r\n";
    text += "  0  0     N     dRA    dDC      X         Y      m1   m2      RA              DC           muRA     "
            "muDC   er RA  er DC ermuRa  ermuDC\r\n";
    text += "  0  0             arc sec      pix       pix                  deg             deg             m arc "
            "sec        arc sec      m arc sec\r\n";
    return text;
}

std::string LogReferenceStar(const ReferenceStarValues& r)
{
    // Two formats are joined into one line; only the second ends it. The factor 15 turns hours
    // into degrees for ra, and is applied to pmRa and errRa too, but not to errPmRa.
    return platform::Format("  7  0 %1d %5d %6.3f %6.3f %9.3f %9.3f %4.1f %4.1f", r.used ? 1 : 0, r.number, r.dxi,
                            r.deta, r.x, r.y, r.mag1, r.mag2) +
           platform::Format(" %14.9f %14.9f %8.2f %8.2f %6.2f %6.2f %6.2f %6.2f\r\n", r.ra * 15.0, r.dec,
                            r.pmRa * 15.0, r.pmDec, r.errRa * 15.0, r.errDec, r.errPmRa, r.errPmDec);
}

std::string LogObjectBlockHeading(bool localSolution)
{
    return localSolution ? "  0  0\r\n  0  0 Object\r\n" : "  0  0\r\n  0  0 Objects\r\n";
}

std::string LogSolvedObject(const DesignationFields& fields, int objectNumber, double ra, double dec,
                            double magnitude)
{
    // The object number is padded with zeros to four digits, so 12 prints as "0012"; RA has six
    // decimals here against five for Dec.
    return "  8  1 " + LogDesignationFields(fields) + " " + ZeroFilled(platform::Format("%4d", objectNumber)) +
           "  " + RaField(ra, 6) + "  " + DecField(dec, 5) + "  " + LogMagnitudeField(magnitude) + "\r\n";
}

} // namespace reduction
