/*
 * Writes and reads the .dctz container: a fixed little-endian header, one table entry per segment,
 * a CRC-32 over header and table, then the segment bodies. EncodeDctz cuts the indices into
 * segments of whole blocks, encodes them in parallel and lays the bytes out in that order.
 * DecodeDctz runs CheckHeader, ReadFields, PlaceSegments and DecodeSegments in sequence, each
 * filling the DctzLayout the next one reads. RestoredWavBytes rebuilds the WAV with the run's own
 * inverse pass. MeasureCoder times the encoding and then verifies it by decoding one segment per
 * thread.
 */
#include "dctlab/index_coder.h"

#include "coding/coding_stage.h"
#include "coding/segment_coder.h"
#include "common/parallel.h"
#include "dctlab/atomic_output.h"
#include "dctlab/dct.h"
#include "dctlab/error.h"
#include "dctlab/progress.h"
#include "dctlab/rounding.h"
#include "io/byte_source.h"
#include "io/output_file.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace dctlab {

namespace {

// The fixed part of the header, before the segment table (see docs/dctz-format.md).
constexpr std::size_t kFixedSize = 84;
// Three 32-bit fields per segment: its byte size, the CRC-32 of its bytes, the CRC-32 of the
// indices it decodes to.
constexpr std::size_t kTableEntrySize = 12;
// The CRC-32 of everything before it, that is, the fixed part and the table.
constexpr std::size_t kChecksumSize = 4;
constexpr char kMagic[4] = { 'D', 'C', 'T', 'Z' };
// The most samples a WAV file's 32-bit data size can declare.
constexpr std::uint64_t kMaxSamples = std::uint64_t { 1 } << 31;

// All multi-byte fields are little-endian, lowest byte first.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<std::uint8_t>& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Reads `size` bytes at `at` as little-endian, e.g. bytes 01 02 give 0x0201. It checks no bounds,
// so callers must first make sure that at + size lies within `bytes`.
std::uint64_t Get(std::span<const std::uint8_t> bytes, std::size_t at, int size)
{
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
    return v;
}

// Whole blocks of about kDctzSegmentValues values.
std::uint32_t SegmentBlocks(int blockSize)
{
    // Integer division rounds down, so a segment holds whole blocks and never more than
    // kDctzSegmentValues values.
    return static_cast<std::uint32_t>(kDctzSegmentValues / static_cast<std::size_t>(blockSize));
}

[[noreturn]] void Corrupt(const std::string& reason)
{
    throw Error("corrupt .dctz file: " + reason);
}

// Numbered from 1 for messages, e.g. i = 0 of 3 gives "segment 1 of 3".
std::string SegmentName(std::size_t i, std::size_t count)
{
    return "segment " + std::to_string(i + 1) + " of " + std::to_string(count);
}

} // namespace

std::vector<std::uint8_t> EncodeDctz(std::span<const std::int16_t> indices, int blockSize,
    double step, std::span<const std::uint8_t, kHeaderSize> wavHeader)
{
    if (!IsBlockSize(blockSize))
        throw std::invalid_argument("block length outside the offered values");
    // Written as !(step > 0) so that NaN fails as well.
    if (!std::isfinite(step) || !(step > 0))
        throw std::invalid_argument("the step must be a positive finite number");
    if (indices.size() > kMaxSamples)
        throw std::invalid_argument("more indices than a WAV file can have samples");

    const std::size_t segmentValues
        = static_cast<std::size_t>(SegmentBlocks(blockSize)) * static_cast<std::size_t>(blockSize);
    // Ceiling division: 10 values with segmentValues 4 give 3 segments of 4, 4 and 2; no indices
    // give no segments, leaving only header, table and checksum.
    const std::size_t count = (indices.size() + segmentValues - 1) / segmentValues;
    std::vector<std::vector<std::uint8_t>> segments(count);
    std::vector<std::uint32_t> crcs(count);
    std::vector<std::uint32_t> byteCrcs(count);
    // Segments are encoded independently and each result goes to its own slot, so the output order
    // does not depend on which thread finishes first.
    detail::ForEachChunk(count, [&](std::size_t i) {
        const auto values = indices.subspan(
            i * segmentValues, std::min(segmentValues, indices.size() - i * segmentValues));
        segments[i] = detail::EncodeSegment(values, blockSize);
        byteCrcs[i] = detail::Crc32(segments[i]);
        crcs[i] = detail::IndicesCrc32(values);
    });

    std::vector<std::uint8_t> out;
    // The exact final size, so that the vector is never reallocated while it is filled.
    std::size_t total = kFixedSize + count * kTableEntrySize + kChecksumSize;
    for (const auto& s : segments)
        total += s.size();
    out.reserve(total);
    for (const char m : kMagic)
        out.push_back(static_cast<std::uint8_t>(m));
    Put16(out, kDctzVersion);
    Put16(out, kDctzBlockDct);
    Put32(out, HeaderFormat(wavHeader).sampleRate);
    Put32(out, static_cast<std::uint32_t>(blockSize));
    Put64(out, indices.size());
    // The step's raw bit pattern, so the reader gets back the identical double, which DecodesTo
    // compares with ==.
    Put64(out, std::bit_cast<std::uint64_t>(step));
    Put32(out, SegmentBlocks(blockSize));
    Put32(out, static_cast<std::uint32_t>(count));
    out.insert(out.end(), wavHeader.begin(), wavHeader.end());
    for (std::size_t i = 0; i < count; ++i) {
        Put32(out, static_cast<std::uint32_t>(segments[i].size()));
        Put32(out, byteCrcs[i]);
        Put32(out, crcs[i]);
    }
    // Covers exactly the first tableEnd bytes, which is what CheckHeader recomputes and compares.
    Put32(out, detail::Crc32(out));
    for (auto& s : segments) {
        out.insert(out.end(), s.begin(), s.end());
        // Releases each segment's buffer as soon as it has been copied out.
        std::vector<std::uint8_t>().swap(s);
    }
    return out;
}

