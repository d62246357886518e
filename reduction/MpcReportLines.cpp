/*
 * Turns one solved position on a frame into report text. FrameObservation collects the values of a
 * line, and both line builders pass them to Columns80, so the plain and the extended line share
 * the same 80-column layout. The extended builder then appends the solution values, which
 * OrLineValuesFrom copies in part from a plate solution. The warning about a blank observatory
 * code stands apart from the building of lines and keeps its state in one flag for the whole
 * process.
 */
#include "reduction/MpcReportLines.h"

#include "settings/Properties.h"
#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"
#include "platform/Prompter.h"
#include "reduction/PlateSolver.h"

#include <atomic>

namespace reduction {

namespace {

// Columns 1-80. The seconds come as "SS.ss" or "SS.sss"; a shorter field is
// padded with a blank so that the columns after it stay in place.
std::string Columns80(const MpcObservation& o, int raDecimals, int decDecimals, bool magnitude)
{
    std::string line;
    line.reserve(84);
    // The two designation fields go in unpadded, so they must already be 5 and 7 characters long;
    // any other length shifts every later column.
    line += o.fields.number;
    line += o.fields.designation;
    line += "  C";
    line += MpcDateField(o.date);
    line += ' ';
    std::string ra = RaField(o.ra, raDecimals);
    // The resize also cuts, so the declination starts in column 45 whatever length RaField
    // returns.
    ra.resize(12, ' ');
    line += ra;
    std::string dec = DecField(o.dec, decDecimals);
    dec.resize(12, ' ');
    line += dec;
    line += "         ";
    line += magnitude ? MpcMagnitudeField(o.magnitude) : std::string("    ");
    line += ' ';
    line += o.band;
    line += "      ";
    line += ObservatoryCodeField(o.code);
    return line;
}

} // namespace

MpcObservation FrameObservation(const CImageFrame& frame, const CProperties& settings, double x, double y,
                                double ra, double dec, double magnitude, bool globalSolution)
{
    MpcObservation o;
    // The pixel position serves only to find the label; ra and dec are taken over as given.
    o.fields = ObjectDesignation(frame, x, y, globalSolution);
    o.date = MidExposureDate(frame.m_nYear, frame.m_nMonth, frame.m_nDay, frame.m_nHour, frame.m_nMinute,
                             frame.m_dSecond, frame.m_nExposure, settings.m_dTimeCorrection);
    o.ra = ra;
    o.dec = dec;
    o.magnitude = magnitude;
    o.band = BandFromFilter(frame.m_strFilter);
    o.code = settings.m_strMpcCode;
    return o;
}

namespace {
std::atomic<bool> g_blankCodeWarned{false};
}

void WarnOnceOfBlankObservatoryCode(const std::string& code)
{
    if (code.find_first_not_of(' ') != std::string::npos)
        return;
    // The exchange sets the flag and returns its old value in one step, so of several threads only
    // one shows the box, and a call made while it is open returns at once.
    if (g_blankCodeWarned.exchange(true))
        return;
    platform::ShowMessage(kNoObservatoryCodeMessage, platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
}

void SetObservatoryCodeWarned(bool warned)
{
    g_blankCodeWarned = warned;
}

std::string MpcReportLine(const MpcObservation& observation, bool extraDigit, bool includeMagnitude)
{
    return Columns80(observation, extraDigit ? 3 : 2, extraDigit ? 2 : 1, includeMagnitude) + "\r\n";
}

OrLineValues OrLineValuesFrom(const PlateSolution& solution)
{
    OrLineValues v;
    v.Sx = solution.Sx;
    v.Sy = solution.Sy;
    v.usedStars = solution.ReferenceCount;
    v.RxLimit = solution.RxLimit;
    v.RyLimit = solution.RyLimit;
    v.solutionOrder = solution.SolutionOrder;
    v.termsPerAxis = solution.TermsPerAxis;
    v.Mx = solution.Mx;
    v.My = solution.My;
    v.Gamma = solution.Gamma;
    v.Theta = solution.Theta;
    return v;
}

std::string MpcReportOrLine(const MpcObservation& observation, const OrLineValues& v, bool extraInfo,
                            const std::string& imagePath)
{
    std::string line = Columns80(observation, 3, 2, true);
    line += ' ';
    // These widths are minimums: a larger value lengthens the line instead of being cut, so fields
    // after column 80 can move.
    line += platform::Format(" %6.4f %6.4f %4d ", v.Sx, v.Sy, v.usedStars);
    if (extraInfo) {
        line += platform::Format(" %4d %6.3f %6.3f %2d %3d %4.1f %3.1f %6d", v.candidates, v.RxLimit, v.RyLimit,
                                 v.solutionOrder, 2 * v.termsPerAxis, v.minMag1, v.maxMag1, v.exposure);
        line += platform::Format(" %10.5f %10.5f %6.3f %6.3f ", v.Mx, v.My, v.Gamma, v.Theta);
    }
    // Both separators count, so "a/b\c.fit" gives "c.fit"; a path ending in a separator gives an
    // empty name.
    const std::size_t slash = imagePath.find_last_of("/\\");
    line += slash == std::string::npos ? imagePath : imagePath.substr(slash + 1);
    line += "\r\n";
    return line;
}

} // namespace reduction
