#include "downloader/AnswerReaders.h"

#include "downloader/StarFieldRequest.h"
#include "platform/CRuntime.h"

#include <algorithm>
#include <cstring>

namespace downloader {

namespace {

// The white space a count or a tag may hold around its text.
constexpr const char* kBlanks = " \t\r\n";

// A no-break space between columns, as UTF-8 and as the HTML entity.
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
constexpr std::string_view kNoBreakSpaceEntity = "&nbsp;";
// The one-byte separators of table columns: blanks and the '|' rule.
constexpr const char* kColumnRules = " \t\r|";

// Where the comment ("<!--" ... "-->") that starts at position at of text
// ends (the position after it); at itself when no comment starts there, npos
// when the text stops inside it.
std::size_t CommentEnd(std::string_view text, std::size_t at)
{
    constexpr std::string_view open = "<!--", close = "-->";
    if (text.substr(at, open.size()) != open)
        return at;
    const std::size_t end = text.find(close, at + open.size());
    return end == std::string_view::npos ? end : end + close.size();
}

// The text without the white space (kBlanks) around it.
std::string_view Trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(kBlanks);
    return first == std::string_view::npos ? std::string_view()
                                           : text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether text holds name (in lower case) at position at, in any case.
bool NameAt(std::string_view text, std::size_t at, std::string_view name)
{
    if (at > text.size() || text.size() - at < name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (Lower(text[at + i]) != name[i])
            return false;
    return true;
}

// Where the closing tag of name ("</name", in any case, blanks allowed before
// the '>'; name in lower case) that starts at position at ends; npos when
// none starts there.
std::size_t ClosingTagEnd(std::string_view text, std::size_t at, std::string_view name)
{
    if (text.substr(at, 2) != "</" || !NameAt(text, at + 2, name))
        return std::string_view::npos;
    const std::size_t after = text.find_first_not_of(kBlanks, at + 2 + name.size());
    return after != std::string_view::npos && text[after] == '>' ? after + 1 : std::string_view::npos;
}

// Whether an opening tag of name ("<name" then a blank, '>', '/' or the end;
// name in lower case) starts at position at.
bool OpeningTagAt(std::string_view text, std::size_t at, std::string_view name)
{
    if (text[at] != '<' || !NameAt(text, at + 1, name))
        return false;
    const std::size_t after = at + 1 + name.size();
    return after == text.size() || (text[after] != '\0' && std::strchr(" \t\r\n>/", text[after]));
}

// The length of the no-break space (UTF-8 or "&nbsp;") that starts at
// position at of text; 0 when none does.
std::size_t NoBreakSpaceAt(std::string_view text, std::size_t at)
{
    for (std::string_view space : {kNoBreakSpace, kNoBreakSpaceEntity})
        if (text.substr(at, space.size()) == space)
            return space.size();
    return 0;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The field without the white space and no-break spaces around it. Only a
// byte that can start or end a no-break space is looked at further: this
// runs on every field of an answer.
std::string_view TrimmedField(std::string_view field)
{
    std::size_t from = 0, to = field.size();
    while (from < to) {
        if (IsBlank(field[from]))
            ++from;
        else if (const std::size_t n = field[from] == '\xC2' || field[from] == '&'
                                           ? NoBreakSpaceAt(field.substr(0, to), from)
                                           : 0)
            from += n;
        else
            break;
    }
    while (from < to) {
        const std::string_view text = field.substr(from, to - from);
        if (IsBlank(text.back()))
            --to;
        else if (text.back() == '\xA0' && text.ends_with(kNoBreakSpace))
            to -= kNoBreakSpace.size();
        else if (text.back() == ';' && text.ends_with(kNoBreakSpaceEntity))
            to -= kNoBreakSpaceEntity.size();
        else
            break;
    }
    return field.substr(from, to - from);
}

// Whether a '|' field, trimmed, is one number, as IsWholeNumber, that flag
// characters (kNumberFlags) may follow.
bool IsFlaggedNumber(const char* text)
{
    const std::string_view field(text);
    std::size_t at = platform::CrtAtofLength(text);
    if (at == 0)
        return false;
    while (at < field.size() && kNumberFlags.find(field[at]) != std::string_view::npos)
        ++at;
    return at == field.size();
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where the opening tag that starts at position at of text ends (the
// position after its '>'): a value in quotes is passed over whole, '>'
// included. npos when the text stops inside the tag.
std::size_t OpeningTagEnd(std::string_view text, std::size_t at)
{
    constexpr std::size_t npos = std::string_view::npos;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '>')
            return i + 1;
        if (text[i] != '=')
            continue;
        const std::size_t value = text.find_first_not_of(kBlanks, i + 1);
        if (value == npos)
            return npos;
        if (text[value] == '"' || text[value] == '\'') {
            i = text.find(text[value], value + 1);
            if (i == npos)
                return npos;
        } else {
            i = value - 1;
        }
    }
    return npos;
}

// Where the script whose content starts at position at ends: the '<' of its
// closing tag, npos when the text stops inside it.
std::size_t ScriptEnd(std::string_view text, std::size_t at)
{
    for (std::size_t end = text.find("</", at); end != std::string_view::npos; end = text.find("</", end + 1))
        if (NameAt(text, end + 2, "script"))
            return end;
    return std::string_view::npos;
}

} // namespace

std::size_t ReadAnswerLine(const char* source, char* line, std::size_t& position, std::size_t length)
{
    std::size_t kept = 0;
    while (position < length) {
        const char c = source[position++];
        if (c == '\r' || c == '\n')
            break;
        if (kept < kAnswerLineLimit)
            line[kept++] = c;
    }
    line[kept] = '\0';
    while (position < length && (source[position] == '\r' || source[position] == '\n'))
        ++position;
    // A source that ends in its line ends leaves position on its last byte,
    // which the caller's loop (position + 1 < length) takes as the end.
    if (position == length && length > 0 && (source[length - 1] == '\r' || source[length - 1] == '\n'))
        position = length - 1;
    return kept;
}

void FindSeparatorPositions(char separator, const char* text, std::size_t n, std::size_t* positions, int& count,
                            int maxCount)
{
    count = 0;
    for (std::size_t i = 0; i < n && count < maxCount; ++i)
        if (text[i] == separator)
            positions[count++] = i;
}

void SplitBarFields(const char* line, std::size_t length, double* values, int& count, bool* numbers)
{
    std::fill(values, values + kMaxBarFields, 0.0);
    std::size_t n = 0;
    const std::size_t limit = std::min(length, kBarLineLimit);
    while (n < limit && line[n] != '\0' && line[n] != '\r' && line[n] != '\n')
        ++n;
    std::size_t separators[kMaxBarFields - 1];
    int k = 0;
    FindSeparatorPositions('|', line, n, separators, k, kMaxBarFields - 1);
    count = 0;
    if (k == 0)
        return;
    char field[kBarLineLimit + 1];
    std::size_t from = 0;
    for (int i = 0; i <= k; ++i) {
        const std::size_t to = i < k ? separators[i] : n;
        // A no-break space around a number, as a page may write it, hides
        // nothing: the field is read without it.
        const std::string_view text = TrimmedField(std::string_view(line + from, to - from));
        std::memcpy(field, text.data(), text.size());
        field[text.size()] = '\0';
        values[i] = platform::CrtAtof(field);
        if (numbers)
            numbers[i] = IsMissingValue(field) || IsFlaggedNumber(field);
        from = to + 1;
    }
    count = k + 1;
}

bool IsWholeNumber(const char* text)
{
    const std::size_t n = platform::CrtAtofLength(text);
    return n > 0 && text[n + std::strspn(text + n, kBlanks)] == '\0';
}

bool IsMissingValue(const char* text)
{
    const std::string_view word = Trimmed(text);
    return word.find_first_not_of('-') == std::string_view::npos ||
           (word.size() == 3 && NameAt(word, 0, "nan")) || (word.size() == 4 && NameAt(word, 0, "null"));
}

std::size_t SeparatorAt(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return 0;
    if (text[at] != '\0' && std::strchr(kColumnRules, text[at]))
        return 1;
    return NoBreakSpaceAt(text, at);
}

std::string StripHtmlTags(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '<') {
            out += text[i++];
            continue;
        }
        // An opening tag ends at its own '>', not at one in a quoted value.
        std::size_t end = std::string_view::npos; // the position after the tag
        if (i + 1 < text.size() && IsLetter(text[i + 1]))
            end = OpeningTagEnd(text, i);
        else if (const std::size_t close = text.find('>', i + 1); close != std::string_view::npos)
            end = close + 1;
        if (end == std::string_view::npos)
            break;
        i = end;
    }
    return out;
}

StarCountText AsciiStarCount(std::string_view answer)
{
    const long long open = FindLastSubstring(answer, "<EM>");
    const long long close = FindLastSubstring(answer, "</EM>");
    if (open < 0 || close < 0)
        return {"0", true, false};
    const long long from = open + 4;
    const long long to = std::min<long long>(close - 1, static_cast<long long>(answer.size()) - 1);
    StarCountText count;
    if (to >= from)
        count.Text.assign(answer.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from + 1)));
    count.Shown = platform::CrtAtoi(count.Text.c_str()) != 0;
    const std::string_view digits = Trimmed(count.Text);
    count.Stated =
        !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    return count;
}

