// The coded records of orvela.log: golden text for every record, both
// model kinds and the label fields of the "  8  1" record.
#include "reduction/SolutionLog.h"

#include "reduction/PlateSolver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The headings as the log has always carried them (spelling included).
const std::string kHeadingGlobal = "  0  0 \r\n  0  0 Calculations of equatorial coordinates\r\n";
// Differs from the global heading only by the words after the comma. The tests compare whole
// strings, so the trailing blank of the first line counts as well.
const std::string kHeadingLocal = "  0  0 \r\n  0  0 Calculations of equatorial coordinates, local solution\r\n";
const std::string kPlateConst = "  0  0 Plate const.\r\n";
// Heads the term records of both models; the p and q heading below appears only with the
// eight-constant one.
const std::string kPlateColumns = "  0  0                         a                   b                 err. a              err. b   \r\n";
const std::string kPqColumns = "  0  0         p                   q                 err. p              err. q   \r\n";
const std::string kSeparator = "  0  0\r\n";
// The spelling is part of the expected text and has to match the log byte for byte.
const std::string kStarsTitle = "  0  0 Referece stars\r\n";
const std::string kStarsColumns = "  0  0     N     dRA    dDC      X         Y      m1   m2      RA              DC           muRA     muDC   er RA  er DC ermuRa  ermuDC\r\n";
const std::string kStarsUnits = "  0  0             arc sec      pix       pix                  deg             deg             m arc sec        arc sec      m arc sec\r\n";
// The separator line belongs to this heading, so it is not added again before the objects. The
// local form differs in the singular "Object".
const std::string kObjectsGlobal = "  0  0\r\n  0  0 Objects\r\n";
const std::string kObjectsLocal = "  0  0\r\n  0  0 Object\r\n";

// The flag is true for the local solution. Right ascension comes in hours and is logged in
// degrees, 1.5 * 15 = 22.5, while the declination is already in degrees and goes out as given.
TEST(SolutionLog, HeadingsCentreAndModelSize)
{
    EXPECT_EQ(reduction::LogHeading(false), kHeadingGlobal);
    EXPECT_EQ(reduction::LogHeading(true), kHeadingLocal);
    EXPECT_EQ(reduction::LogObjectBlockHeading(false), kObjectsGlobal);
    EXPECT_EQ(reduction::LogObjectBlockHeading(true), kObjectsLocal);
    EXPECT_EQ(reduction::LogOpticalCentre(1.5, -12.25),
              "  2  0   22.5000000000  -12.2500000000 //Optical center (deg)\r\n");
    EXPECT_EQ(reduction::LogModelSize(2, 12, 15),
              "  3  0  2  12   15 //Order of plate solution,N of plate const.,N of reference stars\r\n");
}

// The two numbers passed in, k = 2 and j = 1, are followed by two derived ones, k - j = 1 and j =
// 1, the powers of x and y. This record is therefore the xy term.
TEST(SolutionLog, TermRecord)
{
    EXPECT_EQ(reduction::LogTermRecord(2, 1, 1.5, -2.25e-7, 3e-3, 4.5e-10),
              "  4  0   2   1   1   1   1.5000000000e+00   -2.2500000000e-07    3.0000000000e-03    "
              "4.5000000000e-10\r\n");
}

TEST(SolutionLog, PlateSectionOfThePolynomialModel)
{
    // Order 2 has six terms per axis, so six records are expected. The constants come from the
    // four arrays, the solution giving the order, the term count and the errors of unit weight.
    reduction::PlateSolution s;
    s.SolutionOrder = 2;
    s.TermsPerAxis = 6;
    s.Sx = 0.12345;
    s.Sy = 1.5;
    // All 24 values differ, so a swapped axis, a shifted term or an error in the wrong column
    // changes the text.
    const double xi[6] = {10, 11, 12, 13, 14, 15};
    const double eta[6] = {20, 21, 22, 23, 24, 25};
    const double exi[6] = {0.1, 0.11, 0.12, 0.13, 0.14, 0.15};
    const double eeta[6] = {0.2, 0.21, 0.22, 0.23, 0.24, 0.25};
    // Terms 1; x, y; x^2, xy, y^2 as k, j = 0,0; 1,0; 1,1; 2,0; 2,1; 2,2.
    const std::string expected =
        kPlateConst + kPlateColumns +
        "  4  0   0   0   0   0   1.0000000000e+01    2.0000000000e+01    1.0000000000e-01    2.0000000000e-01\r\n"
        "  4  0   1   0   1   0   1.1000000000e+01    2.1000000000e+01    1.1000000000e-01    2.1000000000e-01\r\n"
        "  4  0   1   1   0   1   1.2000000000e+01    2.2000000000e+01    1.2000000000e-01    2.2000000000e-01\r\n"
        "  4  0   2   0   2   0   1.3000000000e+01    2.3000000000e+01    1.3000000000e-01    2.3000000000e-01\r\n"
        "  4  0   2   1   1   1   1.4000000000e+01    2.4000000000e+01    1.4000000000e-01    2.4000000000e-01\r\n"
        "  4  0   2   2   0   2   1.5000000000e+01    2.5000000000e+01    1.5000000000e-01    2.5000000000e-01\r\n"
        "  6  0 0.1235 1.5000 //Errors of unit weight\r\n" +
        kSeparator + kStarsTitle + kStarsColumns + kStarsUnits;
    EXPECT_EQ(reduction::LogPlateSection(s, false, xi, eta, exi, eeta), expected);
}

