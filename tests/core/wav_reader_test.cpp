/*
 * Tests the WAV reader: ReadSourceFile and ReadSourceWords load a mono 16-bit PCM file into a
 * SampleStore, and ReadSourceBytes does the same from bytes in memory. Fixtures in the
 * DCTLAB_FIXTURES folder cover accepted layouts, each checked against a .raw file of its expected
 * samples, and refused formats, each checked by a fragment of the Error text. Other cases build
 * files in a temporary folder to cover odd data sizes, filesystem failures, read-only files and
 * the memory check made before any sample is read.
 */
#include "dctlab/wav_reader.h"

#include "dctlab/error.h"
#include "io/byte_source.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace dctlab {
namespace {

// Returns the text of the Error the action throws, or "(no error)", which contains none of the
// fragments searched for, so a case that throws nothing fails.
std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

D1SInt SamplesOfRaw(const std::vector<std::uint8_t>& raw)
{
    // A trailing odd byte of the .raw file is ignored, and the empty check keeps memcpy from being
    // given the data pointer of an empty vector.
    D1SInt out(raw.size() / 2);
    if (!out.empty())
        std::memcpy(out.data(), raw.data(), out.size() * 2);
    return out;
}

bool IsCanonicalHeader(const std::vector<std::uint8_t>& file)
{
    // The size test comes first, and || stops at the first failure, so the fixed-offset reads only
    // run on a file at least kHeaderSize long.
    auto id
        = [&](std::size_t at, const char* text) { return std::memcmp(&file[at], text, 4) == 0; };
    if (file.size() < kHeaderSize || !id(0, "RIFF") || !id(8, "WAVE") || !id(12, "fmt ")
        || !id(36, "data"))
        return false;
    std::uint32_t fmtSize, dataSize;
    std::memcpy(&fmtSize, &file[16], 4);
    std::memcpy(&dataSize, &file[40], 4);
    // A data size covering every byte after the header, or more, counts as canonical; one that
    // stops short, leaving trailing bytes or chunks, does not.
    return fmtSize == 16 && dataSize >= file.size() - kHeaderSize;
}

// Every file the fixture script writes with a NAME.raw beside it must load exactly those samples.
TEST(ReadSourceFile, LoadsTheSamplesOfEveryAcceptedLayout)
{
    const auto dir = test::FixtureDir();
    // With no fixture folder, the test is skipped rather than passed with nothing checked.
    if (!dir)
        GTEST_SKIP() << "DCTLAB_FIXTURES is not set";
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(*dir)) {
        // Each .raw file names a case; the .wav of the same stem is the file under test.
        if (entry.path().extension() != ".raw")
            continue;
        auto wav = entry.path();
        wav.replace_extension(".wav");
        SCOPED_TRACE(wav.filename().string());
        const std::vector<std::uint8_t> file = test::ReadBytes(wav);
        const SampleStore store = ReadSourceFile(wav);

        const D1SInt expected = SamplesOfRaw(test::ReadBytes(entry.path()));
        // SourceWords holds the raw 16-bit words, and Samples the same values widened to D1Int.
        EXPECT_EQ(store.SourceWords, expected);
        EXPECT_EQ(store.Samples, D1Int(expected.begin(), expected.end()));
        EXPECT_EQ(store.DataByteCount, static_cast<std::int64_t>(file.size()) - 44);

        // The format is read back from the header the store keeps, so a rebuilt header must carry
        // the same fields as the original.
        const PcmFormat format = HeaderFormat(store.SourceHeader);
        EXPECT_EQ(format.formatTag, 1);
        EXPECT_EQ(format.channels, 1);
        EXPECT_EQ(format.bitsPerSample, 16);
        EXPECT_EQ(format.sampleRate, 8000u);
        // A canonical header is kept byte for byte; any other layout gets a rebuilt header whose
        // data size is twice the sample count.
        if (IsCanonicalHeader(file)) {
            EXPECT_TRUE(
                std::equal(store.SourceHeader.begin(), store.SourceHeader.end(), file.begin()))
                << "a canonical header is kept verbatim";
        } else {
            // A rebuilt header describes exactly the loaded samples, so outputs are valid WAVs.
            EXPECT_EQ(HeaderDataSize(store.SourceHeader), 2 * expected.size());
            EXPECT_EQ(std::memcmp(store.SourceHeader.data(), "RIFF", 4), 0);
            EXPECT_EQ(std::memcmp(store.SourceHeader.data() + 8, "WAVEfmt ", 8), 0);
            EXPECT_EQ(std::memcmp(store.SourceHeader.data() + 36, "data", 4), 0);
        }
        ++checked;
    }
    // The lower bound catches a wrong or emptied fixture folder, which would otherwise pass with
    // no file checked.
    EXPECT_GE(checked, 20) << "the fixture script made fewer accepted files than expected";
}

