#pragma once
// Readers of numbers in text files. A text file is read as a stream of numbers
// separated by anything that is not a number, one byte at a time; the file
// position is the only state. A number is a run of bytes from '+', '-', '0'-'9',
// 'e', 'E', '.' that begins with '+', '-' or a digit; the byte that ends the run
// is its terminating byte. Nothing is reported: at the end of the file the
// readers give what they have read (0 when no number came), so callers guard
// their loops with HasMoreText.
#include "platform/File.h"

namespace astro {

// Reads one number: skips bytes up to a '+', '-' or digit, reads the number and
// its one terminating byte (none at the end of the file), and converts every
// byte read (skipped bytes, number, terminator) with the run-time's atof. The
// number is found when the skipped bytes are white space or a single '.'
// directly before its digits (". 5" -> 0, ".5" -> 0.5); any other skipped byte
// makes the result 0 ("x=5" -> 0). "1-2 " gives 1 and consumes all four bytes.
void ReadReal(platform::File& file, double& value);
// ReadReal, then reads bytes until it has read a CR or an LF or the file ends
// (at least one read). A number ended by the CR of a CR LF pair leaves the file
// after the LF; one ended by an LF alone skips the whole following line.
void ReadRealEndLine(platform::File& file, double& value);
// ReadReal truncated toward zero to a 32-bit integer; also returned.
int ReadInt(platform::File& file, int& value);
// ReadRealEndLine truncated as ReadInt; also returned.
int ReadIntEndLine(platform::File& file, int& value);
// Reads bytes until it has read an LF or the file ends (at least one read).
void SkipLine(platform::File& file);
// Whether the position plus 1 is less than the length: false for an empty file
// and when only the last byte is left.
bool HasMoreText(const platform::File& file);

// Fixed sequences of the primitives in argument order; the members named Line
// read their last value with the end-of-line variant.
void ReadReals2(platform::File& file, double& v1, double& v2);
void ReadReals9(platform::File& file, double& v1, double& v2, double& v3, double& v4, double& v5, double& v6,
                double& v7, double& v8, double& v9);
void ReadRealsLine2(platform::File& file, double& v1, double& v2);
void ReadRealsLine4(platform::File& file, double& v1, double& v2, double& v3, double& v4);
void ReadRealsLine5(platform::File& file, double& v1, double& v2, double& v3, double& v4, double& v5);
void ReadRealsLine6(platform::File& file, double& v1, double& v2, double& v3, double& v4, double& v5,
                    double& v6);
void ReadRealsLine10(platform::File& file, double& v1, double& v2, double& v3, double& v4, double& v5,
                     double& v6, double& v7, double& v8, double& v9, double& v10);
void ReadRealsLine14(platform::File& file, double& v1, double& v2, double& v3, double& v4, double& v5,
                     double& v6, double& v7, double& v8, double& v9, double& v10, double& v11, double& v12,
                     double& v13, double& v14);
void ReadInts2(platform::File& file, int& v1, int& v2);
void ReadInts3(platform::File& file, int& v1, int& v2, int& v3);
void ReadInts8(platform::File& file, int& v1, int& v2, int& v3, int& v4, int& v5, int& v6, int& v7, int& v8);
void ReadIntsLine3(platform::File& file, int& v1, int& v2, int& v3);
void ReadIntsLine5(platform::File& file, int& v1, int& v2, int& v3, int& v4, int& v5);

} // namespace astro
