// A/B listening: the source and the restored signal of one cell played through one sound output,
// switched between at the same position without a gap or a jump.
#pragma once

#include <QAudioFormat>
#include <QIODevice>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

class QAudioSink;

// Reads one of two signals of the same length from one shared position; Switch changes which
// from the next read on.
class AbSource : public QIODevice {
    Q_OBJECT

public:
    AbSource(std::span<const std::int16_t> a, std::span<const std::int16_t> b, QObject* parent);
    void Use(bool b) { useB_ = b; }
    bool UsingB() const { return useB_; }
    qint64 SamplePosition() const { return position_; }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::span<const std::int16_t> a_;
    std::span<const std::int16_t> b_;
    std::atomic<bool> useB_ { false };
    std::atomic<qint64> position_ { 0 }; // samples handed to the output
};

class AbPlayer : public QObject {
    Q_OBJECT

public:
    explicit AbPlayer(QObject* parent = nullptr);
    ~AbPlayer() override;

    // The two signals to play (the player keeps the spans; they must outlive playing).
    void SetSignals(std::span<const std::int16_t> source, std::span<const std::int16_t> restored,
        int sampleRate);
    // What Play did: played, or why it refused.
    enum class Outcome { Playing, NoSignals, NoDevice, UnsupportedFormat, OutputFailed };
    // Plays from the beginning, the restored signal when `restored`.
    Outcome Play(bool restored);
    void Stop();
    // Switches to the other signal at the same position.
    void Toggle();
    bool Playing() const { return sink_ != nullptr; }
    bool PlayingRestored() const { return source_ && source_->UsingB(); }
    // The position heard, in milliseconds.
    qint64 PositionMs() const;
    int SampleRate() const { return format_.sampleRate(); }

signals:
    void StateChanged();

private:
    std::span<const std::int16_t> a_;
    std::span<const std::int16_t> b_;
    QAudioFormat format_;
    std::unique_ptr<QAudioSink> sink_;
    std::unique_ptr<AbSource> source_;
};
