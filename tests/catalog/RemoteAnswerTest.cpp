// The star lines of an identified answer against the C formatter: the lines
// are written without it, so every kind of position must come out as
// "%05.0f" prints it.
#include "catalog/RemoteAnswer.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// The text after the 25 header lines, as printf writes it.
std::string StarLinesByPrintf(const catalog::IdentifiedFieldAnswer& a)
{
    std::string out;
    char line[512]; // 1e300 prints 301 digits
    for (std::size_t k = 0; k < a.starX.size(); ++k) {
        for (const char axis : {'X', 'Y'}) {
            const double v = axis == 'X' ? a.starX[k] : a.starY[k];
            const int n = std::snprintf(line, sizeof line, "%c%03d=     %05.0f // %c[pix] of star", axis,
                                        static_cast<int>(k), v, axis);
            std::string text(line, static_cast<std::size_t>(n));
            text.resize(std::max<std::size_t>(text.size(), 78), ' ');
            out += text + "\r\n";
        }
    }
    return out;
}

std::string StarLines(const std::string& answer)
{
    // 25 header lines of 80 bytes, none overlong with these constants.
    return answer.substr(25 * 80);
}

} // namespace

TEST(RemoteAnswer, StarLinesMatchTheCFormatterForEveryKindOfPosition)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0,     -0.0,     0.49999999999999994, 0.5,      1.5,       2.5,        12.4,
                             80.6,    99.5,     99999.5,             100000.5, 123456.49, 4095.999999, 1e9 + 0.5,
                             1e15 - 1.5, 1e15, 1e300,            -0.4,     -2.5,      -12345.6,   inf,
                             -inf,    std::nan(""), std::nextafter(0.5, 0.0), 3.5000000000000004};
    catalog::IdentifiedFieldAnswer a;
    for (double v : values) {
        a.starX.push_back(v);
        a.starY.push_back(-v);
    }
    // Star numbers past three digits widen the line.
    for (int k = 0; k < 1200; ++k) {
        a.starX.push_back(k * 3.25);
        a.starY.push_back(4096 - k * 1.75);
    }
    EXPECT_EQ(StarLines(catalog::FormatIdentifiedAnswer(a)), StarLinesByPrintf(a));

    // The rounding of ties follows the rounding mode, as printf's does.
    const int mode = std::fegetround();
    for (const int m : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        SCOPED_TRACE(m);
        ASSERT_EQ(std::fesetround(m), 0);
        const std::string got = StarLines(catalog::FormatIdentifiedAnswer(a));
        const std::string want = StarLinesByPrintf(a);
        std::fesetround(mode);
        EXPECT_EQ(got, want);
    }
}
