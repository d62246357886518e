/*
 * Copies byte by byte; multibyte UTF-8 characters stay whole, since none contains the byte 0x20.
 */
#include "platform/UrlText.h"

namespace platform {

std::string EncodeSpacesForUrl(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return out;
}

} // namespace platform
