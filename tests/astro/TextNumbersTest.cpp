/*
 * Pins down how numbers are read from an open text file, both the value and the byte at which the
 * file is left standing. The position matters because each read starts where the previous one
 * stopped, so one byte too many or too few would corrupt the values after it. Fixed step tables
 * cover the single-value readers, a pseudo-random comparison checks ReadReal against a plain
 * byte-by-byte model, and the remaining tests cover the end-of-file check and the readers that
 * take several values. Each scenario works on its own temporary file, held by Fixture.
 */
#include "astro/TextNumbers.h"

#include "platform/CRuntime.h"
#include "platform/File.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unistd.h>

using namespace astro;

namespace {

// Writes bytes to a fresh file in the test's temporary folder and opens it.
class Fixture {
public:
    // The bytes are written and the writing handle closed before the file is reopened for reading,
    // so the reader starts at position 0 of the finished contents.
    explicit Fixture(const std::string& bytes)
    {
        // The counter separates fixtures within one process and the process id separates test
        // processes running side by side, so no two share a path.
        static int serial = 0;
        m_path = testing::TempDir() + "textnumbers_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
        platform::File out(m_path, platform::File::Mode::Create);
        out.Write(bytes);
        out.Close();
        file.Open(m_path, platform::File::Mode::Read);
    }
    // The read handle is closed before the file is deleted, since the member's own destructor
    // would run only after this body.
    ~Fixture()
    {
        file.Close();
        platform::RemoveFile(m_path);
    }
    platform::File file;

private:
    std::string m_path;
};

} // namespace

// One step: an operation, the value it must give and where the file must stand.
TEST(TextNumbers, PrimitivesConsumeExactlyTheDefinedBytes)
{
    // Steps of a case share one file, so position counts from its start and not from the previous
    // step. In "12.5 7\r\n" the first read takes the number and its blank and stands at 5; the
    // second takes the 7 and the CR and stands at 7.
    struct Step {
        char op; // R ReadReal, E ReadRealEndLine, I ReadInt, J ReadIntEndLine, S SkipLine
        double value;
        std::int64_t position;
    };
    // A read skips to the first sign or digit, takes the run of number characters and consumes one
    // byte that ends it. The skipped bytes still count in the conversion: ".5 " gives 0.5, but
    // "x=5 " gives 0 although all four bytes are consumed. Likewise "1-2 9" is consumed up to the
    // blank and gives 1.
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Step> steps;
    } cases[] = {
        {"two numbers, CR LF", "12.5 7\r\n", {{'R', 12.5, 5}, {'R', 7, 7}}},
        {"end-of-line after CR", " -3e2\r\nnext", {{'E', -300, 7}, {'R', 0, 11}}},
        {"last bytes, no line end", "12.5", {{'R', 12.5, 4}, {'R', 0, 4}}},
        {"letter before the number", "x=5 ", {{'R', 0, 4}}},
        {"point before the digits", ".5 ", {{'R', 0.5, 3}}},
        {"point, blank, digits", ". 5 ", {{'R', 0, 4}}},
        {"minus inside the run", "1-2 9", {{'R', 1, 4}, {'R', 9, 5}}},
        {"date joined by minus", "2021-03-04 ", {{'R', 2021, 11}}},
        {"white space before", "\t\r\n 42,", {{'R', 42, 7}}},
        {"sign and exponent", "+1.5E+2;-7e-1\r\n", {{'R', 150, 8}, {'R', -0.7, 14}}},
        {"int truncates toward zero", "-3.7 3.99 ", {{'I', -3, 5}, {'I', 3, 10}}},
        {"int end of line", "8.9 x\r\n5\r\n", {{'J', 8, 6}, {'I', 5, 9}}},
        {"line end LF alone skips the next line", "5\n6 7\n8\r\n", {{'E', 5, 6}, {'R', 8, 8}}},
        {"other bytes before CR", "5 junk\r\n9\r\n", {{'E', 5, 7}, {'R', 9, 10}}},
        {"number at the end, end of line", "7", {{'E', 7, 1}}},
        {"empty file", "", {{'R', 0, 0}, {'E', 0, 0}, {'S', 0, 0}}},
        {"only separators", "  \r\n", {{'R', 0, 4}}},
        {"NUL before the number", std::string("\0 5 ", 4), {{'R', 0, 4}}},
        {"NUL right before the number", std::string(" \0" "5 ", 4), {{'R', 0, 4}}},
        {"NUL ends the number", std::string("25\0" "1", 4), {{'R', 25, 3}, {'R', 1, 4}}},
        {"skip line", "abc\r\ndef\n", {{'S', 0, 5}, {'S', 0, 9}, {'S', 0, 9}}},
        {"long run of non-numbers", std::string(100000, 'a') + " 5 6 ", {{'R', 0, 100003}, {'R', 6, 100005}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.bytes);
        int index = 0;
        for (const auto& s : c.steps) {
            // Reset for each step, so SkipLine, which yields no value, is compared with 0.
            double value = 0.0;
            int integer = 0;
            switch (s.op) {
            case 'R': ReadReal(f.file, value); break;
            // After the number's own ending byte, reading goes on through the next CR or LF. In "5
            // junk\r\n9" it stops behind the CR and leaves the LF for the next read to skip. In
            // "5\n6 7\n8" the LF already ended the 5, so the whole line "6 7" is lost.
            case 'E': ReadRealEndLine(f.file, value); break;
            // The return value and the output argument must agree; the comparison takes integer by
            // reference and so sees what the call stored.
            case 'I': EXPECT_EQ(ReadInt(f.file, integer), integer); value = integer; break;
            case 'J': EXPECT_EQ(ReadIntEndLine(f.file, integer), integer); value = integer; break;
            // Unlike the end-of-line reads, this one passes the CR and stands behind the LF: 5 for
            // "abc\r\n".
            case 'S': SkipLine(f.file); break;
            }
            EXPECT_EQ(value, s.value) << "step " << index;
            EXPECT_EQ(f.file.Position(), s.position) << "step " << index;
            ++index;
        }
    }
}

