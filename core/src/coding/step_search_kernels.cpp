/*
 * Computes three things for the step search, each as a scalar loop and as vector forms. The first
 * is, for every candidate step, the sum of squared residuals after each sample is rounded to a
 * multiple of that step. The second is each sample's integer index for one step, and the third is
 * the largest sign-stripped bit pattern in an array. Every vector form handles whole groups of
 * lanes and passes the leftover tail to its scalar form. The energy kernels run every step over
 * one 2048-sample piece before moving to the next.
 */
#include "coding/step_search_kernels.h"

#include "common/platform_checks.h"
#include "common/simd.h"

#include <algorithm>

namespace dctlab::detail {

// Multiplies by the step's reciprocal instead of dividing, as the vector lanes do, and
// RoundToInteger breaks ties to even. For x = 7 and step = 2, 7 * 0.5 = 3.5 rounds to 4, so e = 7
// - 8 = -1 and 1 is added. For x = 5, 2.5 rounds to 2 and e = 1.
void EnergiesPlain(const double* x, std::size_t n, const double* steps, std::size_t k, double* sums)
{
    for (std::size_t j = 0; j < k; ++j) {
        const double step = steps[j];
        const double inverse = 1.0 / step;
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double e = x[i] - RoundToInteger(x[i] * inverse) * step;
            sum += e * e;
        }
        sums[j] = sum;
    }
}

// The same with eight lanes. (GCC 12's AVX-512 headers trip its own uninitialized-use warning.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
DCTLAB_AVX512 void EnergiesAvx512(
    const double* x, std::size_t n, const double* steps, std::size_t k, double* sums)
{
    constexpr std::size_t kPiece = 2048;
    constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    // Zeroed first because each piece adds its share with +=, so all k entries are written even
    // when n is 0.
    std::fill_n(sums, k, 0.0);
    for (std::size_t begin = 0; begin < n; begin += kPiece) {
        const std::size_t end = std::min(n, begin + kPiece);
        for (std::size_t j = 0; j < k; ++j) {
            const __m512d step = _mm512_set1_pd(steps[j]);
            const __m512d inverse = _mm512_set1_pd(1.0 / steps[j]);
            // Four separate accumulators keep each fused add from waiting on the one before it;
            // they are reduced once per piece and step.
            __m512d a0 = _mm512_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
            std::size_t i = begin;
            // Four vectors of eight lanes take 32 samples per pass. With n = 5000 the last piece
            // holds 904 samples: 28 passes cover 896 of them and leave 8 to the scalar loop.
            for (; i + 32 <= end; i += 32) {
                const __m512d x0 = _mm512_loadu_pd(x + i);
                const __m512d x1 = _mm512_loadu_pd(x + i + 8);
                const __m512d x2 = _mm512_loadu_pd(x + i + 16);
                const __m512d x3 = _mm512_loadu_pd(x + i + 24);
                // fnmadd forms x - nearest * step with a single rounding.
                const __m512d e0 = _mm512_fnmadd_pd(
                    _mm512_roundscale_pd(_mm512_mul_pd(x0, inverse), kNearest), step, x0);
                const __m512d e1 = _mm512_fnmadd_pd(
                    _mm512_roundscale_pd(_mm512_mul_pd(x1, inverse), kNearest), step, x1);
                const __m512d e2 = _mm512_fnmadd_pd(
                    _mm512_roundscale_pd(_mm512_mul_pd(x2, inverse), kNearest), step, x2);
                const __m512d e3 = _mm512_fnmadd_pd(
                    _mm512_roundscale_pd(_mm512_mul_pd(x3, inverse), kNearest), step, x3);
                a0 = _mm512_fmadd_pd(e0, e0, a0);
                a1 = _mm512_fmadd_pd(e1, e1, a1);
                a2 = _mm512_fmadd_pd(e2, e2, a2);
                a3 = _mm512_fmadd_pd(e3, e3, a3);
            }
            double rest = 0;
            // The piece's tail of at most 31 samples, for this one step only (steps + j with k =
            // 1), is summed into rest.
            EnergiesPlain(x + i, end - i, steps + j, 1, &rest);
            // The four accumulators are added pairwise, their eight lanes are reduced to one
            // double, and the tail is added.
            sums[j]
                += _mm512_reduce_add_pd(_mm512_add_pd(_mm512_add_pd(a0, a1), _mm512_add_pd(a2, a3)))
                + rest;
        }
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Adds the upper 128-bit half to the lower, then adds the two remaining lanes: (1, 2, 3, 4)
// becomes (4, 6) and then 10.
DCTLAB_AVX2 double HorizontalSum(__m256d v)
{
    const __m128d pair = _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    return _mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair)));
}

