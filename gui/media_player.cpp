#include "media_player.h"

#include "dctlab/wav_reader.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMediaDevices>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace {

const char* const kNoDeviceOpen = "No MCI device open";
const char* const kNoOutput = "Нет устройства вывода звука";
const char* const kOutputNotOpened = "Не удалось открыть устройство вывода звука";

// How often a playback is watched for its end.
constexpr int kPollMilliseconds = 5;
// Once the data is handed over, the sound should be heard out within its remaining length;
// an output whose clock lags that far behind is given this much more before the end is declared
// anyway, so that no player stays playing for ever.
constexpr int kDrainMarginMilliseconds = 1000;

// Sample bytes and microseconds of mono 16-bit sound at `rate`, in 64 bits: a long file holds more
// bytes than QAudioFormat's own 32-bit conversions take.
qint64 USecsForBytes(qint64 bytes, int rate)
{
    return bytes / 2 * 1'000'000 / rate;
}
qint64 BytesForUSecs(qint64 usecs, int rate)
{
    return static_cast<qint64>(static_cast<double>(usecs) * rate / 1e6) * 2;
}

enum class Glyph { Play, Stop };

// A button face with a centred glyph: raised, or sunken while the mouse holds it down; the glyph
// in its colour, or greyed the way disabled glyphs are (a light copy one pixel down and right
// under a grey one).
void DrawButton(QPainter& painter, const QRect& face, Glyph glyph, bool enabled, bool down,
    const QPalette& palette)
{
    painter.fillRect(face, palette.color(QPalette::Button));
    painter.setPen(palette.color(down ? QPalette::Shadow : QPalette::Light));
    painter.drawLine(face.topLeft(), face.topRight());
    painter.drawLine(face.topLeft(), face.bottomLeft());
    painter.setPen(palette.color(down ? QPalette::Light : QPalette::Shadow));
    painter.drawLine(face.bottomLeft(), face.bottomRight());
    painter.drawLine(face.topRight(), face.bottomRight());

    const QPoint c = face.center() + (down ? QPoint(1, 1) : QPoint());
    QPolygon shape;
    if (glyph == Glyph::Play)
        shape << QPoint(c.x() - 3, c.y() - 5) << QPoint(c.x() + 3, c.y())
              << QPoint(c.x() - 3, c.y() + 5);
    else
        shape << QPoint(c.x() - 4, c.y() - 4) << QPoint(c.x() + 4, c.y() - 4)
              << QPoint(c.x() + 4, c.y() + 4) << QPoint(c.x() - 4, c.y() + 4);

    painter.setPen(Qt::NoPen);
    if (enabled) {
        painter.setBrush(glyph == Glyph::Play ? QColor(0, 160, 0) : QColor(220, 0, 0));
    } else {
        painter.setBrush(palette.color(QPalette::Light));
        painter.drawPolygon(shape.translated(1, 1));
        painter.setBrush(palette.color(QPalette::Disabled, QPalette::WindowText));
    }
    painter.drawPolygon(shape);
}

} // namespace

namespace detail {

// The samples as the sink pulls them, from a buffer that never admits to its end. At the end of
// its source the sink asks the sound server to drain the stream, with a callback into itself
// that stopping does not cancel: the answer could then reach a sink already deleted. A source
// that never ends keeps the sink from asking; the drain is watched by AudioOutput instead.
class EndlessBuffer final : public QBuffer {
public:
    using QBuffer::QBuffer;
    bool atEnd() const override { return false; }
};

// One playback at a time: a QAudioSink pulling the samples from a buffer, and a timer that
// watches the sound being heard out. Lives on the player's audio thread, where the sink's own
// pulling timer runs too, so neither stalls while the window's thread is busy. With pull mode on
// the window's thread, a run silenced the sound within the sink's buffer (about 145 ms).
class AudioOutput : public QObject {
public:
    // Called on the audio thread when a playback ends by itself, with how far it was heard.
    using EndedFunction = std::function<void(quint64 playback, qint64 position)>;

    explicit AudioOutput(EndedFunction ended)
        : buffer_(new EndlessBuffer(this))
        , poll_(new QTimer(this))
        , ended_(std::move(ended))
    {
        poll_->setInterval(kPollMilliseconds);
        poll_->setTimerType(Qt::PreciseTimer);
        connect(poll_, &QTimer::timeout, this, &AudioOutput::Poll);
    }

    // Plays `pcm` from byte `from`; false when the output cannot be opened.
    bool Start(const QAudioDevice& device, const QAudioFormat& format, const QByteArray& pcm,
        qint64 from, quint64 playback)
    {
        Release();
        pcm_ = pcm;
        buffer_->setBuffer(&pcm_);
        buffer_->open(QIODevice::ReadOnly);
        buffer_->seek(from);
        sink_ = std::make_unique<QAudioSink>(device, format);
        sink_->start(buffer_);
        if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
            Release();
            return false;
        }
        from_ = from;
        playback_ = playback;
        lengthUSecs_ = USecsForBytes(pcm_.size() - from, format.sampleRate());
        drainDeadline_.reset();
        poll_->start();
        return true;
    }

