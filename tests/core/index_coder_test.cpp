// The coder of indices and its `.dctz` file: round trips against the run's own files, the same
// bytes for every thread count, and a refusal with its own message for every kind of damage.
#include "dctlab/index_coder.h"

#include "coding/segment_coder.h"
#include "common/parallel.h"
#include "dctlab/compression_run.h"
#include "dctlab/error.h"
#include "dctlab/run_observer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>

namespace dctlab {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr double kRecordingSeconds = 0.5;
constexpr std::size_t kGeneratedSamples = 30000;
#else
constexpr double kRecordingSeconds = 8;
constexpr std::size_t kGeneratedSamples = 150000;
#endif

class WorkerCountScope {
public:
    explicit WorkerCountScope(int count) { detail::SetWorkerCount(count); }
    ~WorkerCountScope() { detail::SetWorkerCount(0); }
};

// Encodes with one thread and with three: the bytes must not depend on it.
std::vector<std::uint8_t> EncodeOnEveryThreadCount(std::span<const std::int16_t> indices, int block,
    double step, std::span<const std::uint8_t, kHeaderSize> header)
{
    std::vector<std::uint8_t> one, three;
    {
        const WorkerCountScope scope(1);
        one = EncodeDctz(indices, block, step, header);
    }
    {
        const WorkerCountScope scope(3);
        three = EncodeDctz(indices, block, step, header);
        EXPECT_EQ(DecodeDctz(three).indices, DecodeDctz(one).indices);
    }
    EXPECT_EQ(one, three);
    return one;
}

// Runs the compression on `store` for each block length and target, codes the run's indices,
// and checks the decoded indices and the rebuilt WAV against the run's own files.
struct Cell {
    int block;
    int target;
};

void ExpectRoundTripsOfRuns(const SampleStore& store, std::span<const Cell> cells)
{
    test::TempDir dir;
    for (const auto [block, target] : cells) {
        {
            SCOPED_TRACE("block " + std::to_string(block) + ", target " + std::to_string(target));
            RunState state;
            RunObserver quiet;
            RunCompression(store, dir / "a.wav", block, target, state, quiet);
            const auto bytes = EncodeOnEveryThreadCount(
                state.StoredIndices, block, state.QuantStep, store.SourceHeader);
            test::WriteBytes(dir / "a.dctz", bytes);
            const DctzContents decoded = ReadDctzFile(dir / "a.dctz");
            EXPECT_EQ(decoded.indices, state.StoredIndices);
            EXPECT_EQ(decoded.step, state.QuantStep);
            EXPECT_EQ(decoded.blockSize, block);
            EXPECT_EQ(RestoredWavBytes(decoded), test::ReadBytes(state.RestoredFileName));
            // The .dct file holds the same indices (as far as the header declares).
            const auto dct = test::ReadBytes(state.CompressedFileName);
            const auto body = std::span(dct).subspan(kHeaderSize);
            ASSERT_LE(body.size(), decoded.indices.size() * 2);
            EXPECT_EQ(std::memcmp(body.data(), decoded.indices.data(), body.size()), 0);
        }
    }
}

TEST(IndexCoder, RunsOfGeneratedAudioRoundTripToTheRunsFiles)
{
    const Cell cells[] = { { 16, 50 }, { 16, 15 }, { 256, 35 }, { 4096, 50 }, { 4096, 15 } };
    ExpectRoundTripsOfRuns(test::StoreOf(test::SpeechLikeSamples(kGeneratedSamples, 5)), cells);
    // Loud noise: large indices, many of them beyond the magnitudes coded without escape.
    const Cell loud[] = { { 16, 50 }, { 1024, 50 } };
    ExpectRoundTripsOfRuns(test::StoreOf(test::NoiseSamples(40000, 3)), loud);
}

TEST(IndexCoder, RunsOfRecordingsRoundTripToTheRunsFiles)
{
    const auto dir = test::TestdataDir();
    if (!dir) {
        std::cout << "DCTLAB_TESTDATA not set: only generated audio is coded\n";
        return;
    }
    const Cell cells[] = { { 16, 45 }, { 64, 25 }, { 256, 45 }, { 256, 25 }, { 1024, 35 },
        { 4096, 45 }, { 4096, 15 } };
    for (const char* name : { "real_speech_espeak_60s.wav", "real_alsa_Front_Center.wav",
             "tool_ffmpeg_LIST_Front_Left.wav" }) {
        SCOPED_TRACE(name);
        if (!std::filesystem::exists(*dir / name))
            continue;
        SampleStore store = ReadSourceFile(*dir / name);
        const auto keep = std::min(store.Samples.size(),
            static_cast<std::size_t>(
                kRecordingSeconds * HeaderFormat(store.SourceHeader).sampleRate));
        store.Samples.resize(keep);
        store.SourceWords.resize(keep);
        ExpectRoundTripsOfRuns(store, cells);
    }
}

// Indices that reach every path of the model: long zero runs, every magnitude around the escape,
// the extremes of 16 bits, and a last block cut short; at the start of every segment, and
// sparse small values after.
std::vector<std::int16_t> HardIndices(std::size_t count)
{
    std::vector<std::int16_t> v(count, 0);
    std::uint32_t s = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        s = s * 1664525u + 1013904223u;
        const std::uint32_t r = s >> 8;
        const std::size_t inSegment = i % kDctzSegmentValues;
        switch (inSegment < 25000 ? inSegment / 5000 : 0) {
        case 0: // mostly zero
            v[i] = (r % 50 == 0) ? static_cast<std::int16_t>(static_cast<int>(r % 7) - 3) : 0;
            break;
        case 1: // around the escape
            v[i] = static_cast<std::int16_t>(static_cast<int>(r % 41) - 20);
            break;
        case 2: // anything at all
            v[i] = static_cast<std::int16_t>(r & 0xFFFF);
            break;
        case 3: // the extremes
            v[i] = (r & 1) ? std::int16_t { -32768 } : std::int16_t { 32767 };
            break;
        default: // zeros only
            break;
        }
    }
    return v;
}

