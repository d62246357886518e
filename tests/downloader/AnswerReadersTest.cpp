// The signs of an HTML answer: what it shows, its star count, its closing
// tags; and the token reader with gaps.
#include "downloader/AnswerReaders.h"

#include "astro/NumberTokens.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace downloader;

namespace {

// What a page shows, line by line: each line's text, "|" where a line end
// inside markup joined it, as PageTags gives it fed in pieces of piece bytes.
struct Shown final : PageTags::Reader {
    std::vector<std::string> lines{""};
    std::vector<bool> blocks;
    void Text(const char* text, std::size_t size) override { lines.back().append(text, size); }
    void LineEnd(bool visible) override
    {
        if (visible)
            lines.emplace_back();
        else
            lines.back() += "|";
    }
    void BlockEdge(bool opening) override { blocks.push_back(opening); }
};

Shown Follow(const std::string& page, std::size_t piece, PageTags* tags = nullptr)
{
    PageTags own;
    PageTags& t = tags ? *tags : own;
    Shown shown;
    for (std::size_t at = 0; at < page.size(); at += piece)
        t.Feed(page.data() + at, std::min(piece, page.size() - at), &shown);
    t.Finish(&shown);
    return shown;
}

} // namespace

TEST(PageTags, TextAsThePageShowsIt)
{
    const struct {
        const char* page;
        std::vector<std::string> lines;
    } cases[] = {
        {"<A HREF=\"x\">12.5</A> 3", {"12.5 3"}},
        {"a > b", {"a > b"}},
        {"x<y<z>w", {"xw"}},
        {"12 <B unclosed", {"12 "}},
        {"<>", {""}},
        {"", {""}},
        {"<A title=\"a > b\" HREF='x>y'>12.5</A> 3", {"12.5 3"}},
        {"<A title=\"a > b", {""}},
        // A '<' that starts no tag is text.
        {"1 < 2 3", {"1 < 2 3"}},
        {"a<!-- b > c -->d<!DOCTYPE x>e<?xml v?>f", {"adef"}},
        {"<script>x<y>'</b>'</script>z<SCRIPT src=a/>w", {"zw"}},
        // Line ends: LF, CR LF, CR; one inside a tag or a comment joins the
        // line.
        {"a\nb\r\nc\rd", {"a", "b", "c", "d"}},
        {"a<A\nHREF=\"x\r\ny\">b</A>\nc<!--\n-->d\r", {"a||b", "c|d", ""}},
    };
    for (const auto& c : cases)
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1000}})
            EXPECT_EQ(Follow(c.page, piece).lines, c.lines) << c.page << " in pieces of " << piece;
    const Shown blocks = Follow("<pre>a</PRE><Pre class=x>b<prefix></pre >", 2);
    EXPECT_EQ(blocks.blocks, (std::vector<bool>{true, false, true, false}));
}

TEST(AnswerEnds, HtmlPages)
{
    EXPECT_TRUE(LooksLikeHtmlPage("<!DOCTYPE html>\n<HTML><body>x"));
    EXPECT_TRUE(LooksLikeHtmlPage("<body class=x>"));
    EXPECT_TRUE(LooksLikeHtmlPage("<head"));
    EXPECT_FALSE(LooksLikeHtmlPage("<!-- <html> -->Internal error"));
    EXPECT_FALSE(LooksLikeHtmlPage("a <b>bold</b> error"));
    EXPECT_FALSE(LooksLikeHtmlPage("<bodyx>"));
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
        {"<EM> 17 stars</EM>x</EM>", " 17 stars</EM>x", true}, // to the last "</EM>"
        {"<EM>17 stars</EM><EM>5", "", false},               // the last "<EM>" after it
        // A count stays the count whatever stands in the markers after it.
        {"<EM>12</EM>x</EM>", "12", true},
        {"<EM>12</EM><EM>5", "12", true},
        {"<EM>3</EM> stars <EM>Note:</EM> near the pole", "3", true},
    };
    for (const Case& c : cases) {
        const StarCountText count = AsciiStarCount(c.answer);
        EXPECT_EQ(count.Text, c.text) << c.answer;
        EXPECT_EQ(count.Shown, c.shown) << c.answer;
        // The same followed byte by byte.
        PageTags tags;
        Follow(c.answer, 1, &tags);
        EXPECT_EQ(tags.StarCount().Text, c.text) << c.answer;
    }
    // Of a long text only its start is kept, and it is no count.
    const StarCountText longText = AsciiStarCount("<EM>12" + std::string(100, ' ') + "</EM>");
    EXPECT_EQ(longText.Text, "12" + std::string(62, ' '));
    EXPECT_TRUE(longText.Shown);
    EXPECT_FALSE(longText.Stated);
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
    for (const auto& [answer, closed] : cases) {
        EXPECT_EQ(HasClosingBodyTag(answer), closed) << answer;
        // The same followed byte by byte.
        PageTags tags;
        Follow(std::string(answer), 1, &tags);
        EXPECT_EQ(tags.BodyClosed(), closed) << answer;
    }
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
