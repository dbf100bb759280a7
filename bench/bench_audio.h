// What the Google Benchmark programs share: the work file they are given (--work=FILE.wav) or,
// without one, a synthetic signal of ten minutes, and a main that takes their own options.
#pragma once

#include "dctlab/arrays.h"
#include "dctlab/wav_reader.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bench {

inline constexpr std::uint32_t kRate = 44100;
inline constexpr std::size_t kTenMinutes = std::size_t { 600 } * kRate;

// Audio-like samples at kRate, the same on every run: two sines under a slow envelope and a
// little noise.
inline dctlab::D1Int SyntheticSamples(std::size_t count)
{
    dctlab::D1Int out(count);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / kRate;
        const double noise = static_cast<double>(state >> 16) / 65536.0 - 0.5;
        out[i] = static_cast<std::int32_t>(
            std::lround(8000 * (0.6 + 0.4 * std::sin(2 * M_PI * 0.7 * t))
                    * (std::sin(2 * M_PI * 440 * t) + 0.4 * std::sin(2 * M_PI * 2900 * t))
                + 200 * noise));
    }
    return out;
}

// The work file read whole, or, with none given, SyntheticSamples(kTenMinutes) read from the
// bytes of a mono 16-bit WAV file, as a file would be.
inline dctlab::SampleStore WorkStore(const std::string& workFile)
{
    if (!workFile.empty())
        return dctlab::ReadSourceFile(workFile);
    const dctlab::D1Int samples = SyntheticSamples(kTenMinutes);
    const auto data = static_cast<std::uint32_t>(2 * samples.size());
    std::vector<std::uint8_t> wav(44 + data);
    const std::uint8_t header[]
        = { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1,
              0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a' };
    std::memcpy(wav.data(), header, sizeof header);
    std::memcpy(wav.data() + 40, &data, 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto v = static_cast<std::int16_t>(samples[i]);
        std::memcpy(wav.data() + 44 + 2 * i, &v, 2);
    }
    return dctlab::ReadSourceBytes(wav);
}

// Takes each "--name=value" option of `options` out of the arguments into its string, then runs
// the benchmarks the rest of the arguments choose.
inline int RunBenchmarks(
    int argc, char** argv, std::initializer_list<std::pair<std::string_view, std::string*>> options)
{
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument = argv[i];
        bool taken = false;
        for (const auto& [prefix, value] : options)
            if (!taken && argument.starts_with(prefix)) {
                *value = std::string(argument.substr(prefix.size()));
                taken = true;
            }
        if (!taken)
            rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
