#include "ephem/TextFields.h"

#include "catalog/TextCatalogues.h"

#include <string_view>

namespace ephem {

double FieldNumber(const char* text, int length, int from, int to)
{
    if (from < 0)
        from = 0;
    if (to >= length)
        to = length - 1;
    if (to < from)
        return 0.0;
    // The field alone is the line the column reader sees: a NUL in it ends
    // the number as it ends the run-time's text, and one before it cuts
    // nothing.
    const int n = to - from + 1;
    return catalog::ColumnReal(std::string_view(text + from, static_cast<std::size_t>(n)), 0, n - 1);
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
