#include "coding/step_search.h"

#include "common/platform_checks.h"

#include "coding/quantizer_rules.h"
#include "coding/step_search_kernels.h"
#include "common/parallel.h"
#include "common/signal_arrays.h"
#include "common/simd.h"
#include "dctlab/rounding.h"

#include <algorithm>
#include <bit>
#include <cassert>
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

// Verdicts are taken only with this much room, in dB. The bounds are within 3e-7 dB and the
// estimates within about 1.2e-6 dB (2^-22 + 2^-25 relative) of the extended-precision PSNR (see
// ErrorEnergy and ByEstimate).
constexpr long double kMargin = 1e-4L;

// Histogram bins of |x|: one below 2^-8, then 256 per octave up to 2^24, keyed by the exponent
// and the top eight mantissa bits. The edges of a bin are 1/256 of an octave apart, so its
// count times its squared edges bounds its sum of squares within 0.6%.
constexpr int kBinShift = 44;
constexpr std::uint64_t kFirstKey = std::bit_cast<std::uint64_t>(0x1p-8) >> kBinShift;
constexpr std::uint64_t kEndKey = kFastLimitBits >> kBinShift;
constexpr std::size_t kBins = kEndKey - kFirstKey + 1;

std::size_t BinOf(std::uint64_t magnitudeBits)
{
    const std::uint64_t key = magnitudeBits >> kBinShift;
    return key < kFirstKey ? 0 : static_cast<std::size_t>(key - kFirstKey + 1);
}

double BinLow(std::size_t bin)
{
    return bin == 0 ? 0.0 : std::bit_cast<double>((bin - 1 + kFirstKey) << kBinShift);
}

double BinHigh(std::size_t bin)
{
    return std::bit_cast<double>((bin + kFirstKey) << kBinShift);
}

// Elements per chunk of the parallel passes.
constexpr std::size_t kScanChunk = std::size_t { 1 } << 20;
constexpr std::size_t kHistogramChunk = std::size_t { 1 } << 22;
constexpr std::size_t kSweepChunk = std::size_t { 1 } << 15;
constexpr std::size_t kIndexChunk = std::size_t { 1 } << 18;

// Tuning only, no verdict depends on it: at most this many steps per sweep; a sweep costs about
// one plain read of the coefficients plus a little arithmetic per step, and steps past the
// chosen one are wasted.
constexpr std::size_t kMaxBatch = 24;

// Tuning only, no verdict depends on it: the histogram takes about one sweep's time to build; it
// pays once the search has more open steps than this ahead of it.
constexpr std::size_t kHistogramWorth = 12;

// The planning sample: pieces of this many coefficients, one every kSampleStride. The stride is
// odd, so the pieces start at every position within the blocks in turn rather than always at
// the same coefficients of a block.
constexpr std::size_t kSamplePiece = 64;
constexpr std::size_t kSampleStride = 16411;

// The error energy exactly as the plain search sums it: e = x - q * step is exact in double
// (see kFastLimit), squared and accumulated in index order in extended precision.
long double ExactErrorEnergy(std::span<const double> x, double step)
{
    long double sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i % kStopPollInterval == 0)
            ThrowIfStopped();
        const double e = x[i] - FastIndex(x[i], step) * step;
        sum += static_cast<long double>(e) * e;
    }
    return sum;
}

} // namespace

std::uint64_t LargestMagnitudeBits(std::span<const double> x)
{
    return (UseAvx2() ? LargestBitsAvx2 : LargestBitsPlain)(x.data(), x.size());
}

CoefficientScan ScanFromLargest(std::size_t count, std::uint64_t largestBits)
{
    // Infinities and NaNs have larger bits than any finite magnitude.
    if (count == 0 || count >= kFastCountLimit || largestBits >= kFastLimitBits)
        return {};
    return { true, std::bit_cast<double>(largestBits) };
}

CoefficientScan ScanCoefficients(std::span<const double> x)
{
    const std::size_t chunks = (x.size() + kScanChunk - 1) / kScanChunk;
    std::vector<std::uint64_t> largest(chunks, 0);
    ForEachChunk(chunks, [&](std::size_t chunk) {
        largest[chunk] = LargestMagnitudeBits(
            x.subspan(chunk * kScanChunk, std::min(kScanChunk, x.size() - chunk * kScanChunk)));
    });
    return ScanFromLargest(x.size(), largest.empty() ? 0 : *std::ranges::max_element(largest));
}

// ---- MagnitudeHistogram ----

