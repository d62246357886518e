#pragma once
// A column of a long object list kept in the narrowest element type that holds
// every value written to it bit for bit. A search of a large frame writes
// millions of rows whose positions are whole pixels, whose flags and sizes are
// one value for every row and whose unused columns are zero: stored as 8-byte
// doubles they cost several times the frame itself. A column starts with no
// storage, as a run of one value from the first element followed by zeros
// (all zeros at first), and is widened, all of it at once, the first time a
// value does not fit: for doubles to 16-bit unsigned whole numbers, then
// float, then double; for 32-bit integers to 8, then 16, then 32 bits. Reads
// give back exactly the value written. The storage is a frame::ByteBlock, so
// that a large column lies on huge pages.
#include "frame/PixelBlock.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace frame {

// The narrower stored forms of an element type: form 1 and form 2 (form 0
// stores nothing but the run, form 3 the type itself).
template <class T>
struct NarrowForms;
template <>
struct NarrowForms<double> {
    using One = std::uint16_t;
    using Two = float;
};
template <>
struct NarrowForms<std::int32_t> {
    using One = std::int8_t;
    using Two = std::int16_t;
};

namespace column_detail {

// Whether a value is +0 (all bits clear): what a column of form 0 holds.
inline bool IsZero(double v) { return v == 0 && !std::signbit(v); }
inline bool IsZero(std::int32_t v) { return v == 0; }

template <class T>
bool SameBits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Whether F holds v so that converting back gives the same bits.
template <class F>
bool Holds(double v)
{
    if constexpr (std::is_same_v<F, std::uint16_t>) {
        return v >= 0 && v <= 65535 && !std::signbit(v) && static_cast<double>(static_cast<F>(v)) == v;
    } else if constexpr (std::is_same_v<F, float>) {
        // NaNs stay doubles: their payload need not survive a float.
        if (std::isnan(v))
            return false;
        if (!(std::fabs(v) <= FLT_MAX))
            return std::isinf(v);
        return static_cast<double>(static_cast<float>(v)) == v; // -0.0 stays -0.0f
    } else {
        return true;
    }
}
template <class F>
bool Holds(std::int32_t v)
{
    return v >= std::numeric_limits<F>::min() && v <= std::numeric_limits<F>::max();
}

template <class T>
constexpr std::size_t kWidth[4] = {0, sizeof(typename NarrowForms<T>::One), sizeof(typename NarrowForms<T>::Two),
                                   sizeof(T)};

// Element i of storage in the given form; in form 0 the elements below
// runEnd are `constant`, the others zero.
template <class T>
T Load(const void* data, int form, T constant, std::size_t runEnd, std::size_t i)
{
    using One = typename NarrowForms<T>::One;
    using Two = typename NarrowForms<T>::Two;
    switch (form) {
    case 0:
        return i < runEnd ? constant : T{};
    case 1:
        return static_cast<T>(static_cast<const One*>(data)[i]);
    case 2:
        return static_cast<T>(static_cast<const Two*>(data)[i]);
    default:
        return static_cast<const T*>(data)[i];
    }
}

// The narrowest form that holds v.
template <class T>
int FormOf(T v)
{
    if (IsZero(v))
        return 0;
    if (Holds<typename NarrowForms<T>::One>(v))
        return 1;
    if (Holds<typename NarrowForms<T>::Two>(v))
        return 2;
    return 3;
}

template <class T>
bool FormHolds(int form, T v)
{
    switch (form) {
    case 1:
        return Holds<typename NarrowForms<T>::One>(v);
    case 2:
        return Holds<typename NarrowForms<T>::Two>(v);
    default:
        return true;
    }
}

} // namespace column_detail

// Read access to a column of T: a compact column, or plain memory (a
// std::vector or an array of T). Elements come back by value. A view of
// plain memory from a pointer does not know its length: size() is then the
// largest size_t, and the caller's count says how far to read. A view made
// from a null pointer is false.
template <class T>
class ColumnView {
public:
    ColumnView(const T* data) : m_data(data), m_size(std::numeric_limits<std::size_t>::max()), m_valid(data != nullptr) {}
    ColumnView(const std::vector<T>& v) : m_data(v.data()), m_size(v.size()), m_valid(true) {}
    ColumnView(const void* data, std::size_t size, int form, T constant, std::size_t runEnd)
        : m_data(data), m_size(size), m_form(form), m_constant(constant), m_runEnd(runEnd), m_valid(true)
    {
    }

    T operator[](std::size_t i) const { return column_detail::Load<T>(m_data, m_form, m_constant, m_runEnd, i); }
    std::size_t size() const { return m_size; }
    explicit operator bool() const { return m_valid; }

private:
    const void* m_data;
    std::size_t m_size;
    int m_form = 3;
    T m_constant{};
    std::size_t m_runEnd = 0;
    bool m_valid;
};

template <class T>
class CompactColumn {
    using One = typename NarrowForms<T>::One;
    using Two = typename NarrowForms<T>::Two;

public:
    using value_type = T;