// ReadReal keeps only what atof can see of the skipped bytes; random byte soups
// must convert exactly as atof of every byte read would.
TEST(TextNumbers, ReadRealEqualsAtofOfEveryByteRead)
{
    // The explicit \0 is part of the alphabet; the sizeof - 1 below leaves out only the literal's
    // own terminator.
    const char alphabet[] = " \t\r\n.eE+-0123456789x=,;\0";
    // A fixed seed repeats the same byte sequences on each run, so a failure can be reproduced.
    std::uint64_t state = 2024;
    auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The upper bits are used because the low bits of a generator modulo a power of two repeat
        // after short periods.
        return static_cast<unsigned>(state >> 33);
    };
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        const int length = 1 + next() % 40;
        for (int i = 0; i < length; ++i)
            bytes.push_back(alphabet[next() % (sizeof alphabet - 1)]);
        Fixture f(bytes);
        std::size_t at = 0;
        while (at < bytes.size()) {
            // Reference: the defining byte-by-byte reading and atof of it all.
            std::size_t p = at;
            std::string text;
            // A point does not start a number, so the model passes over it like any other byte,
            // yet keeps it in text, where atof can still use it.
            auto starts = [](char c) { return c == '+' || c == '-' || (c >= '0' && c <= '9'); };
            while (p < bytes.size()) {
                text.push_back(bytes[p]);
                if (starts(bytes[p++]))
                    break;
            }
            // The second phase runs only if a start was found; otherwise the first loop has
            // already reached the end of the bytes.
            if (!text.empty() && starts(text.back()))
                while (p < bytes.size()) {
                    const char c = bytes[p++];
                    // The byte is stored and counted before the test, so the one that ends the
                    // number is consumed too.
                    text.push_back(c);
                    if (!(starts(c) || c == 'e' || c == 'E' || c == '.'))
                        break;
                }
            double value;
            ReadReal(f.file, value);
            // c_str() hands atof the text up to the first NUL, which is why a NUL ahead of the
            // digits makes the value 0. A mismatch ends the test, as later offsets would no longer
            // line up.
            ASSERT_EQ(value, platform::CrtAtof(text.c_str())) << "bytes from " << at << " of " << testing::PrintToString(bytes);
            ASSERT_EQ(f.file.Position(), static_cast<std::int64_t>(p));
            // p has moved by at least one byte, so the loop ends.
            at = p;
        }
    }
}

