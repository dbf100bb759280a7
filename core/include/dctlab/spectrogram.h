// A short-time spectrum of a recording, for pictures of where coding error sits in frequency.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dctlab {

// `columns` spectra of `samples`, evenly spread over them (column c is the frame starting at
// c * (S - frame) / (columns - 1)), each a Hann-windowed FFT of `frame` points (a power of two,
// 16..4096): frame / 2 bins from 0 Hz up, as decibels relative to a full-scale sine, floored at
// -120 dB. Row-major by column: value[c * (frame / 2) + bin]. Frames reaching past the end are
// zero-padded; no samples give no columns.
// Throws std::invalid_argument for a frame that is not such a power of two.
std::vector<float> SpectrogramDb(std::span<const std::int16_t> samples, int columns, int frame);

// The spectrogram of positions [first, first + count) of `samples` in `columns` columns, in
// which every sample is analysed however long the view: column c covers positions
// [first + count * c / columns, first + count * (c + 1) / columns) and takes, per bin, the
// largest level of the frames of the grid of `frame` points at a hop of frame / 2 (frame k
// covering [k * hop, k * hop + frame), Hann-windowed as above) that start in it; a column
// narrower than a hop, where no frame starts, takes the frame centred on its middle. Frames
// reaching past the end are zero-padded. Values, layout and floor as SpectrogramDb. Long views
// are spread over the processor's cores; the values never depend on how. When `stop` is given
// and becomes true, the work ends within one piece and the result is empty. No positions or
// no columns give none.
// Throws std::invalid_argument for a frame that is not a power of two from 16 to 4096, or
// positions that reach past `samples`.
std::vector<float> SpectrogramOverviewDb(std::span<const std::int16_t> samples, std::size_t first,
    std::size_t count, int columns, int frame, const std::atomic<bool>* stop = nullptr);

} // namespace dctlab
