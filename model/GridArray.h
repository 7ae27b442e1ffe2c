#pragma once
// A fixed-size two-dimensional array indexed (x, y), stored in scan order
// (row by row) so that the model's loops walk memory front to back.

#include <cstddef>
#include <utility>
#include <vector>

namespace sorvanel {

template <class T>
class TGridArray {
public:
    TGridArray() = default;
    TGridArray(int cols, int rows, std::vector<T> scanOrdered)
        : FCols(cols), FRows(rows), FData(std::move(scanOrdered)) {}

    T& operator()(int x, int y) { return FData[Index(x, y)]; }
    const T& operator()(int x, int y) const { return FData[Index(x, y)]; }

    // Scan-order access: index = y * cols + x.
    T& operator[](size_t index) { return FData[index]; }
    const T& operator[](size_t index) const { return FData[index]; }

    size_t Index(int x, int y) const { return static_cast<size_t>(y) * FCols + x; }
    int Cols() const { return FCols; }
    int Rows() const { return FRows; }
    size_t size() const { return FData.size(); }
    auto begin() { return FData.begin(); }
    auto end() { return FData.end(); }
    auto begin() const { return FData.begin(); }
    auto end() const { return FData.end(); }

private:
    int FCols = 0;
    int FRows = 0;
    std::vector<T> FData;
};

} // namespace sorvanel