TEST(IndexCoder, EveryValueRoundTripsInEverySegmentLayout)
{
    const auto header = test::StoreOf(std::vector<std::int16_t>(4)).SourceHeader;
    // No values, one, a last block cut short, and (at the block length of the shortest
    // segments' blocks) two segments, the last cut short.
    const Cell layouts[] = { { 16, 0 }, { 4096, 1 }, { 4096, 4097 }, { 64, 4097 },
        { 16, static_cast<int>(kDctzSegmentValues + 777) } };
    for (const auto [block, count] : layouts) {
        SCOPED_TRACE(std::to_string(count) + " values, block " + std::to_string(block));
        const auto indices = HardIndices(static_cast<std::size_t>(count));
        const auto bytes = EncodeOnEveryThreadCount(indices, block, 123.5, header);
        const DctzContents decoded = DecodeDctz(bytes);
        EXPECT_EQ(decoded.indices, indices);
        EXPECT_EQ(decoded.step, 123.5);
        EXPECT_EQ(decoded.blockSize, block);
        EXPECT_EQ(decoded.wavHeader, header);
        if (indices.size() > kDctzSegmentValues)
            continue; // the measure's own decoding is checked on the small layouts
        std::vector<std::uint8_t> kept;
        const CoderMeasure m = MeasureCoder(indices, block, 123.5, header, &kept);
        EXPECT_TRUE(m.verified);
        EXPECT_EQ(kept, bytes);
        EXPECT_EQ(m.bytes, bytes.size());
    }
}

TEST(IndexCoder, ASegmentOfZerosStaysWithinTheDecodersAllowance)
{
    // The reader refuses segments of more than kMaxValuesPerByte values per byte: the coder's
    // cheapest segment, all zeros, must stay below that.
    const std::vector<std::int16_t> zeros(kDctzSegmentValues, 0);
    for (const int block : { 16, 4096 }) {
        const auto bytes = detail::EncodeSegment(zeros, block);
        EXPECT_LT(zeros.size(), bytes.size() * detail::kMaxValuesPerByte) << block;
    }
}

// ---- Damaged files ----

