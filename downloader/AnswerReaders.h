#pragma once
// The signs of an HTML answer told from its whole text, as PageTags follows
// them while it arrives: its star count, its closing tags, whether it is a
// page at all.
#include "downloader/PageTags.h"

#include <string_view>

namespace downloader {

// The star count shown while an HTML answer arrives (PageTags::StarCount).
StarCountText AsciiStarCount(std::string_view answer);

// Whether an HTML answer holds the closing tag of its body ("</body>", in any
// case, blanks allowed before the '>') after its table (the first "<pre>"
// tag, when the page has one): the service writes it after the table, so a
// page without it stopped before its end. Whatever follows the tag (a page
// counter's script or image, comments, white space, NULs) leaves the page
// whole. A tag inside a comment, a script or a quoted attribute value is no
// tag; a self-closed script ("<script src=x/>") holds nothing.
bool HasClosingBodyTag(std::string_view answer);

// Whether an HTML answer holds the closing tag of the whole page ("</html>"),
// as HasClosingBodyTag tells it of the body.
bool HasClosingHtmlTag(std::string_view answer);

// Whether text is an HTML page: it holds an opening tag "<html", "<head" or
// "<body" (any case) outside comments.
bool LooksLikeHtmlPage(std::string_view text);

} // namespace downloader
