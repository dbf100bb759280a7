#include "ab_player.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>

#include <algorithm>
#include <cstring>

AbSource::AbSource(
    std::span<const std::int16_t> a, std::span<const std::int16_t> b, QObject* parent)
    : QIODevice(parent)
    , a_(a)
    , b_(b)
{
}

qint64 AbSource::bytesAvailable() const
{
    return static_cast<qint64>(a_.size() - static_cast<std::size_t>(position_.load()))
        * static_cast<qint64>(sizeof(std::int16_t))
        + QIODevice::bytesAvailable();
}

qint64 AbSource::readData(char* data, qint64 maxSize)
{
    const auto at = static_cast<std::size_t>(position_.load());
    const std::size_t count
        = std::min(a_.size() - at, static_cast<std::size_t>(maxSize) / sizeof(std::int16_t));
    const std::span<const std::int16_t> from = useB_ ? b_ : a_;
    std::memcpy(data, from.data() + at, count * sizeof(std::int16_t));
    position_ += static_cast<qint64>(count);
    return static_cast<qint64>(count * sizeof(std::int16_t));
}

AbPlayer::AbPlayer(QObject* parent)
    : QObject(parent)
{
}

AbPlayer::~AbPlayer()
{
    Stop();
}

void AbPlayer::SetSignals(
    std::span<const std::int16_t> source, std::span<const std::int16_t> restored, int sampleRate)
{
    Stop();
    a_ = source;
    b_ = restored.size() == source.size() ? restored : source;
    format_ = QAudioFormat();
    format_.setSampleRate(sampleRate);
    format_.setChannelCount(1);
    format_.setSampleFormat(QAudioFormat::Int16);
}

AbPlayer::Outcome AbPlayer::Play(bool restored)
{
    Stop();
    if (a_.empty())
        return Outcome::NoSignals;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return Outcome::NoDevice;
    if (!device.isFormatSupported(format_))
        return Outcome::UnsupportedFormat;
    source_ = std::make_unique<AbSource>(a_, b_, nullptr);
    source_->Use(restored);
    source_->open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(device, format_);
    // Long enough to ride over the window's busy moments (60 ms underran now and then, heard as
    // gaps), short enough that a switch is heard within a fifth of a second of the key.
    sink_->setBufferSize(format_.bytesForDuration(200000));
    connect(sink_.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::IdleState && source_
            && static_cast<std::size_t>(source_->SamplePosition()) >= a_.size())
            Stop();
    });
    sink_->start(source_.get());
    if (sink_->error() != QAudio::NoError) {
        Stop();
        return Outcome::OutputFailed;
    }
    emit StateChanged();
    return Outcome::Playing;
}

void AbPlayer::Stop()
{
    if (!sink_)
        return;
    sink_->disconnect(this);
    sink_->stop();
    sink_.reset();
    source_.reset();
    emit StateChanged();
}

void AbPlayer::Toggle()
{
    if (source_) {
        source_->Use(!source_->UsingB());
        emit StateChanged();
    }
}

qint64 AbPlayer::PositionMs() const
{
    return sink_ ? sink_->processedUSecs() / 1000 : 0;
}
