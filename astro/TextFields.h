#pragma once
// Numbers in typed fields and small texts: validating parsers, values after a
// key, one line of a text, and a whole file as text.
#include <string>

namespace astro {

// Validating parsers: valid is set, then cleared when any character of the
// text lies outside the parser's set; the text is converted by the run-time's
// atoi/atof (the leading number, the rest ignored) whatever the flag says. An
// empty text gives 0 with the flag set.
// Set: space, '0'-'9', '-', '+'.
int ParseCheckedInt(std::string text, bool& valid);
// Set: space, '0'-'9', '.', '-', '+'.
double ParseCheckedReal(std::string text, bool& valid);
// Set: space, '0'-'9', '.', '-'.
double ParseCheckedRealNoPlus(std::string text, bool& valid);

// Values after a key: the text from one character after the first occurrence
// of the key up to two characters before the first CR after it (a value
// written between two delimiters, such as a quoted text). When the key is
// missing, or no CR follows it, the output is left unchanged.
void IntAfterKey(const std::string& text, std::string key, int& value);
void RealAfterKey(const std::string& text, std::string key, double& value);
void TextAfterKey(const std::string& text, std::string key, std::string& value);

// The characters of line n (from 1; lines end at LF, CR is dropped) into out;
// true when that line is not empty.
bool LineOfText(std::string text, int n, std::string& out);

// The whole file's bytes. Throws platform::FileError when it cannot be opened.
std::string ReadWholeFile(const std::string& path);

} // namespace astro
