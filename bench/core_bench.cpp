// The run's parts against their yardsticks, on the benchmark's work file (--work=FILE.wav, which
// bench/run.sh makes) or, without one, on a synthetic signal of the same length:
// - TransformPasses: dctlab's forward and inverse passes over all blocks of one length, and
//   FFTW's own DCT-II and DCT-III (REDFT10 / REDFT01) plans over the same blocks;
// - StepSweep: the step search's sweep over all coefficients for 1 and for 16 steps at once, and
//   a plain pass that only reads the coefficients (the memory-bandwidth bound).
// Arrays are sized before timing, so no iteration pays for fresh memory.
#include "bench_audio.h"
#include "coding/coding_stage.h"
#include "coding/step_search.h"
#include "common/parallel.h"
#include "dctlab/compression_run.h"
#include "dctlab/quantizer.h"
#include "dctlab/wav_reader.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string workFile;

const dctlab::D1Int& Samples()
{
    static const dctlab::D1Int samples = workFile.empty()
        ? bench::SyntheticSamples(bench::kTenMinutes)
        : dctlab::ReadSourceFile(workFile).Samples;
    return samples;
}

int BlockCount(int n)
{
    return dctlab::BlockCountFor(Samples().size(), n);
}

void TransformPassesDctlab(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    dctlab::detail::SetWorkerCount(static_cast<int>(state.range(1)));
    dctlab::NullProgress gauge;
    dctlab::RunState run;
    dctlab::detail::ForwardPass(Samples(), n, BlockCount(n), run.Coefficients, gauge);
    dctlab::QuantizeToPsnr(run.Coefficients, run.QuantIndices, 35, run.QuantStep, gauge);
    dctlab::detail::InversePass(run.QuantIndices, run.QuantStep, n, BlockCount(n),
        run.DequantCoefficients, run.RestoredSamples, gauge);
    for (auto _ : state) {
        dctlab::detail::ForwardPass(Samples(), n, BlockCount(n), run.Coefficients, gauge);
        dctlab::detail::InversePass(run.QuantIndices, run.QuantStep, n, BlockCount(n),
            run.DequantCoefficients, run.RestoredSamples, gauge);
        benchmark::DoNotOptimize(run.RestoredSamples.data());
    }
    dctlab::detail::SetWorkerCount(0);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Samples().size()));
}

// FFTW's DCT-II and DCT-III over the same blocks (zero-padded to whole blocks), one plan each
// for all blocks, planned with `flags` before timing.
void TransformPassesFftw(benchmark::State& state, unsigned flags)
{
    const int n = static_cast<int>(state.range(0));
    const auto total = static_cast<std::size_t>(BlockCount(n)) * static_cast<std::size_t>(n);
    const auto free = [](double* p) { fftw_free(p); };
    std::unique_ptr<double[], decltype(free)> samples(
        static_cast<double*>(fftw_malloc(sizeof(double) * total)), free);
    std::unique_ptr<double[], decltype(free)> coefficients(
        static_cast<double*>(fftw_malloc(sizeof(double) * total)), free);
    std::unique_ptr<double[], decltype(free)> restored(
        static_cast<double*>(fftw_malloc(sizeof(double) * total)), free);
    const fftw_r2r_kind dct2 = FFTW_REDFT10, dct3 = FFTW_REDFT01;
    const int blocks = BlockCount(n);
    fftw_plan forward = fftw_plan_many_r2r(1, &n, blocks, samples.get(), nullptr, 1, n,
        coefficients.get(), nullptr, 1, n, &dct2, flags);
    fftw_plan inverse = fftw_plan_many_r2r(1, &n, blocks, coefficients.get(), nullptr, 1, n,
        restored.get(), nullptr, 1, n, &dct3, flags);
    for (std::size_t i = 0; i < total; ++i)
        samples[i] = i < Samples().size() ? Samples()[i] : 0.0;
    fftw_execute(forward); // the first touch of the output arrays is not what is measured
    fftw_execute(inverse);
    for (auto _ : state) {
        fftw_execute(forward);
        fftw_execute(inverse);
        benchmark::DoNotOptimize(restored.get());
    }
    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Samples().size()));
}

const dctlab::D1dou& Coefficients()
{
    static const dctlab::D1dou coefficients = [] {
        dctlab::D1dou out;
        dctlab::NullProgress gauge;
        dctlab::detail::ForwardPass(Samples(), 256, BlockCount(256), out, gauge);
        return out;
    }();
    return coefficients;
}

void StepSweep(benchmark::State& state)
{
    std::vector<double> steps;
    for (int j = 0; j < state.range(0); ++j)
        steps.push_back(141 + 20 * j);
    for (auto _ : state)
        benchmark::DoNotOptimize(dctlab::detail::EstimateErrorEnergies(Coefficients(), steps));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Coefficients().size()));
    state.counters["steps"] = static_cast<double>(steps.size());
}

// Reads every coefficient once, in the same chunks and on the same threads as a sweep.
void StreamingRead(benchmark::State& state)
{
    const dctlab::D1dou& x = Coefficients();
    constexpr std::size_t kChunk = std::size_t { 1 } << 15;
    const std::size_t chunks = (x.size() + kChunk - 1) / kChunk;
    std::vector<double> sums(chunks);
    for (auto _ : state) {
        dctlab::detail::ForEachChunk(chunks, [&](std::size_t chunk) {
            double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            const std::size_t end = std::min(x.size(), (chunk + 1) * kChunk);
            std::size_t i = chunk * kChunk;
            for (; i + 4 <= end; i += 4) {
                s0 += x[i];
                s1 += x[i + 1];
                s2 += x[i + 2];
                s3 += x[i + 3];
            }
            for (; i < end; ++i)
                s0 += x[i];
            sums[chunk] = (s0 + s1) + (s2 + s3);
        });
        benchmark::DoNotOptimize(sums.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(x.size()));
}

void Passes(benchmark::internal::Benchmark* b)
{
    b->Arg(16)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Arguments: block length, threads (0: all cores).
BENCHMARK(TransformPassesDctlab)
    ->ArgsProduct({ { 16, 256, 4096 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(TransformPassesFftw, estimate, FFTW_ESTIMATE)->Apply(Passes);
BENCHMARK_CAPTURE(TransformPassesFftw, measure, FFTW_MEASURE)->Apply(Passes);
BENCHMARK(StepSweep)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StreamingRead)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::RunBenchmarks(argc, argv, { { "--work=", &workFile } });
}
