#include "coding/segment_coder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <memory>

namespace dctlab::detail {

namespace {

// ---- Adaptive binary probabilities ----

// The probability of a 0, in 1/65536, as the mean of a fast and a slow estimate: the fast one
// follows a change within a few dozen decisions, the slow one is precise where the statistics
// hold still. Both move by a shift, faster while the context is young.
constexpr int kProbabilityBits = 16;
constexpr std::uint32_t kOne = 1u << kProbabilityBits;
constexpr std::uint32_t kFloor = 96; // see kMaxValuesPerByte
constexpr int kFastShift = 4;
constexpr int kSlowShift = 7;

struct Bit {
    std::uint16_t fast = kOne / 2;
    std::uint16_t slow = kOne / 2;
    std::uint8_t seen = 0;

    std::uint32_t Zero() const
    {
        const std::uint32_t p = (static_cast<std::uint32_t>(fast) + slow) >> 1;
        return std::clamp(p, kFloor, kOne - kFloor);
    }
    void Update(int bit)
    {
        const int fastShift = std::min<int>(seen + 1, kFastShift);
        const int slowShift = std::min<int>(seen + 1, kSlowShift);
        if (seen < kSlowShift)
            ++seen;
        // The estimates stay within [0, 65535]: a 0 pulls towards 65535, a 1 towards 0.
        if (bit == 0) {
            fast = static_cast<std::uint16_t>(fast + ((0xFFFFu - fast) >> fastShift));
            slow = static_cast<std::uint16_t>(slow + ((0xFFFFu - slow) >> slowShift));
        } else {
            fast = static_cast<std::uint16_t>(fast - (fast >> fastShift));
            slow = static_cast<std::uint16_t>(slow - (slow >> slowShift));
        }
    }
};

// ---- The range coder (32-bit range, carry propagated through a cached byte) ----

constexpr std::uint32_t kTop = 1u << 24;

class RangeEncoder {
public:
    explicit RangeEncoder(std::vector<std::uint8_t>& out)
        : out_(out)
    {
    }
    void Encode(Bit& b, int bit)
    {
        const std::uint32_t bound = (range_ >> kProbabilityBits) * b.Zero();
        if (bit == 0) {
            range_ = bound;
        } else {
            low_ += bound;
            range_ -= bound;
        }
        b.Update(bit);
        Normalize();
    }
    // A bit of probability 1/2, for the low bits of large magnitudes.
    void EncodeEven(int bit)
    {
        range_ >>= 1;
        if (bit)
            low_ += range_;
        Normalize();
    }
    void Finish()
    {
        for (int i = 0; i < 5; ++i)
            ShiftLow();
    }

private:
    void Normalize()
    {
        while (range_ < kTop) {
            range_ <<= 8;
            ShiftLow();
        }
    }
    void ShiftLow()
    {
        if (static_cast<std::uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
            const auto carry = static_cast<std::uint8_t>(low_ >> 32);
            std::uint8_t byte = cache_;
            do {
                out_.push_back(static_cast<std::uint8_t>(byte + carry));
                byte = 0xFF;
            } while (--pending_ != 0);
            cache_ = static_cast<std::uint8_t>(low_ >> 24);
        }
        ++pending_;
        low_ = (low_ & 0x00FFFFFFu) << 8;
    }

    std::vector<std::uint8_t>& out_;
    std::uint64_t low_ = 0;
    std::uint32_t range_ = 0xFFFFFFFFu;
    std::uint8_t cache_ = 0;
    std::uint64_t pending_ = 1;
};

class RangeDecoder {
public:
    explicit RangeDecoder(std::span<const std::uint8_t> in)
        : in_(in)
    {
        for (int i = 0; i < 5; ++i)
            code_ = (code_ << 8) | Next();
    }
    int Decode(Bit& b)
    {
        const std::uint32_t bound = (range_ >> kProbabilityBits) * b.Zero();
        int bit;
        if (code_ < bound) {
            range_ = bound;
            bit = 0;
        } else {
            code_ -= bound;
            range_ -= bound;
            bit = 1;
        }
        b.Update(bit);
        Normalize();
        return bit;
    }
    int DecodeEven()
    {
        range_ >>= 1;
        int bit = 0;
        if (code_ >= range_) {
            code_ -= range_;
            bit = 1;
        }
        Normalize();
        return bit;
    }
    // Whether the decoder read exactly the bytes the encoder wrote: the coder reads as many
    // bytes as it wrote, so any other count means the segment is not one the encoder made.
    bool ReadExactly() const { return position_ == in_.size(); }

private:
    void Normalize()
    {
        while (range_ < kTop) {
            range_ <<= 8;
            code_ = (code_ << 8) | Next();
        }
    }
    std::uint32_t Next()
    {
        // Past the end the decoder reads zeros and the count tells it afterwards.
        const std::uint32_t byte = position_ < in_.size() ? in_[position_] : 0;
        ++position_;
        return byte;
    }

