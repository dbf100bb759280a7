// What a picture of a recording shows, computed without drawing it: the smallest and largest
// sample under each pixel of a waveform, and a recording's length and peak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dctlab {

// The smallest and the largest of some values.
struct ValueRange {
    int low;
    int high;
    bool operator==(const ValueRange&) const = default;
};

// Per pixel of a `width`-pixel picture, the range of the values it covers: of the source, of the
// restored signal and of their difference source - restored (which needs 17 bits).
struct WaveformColumns {
    std::vector<ValueRange> source, restored, error;
};

// The columns of positions [first, first + count) of `source` and `restored`: pixel x covers
// [first + count * x / width, first + count * (x + 1) / width), and at least one position, so
// that a picture wider than its positions repeats them. An empty `restored` gives the source's
// columns alone (`restored` and `error` stay empty); no positions or no pixels give none. Long
// views are spread over the processor's cores; the columns never depend on how.
// Throws std::invalid_argument when the positions reach past `source`, or `restored` is neither
// empty nor as long as `source`.
WaveformColumns WaveformOverview(std::span<const std::int16_t> source,
    std::span<const std::int16_t> restored, std::size_t first, std::size_t count, int width);

// The error band's full scale for the view [first, first + count) drawn `width` pixels wide:
// the largest magnitude of source - restored over the positions in view before `coded`, at
// least 1. Positions from `coded` on are the uncoded tail after the last whole block, which the
// restored signal holds as zeros: their "error" is the source itself and would flatten the
// coding error to nothing. `columns` are WaveformOverview's of the same view; only the column
// that straddles `coded` is read again from the signals.
int ErrorScale(const WaveformColumns& columns, std::span<const std::int16_t> source,
    std::span<const std::int16_t> restored, std::size_t first, std::size_t count, int width,
    std::size_t coded);

// The positions that block passes of length `block` code: those of the whole blocks.
constexpr std::size_t CodedLength(std::size_t samples, int block)
{
    return block > 0 ? samples / static_cast<std::size_t>(block) * static_cast<std::size_t>(block)
                     : samples;
}

// The figures a list of recordings shows of one.
struct RecordingFigures {
    double seconds = 0; // samples / sampleRate; 0 when the rate is 0
    int peak = 0; // the largest magnitude of a sample, 0..32768; 0 for silence or no samples
    double peakDb = 0; // 20 log10(peak / 32768), relative to full scale; -infinity for silence
};

RecordingFigures FiguresOf(std::span<const std::int16_t> samples, int sampleRate);

} // namespace dctlab
