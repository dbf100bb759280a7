// Times the coding stage of a run on a WAV file: forward pass, step search, narrowing and
// inverse pass, on fresh arrays as a program's first run has them, without any file I/O.
//
// Usage: stage_bench SOURCE.wav [OPTIONS] BLOCK TARGET [BLOCK TARGET ...]
// --repeat N: N runs per cell (default 3), reported as medians;
// --reuse keeps the arrays from one repetition to the next, as a later run in the same window
// does, which leaves out the cost of fresh memory; --threads N runs on N threads (default: all
// cores); --simd plain|avx2|avx512 limits the kernels to that family.
// Prints one JSON object per cell with the median seconds of the whole stage and of its parts.
#include "coding/coding_stage.h"
#include "common/parallel.h"
#include "common/simd.h"
#include "dctlab/compression_run.h"
#include "dctlab/quantizer.h"
#include "dctlab/wav_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    int repeat = 3;
    bool reuse = false;
    for (bool more = true; more && args.size() > 1;) {
        more = false;
        if (args.size() >= 3 && args[1] == "--repeat") {
            repeat = std::max(1, std::atoi(args[2].c_str()));
            args.erase(args.begin() + 1, args.begin() + 3);
            more = true;
        } else if (args.size() >= 3 && args[1] == "--threads") {
            dctlab::detail::SetWorkerCount(std::atoi(args[2].c_str()));
            args.erase(args.begin() + 1, args.begin() + 3);
            more = true;
        } else if (args.size() >= 3 && args[1] == "--simd") {
            // Kernel family: plain, avx2 or avx512 (at most what the processor runs).
            const std::string& family = args[2];
            dctlab::detail::LimitSimd(family == "plain" ? dctlab::detail::Simd::Plain
                    : family == "avx2"                  ? dctlab::detail::Simd::Avx2
                                                        : dctlab::detail::Simd::Avx512);
            args.erase(args.begin() + 1, args.begin() + 3);
            more = true;
        } else if (args[1] == "--reuse") {
            reuse = true;
            args.erase(args.begin() + 1);
            more = true;
        }
    }
    if (args.size() < 3 || args.size() % 2 == 0) {
        std::fprintf(stderr,
            "usage: stage_bench SOURCE.wav [--repeat N] [--threads N] [--reuse] BLOCK TARGET "
            "...\n");
        return 2;
    }
    const dctlab::SampleStore store = dctlab::ReadSourceFile(args[0]);
    for (std::size_t c = 1; c + 1 < args.size(); c += 2) {
        const int block = std::atoi(args[c].c_str());
        const int target = std::atoi(args[c + 1].c_str());
        const int blockCount = dctlab::BlockCountFor(store.Samples.size(), block);
        std::vector<double> total, forward, search, inverse;
        double step = 0;
        dctlab::RunState kept;
        for (int r = 0; r < repeat; ++r) {
            dctlab::RunState fresh; // fresh arrays, as in a program's first run
            dctlab::RunState& state = reuse ? kept : fresh;
            dctlab::NullProgress gauge;
            const auto t0 = Clock::now();
            const dctlab::detail::CoefficientScan scan = dctlab::detail::ForwardPass(
                store.Samples, block, blockCount, state.Coefficients, gauge);
            const auto t1 = Clock::now();
            dctlab::detail::QuantizeForRun(state.Coefficients, state.QuantIndices,
                &state.StoredIndices, target, state.QuantStep, gauge, scan);
            const auto t2 = Clock::now();
            dctlab::detail::InversePass(state.QuantIndices, state.QuantStep, block, blockCount,
                state.DequantCoefficients, state.RestoredSamples, gauge);
            const auto t3 = Clock::now();
            total.push_back(Seconds(t0, t3));
            forward.push_back(Seconds(t0, t1));
            search.push_back(Seconds(t1, t2));
            inverse.push_back(Seconds(t2, t3));
            step = state.QuantStep;
        }
        std::printf("{\"block\": %d, \"target\": %d, \"step\": %.17g, \"passes\": %d, "
                    "\"seconds\": %.6f, \"forward\": %.6f, \"search\": %.6f, \"inverse\": %.6f}\n",
            block, target, step, dctlab::QuantizerPasses(target, step), Median(total),
            Median(forward), Median(search), Median(inverse));
        std::fflush(stdout);
    }
    return 0;
}