    std::span<const std::uint8_t> in_;
    std::size_t position_ = 0;
    std::uint32_t code_ = 0;
    std::uint32_t range_ = 0xFFFFFFFFu;
};

// ---- The model ----

// The same half-octave scale for a weighted neighbourhood magnitude.
constexpr int kLevels = 22;
int Level(std::uint32_t s)
{
    if (s < 4)
        return static_cast<int>(s);
    const int octave = std::bit_width(s) - 1;
    return std::min(kLevels - 1, 2 * octave + static_cast<int>((s >> (octave - 1)) & 1));
}

// Magnitudes 1..kUnary are coded as a row of "greater than" decisions; larger ones escape to an
// Exp-Golomb code of (magnitude - kUnary - 1) whose exponent is adaptive too.
constexpr int kUnary = 14;
constexpr int kExponents = 15; // (32768 - kUnary - 1) + 1 < 2^15
constexpr int kMaxMagnitude = 32768; // -32768 is the one value of that magnitude
constexpr int kMagnitudeGroups = 9;
constexpr int kMagnitudeLevels = 16;
constexpr int kAdaptiveMantissaBits = 2;

struct Model {
    std::array<std::array<std::array<Bit, 4>, kLevels>, kBandGroups> zero;
    std::array<std::array<Bit, 3>, 3> sign;
    std::array<std::array<std::array<Bit, kUnary>, kMagnitudeLevels>, kMagnitudeGroups> greater;
    std::array<std::array<Bit, kExponents>, kMagnitudeLevels> exponent;
    std::array<std::array<std::array<Bit, 2>, kAdaptiveMantissaBits>, kExponents> mantissa;
};

int MagnitudeGroup(int group)
{
    return std::min(kMagnitudeGroups - 1, group / 3);
}

int SignContext(std::int16_t previous)
{
    return previous == 0 ? 0 : (previous < 0 ? 1 : 2);
}

// What the model knows before a value: the magnitudes already coded around it, in its own block
// (the four positions before it) and in the previous block (the same position and its two
// neighbours), weighted 3, 2, 1, 1 and 1, 1, 1: within a block of speech or music the spectrum's
// level changes slowly, while the previous block is a few to a hundred milliseconds old.
struct Neighbourhood {
    std::span<const std::int16_t> current; // the block being coded, up to the value
    std::span<const std::int16_t> previous; // the previous block, or empty at a segment's start

