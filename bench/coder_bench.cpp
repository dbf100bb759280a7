// dctlab's coder of the indices against the fastest archiver, on the benchmark's work file
// (--work=FILE.wav, which bench/make_work_file.sh makes) or, without one, on a synthetic signal
// of the same length, for the cells 256 samples / 35 dB and 16 samples / 50 dB:
// - CoderEncode / CoderDecode: EncodeDctz and DecodeDctz of the cell's indices (all cores);
// - Bzip: the bzip program (--bzip=PATH, by default build/bin/bzip) on the cell's .dct file,
//   as the run's comparison starts it, process start included.
// The cell's indices are computed once, before timing. Counters give the sizes in bytes.
#include "bench_audio.h"
#include "coding/coding_stage.h"
#include "dctlab/compression_run.h"
#include "dctlab/index_coder.h"
#include "dctlab/quantizer.h"
#include "dctlab/wav_reader.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Set by --work=; when it stays empty, WorkStore builds the synthetic ten-minute WAV instead of
// reading a file.
std::string workFile;
// Run by Bzip through execl, so a relative path is resolved against the current folder; --bzip=
// replaces it.
std::string bzipProgram = "build/bin/bzip";

dctlab::SampleStore Store()
{
    return bench::WorkStore(workFile);
}

struct Cell {
    dctlab::D1SInt indices;
    double step = 0;
    std::vector<std::uint8_t> dctz;
};

// The function-local static builds the store on first call only, which happens inside a benchmark
// after main has already parsed --work=.
const dctlab::SampleStore& TheStore()
{
    static const dctlab::SampleStore store = Store();
    return store;
}

// Builds each (block, target) cell once and caches it: forward pass over BlockCountFor blocks,
// quantization to the target filling indices and step, then one EncodeDctz whose bytes feed
// CoderDecode and the size counter.
const Cell& CellFor(int block, int target)
{
    // std::map nodes never move on insertion, so references returned by earlier calls stay valid
    // as cells are added.
    static std::map<std::pair<int, int>, Cell> cells;
    // try_emplace inserts an empty Cell, and fresh is true only on the first request for a pair,
    // so later calls skip all the work.
    auto [it, fresh] = cells.try_emplace({ block, target });
    if (fresh) {
        const auto& store = TheStore();
        dctlab::D1dou coefficients;
        dctlab::D1Int q;
        dctlab::NullProgress silent;
        const int blocks = dctlab::BlockCountFor(store.Samples.size(), block);
        const auto scan
            = dctlab::detail::ForwardPass(store.Samples, block, blocks, coefficients, silent);
        dctlab::detail::QuantizeForRun(
            coefficients, q, &it->second.indices, target, it->second.step, silent, scan);
        it->second.dctz
            = dctlab::EncodeDctz(it->second.indices, block, it->second.step, store.SourceHeader);
    }
    return it->second;
}

void CoderEncode(benchmark::State& state)
{
    // range(0) is the block length and range(1) the target in dB, as set by Cells.
    const Cell& cell = CellFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        auto bytes = dctlab::EncodeDctz(
            cell.indices, static_cast<int>(state.range(0)), cell.step, TheStore().SourceHeader);
        benchmark::DoNotOptimize(bytes.data());
    }
    // Reports the size of the cached encoding, so the counter does not depend on the iterations.
    state.counters["bytes"] = static_cast<double>(cell.dctz.size());
}

void CoderDecode(benchmark::State& state)
{
    const Cell& cell = CellFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        auto contents = dctlab::DecodeDctz(cell.dctz);
        benchmark::DoNotOptimize(contents.indices.data());
    }
    state.counters["bytes"] = static_cast<double>(cell.dctz.size());
}

void Bzip(benchmark::State& state)
{
    const Cell& cell = CellFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // The process id in the folder name keeps concurrent runs from sharing files.
    const auto folder = std::filesystem::temp_directory_path()
        / ("dctlab-coder-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto dct = folder / "aCompress.dct";
    {
        std::ofstream out(dct, std::ios::binary);
        // The .dct file is the first 44 header bytes followed by the indices at two bytes each.
        out.write(reinterpret_cast<const char*>(TheStore().SourceHeader.data()), 44);
        out.write(reinterpret_cast<const char*>(cell.indices.data()),
            static_cast<std::streamsize>(cell.indices.size() * 2));
    }
    const auto archive = folder / "aCompress.dct.bz2";
    for (auto _ : state) {
        // Deleting the previous archive is kept out of the measured time.
        state.PauseTiming();
        std::filesystem::remove(archive);
        state.ResumeTiming();
        // If execl fails, the child exits with 127, which the check below treats as a failure.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(bzipProgram.c_str(), bzipProgram.c_str(), dct.c_str(), "-z", nullptr);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A signal death or any nonzero exit ends the benchmark with an error.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("bzip failed (give --bzip=PATH)");
            break;
        }
    }
    // The byte counter is set only if bzip produced an archive.
    if (std::filesystem::exists(archive))
        state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(archive));
    std::filesystem::remove_all(folder);
}

void Cells(benchmark::internal::Benchmark* b)
{
    // Real time is used because Bzip's work runs in a child process, whose CPU time the parent
    // does not count.
    b->Args({ 256, 35 })->Args({ 16, 50 })->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(CoderEncode)->Apply(Cells);
BENCHMARK(CoderDecode)->Apply(Cells);
BENCHMARK(Bzip)->Apply(Cells)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Both options are removed from the arguments before Google Benchmark parses the rest.
    return bench::RunBenchmarks(
        argc, argv, { { "--work=", &workFile }, { "--bzip=", &bzipProgram } });
}
