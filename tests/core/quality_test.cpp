#include "dctlab/quality.h"

#include "common/parallel.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace dctlab {
namespace {

// At 400 Hz a frame is round(0.030 * 400) = 12 samples and the hop 3: 21 samples make
// (21 - 12) / 3 + 1 = 4 frames, [0, 12), [3, 15), [6, 18) and [9, 21). Every source sample is 100,
// so each frame's signal sum is 12 * 100^2 = 120000.
std::vector<std::int32_t> Level(std::size_t n, std::int32_t value)
{
    return std::vector<std::int32_t>(n, value);
}

std::vector<std::int16_t> WithErrors(
    const std::vector<std::int32_t>& source, std::size_t first, std::size_t last, int error)
{
    std::vector<std::int16_t> r(source.begin(), source.end());
    for (std::size_t t = first; t < last; ++t)
        r[t] = static_cast<std::int16_t>(r[t] - error);
    return r;
}

TEST(SegmentalSnr, FramesHandComputedAndClampedAtBothEnds)
{
    const auto flat = Level(21, 100);
    const auto silence = Level(21, 0);
    const struct {
        const char* what;
        std::vector<std::int32_t> source;
        std::vector<std::int16_t> restored;
        std::vector<double> frames;
    } cases[] = {
        // Errors of 10 on samples 0..8: 9, 6, 3 and none of them fall in the four frames; the
        // last whole frame counts.
        { "errors fading out", flat, WithErrors(flat, 0, 9, 10),
            { 10 * std::log10(120000.0 / 900), 10 * std::log10(120000.0 / 600),
                10 * std::log10(120000.0 / 300), 35 } },
        // An error of 1 everywhere is 40 dB, above the ceiling.
        { "perfect enough", flat, WithErrors(flat, 0, 21, 1), { 35, 35, 35, 35 } },
        { "identical", flat, WithErrors(flat, 0, 0, 0), { 35, 35, 35, 35 } },
        // Noise in silence, and silence restored as silence, sit on the floor.
        { "noise in silence", silence, WithErrors(silence, 0, 21, 5), { -10, -10, -10, -10 } },
        { "silence", silence, WithErrors(silence, 0, 0, 0), { -10, -10, -10, -10 } },
        // One whole frame and less than a hop more: the frame alone; the errors after it are
        // in no frame.
        { "a frame and a bit", Level(14, 100), WithErrors(Level(14, 100), 12, 14, 10), { 35 } },
        // Fewer samples than a frame and a hop: one frame over all of them (10 samples).
        { "shorter than a frame", Level(10, 100), WithErrors(Level(10, 100), 0, 10, 10),
            { 10 * std::log10(100000.0 / 1000) } },
    };
    for (const auto& c : cases) {
        const SegmentalSnr s = SegmentalSnrOf(c.source, c.restored, 400);
        EXPECT_EQ(s.frameLength, 12) << c.what;
        EXPECT_EQ(s.hop, 3) << c.what;
        ASSERT_EQ(s.frameDb.size(), c.frames.size()) << c.what;
        double sum = 0, least = c.frames.front();
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            EXPECT_NEAR(s.frameDb[i], c.frames[i], 1e-9) << c.what << " frame " << i;
            sum += c.frames[i];
            least = std::min(least, c.frames[i]);
        }
        EXPECT_NEAR(s.meanDb, sum / static_cast<double>(c.frames.size()), 1e-9) << c.what;
        EXPECT_NEAR(s.minDb, least, 1e-9) << c.what;
        EXPECT_NEAR(s.p5Db, least, 1e-9) << c.what; // nearest rank of 5 % of 4 is the first
    }
}

TEST(SegmentalSnr, NoSamplesGiveNoFramesAndNaNFigures)
{
    const SegmentalSnr s = SegmentalSnrOf({}, {}, 44100);
    EXPECT_EQ(s.frameLength, 1323);
    EXPECT_EQ(s.hop, 330);
    EXPECT_TRUE(s.frameDb.empty());
    EXPECT_TRUE(std::isnan(s.meanDb));
    EXPECT_TRUE(std::isnan(LogSpectralDistanceDb(std::span<const std::int32_t> {}, {})));
    EXPECT_TRUE(std::isnan(KilobitsPerSecond(100, 0, 44100)));
}

// Noise far above the floor in every bin, and its copy at a gain.
struct NoisePair {
    std::vector<std::int32_t> source;
    std::vector<std::int16_t> restored;
};

NoisePair Noise(std::size_t n, double gain)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(-16000, 16000);
    NoisePair p;
    for (std::size_t t = 0; t < n; ++t) {
        p.source.push_back(value(random));
        p.restored.push_back(static_cast<std::int16_t>(std::lround(p.source.back() * gain)));
    }
    return p;
}

TEST(LogSpectralDistance, IsTheGainInDecibelsAndZeroForACopy)
{
    for (const double gain : { 1.0, 0.5, 2.0 / 3 }) {
        const NoisePair p = Noise(10000, gain);
        const double distance = LogSpectralDistanceDb(p.source, p.restored);
        if (gain == 1.0)
            EXPECT_EQ(distance, 0.0);
        else
            EXPECT_NEAR(distance, std::abs(20 * std::log10(gain)), 1e-3) << gain;
    }
}

