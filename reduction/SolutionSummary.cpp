/*
 * Builds the text shown to the user after a plate solution and displays it. The message joins the
 * fit's figures, the rejected star count and the filter limits, then ends with the table heading
 * and the rows that the caller has already made with the row function.
 */
#include "reduction/SolutionSummary.h"

#include "platform/CRuntime.h"
#include "platform/Prompter.h"
#include "reduction/PlateSolver.h"
#include "reduction/ReportFields.h"

namespace reduction {

std::string SummaryTableHeading()
{
    return "   N          alpha               delta          m\r\n";
}

std::string SummaryTableRow(int objectNumber, double ra, double dec, double magnitude)
{
    // RA with three decimals and Dec with two both take 12 characters, the latter because of its
    // sign, which keeps the columns in line.
    return ZeroFilled(platform::Format("%4d", objectNumber)) + "  " + RaField(ra, 3) + "  " + DecField(dec, 2) +
           "  " + LogMagnitudeField(magnitude) + "\r\n";
}

std::string SummaryMessage(const PlateSolution& s, bool eightConstants, int rejectedStars,
                           const std::string& tableRows)
{
    std::string text = "Число опорных звезд N=";
    // The eight-constant form prints Sx alone as S; the other prints Sx and Sy. Both begin with
    // the number that completes "N=" and end with the rejected count, which the next text
    // continues.
    if (eightConstants)
        text += platform::Format("%d\r\nS=%7.3f arc sec \r\nMx=%10.5f sec/px My=%10.5f sec/px\r\nGamma=%6.3f "
                                 "deg.\r\nTheta=%6.3f deg.\r\n%d ",
                                 s.ReferenceCount, s.Sx, s.Mx, s.My, s.Gamma, s.Theta, rejectedStars);
    else
        text += platform::Format("%d\r\nSx=%7.3f arc sec Sy=%7.3f arc sec\r\nMx=%10.5f sec/px My=%10.5f sec/px "
                                 "\r\nGamma=%6.3f deg.\r\nTheta=%6.3f deg.\r\n%d ",
                                 s.ReferenceCount, s.Sx, s.Sy, s.Mx, s.My, s.Gamma, s.Theta, rejectedStars);
    text += "звезд исключено.";
    text += "\r\n";
    text += "Степень многочлена при определении";
    text += "\r\n";
    text += platform::Format("постоянных пластинки =%d.", s.SolutionOrder);
    text += "\r\n";
    // A positive error of the constant at index 6 gives 8; otherwise both axes are counted, so 6
    // terms per axis give 12.
    text += platform::Format("Число постоянных пластинки=%d.",
                             s.PlateConstantErrors[6] > 0 ? 8 : 2 * s.TermsPerAxis);
    text += "\r\n";
    text += "Максимальные невязки (для фильтрации)";
    text += "\r\n";
    text += platform::Format("rx=%6.3f ry=%6.3f arc sec.", s.RxLimit, s.RyLimit);
    text += "\r\n\r\n";
    text += SummaryTableHeading();
    text += tableRows;
    return text;
}

void ShowSummary(const std::string& message)
{
    platform::ShowMessage(message, platform::MessageButtons::Ok, platform::MessageIcon::Information);
}

} // namespace reduction