MagnitudeHistogram::MagnitudeHistogram(std::span<const double> x)
    : count_(x.size())
{
    const std::size_t chunks = (x.size() + kHistogramChunk - 1) / kHistogramChunk;
    std::vector<std::vector<std::uint32_t>> parts(chunks);
    ForEachChunk(chunks, [&](std::size_t chunk) {
        // Two interleaved tallies, so that neighbours in one bin do not wait on each other.
        std::vector<std::uint32_t> tally(2 * kBins, 0);
        const std::size_t begin = chunk * kHistogramChunk;
        const std::size_t end = std::min(x.size(), begin + kHistogramChunk);
        for (std::size_t i = begin; i < end; ++i)
            ++tally[BinOf(MagnitudeBits(x[i])) + (i & 1) * kBins];
        for (std::size_t b = 0; b < kBins; ++b)
            tally[b] += tally[b + kBins];
        tally.resize(kBins);
        parts[chunk] = std::move(tally);
    });
    binCount_.assign(kBins, 0);
    for (const auto& part : parts) {
        for (std::size_t b = 0; b < kBins; ++b)
            binCount_[b] += part[b];
    }
    lowSquaresBelow_.assign(kBins + 1, 0.0L);
    highSquaresBelow_.assign(kBins + 1, 0.0L);
    countBelow_.assign(kBins + 1, 0);
    for (std::size_t b = 0; b < kBins; ++b) {
        const long double low = BinLow(b), high = BinHigh(b);
        const auto n = static_cast<long double>(binCount_[b]);
        lowSquaresBelow_[b + 1] = lowSquaresBelow_[b] + n * low * low;
        highSquaresBelow_[b + 1] = highSquaresBelow_[b] + n * high * high;
        countBelow_[b + 1] = countBelow_[b] + binCount_[b];
    }
}

// Coefficients below step / 2 in magnitude get index 0 and keep their whole value as error; the
// others err by at most step / 2, and by no more than their own magnitude. So the bins wholly
// below step / 2 give the lower bound with their low edges; the upper bound takes their high
// edges, (step / 2)^2 for every coefficient above, and for the bin that holds step / 2 the
// smaller of its high edge squared and that. The sums are exact up to long double roundings;
// the plain search's own sum is within 2^-32 of the exact energy; 2^-24 of room covers both.
MagnitudeHistogram::Energy MagnitudeHistogram::ErrorEnergy(double step) const
{
    constexpr long double kRoom = 0x1p-24L;
    const double half = step / 2;
    const std::size_t bin = half >= kFastLimit ? kBins : BinOf(MagnitudeBits(half));
    const long double lower = lowSquaresBelow_[bin] * (1 - kRoom);
    if (bin == kBins)
        return { lower, highSquaresBelow_[bin] * (1 + kRoom) };
    const long double halfSquared = static_cast<long double>(half) * half;
    const long double high = BinHigh(bin);
    const auto above = static_cast<long double>(count_ - countBelow_[bin + 1]);
    const long double upper = highSquaresBelow_[bin]
        + static_cast<long double>(binCount_[bin]) * std::min(high * high, halfSquared)
        + above * halfSquared;
    return { lower, upper * (1 + kRoom) };
}

// ---- StepOracle ----

namespace {

// The error energy at which the PSNR over `count` coefficients is `psnr` dB.
long double EnergyAt(long double psnr, std::size_t count)
{
    return kPeakPower * static_cast<long double>(count) / std::pow(10.0L, psnr / 10);
}

} // namespace

StepOracle::StepOracle(std::span<const double> x, double largest, int targetPsnr, double increment,
    const MagnitudeHistogram* histogram)
    : x_(x)
    , target_(targetPsnr)
    , increment_(increment)
    , hopeless_(2 * largest)
    , aboveUnder_(EnergyAt(targetPsnr + kMargin, x.size()))
    , notAboveOver_(EnergyAt(targetPsnr - kMargin, x.size()))
    , atTarget_(EnergyAt(targetPsnr, x.size()))
    , shared_(histogram)
{
    for (std::size_t begin = 0; begin < x.size(); begin += kSampleStride) {
        const auto piece = x.subspan(begin, std::min(kSamplePiece, x.size() - begin));
        sample_.insert(sample_.end(), piece.begin(), piece.end());
    }
}

bool StepOracle::operator()(double step)
{
    // Steps are integers 1 + p * d below 2^53, so p is exact.
    const auto pass = static_cast<std::size_t>((step - 1) / increment_);
    if (pass >= settled_.size())
        SettleFrom(1 + static_cast<double>(settled_.size()) * increment_);
    return settled_[pass];
}

// Without the histogram: no error exceeds half the step (with 2^-24 of room as above).
MagnitudeHistogram::Energy StepOracle::Bounds(double step) const
{
    if (const MagnitudeHistogram* histogram = Histogram())
        return histogram->ErrorEnergy(step);
    const long double half = step / 2;
    return { 0, static_cast<long double>(x_.size()) * half * half * (1 + 0x1p-24L) };
}

