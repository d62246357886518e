#pragma once
// Exceptions that escape a handler (a command, a window message, a timer
// tick, any event of a window) end there: the user is told, and the program
// goes on. A platform::FileError shows the file-error message "<path>:
// <cause>" with the stop icon; any other exception shows its text.
#include <functional>

namespace platform::ui {

// Shows the exception being handled; call it inside a catch block only.
void ReportCurrentException();

// Runs handler; returns false when an exception escaped it (and was shown).
bool RunGuarded(const std::function<void()>& handler);

} // namespace platform::ui
