#include "dctlab/quality.h"

#include "dctlab/arrays.h"

#include "common/parallel.h"
#include "transform/fft.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace dctlab {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinSegmentDb = -10;
constexpr double kMaxSegmentDb = 35;
// Frames per piece of parallel work: enough to outweigh starting a piece, few enough to spread.
constexpr std::size_t kFramesPerPiece = 4096;

struct Energies {
    std::uint64_t signal = 0;
    std::uint64_t error = 0;
};

// Exact sums of squares over [first, last): squares of 16-bit values and their differences fit
// in 32 bits, their sums over a frame in 64.
Energies EnergiesOf(std::span<const std::int32_t> source, std::span<const std::int16_t> restored,
    std::size_t first, std::size_t last)
{
    Energies e;
    for (std::size_t t = first; t < last; ++t) {
        const std::int64_t s = source[t];
        const std::int64_t d = s - restored[t];
        e.signal += static_cast<std::uint64_t>(s * s);
        e.error += static_cast<std::uint64_t>(d * d);
    }
    return e;
}

double SegmentDb(Energies e)
{
    constexpr double eps = std::numeric_limits<double>::epsilon();
    const double db = 10
        * std::log10(static_cast<double>(e.signal) / (static_cast<double>(e.error) + eps) + eps);
    return std::clamp(db, kMinSegmentDb, kMaxSegmentDb);
}

std::size_t PieceCount(std::size_t items)
{
    return (items + kFramesPerPiece - 1) / kFramesPerPiece;
}

// The mean, the nearest-rank 5th percentile and the minimum of `values` (none empty).
void Summarise(const std::vector<double>& values, SegmentalSnr& out)
{
    double sum = 0;
    for (const double v : values)
        sum += v;
    out.meanDb = sum / static_cast<double>(values.size());
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const auto rank
        = static_cast<std::size_t>(std::ceil(0.05 * static_cast<double>(sorted.size())));
    out.p5Db = sorted[std::max<std::size_t>(rank, 1) - 1];
    out.minDb = sorted.front();
}

constexpr std::size_t kBins = kSpectralFrame / 2 + 1;

// The periodic Hann window of the spectrogram, and the floor's power in the units of its FFT.
struct SpectralWindow {
    double weights[kSpectralFrame];
    double floorPower;

    SpectralWindow()
    {
        double sum = 0;
        for (int t = 0; t < kSpectralFrame; ++t) {
            weights[t] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * t / kSpectralFrame);
            sum += weights[t];
        }
        // A full-scale sine peaks at 32767 * sum / 2 in its bin.
        const double amplitude = 32767.0 * sum / 2 * std::pow(10.0, kSpectralFloorDb / 20);
        floorPower = amplitude * amplitude;
    }
};

const SpectralWindow& Window()
{
    static const SpectralWindow window;
    return window;
}

std::size_t SpectralFrameCount(std::size_t samples)
{
    if (samples == 0)
        return 0;
    if (samples < static_cast<std::size_t>(kSpectralFrame))
        return 1;
    return (samples - kSpectralFrame) / kSpectralHop + 1;
}

// Four floats, in the SSE2 registers every x86-64 has; GCC's vector extensions.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));

// 10 log10(x) for four positive normal floats, from their exponents and a short series in their
// mantissas, with no call into the math library: the distance takes one per bin of every frame
// of every cell, and the library's logarithm, one at a time, would cost several times the FFT.
// Accurate to about a unit in the last place of a float level (a few 1e-6 dB), which is all the
// levels keep.
inline Float4 DecibelsOf(Float4 x)
{
    const Int4 bits = std::bit_cast<Int4>(x);
    Int4 exponent = ((bits >> 23) & 0xFF) - 127;
    const Int4 mantissa = (bits & 0x7FFFFF) | 0x3F800000; // [1, 2)
    Float4 m = std::bit_cast<Float4>(mantissa);
    const Int4 big = m > std::numbers::sqrt2_v<float>; // -1 where true
    m = big ? m * 0.5f : m; // now [sqrt(1/2), sqrt(2)]
    exponent -= big;
    // ln m = 2 atanh(t), t = (m - 1) / (m + 1), |t| < 0.172: five terms leave < 1e-9.
    const Float4 t = (m - 1) / (m + 1);
    const Float4 t2 = t * t;
    const Float4 ln
        = 2 * t * (1 + t2 * (1.0f / 3 + t2 * (1.0f / 5 + t2 * (1.0f / 7 + t2 * (1.0f / 9)))));
    constexpr float kDbPerOctave = 3.0102999566398120f; // 10 log10 2
    constexpr float kDbPerNeper = 4.3429448190325183f; // 10 / ln 10
    return __builtin_convertvector(exponent, Float4) * kDbPerOctave + ln * kDbPerNeper;
}

