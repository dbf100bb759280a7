// A short-time spectrum of a recording, for pictures of where coding error sits in frequency.
#pragma once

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

} // namespace dctlab
