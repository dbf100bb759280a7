// The fast core against the plain coder of reference_coder.h: every coefficient, index, step,
// restored sample, file byte and gauge call must be the same, bit for bit, with every kernel
// family this processor runs and with any number of threads.
#include "reference_coder.h"

#include "coding/step_search.h"
#include "common/parallel.h"
#include "common/simd.h"
#include "dctlab/compression_run.h"
#include "dctlab/dct.h"
#include "dctlab/error.h"
#include "dctlab/quantizer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dctlab {
namespace {

using detail::Simd;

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

// The ways the fast core can run here: each kernel family the processor has, on the default
// number of threads, on one and on three.
struct Setup {
    Simd simd;
    int threads; // 0: the hardware's
    std::string Name() const
    {
        const char* names[] = { "plain", "AVX2", "AVX-512" };
        return std::string(names[static_cast<int>(simd)]) + " kernels, "
            + (threads ? std::to_string(threads) : std::string("all")) + " threads";
    }
};

std::vector<Setup> Setups()
{
    detail::LimitSimd(Simd::Avx512);
    const Simd best = detail::ActiveSimd();
    std::vector<Setup> setups { { best, 0 } };
    if (best >= Simd::Avx2)
        setups.push_back({ Simd::Avx2, 1 });
    if (best >= Simd::Avx512)
        setups.push_back({ Simd::Avx2, 0 });
    setups.push_back({ Simd::Plain, 3 });
    return setups;
}

// Runs `check` once in every setup, restoring the defaults afterwards.
void InEverySetup(const std::function<void()>& check)
{
    for (const Setup& setup : Setups()) {
        SCOPED_TRACE(setup.Name());
        detail::LimitSimd(setup.simd);
        detail::SetWorkerCount(setup.threads);
        check();
        detail::LimitSimd(Simd::Avx512);
        detail::SetWorkerCount(0);
        if (testing::Test::HasFailure())
            return;
    }
}

// ---- Whole runs on real audio ----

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

// Runs both coders on `store` for each of `blocks` and every target and compares everything.
void ExpectSameRunsEverywhere(const SampleStore& store, std::span<const int> blocks = kBlockSizes)
{
    test::TempDir dir;
    RunState state;
    for (int block : blocks) {
        if (BlockCountFor(store.Samples.size(), block) < 1)
            continue;
        for (const QuantTarget& row : QuantTargets()) {
            SCOPED_TRACE(
                "block " + std::to_string(block) + ", target " + std::to_string(row.targetPsnr));
            GaugeLog plain;
            const reference::RunArrays expected
                = reference::Run(store.Samples, block, row.targetPsnr, plain);
            InEverySetup([&] {
                GaugeLog fast;
                RunCompression(store, dir / "a.wav", block, row.targetPsnr, state, fast);
                EXPECT_EQ(state.BlockCount, expected.BlockCount);
                EXPECT_SAME_BITS(state.Coefficients, expected.Coefficients);
                EXPECT_SAME_BITS(state.QuantIndices, expected.QuantIndices);
                EXPECT_EQ(std::bit_cast<std::uint64_t>(state.QuantStep),
                    std::bit_cast<std::uint64_t>(expected.QuantStep));
                EXPECT_SAME_BITS(state.StoredIndices, expected.StoredIndices);
                EXPECT_SAME_BITS(state.DequantCoefficients, expected.DequantCoefficients);
                EXPECT_SAME_BITS(state.RestoredSamples, expected.RestoredSamples);
                EXPECT_EQ(fast.calls, plain.calls);
                EXPECT_EQ(test::ReadBytes(state.CompressedFileName),
                    FileOf(store, expected.StoredIndices));
                EXPECT_EQ(test::ReadBytes(state.RestoredFileName),
                    FileOf(store, expected.RestoredSamples));
            });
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

// The sanitizer build looks for memory faults, which a few seconds of each signal reach as well
// as the whole; the optimised build compares the whole excerpts, so every comparison still runs
// in full in one of the two suites.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kRecordingSeconds = 0.5;
constexpr std::size_t kGeneratedSamples = 25000;
#else
constexpr double kRecordingSeconds = 10;
constexpr std::size_t kGeneratedSamples = 200000;
#endif

class RealAudio : public testing::TestWithParam<const char*> { };

// The recording, or, where the recordings are not there (a clone without them), a generated
// signal of the same kind in its place, so that the strongest comparison never goes missing.
TEST_P(RealAudio, FastRunGivesTheReferenceBitsForEveryBlockSizeAndTarget)
{
    const auto dir = test::TestdataDir();
    const auto path = dir ? *dir / GetParam() : std::filesystem::path();
    if (dir && std::filesystem::exists(path)) {
        // Ten seconds of the long recording (half a second under the sanitizer) keep the plain
        // coder's share of the test short.
        ExpectSameRunsEverywhere(FirstSeconds(ReadSourceFile(path), kRecordingSeconds));
        return;
    }
    std::cout << "recording " << GetParam() << " not found: a generated signal stands in\n";
    ExpectSameRunsEverywhere(test::StoreOf(
        test::SpeechLikeSamples(kGeneratedSamples, static_cast<std::uint32_t>(GetParam()[5]))));
}

// One test per block size, so that the suite runs them side by side.
class GeneratedAudio : public testing::TestWithParam<int> { };

TEST_P(GeneratedAudio, FastRunGivesTheReferenceBitsWithSilenceAndFullScalePeaks)
{
    const int block = GetParam();
    ExpectSameRunsEverywhere(
        test::StoreOf(test::SpeechLikeSamples(kGeneratedSamples, 99)), std::span(&block, 1));
}

INSTANTIATE_TEST_SUITE_P(EveryBlockSize, GeneratedAudio, testing::ValuesIn(kBlockSizes),
    [](const auto& block) { return std::to_string(block.param); });

INSTANTIATE_TEST_SUITE_P(Recordings, RealAudio,
    testing::Values("real_speech_espeak_60s.wav", "real_alsa_Front_Center.wav",
        "tool_ffmpeg_LIST_Front_Left.wav"),
    [](const auto& recording) { return std::string(recording.param).substr(0, 15); });

TEST(RunFailure, AFailedCompressedFileLeavesTheRestoredArraysAndGaugeAsThePlainRunWould)
{
    test::TempDir dir;
    const SampleStore first = test::StoreOf(test::NoiseSamples(3000, 4));
    const SampleStore second = test::StoreOf(test::ToneSamples(20000));
    // A folder where the compressed file goes makes its writing fail.
    std::filesystem::create_directory(dir / "bCompress.dct");
    for (const bool earlierRun : { false, true }) {
        SCOPED_TRACE(earlierRun ? "after an earlier run" : "first run");
        RunState state;
        if (earlierRun) {
            GaugeLog ignored;
            RunCompression(first, dir / "a.wav", 16, 50, state, ignored);
        }
        const D1dou dequantized = state.DequantCoefficients;
        const D1SInt restored = state.RestoredSamples;
        GaugeLog fast, plain;
        EXPECT_THROW(RunCompression(second, dir / "b.wav", 64, 35, state, fast), Error);
        EXPECT_SAME_BITS(state.DequantCoefficients, dequantized);
        EXPECT_SAME_BITS(state.RestoredSamples, restored);
        // The plain run's gauge calls up to the inverse pass, which sets the maximum again.
        reference::Run(second.Samples, 64, 35, plain);
        const auto inverse = std::find(plain.calls.begin() + 1, plain.calls.end(), plain.calls[0]);
        EXPECT_EQ(fast.calls, std::vector<int>(plain.calls.begin(), inverse));
    }
}

// ---- The transforms on blocks that reach the kernels' borders ----

// Deterministic values in [0, 1).
class Uniform {
public:
    explicit Uniform(std::uint64_t seed)
        : state_(seed)
    {
    }
    double operator()()
    {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state_ >> 11) * 0x1p-53;
    }

private:
    std::uint64_t state_;
};

// Blocks of samples of every kind the forward transform meets: full-scale noise, quiet noise,
// dither of +-1, a tone, zeros, a constant whose sum is a power of two, a lone impulse.
std::vector<D1dou> SampleBlocks(int n)
{
    std::vector<D1dou> blocks;
    Uniform u(static_cast<std::uint64_t>(n));
    const auto size = static_cast<std::size_t>(n);
    for (int b = 0; b < 4000 * 16 / n + 8; ++b) {
        D1dou block(size);
        for (std::size_t j = 0; j < size; ++j) {
            switch (b % 7) {
            case 0:
                block[j] = std::round(u() * 65535 - 32768);
                break;
            case 1:
                block[j] = std::round(u() * 200 - 100);
                break;
            case 2:
                block[j] = std::round(u() * 2 - 1);
                break;
            case 3:
                block[j] = std::round(20000 * std::sin(0.05 * (b + 1) * static_cast<double>(j)));
                break;
            case 4:
                block[j] = 0;
                break;
            case 5:
                block[j] = 64.0 / n * (b % 3 + 1);
                break;
            default:
                block[j] = j == static_cast<std::size_t>(b) % size ? -32768 : 0;
            }
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// Coefficient blocks for the inverse: index times step as a run makes them, a few at the extremes
// of the double range, and coefficients whose product with a rotation rounds differently through
// long double than straight to double, the cases a double-precision shortcut would get wrong.
std::vector<D1dou> CoefficientBlocks(int n)
{
    const auto size = static_cast<std::size_t>(n);
    std::vector<D1dou> blocks;
    Uniform u(static_cast<std::uint64_t>(n) + 99);
    for (int b = 0; b < 4000 * 16 / n + 4; ++b) {
        D1dou block(size);
        const double step = 1 + 20 * std::floor(u() * 50);
        for (std::size_t k = 0; k < size; ++k)
            block[k] = std::round((u() - 0.5) * 4000 / static_cast<double>(k + 1)) * step;
        blocks.push_back(std::move(block));
    }
    D1dou extremes(size);
    const double specials[]
        = { 0.0, -0.0, 1e-310, -4e-320, 1e300, -1e308, std::numeric_limits<double>::infinity(),
              std::numeric_limits<double>::quiet_NaN(), 0x1p-1000, 0x1p1000, 1.0, 0.5 };
    for (std::size_t k = 0; k < size; ++k)
        extremes[k] = specials[k % std::size(specials)];
    blocks.push_back(extremes);

    // For each coefficient, the first integer whose turned value rounds differently through
    // long double than straight to double (a double-rounding tie), if one comes soon.
    D1dou rounding;
    for (int k = 0; k < n; ++k) {
        const reference::Rotation r = reference::InverseRotation(k, n);
        double found = 1;
        for (double x = 1; x < 100000; ++x) {
            if (static_cast<double>(static_cast<long double>(x) * r.c) != x * r.c
                || static_cast<double>(static_cast<long double>(x) * r.s) != x * r.s) {
                found = x;
                break;
            }
        }
        rounding.push_back(found);
    }
    blocks.push_back(rounding);
    return blocks;
}

class TransformBorders : public testing::TestWithParam<int> { };

TEST_P(TransformBorders, BlocksGiveTheReferenceBitsWithEveryKernelFamily)
{
    const int n = GetParam();
    const std::vector<D1dou> samples = SampleBlocks(n);
    const std::vector<D1dou> coefficients = CoefficientBlocks(n);
    std::vector<D1dou> forward, inverse;
    for (const D1dou& block : samples) {
        reference::DctForward(block, forward.emplace_back(), n);
    }
    for (const D1dou& block : coefficients) {
        reference::DctInverse(block, inverse.emplace_back(), n);
    }
    InEverySetup([&] {
        D1dou out;
        for (std::size_t b = 0; b < samples.size(); ++b) {
            DctForward(samples[b], out, n);
            EXPECT_SAME_BITS(out, forward[b]);
        }
        for (std::size_t b = 0; b < coefficients.size(); ++b) {
            DctInverse(coefficients[b], out, n);
            EXPECT_SAME_BITS(out, inverse[b]);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(AllLengths, TransformBorders, testing::ValuesIn(kBlockSizes),
    testing::PrintToStringParamName());

// ---- The step search on coefficients that reach its borders ----

struct SearchCase {
    const char* name;
    std::function<D1dou()> make;
};

D1dou Laplacian(std::size_t count, double scale, std::uint64_t seed)
{
    Uniform u(seed);
    D1dou x(count);
    for (double& v : x) {
        const double magnitude = -scale * std::log(1 - u());
        v = u() < 0.5 ? -magnitude : magnitude;
    }
    return x;
}

// Coefficients exactly halfway between two multiples of the steps a search tries, in double
// and so in extended precision: their quotients are exact half-integers.
D1dou Ties(int increment)
{
    D1dou x;
    for (int p = 0; p < 40; ++p) {
        const double step = 1 + p * increment;
        for (int m = -3; m <= 3; ++m)
            x.push_back((m + 0.5) * step);
    }
    D1dou noise = Laplacian(2000, 300, 3);
    x.insert(x.end(), noise.begin(), noise.end());
    return x;
}

const SearchCase kSearchCases[] = {
    { "audio-like coefficients, 300k", [] { return Laplacian(300000, 400, 1); } },
    { "loud coefficients near 2^21", [] { return Laplacian(50000, 300000, 2); } },
    { "quotients at half-integers for d = 20", [] { return Ties(20); } },
    { "quotients at half-integers for d = 320", [] { return Ties(320); } },
    { "quotients a rounding away from half-integers",
        [] {
            D1dou x = Ties(80);
            for (double& v : x)
                v = std::nextafter(v, x.size() % 2 ? INFINITY : -INFINITY);
            return x;
        } },
    { "PSNR exactly 50 dB at step 81",
        [] {
            return D1dou { 40, 20 };
        } },
    { "too quiet for any target", [] { return Laplacian(5000, 2, 4); } },
    { "one loud value in near silence",
        [] {
            D1dou x(4000, 0.0);
            x[1234] = 90000;
            x[7] = -0.75;
            return x;
        } },
    { "silence with signed zeros",
        [] {
            D1dou x(1000, 0.0);
            for (std::size_t i = 0; i < x.size(); i += 3)
                x[i] = -0.0;
            return x;
        } },
    { "just below 2^24",
        [] {
            return D1dou { 0x1p24 - 1, -(0x1p24 - 0.5), 3, -7.5 };
        } },
    { "at 2^24 and beyond",
        [] {
            return D1dou { 0x1p24, 1e12, -3, 2.5 };
        } },
    { "subnormal values",
        [] {
            return D1dou { 1e-310, -4e-320, 5e-324, 0.25 };
        } },
    { "infinite value",
        [] {
            return D1dou { 1, std::numeric_limits<double>::infinity(), 2 };
        } },
    { "NaN value",
        [] {
            return D1dou { 1, std::numeric_limits<double>::quiet_NaN(), 2 };
        } },
};

class SearchBorders : public testing::TestWithParam<SearchCase> { };

TEST_P(SearchBorders, SearchGivesTheReferenceStepIndicesAndGaugeForEveryTarget)
{
    const D1dou x = GetParam().make();
    for (const QuantTarget& row : QuantTargets()) {
        SCOPED_TRACE(row.targetPsnr);
        GaugeLog plain;
        D1Int expectedIndices;
        double expectedStep = -1;
        reference::QuantizeToPsnr(x, expectedIndices, row.targetPsnr, expectedStep, plain);
        InEverySetup([&] {
            GaugeLog fast;
            D1Int indices { 7, 7 };
            double step = -1;
            QuantizeToPsnr(x, indices, row.targetPsnr, step, fast);
            EXPECT_EQ(
                std::bit_cast<std::uint64_t>(step), std::bit_cast<std::uint64_t>(expectedStep))
                << step << " / " << expectedStep;
            EXPECT_SAME_BITS(indices, expectedIndices);
            EXPECT_EQ(fast.calls, plain.calls);
        });
        if (HasFailure())
            return;
    }
}

// Coefficients in (30.5, 40.5) whose mean square is the 50 dB level, 1000, to within rounding,
// and one of 50 * 81 that keeps the search from stopping early as too quiet: at step 81 that one
// errs by 0 and all the others quantize to 0, so the error energy is their sum of squares, while
// every earlier step errs less. Among such sets, the first where a double-precision sum (as the
// sweeps form it) and the extended sum fall on different sides of the target.
std::optional<D1dou> StraddlingTheTarget()
{
    Uniform u(17);
    D1dou x(100000);
    const long double wanted = 1000.0L * static_cast<long double>(x.size());
    x[0] = 50 * 81;
    long double squares = 0;
    for (std::size_t i = 1; i + 1 < x.size(); ++i) {
        x[i] = (u() < 0.5 ? -1 : 1) * (30.8 + 1.6 * u());
        squares += static_cast<long double>(x[i]) * x[i];
    }
    // Scaled so that the last coefficient needs about the same square as the others.
    const auto scale = static_cast<double>(std::sqrt((wanted - 1000) / squares));
    squares = 0; // in index order, as the plain search sums them
    for (std::size_t i = 1; i + 1 < x.size(); ++i) {
        x[i] *= scale;
        squares += static_cast<long double>(x[i]) * x[i];
    }
    for (int attempt = 0; attempt < 3000; ++attempt) {
        const long double nudge = (u() - 0.5) * 1e-5L;
        x.back() = static_cast<double>(std::sqrt(wanted - squares + nudge));
        const long double last = static_cast<long double>(x.back()) * x.back();
        const bool above = 50 < reference::PsnrOfEnergy(squares + last, x.size());
        const double estimate = detail::EstimateErrorEnergies(x, std::vector<double> { 81 })[0];
        if (above != (estimate < wanted))
            return x;
    }
    return std::nullopt;
}

TEST(SearchBorders, APsnrWithinRoundingOfTheTargetIsDecidedAsThePlainSearchDoes)
{
    InEverySetup([] {
        const std::optional<D1dou> x = StraddlingTheTarget();
        ASSERT_TRUE(x) << "no coefficients found where the double sum decides otherwise";
        GaugeLog plain, fast;
        D1Int expectedIndices, indices;
        double expectedStep = -1, step = -1;
        reference::QuantizeToPsnr(*x, expectedIndices, 50, expectedStep, plain);
        QuantizeToPsnr(*x, indices, 50, step, fast);
        EXPECT_EQ(step, expectedStep);
        EXPECT_SAME_BITS(indices, expectedIndices);
        EXPECT_EQ(fast.calls, plain.calls);
    });
}

TEST(SearchBorders, IndicesNextToHalfIntegersAreTheExtendedPrecisionOnes)
{
    D1dou x;
    Uniform u(5);
    for (int m = -300; m <= 300; ++m) {
        const double tie = m + 0.5;
        x.insert(x.end(), { tie, std::nextafter(tie, -1e9), std::nextafter(tie, 1e9) });
        x.push_back((u() - 0.5) * 1e7);
    }
    InEverySetup([&] {
        for (double step : { 1.0, 3.0, 21.0, 81.0, 321.0, 1601.0, 44161.0, 202241.0 }) {
            SCOPED_TRACE(step);
            // Coefficients at, and one rounding either side of, (m + 0.5) * step.
            D1dou scaled;
            for (double v : x) {
                const double t = v * step;
                scaled.insert(scaled.end(), { t, std::nextafter(t, -1e9), std::nextafter(t, 1e9) });
            }
            D1Int q, expected;
            detail::QuantizeAll(scaled, step, q);
            for (double v : scaled)
                expected.push_back(reference::Index(v, step));
            EXPECT_SAME_BITS(q, expected);
        }
    });
}

TEST(SearchBorders, EmptyInputFailsAfterTheSameGaugeCalls)
{
    GaugeLog plain, fast;
    D1Int q;
    double step = 0;
    EXPECT_THROW(reference::QuantizeToPsnr(D1dou {}, q, 35, step, plain), Error);
    EXPECT_THROW(QuantizeToPsnr(D1dou {}, q, 35, step, fast), Error);
    EXPECT_EQ(fast.calls, plain.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchBorders, testing::ValuesIn(kSearchCases), [](const auto& searchCase) {
        std::string name;
        for (const char* p = searchCase.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

} // namespace
} // namespace dctlab
