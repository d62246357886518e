#pragma once
// Numeric identifiers of dialog controls. Every control of a dialog is found
// by its resource id; its Qt object name is the id in decimal, so tests find
// the controls the same way the code does.
#include <string>

namespace platform::ui {

// The framework's ids of the OK and Cancel buttons and the results a modal
// dialog ends with.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// The id of labels and group boxes that nothing addresses.
inline constexpr int IDC_STATIC = -1;

// The object name that a control with resource id carries ("1004").
inline std::string ControlName(int id) { return std::to_string(id); }

} // namespace platform::ui
