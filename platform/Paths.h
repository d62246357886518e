#pragma once
// Path text helpers. The program keeps folders with a trailing '/'; every
// parser of a path accepts both '/' and '\\' as separators, since settings,
// sample files and remote requests written on Windows hold backslashes.
#include <string>

namespace platform {

inline bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// path with every '\\' turned into '/'.
std::string ToSlashes(const std::string& path);

// folder with a trailing '/' added when it ends in neither separator; an empty
// text stays empty (it means the current folder, never the root).
std::string WithTrailingSeparator(const std::string& folder);

// The index of the last separator of path, or std::string::npos.
std::size_t LastSeparator(const std::string& path);

// path up to and including its last separator ("C:\\obs\\a.fit" gives
// "C:\\obs\\"); empty when path has no separator.
std::string UpToLastSeparator(const std::string& path);

// The file name: the text after the last separator (all of path without one).
std::string FileNameOf(const std::string& path);

// The extension of the file name with its dot ("m31.fit" gives ".fit",
// "a.b/c" gives ""); empty when the file name has no dot.
std::string ExtensionOf(const std::string& path);

// path without the extension of its file name.
std::string WithoutExtension(const std::string& path);

} // namespace platform
