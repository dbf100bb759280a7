/*
 * Tests the sweep against its own parts and against lone compression runs. It covers index entropy
 * and its per-band and bound forms, how cells are listed and split into shards, and that each cell
 * equals a RunCompression of the same file, block and target under any SIMD limit or thread count.
 * It also covers how a stop reaches the long passes, how failing archiver programs, exceptions and
 * refused threads end a cell or the whole sweep, which leftover temporary folders are cleaned, and
 * how kept files are named and placed. Sweeps report through observer subclasses that record cells
 * and skips. Archivers are shell scripts written into a bin folder; each logs its name and pid.
 * PrivateTmpdir points TMPDIR at a folder of its own, so a test can assert that the sweep left
 * nothing there; the process-wide settings a test changes are put back before it ends.
 */
#include "coding/coding_stage.h"
#include "common/parallel.h"
#include "common/simd.h"
#include "dctlab/compression_run.h"
#include "dctlab/error.h"
#include "dctlab/measures.h"
#include "dctlab/progress.h"
#include "dctlab/quality.h"
#include "dctlab/sweep.h"
#include "sweep/sweep_seams.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace dctlab {
namespace {

TEST(IndexEntropy, MatchesHandCountedHistograms)
{
    struct Case {
        const char* name;
        std::vector<std::int16_t> values;
        // Expected entropy in bits per value, compared within 1e-12. For { 0, 1, 0, 1 }, each
        // value has probability 1/2, so -2 · (1/2 · log2 1/2) = 1 bit.
        double bits;
    };
    const Case cases[] = {
        { "no values", {}, 0.0 },
        { "one value repeated", { 7, 7, 7, 7 }, 0.0 },
        { "two values, half each", { 0, 1, 0, 1 }, 1.0 },
        // 0 twice, 1 four times, -1 twice: 2 * (1/4 * 2) + 1/2 * 1 = 1.5 bits.
        { "quarter, half, quarter", { 0, 0, 1, 1, 1, 1, -1, -1 }, 1.5 },
        // The extremes of the 16-bit range are bins of their own.
        { "extremes", { -32768, 32767, -32768, 32767 }, 1.0 },
        // Eight distinct values: 3 bits.
        { "eight distinct", { 0, 1, 2, 3, 4, 5, 6, 7 }, 3.0 },
    };
    // The empty case must give exactly 0 bits, with no histogram to divide by.
    for (const Case& c : cases)
        EXPECT_NEAR(IndexEntropyBits(c.values), c.bits, 1e-12) << c.name;
}

TEST(IndexEntropy, PerBandEntropyCountsEachBandGroupApart)
{
    // Blocks of 16: positions 8-11 are one band group, 12-15 another. In each, half the values
    // are 1 and half 0: one bit per value of those groups, none elsewhere, 8 / 16 per sample;
    // over the whole block 1 is a quarter of the values, so H0 is higher.
    std::vector<std::int16_t> block(16, 0);
    // Positions 8 and 9 lie in the 8-11 group and 12 and 13 in the 12-15 group, so each group is
    // half ones. The other groups hold only zeros.
    for (const int k : { 8, 9, 12, 13 })
        block[static_cast<std::size_t>(k)] = 1;
    std::vector<std::int16_t> values;
    // Three whole blocks give 48 values, 12 of them ones.
    for (int b = 0; b < 3; ++b)
        values.insert(values.end(), block.begin(), block.end());
    // The band entropy is each group's entropy weighted by its count of values. Groups 8-11 and
    // 12-15 hold 12 values each at 1 bit, which is 24 bits over 48 values, or 0.5.
    EXPECT_NEAR(IndexBandEntropyBits(values, 16), 0.5, 1e-12);
    // One value in four is 1, so the whole-block entropy is -(1/4 · log2 1/4 + 3/4 · log2 3/4) ≈
    // 0.8113 bits, above the per-group 0.5.
    EXPECT_NEAR(IndexEntropyBits(values), 0.8112781244591328, 1e-12);
    // A cut last block counts its positions in their groups: positions 0-9 of a fourth block
    // add two more ones to the group of 8-11: 8 ones and 6 zeros.
    values.insert(values.end(), block.begin(), block.begin() + 10);
    // The entropy of the 8-11 group once the cut block is added: 8 ones among its 14 values.
    const double group811 = -(8.0 / 14 * std::log2(8.0 / 14) + 6.0 / 14 * std::log2(6.0 / 14));
    // There are 58 values in all (3 · 16 + 10). The 12-15 group keeps its 12 values at 1 bit, and
    // the all-zero groups add nothing.
    EXPECT_NEAR(IndexBandEntropyBits(values, 16), (14 * group811 + 12 * 1.0) / 58, 1e-12);
    // With no values the result is exactly 0.
    EXPECT_EQ(IndexBandEntropyBits({}, 16), 0.0);
    // A block size of 17 is refused with invalid_argument rather than grouped.
    EXPECT_THROW(IndexBandEntropyBits(values, 17), std::invalid_argument);
}

// The arguments are the source's bytes, the bits per value and the count of values. The
// denominators show the bound's file: a 44-byte header plus the payload rounded up to whole bytes,
// here 44 + 2 = 46 in both of the first two cases.
TEST(IndexEntropy, BoundRoundsThePayloadUpAndTheRatioLikeTheReport)
{
    // 1.5 bits * 8 values = 12 bits -> 2 bytes; 1044 / 46 = 22.6956... -> 22.70.
    EXPECT_EQ(EntropyBoundHundredths(1044, 1.5, 8), 2270);
    // 1 bit * 9 values = 9 bits -> 2 bytes, not 1.125.
    EXPECT_EQ(EntropyBoundHundredths(92, 1.0, 9), 200);
    // Silence: the bound is the header alone.
    EXPECT_EQ(EntropyBoundHundredths(44 + 2000, 0.0, 1000), RatioHundredths(2044, 44));
}

// SweepCells lists the (file, block, target) cells of a request. The blocks are deduplicated. A
// 1-based shardIndex out of shardCount picks one part of that list, and over every index the parts
// must add up to the whole list, each cell exactly once.
TEST(SweepCells, ShardsAreDisjointAndAddUpToTheWholeList)
{
    SweepRequest request;
    request.files = { "a.wav", "b.wav" };
    request.blocks = { 4096, 16, 256, 16 }; // order and duplicates do not matter
    request.targets = { 15, 50, 35 };
    const auto whole = SweepCells(request);
    // 2 files × 3 distinct blocks × 3 targets = 18 cells; the second 16 adds none.
    ASSERT_EQ(whole.size(), 2u * 3 * 3);
    // The first cell is file 0 at the smallest block and the highest target.
    EXPECT_EQ(
        std::tie(whole[0].file, whole[0].block, whole[0].targetPsnr), std::make_tuple(0, 16, 50));
    // The next cell keeps that block and takes the next target down, 35.
    EXPECT_EQ(std::tie(whole[1].block, whole[1].targetPsnr), std::make_tuple(16, 35));
    // A multiset, so a cell produced by two shards would appear twice and fail the comparison.
    std::multiset<std::tuple<std::size_t, int, int>> union_;
    for (int shard = 1; shard <= 4; ++shard) {
        request.shardIndex = shard;
        request.shardCount = 4;
        for (const auto& c : SweepCells(request))
            union_.insert({ c.file, c.block, c.targetPsnr });
    }
    std::multiset<std::tuple<std::size_t, int, int>> expected;
    for (const auto& c : whole)
        expected.insert({ c.file, c.block, c.targetPsnr });
    EXPECT_EQ(union_, expected);

    // An index of 0, an index above the count, and a count of 0 are each refused with
    // invalid_argument.
    for (auto [index, count] : { std::pair { 0, 2 }, { 3, 2 }, { 1, 0 } }) {
        request.shardIndex = index;
        request.shardCount = count;
        EXPECT_THROW(SweepCells(request), std::invalid_argument) << index << "/" << count;
    }
}

// Observer that keeps every reported cell. It renders each skip as "name: reason xcount", so tests
// compare skips as whole strings.
class Recorder : public SweepObserver {
public:
    void CellDone(const SweepCell& cell) override { cells.push_back(cell); }
    void CellsSkipped(
        const std::filesystem::path& file, const std::string& reason, std::size_t count) override
    {
        skipped.push_back(file.filename().string() + ": " + reason + " x" + std::to_string(count));
    }
    std::vector<SweepCell> cells;
    std::vector<std::string> skipped;
};

// Every reported cell must match a lone RunCompression of its file: the same step, byte-equal kept
// .dct and restored WAV, and equal entropy, band entropy, coder size and quality. Silence must
// give zero entropy.
TEST(Sweep, CellsEqualSingleRunsAndSilenceHasNoEntropy)
{
    test::TempDir dir;
    const auto tone = test::ToneSamples(20000);
    const std::vector<std::int16_t> silence(3000, 0);
    test::WriteBytes(dir / "tone.wav", test::CanonicalWav(tone));
    test::WriteBytes(dir / "silence.wav", test::CanonicalWav(silence));
    test::WriteBytes(dir / "short.wav", test::CanonicalWav(std::vector<std::int16_t>(100, 5)));

    SweepRequest request;
    request.files = { dir / "tone.wav", dir / "silence.wav", dir / "short.wav" };
    request.blocks = { 64, 4096 };
    request.targets = { 45, 20 };
    request.keepFolder = dir / "kept";
    std::filesystem::create_directory(request.keepFolder);
    std::filesystem::create_directory(dir / "single");
    Recorder recorder;
    std::atomic<bool> stop { false };
    const SweepSummary summary = RunSweep(request, recorder, stop);
    // 3 files × 2 blocks × 2 targets = 12 cells. short.wav's two cells at block 4096 are skipped,
    // and both come in one notice carrying the count 2.
    EXPECT_EQ(summary.cells, 12u);
    EXPECT_EQ(summary.done, 10u);
    EXPECT_EQ(summary.skipped, 2u);
    EXPECT_EQ(recorder.skipped,
        std::vector<std::string> { "short.wav: too short for blocks of 4096: 100 samples, at least "
                                   "2049 needed x2" });
    ASSERT_EQ(recorder.cells.size(), 10u);

    for (const SweepCell& cell : recorder.cells) {
        const auto where = cell.file.filename().string() + " " + std::to_string(cell.key.block)
            + "/" + std::to_string(cell.key.targetPsnr);
        // The reference run reads the file afresh and writes into its own single folder, so the
        // comparison is between two separate sets of outputs.
        const SampleStore store = ReadSourceFile(cell.file);
        RunState state;
        RunObserver quiet;
        RunCompression(store, dir / "single" / cell.file.filename(), cell.key.block,
            cell.key.targetPsnr, state, quiet);
        EXPECT_EQ(cell.step, state.QuantStep) << where;
        EXPECT_EQ(test::ReadBytes(KeptCompressedName(
                      request.keepFolder, cell.file, cell.key.block, cell.key.targetPsnr)),
            test::ReadBytes(state.CompressedFileName))
            << where;
        EXPECT_EQ(test::ReadBytes(KeptRestoredName(
                      request.keepFolder, cell.file, cell.key.block, cell.key.targetPsnr)),
            test::ReadBytes(state.RestoredFileName))
            << where;
        // EXPECT_EQ rather than near: the sweep and the single run must produce the same doubles.
        EXPECT_EQ(cell.entropyBits, IndexEntropyBits(state.StoredIndices)) << where;
        const RestorationQuality q = QualityOf(store, state.RestoredSamples);
        EXPECT_EQ(cell.segSnrDb, q.segSnrDb) << where;
        EXPECT_EQ(cell.segSnrP5Db, q.segSnrP5Db) << where;
        EXPECT_EQ(cell.segSnrMinDb, q.segSnrMinDb) << where;
        EXPECT_EQ(cell.lsdDb, q.lsdDb) << where;
        // Every source written here is expected to carry an 8000 Hz rate.
        EXPECT_EQ(cell.sampleRate, 8000) << where;
        EXPECT_EQ(cell.bandEntropyBits, IndexBandEntropyBits(state.StoredIndices, cell.key.block))
            << where;
        // The coder ran without archivers: its kept file is the run's indices coded, and checked.
        const auto coded
            = EncodeDctz(state.StoredIndices, cell.key.block, state.QuantStep, store.SourceHeader);
        EXPECT_EQ(test::ReadBytes(
                      KeptCoderName(request, cell.key.file, cell.key.block, cell.key.targetPsnr)),
            coded)
            << where;
        EXPECT_EQ(cell.coder.bytes, coded.size()) << where;
        EXPECT_TRUE(cell.coder.verified) << where;
        EXPECT_EQ(cell.coderRatioHundredths,
            RatioHundredths(cell.sourceBytes, static_cast<std::int64_t>(coded.size())))
            << where;
        if (cell.file.filename() == "silence.wav") {
            // Every index is 0: one symbol, no information, and the bound is the header alone.
            EXPECT_EQ(cell.entropyBits, 0.0) << where;
            // 3000 samples of 16 bits make 6000 data bytes after the 44-byte header. With no
            // payload, the bound's file is the header alone: 6044 / 44.
            EXPECT_EQ(cell.entropyRatioHundredths, RatioHundredths(44 + 6000, 44)) << where;
            // Restored without loss: every frame silent, the spectra equal.
            EXPECT_EQ(cell.segSnrDb, -10) << where;
            EXPECT_EQ(cell.lsdDb, 0) << where;
        }
        // No archivers were requested, so every archiver slot stays empty.
        for (const auto& archiver : cell.archivers)
            EXPECT_FALSE(archiver.has_value());
    }
}

// The same sweep runs under three SIMD limits and worker counts, each keeping files in its own
// folder. Every run must match the first in its cells' figures and in the bytes of every kept
// file.
TEST(Sweep, CellsAreTheSameWithEveryKernelFamilyAndThreadCount)
{
    test::TempDir dir;
    // Long enough for many pieces of the fused pass, with a partial last block.
    test::WriteBytes(dir / "tone.wav", test::CanonicalWav(test::ToneSamples(300001, 12000)));
    SweepRequest request;
    request.files = { dir / "tone.wav" };
    request.blocks = { 16, 4096 };
    request.targets = { 50, 25 };
    struct Setup {
        detail::Simd simd;
        int threads;
    };
    // Per run: the cells in report order, and the bytes of two kept files per cell (.dct, then
    // restored WAV).
    std::vector<std::pair<std::vector<SweepCell>, std::vector<std::vector<std::uint8_t>>>> results;
    for (const Setup setup : { Setup { detail::Simd::Avx512, 0 }, { detail::Simd::Avx2, 1 },
             { detail::Simd::Plain, 3 } }) {
        // Both settings are process-wide. They are put back to Avx512 and 0 after the loop, so
        // later tests do not inherit a narrower kernel or a fixed thread count.
        detail::LimitSimd(setup.simd);
        detail::SetWorkerCount(setup.threads);
        request.keepFolder = dir / ("kept" + std::to_string(results.size()));
        std::filesystem::create_directory(request.keepFolder);
        Recorder recorder;
        std::atomic<bool> stop { false };
        RunSweep(request, recorder, stop);
        std::vector<std::vector<std::uint8_t>> files;
        for (const SweepCell& c : recorder.cells) {
            files.push_back(test::ReadBytes(
                KeptCompressedName(request.keepFolder, c.file, c.key.block, c.key.targetPsnr)));
            files.push_back(test::ReadBytes(
                KeptRestoredName(request.keepFolder, c.file, c.key.block, c.key.targetPsnr)));
        }
        results.emplace_back(recorder.cells, std::move(files));
    }
    detail::LimitSimd(detail::Simd::Avx512);
    detail::SetWorkerCount(0);
    // Cells are compared index by index, so the report order must also agree between setups.
    for (std::size_t r = 1; r < results.size(); ++r) {
        ASSERT_EQ(results[r].first.size(), results[0].first.size());
        for (std::size_t i = 0; i < results[0].first.size(); ++i) {
            const SweepCell& a = results[0].first[i];
            const SweepCell& b = results[r].first[i];
            EXPECT_EQ(a.step, b.step) << r << " " << i;
            EXPECT_EQ(a.psnrDb, b.psnrDb) << r << " " << i;
            EXPECT_EQ(a.snrDb, b.snrDb) << r << " " << i;
            EXPECT_EQ(a.entropyBits, b.entropyBits) << r << " " << i;
            EXPECT_EQ(a.segSnrDb, b.segSnrDb) << r << " " << i;
            EXPECT_EQ(a.segSnrP5Db, b.segSnrP5Db) << r << " " << i;
            EXPECT_EQ(a.lsdDb, b.lsdDb) << r << " " << i;
        }
        EXPECT_EQ(results[r].second, results[0].second) << r;
    }
}

// With measureQuality on, and no keep folder, a cell's quality equals QualityOf on the samples
// that RestoredSamplesOf rebuilds for that block and target. With it off, segSNR and LSD stay NaN.
TEST(Sweep, QualityIsMeasuredOnTheRestoredSamplesWithoutKeptFilesOrNotAtAll)
{
    // A tone with a silent stretch in the middle, long enough for several pieces of the passes.
    std::vector<std::int16_t> samples = test::ToneSamples(90000, 12000);
    // Samples 30000 to 59999 are zeroed. The frames there are silent, and each cell's lowest
    // segmental SNR is expected to be -10.
    std::fill(samples.begin() + 30000, samples.begin() + 60000, 0);
    test::TempDir dir;
    test::WriteBytes(dir / "gap.wav", test::CanonicalWav(samples));
    const SampleStore store = ReadSourceFile(dir / "gap.wav");
    SweepRequest request;
    request.files = { dir / "gap.wav" };
    request.blocks = { 16, 1024 };
    request.targets = { 50, 15 };
    for (const bool measure : { true, false }) {
        request.measureQuality = measure;
        Recorder recorder;
        std::atomic<bool> stop { false };
        RunSweep(request, recorder, stop);
        ASSERT_EQ(recorder.cells.size(), 4u);
        for (const SweepCell& cell : recorder.cells) {
            const auto where = std::to_string(cell.key.block) + "/"
                + std::to_string(cell.key.targetPsnr) + (measure ? "" : " unmeasured");
            if (!measure) {
                // NaN marks quality that was not measured; the report writers turn it into empty
                // fields.
                EXPECT_TRUE(std::isnan(cell.segSnrDb) && std::isnan(cell.lsdDb)) << where;
                continue;
            }
            const RestorationQuality q
                = QualityOf(store, RestoredSamplesOf(store, cell.key.block, cell.key.targetPsnr));
            EXPECT_EQ(cell.segSnrDb, q.segSnrDb) << where;
            EXPECT_EQ(cell.lsdDb, q.lsdDb) << where;
            EXPECT_EQ(cell.segSnrMinDb, -10) << where; // the silent frames
            // The silent stretch must not make the means infinite or NaN.
            EXPECT_TRUE(std::isfinite(cell.segSnrDb) && std::isfinite(cell.lsdDb)) << where;
        }
    }
}

// A private temporary folder for the sweep's own folders, so that tests can count them without
// looking at the shared one.
class PrivateTmpdir {
public:
    // Saves TMPDIR if it is set, then points it at a fresh TempDir. setenv changes the whole
    // process's environment, so instances must nest within one test and never overlap across
    // threads.
    PrivateTmpdir()
    {
        if (const char* value = std::getenv("TMPDIR"))
            saved_ = value;
        setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    ~PrivateTmpdir()
    {
        if (saved_)
            setenv("TMPDIR", saved_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    const std::filesystem::path& path() const { return dir_.path(); }
    // Returns the folder's entry names, sorted and without those starting with dctlab-test-. An
    // empty result means the sweep left no folder or file of its own there.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        // The tests' own folders, made while this is the temporary folder, aside.
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
            if (!entry.path().filename().string().starts_with("dctlab-test-"))
                names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }

private:
    // Declared before saved_, so it exists before the constructor's body names it in TMPDIR. It is
    // destroyed after the destructor's body has already put TMPDIR back.
    test::TempDir dir_;
    std::optional<std::string> saved_;
};

// Writes a /bin/sh script with the given body and makes it executable with mode 0755.
void Program(const std::filesystem::path& path, const std::string& script)
{
    std::ofstream(path) << "#!/bin/sh\n" << script;
    chmod(path.c_str(), 0755);
}

// Returns the lines of a text file. A file that does not exist yet gives no lines, which the log
// polling relies on before any archiver has started.
std::vector<std::string> Lines(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A stop set before RunSweep is called: the summary says stopped, no cell is reported, and TMPDIR
// gets no folder even though an archiver was requested.
TEST(Sweep, AStopBeforeTheFirstCellRunsNothingAndLeavesNoFolder)
{
    const PrivateTmpdir tmp;
    test::TempDir dir;
    test::WriteBytes(dir / "tone.wav", test::CanonicalWav(test::ToneSamples(5000)));
    SweepRequest request;
    request.files = { dir / "tone.wav" };
    request.blocks = { 16 };
    request.targets = { 50 };
    request.archivers = { Archiver::Bzip };
    Recorder recorder;
    std::atomic<bool> stop { true };
    const SweepSummary summary = RunSweep(request, recorder, stop);
    EXPECT_TRUE(summary.stopped);
    EXPECT_TRUE(recorder.cells.empty());
    EXPECT_EQ(tmp.Entries(), std::vector<std::string> {});
}

// Each long pass, started with a stop already asked for, throws Stopped having run at most the
// pieces its threads had begun, and fills nothing further.
TEST(Sweep, LongPassesEndWithinAPieceOfAStop)
{
    // 2^21 samples: at least 32 pieces of 65536 values, enough for every pass to split its work.
    const auto samples = test::ToneSamples(1 << 21);
    const SampleStore store = test::StoreOf(samples);
    D1dou coefficients;
    NullProgress silent;
    const int block = 64;
    const int blockCount = BlockCountFor(store.Samples.size(), block);
    // Run without a stop scope, to get the coefficients and scan that the later passes share.
    const detail::CoefficientScan scan
        = detail::ForwardPass(store.Samples, block, blockCount, coefficients, silent);
    // The step search and fused pass below take this scan. It must report the fast path, or those
    // passes would not be the ones tested.
    ASSERT_TRUE(scan.fast);
    const double step = detail::SearchStep(coefficients, 15, silent, scan);

    std::atomic<int> calls { 0 };
    // Counts its calls and always asks to stop, so the first poll inside any pass throws Stopped.
    const detail::StopPredicate stopAtOnce = [&] {
        ++calls;
        return true;
    };
    // Counts the pieces of `piece` values that hold any nonzero value, that is, pieces some thread
    // has filled.
    const auto piecesLeft = [](std::span<const double> values, std::size_t piece) {
        std::size_t touched = 0;
        for (std::size_t begin = 0; begin < values.size(); begin += piece)
            touched += std::any_of(values.begin() + static_cast<std::ptrdiff_t>(begin),
                values.begin()
                    + static_cast<std::ptrdiff_t>(std::min(values.size(), begin + piece)),
                [](double v) { return v != 0; });
        return touched;
    };
    const struct {
        const char* name;
        std::function<void()> pass;
    } passes[] = {
        { "forward pass",
            [&] {
                D1dou out;
                try {
                    detail::ForwardPass(store.Samples, block, blockCount, out, silent);
                } catch (...) {
                    // Whether or not out was sized before the throw, no piece may hold a computed
                    // value, because the stop came before any piece began.
                    EXPECT_EQ(piecesLeft(out, 65536), 0u) << "no piece was begun";
                    throw;
                }
            } },
        { "step search", [&] { detail::SearchStep(coefficients, 15, silent, scan); } },
        { "fused quantize, restore and measure",
            [&] {
                D1SInt stored, restored;
                std::vector<std::uint64_t> histogram;
                detail::QuantizeRestoreAndMeasure(coefficients, store.Samples, step, block,
                    blockCount, &stored, &restored, histogram);
            } },
        { "slow path",
            [&] {
                D1Int q;
                double chosen = 0;
                // A default CoefficientScan is passed here instead of scan, for the pass named the
                // slow path.
                detail::QuantizeForRun(
                    coefficients, q, nullptr, 15, chosen, silent, detail::CoefficientScan {});
            } },
        { "reading the source", [&] { test::StoreOf(samples); } },
    };
    for (const auto& p : passes) {
        calls = 0;
        // The scope installs the predicate for this pass only and removes it when the iteration
        // ends.
        const detail::StopScope scope(&stopAtOnce);
        EXPECT_THROW(p.pass(), detail::Stopped) << p.name;
        // At least one call shows that the throw came from polling the predicate.
        EXPECT_GE(calls.load(), 1) << p.name;
    }
    // Without a scope nothing is polled and the passes run to their end.
    calls = 0;
    // The same search with no scope gives the same step as before and polls nothing.
    EXPECT_EQ(detail::SearchStep(coefficients, 15, silent, scan), step);
    EXPECT_EQ(calls.load(), 0);
}

// A stop asked for while the first cell's passes run ends the sweep before that cell is
// reported: the stop is seen inside the passes, not only between cells.
TEST(Sweep, AStopDuringTheFirstCellEndsItsPasses)
{
    // 2^20 samples, so reading the file takes several ranges of a million samples, each a point
    // where the stop is polled.
    test::TempDir dir;
    test::WriteBytes(dir / "tone.wav", test::CanonicalWav(test::ToneSamples(1 << 20)));
    SweepRequest request;
    request.files = { dir / "tone.wav" };
    request.blocks = { 16 };
    request.targets = { 15 };
    std::atomic<bool> stop { false };
    // Sets stop when the sweep announces the file. That is past any check made before the file, so
    // the stop must be caught while reading or inside the passes.
    class StopOnStart : public Recorder {
    public:
        explicit StopOnStart(std::atomic<bool>& stop)
            : stop_(stop)
        {
        }
        void FileStarted(const std::filesystem::path&, std::size_t) override { stop_ = true; }
        std::atomic<bool>& stop_;
    } recorder(stop);
    // StopPolls is a process-wide count; only its rise across this sweep is checked.
    const std::size_t pollsBefore = detail::StopPolls();
    const SweepSummary summary = RunSweep(request, recorder, stop);
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(summary.done, 0u);
    EXPECT_TRUE(recorder.cells.empty());
    // The file is read in ranges of a million samples: the stop is polled, and seen, at once.
    EXPECT_GE(detail::StopPolls(), pollsBefore + 1);
}

// Stand-ins for the archivers: each records its start in `log` and then does what a case asks.
struct FakeArchivers {
    // Folder holding the scripts and their shared log.
    test::TempDir bin;
    std::filesystem::path Log() const { return bin / "log"; }
    // Each non-null body becomes an executable named rar, rk or bzip, with a logging line put
    // first. A null body leaves no program of that name, which the search then reports as not
    // found.
    void Write(const char* rar, const char* rk, const char* bzip)
    {
        // Appends the program's basename and its shell pid ($$) to the log. The log path is
        // single-quoted in the script, so it must not contain a single quote.
        const std::string record = "echo \"$(basename \"$0\") $$\" >> '" + Log().string() + "'\n";
        for (const auto& [name, body] :
            { std::pair { "rar", rar }, { "rk", rk }, { "bzip", bzip } })
            if (body)
                Program(bin / name, record + body);
    }
    // Points the archiver search at bin.
    ArchiverSearch Search() const { return { bin.path(), false }; }
};

// A real bzip2 stream of the input, as the BZIP slot promises.
constexpr const char* kGoodBzip = "bzip2 -c \"$1\" > \"$1.bz2\"\n";

// For two cells, rar and rk fail while bzip succeeds with a real stream and is verified. Each
// failure is the cell's error text, and the other archivers go on. Archivers named twice still run
// once per cell.
TEST(Sweep, AnArchiverThatFailsIsThatCellsErrorAndTheOthersGoOn)
{
    const PrivateTmpdir tmp;
    test::TempDir dir;
    test::WriteBytes(dir / "tone.wav", test::CanonicalWav(test::ToneSamples(4000)));
    FakeArchivers fakes;
    const struct {
        const char* name;
        const char* rar;
        const char* rk;
        std::string rarError; // "" for ok
        std::string rkError;
    } cases[] = {
        // An archive left behind counts for nothing when the program says it failed.
        { "exit status", "echo x > \"$3\"; exit 2\n", "kill -KILL $$\n", "rar exited with status 2",
            "rk was killed by signal 9 (SIGKILL)" },
        { "missing", nullptr, "exit 0\n",
            "archiver program rar not found in " + fakes.bin.path().string(),
            "rk: File not found" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bin for each case, so a script from the previous case cannot remain.
        std::filesystem::remove_all(fakes.bin.path());
        std::filesystem::create_directory(fakes.bin.path());
        fakes.Write(c.rar, c.rk, kGoodBzip);
        SweepRequest request;
        request.files = { dir / "tone.wav" };
        request.blocks = { 64 };
        request.targets = { 40, 20 };
        // Named twice, run once.
        request.archivers
            = { Archiver::Rar, Archiver::Rk, Archiver::Bzip, Archiver::Bzip, Archiver::Rar };
        request.search = fakes.Search();
        request.jobs = 2;
        Recorder recorder;
        std::atomic<bool> stop { false };
        const SweepSummary summary = RunSweep(request, recorder, stop);
        ASSERT_EQ(recorder.cells.size(), 2u);
        // 2 cells × 2 failing archivers (rar and rk) = 4.
        EXPECT_EQ(summary.archiverFailures, 4u);
        for (const SweepCell& cell : recorder.cells) {
            const auto& rar = cell.archivers[static_cast<std::size_t>(Archiver::Rar)];
            const auto& rk = cell.archivers[static_cast<std::size_t>(Archiver::Rk)];
            const auto& bzip = cell.archivers[static_cast<std::size_t>(Archiver::Bzip)];
            // Each requested archiver fills its slot, whether it failed or not.
            ASSERT_TRUE(rar && rk && bzip);
            EXPECT_FALSE(rar->ok);
            EXPECT_EQ(rar->error, c.rarError);
            EXPECT_FALSE(rk->ok);
            EXPECT_EQ(rk->error, c.rkError);
            EXPECT_TRUE(bzip->ok) << bzip->error;
            EXPECT_TRUE(bzip->verified);
        }
        std::size_t bzips = 0;
        // Each bzip run logs exactly one line starting with its basename.
        for (const std::string& line : Lines(fakes.Log()))
            bzips += line.starts_with("bzip ");
        EXPECT_EQ(bzips, 2u) << "one bzip per cell";
        EXPECT_EQ(tmp.Entries(), std::vector<std::string> {});
    }
}

// An error in the middle of a sweep (here the observer's, on the second file) reaches the caller
// only after the queued archivers have been dropped and the running one killed.
TEST(Sweep, AnErrorMidSweepEndsTheArchiversBeforeItReachesTheCaller)
{
    const PrivateTmpdir tmp;
    test::TempDir dir;
    test::WriteBytes(dir / "a.wav", test::CanonicalWav(test::ToneSamples(4000)));
    test::WriteBytes(dir / "b.wav", test::CanonicalWav(test::ToneSamples(4000)));
    FakeArchivers fakes;
    // All three scripts exec sleep 30. exec keeps the pid, so the logged pid is the sleeping
    // process itself, and it is gone only if the sweep killed it.
    fakes.Write("exec sleep 30\n", "exec sleep 30\n", "exec sleep 30\n");
    SweepRequest request;
    request.files = { dir / "a.wav", dir / "b.wav" };
    request.blocks = { 64 };
    request.targets = { 40 };
    request.archivers = { Archiver::Rar, Archiver::Rk, Archiver::Bzip };
    request.search = fakes.Search();
    // One job: one archiver runs at a time, and the rest of a.wav's queue waits behind it.
    request.jobs = 1;
    class FailOnSecondFile : public Recorder {
    public:
        // Waits up to 5 s (500 × 10 ms) for the log to appear, that is, for a.wav's first archiver
        // to start, then throws from the sweep's thread.
        void FileStarted(const std::filesystem::path& file, std::size_t) override
        {
            if (file.filename() == "b.wav") {
                // Let the first archiver start, so that there is one to kill.
                for (int i = 0; i < 500 && !std::filesystem::exists(log); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                throw std::runtime_error("the observer failed");
            }
        }
        std::filesystem::path log;
    } recorder;
    recorder.log = fakes.Log();
    std::atomic<bool> stop { false };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(
        {
            try {
                RunSweep(request, recorder, stop);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "the observer failed");
                throw;
            }
        },
        std::runtime_error);
    const auto lines = Lines(fakes.Log());
    // One logged start means the two queued archivers were dropped, not run.
    EXPECT_EQ(lines.size(), 1u) << "the queued archivers never started";
    for (const std::string& line : lines) {
        // kill with signal 0 delivers nothing and fails once the process no longer exists.
        const pid_t pid = std::stoi(line.substr(line.find(' ') + 1));
        EXPECT_NE(::kill(pid, 0), 0) << "archiver " << line << " still running";
    }
    // Far less than one archiver's 30 s: it was killed, not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
    EXPECT_TRUE(recorder.cells.empty());
    EXPECT_EQ(tmp.Entries(), std::vector<std::string> {});
}

// An exception on one of the archivers' threads (the observer's, reporting a cell there) ends the
// sweep and reaches the caller instead of ending the process.
TEST(Sweep, AnExceptionOnAnArchiverThreadReachesTheCaller)
{
    const PrivateTmpdir tmp;
    test::TempDir dir;
    test::WriteBytes(dir / "a.wav", test::CanonicalWav(test::ToneSamples(4000)));
    FakeArchivers fakes;
    fakes.Write(nullptr, nullptr, kGoodBzip);
    SweepRequest request;
    request.files = { dir / "a.wav" };
    request.blocks = { 64, 256 };
    request.targets = { 40, 20 };
    request.archivers = { Archiver::Bzip };
    request.search = fakes.Search();
    // Two jobs over four cells, so CellDone may be called on an archiver thread; its exception
    // must still come out of RunSweep.
    request.jobs = 2;
    class FailingCellDone : public SweepObserver {
    public:
        // The exact type must reach the caller; the test expects bad_alloc, not an error that
        // wraps it.
        void CellDone(const SweepCell&) override { throw std::bad_alloc(); }
    } observer;
    std::atomic<bool> stop { false };
    EXPECT_THROW(RunSweep(request, observer, stop), std::bad_alloc);
    EXPECT_EQ(tmp.Entries(), std::vector<std::string> {});
}

// With eight jobs and thread creation refused from the fourth, RunSweep must throw an Error
// reporting how many threads started. It must not wait for threads that never began, and it must
// leave no folder.
TEST(Sweep, ThreadsTheSystemRefusesEndTheSweepWithAnErrorNotAHang)
{
    const PrivateTmpdir tmp;
    test::TempDir dir;
    test::WriteBytes(dir / "a.wav", test::CanonicalWav(test::ToneSamples(4000)));
    FakeArchivers fakes;
    fakes.Write(nullptr, nullptr, kGoodBzip);
    SweepRequest request;
    request.files = { dir / "a.wav" };
    request.blocks = { 64 };
    request.targets = { 40 };
    request.archivers = { Archiver::Bzip };
    request.search = fakes.Search();
    request.jobs = 8;
    // Makes the system refuse archiver threads from index 3 on, so three of the eight start, as
    // the message reports.
    detail::FailArchiverThreadsFrom(3);
    Recorder recorder;
    std::atomic<bool> stop { false };
    std::string error;
    try {
        RunSweep(request, recorder, stop);
    } catch (const Error& e) {
        error = e.what();
    }
    // Reset with -1 right after the sweep and before any check, so later tests get their threads.
    detail::FailArchiverThreadsFrom(-1);
    EXPECT_TRUE(error.starts_with("the system refused a thread for the archivers (3 of 8 started)"))
        << error;
    EXPECT_TRUE(recorder.cells.empty());
    EXPECT_EQ(tmp.Entries(), std::vector<std::string> {});
}

// TMPDIR names a missing path or a regular file. RunSweep must throw an Error that names the
// folder, the system's cause and TMPDIR, before any file is announced.
TEST(Sweep, ATemporaryFolderThatCannotBeMadeIsNamedBeforeTheFirstCell)
{
    test::TempDir dir;
    test::WriteBytes(dir / "a.wav", test::CanonicalWav(test::ToneSamples(4000)));
    test::WriteBytes(dir / "file", std::vector<std::uint8_t>(3, 0));
    const struct {
        std::filesystem::path tmpdir;
        std::string cause;
    } cases[] = {
        { dir / "missing", "No such file or directory" },
        { dir / "file", "Not a directory" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpdir);
        // Restores TMPDIR after each case; the setenv below replaces the private folder this sets.
        const PrivateTmpdir restore;
        setenv("TMPDIR", c.tmpdir.c_str(), 1);
        SweepRequest request;
        request.files = { dir / "a.wav" };
        request.blocks = { 64 };
        request.targets = { 40 };
        request.archivers = { Archiver::Bzip };
        class Started : public Recorder {
        public:
            void FileStarted(const std::filesystem::path&, std::size_t) override { ++files; }
            int files = 0;
        } recorder;
        std::atomic<bool> stop { false };
        std::string error;
        try {
            RunSweep(request, recorder, stop);
        } catch (const Error& e) {
            error = e.what();
        }
        EXPECT_EQ(error,
            "cannot make the sweep's temporary folder in " + c.tmpdir.string() + ": " + c.cause
                + " (TMPDIR chooses the folder)");
        // No FileStarted call: the temporary folder is made before the first file.
        EXPECT_EQ(recorder.files, 0);
    }
}

// Folders that killed sweeps left are removed by the next sweep that makes one, and nothing else:
// only a folder with the exact name a sweep gives, marked in its lock file as that folder, locked
// by no process and holding nothing but a sweep's own files. A folder of the user's with a
// sweep's prefix (a --keep folder, notes), a live sweep's, and one holding anything else stay.
TEST(Sweep, OnlyFoldersThatEndedSweepsProvablyMadeAreRemoved)
{
    // Each case makes a folder in the private TMPDIR; one sweep then runs, and afterwards each
    // folder's presence must match the case's removed flag.
    const PrivateTmpdir tmp;
    // A pid that is certainly gone: a child that has been waited for.
    const pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    waitpid(dead, nullptr, 0);
    const std::string deadPid = std::to_string(dead), livePid = std::to_string(getpid());
    // The exact lock content that marks a folder as a sweep's own. The cases below change it by
    // one byte, name another folder, or reach it through a link.
    const auto marker = [](const std::string& name) { return "dctlab sweep " + name + "\n"; };
    const auto bytes = [](const std::string& text) {
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    const struct {
        const char* what;
        std::string name;
        // Makes the folder's content, given its path and name.
        std::function<void(const std::filesystem::path&, const std::string&)> fill;
        bool removed;
    } cases[] = {
        { "an ended sweep's", "dctlab-sweep-" + deadPid + "-Ab3dE9",
            [&](const auto& at, const auto& name) {
                // A marked lock, a cell folder holding a .dct and a temporary archive name, and an
                // empty cell folder: only a sweep's own files.
                test::WriteBytes(at / "lock", bytes(marker(name)));
                std::filesystem::create_directory(at / "cell0");
                test::WriteBytes(at / "cell0" / "aCompress.dct", bytes("ab"));
                // Hidden .tmp archive names of this shape count as a sweep's files.
                test::WriteBytes(at / "cell0" / ".aCompress.rar.0123456789abcdef.tmp", bytes("c"));
                std::filesystem::create_directory(at / "cell12");
            },
            true },
        { "an ended sweep's whose pid lives on", "dctlab-sweep-" + livePid + "-zzzzzz",
            [&](const auto& at, const auto& name) {
                // The name carries this live process's pid, yet no lock is held on it, so the
                // folder is removed: the held lock, not the pid, marks a live sweep.
                test::WriteBytes(at / "lock", bytes(marker(name)));
            },
            true },
        { "a live sweep's", "dctlab-sweep-" + livePid + "-locked",
            [&](const auto& at, const auto& name) {
                // This lock is held with flock across the sweep below, so the folder stays.
                test::WriteBytes(at / "lock", bytes(marker(name)));
            },
            false },
        { "a --keep folder of the user's", "dctlab-sweep-2024-results",
            [&](const auto& at, const auto&) {
                test::WriteBytes(at / "a_b64_p40Compress.dct", bytes("mine"));
            },
            false },
        { "notes in a sweep's name shape", "dctlab-sweep-" + deadPid + "-notes1",
            [&](const auto& at, const auto&) { test::WriteBytes(at / "notes.txt", bytes("mine")); },
            false },
        { "a lock file without the marker", "dctlab-sweep-" + deadPid + "-nomark",
            [&](const auto& at, const auto&) { test::WriteBytes(at / "lock", {}); }, false },
        { "another folder's marker", "dctlab-sweep-" + deadPid + "-copied",
            [&](const auto& at, const auto&) {
                // The marker names a different folder, so it does not mark this one.
                test::WriteBytes(at / "lock", bytes(marker("dctlab-sweep-1-Ab3dE9")));
            },
            false },
        { "the marker and more", "dctlab-sweep-" + deadPid + "-longer",
            [&](const auto& at, const auto& name) {
                // One byte after the marker is enough to keep the folder.
                test::WriteBytes(at / "lock", bytes(marker(name) + "x"));
            },
            false },
        { "a marked lock that is a link", "dctlab-sweep-" + deadPid + "-linked",
            [&](const auto& at, const auto& name) {
                test::WriteBytes(at / "marker", bytes(marker(name)));
                // lock is a symbolic link to a correctly marked file; such a folder stays.
                std::filesystem::create_symlink(at / "marker", at / "lock");
            },
            false },
        { "a user's file beside the lock", "dctlab-sweep-" + deadPid + "-extras",
            [&](const auto& at, const auto& name) {
                test::WriteBytes(at / "lock", bytes(marker(name)));
                test::WriteBytes(at / "notes.txt", bytes("mine"));
            },
            false },
        { "a folder inside a cell", "dctlab-sweep-" + deadPid + "-nested",
            [&](const auto& at, const auto& name) {
                test::WriteBytes(at / "lock", bytes(marker(name)));
                // A folder inside a cell is not one of a sweep's files, so the whole folder stays.
                std::filesystem::create_directories(at / "cell0" / "mine");
            },
            false },
        { "a link inside a cell", "dctlab-sweep-" + deadPid + "-cellln",
            [&](const auto& at, const auto& name) {
                test::WriteBytes(at / "lock", bytes(marker(name)));
                std::filesystem::create_directory(at / "cell0");
                // A link inside a cell keeps the folder, even with a correct marker.
                std::filesystem::create_symlink("/", at / "cell0" / "root");
            },
            false },
        { "killed before its marker", "dctlab-sweep-" + deadPid + "-nolock",
            [&](const auto& at, const auto&) { test::WriteBytes(at / "lock.new", {}); }, false },
        { "a leading zero", "dctlab-sweep-0" + deadPid + "-Ab3dE9",
            [&](const auto& at, const auto& name) {
                // The pid is written with a leading zero, not in the form a sweep gives it, so the
                // name does not match.
                test::WriteBytes(at / "lock", bytes(marker(name)));
            },
            false },
        { "no pid", "dctlab-sweep-old",
            [&](const auto& at, const auto& name) {
                test::WriteBytes(at / "lock", bytes(marker(name)));
            },
            false },
    };
    // A plain file of the user's directly in TMPDIR must survive as well.
    std::vector<std::string> kept { "other" };
    test::WriteBytes(tmp.path() / "other", bytes("mine"));
    for (const auto& c : cases) {
        std::filesystem::create_directory(tmp.path() / c.name);
        c.fill(tmp.path() / c.name, c.name);
        if (!c.removed)
            kept.push_back(c.name);
    }
    std::ranges::sort(kept);
    // Holds an exclusive flock on the live case's lock for the whole sweep. O_CLOEXEC keeps the
    // descriptor, and so the lock, out of the archiver programs the sweep starts.
    const int held = ::open((tmp.path() / ("dctlab-sweep-" + livePid + "-locked") / "lock").c_str(),
        O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    test::TempDir dir;
    test::WriteBytes(dir / "a.wav", test::CanonicalWav(test::ToneSamples(4000)));
    FakeArchivers fakes;
    fakes.Write(nullptr, nullptr, kGoodBzip);
    SweepRequest request;
    request.files = { dir / "a.wav" };
    request.blocks = { 64 };
    request.targets = { 40 };
    request.archivers = { Archiver::Bzip };
    request.search = fakes.Search();
    Recorder recorder;
    std::atomic<bool> stop { false };
    // The sweep makes its own folder, which cleans the stale ones, and it removes its own folder
    // at the end.
    RunSweep(request, recorder, stop);
    ::close(held);
    EXPECT_EQ(recorder.cells.size(), 1u);
    // Only the kept cases and other remain; the sweep's own folder is gone too.
    EXPECT_EQ(tmp.Entries(), kept);
    for (const auto& c : cases)
        EXPECT_EQ(!std::filesystem::exists(tmp.path() / c.name), c.removed) << c.what;
}

// A file whose outputs would have names too long for their folder is skipped, named, and the
// other files are swept.
TEST(Sweep, AFileWithOutputNamesTooLongIsSkippedAndTheOthersSwept)
{
    const PrivateTmpdir tmp;
    test::TempDir dir;
    // 250 bytes: the file itself fits, its "<base>Compress.dct.bz2" (or kept names) do not.
    const std::string longName = std::string(246, 'n') + ".wav";
    test::WriteBytes(dir / longName, test::CanonicalWav(test::ToneSamples(4000)));
    test::WriteBytes(dir / "a.wav", test::CanonicalWav(test::ToneSamples(4000)));
    FakeArchivers fakes;
    fakes.Write(nullptr, nullptr, kGoodBzip);
    // Without a keep folder, the long name fails in the temporary .dct that bzip would archive.
    // With one, it fails in the kept names.
    for (const bool keep : { false, true }) {
        SCOPED_TRACE(keep ? "kept files" : "the temporary .dct");
        SweepRequest request;
        request.files = { dir / longName, dir / "a.wav" };
        request.blocks = { 64 };
        request.targets = { 40 };
        if (keep) {
            request.keepFolder = dir / "kept";
            std::filesystem::create_directories(request.keepFolder);
        } else {
            request.archivers = { Archiver::Bzip };
            request.search = fakes.Search();
        }
        Recorder recorder;
        std::atomic<bool> stop { false };
        const SweepSummary summary = RunSweep(request, recorder, stop);
        ASSERT_EQ(recorder.cells.size(), 1u);
        EXPECT_EQ(recorder.cells[0].file.filename(), "a.wav");
        EXPECT_EQ(summary.skipped, 1u);
        ASSERT_EQ(recorder.skipped.size(), 1u);
        const std::string& reason = recorder.skipped[0];
        // The reason quotes the output name that would be too long: the kept form carries
        // _b64_p40, the temporary one Compress.dct.
        EXPECT_TRUE(reason.starts_with(longName + ": output name too long (")) << reason;
        EXPECT_NE(reason.find(std::string(246, 'n') + (keep ? "_b64_p40" : "Compress.dct")),
            std::string::npos)
            << reason;
    }
    EXPECT_EQ(tmp.Entries(), std::vector<std::string> {});
}

// Two sources with one name in different folders keep two pairs, each its own file's.
TEST(Sweep, SameNamedSourcesKeepDistinctPairs)
{
    // Four sources share the base x, one of them as the literal x~2. Each keeps its own pair under
    // a distinct base, and the kept bytes must equal a lone run of that same source.
    test::TempDir dir;
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    std::filesystem::create_directories(dir / "c");
    test::WriteBytes(dir / "a" / "x.wav", test::CanonicalWav(test::ToneSamples(4000, 3000)));
    test::WriteBytes(dir / "b" / "x.wav", test::CanonicalWav(test::NoiseSamples(4000)));
    test::WriteBytes(dir / "c" / "x.wav", test::CanonicalWav(test::ToneSamples(5000, 9000)));
    test::WriteBytes(dir / "x~2.wav", test::CanonicalWav(test::ToneSamples(3000, 100)));
    SweepRequest request;
    request.files
        = { dir / "a" / "x.wav", dir / "b" / "x.wav", dir / "x~2.wav", dir / "c" / "x.wav" };
    // Bases are given in list order, and a suffix taken by a source's own name is skipped. The
    // first x keeps x, x~2.wav keeps x~2, and the other two x become x~3 and x~4.
    EXPECT_EQ(KeptBases(request.files), (std::vector<std::string> { "x", "x~3", "x~2", "x~4" }));
    request.blocks = { 64 };
    request.targets = { 40 };
    request.keepFolder = dir / "kept";
    std::filesystem::create_directories(request.keepFolder);
    std::filesystem::create_directories(dir / "single");
    Recorder recorder;
    std::atomic<bool> stop { false };
    RunSweep(request, recorder, stop);
    ASSERT_EQ(recorder.cells.size(), 4u);
    for (const SweepCell& cell : recorder.cells) {
        const SampleStore store = ReadSourceFile(cell.file);
        RunState state;
        RunObserver quiet;
        // A fresh single folder for each cell: three sources share the name x.wav, so their
        // outputs there would replace each other.
        std::filesystem::remove_all(dir / "single");
        std::filesystem::create_directories(dir / "single");
        RunCompression(store, dir / "single" / cell.file.filename(), 64, 40, state, quiet);
        // Naming by request and file index goes through the unique bases, not the file name.
        EXPECT_EQ(test::ReadBytes(KeptCompressedName(request, cell.key.file, 64, 40)),
            test::ReadBytes(state.CompressedFileName))
            << cell.file;
        EXPECT_EQ(test::ReadBytes(KeptRestoredName(request, cell.key.file, 64, 40)),
            test::ReadBytes(state.RestoredFileName))
            << cell.file;
    }
    // Each of the four cells keeps its .dct, restored WAV and .dctz.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(request.keepFolder),
                  std::filesystem::directory_iterator()),
        12);
}

// A pair that cannot be placed whole is not placed at all: the earlier pair stays as it was.
TEST(Sweep, AKeptPairThatCannotBeWrittenWholeLeavesTheEarlierPair)
{
    // An earlier .dct sits under the kept name, and a folder stands where the restored WAV would
    // go. The sweep must throw an error naming that path and leave the earlier .dct byte for byte.
    test::TempDir dir;
    test::WriteBytes(dir / "a.wav", test::CanonicalWav(test::ToneSamples(4000)));
    SweepRequest request;
    request.files = { dir / "a.wav" };
    request.blocks = { 64 };
    request.targets = { 40 };
    request.keepFolder = dir / "kept";
    std::filesystem::create_directories(request.keepFolder);
    const auto dct = KeptCompressedName(request, 0, 64, 40);
    const auto wav = KeptRestoredName(request, 0, 64, 40);
    // Five 'o' bytes, to tell the earlier .dct from anything the sweep would write.
    test::WriteBytes(dct, std::vector<std::uint8_t>(5, 'o'));
    std::filesystem::create_directory(wav); // in the way of the restored file
    Recorder recorder;
    std::atomic<bool> stop { false };
    std::string error;
    try {
        RunSweep(request, recorder, stop);
    } catch (const Error& e) {
        error = e.what();
    }
    // The error names the restored file's kept path, and the .dct beside it still holds its old
    // bytes, so neither half of the pair was moved in.
    EXPECT_TRUE(error.starts_with("cannot keep " + wav.string() + ": ")) << error;
    EXPECT_EQ(test::ReadBytes(dct), std::vector<std::uint8_t>(5, 'o'));
    EXPECT_TRUE(recorder.cells.empty());
}

// A sweep stopped while a cell's archivers run keeps the files of exactly the cells it reported:
// a cell's kept files take their names when the cell is reported, never before.
TEST(Sweep, AStoppedSweepKeepsTheFilesOfExactlyTheCellsItReported)
{
    // For 0, 1 and 2 finished cells, the stop comes while the next cell's bzip is running. The
    // keep folder must then hold exactly the three files of each reported cell.
    const PrivateTmpdir tmp;
    test::TempDir dir;
    test::WriteBytes(dir / "a.wav", test::CanonicalWav(test::ToneSamples(4000)));
    for (const int finished : { 0, 1, 2 }) {
        SCOPED_TRACE(std::to_string(finished) + " cells finished before the stop");
        FakeArchivers fakes;
        // bzip runs are counted in the log (each records itself first): the first `finished`
        // leave a real archive, the next one waits to be killed by the stop.
        const std::string wait = "[ $(wc -l < '" + fakes.Log().string() + "') -gt "
            + std::to_string(finished) + " ] && exec sleep 30\n";
        // Each bzip run counts the log's lines after logging itself. With finished = 1, the first
        // run sees 1 line and writes a real stream; the second sees 2, which is more than 1, and
        // sleeps until the stop kills it.
        fakes.Write(nullptr, nullptr, (wait + kGoodBzip).c_str());
        SweepRequest request;
        request.files = { dir / "a.wav" };
        request.blocks = { 64 };
        request.targets = { 40, 30, 20, 15 };
        request.archivers = { Archiver::Bzip };
        request.search = fakes.Search();
        // One job, so the cells' archivers run one after another and the log's line count follows
        // the cells finished.
        request.jobs = 1;
        request.keepFolder = dir / ("kept" + std::to_string(finished));
        std::filesystem::create_directories(request.keepFolder);
        Recorder recorder;
        std::atomic<bool> stop { false };
        // Stops once the archiver of the cell after the finished ones has started; by then that
        // cell's files and the next cell's are written, unnamed.
        std::jthread stopper([&](std::stop_token done) {
            // Polls the log every 5 ms until the (finished + 1)th bzip has logged, then sets stop.
            // request_stop ends the wait if the sweep returns first.
            while (!done.stop_requested()
                && Lines(fakes.Log()).size() < static_cast<std::size_t>(finished) + 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            stop = true;
        });
        const SweepSummary summary = RunSweep(request, recorder, stop);
        // Ended and joined before the checks, so nothing writes stop while the results are read.
        stopper.request_stop();
        stopper.join();
        EXPECT_TRUE(summary.stopped);
        ASSERT_EQ(recorder.cells.size(), static_cast<std::size_t>(finished));
        std::vector<std::filesystem::path> want;
        // Three kept files per reported cell: .dct, restored WAV and coder file. No file of an
        // unreported cell may appear under its kept name.
        for (const SweepCell& cell : recorder.cells)
            for (const auto& name : { KeptCompressedName(request, 0, 64, cell.key.targetPsnr),
                     KeptRestoredName(request, 0, 64, cell.key.targetPsnr),
                     KeptCoderName(request, 0, 64, cell.key.targetPsnr) })
                want.push_back(name);
        std::vector<std::filesystem::path> kept;
        for (const auto& entry : std::filesystem::directory_iterator(request.keepFolder))
            kept.push_back(entry.path());
        std::ranges::sort(want);
        std::ranges::sort(kept);
        EXPECT_EQ(kept, want);
        EXPECT_EQ(tmp.Entries(), std::vector<std::string> {});
    }
}

} // namespace
} // namespace dctlab