    // An element of a column that can be written: reads as T, and a write
    // widens the column when the value needs it.
    class Ref {
    public:
        Ref(CompactColumn& column, std::size_t i) : m_column(column), m_i(i) {}
        operator T() const { return m_column.Get(m_i); }
        Ref& operator=(T v)
        {
            m_column.Set(m_i, v);
            return *this;
        }
        Ref& operator=(const Ref& other)
        {
            m_column.Set(m_i, static_cast<T>(other));
            return *this;
        }

    private:
        CompactColumn& m_column;
        std::size_t m_i;
    };

    CompactColumn() = default;
    CompactColumn(const CompactColumn& other) { *this = other; }
    CompactColumn& operator=(const CompactColumn& other)
    {
        if (this == &other)
            return *this;
        CompactColumn copy;
        copy.m_form = other.m_form;
        copy.m_constant = other.m_constant;
        copy.m_runEnd = other.m_runEnd;
        copy.m_capacity = other.m_size;
        copy.m_size = copy.m_touched = other.m_size;
        if (const std::size_t bytes = other.m_size * Width(other.m_form)) {
            copy.Allocate(copy.m_block, bytes);
            std::memcpy(copy.m_block.Data(), other.m_block.Data(), bytes);
        }
        return *this = std::move(copy);
    }
    CompactColumn(CompactColumn&& other) noexcept { *this = std::move(other); }
    CompactColumn& operator=(CompactColumn&& other) noexcept
    {
        if (this != &other) {
            m_block = std::move(other.m_block);
            m_size = std::exchange(other.m_size, 0);
            m_capacity = std::exchange(other.m_capacity, 0);
            m_touched = std::exchange(other.m_touched, 0);
            m_form = std::exchange(other.m_form, 0);
            m_constant = std::exchange(other.m_constant, T{});
            m_runEnd = std::exchange(other.m_runEnd, 0);
        }
        return *this;
    }

    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    // 0: a run of one value and zeros, nothing stored; 1, 2: the narrower
    // types; 3: T.
    int Form() const { return m_form; }
    // Bytes of element storage the column holds.
    std::size_t Bytes() const { return m_block.Bytes(); }

    T operator[](std::size_t i) const { return Get(i); }
    Ref operator[](std::size_t i) { return Ref(*this, i); }
    ColumnView<T> View() const { return ColumnView<T>(m_block.Data(), m_size, m_form, m_constant, m_runEnd); }
    operator ColumnView<T>() const { return View(); }

    T Get(std::size_t i) const { return column_detail::Load<T>(m_block.Data(), m_form, m_constant, m_runEnd, i); }
    void Set(std::size_t i, T v)
    {
        if (m_form == 0 ? RunTakes(i, v) : column_detail::FormHolds(m_form, v)) {
            Store(i, v);
            return;
        }
        Widen(column_detail::FormOf(v));
        Store(i, v);
    }

    // Elements from the size up to n are zero.
    void resize(std::size_t n)
    {
        if (n > m_capacity)
            reserve(std::max(n, m_capacity + m_capacity / 2));
        if (const std::size_t w = Width(m_form); w && n > m_size && m_touched > m_size) {
            const std::size_t end = std::min(n, m_touched);
            std::memset(m_block.Data() + m_size * w, 0, (end - m_size) * w);
        }
        m_size = n;
        m_runEnd = std::min(m_runEnd, n);
        m_touched = std::max(m_touched, n);
    }
    void reserve(std::size_t n)
    {
        if (n <= m_capacity)
            return;
        if (const std::size_t w = Width(m_form)) {
            ByteBlock block;
            Allocate(block, n * w);
            if (m_size)
                std::memcpy(block.Data(), m_block.Data(), m_size * w);
            m_block = std::move(block);
            m_touched = m_size;
        }
        m_capacity = n;
    }
    void push_back(T v)
    {
        const std::size_t i = m_size;
        resize(i + 1);
        Set(i, v);
    }

    // Writes value(k) to element first + k for k = 0 .. n - 1, the column made
    // at least first + n long (a gap before first reads zero).
    template <class Value>
    void WriteRows(std::size_t first, std::size_t n, Value&& value)
    {
        if (m_size < first + n)
            resize(first + n);
        std::size_t k = 0;
        while (k < n) {
            switch (m_form) {
            case 0:
                while (k < n && RunTakes(first + k, static_cast<T>(value(k))))
                    ++k;
                break;
            case 1:
                k = WriteRun<One>(first, k, n, value);
                break;
            case 2:
                k = WriteRun<Two>(first, k, n, value);
                break;
            default:
                k = WriteRun<T>(first, k, n, value);
                break;
            }
            if (k < n)
                Widen(column_detail::FormOf(static_cast<T>(value(k))));
        }
    }

    void Swap(std::size_t a, std::size_t b)
    {
        if (m_form == 0 && (a < m_runEnd) != (b < m_runEnd))
            Widen(1);
        switch (m_form) {
        case 0:
            break;
        case 1:
            std::swap(Stored<One>()[a], Stored<One>()[b]);
            break;
        case 2:
            std::swap(Stored<Two>()[a], Stored<Two>()[b]);
            break;
        default:
            std::swap(Stored<T>()[a], Stored<T>()[b]);
            break;
        }
    }

