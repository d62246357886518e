#pragma once
// Appending lines to the program's result files (meteor.txt, fotom.txt).
#include <string>

namespace frame {

// Appends text to the file at path, created when missing. A file that
// cannot be written gives the standard file-error message and keeps its
// length before (no part of text stays); returns whether the text was
// written.
bool AppendToResultFile(const std::string& path, const std::string& text);

} // namespace frame
