// The line, field, tag and token readers of the service's answers.
#include "downloader/AnswerReaders.h"

#include "astro/NumberTokens.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace downloader;

TEST(ReadAnswerLine, SplitsAtLineEndsAndSkipsEmptyLines)
{
    const std::string source = "ab|c\r\n\r\n\nxyz\rlast";
    char line[kAnswerLineLimit + 1];
    std::size_t pos = 0;
    EXPECT_EQ(ReadAnswerLine(source.data(), line, pos, source.size()), 4u);
    EXPECT_STREQ(line, "ab|c");
    EXPECT_EQ(pos, 9u);
    ReadAnswerLine(source.data(), line, pos, source.size());
    EXPECT_STREQ(line, "xyz");
    ReadAnswerLine(source.data(), line, pos, source.size());
    EXPECT_STREQ(line, "last");
    EXPECT_EQ(pos, source.size());
    // A source ending in line ends leaves the position on its last byte.
    const std::string ended = "12\n\n";
    pos = 0;
    ReadAnswerLine(ended.data(), line, pos, ended.size());
    EXPECT_EQ(pos, 3u);
}

TEST(ReadAnswerLine, KeepsAtMost3999Characters)
{
    const std::string source = std::string(5000, 'x') + "\nnext";
    std::vector<char> line(kAnswerLineLimit + 1);
    std::size_t pos = 0;
    EXPECT_EQ(ReadAnswerLine(source.data(), line.data(), pos, source.size()), 3999u);
    EXPECT_EQ(std::string(line.data()), std::string(3999, 'x'));
    ReadAnswerLine(source.data(), line.data(), pos, source.size());
    EXPECT_STREQ(line.data(), "next");
}

TEST(SplitBarFields, FieldsByPosition)
{
    struct Case {
        std::string line;
        int count;
        std::vector<double> values; // the first ones
    } cases[] = {
        {"0.5|180.0|20|60.0", 4, {0.5, 180.0, 20.0, 60.0}},
        {"no separator", 0, {0.0}},
        {"|", 2, {0.0, 0.0}},
        {"12-34|+-12|-|.|1e3", 5, {12.0, 0.0, 0.0, 0.0, 1000.0}},
        {" 7 |\t8|9\r|10", 3, {7.0, 8.0, 9.0, 0.0}},      // a CR ends the line
        {std::string("1|2\0|3", 6), 2, {1.0, 2.0, 0.0}},   // so does a zero byte
    };
    for (const Case& c : cases) {
        double values[kMaxBarFields];
        int count = -1;
        SplitBarFields(c.line.data(), c.line.size(), values, count);
        EXPECT_EQ(count, c.count) << c.line;
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(values[i], c.values[i]) << c.line << " field " << i;
    }
}

TEST(SplitBarFields, BoundedInFieldsAndCharacters)
{
    // 150 fields: the separators past the 99th are not split at.
    std::string many;
    for (int i = 0; i < 150; ++i)
        many += std::to_string(i) + "|";
    double values[kMaxBarFields];
    int count = 0;
    SplitBarFields(many.data(), many.size(), values, count);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(values[98], 98.0);
    EXPECT_EQ(values[99], 99.0); // the rest runs on, read up to its first '|'
    // Only the first 1000 characters count.
    const std::string longLine = std::string(998, ' ') + "1|2|3";
    SplitBarFields(longLine.data(), longLine.size(), values, count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(values[0], 1.0);
    EXPECT_EQ(values[1], 0.0);
}

TEST(SplitBarFields, NoBreakSpacesAroundANumberHideNothing)
{
    const std::string line = "0.5|\xC2\xA0" "180.0|&nbsp;20&nbsp;|60.0\xC2\xA0|\xC2\xA0&nbsp; 30 :|1\xC2\xA0" "2|&nbsp;";
    double values[kMaxBarFields];
    bool numbers[kMaxBarFields];
    int count = 0;
    SplitBarFields(line.data(), line.size(), values, count, numbers);
    ASSERT_EQ(count, 7);
    const double expected[] = {0.5, 180.0, 20.0, 60.0, 30.0, 1.0, 0.0};
    const bool reads[] = {true, true, true, true, false, false, true};
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(values[i], expected[i]) << i;
        EXPECT_EQ(numbers[i], reads[i]) << i;
    }
}

