/*
 * Compares EncodeSpacesForUrl with exact expected strings, including one with a zero byte that
 * needs an explicit length.
 */
#include "platform/UrlText.h"

#include <gtest/gtest.h>

TEST(UrlText, EveryBlankAndNothingElseIsEscaped)
{
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"12 0 0.000 +45 0", "12%200%200.000%20+45%200"},
        {"  ", "%20%20"},
        {"a%20b&c=d\t+", "a%20b&c=d\t+"}, // no second escaping, tabs and reserved characters as they are
        {std::string("x\0 y", 4), std::string("x\0%20y", 6)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::EncodeSpacesForUrl(c.in), c.out) << c.in;
    const std::string two = "ab cd ef";
    // Each blank grows from one character to three: two blanks turn 8 characters into 12.
    EXPECT_EQ(platform::EncodeSpacesForUrl(two).size(), two.size() + 4);
}
