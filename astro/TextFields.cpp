/*
 * Converts typed fields, picks values out of keyed text, extracts single lines and loads whole
 * files. The checked parsers test and convert independently, so a caller has to look at the flag
 * before using the number. The key readers share ValueAfterKey and assign their output only when
 * it succeeds.
 */
#include "astro/TextFields.h"

#include "platform/CRuntime.h"
#include "platform/File.h"

#include <string_view>

namespace astro {

namespace {

bool AllIn(const std::string& text, const char* allowed)
{
    for (char c : text)
        if (c == '\0' || std::string_view(allowed).find(c) == std::string_view::npos)
            return false;
    return true;
}

// The value between the delimiters after the key; false when the key or the
// CR after it is missing.
bool ValueAfterKey(const std::string& text, const std::string& key, std::string& value)
{
    // The first match counts, even inside a longer word.
    const std::size_t at = text.find(key);
    if (at == std::string::npos)
        return false;
    const std::size_t p = at + key.size();
    // With the key NAME= in NAME='M31' and a CR right after the closing quote, p is 5 and q is 10,
    // so three characters from index 6 are taken: M31.
    const std::size_t q = text.find('\r', p);
    if (q == std::string::npos)
        return false;
    // From p + 1 to q - 2 inclusive; nothing when the CR comes too soon.
    value = q >= p + 3 ? text.substr(p + 1, q - p - 2) : std::string();
    return true;
}

} // namespace

int ParseCheckedInt(std::string text, bool& valid)
{
    // Checks characters, not grammar: 1-2 passes as valid and converts to 1.
    valid = AllIn(text, " 0123456789-+");
    return platform::CrtAtoi(text.c_str());
}

double ParseCheckedReal(std::string text, bool& valid)
{
    valid = AllIn(text, " 0123456789.-+");
    return platform::CrtAtof(text.c_str());
}

double ParseCheckedRealNoPlus(std::string text, bool& valid)
{
    valid = AllIn(text, " 0123456789.-");
    return platform::CrtAtof(text.c_str());
}

// A key followed by an empty value sets 0, unlike a missing key.
void IntAfterKey(const std::string& text, std::string key, int& value)
{
    std::string v;
    if (ValueAfterKey(text, key, v))
        value = platform::CrtAtoi(v.c_str());
}

void RealAfterKey(const std::string& text, std::string key, double& value)
{
    std::string v;
    if (ValueAfterKey(text, key, v))
        value = platform::CrtAtof(v.c_str());
}

void TextAfterKey(const std::string& text, std::string key, std::string& value)
{
    std::string v;
    if (ValueAfterKey(text, key, v))
        value = v;
}

bool LineOfText(std::string text, int n, std::string& out)
{
    out.clear();
    int line = 1;
    for (char c : text) {
        if (c == '\n') {
            // Stops at the LF that ends line n. A last line without LF still counts, and n below 1
            // matches no line.
            if (++line > n)
                break;
        } else if (c != '\r' && line == n) {
            out.push_back(c);
        }
    }
    return !out.empty();
}

std::string ReadWholeFile(const std::string& path)
{
    platform::File file(path, platform::File::Mode::Read);
    const std::int64_t length = file.Length();
    std::string bytes(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    // A file that shrinks while it is read gives the bytes that were there.
    std::size_t done = 0;
    // A single Read may deliver fewer bytes than asked for, so reading goes on until the buffer is
    // full or nothing more comes.
    while (done < bytes.size()) {
        const std::size_t got = file.Read(bytes.data() + done, bytes.size() - done);
        if (got == 0)
            break;
        done += got;
    }
    bytes.resize(done);
    file.Close();
    return bytes;
}

} // namespace astro
