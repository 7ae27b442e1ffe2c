#include "CellArray.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace sorvanel::cellarray {
namespace {

#if defined(__linux__)
size_t Pages(size_t bytes)
{
    constexpr size_t page = 4096;
    return (bytes + page - 1) / page * page;
}

// Pages of 2 MB where the system has them and the array is that large:
// fewer page faults when it is first written, and fewer page-table walks
// when the step sweeps it. Only advice: where it is not taken, the pages
// are the usual ones. The whole mapping is advised, so that it stays one
// that can be moved as a whole when it grows.
void AdviseHuge(void* data, size_t bytes)
{
#if defined(MADV_HUGEPAGE)
    if (bytes >= size_t{2} << 20) madvise(data, Pages(bytes), MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}
#endif

} // namespace

void* Allocate(size_t bytes)
{
#if defined(__linux__)
    void* data = mmap(nullptr, Pages(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
    AdviseHuge(data, bytes);
    return data;
#else
    void* data = std::calloc(bytes, 1);
    if (!data) throw std::bad_alloc();
    return data;
#endif
}

void* Reallocate(void* data, size_t oldBytes, size_t bytes)
{
#if defined(__linux__)
    if (Pages(oldBytes) == Pages(bytes)) return data;
    void* moved = mremap(data, Pages(oldBytes), Pages(bytes), MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) throw std::bad_alloc();
    if (bytes > oldBytes) AdviseHuge(moved, bytes);
    return moved;
#else
    (void)oldBytes;
    void* moved = std::realloc(data, bytes);
    if (!moved) throw std::bad_alloc();
    return moved;
#endif
}

void Release(void* data, size_t bytes)
{
#if defined(__linux__)
    munmap(data, Pages(bytes));
#else
    (void)bytes;
    std::free(data);
#endif
}

} // namespace sorvanel::cellarray