TEST(TextNumbers, HasMoreTextStopsBeforeTheLastByte)
{
    {
        Fixture f("");
        EXPECT_FALSE(HasMoreText(f.file));
    }
    {
        Fixture f("5");
        EXPECT_FALSE(HasMoreText(f.file));
    }
    {
        // The record loop reads every line, the last one without its line end.
        Fixture f("1 2\r\n3 4\r\n5 6");
        std::vector<double> got;
        while (HasMoreText(f.file)) {
            double a, b;
            ReadRealsLine2(f.file, a, b);
            got.push_back(a);
            got.push_back(b);
        }
        EXPECT_EQ(got, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    }
    {
        // A number standing alone in the final byte is never reached.
        Fixture f("1\r\n2");
        int lines = 0;
        while (HasMoreText(f.file)) {
            double a;
            ReadRealEndLine(f.file, a);
            ++lines;
        }
        EXPECT_EQ(lines, 1);
    }
}

TEST(TextNumbers, CompositesReadTheirValuesInOrder)
{
    // Each value equals its place in the line, so a swapped, skipped or repeated argument shows up
    // as a wrong number. The junk and the second line show how far the Line readers go.
    const std::string line = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 junk\r\n99\r\n";
    double v[14];
    int n[8];
    auto expectReals = [&](int count) {
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(v[i], i + 1) << "value " << i;
    };
    auto expectInts = [&](int count) {
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(n[i], i + 1) << "value " << i;
    };
    // Positions after the last value: the non-Line members stand just past the
    // terminating blank of that value, the Line members after the first CR.
    const std::int64_t afterCr = static_cast<std::int64_t>(line.find('\r')) + 1;
    // Values 1 to 9 take two bytes each with their blank, later ones three: after(5) is 10 and
    // after(10) is 18 + 3 = 21.
    auto after = [&](int count) { return static_cast<std::int64_t>(count < 10 ? 2 * count : 18 + 3 * (count - 9)); };
    {
        Fixture f(line);
        ReadReals2(f.file, v[0], v[1]);
        expectReals(2);
        EXPECT_EQ(f.file.Position(), after(2));
    }
    {
        Fixture f(line);
        ReadReals9(f.file, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
        expectReals(9);
        EXPECT_EQ(f.file.Position(), after(9));
    }
    {
        Fixture f(line);
        ReadRealsLine14(f.file, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12],
                        v[13]);
        expectReals(14);
        EXPECT_EQ(f.file.Position(), afterCr);
    }
    struct LineCase {
        int count;
        // The lambdas capture nothing, so they convert to plain function pointers and give readers
        // with different argument counts one signature.
        void (*read)(platform::File&, double*);
    } lineCases[] = {
        {2, [](platform::File& f, double* x) { ReadRealsLine2(f, x[0], x[1]); }},
        {4, [](platform::File& f, double* x) { ReadRealsLine4(f, x[0], x[1], x[2], x[3]); }},
        {5, [](platform::File& f, double* x) { ReadRealsLine5(f, x[0], x[1], x[2], x[3], x[4]); }},
        {6, [](platform::File& f, double* x) { ReadRealsLine6(f, x[0], x[1], x[2], x[3], x[4], x[5]); }},
        {10, [](platform::File& f, double* x) {
             ReadRealsLine10(f, x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8], x[9]);
         }},
    };
    for (const auto& c : lineCases) {
        SCOPED_TRACE(c.count);
        Fixture f(line);
        c.read(f.file, v);
        expectReals(c.count);
        EXPECT_EQ(f.file.Position(), afterCr);
    }
    {
        Fixture f(line);
        ReadInts2(f.file, n[0], n[1]);
        expectInts(2);
        // Continues on the same file where ReadInts2 stopped, so it must deliver 3, 4 and 5.
        ReadInts3(f.file, n[2], n[3], n[4]);
        EXPECT_EQ(n[4], 5);
        EXPECT_EQ(f.file.Position(), after(5));
    }
    {
        Fixture f(line);
        ReadInts8(f.file, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
        expectInts(8);
        EXPECT_EQ(f.file.Position(), after(8));
    }
    {
        Fixture f(line);
        ReadIntsLine3(f.file, n[0], n[1], n[2]);
        expectInts(3);
        EXPECT_EQ(f.file.Position(), afterCr);
        ReadIntsLine5(f.file, n[0], n[1], n[2], n[3], n[4]);
        EXPECT_EQ(n[0], 99); // the LF is skipped as a separator
        EXPECT_EQ(n[1], 0);  // past the end: zeros
        EXPECT_EQ(n[4], 0);
    }
}