TEST(ReadSourceFile, RefusesWhatIsNotMono16BitPcmWithTheReason)
{
    const auto dir = test::FixtureDir();
    if (!dir)
        GTEST_SKIP() << "DCTLAB_FIXTURES is not set";
    // Each message is matched as a substring, so a short fragment such as the channel count checks
    // only the reason, while the first case checks the whole text.
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        { "stereo_16_8000.wav",
            "Неподдерживаемый формат файла: каналов: 2. Нужен PCM, моно, 16 бит" },
        { "sox_stereo_16_8000.wav", "каналов: 2" },
        { "mono_8_8000.wav", "бит на отсчёт: 8" },
        { "sox_mono_8_8000.wav", "бит на отсчёт: 8" },
        { "sox_mono_24_8000_extensible.wav", "бит на отсчёт: 24" },
        { "sox_mono_float_8000.wav", "IEEE float" },
        { "mono_32_8000_extensible_float.wav", "IEEE float" },
        { "sox_mono_alaw_8000.wav", "A-law" },
        { "sox_mono_adpcm_8000.wav", "ADPCM" },
        { "mono_16_8000_extensible_unknown_guid.wav", "неизвестный подформат EXTENSIBLE" },
        { "ffmpeg_mono_16_8000_rf64.wav", "Файлы RF64 не поддерживаются" },
        { "sox_mono_16_8000_aiff.wav", "нет заголовка RIFF/WAVE" },
        { "riff_avi.wav", "нет заголовка RIFF/WAVE" },
        { "riff_big_endian.wav", "нет заголовка RIFF/WAVE" },
        { "text.wav", "нет заголовка RIFF/WAVE" },
        { "mono_16_8000_no_fmt.wav", "Файл WAV повреждён: нет блока fmt" },
        { "mono_16_8000_no_data.wav", "Файл WAV повреждён: нет блока data" },
        { "mono_16_8000_fmt_14.wav", "блок fmt слишком короткий" },
        { "mono_16_8000_fmt_truncated.wav", "Read beyond end of file" },
        { "tiny_5_bytes.wav", "Read beyond end of file" },
        { "empty.wav", "Read beyond end of file" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // ErrorOf runs a second time only to print the full message when the fragment is missing.
        EXPECT_NE(
            ErrorOf([&] { ReadSourceFile(*dir / c.file); }).find(c.message), std::string::npos)
            << ErrorOf([&] { ReadSourceFile(*dir / c.file); });
    }
    // This fixture is checked only when present, and only for the RIFF/WAVE refusal.
    if (std::filesystem::exists(*dir / "ffmpeg_mono_mp3_8000.wav")) {
        EXPECT_NE(
            ErrorOf([&] { ReadSourceFile(*dir / "ffmpeg_mono_mp3_8000.wav"); }).find("RIFF/WAVE"),
            std::string::npos);
    }
}

TEST(ReadSourceBytes, WidensSamplesWithTheirSignAndSplitsOddDataPartsTiesToEven)
{
    const std::uint8_t data[]
        = { 0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0x56, 0x78 };
    const struct {
        std::size_t dataBytes;
        D1Int samples;
    } cases[] = {
        { 10, { -32768, 32767, 1, -1, 0x1234 } },
        { 9, { -32768, 32767, 1, -1 } }, // 4k + 1: the lone byte is dropped
        { 11, { -32768, 32767, 1, -1, 0x1234, 0x56 } }, // 4k + 3: it becomes a low byte
        { 0, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataBytes);
        std::vector<std::uint8_t> file = test::CanonicalWav({});
        // Only the low byte of the data-size field is set, which holds every count here (at most
        // 12), so the field reaches exactly to the end of the file.
        file[40] = static_cast<std::uint8_t>(c.dataBytes); // the data-size field reaches the end
        file.insert(file.end(), data, data + c.dataBytes);
        // ReadSourceBytes parses the header and samples from memory, with no file involved.
        const SampleStore store = ReadSourceBytes(file);
        EXPECT_EQ(store.Samples, c.samples);
        EXPECT_EQ(store.DataByteCount, static_cast<std::int64_t>(c.dataBytes));
    }
}

