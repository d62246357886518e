#pragma once
// The small readers of the catalogue service's answers: lines, '|'-separated
// fields, HTML tags, and the star count of an HTML answer. Every reader is
// bounded by the lengths it is given and never reads past them.
#include <cstddef>
#include <string>
#include <string_view>

namespace downloader {

// A line of a '|'-separated answer keeps at most this many characters.
inline constexpr std::size_t kAnswerLineLimit = 3999;
// SplitBarFields looks at no more than this many characters of a line.
inline constexpr std::size_t kBarLineLimit = 1000;
// ... and gives at most this many fields (the separators past the 99th are
// not split at).
inline constexpr int kMaxBarFields = 100;

// Copies the line that starts at position in source (length bytes) into line
// (at least kAnswerLineLimit + 1 bytes): the characters up to the first CR or
// LF or the end, of which only the first kAnswerLineLimit are kept, then a
// zero byte. Position then moves past the line and every CR and LF after it
// (to the last byte of the source when the source ends there). Returns the
// number of characters kept.
std::size_t ReadAnswerLine(const char* source, char* line, std::size_t& position, std::size_t length);

// Stores the index of every occurrence of separator among the first n bytes of
// text in positions, in order, at most maxCount of them; count is their number.
void FindSeparatorPositions(char separator, const char* text, std::size_t n, std::size_t* positions, int& count,
                            int maxCount);

// Splits line (length bytes; it ends earlier at a zero byte, CR or LF, and
// after kBarLineLimit characters) at '|' into the run-time atof values of its
// fields, values[0 .. count-1]; values up to kMaxBarFields are set, those past
// the line's fields to 0. count is 0 when the line holds no '|'. Each field
// is read without the white space and no-break spaces (UTF-8 or "&nbsp;")
// around it. numbers, when given, receives for each of the count fields
// whether it reads: a missing value (IsMissingValue), or one number
// (IsWholeNumber) that a flag may follow.
void SplitBarFields(const char* line, std::size_t length, double* values, int& count, bool* numbers = nullptr);

// Whether text (ended by a zero byte) is one number as the run-time's atof
// reads it, to its last character, with nothing but white space around it.
bool IsWholeNumber(const char* text);

// Whether a field (ended by a zero byte) stands for a missing value: blank,
// or a word that services write for one ("NaN", "null", a run of '-'), in
// any case, white space around it. The run-time's atof reads each as 0, as
// it reads a blank field.
bool IsMissingValue(const char* text);

// The characters that catalogues write right after a number to flag it (':'
// an uncertain magnitude). None of them joins two numbers into one column.
inline constexpr std::string_view kNumberFlags = ":?!*";

// The length of the column separator that starts at position at of text: a
// blank, a tab, a CR, a '|' column rule, a UTF-8 no-break space or "&nbsp;";
// 0 when none starts there.
std::size_t SeparatorAt(std::string_view text, std::size_t at);

// The text without its tags: every run from '<' to the next '>' (both
// included) is left out, a '>' in a quoted value of an opening tag passed
// over; a '<' without a closing '>' removes the rest.
std::string StripHtmlTags(std::string_view text);

// The star count shown while an HTML answer arrives: the text between the
// last "<EM>" and the last "</EM>" of the answer so far, shown when its
// leading integer is not 0; "0", shown, when either marker is missing.
// Stated when both markers are there and the text is a count as the service
// writes one: digits alone, white space around them allowed ("97", "12 ", "0").
struct StarCountText {
    std::string Text;
    bool Shown = true;
    bool Stated = false;
};
StarCountText AsciiStarCount(std::string_view answer);

// Whether an HTML answer holds the closing tag of its body ("</body>", in any
// case, blanks allowed before the '>') after its table (the first "<pre>"
// tag, when the page has one): the service writes it after the table, so a
// page without it stopped before its end. Whatever follows the tag (a page
// counter's script or image, comments, white space, NULs) leaves the page
// whole. A tag inside a comment, a script or a quoted attribute value is no
// tag; a self-closed script ("<script src=x/>") holds nothing.
bool HasClosingBodyTag(std::string_view answer);

// Whether an HTML answer holds the closing tag of the whole page ("</html>"),
// as HasClosingBodyTag tells it of the body.
bool HasClosingHtmlTag(std::string_view answer);

// Whether text is an HTML page: it holds an opening tag "<html", "<head" or
// "<body" (any case) outside comments.
bool LooksLikeHtmlPage(std::string_view text);

// Whether every line of a '|'-separated answer is blank or a comment ('#'
// first): the service writes its names line after these, so an answer of
// them alone stopped before it. True for an empty answer.
bool HoldsOnlyCommentLines(std::string_view answer);

} // namespace downloader
