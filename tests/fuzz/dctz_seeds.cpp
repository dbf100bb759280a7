// Writes the .dctz decoder's seed corpus: small files the encoder makes from indices of every
// kind the model meets (zeros, small values, escapes, the 16-bit extremes), at several block
// lengths.
//   dctz_seeds FOLDER
#include "dctlab/index_coder.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dctz_seeds FOLDER\n");
        return 2;
    }
    // A canonical header of a mono 16-bit file at 8000 Hz.
    std::array<std::uint8_t, dctlab::kHeaderSize> header {};
    const std::uint8_t canonical[] = { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm',
        't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 'd',
        'a', 't', 'a', 0, 0, 0, 0 };
    std::copy(std::begin(canonical), std::end(canonical), header.begin());
    int n = 0;
    for (const int block : { 16, 64, 256 }) {
        for (const int scale : { 0, 2, 40, 30000 }) {
            std::vector<std::int16_t> indices(300 + static_cast<std::size_t>(block));
            std::uint32_t s = static_cast<std::uint32_t>(block * 7 + scale);
            for (auto& v : indices) {
                s = s * 1664525u + 1013904223u;
                const int r = static_cast<int>(s >> 16) % (2 * scale + 1) - scale;
                v = static_cast<std::int16_t>((s >> 12) % 3 == 0 ? r : 0);
            }
            if (scale == 30000)
                indices.back() = -32768;
            const auto bytes = dctlab::EncodeDctz(indices, block, 1.0 + scale, header);
            std::ofstream out(
                std::string(argv[1]) + "/seed" + std::to_string(n++) + ".dctz", std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
            if (!out)
                return 1;
        }
    }
    return 0;
}
