/*
 * Reads numbers from a file byte by byte, with ReadReal at the base of all the number readers. It
 * skips to the next sign or digit, collects the number and also consumes the byte that ends it.
 * The EndLine forms then read on to the next CR or LF, which is why the record readers use them
 * for the last field only. Values are filled in file order, so the order of the calls is the
 * record layout.
 */
#include "astro/TextNumbers.h"

#include "platform/CRuntime.h"

#include <string>

namespace astro {

namespace {

// A decimal point does not start a number, yet .5 still reads as 0.5, because ReadReal keeps the
// last skipped byte and puts it back in front of the digits.
bool StartsNumber(unsigned char c)
{
    return c == '+' || c == '-' || (c >= '0' && c <= '9');
}

// Signs are accepted anywhere so that exponents such as 1.5e-3 stay whole; as a result 12-5 is
// consumed as one number and gives 12.
bool ContinuesNumber(unsigned char c)
{
    return StartsNumber(c) || c == 'e' || c == 'E' || c == '.';
}

// A fixed list of the white space that atof skips in the C locale.
bool IsAtofSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

void ReadReal(platform::File& file, double& value)
{
    // atof of all the bytes read depends on the skipped stretch only through
    // its last byte and whether any earlier one is not white space (such a byte
    // stops atof before the number, and the skipped stretch holds no digit or
    // sign that could start one). Keeping just that bounds the memory on long
    // runs of non-numbers while giving the same value.
    bool earlierNonSpace = false;
    bool haveLast = false;
    unsigned char last = 0;
    std::string number;
    unsigned char c;
    bool more = file.ReadByte(c);
    while (more && !StartsNumber(c)) {
        // Tests the byte before the current one, so the final skipped byte is kept in last and
        // does not set the flag. For x.5 the rebuilt text is x.5 and the value 0; for a blank
        // before .5 it is .5 and the value 0.5.
        if (haveLast && (!IsAtofSpace(last)))
            earlierNonSpace = true;
        last = c;
        haveLast = true;
        more = file.ReadByte(c);
    }
    // Not entered when the file ends before any number; the value is then 0, the same as for a
    // written zero, so callers need HasMoreText or a known count to tell them apart.
    while (more) {
        number.push_back(static_cast<char>(c));
        if (!ContinuesNumber(c))
            break; // the terminating byte, read and kept
        more = file.ReadByte(c);
    }
    std::string text;
    if (earlierNonSpace)
        text.push_back('x');
    if (haveLast)
        text.push_back(static_cast<char>(last));
    text += number;
    // A NUL byte ends the text for atof, as it ended the original string.
    value = platform::CrtAtof(text.c_str());
}

void ReadRealEndLine(platform::File& file, double& value)
{
    ReadReal(file, value);
    unsigned char c;
    // With CR LF line ends, a number directly before the CR has already consumed it and this stops
    // at the LF. If a blank follows the number, it stops at the CR, and the next ReadReal skips
    // the LF left over.
    while (file.ReadByte(c) && c != '\r' && c != '\n') {
    }
}

// Goes through ReadReal, so 1e3 is taken as one number. The result is also returned, for use
// within an expression.
int ReadInt(platform::File& file, int& value)
{
    double real;
    ReadReal(file, real);
    value = platform::TruncToInt(real);
    return value;
}

int ReadIntEndLine(platform::File& file, int& value)
{
    double real;
    ReadRealEndLine(file, real);
    value = platform::TruncToInt(real);
    return value;
}

void SkipLine(platform::File& file)
{
    unsigned char c;
    // Stops at LF only, so a CR LF pair is consumed whole.
    while (file.ReadByte(c) && c != '\n') {
    }
}

bool HasMoreText(const platform::File& file)
{
    // A single remaining byte does not count as text: with a length of 100, position 98 gives true
    // and 99 false.
    return file.Position() + 1 < file.Length();
}

void ReadReals2(platform::File& file, double& v1, double& v2)
{
    ReadReal(file, v1);
    ReadReal(file, v2);
}

void ReadReals9(platform::File& file, double& v1, double& v2, double& v3, double& v4, double& v5, double& v6,
                double& v7, double& v8, double& v9)
{
    // The pointers keep the order of the fields in the file. The line is not finished here, so
    // longer records can go on reading from it.
    double* v[] = {&v1, &v2, &v3, &v4, &v5, &v6, &v7, &v8, &v9};
    for (double* p : v)
        ReadReal(file, *p);
}

void ReadRealsLine2(platform::File& file, double& v1, double& v2)
{
    ReadReal(file, v1);
    ReadRealEndLine(file, v2);
}

// Line ends are skipped like any other non-number, so a line with only three values takes its
// fourth from the next line and then drops the rest of that one.
void ReadRealsLine4(platform::File& file, double& v1, double& v2, double& v3, double& v4)
{
    ReadReal(file, v1);
    ReadReal(file, v2);
    ReadReal(file, v3);
    ReadRealEndLine(file, v4);
}

void ReadRealsLine5(platform::File& file, double& v1, double& v2, double& v3, double& v4, double& v5)
{
    ReadReal(file, v1);
    ReadReal(file, v2);
    ReadReal(file, v3);
    ReadReal(file, v4);
    ReadRealEndLine(file, v5);
}

void ReadRealsLine6(platform::File& file, double& v1, double& v2, double& v3, double& v4, double& v5,
                    double& v6)
{
    ReadReal(file, v1);
    ReadReal(file, v2);
    ReadReal(file, v3);
    ReadReal(file, v4);
    ReadReal(file, v5);
    ReadRealEndLine(file, v6);
}

// ReadReals9 stops just after the byte that ends v9, where the tenth value is then sought.
void ReadRealsLine10(platform::File& file, double& v1, double& v2, double& v3, double& v4, double& v5,
                     double& v6, double& v7, double& v8, double& v9, double& v10)
{
    ReadReals9(file, v1, v2, v3, v4, v5, v6, v7, v8, v9);
    ReadRealEndLine(file, v10);
}

void ReadRealsLine14(platform::File& file, double& v1, double& v2, double& v3, double& v4, double& v5,
                     double& v6, double& v7, double& v8, double& v9, double& v10, double& v11, double& v12,
                     double& v13, double& v14)
{
    ReadReals9(file, v1, v2, v3, v4, v5, v6, v7, v8, v9);
    ReadReal(file, v10);
    ReadReal(file, v11);
    ReadReal(file, v12);
    ReadReal(file, v13);
    ReadRealEndLine(file, v14);
}

void ReadInts2(platform::File& file, int& v1, int& v2)
{
    ReadInt(file, v1);
    ReadInt(file, v2);
}

void ReadInts3(platform::File& file, int& v1, int& v2, int& v3)
{
    ReadInt(file, v1);
    ReadInt(file, v2);
    ReadInt(file, v3);
}

// Does not finish the line: whatever follows the eighth number is left for the next read.
void ReadInts8(platform::File& file, int& v1, int& v2, int& v3, int& v4, int& v5, int& v6, int& v7, int& v8)
{
    int* v[] = {&v1, &v2, &v3, &v4, &v5, &v6, &v7, &v8};
    for (int* p : v)
        ReadInt(file, *p);
}

void ReadIntsLine3(platform::File& file, int& v1, int& v2, int& v3)
{
    ReadInt(file, v1);
    ReadInt(file, v2);
    ReadIntEndLine(file, v3);
}

// A remark set off by a blank after the fifth number is dropped with the rest of the line, so
// digits in it are not taken for the next record.
void ReadIntsLine5(platform::File& file, int& v1, int& v2, int& v3, int& v4, int& v5)
{
    ReadInt(file, v1);
    ReadInt(file, v2);
    ReadInt(file, v3);
    ReadInt(file, v4);
    ReadIntEndLine(file, v5);
}

} // namespace astro
