/*
 * Answers single questions about a whole HTML text by running it through a fresh PageTags. Each
 * call scans the text anew, so two questions cost two passes.
 */
#include "downloader/AnswerReaders.h"

namespace downloader {

namespace {

PageTags Followed(std::string_view text)
{
    PageTags page;
    page.Feed(text.data(), text.size());
    page.Finish();
    return page;
}

} // namespace

StarCountText AsciiStarCount(std::string_view answer)
{
    return Followed(answer).StarCount();
}

bool HasClosingBodyTag(std::string_view answer)
{
    return Followed(answer).BodyClosed();
}

bool HasClosingHtmlTag(std::string_view answer)
{
    return Followed(answer).HtmlClosed();
}

bool LooksLikeHtmlPage(std::string_view text)
{
    return Followed(text).LooksLikePage();
}

} // namespace downloader
