// The MeasurementRecord and MillimetreRecord lines, the group name of the
// per-folder log, and the field correction of recorded positions.
#include "measure/MeasurementRecord.h"

#include "settings/Properties.h"
#include "platform/CRuntime.h"
#include "platform/Paths.h"

#include <vector>

namespace measure {

// Each piece brings its own leading blank, so pieces can only be added in this order. The path
// goes last, where blanks inside it cannot shift a column.
std::string FormatMeasurementLine(const RecordTime& t, const MeasurementLine& l)
{
    using platform::Format;
    std::string s = "  1  0 ";
    // The two branches differ in the seconds alone: 59.7 s prints as 59 for the primary, while
    // %2.0f rounds it to 60 for a companion.
    if (l.component == 0) {
        s += Format("%4d %2d %2d %2d %2d", t.year, t.month, t.day, t.hour, t.minute);
        s += Format(" %2d", platform::TruncToInt(t.second));
    } else {
        s += Format("%4d %2d %2d %2d %2d %2.0f", t.year, t.month, t.day, t.hour, t.minute, t.second);
    }
    s += Format(" %6d", t.exposure);
    s += Format(" %10.5f %10.5f", l.x, l.y);
    // A star left at the default x = -1, or with x not a number, gets no fit columns, so a reader
    // has to tell the short line from the long one by x.
    if (l.x > 0) {
        s += Format(" %10.5f %10.5f %10.1f", l.sigma1, l.sigma2, l.sigmaUnit);
        // The literal "   0" is four characters wide like " %3d", which keeps the columns of
        // primary and companion lines aligned.
        if (l.component == 0)
            s += Format("   0 %3d %4d", l.n, l.measuredCount);
        else
            s += Format(" %3d %3d %4d", l.component, l.n, l.measuredCount);
        for (std::uint8_t flag : l.flags)
            s += Format(" %1d", static_cast<int>(flag));
        s += Format(" %8.5f %24.15e %24.15e %24.15e %24.15e %24.15e", l.b, l.a, l.e, l.A, l.bg, l.k);
        s += Format(" %8.5f %24.15e %24.15e %24.15e %24.15e %24.15e", l.sb, l.sa, l.se, l.sA, l.sbg, l.sk);
        s += Format(" %8.3f %8.3f %8.3f %5d ", l.apertureX, l.apertureY, l.apertureR, l.offFrame);
    } else {
        s += ' ';
    }
    s += l.path;
    s += "\r\n";
    return s;
}

void PixelToMillimetres(double xPosition, double yPosition, double x, double y, double& xMm, double& yMm)
{
    // The one camera's chip: its optical centre in pixels, 7 µm pixels, rows
    // counted from the other edge, and its distortion polynomial.
    constexpr double c1 = 0.9992886588, c2 = -0.0001366717, c4 = 0.9994182537, c5 = 0.000887697;
    constexpr double c7 = -2.53e-8, c8 = -2.625e-7, c9 = 2.83872e-5;
    // At x = 714.866, y = 518.058 both u and v are 0 and the result is the header position itself.
    // A point 100 pixels further along x has u = 0.7, X of about 0.69951, and so an xMm smaller by
    // that amount.
    const double u = (x - 714.866) * 0.007;
    const double v = ((1025.0 - y) - 506.942) * 0.007;
    const double r2 = u * u + v * v;
    const double X = c1 * u + c2 * v - c7 * (3.0 * u * u + v * v) - c8 * u * v * v + c9 * u * r2;
    const double Y = c4 * v + c5 * u - c7 * u * v * v - c8 * (u * u + 3.0 * v * v) + c9 * v * r2;
    xMm = xPosition - X;
    yMm = yPosition + Y;
}

std::string FormatMillimetreRecord(double xPosition, double yPosition, double x, double y)
{
    double xMm = 0, yMm = 0;
    PixelToMillimetres(xPosition, yPosition, x, y, xMm, yMm);
    return " 20  0 " + platform::Format("%11.6f %11.6f //coor. teskor in mm\r\n", xMm, yMm);
}

std::string ProfileLogGroupName(const std::string& imagePath)
{
    // Starting with one empty part keeps parts.back() valid from the first character.
    // "D:/obs/night1/img.fit" splits into "D:", "obs", "night1" and "img.fit", and the third from
    // the end is "obs"; "D:/night1/img.fit" reaches "D:" and gives an empty name.
    std::vector<std::string> parts(1);
    for (char c : imagePath) {
        if (platform::IsPathSeparator(c))
            parts.emplace_back();
        else
            parts.back() += c;
    }
    // parts: ..., grandparent folder, folder of the file, file name.
    if (parts.size() < 3)
        return std::string();
    const std::string& name = parts[parts.size() - 3];
    return name.find(':') == std::string::npos ? name : std::string();
}

std::string ProfileLogFileName(const std::string& imagePath)
{
    return "pxk" + ProfileLogGroupName(imagePath) + ".res";
}

bool ApplyFieldCorrection(const CProperties* settings, double& x, double& y)
{
    // Written as !(x > 0) so that an x that is not a number is refused too, before it is
    // truncated.
    if (!settings || !(x > 0) || !settings->m_bFieldCorrection || !settings->m_bFieldCorrectionLoaded)
        return false;
    const int cell = settings->m_nFieldCorrHeader;
    // A cell size of 0 would divide by zero; a negative one finds no cell.
    if (cell <= 0)
        return false;
    const int tx = platform::TruncToInt(x), ty = platform::TruncToInt(y);
    // Negative values must go before the division: with a cell of 64, -5 / 64 is 0 and would pick
    // the first cell.
    if (tx < 0 || ty < 0)
        return false;
    // With a cell of 64, x = 130.4 truncates to 130 and gives i = 2. The x cell selects the outer
    // vector, the y cell the inner one.
    const int i = tx / cell, j = ty / cell;
    if (i >= settings->m_nFieldCorrNx || j >= settings->m_nFieldCorrNy)
        return false;
    // The grid's own sizes guard a settings block whose counts and rows disagree.
    if (static_cast<std::size_t>(i) >= settings->m_ppFieldCorrX.size() ||
        static_cast<std::size_t>(i) >= settings->m_ppFieldCorrY.size() ||
        static_cast<std::size_t>(j) >= settings->m_ppFieldCorrX[i].size() ||
        static_cast<std::size_t>(j) >= settings->m_ppFieldCorrY[i].size())
        return false;
    x += settings->m_ppFieldCorrX[i][j] / 1000.0;
    y += settings->m_ppFieldCorrY[i][j] / 1000.0;
    return true;
}

} // namespace measure
