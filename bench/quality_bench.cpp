// The quality measures' passes alone, on generated audio: the segmental SNR's per-frame series
// of a one-hour cell (target: under 200 ms), and the log-spectral distance of a ten-minute cell
// with the source's spectra made once, as a sweep makes them per file.
#include "dctlab/quality.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kRate = 44100;

struct Pair {
    std::vector<std::int32_t> source;
    std::vector<std::int16_t> restored;
};

// Something like audio (a few sines under a slow envelope) and a copy with a small error.
Pair Signal(std::size_t samples)
{
    Pair p;
    p.source.resize(samples);
    p.restored.resize(samples);
    std::uint32_t state = 1;
    for (std::size_t t = 0; t < samples; ++t) {
        const double x = static_cast<double>(t) / kRate;
        const double v = 6000 * std::sin(2 * M_PI * 220 * x) * (0.6 + 0.4 * std::sin(x))
            + 2000 * std::sin(2 * M_PI * 1375 * x);
        p.source[t] = static_cast<std::int32_t>(std::lround(v));
        state = state * 1664525u + 1013904223u;
        p.restored[t] = static_cast<std::int16_t>(p.source[t] + static_cast<int>(state >> 29) - 4);
    }
    return p;
}

void SegmentalSnrOneHour(benchmark::State& state)
{
    static const Pair p = Signal(std::size_t { 3600 } * kRate);
    for (auto _ : state) {
        const dctlab::SegmentalSnr s = dctlab::SegmentalSnrOf(p.source, p.restored, kRate);
        benchmark::DoNotOptimize(s.meanDb);
    }
}

void LogSpectraTenMinutes(benchmark::State& state)
{
    static const Pair p = Signal(std::size_t { 600 } * kRate);
    for (auto _ : state) {
        const dctlab::LogSpectra spectra(p.source);
        benchmark::DoNotOptimize(spectra.FrameCount());
    }
}

void LogSpectralDistanceTenMinutes(benchmark::State& state)
{
    static const Pair p = Signal(std::size_t { 600 } * kRate);
    static const dctlab::LogSpectra spectra(p.source);
    for (auto _ : state)
        benchmark::DoNotOptimize(dctlab::LogSpectralDistanceDb(spectra, p.restored));
}

} // namespace

BENCHMARK(SegmentalSnrOneHour)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LogSpectraTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LogSpectralDistanceTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
