#pragma once
// The twelve object lists of a frame: what is marked, found and measured on
// the image. Each list is a set of parallel columns, one array per column, so
// that drawing and fitting code walks one column without touching the others.
// Callers read and edit rows through the columns (column[i]) and the frame's
// count of the list, and drop the last row by lowering the count; rows are
// appended only through the frame's Add... operations, which grow every
// column of the list by blocks of `CImageFrame::m_nListBlock` rows. The
// columns are always as long as the list's capacity; rows from the count up
// to the capacity keep whatever they held.
#include "frame/CompactColumn.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The growth rule of every list: the multiplier goes up one block at a time
// until block × multiplier rows hold `rows`. Returns the capacity the columns
// must then have; the columns themselves are left to the caller.
template <class List>
std::size_t GrownCapacity(List& list, std::size_t block, std::size_t rows)
{
    if (rows <= list.Capacity())
        return list.Capacity();
    do
        ++list.multiplier;
    while (rows > block * static_cast<std::size_t>(list.multiplier));
    return block * static_cast<std::size_t>(list.multiplier);
}

// Writes rows first .. first + n - 1 of one column with value(k), k = 0 ..
// n - 1, and makes the column `capacity` rows long. Rows the column already
// has are written over and the others appended as they are written, so that
// only rows no one wrote (a gap before first, the rest of the last block) are
// filled with zeros, as a grown list has them.
template <class Column, class Value>
void WriteColumnRows(Column& column, std::size_t first, std::size_t n, std::size_t capacity, Value&& value)
{
    if (column.size() < first)
        column.resize(first);
    const std::size_t end = first + n;
    std::size_t i = first;
    for (const std::size_t inPlace = std::min(column.size(), end); i < inPlace; ++i)
        column[i] = value(i - first);
    for (; i < end; ++i)
        column.push_back(value(i - first));
    if (column.size() < capacity)
        column.resize(capacity);
}

// The same for a compact column, written in runs of its stored form.
template <class T, class Value>
void WriteColumnRows(frame::CompactColumn<T>& column, std::size_t first, std::size_t n, std::size_t capacity,
                     Value&& value)
{
    column.WriteRows(first, n, value);
    if (column.size() < capacity)
        column.resize(capacity);
}

// Width in bytes of an object label's name buffer: a name of at most 33
// characters and its terminator, or 34 characters without one (readers never
// rely on a terminator inside the 34 bytes).
inline constexpr int kLabelNameWidth = 34;

// Rows of `m_MarkedObjects`: what the user or the identification marked.
// A row whose x or y is -1.0 counts as already measured.
struct MarkedObjectColumns {
    std::vector<double> x, y;        // image column and row [px]
    std::vector<double> radius;      // aperture radius [px]
    std::vector<std::int32_t> catalogIndex; // row of the catalogue columns, -1 = none
    int multiplier = 1;              // capacity = block × multiplier

    std::size_t Capacity() const { return x.size(); }
    void Resize(std::size_t rows)
    {
        x.resize(rows), y.resize(rows), radius.resize(rows), catalogIndex.resize(rows);
    }
};

// Rows of `m_MeasuredObjects`: x, y, the six profile-fit values in the order
// the profile measurement passes them (1.0 each for an object not fitted),
// the catalogue row (below 0 = none; -1000 = placed by eye), the flux and the
// local background.
struct MeasuredObjectColumns {
    std::vector<double> x, y;
    std::vector<double> fit1, fit2, fit3, fit4, fit5, fit6;
    std::vector<std::int32_t> catalogIndex;
    std::vector<double> flux;
    std::vector<double> background;
    int multiplier = 1;

    std::size_t Capacity() const { return x.size(); }
    void Resize(std::size_t rows)
    {
        for (auto* c : {&x, &y, &fit1, &fit2, &fit3, &fit4, &fit5, &fit6, &flux, &background})
            c->resize(rows);
        catalogIndex.resize(rows);
    }
};

