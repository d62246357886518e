#include "ephem/TextFields.h"

#include "platform/CRuntime.h"

#include <cstring>
#include <string>

namespace ephem {

double FieldNumber(const char* text, int length, int from, int to)
{
    if (from < 0)
        from = 0;
    if (to >= length)
        to = length - 1;
    char field[64];
    const int n = to - from + 1;
    if (n <= 0)
        return 0.0;
    if (n >= static_cast<int>(sizeof field)) {
        std::string wide(text + from, static_cast<std::size_t>(n));
        return platform::CrtAtof(wide.c_str());
    }
    std::memcpy(field, text + from, static_cast<std::size_t>(n));
    field[n] = '\0';
    return platform::CrtAtof(field);
}

int FieldDigits(const char* text, int length, int from, int to)
{
    if (from < 0)
        from = 0;
    if (to >= length)
        to = length - 1;
    int p = from;
    while (p <= to && text[p] == ' ')
        ++p;
    int value = 0;
    for (; p <= to && text[p] >= '0' && text[p] <= '9' && value < 100000000; ++p)
        value = value * 10 + (text[p] - '0');
    return value;
}

} // namespace ephem
