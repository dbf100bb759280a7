// What the vector kernels share: the processor check and the helpers that decide when a result
// formed in double precision is provably the one extended precision would give.
#pragma once

#include <immintrin.h>

#include <cstdint>

// Kernels built for AVX2 with FMA, and for AVX-512; they run only when ActiveSimd() allows.
#define DCTLAB_AVX2 __attribute__((target("avx2,fma")))
#define DCTLAB_AVX512 __attribute__((target("avx512f,avx2,fma")))

namespace dctlab::detail {

// The kernel families, each giving the same bits as the plain code.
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

DCTLAB_AVX2 inline __m256d IsZero(__m256d v)
{
    return _mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_EQ_OQ);
}

// Half the spacing of doubles at r (for r where InRange holds).
DCTLAB_AVX2 inline __m256d HalfUlp(__m256d r)
{
    const __m256i exponent
        = _mm256_and_si256(_mm256_castpd_si256(r), _mm256_set1_epi64x(0x7FF0000000000000));
    return _mm256_castsi256_pd(_mm256_sub_epi64(exponent, _mm256_set1_epi64x(53LL << 52)));
}

// Lanes with 2^-959 <= |v| < 2^1009: far enough from both ends of the double range that every
// spacing and constant below is an exact, normal double.
DCTLAB_AVX2 inline __m256d InRange(__m256d v)
{
    const __m256i exponent
        = _mm256_and_si256(_mm256_castpd_si256(v), _mm256_set1_epi64x(0x7FF0000000000000));
    const __m256i big = _mm256_cmpgt_epi64(exponent, _mm256_set1_epi64x(63LL << 52));
    const __m256i small = _mm256_cmpgt_epi64(_mm256_set1_epi64x(0x7F0LL << 52), exponent);
    return _mm256_castsi256_pd(_mm256_and_si256(big, small));
}

// InRange and not a power of two: both neighbours of v are then 2 * HalfUlp(v) away, and
// everything within HalfUlp(v) of v lies in v's binade.
DCTLAB_AVX2 inline __m256d IsRoundable(__m256d v)
{
    const __m256i mantissa
        = _mm256_and_si256(_mm256_castpd_si256(v), _mm256_set1_epi64x(0x000FFFFFFFFFFFFF));
    const __m256i powerOfTwo = _mm256_cmpeq_epi64(mantissa, _mm256_setzero_si256());
    return _mm256_andnot_pd(_mm256_castsi256_pd(powerOfTwo), InRange(v));
}

// For a value h + e with |e| <= HalfUlp(h): e rounded to the spacing of 64-bit mantissas in h's
// binade, 2^-10 of HalfUlp(h), ties to even, so that h + result is the value rounded to long
// double. (Adding and taking away 1.5 * 2^52 spacings leaves no finer bits; h is an even
// multiple of the spacing, so an even multiple in e is an even mantissa in the sum.) Valid where
// IsRoundable(h).
DCTLAB_AVX2 inline __m256d RoundToExtendedSpacing(__m256d h, __m256d e)
{
    const __m256i exponent
        = _mm256_and_si256(_mm256_castpd_si256(h), _mm256_set1_epi64x(0x7FF0000000000000));
    const __m256d shift = _mm256_castsi256_pd(
        _mm256_or_si256(_mm256_sub_epi64(exponent, _mm256_set1_epi64x(11LL << 52)),
            _mm256_set1_epi64x(0x0008000000000000)));
    return _mm256_sub_pd(_mm256_add_pd(e, shift), shift);
}

