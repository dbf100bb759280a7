// libFuzzer target: the .dctz decoder on arbitrary bytes must either give indices whose count the
// input can justify or refuse them with an Error; nothing else may happen. Each input is tried
// as it is and once more with its checksums made right, so that the segment decoder itself sees
// the bytes instead of the checksums stopping them first.
#include "coding/segment_coder.h"
#include "dctlab/error.h"
#include "dctlab/index_coder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Decode(const std::vector<std::uint8_t>& bytes)
{
    try {
        const dctlab::DctzContents c = dctlab::DecodeDctz(bytes);
        if (c.indices.size() > bytes.size() * dctlab::detail::kMaxValuesPerByte)
            std::abort();
    } catch (const dctlab::Error&) {
    }
}

std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

// Sets every segment's byte checksum and the header's checksum to what they should be, where the
// table lies within the input.
void Reseal(std::vector<std::uint8_t>& b)
{
    if (b.size() < 88)
        return;
    const std::uint64_t count = Get32(b, 36);
    if (count > (b.size() - 88) / 12)
        return;
    const std::size_t tableEnd = 84 + static_cast<std::size_t>(count) * 12;
    std::size_t at = tableEnd + 4;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t size = Get32(b, 84 + 12 * i);
        if (size > b.size() - at)
            break;
        Put32(b, 84 + 12 * i + 4, dctlab::detail::Crc32(std::span(b).subspan(at, size)));
        at += size;
    }
    Put32(b, tableEnd, dctlab::detail::Crc32(std::span(b).first(tableEnd)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> bytes(data, data + size);
    Decode(bytes);
    Reseal(bytes);
    Decode(bytes);
    return 0;
}