// For each step: sum of (x - round(x * (1/step)) * step)^2 with FMA, four accumulators of four
// lanes. The sweep goes over the chunk in pieces that stay in the first-level cache while every
// step passes over them.
DCTLAB_AVX2 void EnergiesAvx2(
    const double* x, std::size_t n, const double* steps, std::size_t k, double* sums)
{
    constexpr std::size_t kPiece = 2048;
    std::fill_n(sums, k, 0.0);
    for (std::size_t begin = 0; begin < n; begin += kPiece) {
        const std::size_t end = std::min(n, begin + kPiece);
        for (std::size_t j = 0; j < k; ++j) {
            const __m256d step = _mm256_set1_pd(steps[j]);
            const __m256d inverse = _mm256_set1_pd(1.0 / steps[j]);
            __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
            std::size_t i = begin;
            for (; i + 16 <= end; i += 16) {
                constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
                const __m256d x0 = _mm256_loadu_pd(x + i);
                const __m256d x1 = _mm256_loadu_pd(x + i + 4);
                const __m256d x2 = _mm256_loadu_pd(x + i + 8);
                const __m256d x3 = _mm256_loadu_pd(x + i + 12);
                const __m256d e0 = _mm256_fnmadd_pd(
                    _mm256_round_pd(_mm256_mul_pd(x0, inverse), kNearest), step, x0);
                const __m256d e1 = _mm256_fnmadd_pd(
                    _mm256_round_pd(_mm256_mul_pd(x1, inverse), kNearest), step, x1);
                const __m256d e2 = _mm256_fnmadd_pd(
                    _mm256_round_pd(_mm256_mul_pd(x2, inverse), kNearest), step, x2);
                const __m256d e3 = _mm256_fnmadd_pd(
                    _mm256_round_pd(_mm256_mul_pd(x3, inverse), kNearest), step, x3);
                a0 = _mm256_fmadd_pd(e0, e0, a0);
                a1 = _mm256_fmadd_pd(e1, e1, a1);
                a2 = _mm256_fmadd_pd(e2, e2, a2);
                a3 = _mm256_fmadd_pd(e3, e3, a3);
            }
            double rest = 0;
            EnergiesPlain(x + i, end - i, steps + j, 1, &rest);
            sums[j] += HorizontalSum(_mm256_add_pd(_mm256_add_pd(a0, a1), _mm256_add_pd(a2, a3)))
                + rest;
        }
    }
}

// ---- Indices ----

void IndicesPlain(const double* x, std::size_t n, double step, std::int32_t* q)
{
    for (std::size_t i = 0; i < n; ++i)
        q[i] = FastIndex(x[i], step);
}

// FastIndex four at a time, with a true division so that the quotient is the rounded one.
DCTLAB_AVX2 void IndicesAvx2(const double* x, std::size_t n, double step, std::int32_t* q)
{
    const __m256d divisor = _mm256_set1_pd(step);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // Uses a true division, unlike the energy kernels' reciprocal multiply, so each lane's
        // quotient equals the x / step that FastIndex computes.
        const __m256d quotient = _mm256_div_pd(_mm256_loadu_pd(x + i), divisor);
        const __m256d nearest
            = _mm256_round_pd(quotient, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        // Marks lanes whose quotient lies exactly halfway between two integers; for example, x = 5
        // with step = 2 gives 2.5.
        const __m256d tie
            = _mm256_cmp_pd(Abs(_mm256_sub_pd(quotient, nearest)), _mm256_set1_pd(0.5), _CMP_EQ_OQ);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + i), _mm256_cvtpd_epi32(nearest));
        // If any lane is a tie, the scalar path recomputes the whole group of four and overwrites
        // the values just stored.
        if (_mm256_movemask_pd(tie) != 0)
            IndicesPlain(x + i, 4, step, q + i);
    }
    // Handles the last 0 to 3 samples.
    IndicesPlain(x + i, n - i, step, q + i);
}

// ---- Scan ----

// The largest magnitude's bits (magnitudes order like their bits, which are below 2^63).
std::uint64_t LargestBitsPlain(const double* x, std::size_t n)
{
    // Starts at 0, so an empty range yields 0.
    std::uint64_t largest = 0;
    for (std::size_t i = 0; i < n; ++i)
        largest = std::max(largest, MagnitudeBits(x[i]));
    return largest;
}

DCTLAB_AVX2 std::uint64_t LargestBitsAvx2(const double* x, std::size_t n)
{
    const __m256i magnitude = _mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF);
    __m256i m0 = _mm256_setzero_si256(), m1 = m0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i b0 = _mm256_and_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i)), magnitude);
        const __m256i b1 = _mm256_and_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i + 4)), magnitude);
        // The compare is signed, but with the sign bits cleared every value is below 2^63, so it
        // orders them as unsigned would. Its all-ones lane mask makes the byte blend replace whole
        // 64-bit lanes.
        m0 = _mm256_blendv_epi8(m0, b0, _mm256_cmpgt_epi64(b0, m0));
        m1 = _mm256_blendv_epi8(m1, b1, _mm256_cmpgt_epi64(b1, m1));
    }
    // Aligned to 32 bytes because the aligned store requires it.
    alignas(32) std::uint64_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), m0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 4), m1);
    // When n is below 8 the lanes stay 0 and the scalar tail decides the result.
    return std::max(*std::max_element(lanes, lanes + 8), LargestBitsPlain(x + i, n - i));
}

} // namespace dctlab::detail
