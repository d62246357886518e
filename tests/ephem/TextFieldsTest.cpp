// The fixed-position number fields of the engine's text files: the run-time's
// conversion of the field's text alone, whatever lies around it.
#include "ephem/TextFields.h"

#include "platform/CRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace {

// What the field reads as: the run-time conversion of text[from .. to], cut
// to the text's length, up to its first NUL.
double FieldAsText(const std::string& text, int from, int to)
{
    from = std::max(from, 0);
    to = std::min(to, static_cast<int>(text.size()) - 1);
    if (to < from)
        return 0.0;
    return platform::CrtAtof(text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from + 1)));
}

} // namespace

TEST(TextFields, FieldNumberIsTheRunTimeConversionOfTheFieldAlone)
{
    using namespace std::string_literals;
    const struct {
        std::string text;
        int from, to;
        double expected;
    } table[] = {
        {"  12.5  ", 0, 7, 12.5},
        {"123456789", 2, 4, 345},          // neighbours never join the field
        {"1e5", 0, 2, 1e5},
        {"1e5", 0, 1, 1},                  // the exponent's digit lies outside
        {"x-0.25", 1, 9, -0.25},           // cut to the text's length
        {"7.5", -3, 2, 7.5},               // and to its start
        {"  ", 0, 1, 0},
        {"abc", 0, 2, 0},
        {"\t4.25", 0, 4, 4.25},
        {"12\0" "34"s, 0, 4, 12},          // a NUL in the field ends its text
        {"\0" "99"s, 0, 2, 0},
        {"\t1e5\0" "7"s, 0, 5, 1e5},
        {"9\0" "  1.5"s, 2, 6, 1.5},       // one before the field does not
        {"\0" "1e3"s, 1, 3, 1e3},
        {"12345678901234567890", 0, 19, 12345678901234567890.0},
        {"0.1234567890123456789012345", 0, 26, 0.1234567890123456789012345},
        {"5", 3, 1, 0},
    };
    for (const auto& t : table) {
        const double v = ephem::FieldNumber(t.text.data(), static_cast<int>(t.text.size()), t.from, t.to);
        EXPECT_EQ(v, t.expected) << t.from << ".." << t.to;
        EXPECT_EQ(v, FieldAsText(t.text, t.from, t.to)) << t.from << ".." << t.to;
    }
}

TEST(TextFields, FieldNumberAgreesWithTheConversionOnAnyText)
{
    std::mt19937 rng(7);
    const std::string alphabet("  0123456789..--+eE\t\0x", 22);
    for (int i = 0; i < 50000; ++i) {
        std::string text(static_cast<std::size_t>(rng() % 28), ' ');
        for (char& ch : text)
            ch = alphabet[rng() % alphabet.size()];
        const int from = static_cast<int>(rng() % 14) - 2, to = from + static_cast<int>(rng() % 24) - 2;
        const double a = FieldAsText(text, from, to);
        const double b = ephem::FieldNumber(text.data(), static_cast<int>(text.size()), from, to);
        ASSERT_TRUE(a == b && std::signbit(a) == std::signbit(b))
            << "'" << text << "' " << from << ".." << to << ": " << a << " " << b;
    }
}