// A valid file of two segments, with its fields' offsets, and a way to make changes that keep the
// header's checksum right (the checks behind it must hold on their own).
struct Sample {
    std::vector<std::uint8_t> bytes;
    std::size_t count = 0; // segments
    std::size_t tableEnd() const { return 84 + 12 * count; }
    std::size_t segmentStart(std::size_t i) const
    {
        std::size_t at = tableEnd() + 4;
        for (std::size_t j = 0; j < i; ++j)
            at += Get32(84 + 12 * j);
        return at;
    }
    std::uint32_t Get32(std::size_t at) const
    {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    void Put32(std::size_t at, std::uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    void Put64(std::size_t at, std::uint64_t v) { std::memcpy(bytes.data() + at, &v, 8); }
    void Reseal() { Put32(tableEnd(), detail::Crc32(std::span(bytes).first(tableEnd()))); }
};

Sample MakeSample()
{
    Sample s;
    auto indices = HardIndices(kDctzSegmentValues + 5000);
    s.bytes
        = EncodeDctz(indices, 16, 40.0, test::StoreOf(std::vector<std::int16_t>(4)).SourceHeader);
    s.count = 2;
    return s;
}

TEST(IndexCoder, DamagedFilesAreRefusedEachWithItsMessage)
{
    const Sample valid = MakeSample();
    ASSERT_EQ(valid.Get32(36), 2u);
    struct Case {
        const char* name;
        std::function<void(Sample&)> damage;
        std::string message;
    };
    const std::string corrupt = "corrupt .dctz file: ";
    const Case cases[] = {
        { "empty", [](Sample& s) { s.bytes.clear(); },
            "not a .dctz file: it does not begin with \"DCTZ\"" },
        { "a WAV file", [](Sample& s) { std::memcpy(s.bytes.data(), "RIFF", 4); },
            "not a .dctz file: it does not begin with \"DCTZ\"" },
        { "a later version", [](Sample& s) { s.bytes[4] = 2; },
            "unsupported .dctz format version 2 (this program reads version 1)" },
        { "another transform", [](Sample& s) { s.bytes[6] = 7; },
            "unsupported .dctz transform 7 (this program knows 1, the block DCT)" },
        { "cut in the header", [](Sample& s) { s.bytes.resize(60); },
            corrupt + "the header is cut short" },
        { "a table of a billion segments", [](Sample& s) { s.Put32(36, 1000000000); },
            corrupt + "the segment table (1000000000 segments) reaches past the end of the file" },
        { "a flipped bit in the step", [](Sample& s) { s.bytes[30] ^= 0x10; },
            corrupt + "the header fails its checksum" },
        { "a flipped bit in the WAV header", [](Sample& s) { s.bytes[40 + 41] ^= 1; },
            corrupt + "the header fails its checksum" },
        { "a block length of 100",
            [](Sample& s) {
                s.Put32(12, 100);
                s.Reseal();
            },
            corrupt + "block length 100 is not one of 16, 64, 256, 1024, 4096" },
        { "2^40 samples",
            [](Sample& s) {
                s.Put64(16, std::uint64_t { 1 } << 40);
                s.Reseal();
            },
            corrupt + "1099511627776 samples are more than a WAV file can hold" },
        { "more samples than the segments hold",
            [](Sample& s) {
                s.Put64(16, 3 * kDctzSegmentValues);
                s.Reseal();
            },
            corrupt + "2 segments of 65536 blocks do not hold 3145728 samples" },
        { "segments of no blocks",
            [](Sample& s) {
                s.Put32(32, 0);
                s.Reseal();
            },
            corrupt + "2 segments of 0 blocks do not hold 1053576 samples" },
        { "a step of NaN",
            [](Sample& s) {
                s.Put64(24, std::bit_cast<std::uint64_t>(std::nan("")));
                s.Reseal();
            },
            corrupt + "the step is not a positive number" },
        { "a step of 0",
            [](Sample& s) {
                s.Put64(24, 0);
                s.Reseal();
            },
            corrupt + "the step is not a positive number" },
        { "a sample rate unlike the WAV header's",
            [](Sample& s) {
                s.Put32(8, 44100);
                s.Reseal();
            },
            corrupt + "its sample rate differs from its WAV header's" },
        { "a segment larger than the file",
            [](Sample& s) {
                s.Put32(84, 0x7FFFFFFF);
                s.Reseal();
            },
            corrupt + "segment 1 of 2 reaches past the end of the file" },
        { "cut in the last segment", [](Sample& s) { s.bytes.pop_back(); },
            corrupt + "segment 2 of 2 reaches past the end of the file" },
        { "bytes after the last segment", [](Sample& s) { s.bytes.push_back(0); },
            corrupt + "1 bytes follow the last segment" },
        { "a segment too short for its values",
            [](Sample& s) {
                // The first segment claims one byte for its million values, the second the
                // rest: the sizes still add up to the file.
                const std::uint32_t first = s.Get32(84), second = s.Get32(96);
                s.Put32(84, 1);
                s.Put32(96, second + first - 1);
                s.Reseal();
            },
            corrupt + "segment 1 of 2 is too short for its 1048576 values" },
        { "a flipped bit in segment 1", [](Sample& s) { s.bytes[s.segmentStart(0) + 3] ^= 0x04; },
            corrupt + "segment 1 of 2 fails its checksum" },
        { "a flipped bit in the last byte", [](Sample& s) { s.bytes.back() ^= 0x01; },
            corrupt + "segment 2 of 2 fails its checksum" },
        { "another file's indices checksum",
            [](Sample& s) {
                s.Put32(84 + 12 + 8, s.Get32(84 + 12 + 8) ^ 1);
                s.Reseal();
            },
            corrupt + "segment 2 of 2 does not decode to the indices it was made from" },
        { "segment bytes of zeros with their checksum",
            [](Sample& s) {
                const std::size_t at = s.segmentStart(1);
                std::fill(s.bytes.begin() + static_cast<std::ptrdiff_t>(at), s.bytes.end(), 0);
                s.Put32(84 + 12 + 4, detail::Crc32(std::span(s.bytes).subspan(at)));
                s.Reseal();
            },
            corrupt + "segment 2 of 2 does not decode to the indices it was made from" },
    };
    for (const Case& c : cases) {
        Sample s = valid;
        c.damage(s);
        try {
            DecodeDctz(s.bytes);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), c.message) << c.name;
        }
    }
}

TEST(IndexCoder, EveryFlippedBitOfASmallFileIsRefused)
{
    const auto indices = HardIndices(700);
    const auto bytes
        = EncodeDctz(indices, 64, 7.0, test::StoreOf(std::vector<std::int16_t>(4)).SourceHeader);
    for (std::size_t bit = 0; bit < bytes.size() * 8; ++bit) {
        auto damaged = bytes;
        damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_THROW(DecodeDctz(damaged), Error) << "bit " << bit;
    }
}

TEST(IndexCoder, AFileThatCannotBeReadGivesTheIoText)
{
    test::TempDir dir;
    try {
        ReadDctzFile(dir / "missing.dctz");
        ADD_FAILURE() << "read a missing file";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), kFileNotFound);
    }
}

} // namespace
} // namespace dctlab
