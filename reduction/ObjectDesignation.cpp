/*
 * Derives the number and designation fields of a report line from the text of an object label.
 * ObjectDesignation finds the label nearest to a pixel position and hands its text to
 * DesignationFromLabel, which picks a rule by the characters at fixed indexes. The rules run in
 * sequence and a later one overwrites what an earlier one set, so their order decides the result.
 * When no label is near enough, the default fields are returned.
 */
#include "reduction/ObjectDesignation.h"

#include "astro/MpcDesignations.h"
#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"
#include "reduction/ReportFields.h"

#include <algorithm>
#include <cstring>

namespace reduction {

namespace {

bool IsUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// `count` characters from index `from`, padded with blanks on the right:
// a short label never puts bytes from beyond its text into a line.
std::string Columns(std::string_view text, std::size_t from, std::size_t count)
{
    std::string out = from < text.size() ? std::string(text.substr(from, count)) : std::string();
    out.resize(count, ' ');
    return out;
}

std::string PadLeft(std::string text, std::size_t width, char fill)
{
    if (text.size() < width)
        text.insert(0, width - text.size(), fill);
    return text;
}

// The number field of the text between the parentheses.
std::string NumberField(std::string_view number)
{
    // An empty text does not count as digits; it skips the packing and comes out of the padding
    // below as "00000".
    bool digits = !number.empty();
    for (char c : number)
        digits = digits && IsDigit(c);
    if (digits) {
        std::size_t first = number.find_first_not_of('0');
        const std::string_view significant = first == std::string_view::npos ? "" : number.substr(first);
        // Cutting a six-digit number to five names another object: such
        // numbers go in their packed form, the one the ephemeris engine looks up.
        if (significant.size() > 5) {
            // A number with seven or more significant digits leaves the field blank, as does one
            // that the packing returns empty.
            if (significant.size() > 6)
                return "     ";
            const std::string packed = astro::PackMinorPlanetNumber(platform::CrtAtoi(std::string(significant)));
            return packed.empty() ? std::string("     ") : packed;
        }
    }
    return PadLeft(std::string(number), 5, '0').substr(0, 5);
}

} // namespace

int NearestObjectLabel(const CImageFrame& frame, double x, double y)
{
    int nearest = -1;
    double best = 0;
    const auto& labels = frame.m_ObjectLabels;
    // The stored count is capped by the capacity of the label arrays, so the loop cannot index
    // past their end.
    const int count = std::min<int>(frame.m_nObjectLabels, static_cast<int>(labels.Capacity()));
    for (int i = 0; i < count; ++i) {
        const double dx = x - labels.x[i];
        const double dy = y - labels.y[i];
        const double d = dx * dx + dy * dy;
        // The strict comparison keeps the earlier of two equally distant labels.
        if (nearest < 0 || d < best) {
            nearest = i;
            best = d;
        }
    }
    // Both sides are squared distances, which spares the root: offsets of 3 and 4 pixels compare
    // as 25. A label exactly at the limit still counts.
    return nearest >= 0 && best <= kLabelMaxSquaredDistance ? nearest : -1;
}

std::string PackLabelDesignation(std::string_view text, int year)
{
    const std::string yearText = std::to_string(year);
    const std::size_t at = text.find(yearText);
    if (at == std::string_view::npos || text.size() < 2)
        return std::string();
    const std::size_t end = text.size() - 2; // before the last two characters
    // The step of 4 relies on a four-digit year, which the range check in DesignationFromLabel
    // ensures.
    std::size_t i = at + 4;
    while (i < end && !IsUpper(text[i]))
        ++i;
    if (i >= end)
        return std::string();
    const char halfMonth = text[i];
    char second;
    std::size_t cycleFrom;
    // Since i is below size - 2, reading text[i + 1] stays inside the text.
    if (IsUpper(text[i + 1])) {
        second = text[i + 1];
        cycleFrom = i + 2;
    } else if (IsDigit(text[i + 1])) {
        // Without a second letter '0' takes its place, and the cycle digits start right after the
        // half-month letter.
        second = '0';
        cycleFrom = i + 1;
    } else {
        return std::string();
    }
    // The last character is never read as part of the cycle. In "M    2004 AB12 " the half-month
    // letter is at index 10, the cycle starts at 12 and ends before 14, giving 12.
    const std::size_t cycleEnd = text.size() - 1;
    const int cycle =
        cycleFrom < cycleEnd ? platform::CrtAtoi(std::string(text.substr(cycleFrom, cycleEnd - cycleFrom))) : 0;
    // A missing or zero cycle gives an empty result, and the caller then keeps its default
    // designation.
    if (cycle <= 0)
        return std::string();
    return astro::PackProvisionalDesignation(year, halfMonth, second, cycle);
}

DesignationFields DesignationFromLabel(std::string_view text, bool globalSolution)
{
    DesignationFields fields;
    if (!text.empty() && text[0] == 'M') {
        const std::size_t open = text.find('(', 1);
        const std::size_t close = open == std::string_view::npos ? open : text.find(')', open + 1);
        if (close != std::string_view::npos) {
            fields.number = NumberField(text.substr(open + 1, close - open - 1));
        } else {
            // The conversion stops at the first character that is no digit, so "2004 AB12 " from
            // index 5 on yields 2004.
            const int year = text.size() > 5 ? platform::CrtAtoi(std::string(text.substr(5))) : 0;
            if (year > 1850 && year < 2100) {
                const std::string packed = PackLabelDesignation(text, year);
                if (!packed.empty())
                    fields.designation = packed;
            }
        }
    } else if (!text.empty() && text[0] == ' ') {
        std::string designation = text.size() > 13 ? std::string(text.substr(13, 7)) : std::string();
        // A label too short to reach index 13 gives seven zeros here, unless the comet rule
        // replaces them.
        fields.designation = PadLeft(designation, 7, '0');
    }
    // A J or K at index 14 overrides both rules above: the number is blanked, even one read from
    // parentheses, and the designation starts one index later than in the blank-label rule.
    if (text.size() > 14 && (text[14] == 'J' || text[14] == 'K')) {
        fields.number = "     ";
        fields.designation = Columns(text, 14, 7);
    }
    // This test comes last so that a comet label replaces both fields whatever matched before. The
    // character at index 5 goes into the fifth column of the number, after four blanks.
    if (globalSolution && ((text.size() > 5 && (text[5] == 'P' || text[5] == 'C')) ||
                           (!text.empty() && text[0] == 'D'))) {
        fields.number = "    " + Columns(text, 5, 1);
        fields.designation = Columns(text, 6, 7);
        fields.cometRule = true;
    }
    return fields;
}

DesignationFields ObjectDesignation(const CImageFrame& frame, double x, double y, bool globalSolution)
{
    const int label = NearestObjectLabel(frame, x, y);
    if (label < 0)
        return DesignationFields();
    const auto& name = frame.m_ObjectLabels.name[label];
    // strnlen bounds the text by the array size, so a name that fills its array without a
    // terminating zero is still read correctly.
    return DesignationFromLabel(std::string_view(name.data(), strnlen(name.data(), name.size())), globalSolution);
}

std::string LogDesignationFields(const DesignationFields& fields)
{
    // Comet fields are written as they stand, which keeps the four blanks before the letter out of
    // ZeroFilled.
    if (fields.cometRule)
        return fields.number + " " + fields.designation;
    return ZeroFilled(fields.number) + " " + ZeroFilled(fields.designation);
}

} // namespace reduction
