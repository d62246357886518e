#pragma once
// Lines of the program's text files: written with "\r\n" explicitly, read
// accepting "\r\n" and a lone "\n" alike, as the framework's text files did.
#include "platform/File.h"

#include <string>

namespace platform {

inline constexpr const char* kLineEnd = "\r\n";

// Reads the next line of file into line, without its line end ("\n", and a
// "\r" right before it). The last line counts even without a line end. False,
// with line empty, at the end of the file.
bool ReadTextLine(File& file, std::string& line);

// Writes text followed by "\r\n".
void WriteTextLine(File& file, const std::string& text);

// The whole content of the file at path into bytes; false (bytes empty) when
// it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

} // namespace platform
