/*
 * Tests the compression run and its helpers. The run turns loaded samples into a quantized DCT
 * file and a restored WAV beside the source. A fixture runs RunCompression in a temporary folder
 * and reads back both output files. The tests then rebuild the expected values from the public
 * RunState fields and the DCT functions. Other tests cover the block count, the output names,
 * 16-bit narrowing, and the OutputLock that keeps two runs from writing the same files.
 */
#include "dctlab/compression_run.h"

#include "dctlab/dct.h"
#include "dctlab/error.h"
#include "dctlab/rounding.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace dctlab {
namespace {

// Records what a window would show.
class RecordingObserver : public RunObserver {
public:
    // Only the last progress value is kept. The statuses and stage times are kept in full, in the
    // order they came.
    void StatusLine(const std::string& message) override { statuses.push_back(message); }
    void StageTimed(const std::string& text) override { stageTimes.push_back(text); }
    void SetProgress(int value) override { lastProgress = value; }
    std::vector<std::string> statuses;
    std::vector<std::string> stageTimes;
    // -1 until the run reports any progress.
    int lastProgress = -1;
};

struct Outputs {
    std::vector<std::uint8_t> compressed;
    std::vector<std::uint8_t> restored;
};

// One RunState and one observer are shared by every Run call in a test. This lets a test check
// that a second run does not keep values from the first.
class CompressionRun : public testing::Test {
protected:
    std::filesystem::path Source(const std::string& name = "a.wav") const { return dir_ / name; }

    // Runs the compression and then reads back both files through the names the run recorded in
    // state_.
    Outputs Run(const SampleStore& store, int block, int psnr, const std::string& name = "a.wav")
    {
        RunCompression(store, Source(name), block, psnr, state_, observer_);
        return { test::ReadBytes(state_.CompressedFileName),
            test::ReadBytes(state_.RestoredFileName) };
    }

