// The orthonormal DCT-II and its inverse through one complex FFT of the block length (Makhoul's
// method):
// - forward: the block is reordered (even-indexed samples ascending, then odd-indexed samples
//   descending) into the real parts of a complex block with zero imaginary parts; one FFT of
//   length n; each output k is turned by e^(-i pi k / 2n) and weighted (sqrt(1/n) for k = 0,
//   sqrt(2/n) otherwise), and its real part is the coefficient;
// - inverse, mirrored: each coefficient, weighted and turned back by e^(+i pi k / 2n), forms a
//   complex block; one inverse FFT (the forward DFT with real and imaginary parts swapped); the
//   real parts, divided by n, are un-reordered into the samples.
// Turns and weights are formed in extended precision and rounded once; reordering, scaling by the
// power of two 1/n and rounding to 16 bits are exact, so the vector kernels do them.
#include "dctlab/dct.h"

#include "common/platform_checks.h"
#include "common/simd.h"
#include "dctlab/rounding.h"
#include "transform/dct_blocks.h"
#include "transform/fft.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

namespace dctlab {

namespace {

// pi to the 64-bit mantissa of long double.
constexpr long double kPi = 3.141592653589793238462643383279502884L;

// The rotations of one block length. Every weight, cosine and sine is formed in extended
// precision and rounded to double once, exactly as a per-call evaluation would, so keeping
// them in a table changes no bit of any result.
struct Rotations {
    explicit Rotations(int n)
        : plan(detail::FftPlan::ForLength(n))
        , length(n)
    {
        const auto count = static_cast<std::size_t>(n);
        forwardCos.resize(count);
        forwardSin.resize(count);
        inverseCos.resize(count);
        inverseSin.resize(count);
        const long double extendedLength = n;
        const auto forwardFirst = static_cast<double>(std::sqrt(1.0L / extendedLength));
        const auto forwardRest = static_cast<double>(std::sqrt(2.0L / extendedLength));
        const auto inverseFirst = static_cast<double>(std::sqrt(extendedLength));
        const auto inverseRest = static_cast<double>(std::sqrt(2.0L * extendedLength));
        for (int k = 0; k < n; ++k) {
            const long double theta = (static_cast<long double>(k) * kPi) / (2 * n);
            const long double cosine = std::cos(theta);
            const long double sine = std::sin(theta);
            const long double w = k == 0 ? forwardFirst : forwardRest;
            const long double wi = k == 0 ? inverseFirst : inverseRest;
            const auto i = static_cast<std::size_t>(k);
            forwardCos[i] = static_cast<double>(cosine * w);
            forwardSin[i] = static_cast<double>(sine * w);
            inverseCos[i] = static_cast<double>(cosine * wi);
            inverseSin[i] = static_cast<double>(sine * wi);
        }
    }
    const detail::FftPlan& plan;
    int length;
    D1dou forwardCos, forwardSin, inverseCos, inverseSin;
};

void RequireBlockSize(int n)
{
    if (!IsBlockSize(n))
        throw std::invalid_argument(
            "DCT block length must be 16, 64, 256, 1024 or 4096, not " + std::to_string(n));
}

const Rotations& RotationsFor(int n)
{
    static const Rotations r16(16), r64(64), r256(256), r1024(1024), r4096(4096);
    static_assert(kMaxBlockSize == 4096);
    switch (n) {
    case 16:
        return r16;
    case 64:
        return r64;
    case 256:
        return r256;
    case 1024:
        return r1024;
    case 4096:
        return r4096;
    default:
        RequireBlockSize(n); // throws: any other length is a caller's mistake
    }
    return r4096;
}

void CheckArguments(std::span<const double> input, int n)
{
    RequireBlockSize(n);
    if (input.size() < static_cast<std::size_t>(n))
        throw std::invalid_argument("DCT input holds fewer values than the block length");
}

// Per-thread FFT buffers, one per block length.
detail::SplitBuffer& ThreadBuffer(int n)
{
    thread_local std::map<int, detail::SplitBuffer> buffers;
    auto it = buffers.find(n);
    if (it == buffers.end())
        it = buffers.emplace(n, detail::SplitBuffer(n)).first;
    return it->second;
}

// The defining formulas, in extended precision.

// The real part of the FFT output turned by e^(-i theta_k), weighted.
double ForwardTurn(double re, double im, double c, double s)
{
    return static_cast<double>(static_cast<long double>(re) * c + static_cast<long double>(im) * s);
}

double ExtendedProduct(double a, double b)
{
    return static_cast<double>(static_cast<long double>(a) * b);
}

std::int16_t RestoredSample(double value)
{
    return SaturateTo16(RoundHalfEven(value));
}

void ForwardTurns(
    const double* re, const double* im, const double* c, const double* s, double* out, int count)
{
    for (int k = 0; k < count; ++k)
        out[k] = ForwardTurn(re[k], im[k], c[k], s[k]);
}

void InverseTurns(
    const double* x, const double* c, const double* s, double* re, double* im, int count)
{
    for (int k = 0; k < count; ++k) {
        re[k] = ExtendedProduct(x[k], c[k]);
        im[k] = ExtendedProduct(x[k], s[k]);
    }
}

void Dequantize(const std::int32_t* q, double step, double* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = ExtendedProduct(q[i], step);
}

// ---- Plain kernels, for processors without AVX2 ----

// Even-indexed samples ascending, then odd-indexed samples descending.
void ReorderPlain(const std::int32_t* x, int n, double* re)
{
    for (int j = 0; j < n / 2; ++j) {
        re[j] = x[2 * j];
        re[n - 1 - j] = x[2 * j + 1];
    }
}

// First half of the FFT's real parts to the even positions ascending, second half to the odd
// positions descending, each divided by n (exact: n is a power of two), then rounded and
// saturated to 16 bits.
void RestorePlain(const double* re, int n, std::int16_t* out)
{
    const double scale = 1.0 / n;
    for (int h = 0; h < n / 2; ++h) {
        out[2 * h] = RestoredSample(re[h] * scale);
        out[2 * h + 1] = RestoredSample(re[n - 1 - h] * scale);
    }
}

// ---- AVX2 kernels ----

DCTLAB_AVX2 void ReorderAvx2(const std::int32_t* x, int n, double* re)
{
    const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    for (int j = 0; j < n / 2; j += 4) {
        const __m256i pairs = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 2 * j)), split);
        const __m256d even = _mm256_cvtepi32_pd(_mm256_castsi256_si128(pairs));
        const __m256d odd = _mm256_cvtepi32_pd(_mm256_extracti128_si256(pairs, 1));
        _mm256_storeu_pd(re + j, even);
        _mm256_storeu_pd(re + n - 4 - j, _mm256_permute4x64_pd(odd, 0x1B));
    }
}

