#pragma once
// The user's words for the system's error numbers.
#include <string>

namespace platform {

// The text of a system error number in the program's language: the common
// file errors in Russian, any other as the system words it.
std::string SystemErrorText(int error);

} // namespace platform
