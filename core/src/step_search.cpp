#include "step_search.h"

#include "coding_stage.h"
#include "parallel.h"
#include "quantizer_rules.h"
#include "simd.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

namespace dctlab::detail {

namespace {

// Coefficients the fast paths cover: below 2^24 in magnitude. Then every quotient by a step
// >= 1 is below 2^24, so its half-integers are exact doubles, its index fits 32 bits, and for an
// integral step index * step is an exact double and x - index * step is exact (Sterbenz).
constexpr double kFastLimit = 0x1p24;
constexpr std::uint64_t kFastLimitBits = std::bit_cast<std::uint64_t>(kFastLimit);
constexpr std::size_t kFastCountLimit = std::size_t { 1 } << 31;

// Verdicts are taken only with this much room, in dB. The estimates and bounds are within
// about 2e-5 dB of the extended-precision PSNR (see ErrorEnergy and ByEstimate).
constexpr long double kMargin = 1e-4L;

// Histogram bins of |x|: one below 0.5, then 64 per octave from 0.5 up to 2^24, keyed by the
// exponent and the top six mantissa bits.
constexpr int kBinShift = 46;
constexpr std::uint64_t kFirstKey = std::bit_cast<std::uint64_t>(0.5) >> kBinShift;
constexpr std::uint64_t kEndKey = kFastLimitBits >> kBinShift;
constexpr std::size_t kBins = kEndKey - kFirstKey + 1;

std::size_t BinOf(std::uint64_t magnitudeBits)
{
    const std::uint64_t key = magnitudeBits >> kBinShift;
    return key < kFirstKey ? 0 : static_cast<std::size_t>(key - kFirstKey + 1);
}

// Elements per chunk of the parallel passes.
constexpr std::size_t kSurveyChunk = std::size_t { 1 } << 20;
constexpr std::size_t kSweepChunk = std::size_t { 1 } << 15;
constexpr std::size_t kIndexChunk = std::size_t { 1 } << 18;

// Steps per sweep: enough to make a sweep cost more arithmetic than memory traffic, few enough
// to waste little past the chosen step.
constexpr std::size_t kMinBatch = 4;
constexpr std::size_t kMaxBatch = 16;

std::uint64_t MagnitudeBits(double v)
{
    return std::bit_cast<std::uint64_t>(v) & 0x7FFFFFFFFFFFFFFF;
}

// Round to nearest, ties to even, for |v| < 2^51: adding 1.5 * 2^52 leaves no fraction bits.
double RoundToInteger(double v)
{
    constexpr double kShift = 0x1.8p52;
    return (v + kShift) - kShift;
}

// The index of x for step, as Index() forms it. The double quotient q = fl(x / step) and the
// extended one round to the same integer unless q is a half-integer: both roundings are
// monotone and every half-integer below 2^51 is exact in both formats, so they cannot fall on
// different sides of one, and the extended quotient can only equal one if the double does.
std::int32_t FastIndex(double x, double step)
{
    const double quotient = x / step;
    const double nearest = RoundToInteger(quotient);
    if (std::fabs(quotient - nearest) == 0.5)
        return Index(x, step);
    return static_cast<std::int32_t>(nearest);
}

// The error energy exactly as the plain search sums it: e = x - q * step is exact in double
// (see kFastLimit), squared and accumulated in index order in extended precision.
long double ExactErrorEnergy(std::span<const double> x, double step)
{
    long double sum = 0;
    for (double v : x) {
        const double e = v - FastIndex(v, step) * step;
        sum += static_cast<long double>(e) * e;
    }
    return sum;
}

// ---- Survey ----

struct SurveyPart {
    bool fast = true;
    double largest = 0;
    std::vector<std::uint64_t> count;
    std::vector<double> squares;
};

void SurveyChunk(const double* x, std::size_t n, SurveyPart& part, const std::atomic<bool>& slow)
{
    // Two interleaved histograms, so that neighbours in the same bin do not wait on each other.
    std::vector<std::uint64_t> count(2 * kBins, 0);
    std::vector<double> squares(2 * kBins, 0.0);
    double largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if ((i & 0xFFFF) == 0 && slow.load(std::memory_order_relaxed))
            return;
        const std::uint64_t bits = MagnitudeBits(x[i]);
        if (bits >= kFastLimitBits) { // also infinities and NaNs
            part.fast = false;
            return;
        }
        const double magnitude = std::bit_cast<double>(bits);
        largest = std::max(largest, magnitude);
        const std::size_t bin = BinOf(bits) + (i & 1) * kBins;
        ++count[bin];
        squares[bin] += magnitude * magnitude;
    }
    part.largest = largest;
    part.count.resize(kBins);
    part.squares.resize(kBins);
    for (std::size_t b = 0; b < kBins; ++b) {
        part.count[b] = count[b] + count[b + kBins];
        part.squares[b] = squares[b] + squares[b + kBins];
    }
}

// ---- Sweeps over many steps ----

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
        const __m256d quotient = _mm256_div_pd(_mm256_loadu_pd(x + i), divisor);
        const __m256d nearest
            = _mm256_round_pd(quotient, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m256d tie
            = _mm256_cmp_pd(Abs(_mm256_sub_pd(quotient, nearest)), _mm256_set1_pd(0.5), _CMP_EQ_OQ);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + i), _mm256_cvtpd_epi32(nearest));
        if (_mm256_movemask_pd(tie) != 0)
            IndicesPlain(x + i, 4, step, q + i);
    }
    IndicesPlain(x + i, n - i, step, q + i);
}

} // namespace

