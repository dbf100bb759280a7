#include "dctlab/quality.h"

#include "common/parallel.h"
#include "transform/fft.h"

#include <algorithm>
#include <cmath>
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

// 10 log10(|X_k|^2 + floor) of the frame starting at `start`, zero-padded past the end, rounded
// to float so that equal signals give equal levels wherever they are computed.
template <class T>
void FrameLevels(
    std::span<const T> samples, std::size_t start, detail::SplitBuffer& buffer, float* levels)
{
    const SpectralWindow& window = Window();
    for (int t = 0; t < kSpectralFrame; ++t) {
        const std::size_t at = start + static_cast<std::size_t>(t);
        buffer.re()[t] = at < samples.size() ? samples[at] * window.weights[t] : 0.0;
        buffer.im()[t] = 0;
    }
    detail::FftPlan::ForLength(kSpectralFrame).Forward(buffer);
    for (std::size_t k = 0; k < kBins; ++k) {
        const double power
            = buffer.outRe()[k] * buffer.outRe()[k] + buffer.outIm()[k] * buffer.outIm()[k];
        levels[k] = static_cast<float>(10 * std::log10(power + window.floorPower));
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
    const std::size_t frames = n >= frame ? (n - frame) / hop : 0;
    if (frames == 0) {
        out.frameDb.push_back(SegmentDb(EnergiesOf(source, restored, 0, n)));
        Summarise(out.frameDb, out);
        return out;
    }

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
        const std::size_t last = std::min(frames_, (piece + 1) * kFramesPerPiece);
        for (std::size_t f = piece * kFramesPerPiece; f < last; ++f)
            FrameLevels(samples, f * kSpectralHop, buffer, levels_.data() + f * kBins);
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
        float levels[kBins];
        const std::size_t last = std::min(frames, (piece + 1) * kFramesPerPiece);
        for (std::size_t f = piece * kFramesPerPiece; f < last; ++f) {
            FrameLevels(restored, f * kSpectralHop, buffer, levels);
            const std::span<const float> reference = source.Frame(f);
            double sum = 0;
            for (std::size_t k = 0; k < kBins; ++k) {
                const double d = static_cast<double>(reference[k]) - levels[k];
                sum += d * d;
            }
            distances[f] = std::sqrt(sum / kBins);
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
    if (sampleCount == 0)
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

} // namespace dctlab
