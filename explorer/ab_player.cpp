/*
 * Plays one of three equally long 16-bit mono signals (source, A and B) from a start sample,
 * optionally looping a range, and lets the listener switch signals while playing. AbSource is the
 * device the audio sink pulls from. It reads the chosen track from a shared atomic on every read,
 * so a switch takes effect at the next read. AbOutput owns the sink and the source on a dedicated
 * audio thread, and polls every 10 ms to publish the heard position and detect the end. AbPlayer
 * drives AbOutput through blocking queued calls, and a generation counter discards end notices
 * from earlier plays.
 */
#include "ab_player.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <cstring>

AbSource::AbSource(const std::array<std::span<const std::int16_t>, 3>& tracks, PlayRange range,
    const std::atomic<int>& track, QObject* parent)
    : QIODevice(parent)
    , tracks_(tracks)
    , range_(range)
    , track_(track)
{
}

bool AbSource::Exhausted() const
{
    // Only a non-looping play runs out: once the samples handed out reach the end of track 0.
    return !range_.Loops()
        && range_.start + static_cast<std::size_t>(handed_.load()) >= tracks_[0].size();
}

std::size_t AbSource::PositionOf(qint64 played) const
{
    // Maps a count of samples played or handed out to a sample index. With a loop of 100 to 200, a
    // start of 150 and a count of 120, the index is 100 + (50 + 120) % 100 = 170.
    const auto count = static_cast<std::size_t>(std::max<qint64>(played, 0));
    if (!range_.Loops())
        return std::min(range_.start + count, tracks_[0].size());
    const std::size_t length = range_.loopEnd - range_.loopBegin;
    return range_.loopBegin + (range_.start - range_.loopBegin + count) % length;
}

qint64 AbSource::bytesAvailable() const
{
    const std::size_t at = PositionOf(handed_);
    const std::size_t end = range_.Loops() ? range_.loopEnd : tracks_[0].size();
    // The bytes left before the loop's end or the track's end, plus whatever QIODevice itself
    // holds.
    return static_cast<qint64>((end - at) * sizeof(std::int16_t)) + QIODevice::bytesAvailable();
}

qint64 AbSource::readData(char* data, qint64 maxSize)
{
    const std::size_t wanted = static_cast<std::size_t>(maxSize) / sizeof(std::int16_t);
    // A track of another length, such as an empty one, is replaced by track 0.
    std::span<const std::int16_t> from = tracks_[static_cast<std::size_t>(track_.load())];
    if (from.size() != tracks_[0].size())
        from = tracks_[0];
    std::size_t done = 0;
    // With a loop, reaching loopEnd wraps the next position to loopBegin, so one read can span the
    // wrap. For example, at 190 with loopEnd 200 and 30 samples wanted, it copies 10 and then 20.
    // Without a loop, count reaches 0 at the end and the read returns short.
    while (done < wanted) {
        const std::size_t at = PositionOf(handed_);
        const std::size_t end = range_.Loops() ? range_.loopEnd : from.size();
        const std::size_t count = std::min(wanted - done, end - at);
        if (count == 0)
            break;
        std::memcpy(
            data + done * sizeof(std::int16_t), from.data() + at, count * sizeof(std::int16_t));
        done += count;
        handed_ += static_cast<qint64>(count);
    }
    return static_cast<qint64>(done * sizeof(std::int16_t));
}

// The sound output and what it reads, made, fed and ended on the audio thread. The window's
// thread reaches it only through blocking calls and the atomics below.
class AbOutput : public QObject {
public:
    AbOutput()
        : poll_(new QTimer(this)) // a child, so that it moves to the audio thread with its parent
    {
        poll_->setInterval(10);
        QObject::connect(poll_, &QTimer::timeout, this, [this] { Poll(); });
    }
    ~AbOutput() override { Stop(); }

    AbPlayer::Outcome Start(const QAudioDevice& device, const QAudioFormat& format,
        const std::array<std::span<const std::int16_t>, 3>& tracks, PlayRange range,
        const std::atomic<int>& track, std::function<void()> finished)
    {
        // Any earlier play is ended first, so only one sink exists at a time.
        Stop();
        source_ = std::make_unique<AbSource>(tracks, range, track);
        // Unbuffered: a switch of signals reaches the next read, not one a buffer later.
        source_->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        // Until the first poll, the position reads as the start.
        position_ = static_cast<qint64>(range.start);
        sink_ = std::make_unique<QAudioSink>(device, format);
        // Fed from this thread, which does nothing else, the output rides over the machine's
        // busy moments with a fifth of a second in hand (a tenth still gave 20 ms gaps under
        // load); a switch is heard that soon after the key.
        sink_->setBufferSize(format.bytesForDuration(200000));
        sink_->start(source_.get());
        // An error right after start stops everything, so no sink or source is left behind.
        if (sink_->error() != QAudio::NoError) {
            Stop();
            return AbPlayer::Outcome::OutputFailed;
        }
        format_ = format;
        finished_ = std::move(finished);
        poll_->start();
        return AbPlayer::Outcome::Playing;
    }

    void Stop()
    {
        poll_->stop();
        if (sink_)
            sink_->stop();
        // The sink is stopped and destroyed before the source, because it holds a raw pointer to
        // the source.
        sink_.reset();
        source_.reset();
        // Cleared so that a stopped play never reports having finished.
        finished_ = nullptr;
    }

