// The summary message of a plate solution, both model forms, and its table.
#include "reduction/SolutionSummary.h"

#include "platform/ScriptedPrompter.h"
#include "reduction/PlateSolver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Input shared by the message tests. Several values carry more digits than the message prints, so
// the expected texts also pin the rounding: Sy 0.2346 must appear as 0.235 and Theta -0.3451 as
// -0.345.
reduction::PlateSolution Solution()
{
    reduction::PlateSolution s;
    s.ReferenceCount = 12;
    s.Sx = 0.1234;
    s.Sy = 0.2346;
    s.Mx = 1.23456;
    s.My = 1.23789;
    s.Gamma = 0.012;
    s.Theta = -0.3451;
    s.SolutionOrder = 2;
    s.TermsPerAxis = 6;
    s.PlateConstantErrors[6] = -1.0;
    s.RxLimit = 1.5;
    s.RyLimit = 1.25;
    return s;
}

const std::string kTail = "Степень многочлена при определении\r\n";

TEST(SolutionSummary, TableRows)
{
    const double ra = 12 + 34 / 60.0 + 56.7894 / 3600.0;
    // The minus stands before the whole sum, so degrees, minutes and seconds all count southward;
    // negating the degrees alone would give about -0.77 instead of -1.23.
    const double dec = -(1 + 14 / 60.0 + 4.444 / 3600.0);
    EXPECT_EQ(reduction::SummaryTableRow(1, ra, dec, 18.34), "0001  12 34 56.789  -01 14 04.44  18.3\r\n");
    // This right ascension is 0.000036 s short of 24 h, so rounding to milliseconds must carry
    // through seconds, minutes and hours and wrap to 00 instead of printing 60 or 24.
    EXPECT_EQ(reduction::SummaryTableRow(30, 23.99999999, 0.5, 0), "0030  00 00 00.000  +00 30 00.00  00.0\r\n");
}

TEST(SolutionSummary, PolynomialModel)
{
    const std::string rows = "0001  12 34 56.789  -01 14 04.44  18.3\r\n";
    // The constants printed are both axes together, 2 x 6 = 12. The rows are appended after the
    // column heading unchanged.
    EXPECT_EQ(reduction::SummaryMessage(Solution(), false, 3, rows),
              "Число опорных звезд N=12\r\n"
              "Sx=  0.123 arc sec Sy=  0.235 arc sec\r\n"
              "Mx=   1.23456 sec/px My=   1.23789 sec/px \r\n"
              "Gamma= 0.012 deg.\r\n"
              "Theta=-0.345 deg.\r\n"
              "3 звезд исключено.\r\n"
              "Степень многочлена при определении\r\n"
              "постоянных пластинки =2.\r\n"
              "Число постоянных пластинки=12.\r\n"
              "Максимальные невязки (для фильтрации)\r\n"
              "rx= 1.500 ry= 1.250 arc sec.\r\n"
              "\r\n"
              "   N          alpha               delta          m\r\n" +
                  rows);
}

TEST(SolutionSummary, EightConstantModel)
{
    // With four terms per axis the count becomes 2 x 4 = 8. This form prints one scale, taken from
    // Sx, and its Mx line has no blank before the line end, unlike the polynomial form.
    reduction::PlateSolution s = Solution();
    s.SolutionOrder = 1;
    s.TermsPerAxis = 4;
    s.PlateConstantErrors[6] = 1e-9;
    EXPECT_EQ(reduction::SummaryMessage(s, true, 0, ""),
              "Число опорных звезд N=12\r\n"
              "S=  0.123 arc sec \r\n"
              "Mx=   1.23456 sec/px My=   1.23789 sec/px\r\n"
              "Gamma= 0.012 deg.\r\n"
              "Theta=-0.345 deg.\r\n"
              "0 звезд исключено.\r\n"
              "Степень многочлена при определении\r\n"
              "постоянных пластинки =1.\r\n"
              "Число постоянных пластинки=8.\r\n"
              "Максимальные невязки (для фильтрации)\r\n"
              "rx= 1.500 ry= 1.250 arc sec.\r\n"
              "\r\n"
              "   N          alpha               delta          m\r\n");
}

TEST(SolutionSummary, ShownWithTheInformationIcon)
{
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "Число опорных звезд N=12");
    {
        platform::ScopedPrompter use(script);
        reduction::ShowSummary(reduction::SummaryMessage(Solution(), false, 0, ""));
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    // A fatal check, because the next lines index the first recorded message.
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].icon, platform::MessageIcon::Information);
    EXPECT_EQ(script.Asked()[0].buttons, platform::MessageButtons::Ok);
}

} // namespace
