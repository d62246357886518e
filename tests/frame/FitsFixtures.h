#pragma once
// Hand-built FITS cards, headers and files for the reader's and writer's
// tests, and the keywords of a header.
#include "platform/ByteOrder.h"

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace fits_fixtures {

// One 80-character card of the given text (cut or blank-padded).
inline std::string Card(std::string text)
{
    text.resize(80, ' ');
    return text;
}

// "KEY     = value" with the keyword padded to 8 characters.
inline std::string KeyCard(std::string key, const std::string& value)
{
    key.resize(8, ' ');
    return Card(key + "= " + value);
}

// A fixed-format number card: the value right-aligned to column 30.
inline std::string NumberCard(const std::string& key, const std::string& value)
{
    std::string v = value;
    if (v.size() < 20)
        v.insert(0, 20 - v.size(), ' ');
    return KeyCard(key, v);
}

inline std::string TextCard(const std::string& key, const std::string& value)
{
    return KeyCard(key, "'" + value + "'");
}

// Cards joined, an END card added, blank-padded to whole 2880-byte blocks.
inline std::string Header(std::initializer_list<std::string> cards, bool end = true)
{
    std::string h;
    for (const std::string& c : cards)
        h += c;
    if (end)
        h += Card("END");
    h.resize((h.size() + 2879) / 2880 * 2880, ' ');
    return h;
}

// The usual start of a primary header.
inline std::string Primary(int bitpix, int cols, int rows)
{
    return Card("SIMPLE  =                    T") + NumberCard("BITPIX", std::to_string(bitpix)) +
           NumberCard("NAXIS", "2") + NumberCard("NAXIS1", std::to_string(cols)) +
           NumberCard("NAXIS2", std::to_string(rows));
}

// The data unit of a floating-point or 64-bit integer image (BITPIX -32,
// -64 or 64): the values big-endian, zero-padded to whole 2880-byte blocks.
inline std::string FloatData(int bitpix, const std::vector<double>& values)
{
    std::string data;
    for (double v : values) {
        if (bitpix == -32)
            platform::AppendBE<float>(data, static_cast<float>(v));
        else if (bitpix == 64)
            platform::AppendBE<std::int64_t>(data, static_cast<std::int64_t>(v));
        else
            platform::AppendBE<double>(data, v);
    }
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    return data;
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The keywords of the header's cards up to END, trailing blanks cut.
inline std::vector<std::string> Keywords(const std::string& header)
{
    std::vector<std::string> out;
    for (std::size_t o = 0; o + 80 <= header.size(); o += 80) {
        std::string k = header.substr(o, 8);
        k.erase(k.find_last_not_of(' ') + 1);
        out.push_back(k);
        if (k == "END")
            break;
    }
    return out;
}

} // namespace fits_fixtures