    // The sample heard, as of the last poll.
    std::atomic<qint64> position_ { 0 };

private:
    // Follows the position, and ends playing once the last sample handed out was played:
    // stopping as soon as the output goes idle would cut what it still holds.
    void Poll()
    {
        // With one channel, frames are samples.
        const qint64 played = format_.framesForDuration(sink_->processedUSecs());
        position_ = static_cast<qint64>(source_->PositionOf(played));
        // The output counts in microseconds: a frame's rounding is all that may be missing.
        if (source_->Exhausted() && played + 1 >= source_->Handed()) {
            // Moved out before Stop, which clears finished_.
            const auto finished = std::move(finished_);
            Stop();
            finished();
        }
    }

    QAudioFormat format_;
    std::unique_ptr<QAudioSink> sink_;
    std::unique_ptr<AbSource> source_;
    std::function<void()> finished_;
    QTimer* poll_;
};

AbPlayer::AbPlayer(QObject* parent)
    : QObject(parent)
    , output_(new AbOutput)
{
    audio_.setObjectName("audio");
    output_->moveToThread(&audio_);
    audio_.start(QThread::TimeCriticalPriority);
}

AbPlayer::~AbPlayer()
{
    Stop();
    AbOutput* output = output_;
    // The output is deleted on the audio thread, where its timer and sink live; the call blocks
    // until that is done, and only then does the thread quit.
    QMetaObject::invokeMethod(
        output, [output] { delete output; }, Qt::BlockingQueuedConnection);
    audio_.quit();
    audio_.wait();
}

void AbPlayer::SetSignals(std::span<const std::int16_t> source, std::span<const std::int16_t> a,
    std::span<const std::int16_t> b, int sampleRate)
{
    Stop();
    auto sameLength = [&](std::span<const std::int16_t> s) {
        // A signal of another length becomes empty; a missing A then plays the source, and a
        // missing B stays empty.
        return s.size() == source.size() ? s : std::span<const std::int16_t>();
    };
    tracks_ = { source, sameLength(a), sameLength(b) };
    if (tracks_[1].empty())
        tracks_[1] = source;
    range_ = {};
    format_ = QAudioFormat();
    format_.setSampleRate(sampleRate);
    format_.setChannelCount(1);
    format_.setSampleFormat(QAudioFormat::Int16);
}

AbPlayer::Outcome AbPlayer::Play(Track track, PlayRange range)
{
    Stop();
    const std::size_t length = Length();
    if (length == 0)
        return Outcome::NoSignals;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return Outcome::NoDevice;
    if (!device.isFormatSupported(format_))
        return Outcome::UnsupportedFormat;
    // The loop end is clamped to the signal; for a non-looping range the loop bounds are zeroed.
    // The start is clamped into the loop, or onto the last sample: a start of 5000 in 1000 samples
    // becomes 999.
    range.loopEnd = std::min(range.loopEnd, length);
    if (!range.Loops())
        range.loopBegin = range.loopEnd = 0;
    range.start = range.Loops() ? std::clamp(range.start, range.loopBegin, range.loopEnd - 1)
                                : std::min(range.start, length - 1);
    range_ = range;
    // B without a B signal plays A.
    track_ = static_cast<int>(track == Track::B && !HasB() ? Track::A : track);
    // Each play gets its own generation, which its end notice carries back.
    const quint64 generation = ++generation_;
    Outcome outcome = Outcome::OutputFailed;
    QMetaObject::invokeMethod(
        output_,
        [&] {
            // This lambda runs on the audio thread, and the call blocks, so capturing `outcome`
            // and the locals by reference is sound. The end notice is queued back to the player's
            // thread.
            outcome = output_->Start(device, format_, tracks_, range, track_, [this, generation] {
                QMetaObject::invokeMethod(
                    this, [this, generation] { OnFinished(generation); }, Qt::QueuedConnection);
            });
        },
        Qt::BlockingQueuedConnection);
    playing_ = outcome == Outcome::Playing;
    emit StateChanged();
    return outcome;
}

void AbPlayer::Stop()
{
    if (!playing_)
        return;
    // Bumping the generation voids any end notice already queued for this play.
    ++generation_;
    QMetaObject::invokeMethod(
        output_, [this] { output_->Stop(); }, Qt::BlockingQueuedConnection);
    playing_ = false;
    emit StateChanged();
}

void AbPlayer::OnFinished(quint64 generation)
{
    // Ignores notices from a play that has since been stopped or replaced.
    if (generation != generation_ || !playing_)
        return;
    playing_ = false;
    emit StateChanged();
}

void AbPlayer::Select(Track track)
{
    if (track == Track::B && !HasB())
        return;
    track_ = static_cast<int>(track);
    emit StateChanged();
}

void AbPlayer::Toggle()
{
    // Cycles Source, A, B, then back to Source, skipping B when there is none.
    switch (Heard()) {
    case Track::Source:
        Select(Track::A);
        return;
    case Track::A:
        Select(HasB() ? Track::B : Track::Source);
        return;
    case Track::B:
        Select(Track::Source);
        return;
    }
}

Track AbPlayer::Heard() const
{
    return static_cast<Track>(track_.load());
}

std::size_t AbPlayer::PositionSample() const
{
    // While playing, this is the position from the last poll; otherwise it is the start that Play
    // set.
    return playing_ ? static_cast<std::size_t>(output_->position_.load()) : range_.start;
}

qint64 AbPlayer::PositionMs() const
{
    const int rate = format_.sampleRate();
    // For example, sample 44100 at 44100 Hz is 1000 ms; with no rate set it is 0.
    return rate > 0 ? static_cast<qint64>(PositionSample()) * 1000 / rate : 0;
}