namespace {

// Whether the page holds the closing tag of name (in lower case) after its
// table, as HasClosingBodyTag tells it of the body.
bool HasClosingTag(std::string_view answer, std::string_view name)
{
    constexpr std::size_t npos = std::string_view::npos;
    bool closed = false;
    bool tableSeen = false;
    for (std::size_t at = answer.find('<'); at != npos; at = answer.find('<', at + 1)) {
        const std::size_t comment = CommentEnd(answer, at);
        // A comment, a script or a tag that the page stops inside holds no
        // tag.
        if (comment == npos)
            break;
        if (comment != at) {
            at = comment - 1;
            continue;
        }
        if (ClosingTagEnd(answer, at, name) != npos) {
            closed = true;
            continue;
        }
        if (at + 1 >= answer.size() || !IsLetter(answer[at + 1]))
            continue;
        // An opening tag: its attributes are passed over whole, so that a
        // "</body>" in a quoted value is no tag.
        const std::size_t end = OpeningTagEnd(answer, at);
        if (end == npos)
            break;
        if (OpeningTagAt(answer, at, "script") && answer[end - 2] != '/') {
            at = ScriptEnd(answer, end);
            if (at == npos)
                break;
            continue;
        }
        if (!tableSeen && OpeningTagAt(answer, at, "pre")) {
            // A closing body tag before the table does not end the page.
            tableSeen = true;
            closed = false;
        }
        at = end - 1;
    }
    return closed;
}

} // namespace

bool HasClosingBodyTag(std::string_view answer)
{
    return HasClosingTag(answer, "body");
}

bool HasClosingHtmlTag(std::string_view answer)
{
    return HasClosingTag(answer, "html");
}

bool LooksLikeHtmlPage(std::string_view text)
{
    constexpr std::size_t npos = std::string_view::npos;
    for (std::size_t at = text.find('<'); at != npos; at = text.find('<', at + 1)) {
        const std::size_t comment = CommentEnd(text, at);
        if (comment == npos)
            return false;
        if (comment != at)
            at = comment - 1;
        else if (OpeningTagAt(text, at, "html") || OpeningTagAt(text, at, "head") || OpeningTagAt(text, at, "body"))
            return true;
    }
    return false;
}

bool HoldsOnlyCommentLines(std::string_view answer)
{
    for (std::size_t at = 0; at < answer.size();) {
        const std::size_t end = std::min(answer.find_first_of("\r\n", at), answer.size());
        const std::string_view line = Trimmed(answer.substr(at, end - at));
        if (!line.empty() && line[0] != '#')
            return false;
        at = end + 1;
    }
    return true;
}

} // namespace downloader
