#pragma once
// Text for web addresses and form bodies.
#include <string>

namespace platform {

// A copy of text with every blank (byte 0x20) written as "%20"; every other
// byte is copied unchanged and nothing else is escaped.
std::string EncodeSpacesForUrl(const std::string& text);

} // namespace platform
