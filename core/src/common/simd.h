// What the vector kernels share: which family of them this processor runs.
#pragma once

#include <immintrin.h>

#include <cstdint>

// Kernels built for AVX2 with FMA, and for AVX-512; they run only when ActiveSimd() allows.
// Every kernel gives the same bits as the plain code it stands for.
#define DCTLAB_AVX2 __attribute__((target("avx2,fma")))
#define DCTLAB_AVX512 __attribute__((target("avx512f,avx2,fma")))

namespace dctlab::detail {

enum class Simd { Plain, Avx2, Avx512 };

// The best family this processor runs, unless a test has limited it (LimitSimd).
Simd ActiveSimd();

// Keeps the kernels at or below `limit`, so that tests can check every family this processor
// runs against the plain code; Simd::Avx512 lifts the limit.
void LimitSimd(Simd limit);

inline bool UseAvx2()
{
    return ActiveSimd() >= Simd::Avx2;
}

inline bool UseAvx512()
{
    return ActiveSimd() >= Simd::Avx512;
}

// |v|
DCTLAB_AVX2 inline __m256d Abs(__m256d v)
{
    return _mm256_and_pd(v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)));
}

inline constexpr int kAllLanes = 0xF;

} // namespace dctlab::detail
