#pragma once
// The user's words for the system's error numbers.
#include <string>

namespace platform {

// The text of a system error number in the program's language: the common
// file errors in Russian, any other as the system words it.
std::string SystemErrorText(int error);
// The error number whose SystemErrorText is text; 0 for any other text.
int SystemErrorNumber(const std::string& text);

} // namespace platform
