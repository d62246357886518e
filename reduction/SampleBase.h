#pragma once
// The record base "baza.dbc" of the sample-image test: which image file
// belongs to the number of the last opened one. Little-endian int32 record
// count, then per record int32 number, int32 length L and L path bytes (no
// terminator).
#include <string>

namespace reduction {

// The number a sample is filed under: the leading digits of the file name
// of path (the part after its last '\' or '/'); 0 without leading digits,
// saturated at the int range.
int SampleNumberOf(const std::string& path);

// The path of the last record numbered `number` in the base at basePath
// (a later match replaces an earlier one); empty when no record matches.
// The count and the lengths are taken only as far as the file holds them: a
// truncated or lying record ends the reading there, with what was read
// before it. Throws platform::FileError when the file cannot be opened.
std::string FindSamplePath(const std::string& basePath, int number);

} // namespace reduction
