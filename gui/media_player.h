// The media player control: a row of buttons (Play and Stop visible) over one WAV file, playing
// on the default sound output.
#pragma once

#include "dctlab/arrays.h"
#include "dctlab/error.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QFlags>
#include <QString>
#include <QThread>
#include <QWidget>

#include <functional>
#include <optional>

// Every failure of a player operation; what() is the text shown to the user.
class EMCIDeviceError : public dctlab::Error {
public:
    using dctlab::Error::Error;
};

// The player's buttons. Only Play and Stop are drawn; Pause exists so that a button set can name
// it.
enum TMPBtnType { btPlay = 0x1, btPause = 0x2, btStop = 0x4 };
Q_DECLARE_FLAGS(TButtonSet, TMPBtnType)
Q_DECLARE_OPERATORS_FOR_FLAGS(TButtonSet)

namespace detail {
class AudioOutput;
}

// States: no file open → (Open) stopped → (Play) playing → (Stop, or the end of the sound) stopped;
// Close from any state gives no file open, and Open from any state closes first.
//
// Buttons enable themselves from the state (a button outside EnabledButtons stays greyed):
// no file open: Play and Stop greyed; stopped: Play enabled, Stop greyed; playing: Play greyed,
// Stop enabled. A greyed button ignores the mouse. A click on an enabled button first calls the
// click event, then performs the button's action unless the event cleared DoDefault.
//
// With the keyboard: the player takes the focus in the window's tab order, marks the focused
// button (Play when the focus arrives), Left and Right move between Play and Stop, and Space or
// Enter press the focused button as a click does.
//
// Playback runs on a thread of the player's own, so it goes on while the window's thread is busy
// (a run blocks it for seconds); only the end-of-playback notice waits for that thread.
class TMediaPlayer : public QWidget {
    Q_OBJECT

public:
    enum class DeviceState { NoFileOpen, Stopped, Playing };
    using ClickEvent
        = std::function<void(TMediaPlayer* Sender, TMPBtnType Button, bool& DoDefault)>;

    explicit TMediaPlayer(QWidget* parent = nullptr);
    ~TMediaPlayer() override;

    // The file the next Open opens.
    QString FileName() const { return fileName_; }
    void SetFileName(const QString& fileName) { fileName_ = fileName; }

    // Closes any open file, then checks and loads FileName with the WAV reader (mono 16-bit PCM)
    // and leaves the player stopped at the beginning. The sound output is not touched: it is
    // taken by Play. Throws EMCIDeviceError with the reader's reason, or for a sample rate no
    // output can play, and then stays with no file open.
    void Open();
    // Stops any playback and forgets the file. Never throws; with no file open it does nothing.
    void Close() noexcept;
    // Starts playing from the pending start position (and clears it) or else from where the last
    // playback stopped, and returns at once; PlaybackEnded follows once the sound has been heard
    // to the end. Throws EMCIDeviceError "No MCI device open" with no file open, and a text of its
    // own when there is no sound output or it refuses the file's format; the player then stays
    // stopped. Playing while playing does nothing.
    void Play();
    // Stops playing and returns when the sound has stopped; the position stays where it stopped.
    // Throws EMCIDeviceError "No MCI device open" with no file open.
    void Stop();

    // Makes the next Play start at `milliseconds` from the beginning (clamped to the end).
    void SetStartPosition(int milliseconds);
    // In milliseconds from the beginning: while playing, how far the sound has been heard;
    // otherwise where the next Play starts when no start position is pending.
    int Position() const;

    DeviceState State() const { return state_; }

    TButtonSet VisibleButtons() const { return btPlay | btStop; }
    TButtonSet EnabledButtons() const { return enabledButtons_; }
    void SetEnabledButtons(TButtonSet buttons);
    // Whether `button` is drawn enabled and takes clicks: in EnabledButtons and allowed by the
    // state.
    bool ButtonEnabled(TMPBtnType button) const;
    // Where a visible button is drawn.
    QRect ButtonRect(TMPBtnType button) const;
    // The button Space and Enter press when the player has the focus.
    TMPBtnType FocusedButton() const { return focused_; }

    void SetOnClick(ClickEvent onClick) { onClick_ = std::move(onClick); }

    QSize sizeHint() const override { return { 57, 30 }; }

signals:
    // The end-of-playback notice: the sound ran to its end (or the output gave up) and the player
    // is stopped. Not sent for Stop or Close.
    void PlaybackEnded();
    // A button pressed with the mouse failed; the player is as it was before the press.
    void ClickFailed(const QString& message);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::optional<TMPBtnType> ButtonAt(QPoint point) const;
    void Click(TMPBtnType button);
    void SetState(DeviceState state);
    void RequireOpen() const;
    void Ended(quint64 playback, qint64 position);

    QString fileName_;
    DeviceState state_ = DeviceState::NoFileOpen;
    dctlab::D1SInt words_; // the file's samples
    QByteArray pcm_; // words_ as bytes (not a copy), little-endian 16-bit
    QAudioFormat format_;
    qint64 position_ = 0; // bytes into pcm_
    std::optional<qint64> startPosition_; // bytes into pcm_
    // Counts playbacks, so that the notice of one that was stopped meanwhile is recognised.
    quint64 playback_ = 0;

    TButtonSet enabledButtons_ = btPlay | btPause | btStop;
    ClickEvent onClick_;
    std::optional<TMPBtnType> pressed_;
    TMPBtnType focused_ = btPlay; // the button the keyboard presses

    QThread audioThread_;
    detail::AudioOutput* output_; // lives on audioThread_
};
