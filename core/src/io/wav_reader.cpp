#include "dctlab/wav_reader.h"

#include "common/parallel.h"
#include "common/signal_arrays.h"
#include "dctlab/error.h"
#include "io/byte_source.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <optional>
#include <string>

namespace dctlab {

static_assert(std::endian::native == std::endian::little,
    "samples are read and written as little-endian bytes in place");

namespace {

constexpr std::uint64_t kRiffStartSize = 12; // "RIFF", size, "WAVE"
constexpr std::uint32_t kFmtMinimumSize = 16;
constexpr std::uint32_t kFmtExtensibleSize = 40;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM without its leading format tag.
constexpr std::uint8_t kSubFormatTail[14]
    = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
// A RIFF header cannot describe more sample bytes than this.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

std::uint16_t U16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t U32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
        | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void PutU16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
bool IdIs(const std::uint8_t* p, const char (&id)[5])
{
    return std::memcmp(p, id, 4) == 0;
}

[[noreturn]] void Refuse(const std::string& reason)
{
    throw Error(reason);
}

std::string FormatName(std::uint16_t tag)
{
    switch (tag) {
    case 2:
        return "кодирование ADPCM";
    case 3:
        return "кодирование IEEE float";
    case 6:
        return "кодирование A-law";
    case 7:
        return "кодирование mu-law";
    case 0x11:
        return "кодирование IMA ADPCM";
    case 0x55:
        return "кодирование MP3";
    default: {
        char text[40];
        std::snprintf(text, sizeof text, "код формата 0x%04X", tag);
        return text;
    }
    }
}

// The fields of a fmt chunk, with WAVE_FORMAT_EXTENSIBLE resolved to its sub-format.
struct FmtChunk {
    PcmFormat format;
    std::uint16_t effectiveTag;
};

FmtChunk ParseFmt(const std::uint8_t* body, std::uint32_t size)
{
    FmtChunk fmt {};
    fmt.format = { U16(body), U16(body + 2), U32(body + 4), U32(body + 8), U16(body + 12),
        U16(body + 14) };
    fmt.effectiveTag = fmt.format.formatTag;
    if (fmt.format.formatTag == kFormatExtensible) {
        if (size < kFmtExtensibleSize)
            Refuse("Файл WAV повреждён: блок fmt формата EXTENSIBLE слишком короткий");
        const std::uint8_t* subFormat = body + 24;
        fmt.effectiveTag = U16(subFormat);
        if (std::memcmp(subFormat + 2, kSubFormatTail, sizeof kSubFormatTail) != 0)
            Refuse("Неподдерживаемый формат файла: неизвестный подформат EXTENSIBLE. "
                   "Нужен PCM, моно, 16 бит");
    }
    return fmt;
}

void RequireMono16Pcm(const FmtChunk& fmt)
{
    std::string what;
    if (fmt.effectiveTag != kFormatPcm)
        what = FormatName(fmt.effectiveTag);
    else if (fmt.format.channels != 1)
        what = "каналов: " + std::to_string(fmt.format.channels);
    else if (fmt.format.bitsPerSample != 16)
        what = "бит на отсчёт: " + std::to_string(fmt.format.bitsPerSample);
    else
        return;
    Refuse("Неподдерживаемый формат файла: " + what + ". Нужен PCM, моно, 16 бит");
}

// Whether the samples are also widened to 32 bits, or only the 16-bit words are wanted, and how
// much memory the caller will hold per sample in all (0: no check).
struct Widen {
    bool samples;
    std::uint64_t bytesPerSample;
};
constexpr Widen kWordsOnly { false, sizeof(std::int16_t) };

// Reads `byteCount` sample bytes from `offset` into a store of `sampleCount` samples, zero
// where no byte is read, and widens them.
void LoadSamples(const detail::ByteSource& source, std::uint64_t offset, std::uint64_t byteCount,
    std::uint64_t sampleCount, SampleStore& store, Widen widen)
{
    // A streaming writer's unknown size in front of a huge (or sparse) file would otherwise be
    // read for a long time into memory the rest of the work cannot have.
    // (Bytes already in memory are not checked: their samples are no more than they are.)
    if (const std::uint64_t perSample = widen.bytesPerSample; perSample > 0) {
        if (sampleCount > UINT64_MAX / perSample)
            throw std::bad_alloc();
        detail::RequireMemory(sampleCount * perSample);
    }
    // A long recording's arrays are large: sized the way the run sizes its own.
    detail::SizeZeroed(store.SourceWords, static_cast<std::size_t>(sampleCount));
    source.Read(offset, store.SourceWords.data(), static_cast<std::size_t>(byteCount));
    if (!widen.samples)
        return;
    detail::SizeZeroed(store.Samples, store.SourceWords.size());
    detail::ForEachRange(store.SourceWords.size(), [&](std::size_t first, std::size_t last) {
        std::copy(store.SourceWords.begin() + static_cast<std::ptrdiff_t>(first),
            store.SourceWords.begin() + static_cast<std::ptrdiff_t>(last),
            store.Samples.begin() + static_cast<std::ptrdiff_t>(first));
    });
}

bool IsCanonicalLayout(const std::uint8_t* header)
{
    return IdIs(header + 12, "fmt ") && U32(header + 16) == kFmtMinimumSize
        && IdIs(header + 36, "data");
}

SampleStore ReadCanonical(const detail::ByteSource& source, const std::uint8_t* header, Widen widen)
{
    RequireMono16Pcm(ParseFmt(header + 20, kFmtMinimumSize));
    SampleStore store;
    std::memcpy(store.SourceHeader.data(), header, kHeaderSize);
    const std::uint64_t dataBytes = source.Size() - kHeaderSize;
    store.DataByteCount = static_cast<std::int64_t>(dataBytes);
    // Round-half-even(bytes / 2): a lone byte after 4k + 1 bytes is dropped, one after 4k + 3
    // bytes becomes the low byte of a last sample whose high byte is 0.
    std::uint64_t sampleCount = dataBytes / 2;
    if (dataBytes % 4 == 3)
        ++sampleCount;
    LoadSamples(
        source, kHeaderSize, std::min(dataBytes, 2 * sampleCount), sampleCount, store, widen);
    return store;
}

// A chunk identifier is four printable ASCII characters (blanks included).
bool IsChunkId(const std::uint8_t* id)
{
    return std::all_of(id, id + 4, [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

// Reads 8-byte chunk headers through a 64 KiB window, so that a walk over many small chunks
// makes few reads.
class HeaderReader {
public:
    explicit HeaderReader(const detail::ByteSource& source)
        : source_(source)
    {
    }
    const std::uint8_t* At(std::uint64_t position)
    {
        if (position < start_ || position + 8 > start_ + length_) {
            start_ = position;
            length_ = static_cast<std::size_t>(
                std::min<std::uint64_t>(window_.size(), source_.Size() - position));
            source_.Read(start_, window_.data(), length_);
        }
        return window_.data() + (position - start_);
    }

private:
    const detail::ByteSource& source_;
    std::vector<std::uint8_t> window_ = std::vector<std::uint8_t>(1 << 16);
    std::uint64_t start_ = 0;
    std::size_t length_ = 0;
};

SampleStore ReadChunks(const detail::ByteSource& source, Widen widen)
{
    const std::uint64_t size = source.Size();
    std::optional<FmtChunk> fmt;
    std::optional<std::uint64_t> dataOffset;
    std::uint64_t dataBytes = 0;

    // Chunk headers come through a buffer, and the walk ends as soon as both chunks are found
    // (nothing after them can change the samples) or at a header that is not a chunk's (an
    // identifier of other than printable ASCII, as the zeros of a sparse or truncated tail):
    // the time it takes depends on the chunks, never on the file's size.
    HeaderReader headers(source);
    std::uint64_t position = kRiffStartSize;
    while (position + 8 <= size && !(fmt && dataOffset)) {
        const std::uint8_t* chunkHeader = headers.At(position);
        if (!IsChunkId(chunkHeader))
            break;
        const std::uint32_t chunkSize = U32(chunkHeader + 4);
        const std::uint64_t body = position + 8;
        const std::uint64_t available = size - body;
        if (IdIs(chunkHeader, "fmt ") && !fmt) {
            if (chunkSize < kFmtMinimumSize)
                Refuse("Файл WAV повреждён: блок fmt слишком короткий");
            std::uint8_t fmtBody[kFmtExtensibleSize] {};
            const auto readable = std::min<std::uint32_t>(chunkSize, kFmtExtensibleSize);
            source.Read(body, fmtBody, readable);
            fmt = ParseFmt(fmtBody, chunkSize);
        } else if (IdIs(chunkHeader, "data") && !dataOffset) {
            dataOffset = body;
            // Streaming writers leave the size at 0xFFFFFFFF or some other value past the end.
            dataBytes = std::min<std::uint64_t>(chunkSize, available);
            if (chunkSize > available)
                break;
        }
        const std::uint64_t next = body + chunkSize + (chunkSize & 1u);
        if (next > size)
            break;
        position = next;
    }
    if (!fmt)
        Refuse("Файл WAV повреждён: нет блока fmt");
    if (!dataOffset)
        Refuse("Файл WAV повреждён: нет блока data");
    RequireMono16Pcm(*fmt);

    const std::uint64_t sampleCount = std::min(dataBytes, kMaxDataBytes) / 2;
    const auto sampleBytes = static_cast<std::uint32_t>(2 * sampleCount);
    SampleStore store;
    std::uint8_t* h = store.SourceHeader.data();
    std::memcpy(h, "RIFF", 4);
    PutU32(h + 4, 36 + sampleBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutU32(h + 16, kFmtMinimumSize);
    PutU16(h + 20, kFormatPcm);
    PutU16(h + 22, fmt->format.channels);
    PutU32(h + 24, fmt->format.sampleRate);
    PutU32(h + 28, fmt->format.byteRate);
    PutU16(h + 32, fmt->format.blockAlign);
    PutU16(h + 34, fmt->format.bitsPerSample);
    std::memcpy(h + 36, "data", 4);
    PutU32(h + 40, sampleBytes);
    store.DataByteCount = static_cast<std::int64_t>(size) - static_cast<std::int64_t>(kHeaderSize);
    LoadSamples(source, *dataOffset, sampleBytes, sampleCount, store, widen);
    return store;
}

SampleStore Read(const detail::ByteSource& source, Widen widen)
{
    const std::uint64_t size = source.Size();
    std::uint8_t header[kHeaderSize] {};
    source.Read(0, header, kRiffStartSize);
    if (IdIs(header, "RF64") || IdIs(header, "BW64"))
        Refuse("Файлы RF64 не поддерживаются: нужен обычный файл WAV (RIFF)");
    if (!IdIs(header, "RIFF") || !IdIs(header + 8, "WAVE"))
        Refuse("Файл не является файлом WAV: нет заголовка RIFF/WAVE");
    if (size >= kHeaderSize) {
        source.Read(0, header, kHeaderSize);
        if (IsCanonicalLayout(header) && U32(header + 40) >= size - kHeaderSize)
            return ReadCanonical(source, header, widen);
    }
    return ReadChunks(source, widen);
}

} // namespace

PcmFormat HeaderFormat(std::span<const std::uint8_t, kHeaderSize> header)
{
    return ParseFmt(header.data() + 20, kFmtMinimumSize).format;
}

std::uint32_t HeaderDataSize(std::span<const std::uint8_t, kHeaderSize> header)
{
    return U32(header.data() + 40);
}

SampleStore ReadSourceFile(const std::filesystem::path& path, std::uint64_t bytesPerSample)
{
    return Read(detail::FileSource(path), Widen { true, bytesPerSample });
}

SampleStore ReadSourceWords(const std::filesystem::path& path)
{
    return Read(detail::FileSource(path), kWordsOnly);
}

SampleStore ReadSourceBytes(std::span<const std::uint8_t> bytes)
{
    return Read(detail::MemorySource(bytes), Widen { true, 0 });
}

} // namespace dctlab
