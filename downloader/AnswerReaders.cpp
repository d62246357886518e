#include "downloader/AnswerReaders.h"

#include "downloader/StarFieldRequest.h"
#include "platform/CRuntime.h"

#include <algorithm>
#include <cstring>

namespace downloader {

namespace {

// The white space a count or a tag may hold around its text.
constexpr const char* kBlanks = " \t\r\n";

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

void SplitBarFields(const char* line, std::size_t length, double* values, int& count)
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
        std::memcpy(field, line + from, to - from);
        field[to - from] = '\0';
        values[i] = platform::CrtAtof(field);
        from = to + 1;
    }
    count = k + 1;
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
        const std::size_t close = text.find('>', i + 1);
        if (close == std::string_view::npos)
            break;
        i = close + 1;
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
    const std::string_view text = count.Text;
    const std::size_t first = text.find_first_not_of(kBlanks);
    const std::string_view digits = first == std::string_view::npos
                                        ? std::string_view()
                                        : text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
    count.Stated =
        !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    return count;
}

bool HasClosingBodyTag(std::string_view answer)
{
    constexpr std::string_view kTag = "</body";
    const auto same = [](char c, char lower) { return (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) == lower; };
    for (auto at = answer.begin();
         (at = std::search(at, answer.end(), kTag.begin(), kTag.end(), same)) != answer.end(); ++at) {
        const std::size_t after =
            answer.find_first_not_of(kBlanks, static_cast<std::size_t>(at - answer.begin()) + kTag.size());
        if (after != std::string_view::npos && answer[after] == '>')
            return true;
    }
    return false;
}

} // namespace downloader
