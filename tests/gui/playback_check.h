// Checking the players: what a player shows, the test sound server, a recording of its null sink,
// and measurements of the recording.
//
// ./test.sh (through scripts/null-sink.sh) starts a private PulseAudio server with one null sink
// and names it in DCTLAB_TEST_SINK. Tests that play sound need it; without it they skip, except
// under CI=true, where they fail.
#pragma once

#include "media_player.h"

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
#include <optional>
#include <signal.h>
#include <vector>

namespace playback {

// What a player shows: its state, and each visible button as enabled or greyed. A button is
// named enabled only when it takes clicks and is drawn in its colour (Play green, Stop red), and
// greyed only when it does neither; anything else shows as a mismatch.
inline QString Describe(TMediaPlayer& player)
{
    const char* states[] = { "no file open", "stopped", "playing" };
    QString text = states[static_cast<int>(player.State())];
    const QImage image = player.grab().toImage();
    for (const auto& [button, name] :
        { std::pair { btPlay, "Play" }, std::pair { btStop, "Stop" } }) {
        bool coloured = false;
        const QRect rect = player.ButtonRect(button);
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                coloured |= button == btPlay ? c.green() > 120 && c.red() < 80 && c.blue() < 80
                                             : c.red() > 160 && c.green() < 80 && c.blue() < 80;
            }
        }
        const bool enabled = player.ButtonEnabled(button);
        text += QString(", %1 %2").arg(name,
            enabled == coloured
                ? (enabled ? "enabled" : "greyed")
                : (enabled ? "enabled but drawn greyed" : "greyed but drawn in colour"));
    }
    return text;
}

inline void Click(TMediaPlayer& player, TMPBtnType button)
{
    QTest::mouseClick(&player, Qt::LeftButton, {}, player.ButtonRect(button).center());
}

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
        const QString missing = playback::MissingTestSink(needRecorder);                           \
        if (!missing.isEmpty()) {                                                                  \
            if (qEnvironmentVariable("CI") == "true")                                              \
                QFAIL(qPrintable(missing));                                                        \
            QSKIP(qPrintable(missing));                                                            \
        }                                                                                          \
    } while (false)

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

// The normalised correlation of the recorded sound with `played`: 1 for the same waveform at any
// level. A recording may lack the first milliseconds of a playback (the server mixes a new stream
// into sound it has already passed on to recorders), so the first 100 ms of recorded sound are
// matched against the first 60 ms of the file to find where in the file the recording starts.
inline double Likeness(const std::vector<std::int16_t>& recording,
    const std::vector<std::int16_t>& played, double soundStart)
{
    const auto correlation = [](const std::int16_t* a, const std::int16_t* b, std::size_t count) {
        double ab = 0, aa = 0, bb = 0;
        for (std::size_t i = 0; i < count; ++i) {
            ab += static_cast<double>(a[i]) * b[i];
            aa += static_cast<double>(a[i]) * a[i];
            bb += static_cast<double>(b[i]) * b[i];
        }
        return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
    };
    std::size_t onset = static_cast<std::size_t>(soundStart * kRate);
    while (onset < recording.size() && std::abs(recording[onset]) <= Heard::kSilence)
        ++onset;
    // At `skip` the recording from the onset lines up with the file from `skip` (before its start
    // when negative: the file may begin more quietly than the threshold).
    const auto at = [&](std::ptrdiff_t skip, std::size_t limit) {
        const std::size_t r = onset + static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, -skip));
        const std::size_t p = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, skip));
        if (r >= recording.size() || p >= played.size())
            return 0.0;
        const std::size_t count = std::min({ limit, recording.size() - r, played.size() - p });
        return correlation(&recording[r], &played[p], count);
    };
    std::ptrdiff_t best = 0;
    double bestLikeness = -1;
    for (std::ptrdiff_t skip = -std::ptrdiff_t { Heard::kWindow }; skip <= kRate * 6 / 100;
         ++skip) {
        const double likeness = at(skip, kRate / 10);
        if (likeness > bestLikeness) {
            bestLikeness = likeness;
            best = skip;
        }
    }
    return at(best, played.size());
}

inline double Decibels(double ratio)
{
    return 20 * std::log10(ratio);
}

} // namespace playback