// The bins rounded up to whole groups of four.
constexpr std::size_t kPaddedBins = (kBins + 3) / 4 * 4;

// DecibelsOf each of kBins powers into `levels`.
void LevelsOf(const float (&power)[kPaddedBins], float* levels)
{
    alignas(16) float out[kPaddedBins];
    for (std::size_t k = 0; k < kPaddedBins; k += 4) {
        Float4 p;
        std::memcpy(&p, power + k, sizeof p);
        const Float4 level = DecibelsOf(p);
        std::memcpy(out + k, &level, sizeof level);
    }
    std::memcpy(levels, out, kBins * sizeof(float));
}

// The levels 10 log10(|X_k|^2 + floor) of two frames at once, frame f starting at `start` and
// frame f + 1 a hop later: one complex FFT of the first frame plus i times the second gives
// both real spectra (X_k = (Z_k + conj Z_{n-k}) / 2, Y_k = (Z_k - conj Z_{n-k}) / 2i). Samples
// past the end are zeros. `second` null: there is no frame f + 1. Source and restored frames
// are paired alike, so equal signals give equal levels to the bit.
template <class T>
void PairPowers(std::span<const T> samples, std::size_t start, const detail::FftPlan& plan,
    detail::SplitBuffer& buffer, bool second, float (&power0)[kPaddedBins],
    float (&power1)[kPaddedBins])
{
    const SpectralWindow& window = Window();
    const std::size_t n = samples.size();
    double* outRe = buffer.re();
    double* outIm = buffer.im();
    if (second && start + kSpectralHop + kSpectralFrame <= n) {
        // Both frames inside the signal, as all but the last one or two are.
        const T* a = samples.data() + start;
        const T* b = a + kSpectralHop;
        for (int t = 0; t < kSpectralFrame; ++t) {
            outRe[t] = a[t] * window.weights[t];
            outIm[t] = b[t] * window.weights[t];
        }
    } else {
        for (int t = 0; t < kSpectralFrame; ++t) {
            const std::size_t a = start + static_cast<std::size_t>(t);
            const std::size_t b = a + kSpectralHop;
            outRe[t] = a < n ? samples[a] * window.weights[t] : 0.0;
            outIm[t] = second && b < n ? samples[b] * window.weights[t] : 0.0;
        }
    }
    plan.Forward(buffer);
    const double* re = buffer.outRe();
    const double* im = buffer.outIm();
    for (std::size_t k = 0; k < kBins; ++k) {
        const std::size_t mirror = (kSpectralFrame - k) % kSpectralFrame;
        const double sumRe = re[k] + re[mirror], sumIm = im[k] - im[mirror];
        const double diffRe = re[k] - re[mirror], diffIm = im[k] + im[mirror];
        // |X_k|^2 = |sum|^2 / 4 and |Y_k|^2 = |diff|^2 / 4.
        power0[k] = static_cast<float>((sumRe * sumRe + sumIm * sumIm) / 4 + window.floorPower);
        power1[k] = static_cast<float>((diffRe * diffRe + diffIm * diffIm) / 4 + window.floorPower);
    }
    for (std::size_t k = kBins; k < kPaddedBins; ++k)
        power0[k] = power1[k] = 1;
}

// The distance of one frame: the root mean square over the bins of `reference` (its source's
// levels) less the levels of `power`, four bins at a time.
double DistanceOf(const float (&power)[kPaddedBins], std::span<const float> reference)
{
    constexpr std::size_t kWhole = kBins / 4 * 4;
    Float4 sum = {};
    for (std::size_t k = 0; k < kWhole; k += 4) {
        Float4 p, r;
        std::memcpy(&p, power + k, sizeof p);
        std::memcpy(&r, reference.data() + k, sizeof r);
        const Float4 d = r - DecibelsOf(p);
        sum += d * d;
    }
    // The bins left over, in the first lanes; the padding's lanes add nothing.
    Float4 p, r = {};
    std::memcpy(&p, power + kWhole, sizeof p);
    std::memcpy(&r, reference.data() + kWhole, (kBins - kWhole) * sizeof(float));
    Float4 d = r - DecibelsOf(p);
    for (std::size_t lane = kBins - kWhole; lane < 4; ++lane)
        d[lane] = 0;
    sum += d * d;
    return std::sqrt((static_cast<double>(sum[0]) + sum[1] + sum[2] + sum[3]) / kBins);
}

