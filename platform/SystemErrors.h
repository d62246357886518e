#pragma once
// The user's words for the system's error numbers.
#include <string>

namespace platform {

// The text of a system error number in the program's language, for every
// error a file call can meet; any other number is told by the number
// ("системная ошибка № 9999"), never in the system's English.
std::string SystemErrorText(int error);

} // namespace platform
