#pragma once
// Byte formats read and written field by field: little- and big-endian loads
// and stores of every integer width and of IEEE float and double. No struct is
// ever dumped to a file; every format goes through these helpers.
//
//   std::int32_t cols = platform::ReadLE<std::int32_t>(p);
//   platform::AppendBE<double>(bytes, value);
//
// T is one of std::int8_t .. std::uint64_t, float or double.
#include "platform/File.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace platform {

namespace detail {

template <class T>
inline constexpr bool kByteOrderType =
    (std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_same_v<T, float> ||
    std::is_same_v<T, double>;

template <std::size_t N> struct UnsignedOfSize;
template <> struct UnsignedOfSize<1> { using type = std::uint8_t; };
template <> struct UnsignedOfSize<2> { using type = std::uint16_t; };
template <> struct UnsignedOfSize<4> { using type = std::uint32_t; };
template <> struct UnsignedOfSize<8> { using type = std::uint64_t; };

template <class T, bool Little>
T Load(const void* data)
{
    static_assert(kByteOrderType<T>, "integer, float or double only");
    using U = typename UnsignedOfSize<sizeof(T)>::type;
    const auto* b = static_cast<const unsigned char*>(data);
    U u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        const std::size_t shift = Little ? 8 * i : 8 * (sizeof(T) - 1 - i);
        u = static_cast<U>(u | (static_cast<U>(b[i]) << shift));
    }
    return std::bit_cast<T>(u);
}

template <class T, bool Little>
void Store(void* data, T value)
{
    static_assert(kByteOrderType<T>, "integer, float or double only");
    using U = typename UnsignedOfSize<sizeof(T)>::type;
    const U u = std::bit_cast<U>(value);
    auto* b = static_cast<unsigned char*>(data);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        const std::size_t shift = Little ? 8 * i : 8 * (sizeof(T) - 1 - i);
        b[i] = static_cast<unsigned char>(u >> shift);
    }
}

} // namespace detail

// Value stored at data (sizeof(T) bytes, no alignment needed).
template <class T> T ReadLE(const void* data) { return detail::Load<T, true>(data); }
template <class T> T ReadBE(const void* data) { return detail::Load<T, false>(data); }

// Stores value at data (sizeof(T) bytes).
template <class T> void WriteLE(void* data, T value) { detail::Store<T, true>(data, value); }
template <class T> void WriteBE(void* data, T value) { detail::Store<T, false>(data, value); }

// Appends the sizeof(T) bytes of value to out.
template <class T> void AppendLE(std::string& out, T value)
{
    unsigned char b[sizeof(T)];
    WriteLE<T>(b, value);
    out.append(reinterpret_cast<const char*>(b), sizeof(T));
}
template <class T> void AppendBE(std::string& out, T value)
{
    unsigned char b[sizeof(T)];
    WriteBE<T>(b, value);
    out.append(reinterpret_cast<const char*>(b), sizeof(T));
}

// Reads one value from file at its position; false (value unchanged) when
// fewer than sizeof(T) bytes remain. Small state files are read this way,
// field by field, and a short file means "keep the defaults".
template <class T> bool ReadLE(File& file, T& value)
{
    unsigned char b[sizeof(T)];
    if (file.Read(b, sizeof(T)) != sizeof(T))
        return false;
    value = ReadLE<T>(b);
    return true;
}
template <class T> bool ReadBE(File& file, T& value)
{
    unsigned char b[sizeof(T)];
    if (file.Read(b, sizeof(T)) != sizeof(T))
        return false;
    value = ReadBE<T>(b);
    return true;
}

// Writes one value to file; throws FileError when the write fails.
template <class T> void WriteLE(File& file, T value)
{
    unsigned char b[sizeof(T)];
    WriteLE<T>(b, value);
    file.Write(b, sizeof(T));
}
template <class T> void WriteBE(File& file, T value)
{
    unsigned char b[sizeof(T)];
    WriteBE<T>(b, value);
    file.Write(b, sizeof(T));
}

// Reads fields one after another from a block of bytes that came from outside
// (a file header, a record). Never reads past the end: a read that does not
// fit returns 0, leaves the position unchanged and sets Overrun(), which stays
// set, so a whole record can be read and checked once at the end.
class ByteReader {
public:
    ByteReader(const void* data, std::size_t size)
        : m_data(static_cast<const unsigned char*>(data)), m_size(size) {}
    explicit ByteReader(const std::string& bytes) : ByteReader(bytes.data(), bytes.size()) {}

    template <class T> T LE() { return Take<T, true>(); }
    template <class T> T BE() { return Take<T, false>(); }

    // Copies count bytes (or sets Overrun() and copies nothing).
    bool Bytes(void* out, std::size_t count)
    {
        if (!Has(count)) {
            m_overrun = true;
            return false;
        }
        std::memcpy(out, m_data + m_pos, count);
        m_pos += count;
        return true;
    }
    // Moves the position by count bytes forward (Overrun() when past the end).
    void Skip(std::size_t count)
    {
        if (Has(count))
            m_pos += count;
        else
            m_overrun = true;
    }
    // Moves to an absolute position (Overrun() when past the end).
    void Seek(std::size_t position)
    {
        if (position <= m_size)
            m_pos = position;
        else
            m_overrun = true;
    }

    bool Has(std::size_t count) const { return count <= m_size - m_pos; }
    std::size_t Position() const { return m_pos; }
    std::size_t Remaining() const { return m_size - m_pos; }
    bool Overrun() const { return m_overrun; }

private:
    template <class T, bool Little> T Take()
    {
        if (!Has(sizeof(T))) {
            m_overrun = true;
            return T{};
        }
        const T v = detail::Load<T, Little>(m_data + m_pos);
        m_pos += sizeof(T);
        return v;
    }

    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    bool m_overrun = false;
};

} // namespace platform