    static std::uint32_t At(std::span<const std::int16_t> block, int i)
    {
        if (i < 0 || static_cast<std::size_t>(i) >= block.size())
            return 0;
        return static_cast<std::uint32_t>(std::abs(static_cast<int>(block[i])));
    }
    std::uint32_t Weighted(int k) const
    {
        return 3 * At(current, k - 1) + 2 * At(current, k - 2) + At(current, k - 3)
            + At(current, k - 4) + At(previous, k) + At(previous, k - 1) + At(previous, k + 1);
    }
    // Which of the two values before it are not zero (0..3): a zero flag's sharpest evidence.
    int NonZeroBefore(int k) const
    {
        return (At(current, k - 1) != 0) + 2 * (At(current, k - 2) != 0);
    }
};

// Walks a segment block by block, calling code(value&, k, context) for each value; shared by the
// encoder and the decoder so that both see the same contexts.
template <typename Value, typename Code>
void WalkSegment(std::span<Value> values, int blockSize, Code&& code)
{
    const auto n = static_cast<std::size_t>(blockSize);
    std::span<const std::int16_t> previous;
    for (std::size_t begin = 0; begin < values.size(); begin += n) {
        const std::size_t length = std::min(n, values.size() - begin);
        const std::span<Value> block = values.subspan(begin, length);
        for (std::size_t k = 0; k < length; ++k) {
            const Neighbourhood around { block.first(k), previous };
            const int position = static_cast<int>(k);
            code(block[k], position, around);
        }
        previous = block;
    }
}

} // namespace

int BandGroup(int k)
{
    if (k < 4)
        return k;
    const int octave = std::bit_width(static_cast<unsigned>(k)) - 1; // >= 2
    return 2 * octave + ((k >> (octave - 1)) & 1);
}

std::vector<std::uint8_t> EncodeSegment(std::span<const std::int16_t> indices, int blockSize)
{
    assert(blockSize > 0 && blockSize <= 4096);
    std::vector<std::uint8_t> out;
    out.reserve(indices.size() / 4 + 16);
    RangeEncoder rc(out);
    const auto model = std::make_unique<Model>();
    WalkSegment(indices, blockSize, [&](std::int16_t value, int k, const Neighbourhood& around) {
        const int group = BandGroup(k);
        const std::uint32_t weighted = around.Weighted(k);
        const int level = Level(weighted);
        const int magnitude = std::abs(static_cast<int>(value));
        rc.Encode(model->zero[group][level][around.NonZeroBefore(k)], magnitude != 0);
        if (magnitude == 0)
            return;
        const int previousSign = SignContext(k > 0 ? around.current[k - 1] : 0);
        const int magnitudeLevel = std::min(level, kMagnitudeLevels - 1);
        auto& greater = model->greater[MagnitudeGroup(group)][magnitudeLevel];
        for (int i = 0; i < kUnary; ++i) {
            const int more = magnitude > i + 1;
            rc.Encode(greater[i], more);
            if (!more)
                break;
        }
        if (magnitude > kUnary) {
            const auto rest = static_cast<std::uint32_t>(magnitude - kUnary);
            const int e = std::bit_width(rest) - 1;
            auto& exponent = model->exponent[magnitudeLevel];
            for (int i = 0; i < kExponents - 1; ++i) {
                const int more = i < e;
                rc.Encode(exponent[i], more);
                if (!more)
                    break;
            }
            for (int b = e - 1; b >= 0; --b) {
                const int bit = static_cast<int>((rest >> b) & 1);
                const int top = e - 1 - b;
                if (top < kAdaptiveMantissaBits)
                    rc.Encode(model->mantissa[e][top][top == 0 ? 0 : ((rest >> (b + 1)) & 1)], bit);
                else
                    rc.EncodeEven(bit);
            }
        }
        rc.Encode(model->sign[group == 0 ? 0 : 1 + (group > 8)][previousSign], value < 0);
    });
    rc.Finish();
    return out;
}

bool DecodeSegment(std::span<const std::uint8_t> bytes, int blockSize, std::span<std::int16_t> out)
{
    assert(blockSize > 0 && blockSize <= 4096);
    RangeDecoder rc(bytes);
    const auto model = std::make_unique<Model>();
    bool valid = true;
    WalkSegment(out, blockSize, [&](std::int16_t& value, int k, const Neighbourhood& around) {
        value = 0;
        if (!valid)
            return;
        const int group = BandGroup(k);
        const int level = Level(around.Weighted(k));
        if (!rc.Decode(model->zero[group][level][around.NonZeroBefore(k)]))
            return;
        const int previousSign = SignContext(k > 0 ? around.current[k - 1] : 0);
        const int magnitudeLevel = std::min(level, kMagnitudeLevels - 1);
        auto& greater = model->greater[MagnitudeGroup(group)][magnitudeLevel];
        int magnitude = 1;
        while (magnitude <= kUnary && rc.Decode(greater[magnitude - 1]))
            ++magnitude;
        if (magnitude > kUnary) {
            auto& exponent = model->exponent[magnitudeLevel];
            int e = 0;
            while (e < kExponents - 1 && rc.Decode(exponent[e]))
                ++e;
            std::uint32_t rest = 1;
            for (int b = e - 1; b >= 0; --b) {
                const int top = e - 1 - b;
                const int bit = top < kAdaptiveMantissaBits
                    ? rc.Decode(model->mantissa[e][top][top == 0 ? 0 : (rest & 1)])
                    : rc.DecodeEven();
                rest = (rest << 1) | static_cast<std::uint32_t>(bit);
            }
            magnitude = kUnary + static_cast<int>(rest);
        }
        const bool negative
            = rc.Decode(model->sign[group == 0 ? 0 : 1 + (group > 8)][previousSign]);
        if (magnitude > kMaxMagnitude || (magnitude == kMaxMagnitude && !negative)) {
            valid = false;
            return;
        }
        value = static_cast<std::int16_t>(negative ? -magnitude : magnitude);
    });
    return valid && rc.ReadExactly();
}

namespace {

struct CrcTable {
    std::array<std::uint32_t, 256> entries {};
    constexpr CrcTable()
    {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int b = 0; b < 8; ++b)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[i] = c;
        }
    }
};
constexpr CrcTable kCrc;

} // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes)
        c = kCrc.entries[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t IndicesCrc32(std::span<const std::int16_t> values)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::int16_t v : values) {
        const auto u = static_cast<std::uint16_t>(v);
        c = kCrc.entries[(c ^ u) & 0xFF] ^ (c >> 8);
        c = kCrc.entries[(c ^ (u >> 8)) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

} // namespace dctlab::detail