// fl53(fl64(r + rem)) for an exact sum r + rem with r the double nearest to it (as from a
// two-sum or an FMA product): r + rem' with rem' = RoundToExtendedSpacing(r, rem) is the long
// double; it rounds back to r unless it lies on the midpoint (|rem'| = HalfUlp(r)), where ties
// go to the even neighbour: r itself if r's last bit is 0, else r + 2 * rem'. Lanes where r is
// not roundable and rem is not 0 come back clear in `ok`.
DCTLAB_AVX2 inline __m256d RoundTwice(__m256d r, __m256d rem, __m256d& ok)
{
    const __m256d extended = RoundToExtendedSpacing(r, rem);
    const __m256d tie = _mm256_cmp_pd(Abs(extended), HalfUlp(r), _CMP_EQ_OQ);
    const __m256i lastBit = _mm256_and_si256(_mm256_castpd_si256(r), _mm256_set1_epi64x(1));
    const __m256d odd = _mm256_castsi256_pd(_mm256_cmpeq_epi64(lastBit, _mm256_set1_epi64x(1)));
    const __m256d roundable = IsRoundable(r);
    ok = _mm256_or_pd(roundable, IsZero(rem));
    const __m256d away = _mm256_and_pd(_mm256_and_pd(tie, odd), roundable);
    return _mm256_blendv_pd(r, _mm256_add_pd(r, _mm256_add_pd(extended, extended)), away);
}

// fl53(fl64(a * b)): the product rounded to the 64-bit mantissa of long double, then to double.
// The exact product is h + l (FMA), h the nearest double. An exact product (l == 0) is h, zeros
// with their signs included, unless it underflowed (then h is tiny and a, b are not 0).
DCTLAB_AVX2 inline __m256d ExtendedProduct(__m256d a, __m256d b, __m256d& ok)
{
    const __m256d h = _mm256_mul_pd(a, b);
    const __m256d l = _mm256_fmsub_pd(a, b, h);
    __m256d rounded;
    const __m256d twice = RoundTwice(h, l, rounded);
    const __m256d exact
        = _mm256_and_pd(IsZero(l), _mm256_or_pd(InRange(h), _mm256_or_pd(IsZero(a), IsZero(b))));
    ok = _mm256_or_pd(_mm256_and_pd(rounded, IsRoundable(h)), exact);
    return _mm256_blendv_pd(twice, h, exact);
}

// The exact product a * b = h + l, rounded to long double, as h + the returned value (see
// RoundToExtendedSpacing), and in `ok` the lanes where that holds: h roundable, or the product
// exact (l == 0, h in range), or an exact zero (a or b 0; the returned value is then 0).
DCTLAB_AVX2 inline __m256d ExtendedProductError(__m256d a, __m256d b, __m256d h, __m256d& ok)
{
    const __m256d l = _mm256_fmsub_pd(a, b, h);
    const __m256d zero = _mm256_or_pd(IsZero(a), IsZero(b));
    ok = _mm256_or_pd(_mm256_or_pd(IsRoundable(h), zero), _mm256_and_pd(IsZero(l), InRange(h)));
    return _mm256_andnot_pd(_mm256_or_pd(zero, IsZero(l)), RoundToExtendedSpacing(h, l));
}

// Lanes whose double exponents differ by at most 38, or where either value is 0.
DCTLAB_AVX2 inline __m256d ExponentsClose(__m256d a, __m256d b)
{
    const __m256i ea = _mm256_srli_epi64(_mm256_castpd_si256(Abs(a)), 52);
    const __m256i eb = _mm256_srli_epi64(_mm256_castpd_si256(Abs(b)), 52);
    const __m256i gap = _mm256_sub_epi64(ea, eb);
    const __m256i close = _mm256_and_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x(39), gap),
        _mm256_cmpgt_epi64(gap, _mm256_set1_epi64x(-39)));
    return _mm256_or_pd(_mm256_castsi256_pd(close), _mm256_or_pd(IsZero(a), IsZero(b)));
}

// ---- The same for eight lanes, with masks ----

DCTLAB_AVX512 inline __m512i Exponent512(__m512d v)
{
    return _mm512_and_si512(_mm512_castpd_si512(v), _mm512_set1_epi64(0x7FF0000000000000));
}

DCTLAB_AVX512 inline __mmask8 IsZero512(__m512d v)
{
    return _mm512_cmp_pd_mask(v, _mm512_setzero_pd(), _CMP_EQ_OQ);
}

