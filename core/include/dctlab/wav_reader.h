// Reading a source WAV file into the sample store.
#pragma once

#include "dctlab/arrays.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

namespace dctlab {

inline constexpr std::size_t kHeaderSize = 44;

// What the program keeps of the last accepted source file.
struct SampleStore {
    // A canonical 44-byte RIFF/WAVE header: the file's own first 44 bytes when the file is in
    // the canonical layout, otherwise one built from its fmt chunk for the loaded samples.
    std::array<std::uint8_t, kHeaderSize> SourceHeader {};
    // The source file's size in bytes minus 44 (so DataByteCount + 44 is the file's size).
    std::int64_t DataByteCount = 0;
    // The samples as read, and widened with their sign.
    D1SInt SourceWords;
    D1Int Samples;
};

// The audio format fields of a canonical header.
struct PcmFormat {
    std::uint16_t formatTag;
    std::uint16_t channels;
    std::uint32_t sampleRate;
    std::uint32_t byteRate;
    std::uint16_t blockAlign;
    std::uint16_t bitsPerSample;
};
PcmFormat HeaderFormat(std::span<const std::uint8_t, kHeaderSize> header);

// The header's data-size field (bytes 40..43): how many bytes follow the header in the files a
// run writes.
std::uint32_t HeaderDataSize(std::span<const std::uint8_t, kHeaderSize> header);

// The bytes a compression run holds per sample of its source: the 16-bit words and 32-bit
// samples read, the coefficients and the dequantized coefficients (8 bytes each), the 32-bit
// indices, and the 16-bit stored indices and restored samples.
inline constexpr std::uint64_t kRunBytesPerSample = 2 + 4 + 8 + 8 + 4 + 2 + 2;

// Reads a mono 16-bit PCM WAV file.
// - Canonical layout ("RIFF" at 0, "WAVE" at 8, "fmt " of size 16 at 12, "data" at 36) with a
//   data-size field that reaches the end of the file or beyond: the samples are every byte from
//   offset 44 to the end, S = round-half-even(DataByteCount / 2); with a data part of 4k + 3
//   bytes the last sample's high byte is 0, with 4k + 1 bytes the final byte is dropped.
// - Any other layout is walked as RIFF chunks: unknown chunks are skipped (with their pad byte),
//   fmt chunks of 16, 18 or 40 bytes and WAVE_FORMAT_EXTENSIBLE with the PCM sub-format are
//   accepted, and the samples are the data chunk's payload (its declared size, or up to the end
//   of the file when it declares more).
// Throws Error with a Russian text naming the reason for a file that is not RIFF/WAVE, lacks a
// fmt or data chunk, or is not PCM mono 16-bit; "Read beyond end of file" for a file too short
// for the RIFF/WAVE start or a truncated fmt chunk; the I/O error texts when the file cannot be
// opened or read. The file is opened read-only.
// Throws std::bad_alloc at once, before allocating or reading any sample, when the sample count
// the file declares times `bytesPerSample` (by default what a compression run on it holds) is
// more than the process can have: what is left under its address-space limit, the machine's
// available memory and swap, and its control group's memory limit.
SampleStore ReadSourceFile(
    const std::filesystem::path& path, std::uint64_t bytesPerSample = kRunBytesPerSample);

// The same with Samples left empty: for a caller that needs only the 16-bit words (a player),
// half the memory and no widening pass. Refuses only what the words themselves cannot fit in.
SampleStore ReadSourceWords(const std::filesystem::path& path);

// The same as ReadSourceFile, from bytes in memory.
SampleStore ReadSourceBytes(std::span<const std::uint8_t> bytes);

} // namespace dctlab