void WriteDctzFile(const std::filesystem::path& target, std::span<const std::int16_t> indices,
    int blockSize, double step, std::span<const std::uint8_t, kHeaderSize> wavHeader)
{
    AtomicOutput out(target);
    out.Write(EncodeDctz(indices, blockSize, step, wavHeader));
    // Commit is reached only when encoding and writing did not throw.
    out.Commit();
}

namespace {

// Where a checked file's parts lie.
struct DctzLayout {
    std::size_t segmentCount = 0;
    std::size_t tableEnd = 0; // the end of the segment table, where the header's checksum starts
    std::uint64_t samples = 0;
    std::uint64_t segmentValues = 0; // values per segment, the last one's may be fewer
    std::vector<std::size_t> offsets; // segment i is [offsets[i], offsets[i + 1])
};

// Checks the magic, the version, the transform and the header's checksum; gives the segment
// count and where the table ends.
DctzLayout CheckHeader(std::span<const std::uint8_t> bytes)
{
    // The magic is checked before anything else, so a file of another kind gets its own message
    // rather than a "corrupt" one.
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        throw Error("not a .dctz file: it does not begin with \"DCTZ\"");
    if (bytes.size() < 8)
        Corrupt("the header is cut short");
    // The version and the transform are read before the full fixed size is required, so an unknown
    // version is reported as such even when its header is shorter.
    const auto version = static_cast<std::uint16_t>(Get(bytes, 4, 2));
    if (version != kDctzVersion)
        throw Error("unsupported .dctz format version " + std::to_string(version)
            + " (this program reads version " + std::to_string(kDctzVersion) + ")");
    const auto transform = static_cast<std::uint16_t>(Get(bytes, 6, 2));
    if (transform != kDctzBlockDct)
        throw Error("unsupported .dctz transform " + std::to_string(transform)
            + " (this program knows 1, the block DCT)");
    if (bytes.size() < kFixedSize + kChecksumSize)
        Corrupt("the header is cut short");
    const std::uint64_t count = Get(bytes, 36, 4);
    // Divides the space that is left instead of multiplying count by 12, which cannot overflow.
    // For a 100-byte file (100 - 84 - 4) / 12 = 1, so at most one segment is accepted, and the
    // checksum read at tableEnd is then in range.
    if (count > (bytes.size() - kFixedSize - kChecksumSize) / kTableEntrySize)
        Corrupt("the segment table (" + std::to_string(count)
            + " segments) reaches past the end of the file");
    DctzLayout layout;
    layout.segmentCount = static_cast<std::size_t>(count);
    layout.tableEnd = kFixedSize + layout.segmentCount * kTableEntrySize;
    if (detail::Crc32(bytes.first(layout.tableEnd)) != Get(bytes, layout.tableEnd, 4))
        Corrupt("the header fails its checksum");
    return layout;
}

// Reads the header's fields into `c` and checks them against each other.
void ReadFields(std::span<const std::uint8_t> bytes, DctzLayout& layout, DctzContents& c)
{
    c.sampleRate = static_cast<std::uint32_t>(Get(bytes, 8, 4));
    const std::uint64_t block = Get(bytes, 12, 4);
    layout.samples = Get(bytes, 16, 8);
    c.step = std::bit_cast<double>(Get(bytes, 24, 8));
    const std::uint64_t segmentBlocks = Get(bytes, 32, 4);
    std::memcpy(c.wavHeader.data(), bytes.data() + 40, kHeaderSize);

    // The bound is tested before the cast to int, so that a large 32-bit value cannot wrap into an
    // offered size.
    if (block > 4096 || !IsBlockSize(static_cast<int>(block)))
        Corrupt("block length " + std::to_string(block) + " is not one of 16, 64, 256, 1024, 4096");
    c.blockSize = static_cast<int>(block);
    if (layout.samples > kMaxSamples)
        Corrupt(std::to_string(layout.samples) + " samples are more than a WAV file can hold");
    // segmentBlocks is below 2^32 and block is at most 4096, so the product fits in 64 bits.
    layout.segmentValues = segmentBlocks * block;
    // The zero test comes first and short-circuits, so the division below never divides by zero.
    // The count must equal ceil(samples / segmentValues); zero samples need zero segments.
    if (segmentBlocks == 0 || layout.segmentValues > kDctzSegmentValues
        || layout.segmentCount
            != (layout.samples + layout.segmentValues - 1) / layout.segmentValues)
        Corrupt(std::to_string(layout.segmentCount) + " segments of "
            + std::to_string(segmentBlocks) + " blocks do not hold "
            + std::to_string(layout.samples) + " samples");
    if (!std::isfinite(c.step) || !(c.step > 0))
        Corrupt("the step is not a positive number");
    // The rate is stored twice, and the two copies must agree.
    if (c.sampleRate != HeaderFormat(c.wavHeader).sampleRate)
        Corrupt("its sample rate differs from its WAV header's");
}

// Places the segments from the table, each within the file and long enough for its values, the
// last ending the file; then checks each segment's bytes against their checksum.
void PlaceSegments(std::span<const std::uint8_t> bytes, DctzLayout& layout)
{
    const std::size_t count = layout.segmentCount;
    // Every offset starts just past the header's checksum; each entry is then filled from the one
    // before it.
    layout.offsets.assign(count + 1, layout.tableEnd + kChecksumSize);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t size = Get(bytes, kFixedSize + i * kTableEntrySize, 4);
        // Because the count is a ceiling, i * segmentValues < samples for each i < count, so this
        // subtraction cannot wrap, and only the last segment gets fewer values.
        const std::uint64_t values = std::min<std::uint64_t>(
            layout.segmentValues, layout.samples - i * layout.segmentValues);
        // Compared with the bytes that are left, rather than by adding, so a huge size cannot
        // overflow the offset.
        if (size > bytes.size() - layout.offsets[i])
            Corrupt(SegmentName(i, count) + " reaches past the end of the file");
        // Rejects a segment whose bytes could not hold its value count even at the densest coding,
        // before any decoding is tried.
        if (values > size * detail::kMaxValuesPerByte)
            Corrupt(SegmentName(i, count) + " is too short for its " + std::to_string(values)
                + " values");
        layout.offsets[i + 1] = layout.offsets[i] + static_cast<std::size_t>(size);
    }
    if (layout.offsets[count] != bytes.size())
        Corrupt(std::to_string(bytes.size() - layout.offsets[count])
            + " bytes follow the last segment");

