#include "dctlab/spectrogram.h"

#include "common/parallel.h"
#include "transform/fft.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace dctlab {

namespace {

void CheckFrame(int frame)
{
    if (frame < 16 || frame > 4096 || (frame & (frame - 1)) != 0)
        throw std::invalid_argument("spectrogram frame must be a power of two from 16 to 4096");
}

// One frame's levels at a time: a Hann window and the FFT of its length.
class FrameLevels {
public:
    explicit FrameLevels(int frame)
        : n_(static_cast<std::size_t>(frame))
        , window_(n_)
        , plan_(detail::FftPlan::ForLength(frame))
        , buffer_(frame)
    {
        double windowSum = 0;
        for (std::size_t t = 0; t < n_; ++t) {
            window_[t]
                = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(t) / static_cast<double>(n_));
            windowSum += window_[t];
        }
        // A full-scale sine gives a peak of 32767 * windowSum / 2 in its bin: that is 0 dB.
        reference_ = 32767.0 * windowSum / 2;
    }

    // The levels of the frame starting at `start` into out[0, frame / 2).
    void Levels(std::span<const std::int16_t> samples, std::size_t start, float* out)
    {
        Transform(samples, start);
        for (std::size_t b = 0; b < n_ / 2; ++b)
            out[b] = DbOf(std::hypot(buffer_.outRe()[b], buffer_.outIm()[b]));
    }

    // Widens power[0, frame / 2) to each bin's power in the frame starting at `start`: the
    // loudest of many frames is kept as power and turned into decibels once (DbOfPower), which
    // spares a logarithm per bin and frame.
    void KeepLoudest(std::span<const std::int16_t> samples, std::size_t start, double* power)
    {
        Transform(samples, start);
        for (std::size_t b = 0; b < n_ / 2; ++b) {
            const double re = buffer_.outRe()[b], im = buffer_.outIm()[b];
            power[b] = std::max(power[b], re * re + im * im);
        }
    }

    float DbOfPower(double power) const { return DbOf(std::sqrt(power)); }

private:
    void Transform(std::span<const std::int16_t> samples, std::size_t start)
    {
        for (std::size_t t = 0; t < n_; ++t) {
            const std::size_t at = start + t;
            buffer_.re()[t] = at < samples.size() ? samples[at] * window_[t] : 0.0;
            buffer_.im()[t] = 0;
        }
        plan_.Forward(buffer_);
    }

    float DbOf(double magnitude) const
    {
        return static_cast<float>(20 * std::log10(std::max(magnitude / reference_, 1e-6)));
    }

    std::size_t n_;
    std::vector<double> window_;
    const detail::FftPlan& plan_;
    detail::SplitBuffer buffer_;
    double reference_ = 1;
};

constexpr std::size_t kColumnsPerChunk = 16;

} // namespace

std::vector<float> SpectrogramDb(std::span<const std::int16_t> samples, int columns, int frame)
{
    CheckFrame(frame);
    if (samples.empty() || columns <= 0)
        return {};
    const auto n = static_cast<std::size_t>(frame);
    const std::size_t bins = n / 2;
    const std::size_t span = samples.size() > n ? samples.size() - n : 0;
    std::vector<float> out(static_cast<std::size_t>(columns) * bins);
    const auto count = static_cast<std::size_t>(columns);
    detail::ForEachChunk((count + kColumnsPerChunk - 1) / kColumnsPerChunk, [&](std::size_t chunk) {
        FrameLevels levels(frame);
        for (std::size_t c = chunk * kColumnsPerChunk;
             c < std::min(count, (chunk + 1) * kColumnsPerChunk); ++c) {
            const std::size_t start = count > 1 ? span * c / (count - 1) : 0;
            levels.Levels(samples, start, &out[c * bins]);
        }
    });
    return out;
}

std::vector<float> SpectrogramOverviewDb(std::span<const std::int16_t> samples, std::size_t first,
    std::size_t count, int columns, int frame, const std::atomic<bool>* stop)
{
    CheckFrame(frame);
    if (first > samples.size() || count > samples.size() - first)
        throw std::invalid_argument("spectrogram positions reach past the samples");
    if (count == 0 || columns <= 0)
        return {};
    const auto n = static_cast<std::size_t>(frame);
    const std::size_t bins = n / 2;
    const std::size_t hop = n / 2;
    const auto width = static_cast<std::size_t>(columns);
    std::vector<float> out(width * bins);
    // A column's frames are a few hundred FFTs at most per chunk for a short view and many
    // thousands for an hour: chunks of a fixed number of columns keep the split independent of
    // the thread count, and the stop is polled before each.
    const detail::StopPredicate stopped = [stop] { return stop && stop->load(); };
    try {
        const detail::StopScope scope(stop ? &stopped : nullptr);
        detail::ForEachChunk(
            (width + kColumnsPerChunk - 1) / kColumnsPerChunk, [&](std::size_t chunk) {
                FrameLevels levels(frame);
                std::vector<double> power(bins);
                for (std::size_t c = chunk * kColumnsPerChunk;
                     c < std::min(width, (chunk + 1) * kColumnsPerChunk); ++c) {
                    const std::size_t low = first + count * c / width;
                    const std::size_t high = first + count * (c + 1) / width;
                    float* column = &out[c * bins];
                    const std::size_t firstFrame = (low + hop - 1) / hop;
                    if (firstFrame * hop >= high) {
                        // Zoomed in past the hop: the frame centred on the column.
                        const std::size_t middle = (low + std::max(high, low + 1)) / 2;
                        const std::size_t start = middle > n / 2 ? middle - n / 2 : 0;
                        levels.Levels(samples, start, column);
                        continue;
                    }
                    std::ranges::fill(power, 0.0);
                    for (std::size_t k = firstFrame; k * hop < high; ++k)
                        levels.KeepLoudest(samples, k * hop, power.data());
                    for (std::size_t b = 0; b < bins; ++b)
                        column[b] = levels.DbOfPower(power[b]);
                }
            });
    } catch (const detail::Stopped&) {
        return {};
    }
    return out;
}

} // namespace dctlab
