// Measures of a restoration that see what one whole-file figure hides: the segmental SNR, which
// weighs quiet passages as much as loud ones, the log-spectral distance, which sees lost bands,
// and rates in the units people who code audio speak in.
#pragma once

#include "dctlab/wav_reader.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dctlab {

// The segmental SNR of `restored` against `source`, in the classic form: rectangular frames of
// L = round(0.030 * sampleRate) samples, a hop of floor(L / 4), frame i covering
// [i * hop, i * hop + L) for every such frame wholly inside the signal (i <= (N - L) / hop, N the
// sample count); per frame 10 log10(S / (E + eps) + eps) with S the sum of the source's squares,
// E that of the errors and eps the double epsilon, clamped to [-10, 35] dB. A silent frame reads
// -10 dB, a perfect one 35 dB. A signal shorter than one frame (but not empty) is measured as a
// single frame over all its samples.
struct SegmentalSnr {
    std::vector<double> frameDb; // per frame, in time order
    int frameLength = 0; // L
    int hop = 0;
    // The mean of frameDb, its 5th percentile (nearest rank: the ceil(0.05 n)-th smallest) and
    // its minimum; NaN when there are no samples.
    double meanDb = 0;
    double p5Db = 0;
    double minDb = 0;
};

// The spans must have the same length; sampleRate > 0. Sums are exact (integers); the result
// does not depend on the thread count.
SegmentalSnr SegmentalSnrOf(
    std::span<const std::int32_t> source, std::span<const std::int16_t> restored, int sampleRate);

// The frames of the log-spectral distance, the explorer's spectrogram frames: periodic Hann
// windows of 512 samples at a hop of 256, frame k covering [256 k, 256 k + 512), every frame
// wholly inside the signal; a signal shorter than 512 samples (but not empty) is one frame,
// zero-padded. Each frame's 257 bins from 0 Hz to half the sample rate count.
inline constexpr int kSpectralFrame = 512;
inline constexpr int kSpectralHop = 256;

// The floor added to every bin's power before the ratio: the power of a full-scale sine 100 dB
// down in its peak bin, so that bins and frames below it (silence) add nothing.
inline constexpr double kSpectralFloorDb = -100;

// A source's log power spectra, computed once for the many restorations a sweep compares with it.
class LogSpectra {
public:
    explicit LogSpectra(std::span<const std::int32_t> samples);
    std::size_t FrameCount() const { return frames_; }
    std::size_t SampleCount() const { return samples_; }
    // 10 log10(|X_k|^2 + floor) of frame f, bins 0..256.
    std::span<const float> Frame(std::size_t f) const;

private:
    std::size_t samples_ = 0;
    std::size_t frames_ = 0;
    std::vector<float> levels_;
};

// The log-spectral distance in dB: per frame the root mean square over its bins of
// 10 log10((|S_k|^2 + floor) / (|R_k|^2 + floor)), then the mean over frames. 0 for identical
// signals; |20 log10 g| for a gain g on a signal well above the floor; NaN for no samples.
// `restored` must have the source's length. Does not depend on the thread count.
double LogSpectralDistanceDb(const LogSpectra& source, std::span<const std::int16_t> restored);
double LogSpectralDistanceDb(
    std::span<const std::int32_t> source, std::span<const std::int16_t> restored);

// A size as a rate: bytes * 8 / duration / 1000, the duration being sampleCount / sampleRate
// seconds; and bytes * 8 / sampleCount. NaN for no samples (and, for the first, a rate of 0).
double KilobitsPerSecond(std::int64_t bytes, std::size_t sampleCount, int sampleRate);
double BitsPerSample(std::int64_t bytes, std::size_t sampleCount);

// The measures of one restoration, each on the samples its restored file holds (see
// WrittenSamplesOf); NaN where a measure has nothing to say: no samples, or, for the segmental
// SNR, a header whose sample rate is 0. Every figure is otherwise finite: frames are clamped and
// the spectral floor keeps silence finite.
struct RestorationQuality {
    double segSnrDb;
    double segSnrP5Db;
    double segSnrMinDb;
    double lsdDb;
};

// The restored samples as the restored file holds them: the file holds the header's data size
// in bytes of them, so a data size that ends inside the last sample leaves only its low byte,
// which reads back with a high byte of 0 (as the reader reads such a file); the source's
// samples are compared over the same count. Copies only in that case; otherwise `restored`
// itself, cut to the count.
class WrittenSamples {
public:
    WrittenSamples(const SampleStore& store, std::span<const std::int16_t> restored);
    std::span<const std::int32_t> Source() const { return source_; }
    std::span<const std::int16_t> Restored() const { return restored_; }

private:
    std::span<const std::int32_t> source_;
    std::span<const std::int16_t> restored_;
    std::vector<std::int16_t> cut_;
};

// The source's spectra over the samples a restored file of it holds, which every cell of a
// sweep compares with (computed once per file).
LogSpectra SourceSpectraOf(const SampleStore& store);

// `restored` has the store's sample count; `sourceSpectra` is SourceSpectraOf(store).
RestorationQuality QualityOf(const SampleStore& store, std::span<const std::int16_t> restored,
    const LogSpectra& sourceSpectra);
RestorationQuality QualityOf(const SampleStore& store, std::span<const std::int16_t> restored);

// The rates of one size over the store's samples (their duration from the header's sample
// rate); NaN when it is 0 or there are no samples.
double KilobitsPerSecond(std::int64_t bytes, const SampleStore& store);

} // namespace dctlab
