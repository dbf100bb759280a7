// dctlab's own coder of a cell's quantization indices and its file, `.dctz`: the indices of a
// run or sweep cell coded with a context-adaptive binary range coder, with everything needed to
// rebuild the restored WAV. docs/dctz-format.md describes the bytes.
#pragma once

#include "dctlab/arrays.h"
#include "dctlab/wav_reader.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace dctlab {

inline constexpr std::uint16_t kDctzVersion = 1;
// The transforms a `.dctz` names; only the block DCT today.
inline constexpr std::uint16_t kDctzBlockDct = 1;

// What a `.dctz` file holds.
struct DctzContents {
    std::uint32_t sampleRate = 0; // the WAV header's
    int blockSize = 0;
    double step = 0;
    std::array<std::uint8_t, kHeaderSize> wavHeader {}; // the restored WAV's header
    D1SInt indices; // one per sample of the source, as the run's compressed file holds them
};

// The values per segment: the segments are whole blocks of about this many values, coded
// independently of each other and so in parallel.
inline constexpr std::size_t kDctzSegmentValues = std::size_t { 1 } << 20;

// The `.dctz` bytes of a cell: `indices` (the 16-bit indices, one per sample), its block length
// and step, and the 44 header bytes the restored WAV carries. The same bytes on every machine and
// for every thread count.
// Throws std::invalid_argument for a block length the transforms do not offer, a step that is not
// a positive finite number, or more than 2^31 indices.
std::vector<std::uint8_t> EncodeDctz(std::span<const std::int16_t> indices, int blockSize,
    double step, std::span<const std::uint8_t, kHeaderSize> wavHeader);

// The same, written atomically to `target` (see AtomicOutput): the file appears whole or not at
// all. Throws Error with the I/O error texts when it cannot be written.
void WriteDctzFile(const std::filesystem::path& target, std::span<const std::int16_t> indices,
    int blockSize, double step, std::span<const std::uint8_t, kHeaderSize> wavHeader);

// Decodes `.dctz` bytes. Every segment's bytes and decoded indices are checked against their
// CRC-32s, the header and its segment table against theirs. A truncated, corrupted or hostile
// input throws Error with one message: "not a .dctz file: ..." (it does not begin with the
// magic), "unsupported .dctz ..." (a format version or transform this program does not know) or
// "corrupt .dctz file: " and the reason (docs/dctz-format.md lists them). Nothing is allocated
// beyond 4096 indices per byte of input.
DctzContents DecodeDctz(std::span<const std::uint8_t> bytes);

// Reads and decodes the file at `path`. Throws Error as DecodeDctz does, and with the I/O error
// texts when the file cannot be read.
DctzContents ReadDctzFile(const std::filesystem::path& path);

// The restored WAV of decoded contents, byte for byte the file a run writes as `<name>Restore.wav`
// from these indices: the header, then the inverse pass of the indices (as the run makes it) up to
// the header's declared data size. The run rebuilds from its 32-bit indices, so the two agree
// whenever every index fits in 16 bits: at every block length but 4096 they always do, and at
// 4096 an index leaves them only for a coefficient above 98 % of the largest a full-scale block
// can have.
std::vector<std::uint8_t> RestoredWavBytes(const DctzContents& contents);

// Writes RestoredWavBytes(contents) atomically to `target`.
void WriteRestoredWav(const std::filesystem::path& target, const DctzContents& contents);

// What the coder did with a cell: its file's size, the time to encode, and whether decoding the
// bytes gave back exactly the indices.
struct CoderMeasure {
    std::uint64_t bytes = 0;
    std::int64_t milliseconds = 0; // encoding only, on the wall clock
    bool verified = false;
};

// Encodes a cell as EncodeDctz does, times it, and decodes the bytes again to check them.
// `keep`, when given, receives the bytes.
CoderMeasure MeasureCoder(std::span<const std::int16_t> indices, int blockSize, double step,
    std::span<const std::uint8_t, kHeaderSize> wavHeader,
    std::vector<std::uint8_t>* keep = nullptr);

} // namespace dctlab
