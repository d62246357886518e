#include "astro/NumberTokens.h"

#include "platform/CRuntime.h"

#include <string>

namespace astro {

bool IsNumberChar(char c)
{
    return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9');
}

void ParseNumberTokens(const char* text, int length, int start, int first, int count, double* out, int* starts,
                       int* ends)
{
    for (int i = 0; i < count; ++i)
        out[i] = 0.0;
    int token = -1;
    bool inside = false;
    int tokenStart = 0;
    std::string tokenText;
    for (int p = start; p < length; ++p) {
        const char c = text[p];
        if (!inside && IsNumberChar(c)) {
            inside = true;
            ++token;
            tokenStart = p;
            tokenText.clear();
        }
        if (inside && (!IsNumberChar(c) || p == length - 1)) {
            inside = false;
            if (p == length - 1)
                tokenText.push_back(c);
            if (token >= first && token < first + count) {
                out[token - first] = platform::CrtAtof(tokenText.c_str());
                if (starts)
                    starts[token - first] = tokenStart;
                if (ends)
                    ends[token - first] = p;
            }
        }
        if (token >= first + count)
            break;
        if (inside)
            tokenText.push_back(c);
    }
}

} // namespace astro
