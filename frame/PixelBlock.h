#pragma once
// The storage behind a frame's row pointers: all rows of an image in one
// contiguous, aligned block, so that a reader can fill the whole data unit
// with one read and the pixel loops walk memory in order. Blocks of 2 MiB and
// more are aligned to 2 MiB and advised for transparent huge pages; smaller
// ones are aligned to 64 bytes. Rows follow each other without padding: row r
// starts cols × element size × r bytes after the block's start.
#include <cstddef>
#include <cstdint>

namespace frame {

// Memory for one large array. Blocks of 2 MiB and more are mapped, aligned to
// 2 MiB and advised for transparent huge pages: a fresh 4 KiB page costs
// tens of microseconds on a first touch, far more than filling it. Smaller
// blocks come from the heap, aligned to 64 bytes. Either way the bytes start
// as zero (a mapping's fresh pages are zero and touched only when used).
class ByteBlock {
public:
    ByteBlock() = default;
    ~ByteBlock() { Release(); }
    ByteBlock(const ByteBlock&) = delete;
    ByteBlock& operator=(const ByteBlock&) = delete;
    ByteBlock(ByteBlock&& other) noexcept;
    ByteBlock& operator=(ByteBlock&& other) noexcept;

    // Frees what the block held and allocates bytes zero bytes; false (the
    // block then empty) when bytes is 0, too large for memory addresses, or
    // memory is short.
    bool Allocate(std::size_t bytes);
    // Frees the block; it is then empty.
    void Release();

    bool Empty() const { return m_data == nullptr; }
    unsigned char* Data() const { return static_cast<unsigned char*>(m_data); }
    std::size_t Bytes() const { return m_bytes; }

private:
    void* m_data = nullptr;
    std::size_t m_mapped = 0; // length of a mapping (0: heap block)
    std::size_t m_bytes = 0;
};

// Size in bytes of one stored pixel of a pixel type code: 8, 16 and 17 give 2
// (16-bit rows), 32 and -32 give 4, 64 and -64 give 8; any other code gives 0.
std::size_t PixelElementSize(int bitpix);

class PixelBlock {
public:
    PixelBlock() = default;
    ~PixelBlock() { Release(); }
    PixelBlock(const PixelBlock&) = delete;
    PixelBlock& operator=(const PixelBlock&) = delete;
    PixelBlock(PixelBlock&& other) noexcept;
    PixelBlock& operator=(PixelBlock&& other) noexcept;

    // Frees what the block held and allocates rows × cols zero-filled elements
    // of type T with one row pointer per row. Returns the row pointers, or
    // nullptr (the block then holds nothing) when rows or cols is not
    // positive, the size does not fit in memory addresses, or memory is short.
    template <class T>
    T** Allocate(int rows, int cols)
    {
        void* data = AllocateBytes(rows, cols, sizeof(T));
        if (!data)
            return nullptr;
        // The accepted size as the block recorded it: rows and cols are known
        // to fit from here on.
        T** rowArray = static_cast<T**>(m_rowArray);
        T* first = static_cast<T*>(data);
        const std::size_t stride = static_cast<std::size_t>(m_cols);
        for (int r = 0; r < m_rows; ++r)
            rowArray[r] = first + static_cast<std::size_t>(r) * stride;
        return rowArray;
    }

    // Allocates for a pixel type code (8 and 16 as signed 16-bit, 17 as
    // unsigned 16-bit, 32, 64, -32, -64); returns the row-pointer array as an
    // untyped pointer, nullptr for another code or on failure as Allocate.
    void* AllocateForBitpix(int bitpix, int rows, int cols);

    // Frees the block and the row pointers; the block is then empty.
    void Release();

    bool Empty() const { return m_block.Empty(); }
    // The first element and the size of the whole block in bytes.
    void* Data() const { return m_block.Data(); }
    std::size_t Bytes() const { return m_block.Bytes(); }
    int Rows() const { return m_rows; }
    int Cols() const { return m_cols; }
    std::size_t ElementSize() const { return m_elementSize; }
    // The row pointers as T (the type the block was allocated with); nullptr
    // when empty.
    template <class T>
    T** Rows() const { return static_cast<T**>(m_rowArray); }

private:
    void* AllocateBytes(int rows, int cols, std::size_t elementSize);

    ByteBlock m_block;
    void* m_rowArray = nullptr;
    int m_rows = 0;
    int m_cols = 0;
    std::size_t m_elementSize = 0;
};

} // namespace frame
