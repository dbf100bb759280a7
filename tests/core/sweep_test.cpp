#include "dctlab/compression_run.h"
#include "dctlab/measures.h"
#include "dctlab/sweep.h"
#include "parallel.h"
#include "simd.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace dctlab {
namespace {

TEST(IndexEntropy, MatchesHandCountedHistograms)
{
    struct Case {
        const char* name;
        std::vector<std::int16_t> values;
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
    for (const Case& c : cases)
        EXPECT_NEAR(IndexEntropyBits(c.values), c.bits, 1e-12) << c.name;
}

TEST(IndexEntropy, BoundRoundsThePayloadUpAndTheRatioLikeTheReport)
{
    // 1.5 bits * 8 values = 12 bits -> 2 bytes; 1044 / 46 = 22.6956... -> 22.70.
    EXPECT_EQ(EntropyBoundHundredths(1044, 1.5, 8), 2270);
    // 1 bit * 9 values = 9 bits -> 2 bytes, not 1.125.
    EXPECT_EQ(EntropyBoundHundredths(92, 1.0, 9), 200);
    // Silence: the bound is the header alone.
    EXPECT_EQ(EntropyBoundHundredths(44 + 2000, 0.0, 1000), RatioHundredths(2044, 44));
}

TEST(SweepCells, ShardsAreDisjointAndAddUpToTheWholeList)
{
    SweepRequest request;
    request.files = { "a.wav", "b.wav" };
    request.blocks = { 4096, 16, 256, 16 }; // order and duplicates do not matter
    request.targets = { 15, 50, 35 };
    const auto whole = SweepCells(request);
    ASSERT_EQ(whole.size(), 2u * 3 * 3);
    EXPECT_EQ(
        std::tie(whole[0].file, whole[0].block, whole[0].targetPsnr), std::make_tuple(0, 16, 50));
    EXPECT_EQ(std::tie(whole[1].block, whole[1].targetPsnr), std::make_tuple(16, 35));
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

    for (auto [index, count] : { std::pair { 0, 2 }, { 3, 2 }, { 1, 0 } }) {
        request.shardIndex = index;
        request.shardCount = count;
        EXPECT_THROW(SweepCells(request), std::invalid_argument) << index << "/" << count;
    }
}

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
        EXPECT_EQ(cell.entropyBits, IndexEntropyBits(state.StoredIndices)) << where;
        if (cell.file.filename() == "silence.wav") {
            // Every index is 0: one symbol, no information, and the bound is the header alone.
            EXPECT_EQ(cell.entropyBits, 0.0) << where;
            EXPECT_EQ(cell.entropyRatioHundredths, RatioHundredths(44 + 6000, 44)) << where;
        }
        for (const auto& archiver : cell.archivers)
            EXPECT_FALSE(archiver.has_value());
    }
}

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
    std::vector<std::pair<std::vector<SweepCell>, std::vector<std::vector<std::uint8_t>>>> results;
    for (const Setup setup : { Setup { detail::Simd::Avx512, 0 }, { detail::Simd::Avx2, 1 },
             { detail::Simd::Plain, 3 } }) {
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
    for (std::size_t r = 1; r < results.size(); ++r) {
        ASSERT_EQ(results[r].first.size(), results[0].first.size());
        for (std::size_t i = 0; i < results[0].first.size(); ++i) {
            const SweepCell& a = results[0].first[i];
            const SweepCell& b = results[r].first[i];
            EXPECT_EQ(a.step, b.step) << r << " " << i;
            EXPECT_EQ(a.psnrDb, b.psnrDb) << r << " " << i;
            EXPECT_EQ(a.snrDb, b.snrDb) << r << " " << i;
            EXPECT_EQ(a.entropyBits, b.entropyBits) << r << " " << i;
        }
        EXPECT_EQ(results[r].second, results[0].second) << r;
    }
}

TEST(Sweep, AStopBeforeTheFirstCellRunsNothingAndLeavesNoFolder)
{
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
    for (const auto& entry :
        std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("dctlab-sweep-")) << entry.path();
}

} // namespace
} // namespace dctlab