// Rounds four values of magnitude below 2^31 to the nearest integer, ties to even, saturating
// to the 16-bit range.
DCTLAB_AVX2 inline __m128i RoundSaturated(__m256d v)
{
    const __m256d clamped
        = _mm256_min_pd(_mm256_max_pd(v, _mm256_set1_pd(-32768.0)), _mm256_set1_pd(32767.0));
    return _mm256_cvtpd_epi32(clamped);
}

DCTLAB_AVX2 inline __m256d BelowTwoTo31(__m256d v)
{
    return _mm256_cmp_pd(detail::Abs(v), _mm256_set1_pd(0x1p31), _CMP_LT_OQ);
}

DCTLAB_AVX2 void RestoreAvx2(const double* re, int n, std::int16_t* out)
{
    const __m256d scale = _mm256_set1_pd(1.0 / n);
    for (int h = 0; h < n / 2; h += 4) {
        const __m256d first = _mm256_mul_pd(_mm256_loadu_pd(re + h), scale);
        const __m256d second
            = _mm256_mul_pd(_mm256_permute4x64_pd(_mm256_loadu_pd(re + n - 4 - h), 0x1B), scale);
        // Far out of range, infinite or NaN: the plain rounding's own answer (-32768 for
        // values beyond 2^63 and for NaN), rare enough to take one at a time.
        if (_mm256_movemask_pd(_mm256_and_pd(BelowTwoTo31(first), BelowTwoTo31(second)))
            != detail::kAllLanes) {
            for (int i = h; i < h + 4; ++i) {
                out[2 * i] = RestoredSample(re[i] * (1.0 / n));
                out[2 * i + 1] = RestoredSample(re[n - 1 - i] * (1.0 / n));
            }
            continue;
        }
        const __m128i a = RoundSaturated(first);
        const __m128i b = RoundSaturated(second);
        const __m128i packed = _mm_packs_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * h), packed);
    }
}

// ---- AVX-512 kernels: the same on eight lanes ----
// (GCC 12's AVX-512 headers trip its own uninitialized-use warning.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

