/*
 * Reads the kernel's transparent huge page settings once, then uses the size found to pass the
 * whole large pages inside a block to madvise.
 */
#include "LargePages.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <sys/mman.h>

namespace LargePages {

size_t size()
{
    static const size_t pageSize = [] {
        // "never" among the modes means no large page is given to anyone.
        std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
        std::string modes;
        if (!std::getline(mode, modes) || modes.find("[never]") != std::string::npos)
            return size_t(0);
        std::ifstream sizeFile("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
        unsigned long long bytes = 0;
        // prefer() rounds with page - 1 as a bit mask, which works for powers of two only.
        if (!(sizeFile >> bytes) || bytes == 0 || (bytes & (bytes - 1)) != 0)
            return size_t(0);
        return size_t(bytes);
    }();
    return pageSize;
}

bool prefer(void* data, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    const size_t page = size();
    if (page == 0 || data == nullptr)
        return false;
    // The start rounds up and the end down: with 2 MiB pages, a block from 1 to 7 MiB gives 2 to
    // 6.
    const auto from = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~std::uintptr_t(page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~std::uintptr_t(page - 1);
    if (to <= from)
        return false;
    return ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0;
#else
    (void)data;
    (void)bytes;
    return false;
#endif
}

} // namespace LargePages
