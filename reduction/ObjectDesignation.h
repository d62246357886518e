#pragma once
// The number and designation fields (columns 1-5 and 6-12 of the MPC line)
// of a solved object, taken from the object label nearest to it.
#include <string>
#include <string_view>

class CImageFrame;

namespace reduction {

// The two identity fields of an observation line.
struct DesignationFields {
    std::string number = "     ";        // five characters
    std::string designation = "       ";  // seven characters
    // Set when the comet rule gave the fields: the log record then carries
    // them as they are, without turning blanks into '0'.
    bool cometRule = false;
};

// Squared distance [px²] within which a label belongs to an object.
inline constexpr double kLabelMaxSquaredDistance = 5.0;

// Index of the frame's object label nearest to (x, y) by squared distance
// from the label's whole-pixel position, the first one on ties; -1 when
// there is no label within kLabelMaxSquaredDistance.
int NearestObjectLabel(const CImageFrame& frame, double x, double y);

// The fields from a label text (characters counted from 1):
// 1. Text beginning with 'M': when a '(' stands after the first character
//    and a ')' after it, the text between them is the number, padded on the
//    left with '0' to five characters and cut to five; an all-digit number
//    of 100000 or more is written in its packed form instead (100001 gives
//    "A0001"; from 620000 on, which five characters cannot hold, the number
//    field stays blank). Otherwise, when the integer at the start of the
//    text from character 6 on lies strictly between 1850 and 2100, the
//    designation is packed from the text (PackLabelDesignation).
// 2. Text beginning with a blank: the designation is the seven characters
//    from character 14, padded on the left with '0' to seven.
// 3. Any other text: both fields blank.
// 4. Then, when character 15 is 'J' or 'K': number blank, designation the
//    seven characters from character 15.
// 5. Then, with globalSolution only (the comet rule): when character 6 is
//    'P' or 'C' or the first character is 'D', the number is four blanks and
//    character 6, the designation the seven characters from character 7.
// Characters taken past the end of the text are blanks.
DesignationFields DesignationFromLabel(std::string_view text, bool globalSolution);

// The packed provisional designation of a label text whose year, read from
// character 6 on, is `year`: the search starts four characters after the
// first occurrence of the year's digits; the half-month letter is the first
// 'A'..'Z' before the last two characters; the next character is the second
// letter ('A'..'Z') or a digit (no second letter, written "0"); the cycle
// count is the integer after the letter(s) in the text without its last
// character. "MP - 2004 AB12 " gives "K04A12B". Empty when no half-month
// letter is found, the character after it is neither, the count is not
// above 0, or the year or count cannot be packed.
std::string PackLabelDesignation(std::string_view text, int year);

// The fields of the object at (x, y) from its nearest label; blank fields
// without one.
DesignationFields ObjectDesignation(const CImageFrame& frame, double x, double y, bool globalSolution);

// The two fields as the "  8  1" log record carries them: number, a blank,
// designation, every blank of the fields turned into '0' unless the comet
// rule gave them.
std::string LogDesignationFields(const DesignationFields& fields);

} // namespace reduction
