#pragma once
// The packed forms of minor-planet numbers and provisional designations used
// in the 80-column observation lines and the orbit catalogues. One packing
// rule for every reader and writer of the program; each keeps its own parsing
// of the text it starts from.
#include <cstddef>
#include <string>

namespace astro {

// One base-62 digit of the packed forms: 0..9 give '0'..'9', 10..35 give
// 'A'..'Z', 36..61 give 'a'..'z'. '\0' for any other value.
char PackedDigit(int value);

// The two-character cycle count of a packed provisional designation: "%02d"
// below 100; from 100 on the packed digit of count / 10 followed by the last
// digit (123 gives "C3", 365 gives "a5", 619 gives "z9"). Empty for a
// negative count and from 620 on, which two characters cannot hold.
std::string PackCycleCount(int count);

// The century letter of a year: 'I' for 18xx, 'J' for 19xx, 'K' for 20xx
// (the packed digit of year / 100). '\0' for years outside 1000..6199.
char PackCenturyLetter(int year);

// The seven-character packed provisional designation: century letter, the
// last two digits of the year, the half-month letter, the cycle count and
// the second letter, so (2004, 'A', 'B', 12) gives "K04A12B" and (1998,
// 'S', 'Q', 108) gives "J98SA8Q". The letters are taken as given. Empty when
// the year has no century letter or the cycle count cannot be packed.
std::string PackProvisionalDesignation(int year, char halfMonth, char secondLetter, int cycle);

// The five-character packed number of a numbered minor planet: "%05d" below
// 100000 (1 gives "00001"); from 100000 on the packed digit of number /
// 10000 and the last four digits (100001 gives "A0001", 123456 gives
// "C3456", 619999 gives "z9999"); from 620000 on '~' and number - 620000 in
// four base-62 digits (620000 gives "~0000", 620061 gives "~000z"). Empty for
// negative numbers and from 620000 + 62^4 on.
std::string PackMinorPlanetNumber(long long number);

// text with '0' characters prepended until it has width characters, then cut
// to its first width characters ("433" -> "00433" for width 5), as the fixed
// designation fields of small settings files hold it. Characters are those of
// the files' code page (CP1251): one the code page lacks becomes '?'.
std::string PadWithZeros(const std::string& text, std::size_t width);

} // namespace astro