    // A changed byte fails its segment's checksum before anything is decoded; the indices'
    // checksum then vouches for the decoding itself.
    for (std::size_t i = 0; i < count; ++i)
        if (detail::Crc32(
                bytes.subspan(layout.offsets[i], layout.offsets[i + 1] - layout.offsets[i]))
            != Get(bytes, kFixedSize + i * kTableEntrySize + 4, 4))
            Corrupt(SegmentName(i, count) + " fails its checksum");
}

// Decodes the segments in parallel into `indices`, each checked against its indices' checksum.
void DecodeSegments(
    std::span<const std::uint8_t> bytes, const DctzLayout& layout, int blockSize, D1SInt& indices)
{
    const std::size_t count = layout.segmentCount;
    const auto segmentValues = static_cast<std::size_t>(layout.segmentValues);
    // Each thread writes only its own disjoint span of this array.
    indices.resize(static_cast<std::size_t>(layout.samples));
    // A vector of char rather than bool, since vector<bool> packs elements into shared words that
    // concurrent writes would race on.
    std::vector<char> failed(count, 0);
    detail::ForEachChunk(count, [&](std::size_t i) {
        const std::size_t first = i * segmentValues;
        const std::span<std::int16_t> out(
            indices.data() + first, std::min(segmentValues, indices.size() - first));
        const bool decoded = detail::DecodeSegment(
            bytes.subspan(layout.offsets[i], layout.offsets[i + 1] - layout.offsets[i]), blockSize,
            out);
        failed[i] = !decoded
            || detail::IndicesCrc32(out) != Get(bytes, kFixedSize + i * kTableEntrySize + 8, 4);
    });
    // The first failed segment names the fault, whichever thread found it first.
    for (std::size_t i = 0; i < count; ++i)
        if (failed[i])
            Corrupt(SegmentName(i, count) + " does not decode to the indices it was made from");
}

} // namespace