    // Stops at once; returns how far the sound was heard, in bytes into the samples.
    qint64 Stop()
    {
        const qint64 position = HeardPosition();
        Release();
        return position;
    }

    qint64 HeardPosition() const
    {
        if (!sink_)
            return from_;
        const qint64 heard = BytesForUSecs(sink_->processedUSecs(), sink_->format().sampleRate());
        return std::min(from_ + heard, static_cast<qint64>(pcm_.size()));
    }

private:
    // The sink turns idle when it has handed the last data to the sound server, 90-145 ms before
    // that data is heard; the end comes when the output's clock has played the whole length.
    void Poll()
    {
        if (sink_->state() == QAudio::StoppedState) { // the output went away
            End(HeardPosition());
            return;
        }
        if (buffer_->pos() < pcm_.size())
            return;
        const qint64 heard = sink_->processedUSecs();
        if (!drainDeadline_) {
            const qint64 remaining = std::max<qint64>(0, lengthUSecs_ - heard) / 1000;
            drainDeadline_.emplace(remaining + kDrainMarginMilliseconds, Qt::PreciseTimer);
        }
        if (heard >= lengthUSecs_ || drainDeadline_->hasExpired())
            End(pcm_.size());
    }

    void End(qint64 position)
    {
        Release();
        ended_(playback_, position);
    }

    void Release()
    {
        poll_->stop();
        if (sink_)
            sink_->stop();
        sink_.reset();
        buffer_->close();
        pcm_.clear();
    }

    EndlessBuffer* buffer_;
    QTimer* poll_;
    EndedFunction ended_;
    std::unique_ptr<QAudioSink> sink_;
    QByteArray pcm_;
    qint64 from_ = 0;
    quint64 playback_ = 0;
    qint64 lengthUSecs_ = 0;
    std::optional<QDeadlineTimer> drainDeadline_;
};

} // namespace detail

TMediaPlayer::TMediaPlayer(QWidget* parent)
    : QWidget(parent)
{
    // Reached with Tab (and a click), so that the keyboard alone can listen.
    setFocusPolicy(Qt::StrongFocus);
    output_ = new detail::AudioOutput([this](quint64 playback, qint64 position) {
        QMetaObject::invokeMethod(
            this, [this, playback, position] { Ended(playback, position); }, Qt::QueuedConnection);
    });
    audioThread_.setObjectName("audio output");
    output_->moveToThread(&audioThread_);
    audioThread_.start();
}

TMediaPlayer::~TMediaPlayer()
{
    QMetaObject::invokeMethod(
        output_, [this] { delete output_; }, Qt::BlockingQueuedConnection);
    audioThread_.quit();
    audioThread_.wait();
}

void TMediaPlayer::Open()
{
    Close();
    dctlab::SampleStore store;
    try {
        // The 16-bit words only: a long recording is not widened just to be played.
        store = dctlab::ReadSourceWords(
            std::filesystem::path(QFile::encodeName(fileName_).toStdString()));
    } catch (const dctlab::Error& error) {
        throw EMCIDeviceError(error.what());
    }
    // A rate of 0 describes no sound at all; a rate beyond int no output takes.
    const std::uint32_t rate = dctlab::HeaderFormat(store.SourceHeader).sampleRate;
    if (rate == 0 || rate > INT_MAX)
        throw EMCIDeviceError(
            "Неподдерживаемая частота дискретизации: " + std::to_string(rate) + " Гц");

    format_ = QAudioFormat();
    format_.setSampleRate(static_cast<int>(rate));
    format_.setChannelCount(1);
    format_.setSampleFormat(QAudioFormat::Int16);
    // The reader's words are native 16-bit values, which is what the sink takes; the player
    // keeps them and plays them where they are, without a copy.
    words_ = std::move(store.SourceWords);
    pcm_ = QByteArray::fromRawData(reinterpret_cast<const char*>(words_.data()),
        static_cast<qsizetype>(words_.size() * sizeof(std::int16_t)));
    position_ = 0;
    SetState(DeviceState::Stopped);
}

void TMediaPlayer::Close() noexcept
{
    if (state_ == DeviceState::NoFileOpen)
        return;
    if (state_ == DeviceState::Playing)
        QMetaObject::invokeMethod(
            output_, [this] { output_->Stop(); }, Qt::BlockingQueuedConnection);
    pcm_.clear();
    words_ = {};
    position_ = 0;
    SetState(DeviceState::NoFileOpen);
}