TEST(SolutionLog, PlateSectionOfTheEightConstantModel)
{
    reduction::PlateSolution s;
    s.SolutionOrder = 1;
    s.TermsPerAxis = 4;
    // a11, b11, a10, b10, a00, b00, p, q and their errors.
    s.PlateConstants = {1.1, -2.1, 1.2, 2.2, 100, -200, 1e-6, -2e-6};
    s.PlateConstantErrors = {0.01, 0.02, 0.03, 0.04, 0.5, 0.6, 1e-8, 2e-8};
    s.Sx = s.Sy = 0.25;
    const std::string expected =
        kPlateConst + kPlateColumns +
        "  4  0   0   0   0   0   1.0000000000e+02   -2.0000000000e+02    5.0000000000e-01    6.0000000000e-01\r\n"
        "  4  0   1   0   1   0   1.1000000000e+00   -2.1000000000e+00    1.0000000000e-02    2.0000000000e-02\r\n"
        "  4  0   1   1   0   1   1.2000000000e+00    2.2000000000e+00    3.0000000000e-02    4.0000000000e-02\r\n" +
        kPqColumns +
        "  5  0   1.0000000000e-06   -2.0000000000e-06    1.0000000000e-08    2.0000000000e-08\r\n"
        "  6  0 0.2500 0.2500 //Errors of unit weight\r\n" +
        kSeparator + kStarsTitle + kStarsColumns + kStarsUnits;
    // With the flag true the constants and errors are taken from the solution itself, so the array
    // pointers may be null and must not be read.
    EXPECT_EQ(reduction::LogPlateSection(s, true, nullptr, nullptr, nullptr, nullptr), expected);
}

// Right ascension, its proper motion and its position error are multiplied by 15: 1.5 becomes
// 22.5, 2.0 becomes 30.00 and 0.1 becomes 1.50. The error of the proper motion is printed as
// given, and so are the declination values.
TEST(SolutionLog, ReferenceStarRecord)
{
    reduction::ReferenceStarValues r;
    r.used = true;
    r.number = 7;
    r.dxi = 0.1234;
    r.deta = -0.5678;
    r.x = 123.4567;
    r.y = 1023.5;
    r.mag1 = 11.26;
    r.mag2 = 12.0;
    r.ra = 1.5;
    r.dec = -12.25;
    r.pmRa = 2.0;
    r.pmDec = -5.5;
    r.errRa = 0.1;
    r.errDec = 2.25;
    r.errPmRa = 1.0;
    r.errPmDec = 0.5;
    EXPECT_EQ(reduction::LogReferenceStar(r),
              "  7  0 1     7  0.123 -0.568   123.457  1023.500 11.3 12.0   22.500000000  -12.250000000"
              "    30.00    -5.50   1.50   2.25   1.00   0.50\r\n");
    // Only the first nine characters are compared, enough to see the flag after the record code
    // turn from 1 to 0.
    r.used = false;
    EXPECT_EQ(reduction::LogReferenceStar(r).substr(0, 9), "  7  0 0 ");
}

TEST(SolutionLog, SolvedObjectRecord)
{
    // Built to the last printed digit, six decimals of a second here and five for the declination.
    // The minus stands before the whole sum, so minutes and seconds are negative too.
    const double ra = 12 + 34 / 60.0 + 56.789012 / 3600.0;
    const double dec = -(1 + 14 / 60.0 + 4.44408 / 3600.0);
    // A numbered label fills the five-digit field, "(1234)" giving 01234, and leaves zeros in the
    // other. A provisional one is packed: in 2004 AB12 the century 20 becomes K, then come 04, the
    // half-month letter A, the count 12 and the second letter B, giving K04A12B. An empty label
    // leaves zeros in both fields, and a zero magnitude is logged as 00.0.
    const struct {
        const char* label;
        bool global;
        int number;
        double magnitude;
        const char* record;
    } rows[] = {
        {"MP - (1234) Ceres", true, 3, 18.34, "  8  1 01234 0000000 0003  12 34 56.789012  -01 14 04.44408  18.3\r\n"},
        {"", true, 12, 0, "  8  1 00000 0000000 0012  12 34 56.789012  -01 14 04.44408  00.0\r\n"},
        {"MP - 2004 AB12 ", false, 1234, 9.5, "  8  1 00000 K04A12B 1234  12 34 56.789012  -01 14 04.44408  09.5\r\n"},
        // The comet rule keeps the blanks of its fields.
        {"     PK04A12", true, 1, 12.0, "  8  1     P K04A12  0001  12 34 56.789012  -01 14 04.44408  12.0\r\n"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(reduction::LogSolvedObject(reduction::DesignationFromLabel(r.label, r.global), r.number, ra, dec,
                                             r.magnitude),
                  r.record)
            << "label \"" << r.label << "\"";
}

} // namespace
