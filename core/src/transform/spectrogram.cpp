#include "dctlab/spectrogram.h"

#include "common/parallel.h"
#include "transform/fft.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace dctlab {

std::vector<float> SpectrogramDb(std::span<const std::int16_t> samples, int columns, int frame)
{
    if (frame < 16 || frame > 4096 || (frame & (frame - 1)) != 0)
        throw std::invalid_argument("spectrogram frame must be a power of two from 16 to 4096");
    if (samples.empty() || columns <= 0)
        return {};
    const auto n = static_cast<std::size_t>(frame);
    const std::size_t bins = n / 2;
    std::vector<double> window(n);
    double windowSum = 0;
    for (std::size_t t = 0; t < n; ++t) {
        window[t]
            = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(t) / static_cast<double>(n));
        windowSum += window[t];
    }
    // A full-scale sine gives a peak of 32767 * windowSum / 2 in its bin: that is 0 dB.
    const double reference = 32767.0 * windowSum / 2;
    const std::size_t span = samples.size() > n ? samples.size() - n : 0;
    std::vector<float> out(static_cast<std::size_t>(columns) * bins);
    const detail::FftPlan& plan = detail::FftPlan::ForLength(frame);
    constexpr std::size_t kColumnsPerChunk = 16;
    const auto count = static_cast<std::size_t>(columns);
    detail::ForEachChunk((count + kColumnsPerChunk - 1) / kColumnsPerChunk, [&](std::size_t chunk) {
        detail::SplitBuffer buffer(frame);
        for (std::size_t c = chunk * kColumnsPerChunk;
             c < std::min(count, (chunk + 1) * kColumnsPerChunk); ++c) {
            const std::size_t start = count > 1 ? span * c / (count - 1) : 0;
            for (std::size_t t = 0; t < n; ++t) {
                const std::size_t at = start + t;
                buffer.re()[t] = at < samples.size() ? samples[at] * window[t] : 0.0;
                buffer.im()[t] = 0;
            }
            plan.Forward(buffer);
            for (std::size_t b = 0; b < bins; ++b) {
                const double magnitude = std::hypot(buffer.outRe()[b], buffer.outIm()[b]);
                const double db = 20 * std::log10(std::max(magnitude / reference, 1e-6));
                out[c * bins + b] = static_cast<float>(db);
            }
        }
    });
    return out;
}

} // namespace dctlab