void TMediaPlayer::Play()
{
    RequireOpen();
    if (state_ == DeviceState::Playing)
        return;
    // The output is looked for only now: a machine without sound can still open files and run.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        throw EMCIDeviceError(kNoOutput);
    if (!device.isFormatSupported(format_))
        throw EMCIDeviceError("Устройство вывода звука не воспроизводит частоту "
            + std::to_string(format_.sampleRate()) + " Гц");

    const qint64 from = startPosition_
        ? std::min(BytesForUSecs(qint64 { *startPosition_ } * 1000, format_.sampleRate()),
            static_cast<qint64>(pcm_.size()))
        : position_;
    const quint64 playback = ++playback_;
    bool started = false;
    QMetaObject::invokeMethod(
        output_, [&] { started = output_->Start(device, format_, pcm_, from, playback); },
        Qt::BlockingQueuedConnection);
    if (!started)
        throw EMCIDeviceError(kOutputNotOpened);
    startPosition_.reset();
    position_ = from;
    SetState(DeviceState::Playing);
}

void TMediaPlayer::Stop()
{
    RequireOpen();
    if (state_ != DeviceState::Playing)
        return;
    QMetaObject::invokeMethod(
        output_, [this] { position_ = output_->Stop(); }, Qt::BlockingQueuedConnection);
    SetState(DeviceState::Stopped);
}

void TMediaPlayer::SetStartPosition(int milliseconds)
{
    startPosition_ = std::max(milliseconds, 0);
}

int TMediaPlayer::Position() const
{
    if (state_ == DeviceState::NoFileOpen)
        return 0;
    qint64 bytes = position_;
    if (state_ == DeviceState::Playing)
        QMetaObject::invokeMethod(
            output_, [&] { bytes = output_->HeardPosition(); }, Qt::BlockingQueuedConnection);
    return static_cast<int>(
        std::min<qint64>(USecsForBytes(bytes, format_.sampleRate()) / 1000, INT_MAX));
}

void TMediaPlayer::SetEnabledButtons(TButtonSet buttons)
{
    enabledButtons_ = buttons;
    update();
}

bool TMediaPlayer::ButtonEnabled(TMPBtnType button) const
{
    if (!enabledButtons_.testFlag(button))
        return false;
    switch (button) {
    case btPlay:
        return state_ == DeviceState::Stopped;
    case btStop:
        return state_ == DeviceState::Playing;
    default:
        return false;
    }
}

QRect TMediaPlayer::ButtonRect(TMPBtnType button) const
{
    const int half = width() / 2;
    switch (button) {
    case btPlay:
        return { 0, 0, half, height() };
    case btStop:
        return { half, 0, width() - half, height() };
    default:
        return {};
    }
}

std::optional<TMPBtnType> TMediaPlayer::ButtonAt(QPoint point) const
{
    for (TMPBtnType button : { btPlay, btStop }) {
        if (ButtonRect(button).contains(point))
            return button;
    }
    return std::nullopt;
}

void TMediaPlayer::mousePressEvent(QMouseEvent* event)
{
    const std::optional<TMPBtnType> button = ButtonAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !button || !ButtonEnabled(*button))
        return;
    pressed_ = button;
    update();
}

void TMediaPlayer::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    const TMPBtnType button = *pressed_;
    pressed_.reset();
    update();
    if (ButtonAt(event->position().toPoint()) == button && ButtonEnabled(button))
        Click(button);
}

void TMediaPlayer::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        focused_ = event->key() == Qt::Key_Left ? btPlay : btStop;
        update();
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (ButtonEnabled(focused_))
            Click(focused_);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TMediaPlayer::focusInEvent(QFocusEvent* event)
{
    focused_ = btPlay;
    update();
    QWidget::focusInEvent(event);
}

void TMediaPlayer::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

void TMediaPlayer::Click(TMPBtnType button)
{
    try {
        bool doDefault = true;
        if (onClick_)
            onClick_(this, button, doDefault);
        if (!doDefault)
            return;
        if (button == btPlay)
            Play();
        else if (button == btStop)
            Stop();
    } catch (const std::exception& error) {
        emit ClickFailed(QString::fromUtf8(error.what()));
    }
}

void TMediaPlayer::SetState(DeviceState state)
{
    state_ = state;
    // A run keeps the event loop from painting; the buttons show the new state at once.
    repaint();
}

void TMediaPlayer::RequireOpen() const
{
    if (state_ == DeviceState::NoFileOpen)
        throw EMCIDeviceError(kNoDeviceOpen);
}

void TMediaPlayer::Ended(quint64 playback, qint64 position)
{
    // A notice that was on its way while this playback was stopped, or another started.
    if (playback != playback_ || state_ != DeviceState::Playing)
        return;
    position_ = position;
    SetState(DeviceState::Stopped);
    emit PlaybackEnded();
}

void TMediaPlayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    for (TMPBtnType button : { btPlay, btStop }) {
        DrawButton(painter, ButtonRect(button), button == btPlay ? Glyph::Play : Glyph::Stop,
            ButtonEnabled(button), pressed_ == button, palette());
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = ButtonRect(focused_).adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
