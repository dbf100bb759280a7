// The fast core against the plain coder of reference_coder.h: every coefficient, index, step,
// restored sample, file byte and gauge call must be the same, bit for bit.
#include "reference_coder.h"

#include "dctlab/compression_run.h"
#include "dctlab/dct.h"
#include "dctlab/error.h"
#include "dctlab/quantizer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace dctlab {
namespace {

// The gauge calls in order: a maximum as -1 - value, a progress as the value itself.
class GaugeLog : public RunObserver {
public:
    void SetMaxValue(int value) override
    {
        RunObserver::SetMaxValue(value);
        calls.push_back(-1 - value);
    }
    void SetProgress(int value) override { calls.push_back(value); }
    std::vector<int> calls;
};

// Same bits, not merely equal values: -0 and +0 differ, and so do two NaNs of another payload.
template <typename T> std::optional<std::size_t> FirstBitDifference(const T& a, const T& b)
{
    if (a.size() != b.size())
        return std::min(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof a[i]) != 0)
            return i;
    }
    return std::nullopt;
}

#define EXPECT_SAME_BITS(a, b)                                                                     \
    do {                                                                                           \
        const auto at = FirstBitDifference(a, b);                                                  \
        EXPECT_FALSE(at) << #a << " differs first at " << *at << " of " << (a).size() << " / "     \
                         << (b).size();                                                            \
    } while (0)

template <typename T>
std::vector<std::uint8_t> FileOf(const SampleStore& store, const std::vector<T>& body)
{
    std::vector<std::uint8_t> bytes(store.SourceHeader.begin(), store.SourceHeader.end());
    const std::size_t count
        = std::min<std::size_t>(HeaderDataSize(store.SourceHeader), body.size() * sizeof(T));
    const auto* p = reinterpret_cast<const std::uint8_t*>(body.data());
    bytes.insert(bytes.end(), p, p + count);
    return bytes;
}

// Runs both coders on `store` for every block size and target and compares everything.
void ExpectSameRunsEverywhere(const SampleStore& store)
{
    test::TempDir dir;
    RunState state;
    for (int block : kBlockSizes) {
        if (BlockCountFor(store.Samples.size(), block) < 1)
            continue;
        for (const QuantTarget& row : QuantTargets()) {
            SCOPED_TRACE(
                "block " + std::to_string(block) + ", target " + std::to_string(row.targetPsnr));
            GaugeLog fast, plain;
            RunCompression(store, dir / "a.wav", block, row.targetPsnr, state, fast);
            const reference::RunArrays expected
                = reference::Run(store.Samples, block, row.targetPsnr, plain);

            EXPECT_EQ(state.BlockCount, expected.BlockCount);
            EXPECT_SAME_BITS(state.Coefficients, expected.Coefficients);
            EXPECT_SAME_BITS(state.QuantIndices, expected.QuantIndices);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(state.QuantStep),
                std::bit_cast<std::uint64_t>(expected.QuantStep));
            EXPECT_SAME_BITS(state.StoredIndices, expected.StoredIndices);
            EXPECT_SAME_BITS(state.DequantCoefficients, expected.DequantCoefficients);
            EXPECT_SAME_BITS(state.RestoredSamples, expected.RestoredSamples);
            EXPECT_EQ(fast.calls, plain.calls);
            EXPECT_EQ(
                test::ReadBytes(state.CompressedFileName), FileOf(store, expected.StoredIndices));
            EXPECT_EQ(
                test::ReadBytes(state.RestoredFileName), FileOf(store, expected.RestoredSamples));
            if (testing::Test::HasFailure())
                return;
        }
    }
}

SampleStore FirstSeconds(SampleStore store, double seconds)
{
    const auto rate = HeaderFormat(store.SourceHeader).sampleRate;
    const auto keep = std::min(store.Samples.size(), static_cast<std::size_t>(seconds * rate));
    store.Samples.resize(keep);
    store.SourceWords.resize(keep);
    return store;
}

class RealAudio : public testing::TestWithParam<const char*> { };

TEST_P(RealAudio, FastRunGivesTheReferenceBitsForEveryBlockSizeAndTarget)
{
    const auto dir = test::TestdataDir();
    if (!dir)
        GTEST_SKIP() << "DCTLAB_TESTDATA is not set or missing";
    const auto path = *dir / GetParam();
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << path << " is missing";
    // Ten seconds of the long recording keep the plain coder's share of the test short.
    ExpectSameRunsEverywhere(FirstSeconds(ReadSourceFile(path), 10));
}

INSTANTIATE_TEST_SUITE_P(Recordings, RealAudio,
    testing::Values("real_speech_espeak_60s.wav", "real_alsa_Front_Center.wav",
        "tool_ffmpeg_LIST_Front_Left.wav"),
    [](const auto& recording) { return std::string(recording.param).substr(0, 15); });

} // namespace
} // namespace dctlab
