/*
 * Supplies test helpers: a self-removing temporary folder, whole-file byte reads and writes,
 * synthetic 16-bit sample generators, and fixture folders found through environment variables.
 * CanonicalWav builds a mono 16-bit PCM WAV image with a 44-byte header. StoreOf hands that image
 * to ReadSourceBytes, so a test can get a SampleStore from plain samples. The generators step
 * their own linear congruential state, so a given seed gives the same samples.
 */
#include "test_support.h"

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace dctlab::test {

TempDir::TempDir()
{
    // mkdtemp replaces the trailing six X characters in place, so the string's own buffer is
    // passed and then kept as path_.
    std::string pattern = (std::filesystem::temp_directory_path() / "dctlab-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    // istreambuf_iterator copies every byte, whitespace included, up to end of file.
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void WriteBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(
        reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One check after the write catches both a failed open and a failed write.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

namespace {
// Writes the low `bytes` bytes, least significant first: 0x1234 with 2 gives 0x34 then 0x12.
void Put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void PutId(std::vector<std::uint8_t>& out, const char* id)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(id[i]));
}
} // namespace

std::vector<std::uint8_t> CanonicalWav(std::span<const std::int16_t> samples, std::uint32_t rate)
{
    // Two bytes per sample: 3 samples give 6 data bytes, a RIFF size of 42 and a 50-byte image.
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    PutId(out, "RIFF");
    Put(out, 36 + dataBytes, 4);
    PutId(out, "WAVE");
    PutId(out, "fmt ");
    Put(out, 16, 4);
    Put(out, 1, 2);
    Put(out, 1, 2);
    Put(out, rate, 4);
    // Byte rate and block align follow from one channel of two-byte samples.
    Put(out, rate * 2, 4);
    Put(out, 2, 2);
    Put(out, 16, 2);
    PutId(out, "data");
    Put(out, dataBytes, 4);
    for (std::int16_t s : samples)
        Put(out, static_cast<std::uint16_t>(s), 2);
    return out;
}

SampleStore StoreOf(std::span<const std::int16_t> samples)
{
    return ReadSourceBytes(CanonicalWav(samples));
}

std::vector<std::int16_t> NoiseSamples(std::size_t count, std::uint32_t seed)
{
    std::vector<std::int16_t> out(count);
    std::uint32_t state = seed;
    for (auto& s : out) {
        state = state * 1664525u + 1013904223u;
        // Keeps the high 16 bits of the state; values above 32767 come out negative.
        s = static_cast<std::int16_t>(state >> 16);
    }
    return out;
}

std::vector<std::int16_t> ToneSamples(std::size_t count, double amplitude)
{
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        const double envelope = 0.6 + 0.4 * std::sin(2 * M_PI * 1.5 * t);
        const double v = std::sin(2 * M_PI * 440 * t) + 0.5 * std::sin(2 * M_PI * 1250 * t)
            + 0.25 * std::sin(2 * M_PI * 3100 * t);
        // The sine weights sum to 1.75 and the envelope stays between 0.2 and 1, so each value
        // stays within amplitude.
        out[i] = static_cast<std::int16_t>(std::lround(amplitude * envelope * v / 1.75));
    }
    return out;
}

std::optional<std::filesystem::path> FixtureDir()
{
    const char* dir = std::getenv("DCTLAB_FIXTURES");
    if (!dir || !*dir)
        return std::nullopt;
    return std::filesystem::path(dir);
}

std::vector<std::int16_t> SpeechLikeSamples(std::size_t count, std::uint32_t seed)
{
    // Syllables of 80 to 300 ms (a voiced tone with harmonics and a gliding pitch, or a burst of
    // noise for a consonant) under a rising and falling envelope, pauses of silence between
    // words, and now and then a syllable driven into full-scale clipping.
    std::vector<std::int16_t> out(count, 0);
    std::uint32_t state = seed;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        // Uses the top 24 bits of the state, divided by 2^24.
        return static_cast<double>(state >> 8) / 16777216.0; // [0, 1)
    };
    constexpr double kRate = 22050;
    std::size_t at = 0;
    while (at < count) {
        // With probability 0.3, skips 2205 to 11025 samples, which stay zero as a pause.
        at += static_cast<std::size_t>(next() < 0.3 ? kRate * (0.1 + 0.4 * next()) : 0);
        // 0.08 to 0.30 s, that is 1764 to 6615 samples.
        const auto length = static_cast<std::size_t>(kRate * (0.08 + 0.22 * next()));
        const bool voiced = next() < 0.75;
        const double pitch = 90 + 160 * next();
        const double glide = (next() - 0.5) * 0.6;
        // A level of 2.5 drives peaks past full scale, where the clamp below flattens them.
        const double level = next() < 0.08 ? 2.5 : 0.15 + 0.5 * next(); // > 1: clipped
        double phase = 0;
        for (std::size_t i = 0; i < length && at < count; ++i, ++at) {
            const double t = static_cast<double>(i) / static_cast<double>(length);
            const double envelope = std::sin(M_PI * t);
            double v;
            if (voiced) {
                // Phase accumulates, so the pitch can glide by up to 30% either way over the
                // syllable without jumps.
                phase += 2 * M_PI * pitch * (1 + glide * t) / kRate;
                v = std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.3 * std::sin(3 * phase)
                    + 0.15 * std::sin(5 * phase);
                v /= 1.95;
            } else {
                // Noise draws from the same state, so any change in the draws shifts every later
                // syllable for a seed.
                v = 2 * next() - 1;
            }
            const double sample = 32767 * level * envelope * v;
            out[at] = static_cast<std::int16_t>(std::lround(std::clamp(sample, -32768.0, 32767.0)));
        }
    }
    return out;
}

std::optional<std::filesystem::path> TestdataDir()
{
    const char* dir = std::getenv("DCTLAB_TESTDATA");
    // Unlike FixtureDir, this also requires the path to be an existing folder.
    if (!dir || !*dir || !std::filesystem::is_directory(dir))
        return std::nullopt;
    return std::filesystem::path(dir);
}

} // namespace dctlab::test
