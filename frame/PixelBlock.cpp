/*
 * Obtains and frees the zero-filled memory of an image together with the array of row pointers
 * over it. A pixel type code selects the element type; the typed Allocate then has AllocateBytes
 * get the memory and sets the row pointers itself, since AllocateBytes leaves them unfilled. Every
 * allocation releases the old contents first, so earlier pointers are dead even if the new request
 * fails. Moves hand the memory over and leave the source empty.
 */
#include "frame/PixelBlock.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace frame {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kSmallAlignment = 64;

// An exact multiple of step stays as it is: 128 with step 64 gives 128, 100 gives 163 / 64 * 64 =
// 128. The sum must not wrap, which the size limit in Allocate ensures for lengths.
std::size_t RoundUp(std::size_t value, std::size_t step)
{
    return (value + step - 1) / step * step;
}

} // namespace

std::size_t PixelElementSize(int bitpix)
{
    switch (bitpix) {
    case 8:
    case 16:
    case 17:
        return 2;
    case 32:
    case -32:
        return 4;
    case 64:
    case -64:
        return 8;
    default:
        return 0;
    }
}

ByteBlock::ByteBlock(ByteBlock&& other) noexcept
{
    *this = std::move(other);
}

ByteBlock& ByteBlock::operator=(ByteBlock&& other) noexcept
{
    if (this != &other) {
        Release();
        m_data = std::exchange(other.m_data, nullptr);
        m_mapped = std::exchange(other.m_mapped, 0);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

bool ByteBlock::Allocate(std::size_t bytes)
{
    Release();
    // Half the address range leaves room for the rounding and the spare huge page added below.
    if (bytes == 0 || bytes > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / 2)
        return false;
    if (bytes >= kHugePage) {
        // Map with one spare huge page so that the block can start on a
        // huge-page boundary; fresh anonymous pages are already zero.
        const std::size_t length = RoundUp(bytes, kHugePage);
        const std::size_t mapped = length + kHugePage;
        void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            return false;
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(base);
        const std::uintptr_t aligned = RoundUp(start, kHugePage);
        const std::size_t head = aligned - start;
        // For 3 MiB, length is 4 MiB and mapped 6 MiB; a base 0.5 MiB past a boundary gives a head
        // of 1.5 MiB and a tail of 0.5 MiB, both returned to the system.
        const std::size_t tail = mapped - head - length;
        if (head)
            munmap(base, head);
        if (tail)
            munmap(reinterpret_cast<void*>(aligned + length), tail);
        m_data = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
        // Only advice: the mapping works without it, so the result is ignored.
        madvise(m_data, length, MADV_HUGEPAGE);
#endif
        m_mapped = length;
    } else {
        // aligned_alloc wants a size that is a multiple of the alignment.
        const std::size_t length = RoundUp(bytes, kSmallAlignment);
        m_data = std::aligned_alloc(kSmallAlignment, length);
        if (!m_data)
            return false;
        std::memset(m_data, 0, length);
        m_mapped = 0;
    }
    // The size asked for, not the rounded one, so Bytes() covers just the pixels.
    m_bytes = bytes;
    return true;
}

void ByteBlock::Release()
{
    if (m_data) {
        // A non-zero mapped length is what tells a mapping from a heap block; each must go back
        // the way it came.
        if (m_mapped)
            munmap(m_data, m_mapped);
        else
            std::free(m_data);
    }
    m_data = nullptr;
    m_mapped = 0;
    m_bytes = 0;
}

PixelBlock::PixelBlock(PixelBlock&& other) noexcept
{
    *this = std::move(other);
}

PixelBlock& PixelBlock::operator=(PixelBlock&& other) noexcept
{
    if (this != &other) {
        // Frees the old row array too, which the exchange below would otherwise leak.
        Release();
        m_block = std::move(other.m_block);
        m_rowArray = std::exchange(other.m_rowArray, nullptr);
        m_rows = std::exchange(other.m_rows, 0);
        m_cols = std::exchange(other.m_cols, 0);
        m_elementSize = std::exchange(other.m_elementSize, 0);
    }
    return *this;
}

void* PixelBlock::AllocateForBitpix(int bitpix, int rows, int cols)
{
    switch (bitpix) {
    case 8:
    case 16:
        return Allocate<std::int16_t>(rows, cols);
    case 17:
        return Allocate<std::uint16_t>(rows, cols);
    case 32:
        return Allocate<std::int32_t>(rows, cols);
    case 64:
        return Allocate<std::int64_t>(rows, cols);
    case -32:
        return Allocate<float>(rows, cols);
    case -64:
        return Allocate<double>(rows, cols);
    default:
        Release();
        return nullptr;
    }
}

void* PixelBlock::AllocateBytes(int rows, int cols, std::size_t elementSize)
{
    Release();
    if (rows <= 0 || cols <= 0 || elementSize == 0)
        return nullptr;
    const std::size_t limit = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / 2;
    const std::size_t r = static_cast<std::size_t>(rows);
    const std::size_t c = static_cast<std::size_t>(cols);
    // Dividing avoids overflow in the test itself; the first half must pass before c * elementSize
    // can be formed.
    if (c > limit / elementSize || r > limit / (c * elementSize))
        return nullptr;
    const std::size_t bytes = r * c * elementSize;

    void* rowArray = std::malloc(r * sizeof(void*));
    if (!rowArray)
        return nullptr;
    // Until both allocations succeed the row array stays local, so a failure leaves the members
    // empty as Release set them.
    if (!m_block.Allocate(bytes)) {
        std::free(rowArray);
        return nullptr;
    }
    m_rowArray = rowArray;
    m_rows = rows;
    m_cols = cols;
    m_elementSize = elementSize;
    return m_block.Data();
}

void PixelBlock::Release()
{
    m_block.Release();
    std::free(m_rowArray);
    m_rowArray = nullptr;
    m_rows = 0;
    m_cols = 0;
    m_elementSize = 0;
}

} // namespace frame