DCTLAB_AVX512 inline __m512d HalfUlp512(__m512d r)
{
    return _mm512_castsi512_pd(
        _mm512_sub_epi64(Exponent512(r), _mm512_set1_epi64(std::int64_t { 53 } << 52)));
}

DCTLAB_AVX512 inline __mmask8 InRange512(__m512d v)
{
    const __m512i exponent = Exponent512(v);
    return _mm512_cmpgt_epi64_mask(exponent, _mm512_set1_epi64(std::int64_t { 63 } << 52))
        & _mm512_cmplt_epi64_mask(exponent, _mm512_set1_epi64(std::int64_t { 0x7F0 } << 52));
}

DCTLAB_AVX512 inline __mmask8 IsRoundable512(__m512d v)
{
    return InRange512(v)
        & _mm512_test_epi64_mask(_mm512_castpd_si512(v), _mm512_set1_epi64(0x000FFFFFFFFFFFFF));
}

DCTLAB_AVX512 inline __m512d RoundToExtendedSpacing512(__m512d h, __m512d e)
{
    const __m512d shift = _mm512_castsi512_pd(_mm512_or_si512(
        _mm512_sub_epi64(Exponent512(h), _mm512_set1_epi64(std::int64_t { 11 } << 52)),
        _mm512_set1_epi64(0x0008000000000000)));
    return _mm512_sub_pd(_mm512_add_pd(e, shift), shift);
}

DCTLAB_AVX512 inline __m512d RoundTwice512(__m512d r, __m512d rem, __mmask8& ok)
{
    const __m512d extended = RoundToExtendedSpacing512(r, rem);
    const __mmask8 tie = _mm512_cmp_pd_mask(_mm512_abs_pd(extended), HalfUlp512(r), _CMP_EQ_OQ);
    const __mmask8 odd = _mm512_test_epi64_mask(_mm512_castpd_si512(r), _mm512_set1_epi64(1));
    const __mmask8 roundable = IsRoundable512(r);
    ok = roundable | IsZero512(rem);
    return _mm512_mask_add_pd(r, tie & odd & roundable, r, _mm512_add_pd(extended, extended));
}

DCTLAB_AVX512 inline __m512d ExtendedProduct512(__m512d a, __m512d b, __mmask8& ok)
{
    const __m512d h = _mm512_mul_pd(a, b);
    const __m512d l = _mm512_fmsub_pd(a, b, h);
    __mmask8 rounded;
    const __m512d twice = RoundTwice512(h, l, rounded);
    const __mmask8 exact = IsZero512(l) & (InRange512(h) | IsZero512(a) | IsZero512(b));
    ok = (rounded & IsRoundable512(h)) | exact;
    return _mm512_mask_blend_pd(exact, twice, h);
}

DCTLAB_AVX512 inline __m512d ExtendedProductError512(__m512d a, __m512d b, __m512d h, __mmask8& ok)
{
    const __m512d l = _mm512_fmsub_pd(a, b, h);
    const __mmask8 zero = IsZero512(a) | IsZero512(b);
    const __mmask8 exact = IsZero512(l);
    ok = IsRoundable512(h) | zero | (exact & InRange512(h));
    return _mm512_maskz_mov_pd(
        static_cast<__mmask8>(~(zero | exact)), RoundToExtendedSpacing512(h, l));
}

DCTLAB_AVX512 inline __mmask8 ExponentsClose512(__m512d a, __m512d b)
{
    const __m512i gap = _mm512_sub_epi64(
        _mm512_srli_epi64(Exponent512(a), 52), _mm512_srli_epi64(Exponent512(b), 52));
    return (_mm512_cmplt_epi64_mask(gap, _mm512_set1_epi64(39))
               & _mm512_cmpgt_epi64_mask(gap, _mm512_set1_epi64(-39)))
        | IsZero512(a) | IsZero512(b);
}

inline constexpr int kAllLanes = 0xF;

} // namespace dctlab::detail
