#pragma once
// The summary message of a plate solution: the number of reference stars,
// the errors of unit weight, scales and angles, the rejected stars, the
// model size, the residual limits and a table of the solved objects. Russian
// text with English labels, UTF-8 inside the program.
#include <string>

namespace reduction {

struct PlateSolution;

// Objects listed in the summary table of the global solution.
inline constexpr int kGlobalSummaryRows = 30;

// "   N          alpha               delta          m\r\n".
std::string SummaryTableHeading();

// One table row: "%4d" of objectNumber zero-filled, "  ", RA with three
// decimals, "  ", Dec with two decimals, "  ", the magnitude ("%4.1f",
// zero-filled), "\r\n".
std::string SummaryTableRow(int objectNumber, double ra, double dec, double magnitude);

// The whole message: "Число опорных звезд N=" and the counts, sigmas,
// scales and angles of the solution (one sigma with eightConstants, Sx and
// Sy otherwise), the rejected-star count, the order, the constant count (8
// when the error of p is above 0, else 2 x TermsPerAxis), the residual
// limits, a blank line, SummaryTableHeading and tableRows.
std::string SummaryMessage(const PlateSolution& solution, bool eightConstants, int rejectedStars,
                           const std::string& tableRows);

// Shows the message in the message box with the information icon.
void ShowSummary(const std::string& message);

} // namespace reduction