// Rows of `m_ReferenceStars`: reference stars of the last plate solution,
// objectIndex a row of the measured objects, dx and dy the residuals.
struct ReferenceStarColumns {
    std::vector<double> x, y;
    std::vector<std::int32_t> objectIndex;
    std::vector<double> dx, dy;
    int multiplier = 1;

    std::size_t Capacity() const { return x.size(); }
    void Resize(std::size_t rows)
    {
        x.resize(rows), y.resize(rows), objectIndex.resize(rows), dx.resize(rows), dy.resize(rows);
    }
};

// Rows of `m_SolvedObjects`: measured objects (objectIndex) with their solved
// RA [h] and Dec [deg].
struct SolvedObjectColumns {
    std::vector<double> x, y;
    std::vector<std::int32_t> objectIndex;
    std::vector<double> ra, dec;
    int multiplier = 1;

    std::size_t Capacity() const { return x.size(); }
    void Resize(std::size_t rows)
    {
        x.resize(rows), y.resize(rows), objectIndex.resize(rows), ra.resize(rows), dec.resize(rows);
    }
};

// Rows of `m_FoundStars`: the automatic star search, eleven columns whose
// meaning the star finding gives. A search of a large frame keeps millions
// of rows, most of whose values are whole pixels, small flags or zero: the
// columns are compact (frame/CompactColumn.h), element i read as column[i].
struct FoundStarColumns {
    frame::CompactColumn<double> x, y, size, background, centroidX, centroidY, flux;
    frame::CompactColumn<std::int32_t> selected;
    frame::CompactColumn<double> value;
    frame::CompactColumn<std::int32_t> count;
    frame::CompactColumn<double> peak;
    int multiplier = 1;

    std::size_t Capacity() const { return x.size(); }
    void Resize(std::size_t rows)
    {
        for (auto* c : {&x, &y, &size, &background, &centroidX, &centroidY, &flux, &value, &peak})
            c->resize(rows);
        selected.resize(rows), count.resize(rows);
    }
};

// Rows of `m_TrailPoints`: rows 2k and 2k + 1 are the two ends of trail k.
struct TrailPointColumns {
    std::vector<double> x, y, radius;
    int multiplier = 1;

    std::size_t Capacity() const { return x.size(); }
    void Resize(std::size_t rows) { x.resize(rows), y.resize(rows), radius.resize(rows); }
};

// Rows of `m_CompanionLinks`: a double-star component, both rows of the
// marked objects.
struct CompanionLinkColumns {
    std::vector<std::int32_t> primary, companion;
    int multiplier = 1;

    std::size_t Capacity() const { return primary.size(); }
    void Resize(std::size_t rows) { primary.resize(rows), companion.resize(rows); }
};

// Rows of `m_ApertureSums`: sum (-1.0 = no result), pixel count, star value.
struct ApertureSumColumns {
    std::vector<double> sum;
    std::vector<std::int32_t> pixelCount;
    std::vector<double> starValue;
    int multiplier = 1;

    std::size_t Capacity() const { return sum.size(); }
    void Resize(std::size_t rows) { sum.resize(rows), pixelCount.resize(rows), starValue.resize(rows); }
};

// Rows of the three pixel-mark lists (outline pixels, pixels with data above
// the fitted model, pixels with the model above the data).
struct PixelMarkColumns {
    std::vector<std::int32_t> x, y;
    int multiplier = 1;

    std::size_t Capacity() const { return x.size(); }
    void Resize(std::size_t rows) { x.resize(rows), y.resize(rows); }
};

// Rows of `m_ObjectLabels`: whole-pixel position and a name buffer of
// kLabelNameWidth bytes (minor planets as "MP - " and the name).
struct ObjectLabelColumns {
    std::vector<std::int32_t> x, y;
    std::vector<std::array<char, kLabelNameWidth>> name;
    int multiplier = 1;

    std::size_t Capacity() const { return x.size(); }
    void Resize(std::size_t rows) { x.resize(rows), y.resize(rows), name.resize(rows); }
};