// Tuning only, no verdict depends on it: the first step from `from` on whose error energy,
// estimated on the sample, reaches the target; or the first beyond `hopeless`, where the search
// stops all the same. It only sizes the sweeps.
double StepOracle::LikelyStop(double from) const
{
    const long double scale
        = static_cast<long double>(x_.size()) / static_cast<long double>(sample_.size());
    std::vector<double> steps;
    double step = from;
    for (int round = 0; round < 16; ++round) {
        steps.clear();
        for (; steps.size() < 32; step += increment_) {
            steps.push_back(step);
            if (step > hopeless_)
                break;
        }
        const std::vector<double> estimates = EstimateErrorEnergies(sample_, steps);
        for (std::size_t j = 0; j < steps.size(); ++j) {
            if (estimates[j] * scale >= atTarget_ || steps[j] > hopeless_)
                return steps[j];
        }
    }
    return step;
}

// The estimate's errors, relative to the exact energy: each square and each addition rounds by
// 2^-53, over at most 2^31 terms (2^-22); an index one off, which the product with the rounded
// reciprocal can give within |x / step| * 2^-52 of a half-integer, changes that term by at most
// 8 * 2^24 * 2^-52 of it (2^-25). Together at most 2^-22 + 2^-25 relative, about 1.2e-6 dB;
// anything within kMargin of the target is evaluated exactly instead.
bool StepOracle::ByEstimate(double step, double estimate) const
{
    if (estimate < aboveUnder_)
        return true;
    if (estimate > notAboveOver_)
        return false;
    return target_ < PsnrOfErrorEnergy(ExactErrorEnergy(x_, step), x_.size());
}

// Settles `from` and the steps after it that the bounds settle, up to a batch of steps they
// leave open, which one sweep then estimates. The batch ends one open step after the likely stop
// (more after sweeps that fell short), or at kMaxBatch steps, or where the search must stop. When
// many steps lie open before the likely stop, the histogram is built first to settle more of them
// by bounds.
void StepOracle::SettleFrom(double from)
{
    const double likely = LikelyStop(from);
    if (!Histogram()) {
        std::size_t open = 0;
        for (double step = from; step <= likely && open <= kHistogramWorth; step += increment_)
            open += Bounds(step).upper >= aboveUnder_;
        if (open > kHistogramWorth)
            histogram_.emplace(x_);
    }

    // Tuning only: a sweep that ends short of the stop makes the next one reach further past the
    // likely stop (doubling, up to 16 steps).
    const std::size_t reach = std::size_t { 1 } << std::min<std::size_t>(shortSweeps_, 4);
    std::vector<double> open;
    std::vector<std::size_t> openPass;
    std::size_t openPastLikely = 0;
    for (double step = from;; step += increment_) {
        const MagnitudeHistogram::Energy energy = Bounds(step);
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
            openPastLikely += step > likely;
        }
        // The search never asks past the first step beyond `hopeless` that is above the target.
        if (step > hopeless_ || open.size() >= kMaxBatch || openPastLikely >= reach)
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
    ++shortSweeps_;
}

// ---- Free functions ----

std::vector<double> EstimateErrorEnergies(std::span<const double> x, std::span<const double> steps)
{
    const std::size_t k = steps.size();
    const std::size_t chunks = (x.size() + kSweepChunk - 1) / kSweepChunk;
    std::vector<double> partial(chunks * k, 0.0);
    const auto energies = UseAvx512() ? EnergiesAvx512 : UseAvx2() ? EnergiesAvx2 : EnergiesPlain;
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

void QuantizeRange(const double* x, std::size_t n, double step, std::int32_t* q)
{
    assert(step >= 1 && step == std::floor(step));
    (UseAvx2() ? IndicesAvx2 : IndicesPlain)(x, n, step, q);
}

void QuantizeAll(std::span<const double> x, double step, D1Int& q, D1SInt* stored)
{
    assert(step >= 1 && step == std::floor(step));
    SizeZeroed(q, x.size());
    if (stored)
        SizeZeroed(*stored, x.size());
    const auto indices = UseAvx2() ? IndicesAvx2 : IndicesPlain;
    ForEachChunk((x.size() + kIndexChunk - 1) / kIndexChunk, [&](std::size_t chunk) {
        const std::size_t begin = chunk * kIndexChunk;
        const std::size_t end = std::min(x.size(), begin + kIndexChunk);
        indices(x.data() + begin, end - begin, step, q.data() + begin);
        // While the chunk's indices are still in the cache.
        for (std::size_t i = begin; stored && i < end; ++i)
            (*stored)[i] = NarrowTo16(q[i]);
    });
}

} // namespace dctlab::detail
