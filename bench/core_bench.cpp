// Throughput of the transform pair and of the quantizer's step search.
#include "dctlab/dct.h"
#include "dctlab/quantizer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

// Audio-like samples: a few sines with a slow envelope and a little noise.
dctlab::D1dou Signal(std::size_t count)
{
    dctlab::D1dou out(count);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / 44100.0;
        const double noise = static_cast<double>(state >> 16) / 65536.0 - 0.5;
        out[i] = std::round(8000 * (0.6 + 0.4 * std::sin(2 * M_PI * 0.7 * t))
                * (std::sin(2 * M_PI * 440 * t) + 0.4 * std::sin(2 * M_PI * 2900 * t))
            + 200 * noise);
    }
    return out;
}

// One forward and one inverse transform of a block, per iteration.
void DctPair(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const dctlab::D1dou block = Signal(static_cast<std::size_t>(n));
    dctlab::D1dou coefficients, restored;
    for (auto _ : state) {
        dctlab::DctForward(block, coefficients, n);
        dctlab::DctInverse(coefficients, restored, n);
        benchmark::DoNotOptimize(restored.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(DctPair)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096);

// The whole step search over a million coefficients of 256-sample blocks.
void QuantizeMillion(benchmark::State& state)
{
    const int target = static_cast<int>(state.range(0));
    constexpr std::size_t kCount = 1 << 20;
    const dctlab::D1dou samples = Signal(kCount);
    dctlab::D1dou coefficients(kCount), block;
    for (std::size_t b = 0; b < kCount / 256; ++b) {
        dctlab::DctForward(std::span(samples).subspan(b * 256, 256), block, 256);
        std::copy(block.begin(), block.end(),
            coefficients.begin() + static_cast<std::ptrdiff_t>(b * 256));
    }
    dctlab::D1Int q;
    double step = 0;
    dctlab::NullProgress gauge;
    for (auto _ : state) {
        dctlab::QuantizeToPsnr(coefficients, q, target, step, gauge);
        benchmark::DoNotOptimize(q.data());
    }
    const int passes = dctlab::QuantizerPasses(target, step);
    state.counters["step"] = step;
    state.counters["passes"] = passes;
    // Coefficients visited: the passes, the evaluation before them and the final quantization.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kCount) * (passes + 2));
}
BENCHMARK(QuantizeMillion)->Arg(50)->Arg(35)->Arg(15)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