// The levels of frames [first, last) of `samples` into `levels` (kBins per frame), in pairs
// starting at even frames; `frames` is the signal's frame count.
template <class T>
void FrameLevels(std::span<const T> samples, std::size_t frames, std::size_t first,
    std::size_t last, detail::SplitBuffer& buffer, float* levels)
{
    const detail::FftPlan& plan = detail::FftPlan::ForLength(kSpectralFrame);
    for (std::size_t f = first; f < last; f += 2) {
        float* one = levels + (f - first) * kBins;
        float power0[kPaddedBins], power1[kPaddedBins];
        const bool second = f + 1 < frames;
        PairPowers(samples, f * kSpectralHop, plan, buffer, second, power0, power1);
        LevelsOf(power0, one);
        if (second)
            LevelsOf(power1, one + kBins);
    }
}

} // namespace

SegmentalSnr SegmentalSnrOf(
    std::span<const std::int32_t> source, std::span<const std::int16_t> restored, int sampleRate)
{
    if (source.size() != restored.size())
        throw std::invalid_argument("source and restored samples differ in length");
    if (sampleRate <= 0)
        throw std::invalid_argument("sample rate must be positive");
    SegmentalSnr out;
    // round(0.030 fs), halves up, in integers so that no rate lands on the wrong side of a half.
    const std::int64_t length
        = std::max<std::int64_t>(1, (std::int64_t { sampleRate } * 30 + 500) / 1000);
    out.frameLength = static_cast<int>(length);
    out.hop = std::max(1, out.frameLength / 4);
    const std::size_t n = source.size();
    if (n == 0) {
        out.meanDb = out.p5Db = out.minDb = kNaN;
        return out;
    }
    const auto frame = static_cast<std::size_t>(out.frameLength);
    const auto hop = static_cast<std::size_t>(out.hop);
    if (n < frame) {
        out.frameDb.push_back(SegmentDb(EnergiesOf(source, restored, 0, n)));
        Summarise(out.frameDb, out);
        return out;
    }

    const std::size_t frames = (n - frame) / hop + 1;
    // A frame is whole hops plus a few samples: sum each hop once, then each frame from them.
    const std::size_t whole = frame / hop;
    const std::size_t rest = frame % hop;
    const std::size_t hops = frames - 1 + whole;
    std::vector<Energies> hopEnergies(hops);
    detail::ForEachChunk(PieceCount(hops), [&](std::size_t piece) {
        const std::size_t last = std::min(hops, (piece + 1) * kFramesPerPiece);
        for (std::size_t h = piece * kFramesPerPiece; h < last; ++h)
            hopEnergies[h] = EnergiesOf(source, restored, h * hop, (h + 1) * hop);
    });
    out.frameDb.resize(frames);
    detail::ForEachChunk(PieceCount(frames), [&](std::size_t piece) {
        const std::size_t last = std::min(frames, (piece + 1) * kFramesPerPiece);
        for (std::size_t i = piece * kFramesPerPiece; i < last; ++i) {
            Energies e = EnergiesOf(source, restored, (i + whole) * hop, (i + whole) * hop + rest);
            for (std::size_t j = 0; j < whole; ++j) {
                e.signal += hopEnergies[i + j].signal;
                e.error += hopEnergies[i + j].error;
            }
            out.frameDb[i] = SegmentDb(e);
        }
    });
    Summarise(out.frameDb, out);
    return out;
}

LogSpectra::LogSpectra(std::span<const std::int32_t> samples)
    : samples_(samples.size())
    , frames_(SpectralFrameCount(samples.size()))
    , levels_(frames_ * kBins)
{
    detail::ForEachChunk(PieceCount(frames_), [&](std::size_t piece) {
        detail::SplitBuffer buffer(kSpectralFrame);
        const std::size_t first = piece * kFramesPerPiece;
        const std::size_t last = std::min(frames_, first + kFramesPerPiece);
        FrameLevels(samples, frames_, first, last, buffer, levels_.data() + first * kBins);
    });
}

