// Helpers shared by the core tests: temporary folders, WAV bytes, fixture locations.
#pragma once

#include "dctlab/wav_reader.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dctlab::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// A canonical 44-byte-header mono 16-bit WAV file holding `samples`.
std::vector<std::uint8_t> CanonicalWav(
    std::span<const std::int16_t> samples, std::uint32_t rate = 8000);

// The sample store of a canonical WAV holding `samples`.
SampleStore StoreOf(std::span<const std::int16_t> samples);

// Deterministic pseudo-random 16-bit samples (a simple LCG, so tests do not depend on the
// standard library's distributions).
std::vector<std::int16_t> NoiseSamples(std::size_t count, std::uint32_t seed = 1);

// Something like audio: a few sines with a slow envelope, at moderate level.
std::vector<std::int16_t> ToneSamples(std::size_t count, double amplitude = 8000);

// Something like speech at 22050 Hz: voiced and noisy syllables, pauses of silence, and a few
// syllables clipped at full scale. The same samples for the same seed.
std::vector<std::int16_t> SpeechLikeSamples(std::size_t count, std::uint32_t seed = 1);

// The folder the fixture script filled (DCTLAB_FIXTURES), or nothing when unset.
std::optional<std::filesystem::path> FixtureDir();

// The folder of real recordings (DCTLAB_TESTDATA), or nothing when it is not there.
std::optional<std::filesystem::path> TestdataDir();

} // namespace dctlab::test
