#pragma once
// Fixed-position fields of the engine's text catalogues.
namespace ephem {

// The number in text[from .. to] (both inclusive, cut to the length of the
// text) as the run-time's atof reads it: leading blanks, an optional sign,
// digits with an optional point and exponent; 0 for a field without one.
// The field is read alone: characters after to never join it.
double FieldNumber(const char* text, int length, int from, int to);

// The whole number in text[from .. to] (cut to the text's length): leading
// blanks skipped, then digits up to the first other character; 0 when there
// are none.
int FieldDigits(const char* text, int length, int from, int to);

// Whether c is a comet's type letter ('C', 'P' or 'D'), as the fifth
// character of a catalogue code and of a report line marks comets.
inline bool IsCometLetter(char c)
{
    return c == 'C' || c == 'P' || c == 'D';
}

} // namespace ephem