std::span<const float> LogSpectra::Frame(std::size_t f) const
{
    return { levels_.data() + f * kBins, kBins };
}

double LogSpectralDistanceDb(const LogSpectra& source, std::span<const std::int16_t> restored)
{
    if (restored.size() != source.SampleCount())
        throw std::invalid_argument("source and restored samples differ in length");
    const std::size_t frames = source.FrameCount();
    if (frames == 0)
        return kNaN;
    std::vector<double> distances(frames);
    detail::ForEachChunk(PieceCount(frames), [&](std::size_t piece) {
        detail::SplitBuffer buffer(kSpectralFrame);
        const detail::FftPlan& plan = detail::FftPlan::ForLength(kSpectralFrame);
        float power0[kPaddedBins], power1[kPaddedBins];
        const std::size_t first = piece * kFramesPerPiece;
        const std::size_t last = std::min(frames, first + kFramesPerPiece);
        for (std::size_t f = first; f < last; f += 2) {
            const bool second = f + 1 < last;
            PairPowers(restored, f * kSpectralHop, plan, buffer, second, power0, power1);
            distances[f] = DistanceOf(power0, source.Frame(f));
            if (second)
                distances[f + 1] = DistanceOf(power1, source.Frame(f + 1));
        }
    });
    double sum = 0;
    for (const double d : distances)
        sum += d;
    return sum / static_cast<double>(frames);
}

double LogSpectralDistanceDb(
    std::span<const std::int32_t> source, std::span<const std::int16_t> restored)
{
    return LogSpectralDistanceDb(LogSpectra(source), restored);
}

double KilobitsPerSecond(std::int64_t bytes, std::size_t sampleCount, int sampleRate)
{
    if (sampleCount == 0 || sampleRate <= 0)
        return kNaN;
    const double seconds = static_cast<double>(sampleCount) / sampleRate;
    return static_cast<double>(bytes) * 8 / seconds / 1000;
}

double BitsPerSample(std::int64_t bytes, std::size_t sampleCount)
{
    if (sampleCount == 0)
        return kNaN;
    return static_cast<double>(bytes) * 8 / static_cast<double>(sampleCount);
}

namespace {

int SampleRateOf(const SampleStore& store)
{
    return static_cast<int>(HeaderFormat(store.SourceHeader).sampleRate);
}

} // namespace

WrittenSamples::WrittenSamples(const SampleStore& store, std::span<const std::int16_t> restored)
{
    if (restored.size() != store.Samples.size())
        throw std::invalid_argument("source and restored samples differ in length");
    const std::size_t declared = HeaderDataSize(store.SourceHeader);
    const std::size_t count = std::min(restored.size(), (declared + 1) / 2);
    source_ = std::span(store.Samples).first(count);
    restored_ = restored.first(count);
    if (2 * count > declared) {
        // Only the low byte of the last sample reaches the file.
        cut_.assign(restored_.begin(), restored_.end());
        cut_.back() = static_cast<std::int16_t>(static_cast<std::uint16_t>(cut_.back()) & 0xFF);
        restored_ = cut_;
    }
}

LogSpectra SourceSpectraOf(const SampleStore& store)
{
    const std::size_t declared = HeaderDataSize(store.SourceHeader);
    return LogSpectra(
        std::span(store.Samples).first(std::min(store.Samples.size(), (declared + 1) / 2)));
}

RestorationQuality QualityOf(const SampleStore& store, std::span<const std::int16_t> restored,
    const LogSpectra& sourceSpectra)
{
    const WrittenSamples written(store, restored);
    RestorationQuality q { kNaN, kNaN, kNaN, kNaN };
    if (written.Restored().empty())
        return q;
    if (const int rate = SampleRateOf(store); rate > 0) {
        const SegmentalSnr s = SegmentalSnrOf(written.Source(), written.Restored(), rate);
        q.segSnrDb = s.meanDb;
        q.segSnrP5Db = s.p5Db;
        q.segSnrMinDb = s.minDb;
    }
    q.lsdDb = LogSpectralDistanceDb(sourceSpectra, written.Restored());
    return q;
}

RestorationQuality QualityOf(const SampleStore& store, std::span<const std::int16_t> restored)
{
    return QualityOf(store, restored, SourceSpectraOf(store));
}

double KilobitsPerSecond(std::int64_t bytes, const SampleStore& store)
{
    return KilobitsPerSecond(bytes, store.Samples.size(), SampleRateOf(store));
}

} // namespace dctlab
