#pragma once
// An array of plain values, one a cell, that can grow into a larger grid
// in place: on Linux its memory is mapped pages that the system moves
// rather than copies when the array grows, so that a grid that grows
// needs the larger grid's bytes and not the old and the new at once.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace sorvanel {

namespace cellarray {
// Room for bytes (more than 0) of zeros; throws std::bad_alloc.
void* Allocate(size_t bytes);
// The room made bytes long, the first kept bytes as they were; throws
// std::bad_alloc and leaves the old room as it was.
void* Reallocate(void* data, size_t oldBytes, size_t bytes);
void Release(void* data, size_t bytes);
} // namespace cellarray

template <class T>
class TCellArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    TCellArray() = default;
    explicit TCellArray(size_t count, T value = T{}) { assign(count, value); }
    TCellArray(const TCellArray& other) { CopyFrom(other.data(), other.size()); }
    TCellArray(TCellArray&& other) noexcept { swap(other); }
    TCellArray& operator=(const TCellArray& other)
    {
        if (this != &other) {
            TCellArray copy(other);
            swap(copy);
        }
        return *this;
    }
    TCellArray& operator=(TCellArray&& other) noexcept
    {
        TCellArray gone(std::move(other));
        swap(gone);
        return *this;
    }
    ~TCellArray() { clear(); }

    void swap(TCellArray& other) noexcept
    {
        std::swap(FData, other.FData);
        std::swap(FSize, other.FSize);
        std::swap(FRoom, other.FRoom);
    }

    T* data() { return FData; }
    const T* data() const { return FData; }
    size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    T& operator[](size_t i) { return FData[i]; }
    const T& operator[](size_t i) const { return FData[i]; }
    T& back() { return FData[FSize - 1]; }
    const T& back() const { return FData[FSize - 1]; }
    T* begin() { return FData; }
    T* end() { return FData + FSize; }
    const T* begin() const { return FData; }
    const T* end() const { return FData + FSize; }

    // The memory given back.
    void clear()
    {
        if (FData) cellarray::Release(FData, FRoom);
        FData = nullptr;
        FSize = FRoom = 0;
    }
    void assign(size_t count, T value)
    {
        Resize(count);
        for (size_t i = 0; i < count; ++i) FData[i] = value;
    }
    template <class TIterator>
    void assign(TIterator first, TIterator last)
    {
        TCellArray out;
        out.Resize(static_cast<size_t>(last - first));
        for (size_t i = 0; first != last; ++first, ++i) out.FData[i] = *first;
        swap(out);
    }
    // New values are T{}, as a vector's.
    void resize(size_t count)
    {
        const size_t old = FSize;
        Resize(count);
        for (size_t i = old; i < count; ++i) FData[i] = T{};
    }

    // The rows of a grid of cols x rows become those of one of newCols x
    // newRows at column dx, row dy (dx, dy >= 0, the new grid as wide and
    // as high at least); every other cell takes the value fill. Takes the
    // larger grid's memory only, where the system can move pages.
    void GrowRows(size_t cols, size_t rows, size_t newCols, size_t newRows, size_t dx, size_t dy, T fill)
    {
        Resize(newCols * newRows);
        // Each row to its place from the last one up: a row's place lies at
        // or after where it was, and past every row not yet moved.
        for (size_t y = rows; y-- > 0;)
            std::memmove(FData + (y + dy) * newCols + dx, FData + y * cols, cols * sizeof(T));
        for (size_t y = 0; y < newRows; ++y) {
            T* row = FData + y * newCols;
            if (y < dy || y >= dy + rows) {
                for (size_t x = 0; x < newCols; ++x) row[x] = fill;
                continue;
            }
            for (size_t x = 0; x < dx; ++x) row[x] = fill;
            for (size_t x = dx + cols; x < newCols; ++x) row[x] = fill;
        }
    }

private:
    void CopyFrom(const T* data, size_t count)
    {
        Resize(count);
        if (count) std::memcpy(FData, data, count * sizeof(T));
    }
    // The size set, the values kept as far as they go; the rest unset.
    void Resize(size_t count)
    {
        if (count == FSize) return;
        if (count == 0) {
            clear();
            return;
        }
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = count * sizeof(T);
        FData = static_cast<T*>(FData ? cellarray::Reallocate(FData, FRoom, bytes) : cellarray::Allocate(bytes));
        FRoom = bytes;
        FSize = count;
    }

    T* FData = nullptr;
    size_t FSize = 0;
    size_t FRoom = 0;
};

} // namespace sorvanel