    // Puts element order[i] at i for i = 0 .. n - 1 (order a permutation of
    // 0 .. n - 1).
    void Permute(const std::uint32_t* order, std::size_t n)
    {
        const auto permute = [order, n](auto* p) {
            using F = std::remove_pointer_t<decltype(p)>;
            std::vector<F> sorted(n);
            for (std::size_t i = 0; i < n; ++i)
                sorted[i] = p[order[i]];
            std::copy(sorted.begin(), sorted.end(), p);
        };
        // A run moves only when it ends inside the rows permuted.
        if (m_form == 0 && m_runEnd > 0 && m_runEnd < n)
            Widen(1);
        switch (m_form) {
        case 0:
            break;
        case 1:
            permute(Stored<One>());
            break;
        case 2:
            permute(Stored<Two>());
            break;
        default:
            permute(Stored<T>());
            break;
        }
    }

    // Calls visit with the stored elements as an indexable of their own type
    // (a pointer for forms 1 to 3, the run for form 0), for loops that compare
    // elements: the narrower types order their values as T does.
    template <class Visit>
    decltype(auto) WithStored(Visit&& visit) const
    {
        struct Run {
            T constant;
            std::size_t end;
            T operator[](std::size_t i) const { return i < end ? constant : T{}; }
        };
        switch (m_form) {
        case 0:
            return visit(Run{m_constant, m_runEnd});
        case 1:
            return visit(static_cast<const One*>(static_cast<const void*>(m_block.Data())));
        case 2:
            return visit(static_cast<const Two*>(static_cast<const void*>(m_block.Data())));
        default:
            return visit(static_cast<const T*>(static_cast<const void*>(m_block.Data())));
        }
    }

private:
    static constexpr std::size_t Width(int form) { return column_detail::kWidth<T>[form]; }

    static void Allocate(ByteBlock& block, std::size_t bytes)
    {
        if (!block.Allocate(bytes))
            throw std::bad_alloc();
    }

    template <class F>
    F* Stored()
    {
        return static_cast<F*>(static_cast<void*>(m_block.Data()));
    }

    void Store(std::size_t i, T v)
    {
        switch (m_form) {
        case 0:
            break;
        case 1:
            Stored<One>()[i] = static_cast<One>(v);
            break;
        case 2:
            Stored<Two>()[i] = static_cast<Two>(v);
            break;
        default:
            Stored<T>()[i] = v;
            break;
        }
    }

    template <class F, class Value>
    std::size_t WriteRun(std::size_t first, std::size_t k, std::size_t n, Value& value)
    {
        F* p = Stored<F>() + first;
        for (; k < n; ++k) {
            const T v = static_cast<T>(value(k));
            if constexpr (!std::is_same_v<F, T>)
                if (!column_detail::Holds<F>(v))
                    break;
            p[k] = static_cast<F>(v);
        }
        return k;
    }

    // Whether form 0 takes v at i, the run grown when v continues it (or
    // starts it at the first element).
    bool RunTakes(std::size_t i, T v)
    {
        if (i < m_runEnd)
            return column_detail::SameBits(v, m_constant);
        if (i == m_runEnd && !column_detail::IsZero(v) &&
            (m_runEnd == 0 || column_detail::SameBits(v, m_constant))) {
            m_constant = v;
            ++m_runEnd;
            return true;
        }
        return column_detail::IsZero(v);
    }

    // Moves the elements to a form that holds the present ones and is at
    // least `form` and above the present one.
    void Widen(int form)
    {
        form = std::min(std::max(form, m_form + 1), 3);
        if (m_form == 0 && m_runEnd > 0)
            form = std::max(form, column_detail::FormOf(m_constant));
        // Past a run the new block's zeros stand as they are: its pages stay
        // untouched.
        const std::size_t written = m_form == 0 ? m_runEnd : m_size;
        ByteBlock block;
        if (m_capacity) {
            Allocate(block, m_capacity * Width(form));
            const CompactColumn& self = *this;
            const auto widen = [&](auto* to) {
                using F = std::remove_pointer_t<decltype(to)>;
                for (std::size_t i = 0; i < written; ++i)
                    to[i] = static_cast<F>(self.Get(i));
            };
            void* data = block.Data();
            if (m_form != 0 || m_runEnd > 0) {
                if (form == 1)
                    widen(static_cast<One*>(data));
                else if (form == 2)
                    widen(static_cast<Two*>(data));
                else
                    widen(static_cast<T*>(data));
            }
        }
        m_block = std::move(block);
        m_form = form;
        // Rows past the run are zeros of the new block, but a later write
        // there is kept only if a shrink and a regrowth clear them.
        m_touched = m_size;
        m_constant = T{};
        m_runEnd = 0;
    }

    ByteBlock m_block;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    std::size_t m_touched = 0; // elements from here to the capacity are zero
    int m_form = 0;
    T m_constant{};           // form 0: elements below m_runEnd, the rest zero
    std::size_t m_runEnd = 0;
};

} // namespace frame
