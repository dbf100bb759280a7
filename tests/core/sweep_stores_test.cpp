// A sweep handed samples already in memory computes its cells from them and does not read the
// file again; files without a given store are read from disk as before.
#include "dctlab/sweep.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <tuple>

namespace dctlab {
namespace {

class Collector : public SweepObserver {
public:
    void CellDone(const SweepCell& cell) override { cells.push_back(cell); }
    void CellsSkipped(
        const std::filesystem::path& file, const std::string&, std::size_t count) override
    {
        skipped.emplace_back(file.filename().string(), count);
    }
    std::vector<SweepCell> cells;
    std::vector<std::pair<std::string, std::size_t>> skipped;
};

TEST(SweepStores, GivenSamplesAreUsedInsteadOfTheFileAndTheRestAreRead)
{
    test::TempDir dir;
    const auto tone = test::ToneSamples(20000);
    const auto noise = test::NoiseSamples(9000, 7);
    test::WriteBytes(dir / "a.wav", test::CanonicalWav(tone));
    // On disk b.wav is too short for any cell; the store given for it is what was swept.
    test::WriteBytes(dir / "b.wav", test::CanonicalWav(std::vector<std::int16_t>(10, 3)));
    test::WriteBytes(dir / "reference.wav", test::CanonicalWav(noise));

    SweepRequest request;
    // a.wav: a null entry; b.wav: given; missing.wav: past the end of stores, so read (and
    // refused, being absent).
    request.files = { dir / "a.wav", dir / "b.wav", dir / "missing.wav" };
    request.stores = { nullptr, std::make_shared<const SampleStore>(test::StoreOf(noise)) };
    request.blocks = { 64 };
    request.targets = { 40, 20 };
    Collector given;
    std::atomic<bool> stop { false };
    const SweepSummary summary = RunSweep(request, given, stop);
    EXPECT_EQ(summary.done, 4u);
    EXPECT_EQ(
        given.skipped, (std::vector<std::pair<std::string, std::size_t>> { { "missing.wav", 2 } }));

    // The same cells swept from files holding the same samples.
    SweepRequest fromDisk;
    fromDisk.files = { dir / "a.wav", dir / "reference.wav" };
    fromDisk.blocks = request.blocks;
    fromDisk.targets = request.targets;
    Collector read;
    RunSweep(fromDisk, read, stop);
    ASSERT_EQ(given.cells.size(), 4u);
    ASSERT_EQ(read.cells.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const SweepCell& g = given.cells[i];
        const SweepCell& r = read.cells[i];
        EXPECT_EQ(g.file.filename(), i < 2 ? "a.wav" : "b.wav");
        EXPECT_EQ(std::tie(g.samples, g.sourceBytes, g.step, g.psnrDb, g.snrDb, g.entropyBits),
            std::tie(r.samples, r.sourceBytes, r.step, r.psnrDb, r.snrDb, r.entropyBits))
            << i;
    }
    EXPECT_EQ(given.cells[2].samples, noise.size());
}

// The explorer rebuilds a selected cell on a thread of its own and drops it when another is
// selected: a stop ends the rebuild with no samples, and without one the samples are the run's.
TEST(SweepStores, ARebuildStopsOnRequestAndOtherwiseGivesTheCell)
{
    const SampleStore store = test::StoreOf(test::NoiseSamples(50000, 3));
    std::atomic<bool> stop { true };
    EXPECT_TRUE(RestoredSamplesOf(store, 256, 35, &stop).empty());
    stop = false;
    const D1SInt free = RestoredSamplesOf(store, 256, 35);
    EXPECT_EQ(RestoredSamplesOf(store, 256, 35, &stop), free);
    EXPECT_FALSE(free.empty());
}

} // namespace
} // namespace dctlab
