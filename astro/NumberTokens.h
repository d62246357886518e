#pragma once
// Number tokens of a typed line ("05 34 31.9 -22 30 00"), shared by both
// programs.

namespace astro {

// True for '+', '-', '.' and '0' to '9'.
bool IsNumberChar(char c);

// Splits text[start..length-1] into number tokens (maximal runs of
// IsNumberChar characters, the first token being number 0) and converts tokens
// first .. first + count - 1 with the run-time's atof into out[0 .. count-1].
// Tokens that do not occur leave their values at 0. A token that reaches the
// last position takes that character too, whatever it is. The text needs no
// terminating zero. When starts and ends are given they receive each
// converted token's first position and its end (the position after it, or
// the last position for a token that reaches it); entries of tokens that do
// not occur are left as they were.
void ParseNumberTokens(const char* text, int length, int start, int first, int count, double* out,
                       int* starts = nullptr, int* ends = nullptr);

// ParseNumberTokens from column 0, telling besides for each converted token
// whether it is positive (positive[i] = 0 when its text starts with '-', so
// "-00" counts as negative; else 1) and the width of the gap before it
// (gaps[i]: the characters outside tokens since the previous converted token;
// for the first one, every non-number character of the line before it).
// Tokens that do not occur leave value 0, positive 1 and gap 0. starts, when
// given, as for ParseNumberTokens.
void ParseNumberTokensWithGaps(const char* text, int length, int first, int count, double* out, int* positive,
                               int* gaps, int* starts = nullptr);

} // namespace astro
