// Listening: the source and up to two restored signals of one recording played through one sound
// output, switched between at the same position without a gap or a jump, from any point, a
// selection looped. The output is fed on a thread of its own, so that nothing the window does
// (painting, resizing, a long computation) can starve it.
#pragma once

#include <QAudioFormat>
#include <QIODevice>
#include <QObject>
#include <QThread>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

// The signals a player switches among.
enum class Track { Source, A, B };

// Where playing goes: from `start`, and when `loopEnd` is above `loopBegin`, round
// [loopBegin, loopEnd) (which holds `start`) until stopped.
struct PlayRange {
    std::size_t start = 0;
    std::size_t loopBegin = 0;
    std::size_t loopEnd = 0;
    bool Loops() const { return loopEnd > loopBegin; }
};

// Reads one of three signals of the same length along a PlayRange: the one `track` names (a
// Track) from the next read on, so that another thread switches them by setting it.
class AbSource : public QIODevice {
    Q_OBJECT

public:
    AbSource(const std::array<std::span<const std::int16_t>, 3>& tracks, PlayRange range,
        const std::atomic<int>& track, QObject* parent = nullptr);
    // Samples handed to the output so far.
    qint64 Handed() const { return handed_; }
    // All of the range was handed (never, when it loops).
    bool Exhausted() const;
    // The sample of the signals that the `played`-th sample of the output came from.
    std::size_t PositionOf(qint64 played) const;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::array<std::span<const std::int16_t>, 3> tracks_;
    PlayRange range_;
    const std::atomic<int>& track_;
    std::atomic<qint64> handed_ { 0 };
};

class AbOutput;

class AbPlayer : public QObject {
    Q_OBJECT

public:
    explicit AbPlayer(QObject* parent = nullptr);
    // Stops, and ends the audio thread.
    ~AbPlayer() override;

    // The signals to play: the source and one or two restored signals of its length (`b` may be
    // empty). The player keeps the spans and reads them until Stop or SetSignals returns.
    void SetSignals(std::span<const std::int16_t> source, std::span<const std::int16_t> a,
        std::span<const std::int16_t> b, int sampleRate);
    // What Play did: played, or why it refused.
    enum class Outcome { Playing, NoSignals, NoDevice, UnsupportedFormat, OutputFailed };
    // Plays `track` along `range` (clamped to the signals).
    Outcome Play(Track track, PlayRange range = {});
    // Immediate; once it returns, the signals are no longer read.
    void Stop();
    // Switches to `track` at the same position (a missing B stays where it is).
    void Select(Track track);
    // Switches to the next signal: the source, A, B (when there is one), the source again.
    void Toggle();
    bool Playing() const { return playing_; }
    Track Heard() const;
    bool HasB() const { return !tracks_[2].empty(); }
    std::size_t Length() const { return tracks_[0].size(); }
    // The sample being heard (the start of the range before the first is).
    std::size_t PositionSample() const;
    // The position heard, in milliseconds from the signals' start.
    qint64 PositionMs() const;
    int SampleRate() const { return format_.sampleRate(); }

signals:
    void StateChanged();

private:
    void OnFinished(quint64 generation);

    std::array<std::span<const std::int16_t>, 3> tracks_;
    QAudioFormat format_;
    QThread audio_;
    AbOutput* output_; // lives on audio_
    std::atomic<int> track_ { 0 }; // the Track heard, read by the source on audio_
    PlayRange range_; // of the last Play
    bool playing_ = false;
    quint64 generation_ = 0; // counts Play calls; a finish of an older one is ignored
};
