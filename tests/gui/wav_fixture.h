// Small WAV files for the window tests, written at run time.
#pragma once

#include "dctlab/error.h"
#include "dctlab/wav_reader.h"

#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>
#include <vector>

namespace fixture {

// A canonical 44-byte RIFF/WAVE header followed by `samples` as 16-bit little-endian values
// (interleaved when `channels` is above 1).
inline bool WriteWav(const QString& path, const std::vector<std::int16_t>& samples,
    std::uint16_t channels = 1, std::uint32_t sampleRate = 8000)
{
    const std::uint32_t dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    const std::uint16_t blockAlign = static_cast<std::uint16_t>(channels * 2);
    QByteArray bytes;
    auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    bytes.append("RIFF");
    put(36 + dataSize, 4);
    bytes.append("WAVEfmt ");
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(sampleRate, 4);
    put(sampleRate * blockAlign, 4);
    put(blockAlign, 2);
    put(16, 2);
    bytes.append("data");
    put(dataSize, 4);
    for (std::int16_t sample : samples)
        put(static_cast<std::uint16_t>(sample), 2);

    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// `count` samples of two tones and a little noise; `seed` picks the tones, so files made with
// different seeds code differently.
inline std::vector<std::int16_t> Tone(std::size_t count, unsigned seed = 1)
{
    std::vector<std::int16_t> samples(count);
    std::uint32_t noise = seed * 2654435761u;
    for (std::size_t i = 0; i < count; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = static_cast<double>(i);
        const double value = 6000 * std::sin(t * 0.031 * (seed + 1))
            + 2500 * std::sin(t * 0.47 / seed) + static_cast<double>(noise >> 22) - 512;
        samples[i] = static_cast<std::int16_t>(std::lround(value));
    }
    return samples;
}

// The reason the WAV reader gives for refusing `path`, or an empty text when it accepts it.
inline QString ReaderRefusal(const QString& path)
{
    try {
        dctlab::ReadSourceFile(path.toStdString());
    } catch (const dctlab::Error& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace fixture
