/*
 * Picks the kernel family as the lower of what the processor supports and a limit that tests can
 * lower.
 */
#include "common/simd.h"

#include <algorithm>
#include <atomic>

namespace dctlab::detail {

namespace {

Simd HardwareSimd()
{
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
        return Simd::Plain;
    return __builtin_cpu_supports("avx512f") ? Simd::Avx512 : Simd::Avx2;
}

std::atomic<Simd> limit { Simd::Avx512 };

} // namespace

Simd ActiveSimd()
{
    // Probed once, on the first call; the limit is read again on every call.
    static const Simd hardware = HardwareSimd();
    return std::min(hardware, limit.load(std::memory_order_relaxed));
}

void LimitSimd(Simd newLimit)
{
    limit.store(newLimit);
}

} // namespace dctlab::detail