// ---- CoefficientSurvey ----

CoefficientSurvey::CoefficientSurvey(std::span<const double> x)
    : count_(x.size())
{
    if (x.empty() || x.size() >= kFastCountLimit)
        return;
    const std::size_t chunks = (x.size() + kSurveyChunk - 1) / kSurveyChunk;
    std::vector<SurveyPart> parts(chunks);
    std::atomic<bool> slow { false };
    ForEachChunk(chunks, [&](std::size_t chunk) {
        const std::size_t begin = chunk * kSurveyChunk;
        SurveyChunk(x.data() + begin, std::min(kSurveyChunk, x.size() - begin), parts[chunk], slow);
        if (!parts[chunk].fast)
            slow.store(true);
    });
    if (slow.load())
        return;

    binCount_.assign(kBins, 0);
    binSquares_.assign(kBins, 0.0);
    for (const SurveyPart& part : parts) {
        largest_ = std::max(largest_, part.largest);
        for (std::size_t b = 0; b < kBins; ++b) {
            binCount_[b] += part.count[b];
            binSquares_[b] += part.squares[b];
        }
    }
    squaresBelow_.assign(kBins + 1, 0.0L);
    countBelow_.assign(kBins + 1, 0);
    for (std::size_t b = 0; b < kBins; ++b) {
        squaresBelow_[b + 1] = squaresBelow_[b] + binSquares_[b];
        countBelow_[b + 1] = countBelow_[b] + binCount_[b];
    }
    fast_ = true;
}

// Coefficients below step / 2 in magnitude get index 0 and keep their whole value as error; the
// others err by at most step / 2, and by no more than their own magnitude. The bins wholly
// below step / 2 give the lower bound; the upper bound adds (step / 2)^2 for every coefficient
// above, and for the bin that straddles step / 2 the smaller of its sum of squares and that.
// Sums of squares in bins are double sums of up to 2^31 rounded squares, within 2^-21 of the
// exact sums; the plain search's extended sum is within 2^-32 of the exact one; 2^-20 of room
// covers both, and is 2e-5 dB.
CoefficientSurvey::Energy CoefficientSurvey::ErrorEnergy(double step) const
{
    constexpr long double kRoom = 0x1p-20L;
    const double half = step / 2;
    const std::size_t bin = half >= kFastLimit ? kBins : BinOf(MagnitudeBits(half));
    const long double whole = squaresBelow_[bin];
    if (bin == kBins)
        return { whole * (1 - kRoom), whole * (1 + kRoom), whole };
    const long double halfSquared = static_cast<long double>(half) * half;
    const long double above = static_cast<long double>(count_ - countBelow_[bin + 1]);
    const long double straddle = binCount_[bin] * halfSquared;
    const long double upper
        = whole + std::min<long double>(binSquares_[bin], straddle) + above * halfSquared;
    // Errors of coefficients well above the step spread evenly over +-step / 2: a mean square
    // of step^2 / 12.
    const long double likely
        = whole + std::min<long double>(binSquares_[bin], straddle / 3) + above * halfSquared / 3;
    return { whole * (1 - kRoom), upper * (1 + kRoom), likely };
}

// ---- StepOracle ----

namespace {

// The error energy at which the PSNR over `count` coefficients is `psnr` dB.
long double EnergyAt(long double psnr, std::size_t count)
{
    return kPeakPower * static_cast<long double>(count) / std::pow(10.0L, psnr / 10);
}

} // namespace

