// The entropy coder of quantization indices, one segment at a time: a binary range coder with
// adaptive probabilities and a context model of the block DCT's indices. Integer arithmetic only,
// so the bytes are the same on every machine and compiler. The `.dctz` file (dctlab/index_coder.h)
// cuts a cell's indices into segments and codes each with these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dctlab::detail {

// The band group of position `k` (0..4095) in its block, on a half-octave scale (0, 1, 2, 3, 4-5,
// 6-7, 8-11, ...): low frequencies, where most of the energy is, get narrow groups. The coder keeps
// statistics per group, and the measures of what per-band statistics can reach use the same ones.
inline constexpr int kBandGroups = 25; // up to position 4095
int BandGroup(int k);

// Encodes `indices`, a whole number of blocks of `blockSize` values (the last block may be cut
// short), as one independent segment: the model starts afresh, so segments decode in any order.
std::vector<std::uint8_t> EncodeSegment(std::span<const std::int16_t> indices, int blockSize);

// Decodes a segment of `out.size()` values into `out`. Returns false when the bytes cannot be
// what EncodeSegment wrote (a magnitude out of range, or the decoder reading past the segment's
// end); a corruption that still decodes is left to the caller's checksum. Reads no byte outside
// `bytes` and ends after at most a fixed number of decisions per value, whatever the bytes.
bool DecodeSegment(std::span<const std::uint8_t> bytes, int blockSize, std::span<std::int16_t> out);

// The least cost of one value in the coder: every value spends at least one decision, whose
// likelier outcome the model never gives more than 1 - 96/65536, about 0.0021 bits. So a segment
// of B bytes decodes to at most B * kMaxValuesPerByte values; the file's reader refuses a table
// that claims more, before allocating anything.
inline constexpr std::uint64_t kMaxValuesPerByte = 4096;

// CRC-32 (the polynomial of zlib and PNG, reflected, initial and final value 0xFFFFFFFF) of
// `bytes`, and of `values` as 16-bit little-endian bytes.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);
std::uint32_t IndicesCrc32(std::span<const std::int16_t> values);

} // namespace dctlab::detail