DCTLAB_AVX512 void ReorderAvx512(const std::int32_t* x, int n, double* re)
{
    const __m512i split = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    const __m512i reverse = _mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0);
    for (int j = 0; j < n / 2; j += 8) {
        const __m512i pairs = _mm512_permutexvar_epi32(split, _mm512_loadu_si512(x + 2 * j));
        const __m512d even = _mm512_cvtepi32_pd(_mm512_castsi512_si256(pairs));
        const __m512d odd = _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(pairs, 1));
        _mm512_storeu_pd(re + j, even);
        _mm512_storeu_pd(re + n - 8 - j, _mm512_permutexvar_pd(reverse, odd));
    }
}

DCTLAB_AVX512 void RestoreAvx512(const double* re, int n, std::int16_t* out)
{
    const __m512d scale = _mm512_set1_pd(1.0 / n);
    const __m512d low = _mm512_set1_pd(-32768.0);
    const __m512d high = _mm512_set1_pd(32767.0);
    const __m512d limit = _mm512_set1_pd(0x1p31);
    const __m512i reverse = _mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i interleave
        = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    for (int h = 0; h < n / 2; h += 8) {
        const __m512d first = _mm512_mul_pd(_mm512_loadu_pd(re + h), scale);
        const __m512d second
            = _mm512_mul_pd(_mm512_permutexvar_pd(reverse, _mm512_loadu_pd(re + n - 8 - h)), scale);
        // See RestoreAvx2: far out of range, infinite or NaN values go the plain way.
        const __mmask8 near = _mm512_cmp_pd_mask(_mm512_abs_pd(first), limit, _CMP_LT_OQ)
            & _mm512_cmp_pd_mask(_mm512_abs_pd(second), limit, _CMP_LT_OQ);
        if (near != 0xFF) {
            for (int i = h; i < h + 8; ++i) {
                out[2 * i] = RestoredSample(re[i] * (1.0 / n));
                out[2 * i + 1] = RestoredSample(re[n - 1 - i] * (1.0 / n));
            }
            continue;
        }
        const __m256i a = _mm512_cvtpd_epi32(_mm512_min_pd(_mm512_max_pd(first, low), high));
        const __m256i b = _mm512_cvtpd_epi32(_mm512_min_pd(_mm512_max_pd(second, low), high));
        const __m512i both = _mm512_permutex2var_epi32(
            _mm512_castsi256_si512(a), interleave, _mm512_castsi256_si512(b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * h), _mm512_cvtsepi32_epi16(both));
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The reordering into the FFT's input and the rounding out of its output, which the plain code
// spends more time on than the vector units need. (The rotations stay in extended precision:
// they are as fast that way as any exact emulation of them in double precision.)
struct Kernels {
    void (*reorder)(const std::int32_t*, int, double*);
    void (*restore)(const double*, int, std::int16_t*);
};

const Kernels& ChosenKernels()
{
    static const Kernels plain { ReorderPlain, RestorePlain };
    static const Kernels avx2 { ReorderAvx2, RestoreAvx2 };
    static const Kernels avx512 { ReorderAvx512, RestoreAvx512 };
    switch (detail::ActiveSimd()) {
    case detail::Simd::Avx512:
        return avx512;
    case detail::Simd::Avx2:
        return avx2;
    default:
        return plain;
    }
}

// From the FFT on: the coefficients of the block.
void FinishForward(const Rotations& rot, detail::SplitBuffer& buffer, double* out)
{
    rot.plan.Forward(buffer);
    ForwardTurns(buffer.outRe(), buffer.outIm(), rot.forwardCos.data(), rot.forwardSin.data(), out,
        rot.length);
}

// Up to the inverse FFT: the real parts of the block's samples times n, in FFT order, in
// buffer.outRe().
void StartInverse(const Rotations& rot, detail::SplitBuffer& buffer, const double* coefficients)
{
    InverseTurns(coefficients, rot.inverseCos.data(), rot.inverseSin.data(), buffer.re(),
        buffer.im(), rot.length);
    rot.plan.Inverse(buffer);
}

} // namespace

bool IsBlockSize(int n)
{
    return std::ranges::find(kBlockSizes, n) != std::end(kBlockSizes);
}

void DctForward(std::span<const double> x, D1dou& out, int n)
{
    CheckArguments(x, n);
    const Rotations& rot = RotationsFor(n);
    detail::SplitBuffer& buffer = ThreadBuffer(n);
    double* re = buffer.re();
    for (int j = 0; j < n / 2; ++j) {
        re[j] = x[static_cast<std::size_t>(2 * j)];
        re[n - 1 - j] = x[static_cast<std::size_t>(2 * j + 1)];
    }
    std::fill_n(buffer.im(), n, 0.0);
    out.resize(static_cast<std::size_t>(n));
    FinishForward(rot, buffer, out.data());
}

void DctInverse(std::span<const double> X, D1dou& out, int n)
{
    CheckArguments(X, n);
    const Rotations& rot = RotationsFor(n);
    detail::SplitBuffer& buffer = ThreadBuffer(n);
    StartInverse(rot, buffer, X.data());
    const double* re = buffer.outRe();
    out.resize(static_cast<std::size_t>(n));
    // Exact: n is a power of two, so the quotient needs no rounding in either precision.
    const double scale = 1.0 / n;
    for (int h = 0; h < n / 2; ++h) {
        out[static_cast<std::size_t>(2 * h)] = re[h] * scale;
        out[static_cast<std::size_t>(2 * h + 1)] = re[n - 1 - h] * scale;
    }
}

namespace detail {

void ForwardBlocks(std::span<const std::int32_t> samples, int n, std::size_t first,
    std::size_t last, std::span<double> coefficients)
{
    assert(coefficients.size() == samples.size());
    const Rotations& rot = RotationsFor(n);
    SplitBuffer& buffer = ThreadBuffer(n);
    const Kernels& kernels = ChosenKernels();
    const auto size = static_cast<std::size_t>(n);
    D1dou partial;
    for (std::size_t block = first; block < last; ++block) {
        const std::size_t begin = block * size;
        std::fill_n(buffer.im(), n, 0.0);
        if (begin + size <= samples.size()) {
            kernels.reorder(samples.data() + begin, n, buffer.re());
            FinishForward(rot, buffer, coefficients.data() + begin);
        } else {
            // The last block reaches past the end: zero-padded in, cut back out.
            std::array<std::int32_t, kMaxBlockSize> padded {};
            std::copy(samples.begin() + static_cast<std::ptrdiff_t>(begin), samples.end(),
                padded.begin());
            ReorderPlain(padded.data(), n, buffer.re());
            partial.resize(size);
            FinishForward(rot, buffer, partial.data());
            std::copy_n(partial.begin(), samples.size() - begin,
                coefficients.begin() + static_cast<std::ptrdiff_t>(begin));
        }
    }
}

void InverseBlocks(std::span<const std::int32_t> indices, double step, int n, std::size_t first,
    std::size_t last, std::span<double> dequantized, std::span<std::int16_t> restored)
{
    RequireBlockSize(n);
    assert(dequantized.size() == indices.size() && restored.size() == indices.size());
    const auto size = static_cast<std::size_t>(n);
    const std::size_t begin = std::min(indices.size(), first * size);
    const std::size_t end = std::min(indices.size(), last * size);
    dctlab::Dequantize(indices.data() + begin, step, dequantized.data() + begin, end - begin);
    InverseDequantizedBlocks(dequantized, n, first, last, restored);
}

void InverseDequantizedBlocks(std::span<const double> dequantized, int n, std::size_t first,
    std::size_t last, std::span<std::int16_t> restored)
{
    assert(restored.size() >= dequantized.size());
    const Rotations& rot = RotationsFor(n);
    SplitBuffer& buffer = ThreadBuffer(n);
    const Kernels& kernels = ChosenKernels();
    const auto size = static_cast<std::size_t>(n);
    for (std::size_t block = first; block < last; ++block) {
        const std::size_t begin = block * size;
        if (begin + size <= dequantized.size()) {
            StartInverse(rot, buffer, dequantized.data() + begin);
            kernels.restore(buffer.outRe(), n, restored.data() + begin);
        } else {
            // The last block reaches past the end: zero-padded in, cut back out.
            const std::size_t kept = dequantized.size() - begin;
            D1dou padded(size, 0.0);
            std::copy_n(
                dequantized.begin() + static_cast<std::ptrdiff_t>(begin), kept, padded.begin());
            StartInverse(rot, buffer, padded.data());
            std::array<std::int16_t, kMaxBlockSize> out;
            RestorePlain(buffer.outRe(), n, out.data());
            std::copy_n(out.begin(), kept, restored.begin() + static_cast<std::ptrdiff_t>(begin));
        }
    }
}

void Dequantize(std::span<const std::int32_t> indices, double step, std::span<double> dequantized)
{
    dctlab::Dequantize(indices.data(), step, dequantized.data(), indices.size());
}

} // namespace detail

} // namespace dctlab
