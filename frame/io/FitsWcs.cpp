// The pointing cards and the tangent-plane WCS of a FITS header.
#include "frame/io/FitsWcs.h"

#include "astro/Angles.h"
#include "astro/AstroConstants.h"
#include "astro/LeastSquares.h"
#include "frame/io/FitsText.h"
#include "platform/CRuntime.h"

#include <cmath>
#include <cstdlib>

namespace frame {

namespace {

using fitstext::Before;
using fitstext::NextOrLast;
using fitstext::Piece;
using fitstext::TwoDigitsBefore;

bool HasCard(const std::string& header, const char* key)
{
    return CImageFrame::FindCard(header, key) >= 0;
}

// Hours (or degrees), minutes and seconds of a text whose fields are split
// by separator: two characters before the first and before the second
// separator, then at most six characters of seconds.
void SplitRaText(const std::string& text, char separator, int& hours, int& minutes, double& seconds)
{
    // The callers look for the separator first, so i is a real position. "12:34:56.7" gives i = 2
    // and hours 12, then j = 5, minutes 34 and seconds 56.7.
    const long i = static_cast<long>(text.find(separator));
    hours = TwoDigitsBefore(text, i);
    const long j = NextOrLast(text, separator, i);
    minutes = TwoDigitsBefore(text, j);
    seconds = platform::CrtAtof(Piece(text, j + 1, 6));
}

// Three zero fields stand for "no right ascension read yet"; the pointing readers below go on to
// their next source only while this holds.
bool RaZero(const CImageFrame& f)
{
    return f.m_nRaHours == 0 && f.m_nRaMinutes == 0 && f.m_dRaSeconds == 0;
}

// The linear part of a standard WCS in degrees per pixel: intermediate
// coordinates (m11 u + m12 v, m21 u + m22 v) for pixel offsets u, v from
// CRPIX. False when the header has neither CD nor CDELT cards.
bool StandardMatrix(const std::string& h, double& m11, double& m12, double& m21, double& m22)
{
    // One card of a group is enough to choose it; the elements it lacks take the defaults set in
    // its branch.
    const bool hasPc = HasCard(h, "PC1_1   ") || HasCard(h, "PC1_2   ") || HasCard(h, "PC2_1   ") ||
                       HasCard(h, "PC2_2   ");
    const bool hasCd = HasCard(h, "CD1_1   ") || HasCard(h, "CD1_2   ") || HasCard(h, "CD2_1   ") ||
                       HasCard(h, "CD2_2   ");
    const bool hasCdelt = HasCard(h, "CDELT1  ") || HasCard(h, "CDELT2  ");
    double cdelt1 = 1, cdelt2 = 1;
    CImageFrame::ReadDoubleCard(h, "CDELT1  ", cdelt1);
    CImageFrame::ReadDoubleCard(h, "CDELT2  ", cdelt2);
    // wcslib's precedence: PC (with CDELT) over CD over CROTA; CD may stand
    // beside CDELT and CROTA, which then do not count.
    if (hasPc && hasCdelt) {
        // Missing PC elements come from the identity matrix, so a header with only PC1_2 and PC2_1
        // still keeps its scale on the diagonal.
        double p11 = 1, p12 = 0, p21 = 0, p22 = 1;
        CImageFrame::ReadDoubleCard(h, "PC1_1   ", p11);
        CImageFrame::ReadDoubleCard(h, "PC1_2   ", p12);
        CImageFrame::ReadDoubleCard(h, "PC2_1   ", p21);
        CImageFrame::ReadDoubleCard(h, "PC2_2   ", p22);
        m11 = cdelt1 * p11;
        m12 = cdelt1 * p12;
        m21 = cdelt2 * p21;
        m22 = cdelt2 * p22;
        return true;
    }
    if (hasCd) {
        // Unlike PC, a missing CD element is 0: the CD matrix carries the scale itself, and a
        // default of 1 would mean one degree per pixel.
        m11 = m12 = m21 = m22 = 0;
        CImageFrame::ReadDoubleCard(h, "CD1_1   ", m11);
        CImageFrame::ReadDoubleCard(h, "CD1_2   ", m12);
        CImageFrame::ReadDoubleCard(h, "CD2_1   ", m21);
        CImageFrame::ReadDoubleCard(h, "CD2_2   ", m22);
        return true;
    }
    if (!hasCdelt)
        return false;
    // CROTA belongs to the latitude axis; a CROTA1 alone is no rotation.
    double rho = 0;
    CImageFrame::ReadDoubleCard(h, "CROTA2  ", rho);
    rho *= astro::Rad;
    // CDELT1 = -0.001, CDELT2 = 0.001 and CROTA2 = 90 give m11 = m22 = 0 (to rounding) and m12 =
    // m21 = -0.001. Without a CROTA2 card rho stays 0 and only the diagonal is left.
    m11 = cdelt1 * std::cos(rho);
    m12 = -cdelt2 * std::sin(rho);
    m21 = cdelt1 * std::sin(rho);
    m22 = cdelt2 * std::cos(rho);
    return true;
}

bool Finite(const FramePlateConstants& p)
{
    return std::isfinite(p.xi_x) && std::isfinite(p.eta_x) && std::isfinite(p.xi_y) && std::isfinite(p.eta_y) &&
           std::isfinite(p.xi_0) && std::isfinite(p.eta_0);
}

} // namespace

// Brings both card conventions to one form: xi = xi_x x + xi_y y + xi_0, and eta likewise, in
// arcseconds for frame pixels x, y counted from 0. The result is built in a local and copied to
// out at the very end, so a refused header leaves the caller's value as it was.
bool ReadTangentPlanePlate(const std::string& h, TangentPlaneWcs& out)
{
    std::string ctype1, ctype2;
    CImageFrame::ReadStringCard(h, "CTYPE1  ", ctype1);
    CImageFrame::ReadStringCard(h, "CTYPE2  ", ctype2);
    // The axis order matters: the formulas below take axis 1 as right ascension, so a header with
    // declination first is refused.
    if (ctype1.find("RA") == std::string::npos || ctype1.find("TAN") == std::string::npos ||
        ctype2.find("DEC") == std::string::npos || ctype2.find("TAN") == std::string::npos)
        return false;
    double crpix1 = 0, crval1 = 0;
    CImageFrame::ReadDoubleCard(h, "CRPIX1  ", crpix1);
    CImageFrame::ReadDoubleCard(h, "CRVAL1  ", crval1);
    // A missing CRVAL1 keeps its 0 and ends here. The negated comparison also turns away a NaN,
    // which "crval1 <= 0.001" would let through.
    if (!(crval1 > 0.001))
        return false;
    double crpix2 = 0, crval2 = 0;
    CImageFrame::ReadDoubleCard(h, "CRPIX2  ", crpix2);
    CImageFrame::ReadDoubleCard(h, "CRVAL2  ", crval2);

    TangentPlaneWcs wcs;
    // CRVAL1 is in degrees and centreRa in hours: 180 becomes 12.
    wcs.centreRa = crval1 / 15;
    wcs.centreDec = crval2;
    FramePlateConstants& p = wcs.plate;
    // WriteWcsCardSet writes the comment and the marker card together, so its own sets take the
    // standard branch; only a comment without the marker means the former convention.
    wcs.ownOldConvention = h.find(kOwnWcsComment) != std::string::npos && !HasCard(h, kStandardWcsMarkerKey);
    if (wcs.ownOldConvention) {
        if (!HasCard(h, "CDELT1  ") && !HasCard(h, "CDELT2  "))
            return false;
        double cdelt1 = 1, cdelt2 = 1, crota1 = 0, crota2 = 0;
        CImageFrame::ReadDoubleCard(h, "CDELT1  ", cdelt1);
        CImageFrame::ReadDoubleCard(h, "CROTA1  ", crota1);
        CImageFrame::ReadDoubleCard(h, "CDELT2  ", cdelt2);
        CImageFrame::ReadDoubleCard(h, "CROTA2  ", crota2);
        const double r1 = crota1 * astro::pi / 180, r2 = crota2 * astro::pi / 180;
        const double s1 = cdelt1 * 3600, s2 = cdelt2 * 3600;
        // Here each axis has its own angle, and CRPIX is already a frame pixel counted from 0. The
        // six terms amount to xi = s1 cos(r1) (x - crpix1) + s2 sin(r2) (y - crpix2) and eta = -s1
        // sin(r1) (x - crpix1) + s2 cos(r2) (y - crpix2).
        p.xi_x = s1 * std::cos(r1);
        p.eta_x = -s1 * std::sin(r1);
        p.xi_y = s2 * std::sin(r2);
        p.eta_y = s2 * std::cos(r2);
        p.xi_0 = -s1 * crpix1 * std::cos(r1) - s2 * crpix2 * std::sin(r2);
        p.eta_0 = s1 * crpix1 * std::sin(r1) - s2 * crpix2 * std::cos(r2);
    } else {
        double m11, m12, m21, m22;
        if (!StandardMatrix(h, m11, m12, m21, m22))
            return false;
        // Frame pixel x is FITS pixel x + 1: CRPIX counts from 1.
        const double u0 = crpix1 - 1, v0 = crpix2 - 1;
        p.xi_x = 3600 * m11;
        p.xi_y = 3600 * m12;
        p.eta_x = 3600 * m21;
        p.eta_y = 3600 * m22;
        // Chosen so that xi and eta are 0 at the reference pixel: CRPIX1 = 513 gives u0 = 512, the
        // frame column of the tangent point.
        p.xi_0 = -(p.xi_x * u0 + p.xi_y * v0);
        p.eta_0 = -(p.eta_x * u0 + p.eta_y * v0);
    }

    // A plate that cannot describe this image is no plate.
    if (!Finite(p) || !std::isfinite(wcs.centreDec))
        return false;
    // InvertPlate divides by this determinant in its fallback, and a zero would mean that both
    // pixel axes run along one line on the sky. The scales are the arcseconds covered by one pixel
    // step along x and along y. The conditions are negated so that a NaN fails them.
    const double det = p.xi_x * p.eta_y - p.xi_y * p.eta_x;
    const double scaleX = std::hypot(p.xi_x, p.eta_x), scaleY = std::hypot(p.xi_y, p.eta_y);
    if (!(det != 0) || !(scaleX > 0.001 && scaleX < 3600) || !(scaleY > 0.001 && scaleY < 3600))
        return false;
    int naxis1 = 0, naxis2 = 0;
    CImageFrame::ReadIntCard(h, "NAXIS1  ", naxis1);
    CImageFrame::ReadIntCard(h, "NAXIS2  ", naxis2);
    // The reference pixel may lie outside the image, but not absurdly far: with 1000 columns the
    // centre is 500.5 and CRPIX1 may be up to 4000 pixels from it. Without both sizes the test is
    // left out.
    if (naxis1 > 0 && naxis2 > 0) {
        const double cx = (naxis1 + 1) / 2.0, cy = (naxis2 + 1) / 2.0;
        // The centre above counts from 1 and the former convention from 0, so its CRPIX is moved
        // to the same count before comparing.
        const double px = wcs.ownOldConvention ? crpix1 + 1 : crpix1;
        const double py = wcs.ownOldConvention ? crpix2 + 1 : crpix2;
        if (!(std::fabs(px - cx) <= 4.0 * naxis1) || !(std::fabs(py - cy) <= 4.0 * naxis2))
            return false;
    }
    out = wcs;
    return true;
}

// Maps the four image corners to xi, eta and fits x and y as linear functions of these. The
// forward map is itself linear, so the fit reproduces the inverse up to rounding. The plate must
// have a non-zero determinant, which ReadTangentPlanePlate has checked.
InversePlateConstants InvertPlate(const FramePlateConstants& p, int cols, int rows)
{
    const double px[4] = {1, static_cast<double>(cols), static_cast<double>(cols), 1};
    const double py[4] = {1, 1, static_cast<double>(rows), static_cast<double>(rows)};
    astro::CLeastSquares forX, forY;
    forX.Allocate(4, 3);
    forY.Allocate(4, 3);
    for (int k = 0; k < 4; ++k) {
        const double xi = p.xi_x * px[k] + p.xi_y * py[k] + p.xi_0;
        const double eta = p.eta_x * px[k] + p.eta_y * py[k] + p.eta_0;
        // Both systems share the factors 1, xi, eta in columns 0 to 2; they differ only in column
        // 3, the pixel coordinate to be found.
        for (astro::CLeastSquares* s : {&forX, &forY}) {
            s->SetCoefficient(k, 0, 1);
            s->SetCoefficient(k, 1, xi);
            s->SetCoefficient(k, 2, eta);
        }
        forX.SetCoefficient(k, 3, px[k]);
        forY.SetCoefficient(k, 3, py[k]);
    }
    const double* sx = forX.Solve(4, 3);
    InversePlateConstants inv;
    inv.x_0 = sx[0];
    inv.x_xi = sx[1];
    inv.x_eta = sx[2];
    const double* sy = forY.Solve(4, 3);
    inv.y_0 = sy[0];
    inv.y_xi = sy[1];
    inv.y_eta = sy[2];
    const bool finite = std::isfinite(inv.x_0) && std::isfinite(inv.x_xi) && std::isfinite(inv.x_eta) &&
                        std::isfinite(inv.y_0) && std::isfinite(inv.y_xi) && std::isfinite(inv.y_eta);
    // An image of one column or one row brings this about, as its corners then fall together in
    // pairs.
    if (!finite) {
        // Four points on one line fit nothing; the affine map has its exact
        // inverse anyway.
        const double det = p.xi_x * p.eta_y - p.xi_y * p.eta_x;
        inv.x_xi = p.eta_y / det;
        inv.x_eta = -p.xi_y / det;
        inv.y_xi = -p.eta_x / det;
        inv.y_eta = p.xi_x / det;
        // The offsets need the four factors above, so they come last. For xi = 2x - 10 alone, x_xi
        // is 0.5 and x_0 is 5, the pixel where xi is 0.
        inv.x_0 = -(inv.x_xi * p.xi_0 + inv.x_eta * p.eta_0);
        inv.y_0 = -(inv.y_xi * p.xi_0 + inv.y_eta * p.eta_0);
    }
    return inv;
}

// Pixel x of the part is pixel x + left of the whole, so only the offsets change, and both plates
// must move together. With xi = 2x - 300 and left = 100, xi_0 becomes -100 and the zero point goes
// from pixel 150 to 50, just as x_0 does. CImageFrame::SaveWcs applies the opposite shift to get
// back to the file's pixels.
void ShiftPlateToPart(CImageFrame& frame, int left, int top)
{
    FramePlateConstants& p = frame.m_plate;
    p.xi_0 += p.xi_x * left + p.xi_y * top;
    p.eta_0 += p.eta_x * left + p.eta_y * top;
    frame.m_inversePlate.x_0 -= left;
    frame.m_inversePlate.y_0 -= top;
}

void ReadPointingCards(CImageFrame& f)
{
    const std::string& h = f.m_strHeader;
    CImageFrame::ReadIntCard(h, "RA      ", f.m_nRaCard);
    CImageFrame::ReadIntCard(h, "DE      ", f.m_nDeCard);
    // A non-zero whole number in the RA card leaves the text cards of this block aside.
    if (f.m_nRaCard == 0) {
        CImageFrame::ReadStringCard(h, "RA      ", f.m_strRa);
        CImageFrame::ReadStringCard(h, "DEC     ", f.m_strDec);
        if (f.m_strRa.empty()) {
            CImageFrame::ReadStringCard(h, "HOURA   ", f.m_strRa);
            CImageFrame::ReadStringCard(h, "HOUDEC  ", f.m_strDec);
        }
        // Cleared so that values from an earlier header cannot pass RaZero below. A text without
        // colons leaves them 0, and the OBJCTRA cards get their turn.
        f.m_nRaHours = 0;
        f.m_nRaMinutes = 0;
        f.m_dRaSeconds = 0;
        if (f.m_strRa.find(':') != std::string::npos)
            SplitRaText(f.m_strRa, ':', f.m_nRaHours, f.m_nRaMinutes, f.m_dRaSeconds);
        const std::string& dec = f.m_strDec;
        if (dec.find(':') != std::string::npos) {
            const long i = static_cast<long>(dec.find(':'));
            // Three characters, for a sign and two digits. "-00:30:00" gives 0 degrees, so the
            // sign survives only in m_bDecNegative; minutes and seconds are kept without one.
            const std::string degrees = Before(dec, i, 3);
            f.m_nDecDegrees = platform::CrtAtoi(degrees);
            f.m_bDecNegative = degrees.find('-') != std::string::npos;
            const long j = NextOrLast(dec, ':', i);
            f.m_nDecMinutes = TwoDigitsBefore(dec, j);
            f.m_dDecSeconds = platform::CrtAtof(Piece(dec, j + 1, 6));
        }
    }
    if (!RaZero(f))
        return;
    CImageFrame::ReadStringCard(h, "OBJCTRA ", f.m_strRa);
    CImageFrame::ReadStringCard(h, "OBJCTDEC", f.m_strDec);
    if (f.m_strRa.find(' ') != std::string::npos)
        SplitRaText(f.m_strRa, ' ', f.m_nRaHours, f.m_nRaMinutes, f.m_dRaSeconds);
    const std::string& dec = f.m_strDec;
    if (dec.find(' ') != std::string::npos) {
        const long i = static_cast<long>(dec.find(' '));
        std::string degrees = Before(dec, i, 3);
        // The sign is taken off before the number is read and put back at the end: "-05 30 00"
        // gives c = '-', then 5, then -5, the same form as in the colon branch.
        const char c = degrees.empty() ? ' ' : degrees[0];
        if (c == '+' || c == '-')
            degrees[0] = ' ';
        f.m_bDecNegative = c == '-';
        f.m_nDecDegrees = platform::CrtAtoi(degrees);
        const long j = NextOrLast(dec, ' ', i);
        f.m_nDecMinutes = TwoDigitsBefore(dec, j);
        f.m_dDecSeconds = platform::CrtAtof(Piece(dec, j + 1, 6));
        if (c == '-')
            f.m_nDecDegrees = -std::abs(f.m_nDecDegrees);
    }
}

void ReadPointingFromReferenceValues(CImageFrame& f)
{
    if (!RaZero(f))
        return;
    // The negative start value marks a missing CRVAL1, which the test below then refuses together
    // with 0 and NaN.
    double crval1 = -100, crval2 = 0;
    CImageFrame::ReadDoubleCard(f.m_strHeader, "CRVAL1  ", crval1);
    CImageFrame::ReadDoubleCard(f.m_strHeader, "CRVAL2  ", crval2);
    if (!(crval1 > 0))
        return;
    // The text holds degrees here, while the fields below hold hours: CRVAL1 = 187.5 is 12.5
    // hours, that is 12 h 30 m.
    f.m_strRa = platform::Format("%f", crval1);
    astro::SplitDegrees(crval1 / 15, f.m_nRaHours, f.m_nRaMinutes, f.m_dRaSeconds);
    astro::SplitDegrees(crval2, f.m_nDecDegrees, f.m_nDecMinutes, f.m_dDecSeconds);
    // Taken from the value itself, because -0.5 has no whole degrees to carry the sign.
    f.m_bDecNegative = crval2 < 0;
}

void ReadTangentPlaneWcs(CImageFrame& f)
{
    TangentPlaneWcs wcs;
    if (!ReadTangentPlanePlate(f.m_strHeader, wcs))
        return;
    f.m_dCentreRa = wcs.centreRa;
    f.m_dCentreDec = wcs.centreDec;
    f.m_plate = wcs.plate;
    // The corners come from m_nCols and m_nRows, so the image size must be read before this
    // function is called.
    f.m_inversePlate = InvertPlate(wcs.plate, f.m_nCols, f.m_nRows);
    f.m_bPlateSolved = 1;
}

void ReadPositionCards(CImageFrame& f)
{
    const std::string& h = f.m_strHeader;
    const std::size_t xAt = h.find("XPOSITION"), yAt = h.find("YPOSITION");
    // Searches the header as plain text; the flag says only that both names occur after its very
    // start, not that their numbers can be read.
    f.m_bHasXyPosition = xAt != std::string::npos && xAt > 0 && yAt != std::string::npos && yAt > 0;
    if (!f.m_bHasXyPosition)
        return;
    f.m_dXPosition = 0;
    f.m_dYPosition = 0;
    std::string x, y;
    CImageFrame::ReadStringCard(h, "XPOSITION", x);
    CImageFrame::ReadStringCard(h, "YPOSITION", y);
    // The name is nine characters long, one more than a FITS keyword field, so the '=' is looked
    // for in the text itself and the number read after it. Without one in the x text both
    // positions stay 0.
    const std::size_t xEq = x.find('=');
    if (xEq == std::string::npos)
        return;
    f.m_dXPosition = platform::CrtAtof(x.substr(xEq + 1));
    const std::size_t yEq = y.find('=');
    if (yEq != std::string::npos)
        f.m_dYPosition = platform::CrtAtof(y.substr(yEq + 1));
}

} // namespace frame