    // Sorted, so the folder's contents compare the same whatever order the directory listing
    // gives.
    std::vector<std::filesystem::path> FolderContents() const
    {
        std::vector<std::filesystem::path> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir_;
    RunState state_;
    RecordingObserver observer_;
};

// Skips the kHeaderSize header and copies the rest as values of T. A trailing byte that does not
// fill a whole T is left out.
template <typename T> std::vector<T> Body(const std::vector<std::uint8_t>& file)
{
    std::vector<T> values((file.size() - kHeaderSize) / sizeof(T));
    std::memcpy(values.data(), file.data() + kHeaderSize, values.size() * sizeof(T));
    return values;
}

TEST_F(CompressionRun, WritesHeaderAndIndicesAndTheRestoredSignalBesideTheSource)
{
    const auto samples = test::ToneSamples(4096);
    const SampleStore store = test::StoreOf(samples);
    const Outputs out = Run(store, 256, 35);

    EXPECT_EQ(state_.CompressedFileName, Source("aCompress.dct"));
    EXPECT_EQ(state_.RestoredFileName, Source("aRestore.wav"));
    // 4096 samples give 44 header bytes plus 8192 body bytes. The restored file has the same size.
    ASSERT_EQ(out.compressed.size(), 44 + 2 * samples.size());
    ASSERT_EQ(out.restored.size(), out.compressed.size());
    EXPECT_TRUE(
        std::equal(store.SourceHeader.begin(), store.SourceHeader.end(), out.compressed.begin()));
    EXPECT_TRUE(
        std::equal(store.SourceHeader.begin(), store.SourceHeader.end(), out.restored.begin()));
    EXPECT_EQ(Body<std::int16_t>(out.compressed), state_.StoredIndices);
    EXPECT_EQ(Body<std::int16_t>(out.restored), state_.RestoredSamples);

    // The restored signal is the inverse transform of index * step, block by block.
    for (std::size_t b = 0; b < samples.size() / 256; ++b) {
        // For each block of 256, the coefficients are rebuilt as index × QuantStep and inverted.
        // Each value is rounded half to even and saturated to 16 bits, then compared with
        // RestoredSamples.
        D1dou block(256), restored;
        for (std::size_t k = 0; k < 256; ++k)
            block[k] = state_.QuantIndices[b * 256 + k] * state_.QuantStep;
        DctInverse(block, restored, 256);
        for (std::size_t m = 0; m < 256; ++m)
            ASSERT_EQ(
                state_.RestoredSamples[b * 256 + m], SaturateTo16(RoundHalfEven(restored[m])));
    }
    // One status per stage, in order: forward DCT, quantization, inverse DCT. A single StageTimed
    // call covers all three.
    const std::vector<std::string> phases { "Выполняется ДКП", "Выполняется квантование",
        "Выполняется обратное ДКП" };
    EXPECT_EQ(observer_.statuses, phases);
    ASSERT_EQ(observer_.stageTimes.size(), 1u);
    EXPECT_EQ(observer_.stageTimes[0], state_.StageTime);
    // Progress is the zero-based index of the last block, so 16 blocks end at 15.
    EXPECT_EQ(observer_.lastProgress, state_.BlockCount - 1);
    // Only the two outputs are left in the folder: no temporary files.
    EXPECT_EQ(
        FolderContents(), (std::vector<std::filesystem::path> { "aCompress.dct", "aRestore.wav" }));
}

TEST(BlockCount, RoundsSamplesPerBlockTiesToEven)
{
    const struct {
        std::size_t samples;
        int block;
        int blocks;
    } cases[] = {
        { 44100, 16, 2756 },
        { 44100, 256, 172 },
        { 44100, 1024, 43 },
        { 44100, 4096, 11 },
        { 40, 16, 2 },
        { 24, 16, 2 },
        { 8, 16, 0 },
        { 1000, 4096, 0 },
        { 65536, 64, 1024 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(BlockCountFor(c.samples, c.block), c.blocks) << c.samples << "/" << c.block;
}

// The first run leaves non-zero values at positions 32..39 in state_. The second run has to zero
// them rather than reuse them.
TEST_F(CompressionRun, SamplesAfterTheLastBlockAreSilentEvenAfterARunThatCoveredThem)
{
    const auto samples = test::NoiseSamples(40, 5); // 2.5 blocks of 16: 2 blocks, 8 left over
    const SampleStore store = test::StoreOf(samples);
    Run(store, 64, 50); // one zero-padded block of 64 covers all 40
    // Checks that the first run did cover sample 39. Without this, the zeros found later would
    // prove nothing.
    ASSERT_NE(state_.RestoredSamples[39], 0);
    const Outputs out = Run(store, 16, 50);
    const auto indices = Body<std::int16_t>(out.compressed);
    const auto restored = Body<std::int16_t>(out.restored);
    ASSERT_EQ(indices.size(), 40u);
    // 40 samples in blocks of 16 give 2 blocks, ending at position 32. Everything after that is
    // written as zero.
    for (std::size_t i = 32; i < 40; ++i) {
        EXPECT_EQ(indices[i], 0) << i;
        EXPECT_EQ(restored[i], 0) << i;
    }
    EXPECT_NE(restored[31], 0);
}

// 24/16 = 1.5 rounds to 2 blocks. The second block runs past the end of the samples.
TEST_F(CompressionRun, LastBlockPastTheEndIsZeroPaddedAndCutBack)
{
    // 24 samples in blocks of 16: the second block reaches 8 positions past the end.
    const auto samples = test::NoiseSamples(24, 9);
    const SampleStore store = test::StoreOf(samples);
    const Outputs out = Run(store, 16, 50);
    EXPECT_EQ(out.restored.size(), 44u + 48u);
    // The block is rebuilt by hand: samples 16..23 followed by eight zeros. Only its first eight
    // coefficients are kept, because the outputs are cut back to 24 samples (48 bytes).
    D1dou padded(16, 0.0), coefficients;
    for (std::size_t j = 0; j < 8; ++j)
        padded[j] = samples[16 + j];
    DctForward(padded, coefficients, 16);
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_EQ(state_.Coefficients[16 + k], coefficients[k]) << k;
}

// 0 and 8 samples in blocks of 16 both give 0 blocks. The error is raised before any status is
// shown or any file is written.
TEST_F(CompressionRun, TooFewSamplesForHalfABlockFailWithTheGaugeRangeErrorBeforeWritingAnything)
{
    for (std::size_t count : { std::size_t(0), std::size_t(8) }) {
        const SampleStore store = test::StoreOf(test::NoiseSamples(count));
        try {
            RunCompression(store, Source(), 16, 50, state_, observer_);
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Value must be between 1 and 2147483647");
        }
    }
    EXPECT_TRUE(observer_.statuses.empty());
    EXPECT_TRUE(FolderContents().empty());
}

// Square halves of 32 samples at full scale, coded coarsely, rebuild to values beyond the 16-bit
// range.
TEST_F(CompressionRun, RestoredSamplesSaturateInsteadOfWrapping)
{
    // A full-scale square wave coded coarsely overshoots the 16-bit range when rebuilt.
    std::vector<std::int16_t> samples(1024);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i / 32) % 2 ? INT16_MIN : INT16_MAX;
    Run(test::StoreOf(samples), 1024, 15);
    bool clipped = false;
    D1dou block(1024), rebuilt;
    for (std::size_t k = 0; k < 1024; ++k)
        block[k] = state_.QuantIndices[k] * state_.QuantStep;
    DctInverse(block, rebuilt, 1024);
    for (std::size_t i = 0; i < 1024; ++i) {
        // At 32767.5 or more, the value rounds half to even to 32768, so it must clip to 32767.
        // -32768.5 itself rounds to -32768, which is why that side uses a strict comparison.
        if (rebuilt[i] >= 32767.5) {
            clipped = true;
            ASSERT_EQ(state_.RestoredSamples[i], 32767) << i;
        } else if (rebuilt[i] < -32768.5) {
            clipped = true;
            ASSERT_EQ(state_.RestoredSamples[i], -32768) << i;
        }
    }
    EXPECT_TRUE(clipped) << "the fixture no longer overshoots";
}

// Bytes 40..43 of the header hold a little-endian byte count. The body written is that count, but
// never more than the 128 bytes that 64 samples fill. For example, 0xFFFFFFFF gives 128.
TEST_F(CompressionRun, FilesCarryAsManyBytesAsTheHeaderDeclaresUpToTheArrayEnd)
{
    const auto samples = test::NoiseSamples(64, 2);
    const struct {
        std::uint32_t declared;
        std::size_t bodyBytes;
    } cases[] = { { 0, 0 }, { 7, 7 }, { 128, 128 }, { 0xFFFFFFFF, 128 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declared);
        SampleStore store = test::StoreOf(samples);
        // Stores the declared count low byte first in header bytes 40..43.
        for (int i = 0; i < 4; ++i)
            store.SourceHeader[40 + static_cast<std::size_t>(i)]
                = static_cast<std::uint8_t>(c.declared >> (8 * i));
        const Outputs out = Run(store, 16, 50);
        EXPECT_EQ(CompressedFileBytes(store, state_), out.compressed) << "rebuilt from memory";
        EXPECT_EQ(out.compressed.size(), 44 + c.bodyBytes);
        EXPECT_EQ(out.restored.size(), 44 + c.bodyBytes);
        // Seven bytes are three whole values plus the first, low byte of value 3.
        if (c.bodyBytes == 7) { // an odd count ends with the low byte of value 3
            EXPECT_EQ(out.compressed[44 + 6], static_cast<std::uint8_t>(state_.StoredIndices[3]));
        }
    }
}

// The last four characters of the file name are replaced with Compress.dct or Restore.wav.
// Characters are counted, not bytes, so "звук" leaves an empty stem. A name shorter than four
// never removes part of the folder.
TEST(OutputNames, DropTheLastFourCharactersOfTheFileNameOnly)
{
    const struct {
        const char* source;
        const char* compressed;
        const char* restored;
    } cases[] = {
        { "/snd/a.wav", "/snd/aCompress.dct", "/snd/aRestore.wav" },
        { "/snd/a.wave", "/snd/a.Compress.dct", "/snd/a.Restore.wav" },
        { "/my snd/a b.wav", "/my snd/a bCompress.dct", "/my snd/a bRestore.wav" },
        { "/snd/звук.wav", "/snd/звукCompress.dct", "/snd/звукRestore.wav" },
        { "/snd/звук", "/snd/Compress.dct", "/snd/Restore.wav" }, // four characters, eight bytes
        { "/snd.d/ab", "/snd.d/Compress.dct", "/snd.d/Restore.wav" }, // never into the folder name
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompressedFileNameFor(c.source), c.compressed);
        EXPECT_EQ(RestoredFileNameFor(c.source), c.restored);
    }
}

TEST_F(CompressionRun, ASecondRunReplacesBothFilesAndAFailedWriteLeavesNoTemporaryFile)
{
    const SampleStore store = test::StoreOf(test::ToneSamples(2048));
    const Outputs first = Run(store, 16, 50, "my file.wav");
    // Same sample count but a different block and PSNR, so the sizes match while the contents must
    // change.
    const Outputs second = Run(store, 256, 15, "my file.wav");
    EXPECT_EQ(second.compressed.size(), first.compressed.size());
    EXPECT_NE(second.compressed, first.compressed);

    // A folder standing where the restored file goes: the compressed file is written, the
    // restored one fails with the access error, and nothing half-written stays behind.
    std::filesystem::remove(Source("bRestore.wav"));
    // A folder in place of bRestore.wav makes writing the restored file fail after the compressed
    // file has been written.
    std::filesystem::create_directory(Source("bRestore.wav"));
    try {
        Run(store, 16, 50, "b.wav");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "File access denied");
    }
    // Checks that no file with the ".dctlab-" prefix is left in the folder after the failed write.
    for (const auto& name : FolderContents())
        EXPECT_FALSE(name.string().starts_with(".dctlab-")) << name;
}

TEST_F(CompressionRun, SourceDeletedOrTruncatedAfterLoadingDoesNotChangeTheRun)
{
    // The run works from the loaded samples: the source file is never read again.
    const auto samples = test::ToneSamples(3000);
    // The samples are loaded from a canonical WAV once. Every later run uses this store, never the
    // file.
    test::WriteBytes(Source(), test::CanonicalWav(samples));
    const SampleStore store = ReadSourceFile(Source());
    const Outputs expected = Run(store, 64, 40);
    for (const bool deleted : { false, true }) {
        if (deleted)
            std::filesystem::remove(Source());
        else
            std::filesystem::resize_file(Source(), 100);
        const Outputs out = Run(store, 64, 40);
        EXPECT_EQ(out.compressed, expected.compressed) << deleted;
        EXPECT_EQ(out.restored, expected.restored) << deleted;
    }
}

// A pause of 1000 ms added inside the stage must appear in StageMilliseconds and in the text "0m
// 1s ...".
TEST_F(CompressionRun, StagePauseIsInsideTheTimedStage)
{
    RunOptions options;
    options.stagePause = std::chrono::milliseconds(1000);
    RunCompression(
        test::StoreOf(test::ToneSamples(256)), Source(), 16, 50, state_, observer_, options);
    EXPECT_GE(state_.StageMilliseconds, 1000);
    EXPECT_TRUE(state_.StageTime.starts_with("0m 1s ")) << state_.StageTime;
}

// Takes the lock and releases it at once. Returns "(taken)" when the lock could be held, otherwise
// the refusal message.
std::string RefusalOf(const std::filesystem::path& source)
{
    try {
        const OutputLock lock(source);
    } catch (const Error& e) {
        return e.what();
    }
    return "(taken)";
}

// The lock is on what is written: sources whose outputs are the same files exclude each other
// (whatever path leads to the folder), names of one source that write different files do not,
// and the refusal names the file both would write.
TEST_F(CompressionRun, OutputLockIsOnTheOutputNamesAndNamesTheFileBeingWritten)
{
    const auto samples = test::ToneSamples(64);
    test::WriteBytes(Source("x.wav"), test::CanonicalWav(samples));
    test::WriteBytes(Source("x.WAV"), test::CanonicalWav(samples));
    // y.wav is the same file as x.wav, but its outputs are yCompress.dct and yRestore.wav. Its
    // lock must not clash with x.wav's.
    std::filesystem::create_hard_link(Source("x.wav"), Source("y.wav"));
    // "via" is a second path to the same folder. A lock taken through it must still clash with one
    // taken directly.
    std::filesystem::create_directory_symlink(dir_.path(), Source("via"));
    const auto before = FolderContents();
    // x.wav and x.WAV both drop four characters to the stem "x", so they would write the same
    // files.
    const std::string refusal = "Эти файлы сейчас записывает другой запуск: xCompress.dct";
    {
        const OutputLock held(Source("x.wav"));
        EXPECT_EQ(RefusalOf(Source("x.WAV")), refusal);
        EXPECT_EQ(RefusalOf(Source("x.wav")), refusal);
        EXPECT_EQ(RefusalOf(dir_ / "via" / "x.wav"), refusal);
        EXPECT_EQ(RefusalOf(Source("y.wav")), "(taken)"); // the same source, other outputs
        EXPECT_EQ(FolderContents(), before); // nothing written for the lock
    }
    // After the held lock goes out of scope, the same name can be locked again.
    EXPECT_EQ(RefusalOf(Source("x.WAV")), "(taken)");
}

// A command that writes one of a run's files (decode restores xCompress.dctz to xRestore.wav)
// takes that run's lock: each excludes the other, and the refusal names the file it would write.
// A name no run writes takes no lock.
TEST_F(CompressionRun, AnOutputNamedLikeARunsTakesThatRunsLock)
{
    // Used for a lock taken through the name of a file a run writes, rather than through a source.
    const std::string refusal = "Эти файлы сейчас записывает другой запуск: ";
    const auto outputRefusal = [](const std::filesystem::path& output) -> std::string {
        try {
            const OutputLock lock = OutputLock::ForOutput(output);
        } catch (const Error& e) {
            return e.what();
        }
        return "(taken)";
    };
    // run means the name is one of some run's outputs, so it takes a lock. shared means that
    // output belongs to a run on x.wav, so it clashes with x.wav's lock.
    const struct {
        const char* output;
        bool run; // one of the files some run writes: it takes that run's lock
        bool shared; // one of the files a run on x.wav writes
    } cases[] = {
        { "xRestore.wav", true, true },
        { "xCompress.dct", true, true },
        { "xCompress.rar", true, true },
        { "xCompress.rk", true, true },
        { "xCompress.dct.bz2", true, true },
        { "yRestore.wav", true, false },
        { "restored.wav", false, false },
        { "xCompress.dctz", false, false },
        { "x.wav", false, false },
    };
    // Each case checks both directions: a run lock against the output lock, then the output lock
    // against a run lock and against a second output lock of the same name.
    for (const auto& c : cases) {
        {
            const OutputLock run(Source("x.wav"));
            EXPECT_EQ(outputRefusal(Source(c.output)),
                c.shared ? refusal + c.output : std::string("(taken)"))
                << c.output;
        }
        {
            const OutputLock output = OutputLock::ForOutput(Source(c.output));
            EXPECT_EQ(RefusalOf(Source("x.wav")),
                c.shared ? refusal + "xCompress.dct" : std::string("(taken)"))
                << c.output;
            EXPECT_EQ(outputRefusal(Source(c.output)),
                c.run ? refusal + c.output : std::string("(taken)"))
                << c.output << " twice";
        }
    }
}

// A child process takes the lock and is then killed. The lock must become free once the child is
// gone.
TEST_F(CompressionRun, OutputLockOfAKilledProcessIsReleased)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child takes the lock, signals through the pipe that it holds it, and then waits
        // until it is killed.
        const OutputLock lock(Source("x.WAV"));
        (void)!::write(ready[1], "1", 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    // The parent reads the byte first, so this refusal is seen while the child still holds the
    // lock.
    EXPECT_EQ(
        RefusalOf(Source("x.wav")), "Эти файлы сейчас записывает другой запуск: xCompress.dct");
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(RefusalOf(Source("x.wav")), "(taken)");
}

// Values outside the 16-bit range wrap by 65536. For example, 40000 - 65536 = -25536 and 70000 -
// 65536 = 4464.
TEST(NarrowTo16, WrapsModulo65536)
{
    const std::pair<std::int32_t, std::int16_t> cases[] = { { 32767, 32767 }, { 32768, -32768 },
        { 40000, -25536 }, { -40000, 25536 }, { 70000, 4464 }, { -32768, -32768 } };
    for (auto [index, stored] : cases)
        EXPECT_EQ(NarrowTo16(index), stored) << index;
}

} // namespace
} // namespace dctlab