StepOracle::StepOracle(
    std::span<const double> x, const CoefficientSurvey& survey, int targetPsnr, double increment)
    : x_(x)
    , survey_(survey)
    , target_(targetPsnr)
    , increment_(increment)
    , hopeless_(2 * survey.Largest())
    , aboveUnder_(EnergyAt(targetPsnr + kMargin, x.size()))
    , notAboveOver_(EnergyAt(targetPsnr - kMargin, x.size()))
    , atTarget_(EnergyAt(targetPsnr, x.size()))
{
}

bool StepOracle::operator()(double step)
{
    // Steps are integers 1 + p * d below 2^53, so p is exact.
    const auto pass = static_cast<std::size_t>((step - 1) / increment_);
    if (pass >= settled_.size())
        SettleFrom(1 + static_cast<double>(settled_.size()) * increment_);
    return settled_[pass];
}

// The estimate's errors, relative to the exact energy: each square and each addition rounds by
// 2^-53, over at most 2^31 terms (2^-22); an index one off, which the product with the rounded
// reciprocal can give within |x / step| * 2^-52 of a half-integer, changes that term by at most
// 8 * 2^24 * 2^-52 of it (2^-25). Together well under 1e-6 dB; anything within kMargin of the
// target is evaluated exactly instead.
bool StepOracle::ByEstimate(double step, double estimate) const
{
    if (estimate < aboveUnder_)
        return true;
    if (estimate > notAboveOver_)
        return false;
    return target_ < PsnrOfErrorEnergy(ExactErrorEnergy(x_, step), x_.size());
}

// Settles `from` and the steps after it that the bounds settle, up to a batch of steps they
// leave open, which one sweep then estimates. The batch ends at the step where the search will
// likely stop, or at kMaxBatch steps, or where the search must stop.
void StepOracle::SettleFrom(double from)
{
    std::vector<double> open;
    std::vector<std::size_t> openPass;
    for (double step = from;; step += increment_) {
        const CoefficientSurvey::Energy energy = survey_.ErrorEnergy(step);
        if (energy.lower > notAboveOver_) {
            settled_.push_back(false);
            break;
        }
        if (energy.upper < aboveUnder_) {
            settled_.push_back(true);
        } else {
            open.push_back(step);
            openPass.push_back(settled_.size());
            settled_.push_back(false); // settled below
        }
        // The search never asks past the first step beyond `hopeless` that is above the target.
        if (step > hopeless_ || open.size() >= kMaxBatch
            || (open.size() >= kMinBatch && energy.likely >= atTarget_))
            break;
    }
    if (open.empty())
        return;
    const std::vector<double> estimates = EstimateErrorEnergies(x_, open);
    for (std::size_t j = 0; j < open.size(); ++j) {
        const bool above = ByEstimate(open[j], estimates[j]);
        settled_[openPass[j]] = above;
        if (!above) {
            settled_.resize(openPass[j] + 1); // the search stops here
            return;
        }
    }
}

// ---- Free functions ----

std::vector<double> EstimateErrorEnergies(std::span<const double> x, std::span<const double> steps)
{
    const std::size_t k = steps.size();
    const std::size_t chunks = (x.size() + kSweepChunk - 1) / kSweepChunk;
    std::vector<double> partial(chunks * k, 0.0);
    const auto energies = HasAvx2Fma() ? EnergiesAvx2 : EnergiesPlain;
    ForEachChunk(chunks, [&](std::size_t chunk) {
        const std::size_t begin = chunk * kSweepChunk;
        energies(x.data() + begin, std::min(kSweepChunk, x.size() - begin), steps.data(), k,
            partial.data() + chunk * k);
    });
    std::vector<double> sums(k, 0.0);
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
        for (std::size_t j = 0; j < k; ++j)
            sums[j] += partial[chunk * k + j];
    }
    return sums;
}

void QuantizeAll(std::span<const double> x, double step, D1Int& q)
{
    SizeZeroed(q, x.size());
    const auto indices = HasAvx2Fma() ? IndicesAvx2 : IndicesPlain;
    ForEachChunk((x.size() + kIndexChunk - 1) / kIndexChunk, [&](std::size_t chunk) {
        const std::size_t begin = chunk * kIndexChunk;
        indices(x.data() + begin, std::min(kIndexChunk, x.size() - begin), step, q.data() + begin);
    });
}

} // namespace dctlab::detail
