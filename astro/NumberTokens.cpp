/*
 * Picks numbers out of a typed line in a single pass over its characters. Both public readers
 * delegate to WalkNumberTokens and differ in the starting column and in which optional arrays they
 * pass. Output index 0 belongs to token number first, while reported positions count from the
 * beginning of text, even when the walk starts later.
 */
#include "astro/NumberTokens.h"

#include "platform/CRuntime.h"

#include <string>

namespace astro {

// Signs count anywhere in a token, so "12-30" is one token and not two.
bool IsNumberChar(char c)
{
    return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9');
}

namespace {

// The one token walk behind both readers; positive, gaps, starts and ends may
// be null.
void WalkNumberTokens(const char* text, int length, int start, int first, int count, double* out, int* positive,
                      int* gaps, int* starts, int* ends)
{
    // Defaults come first, so tokens the line lacks keep them; starts and ends are not preset.
    for (int i = 0; i < count; ++i) {
        out[i] = 0.0;
        if (positive)
            positive[i] = 1;
        if (gaps)
            gaps[i] = 0;
    }
    int token = -1;
    bool inside = false;
    int outsideRun = 0;
    int tokenStart = 0;
    std::string tokenText;
    for (int p = start; p < length; ++p) {
        const char c = text[p];
        if (!inside && IsNumberChar(c)) {
            inside = true;
            ++token;
            tokenStart = p;
            tokenText.clear();
            if (token >= first && token < first + count) {
                if (gaps)
                    gaps[token - first] = outsideRun;
                // Reset only at converted tokens, so gaps around skipped ones add up: in "05 34
                // 31.9" with first = 2 the gap is 2.
                outsideRun = 0;
            }
        } else if (!inside) {
            ++outsideRun;
        }
        // The last position also closes a token, since no later character could end it.
        if (inside && (!IsNumberChar(c) || p == length - 1)) {
            inside = false;
            if (p == length - 1)
                tokenText.push_back(c);
            else
                ++outsideRun; // the character that ends the token lies outside it
            if (token >= first && token < first + count) {
                out[token - first] = platform::CrtAtof(tokenText.c_str());
                // The sign is read from the text because "-00" converts to a zero, which does not
                // compare as less than 0.
                if (positive && !tokenText.empty() && tokenText[0] == '-')
                    positive[token - first] = 0;
                if (starts)
                    starts[token - first] = tokenStart;
                if (ends)
                    ends[token - first] = p;
            }
        }
        // Stops as soon as a token beyond the wanted range begins; with first = 0 and count = 2
        // that is the first character of the third token.
        if (token >= first + count)
            break;
        if (inside)
            tokenText.push_back(c);
    }
}

} // namespace

void ParseNumberTokens(const char* text, int length, int start, int first, int count, double* out, int* starts,
                       int* ends)
{
    WalkNumberTokens(text, length, start, first, count, out, nullptr, nullptr, starts, ends);
}

void ParseNumberTokensWithGaps(const char* text, int length, int first, int count, double* out, int* positive,
                               int* gaps, int* starts)
{
    WalkNumberTokens(text, length, 0, first, count, out, positive, gaps, starts, nullptr);
}

} // namespace astro
