// Hearing what the players play: the test sound server, a recording of its null sink, and
// measurements of the recording.
//
// ./test.sh (through scripts/null-sink.sh) starts a private PulseAudio server with one null sink
// and names it in DCTLAB_TEST_SINK. Tests that play sound need it; without it they skip, except
// under CI=true, where they fail.
#pragma once

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QtTest>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <signal.h>
#include <vector>

namespace sound {

// Recordings are taken at this rate, and the files played in them are written at it, so that a
// recording compares sample for sample with the file.
inline constexpr int kRate = 44100;

// Why this test cannot play sound here, or empty when it can.
inline QString MissingTestSink(bool needRecorder)
{
    if (qEnvironmentVariableIsEmpty("DCTLAB_TEST_SINK"))
        return "no test sound server: run through ./test.sh or scripts/null-sink.sh";
    if (QMediaDevices::defaultAudioOutput().isNull())
        return "the test sound server offers no sound output";
    if (needRecorder && QStandardPaths::findExecutable("parec").isEmpty())
        return "parec is not installed (pulseaudio-utils)";
    return {};
}

// Skips the test when it cannot play sound here, or fails it under CI, where it must run.
#define REQUIRE_TEST_SINK(needRecorder)                                                            \
    do {                                                                                           \
        const QString missing = sound::MissingTestSink(needRecorder);                              \
        if (!missing.isEmpty()) {                                                                  \
            if (qEnvironmentVariable("CI") == "true")                                              \
                QFAIL(qPrintable(missing));                                                        \
            QSKIP(qPrintable(missing));                                                            \
        }                                                                                          \
    } while (false)

// `count` samples of a sine at `frequency` Hz.
inline std::vector<std::int16_t> Sine(std::size_t count, double frequency, double amplitude)
{
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(std::lround(amplitude
            * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / kRate)));
    return samples;
}

// Records the test sink's monitor, mono at kRate, into a file, from construction until Stop.
class Recording {
public:
    explicit Recording(const QString& path)
        : path_(path)
    {
        parec_.setStandardOutputFile(path);
        parec_.start("parec",
            { "--latency-msec=20", "-d", qEnvironmentVariable("DCTLAB_TEST_SINK") + ".monitor",
                "--channels=1", QString("--rate=%1").arg(kRate), "--format=s16le", "--raw" });
        // The null sink's monitor yields silence as soon as the stream runs: wait for some.
        QElapsedTimer clock;
        clock.start();
        while (QFileInfo(path).size() < 2 * kRate / 20 && clock.elapsed() < 5000)
            QTest::qWait(10);
    }
    ~Recording() { Stop(); }

    bool Started() const { return parec_.state() == QProcess::Running; }

    // Ends the recording and returns its samples.
    std::vector<std::int16_t> Stop()
    {
        if (parec_.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(parec_.processId()), SIGINT);
            if (!parec_.waitForFinished(5000)) {
                parec_.kill();
                parec_.waitForFinished();
            }
        }
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        std::vector<std::int16_t> samples(static_cast<std::size_t>(bytes.size()) / 2);
        std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
        return samples;
    }

private:
    QString path_;
    QProcess parec_;
};

// What a recording holds, measured over 10 ms windows; a window counts as sound when its RMS is
// above kSilence (the null sink records exact zeros when nothing plays).
struct Heard {
    static constexpr double kSilence = 300;
    static constexpr std::size_t kWindow = kRate / 100;

    double start = 0; // seconds into the recording where the sound begins
    double length = 0; // seconds from the first to the last window of sound
    int gaps = 0; // silent windows between those two
    double rms = 0; // over the sound
    double trailing = 0; // seconds of recording after the sound
};

inline double Rms(const std::int16_t* samples, std::size_t count)
{
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return count ? std::sqrt(sum / static_cast<double>(count)) : 0;
}

inline std::optional<Heard> Measure(const std::vector<std::int16_t>& recording)
{
    std::vector<bool> loud;
    for (std::size_t at = 0; at + Heard::kWindow <= recording.size(); at += Heard::kWindow)
        loud.push_back(Rms(&recording[at], Heard::kWindow) > Heard::kSilence);
    std::size_t first = 0;
    while (first < loud.size() && !loud[first])
        ++first;
    if (first == loud.size())
        return std::nullopt;
    std::size_t last = loud.size() - 1;
    while (!loud[last])
        --last;

    Heard heard;
    heard.start = static_cast<double>(first) / 100;
    heard.length = static_cast<double>(last - first + 1) / 100;
    for (std::size_t w = first; w <= last; ++w)
        heard.gaps += loud[w] ? 0 : 1;
    heard.rms = Rms(&recording[first * Heard::kWindow], (last - first + 1) * Heard::kWindow);
    heard.trailing
        = static_cast<double>(recording.size()) / kRate - static_cast<double>(last + 1) / 100;
    return heard;
}

// The normalised correlation of `played` with the recording, at the offset near the sound's start
// where they match best: 1 for the same waveform at any level.
inline double Likeness(const std::vector<std::int16_t>& recording,
    const std::vector<std::int16_t>& played, double soundStart)
{
    const auto dot = [&](std::size_t offset, std::size_t count) {
        double sum = 0;
        for (std::size_t i = 0; i < count && offset + i < recording.size(); ++i)
            sum += static_cast<double>(recording[offset + i]) * played[i];
        return sum;
    };
    // The sound starts within its first window; search a window either side of it.
    const std::size_t near = static_cast<std::size_t>(soundStart * kRate);
    const std::size_t from = near > Heard::kWindow ? near - Heard::kWindow : 0;
    const std::size_t probe = std::min<std::size_t>(played.size(), kRate / 10);
    std::size_t best = from;
    double bestDot = -1e300;
    for (std::size_t offset = from; offset <= near + 2 * Heard::kWindow; ++offset) {
        const double d = dot(offset, probe);
        if (d > bestDot) {
            bestDot = d;
            best = offset;
        }
    }
    const std::size_t count = std::min(played.size(), recording.size() - best);
    const double r = Rms(&recording[best], count);
    const double p = Rms(played.data(), count);
    return r > 0 && p > 0 ? dot(best, count) / (static_cast<double>(count) * r * p) : 0;
}

inline double Decibels(double ratio)
{
    return 20 * std::log10(ratio);
}

} // namespace sound