TEST(QualityMeasures, DoNotDependOnTheThreadCount)
{
    const NoisePair p = Noise(200000, 0.9);
    detail::SetWorkerCount(1);
    const SegmentalSnr one = SegmentalSnrOf(p.source, p.restored, 22050);
    const double lsdOne = LogSpectralDistanceDb(p.source, p.restored);
    detail::SetWorkerCount(3);
    const SegmentalSnr three = SegmentalSnrOf(p.source, p.restored, 22050);
    const double lsdThree = LogSpectralDistanceDb(p.source, p.restored);
    detail::SetWorkerCount(0);
    EXPECT_EQ(one.frameDb, three.frameDb);
    EXPECT_EQ(one.meanDb, three.meanDb);
    EXPECT_EQ(lsdOne, lsdThree);
    // 22050 Hz: 662-sample frames, a hop of 165.
    EXPECT_EQ(one.frameDb.size(), (200000 - 662) / 165 + 1);
}

TEST(Rates, FromASizeAndADuration)
{
    EXPECT_DOUBLE_EQ(KilobitsPerSecond(1000, 44100, 44100), 8.0); // 8000 bits in one second
    EXPECT_DOUBLE_EQ(KilobitsPerSecond(1000, 22050, 44100), 16.0);
    EXPECT_DOUBLE_EQ(BitsPerSample(1000, 16000), 0.5);
    EXPECT_TRUE(std::isnan(KilobitsPerSecond(1000, 44100, 0))); // a header without a rate
}

// A store whose header declares `declared` data bytes (the canonical layout's reader takes the
// samples from the file's length, the restored file holds the declared bytes).
SampleStore StoreDeclaring(const std::vector<std::int16_t>& samples, std::uint32_t declared)
{
    SampleStore store = test::StoreOf(samples);
    for (int i = 0; i < 4; ++i)
        store.SourceHeader[40 + i] = static_cast<std::uint8_t>(declared >> (8 * i));
    return store;
}

TEST(QualityMeasures, AreTakenOnTheSamplesTheRestoredFileHolds)
{
    const std::vector<std::int16_t> source = test::ToneSamples(4000);
    std::vector<std::int16_t> restored = source;
    restored.back() = static_cast<std::int16_t>(0x7F00 | (source.back() & 0xFF));

    // Every byte written: the last sample's wrong high byte counts.
    const WrittenSamples whole(test::StoreOf(source), restored);
    EXPECT_EQ(whole.Restored().size(), 4000u);
    EXPECT_EQ(whole.Restored().back(), restored.back());

    // A header that declares 2 * 4000 - 1 bytes: the file ends after the last sample's low
    // byte, and reads back with a high byte of 0 (the source's last sample is compared whole).
    const SampleStore cut = StoreDeclaring(source, 2 * 4000 - 1);
    const WrittenSamples half(cut, restored);
    EXPECT_EQ(half.Restored().size(), 4000u);
    EXPECT_EQ(half.Restored().back(), source.back() & 0xFF);
    EXPECT_EQ(std::vector(half.Restored().begin(), half.Restored().end() - 1),
        std::vector(source.begin(), source.end() - 1));
    // Fewer bytes declared than the samples hold: only those samples are compared.
    EXPECT_EQ(WrittenSamples(StoreDeclaring(source, 1000), restored).Source().size(), 500u);
}

TEST(QualityMeasures, SilenceAndAPerfectRestorationGiveFiniteFigures)
{
    const std::vector<std::int16_t> silence(8000, 0);
    std::vector<std::int16_t> tone = test::ToneSamples(8000);
    const struct {
        const char* what;
        std::vector<std::int16_t> source, restored;
        double segSnrDb, lsdDb;
    } cases[] = {
        { "silence restored as silence", silence, silence, -10, 0 },
        { "a perfect restoration", tone, tone, 35, 0 },
    };
    for (const auto& c : cases) {
        const RestorationQuality q = QualityOf(test::StoreOf(c.source), c.restored);
        EXPECT_EQ(q.segSnrDb, c.segSnrDb) << c.what;
        EXPECT_EQ(q.segSnrP5Db, c.segSnrDb) << c.what;
        EXPECT_EQ(q.segSnrMinDb, c.segSnrDb) << c.what;
        EXPECT_EQ(q.lsdDb, c.lsdDb) << c.what;
    }
    // A header with no sample rate has no frames of 30 ms, but spectra all the same.
    SampleStore noRate = test::StoreOf(tone);
    std::fill_n(noRate.SourceHeader.begin() + 24, 4, 0);
    const RestorationQuality q = QualityOf(noRate, tone);
    EXPECT_TRUE(std::isnan(q.segSnrDb));
    EXPECT_EQ(q.lsdDb, 0);
}

} // namespace
} // namespace dctlab
