#pragma once
// A 32-bit FNV-1a hash of a benchmark's output, reported as a counter so that
// runs before and after a change can be compared for identical results (a
// double counter holds 32 bits exactly).
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

class OutputHash {
public:
    void Add(const void* bytes, std::size_t size)
    {
        const auto* p = static_cast<const unsigned char*>(bytes);
        for (std::size_t i = 0; i < size; ++i)
            m_hash = (m_hash ^ p[i]) * 16777619u;
    }
    // The first `rows` elements of a column: the bytes of each value as read,
    // whatever the column stores.
    template <class Column>
    void AddRows(const Column& column, std::size_t rows)
    {
        if constexpr (requires { column.data(); }) {
            Add(column.data(), rows * sizeof(column[0]));
        } else {
            for (std::size_t i = 0; i < rows; ++i) {
                const auto value = column[i];
                Add(&value, sizeof value);
            }
        }
    }
    // The whole content of a file; an absent file adds nothing.
    void AddFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Add(bytes.data(), bytes.size());
    }
    double Value() const { return static_cast<double>(m_hash); }

private:
    std::uint32_t m_hash = 2166136261u;
};

} // namespace bench