DctzContents DecodeDctz(std::span<const std::uint8_t> bytes)
{
    // The order matters: ReadFields needs the segment count, and PlaceSegments needs samples and
    // segmentValues, from the steps before.
    DctzLayout layout = CheckHeader(bytes);
    DctzContents c;
    ReadFields(bytes, layout, c);
    PlaceSegments(bytes, layout);
    DecodeSegments(bytes, layout, c.blockSize, c.indices);
    return c;
}

DctzContents ReadDctzFile(const std::filesystem::path& path)
{
    const detail::FileSource source(path);
    // The memory for the whole file is checked before it is allocated; Read throws if the file
    // yields fewer bytes than its size.
    detail::RequireMemory(source.Size());
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(source.Size()));
    source.Read(0, bytes.data(), bytes.size());
    return DecodeDctz(bytes);
}

std::vector<std::uint8_t> RestoredWavBytes(const DctzContents& contents)
{
    // The run's inverse pass, on the indices widened back to 32 bits, over the run's block count.
    D1Int indices(contents.indices.begin(), contents.indices.end());
    // The block count is rounded half to even, as in the run. For example 100 indices of block
    // size 16 give 6.25, rounded to 6, so 96 values are transformed and the last 4 come out as 0;
    // 104 / 16 = 6.5 also rounds to 6.
    const int blockCount = static_cast<int>(RoundHalfEven(
        static_cast<long double>(indices.size()) / static_cast<long double>(contents.blockSize)));
    D1dou dequantized;
    D1SInt restored;
    NullProgress silent;
    detail::InversePass(
        indices, contents.step, contents.blockSize, blockCount, dequantized, restored, silent);
    // The 32-bit indices and the coefficients are freed before the output copy is built.
    D1Int().swap(indices);
    D1dou().swap(dequantized);
    // The restored samples become bytes according to the data size that the stored WAV header
    // declares.
    const auto body = detail::DeclaredBytes(restored, HeaderDataSize(contents.wavHeader));
    std::vector<std::uint8_t> out(contents.wavHeader.begin(), contents.wavHeader.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void WriteRestoredWav(const std::filesystem::path& target, const DctzContents& contents)
{
    AtomicOutput out(target);
    out.Write(RestoredWavBytes(contents));
    out.Commit();
}

namespace {

// Whether `bytes` decode to exactly `indices` with this block length and step. Each segment is
// decoded into a buffer of its own and compared, so the check holds one segment per thread, not
// a second copy of the indices.
bool DecodesTo(std::span<const std::uint8_t> bytes, std::span<const std::int16_t> indices,
    int blockSize, double step)
{
    // Any structural fault counts as "does not decode to", so this returns false instead of
    // throwing.
    DctzLayout layout;
    DctzContents c;
    try {
        layout = CheckHeader(bytes);
        ReadFields(bytes, layout, c);
        PlaceSegments(bytes, layout);
    } catch (const Error&) {
        return false;
    }
    // An exact == on the step is sound, because the bit pattern survives the round trip.
    if (c.blockSize != blockSize || c.step != step || layout.samples != indices.size())
        return false;
    const auto segmentValues = static_cast<std::size_t>(layout.segmentValues);
    // Atomic, since several threads may clear it at the same time.
    std::atomic<bool> equal { true };
    detail::ForEachChunk(layout.segmentCount, [&](std::size_t i) {
        const std::size_t first = i * segmentValues;
        const auto expected
            = indices.subspan(first, std::min(segmentValues, indices.size() - first));
        std::vector<std::int16_t> decoded(expected.size());
        if (!detail::DecodeSegment(
                bytes.subspan(layout.offsets[i], layout.offsets[i + 1] - layout.offsets[i]),
                blockSize, decoded)
            || !std::ranges::equal(decoded, expected))
            equal = false;
    });
    return equal;
}

} // namespace

CoderMeasure MeasureCoder(std::span<const std::int16_t> indices, int blockSize, double step,
    std::span<const std::uint8_t, kHeaderSize> wavHeader, std::vector<std::uint8_t>* keep)
{
    // Only EncodeDctz is timed; the verification after it stays outside the measured span.
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> bytes = EncodeDctz(indices, blockSize, step, wavHeader);
    const auto end = std::chrono::steady_clock::now();
    CoderMeasure m;
    m.bytes = bytes.size();
    m.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
    m.verified = DecodesTo(bytes, indices, blockSize, step);
    // The bytes are moved out only after verification has read them.
    if (keep)
        *keep = std::move(bytes);
    return m;
}

} // namespace dctlab