TEST(AnswerEnds, HtmlPagesAndCommentLines)
{
    EXPECT_TRUE(LooksLikeHtmlPage("<!DOCTYPE html>\n<HTML><body>x"));
    EXPECT_TRUE(LooksLikeHtmlPage("<body class=x>"));
    EXPECT_FALSE(LooksLikeHtmlPage("<!-- <html> -->Internal error"));
    EXPECT_FALSE(LooksLikeHtmlPage("a <b>bold</b> error"));
    EXPECT_TRUE(HoldsOnlyCommentLines(""));
    EXPECT_TRUE(HoldsOnlyCommentLines("#\r\n#RESOURCE=yCat_1322\n\n  #Table\n#Col"));
    EXPECT_FALSE(HoldsOnlyCommentLines("#\n_r|RAJ2000\n"));
    EXPECT_FALSE(HoldsOnlyCommentLines("Error\n"));
}

TEST(StripHtmlTags, Table)
{
    const std::pair<const char*, const char*> cases[] = {
        {"<A HREF=\"x\">12.5</A> 3", "12.5 3"}, {"a > b", "a > b"},  {"x<y<z>w", "xw"},
        {"12 <B unclosed", "12 "},               {"<>", ""},          {"", ""},
        {"<A title=\"a > b\" HREF='x>y'>12.5</A> 3", "12.5 3"},       {"<A title=\"a > b", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(StripHtmlTags(in), out) << in;
}

TEST(AsciiStarCount, Table)
{
    struct Case {
        const char* answer;
        const char* text;
        bool shown;
    } cases[] = {
        {"<EM>3</EM> ... <EM>125</EM> stars", "125", true},
        {"<EM>1234</EM>", "1234", true},
        {"<EM>1234", "0", true},        // no "</EM>"
        {"1234</EM>", "0", true},       // no "<EM>"
        {"<EM>0</EM>", "0", false},     // reads as 0: not shown
        {"</EM><EM>", "", false},       // the end before the start
        {"<EM> 17 stars</EM>", " 17 stars", true},
    };
    for (const Case& c : cases) {
        const StarCountText count = AsciiStarCount(c.answer);
        EXPECT_EQ(count.Text, c.text) << c.answer;
        EXPECT_EQ(count.Shown, c.shown) << c.answer;
    }
}

TEST(HasClosingBodyTag, Table)
{
    using namespace std::literals;
    const std::pair<std::string_view, bool> cases[] = {
        {"</PRE>\n</BODY></HTML>\n", true},
        {"</Body \r\n>", true},
        {"x</body</body>", true}, // the first is no tag, the second is
        {"</body", false},        // cut inside the tag
        {"</bodyx>", false},
        {"<body>", false},
        {"/body>", false},
        {"</PRE>\n", false},
        {"", false},
        {"</PRE>\n</BODY></HTML>", true},
        {"</body> </html >\r\n\r\n", true},
        {"</body>\n<!-- 97 rows -->\n</html>\n<!-- 0.2 s -->\n", true},
        {"<HEAD><!-- </BODY> --></HEAD><PRE>\n1 2 3\n</PRE></BODY></HTML>\n", true},
        {"<HEAD><!-- </BODY> --></HEAD><PRE>\n1 2 3\n", false}, // cut in the table, the tag in a comment
        {"<HEAD></BODY></HEAD><PRE>\n1 2 3\n", false},          // cut in the table, the tag earlier
        {"<PRE>\n1 2 3\n<!-- </BODY></HTML> -->\n", false},     // the tag in a comment at the end
        {"<PRE>\n1 2 3\n<!-- </BODY></HTML>", false},            // stops inside a comment
        // Whatever follows the tag leaves the page whole: what page
        // counters append, NULs, a form feed, a page cut after the tag.
        {"</body></html>\n<!-- 97 rows", true},
        {"</body></ht", true},
        {"</body></html>x", true},
        {"</body><p>more</p>", true},
        {"<PRE>\n1 2 3\n</PRE></BODY></HTML>\n<script>var n = 1;</script>\n", true},
        {"<PRE>\n1 2 3\n</PRE></BODY></HTML><img src=\"counter.gif\" width=1 height=1>", true},
        {"<PRE>\n1 2 3\n</PRE></BODY></HTML>\n\0\0\0"sv, true},
        {"<PRE>\n1 2 3\n</PRE></BODY></HTML>\n\f", true},
        {"<PRE>\n1 2 3\n</PRE></BODY><SCRIPT type=\"text/javascript\">count();</SCRIPT></HTML>\n", true},
        // A tag in a script is none.
        {"<PRE>\n1 2 3\n<script>document.write('</body>');</script>\n", false},
        {"<PRE>\n1 2 3\n<script>document.write('</body>');", false},
        {"<head><script>w('</body>')</script></head><PRE>\n1 2 3\n</PRE></body>", true},
        {"<PRE>\n1 2 3\n</PRE></body><script>w('<pre>')", true},
        // The table is the first "<pre>": a second one after the tag does
        // not reopen it.
        {"<PRE>\n1 2 3\n</PRE></body><pre>x</pre>", true},
        {"<pre class=t>\n1 2 3\n", false},
        {"<preface></body>", true},
        // A self-closed script holds nothing; a tag inside a quoted value
        // is no tag.
        {"<head><script src=\"/c.js\"/></head><PRE>\n1 2 3\n</PRE></body></html>", true},
        {"<head><SCRIPT src='/c.js' /></head><PRE>\n1 2 3\n</PRE></BODY>", true},
        {"<PRE>\n<a title=\"</body>\">1</a> 2 3\n", false},
        {"<PRE>\n<a title='x </BODY></HTML>' href=y>1</a> 2 3\n", false},
        {"<PRE>\n<a title = \"</body>\">1</a> 2 3\n</PRE></body>", true},
        {"<PRE>\n1 2 3\n</PRE></body><img alt=\"cut", true}, // stops inside a tag after the end
        {"<PRE>\n<a title=\"cut", false},
        {"<PRE>\n1 < 2 3\n</PRE></body>", true}, // a '<' that starts no tag
    };
    for (const auto& [answer, closed] : cases)
        EXPECT_EQ(HasClosingBodyTag(answer), closed) << answer;
}

TEST(ParseNumberTokensWithGaps, SignsAndGaps)
{
    const std::string line = "ab 1  -00 30  x 12.5";
    double values[4];
    int positive[4];
    int gaps[4];
    astro::ParseNumberTokensWithGaps(line.data(), static_cast<int>(line.size()), 1, 4, values, positive, gaps);
    // Token 0 is "1"; the gap before token 1 counts every outside character
    // of the line before it.
    EXPECT_EQ(values[0], -0.0);
    EXPECT_EQ(positive[0], 0);
    EXPECT_EQ(gaps[0], 5);
    EXPECT_EQ(values[1], 30.0);
    EXPECT_EQ(positive[1], 1);
    EXPECT_EQ(gaps[1], 1);
    EXPECT_EQ(values[2], 12.5);
    EXPECT_EQ(gaps[2], 4);
    // A token that does not occur: value 0, positive, no gap.
    EXPECT_EQ(values[3], 0.0);
    EXPECT_EQ(positive[3], 1);
    EXPECT_EQ(gaps[3], 0);
}