TEST(ReadSourceFile, ReportsFileSystemFailuresWithTheirTexts)
{
    test::TempDir dir;
    std::filesystem::create_directory(dir / "folder.wav");
    // Each failure maps to a fixed text: a missing file, a missing parent folder and a folder
    // named like a WAV file.
    EXPECT_EQ(ErrorOf([&] { ReadSourceFile(dir / "missing.wav"); }), "File not found");
    EXPECT_EQ(ErrorOf([&] { ReadSourceFile(dir / "no-folder" / "a.wav"); }), "Invalid filename");
    EXPECT_EQ(ErrorOf([&] { ReadSourceFile(dir / "folder.wav"); }), "File access denied");
}

TEST(ReadSourceFile, OpensAWriteProtectedFile)
{
    test::TempDir dir;
    const std::int16_t samples[] = { 1, 2, 3 };
    test::WriteBytes(dir / "ro.wav", test::CanonicalWav(samples));
    // ASSERT stops the test if the permissions cannot be set, since the read below would then
    // prove nothing about read-only files.
    ASSERT_EQ(chmod((dir / "ro.wav").c_str(), 0444), 0);
    EXPECT_EQ(ReadSourceFile(dir / "ro.wav").Samples, (D1Int { 1, 2, 3 }));
}

// What the reading and the run on it will hold is compared with the memory there is before a
// sample is allocated or read: a streaming writer's unknown size in front of a sparse terabyte
// is refused at once, not after reading 4 GiB of zeros.
TEST(ReadSourceFile, RefusesAtOnceWhatTheRunCouldNotHoldAndReadsWhatItCould)
{
    test::TempDir dir;
    const std::vector<std::int16_t> thousand(1000, 7);
    test::WriteBytes(dir / "small.wav", test::CanonicalWav(thousand));
    // RIFF, a fmt chunk, a JUNK chunk (so not the canonical layout) and a data chunk whose size
    // is unknown (0xFFFFFFFF), in front of a terabyte that is not on disk.
    const std::uint8_t head[] = { 'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E',
        'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16,
        0, 'J', 'U', 'N', 'K', 4, 0, 0, 0, 0, 0, 0, 0, 'd', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF };
    test::WriteBytes(dir / "sparse.wav", head);
    // resize_file extends the file to 2^40 bytes past the header; on filesystems with sparse files
    // this takes no disk space, so only the refusal keeps the test fast.
    std::filesystem::resize_file(dir / "sparse.wav", std::uint64_t { 1 } << 40);

    struct Case {
        const char* file;
        std::uint64_t memory;
        bool fileRefused;
        bool wordsRefused;
    } const cases[] = {
        { "small.wav", 1000 * kRunBytesPerSample, false, false }, // exactly enough
        { "small.wav", 1000 * kRunBytesPerSample - 1, true, false }, // enough for the words only
        { "small.wav", 1999, true, true },
        { "sparse.wav", std::uint64_t { 1 } << 30, true, true }, // 2^31 samples
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " in " + std::to_string(c.memory) + " bytes");
        // The reader compares its needs with this figure instead of the machine's memory.
        detail::availableMemoryForTests = c.memory;
        const auto start = std::chrono::steady_clock::now();
        bool fileRefused = false, wordsRefused = false;
        // A refusal is thrown as std::bad_alloc; the sample count is checked only when the read is
        // accepted.
        try {
            EXPECT_EQ(ReadSourceFile(dir / c.file).Samples.size(), 1000u);
        } catch (const std::bad_alloc&) {
            fileRefused = true;
        }
        try {
            EXPECT_EQ(ReadSourceWords(dir / c.file).SourceWords.size(), 1000u);
        } catch (const std::bad_alloc&) {
            wordsRefused = true;
        }
        EXPECT_EQ(fileRefused, c.fileRefused);
        EXPECT_EQ(wordsRefused, c.wordsRefused);
        // The two-second bound shows the refusal comes before reading, since reading the sparse
        // file's data would take far longer.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    // The figure is reset after the loop so it does not carry into other tests.
    detail::availableMemoryForTests = 0;
}

} // namespace
} // namespace dctlab
