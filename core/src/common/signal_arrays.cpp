#include "common/signal_arrays.h"

#include "common/parallel.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace dctlab::detail {

namespace {

// Asks for huge pages on the whole 2 MiB pages inside [data, data + bytes): a first touch then
// costs one fault per 2 MiB instead of one per 4 KiB. Only a hint; failure changes nothing.
void AdviseHugePages(void* data, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t { 1 } << 21;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Touches every page of fresh storage from all cores, so that the faults (and the kernel's
// zeroing of each page) are shared out rather than all taken by the one thread that fills it.
void Prefault(void* data, std::size_t bytes)
{
    constexpr std::size_t kPiece = std::size_t { 1 } << 21;
    constexpr std::size_t kPage = 4096;
    auto* bytesAt = static_cast<volatile unsigned char*>(data);
    ForEachChunk((bytes + kPiece - 1) / kPiece, [&](std::size_t piece) {
        const std::size_t end = std::min(bytes, (piece + 1) * kPiece);
        for (std::size_t at = piece * kPiece; at < end; at += kPage)
            bytesAt[at] = 0;
    });
}

} // namespace

template <typename T> void SizeZeroed(std::vector<T>& values, std::size_t count)
{
    if (values.capacity() < count) {
        std::vector<T>().swap(values);
        values.reserve(count);
        AdviseHugePages(values.data(), count * sizeof(T));
        Prefault(values.data(), count * sizeof(T));
    }
    values.assign(count, T {});
}

template void SizeZeroed(std::vector<double>&, std::size_t);
template void SizeZeroed(std::vector<std::int32_t>&, std::size_t);
template void SizeZeroed(std::vector<std::int16_t>&, std::size_t);

} // namespace dctlab::detail
