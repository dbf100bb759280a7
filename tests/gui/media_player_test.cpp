/*
 * Exercises the TMediaPlayer widget directly: each test gets fresh WAV files in a temporary
 * directory and a shown player from init, then drives it through its methods and through mouse
 * clicks on its buttons. Describe reads the state and each button's look from a grab of the
 * widget, so the checks cover drawing as well as logic. Tests that really play call
 * REQUIRE_TEST_SINK first and skip or fail without the test sound server; the others only open and
 * close files. Timed checks compare positions in milliseconds against bounds rather than exact
 * values, because playback starts and stops with some delay.
 */
#include "media_player.h"
#include "playback_check.h"
#include "wav_fixture.h"

#include "dctlab/wav_reader.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using playback::Click;
using playback::Describe;

namespace {

// Runs action and returns the text of the EMCIDeviceError it throws, or "no error" when it returns
// normally, so that tests can compare messages with QCOMPARE; exceptions of any other type are not
// caught here and reach the test framework.
QString ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EMCIDeviceError& error) {
        return QString::fromUtf8(error.what());
    }
    return "no error";
}

} // namespace

class MediaPlayerTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void withNoFileOpenNothingResponds();
    void openRefusesWhatItCannotPlay_data();
    void openRefusesWhatItCannotPlay();
    void followsTheStateTable();
    void clickEventComesBeforeTheAction_data();
    void clickEventComesBeforeTheAction();
    void endNoticeComesOnceTheSoundIsHeard();
    void stopKeepsThePositionAndTheStartPositionOverridesIt();
    void noticeOfAStoppedPlaybackIsIgnored();

private:
    // Recreated in each init, so every test function and every data row writes its files into a
    // new directory.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<TMediaPlayer> player_;
    QString second_; // 1 s
    QString long_; // 3 s
    QString short_; // 0.3 s
};

// Writes three mono files at kRate; with kRate 44100 the short one holds 44100 * 3 / 10 = 13230
// samples, and the long one passes 2 as Tone's second argument. The player is shown at a fixed
// size so that grab() renders real pixels and clicks at the button rectangles land.
void MediaPlayerTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    second_ = dir_->filePath("second.wav");
    long_ = dir_->filePath("long.wav");
    short_ = dir_->filePath("short.wav");
    QVERIFY(fixture::WriteWav(second_, fixture::Tone(playback::kRate), 1, playback::kRate));
    QVERIFY(fixture::WriteWav(long_, fixture::Tone(3 * playback::kRate, 2), 1, playback::kRate));
    QVERIFY(fixture::WriteWav(short_, fixture::Tone(playback::kRate * 3 / 10), 1, playback::kRate));
    player_ = std::make_unique<TMediaPlayer>();
    player_->resize(57, 30);
    player_->show();
}

void MediaPlayerTest::withNoFileOpenNothingResponds()
{
    TMediaPlayer& player = *player_;
    int events = 0;
    // Counts every call of the handler, so the check below shows that clicks on a closed player
    // reach no handler at all.
    player.SetOnClick([&](TMediaPlayer*, TMPBtnType, bool&) { ++events; });
    QCOMPARE(Describe(player), "no file open, Play greyed, Stop greyed");
    // Both buttons and no others are visible, so Describe checks exactly these two.
    QCOMPARE(player.VisibleButtons(), btPlay | btStop);

    Click(player, btPlay);
    Click(player, btStop);
    QCOMPARE(events, 0);
    QCOMPARE(ErrorOf([&] { player.Play(); }), "No MCI device open");
    QCOMPARE(ErrorOf([&] { player.Stop(); }), "No MCI device open");
    // Close on a player with no file open does not throw and keeps it in NoFileOpen.
    player.Close();
    QCOMPARE(player.State(), TMediaPlayer::DeviceState::NoFileOpen);

    // Opening takes no sound output, so it works on any machine.
    player.SetFileName(second_);
    player.Open();
    QCOMPARE(Describe(player), "stopped, Play enabled, Stop greyed");
    // A newly opened file starts at position 0.
    QCOMPARE(player.Position(), 0);
    player.Close();
    QCOMPARE(Describe(player), "no file open, Play greyed, Stop greyed");
    // After Close, Play throws the same error as it did before any Open.
    QCOMPARE(ErrorOf([&] { player.Play(); }), "No MCI device open");
}

void MediaPlayerTest::openRefusesWhatItCannotPlay_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("error"); // empty: the reader's reason

    // A channel count of 0 means no file is written, so Open meets a missing path.
    QTest::newRow("missing file") << "missing.wav" << 0 << 0 << QString();
    // The reader's refusal for two channels is fetched at run time and must be non-empty.
    QTest::newRow("stereo file") << "stereo.wav" << 2 << playback::kRate << QString();
    // Mono 16-bit, so the reader accepts it, but the player refuses the rate of 0 with its own
    // message.
    QTest::newRow("sample rate 0")
        << "rate0.wav" << 1 << 0
        << QString::fromUtf8("Неподдерживаемая частота дискретизации: 0 Гц");
}

void MediaPlayerTest::openRefusesWhatItCannotPlay()
{
    QFETCH(QString, name);
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(QString, error);
    const QString bad = dir_->filePath(name);
    // Writes 2000 samples with the row's channel count and rate; the casts narrow to the widths
    // the fixture takes.
    if (channels > 0) {
        QVERIFY(fixture::WriteWav(bad, fixture::Tone(2000), static_cast<std::uint16_t>(channels),
            static_cast<std::uint32_t>(rate)));
    }
    if (error.isEmpty()) {
        error = fixture::ReaderRefusal(bad);
        QVERIFY(!error.isEmpty());
    }

    TMediaPlayer& player = *player_;
    // A good file is opened first, so the check after the failure shows that a failing Open still
    // closed it.
    player.SetFileName(second_);
    player.Open();
    player.SetFileName(bad);
    QCOMPARE(ErrorOf([&] { player.Open(); }), error);
    // The earlier file was closed first.
    QCOMPARE(Describe(player), "no file open, Play greyed, Stop greyed");
}

// Walks the transitions: Play while playing and Stop while stopped change nothing, Open and Close
// both end a playback, and Describe checks the buttons after each step.
void MediaPlayerTest::followsTheStateTable()
{
    // false: this test plays but records nothing, so parec is not needed.
    REQUIRE_TEST_SINK(false);
    TMediaPlayer& player = *player_;
    player.SetFileName(long_);
    player.Open();
    QCOMPARE(Describe(player), "stopped, Play enabled, Stop greyed");
    player.Play();
    QCOMPARE(Describe(player), "playing, Play greyed, Stop enabled");
    player.Play(); // already playing
    QCOMPARE(Describe(player), "playing, Play greyed, Stop enabled");
    player.Stop();
    QCOMPARE(Describe(player), "stopped, Play enabled, Stop greyed");
    player.Stop();
    QCOMPARE(Describe(player), "stopped, Play enabled, Stop greyed");

    // Open while playing closes first and stops at the beginning of the new file.
    player.Play();
    player.SetFileName(second_);
    player.Open();
    QCOMPARE(Describe(player), "stopped, Play enabled, Stop greyed");
    QCOMPARE(player.Position(), 0);

    player.Play();
    player.Close();
    QCOMPARE(Describe(player), "no file open, Play greyed, Stop greyed");

    // A button left out of EnabledButtons stays greyed whatever the state.
    player.SetEnabledButtons(btPlay);
    // Open uses the FileName set earlier, second_.
    player.Open();
    player.Play();
    QCOMPARE(Describe(player), "playing, Play greyed, Stop greyed");
    player.Close();
}

// Each row clicks one button with a handler that writes the row's doDefault back; after is the
// state Describe must start with. Clearing DoDefault cancels the action, so Stop while playing
// leaves it playing.
void MediaPlayerTest::clickEventComesBeforeTheAction_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("doDefault");
    QTest::addColumn<QString>("after");

    QTest::newRow("Play") << int { btPlay } << true << "playing";
    QTest::newRow("Play, DoDefault cleared") << int { btPlay } << false << "stopped";
    QTest::newRow("Stop") << int { btStop } << true << "stopped";
    QTest::newRow("Stop, DoDefault cleared") << int { btStop } << false << "playing";
}

void MediaPlayerTest::clickEventComesBeforeTheAction()
{
    QFETCH(int, button);
    QFETCH(bool, doDefault);
    QFETCH(QString, after);
    REQUIRE_TEST_SINK(false);
    TMediaPlayer& player = *player_;
    player.SetFileName(long_);
    player.Open();
    // Stop is enabled only while playing, so the Stop rows start playback first.
    if (button == btStop)
        player.Play();
    // Kept so the handler can tell whether the state had already changed when it ran.
    const TMediaPlayer::DeviceState before = player.State();

    QStringList events;
    player.SetOnClick([&](TMediaPlayer* sender, TMPBtnType pressed, bool& flag) {
        events << QString("%1 %2 %3 %4")
                      .arg(sender == &player ? "this player" : "another sender")
                      .arg(pressed == btPlay ? "Play" : "Stop")
                      .arg(flag ? "DoDefault" : "no DoDefault")
                      .arg(player.State() == before ? "before the action" : "after the action");
        // The player reads this flag after the handler returns to decide whether to act.
        flag = doDefault;
    });
    Click(player, static_cast<TMPBtnType>(button));
    // Exactly one event, with DoDefault set on entry and the state still unchanged, shows the
    // handler runs once and before the action.
    QCOMPARE(events,
        QStringList({ QString("this player %1 DoDefault before the action")
                          .arg(button == btPlay ? "Play" : "Stop") }));
    QVERIFY2(Describe(player).startsWith(after + ","), qPrintable(Describe(player)));
    player.Close();
}

// The 1 s file must not report its end before 1000 ms of clock time; afterwards the player is
// Stopped at position 1000, and 100 ms more bring no second signal.
void MediaPlayerTest::endNoticeComesOnceTheSoundIsHeard()
{
    REQUIRE_TEST_SINK(false);
    TMediaPlayer& player = *player_;
    player.SetFileName(second_);
    player.Open();
    QSignalSpy ended(&player, &TMediaPlayer::PlaybackEnded);
    QElapsedTimer clock;
    clock.start();
    player.Play();
    // The data is handed over well before it is heard; the notice must wait for the sound.
    QVERIFY(ended.wait(2000));
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 1000, qPrintable(QString("ended after %1 ms").arg(elapsed)));
    QCOMPARE(Describe(player), "stopped, Play enabled, Stop greyed");
    QCOMPARE(player.Position(), 1000);
    QTest::qWait(100);
    QCOMPARE(ended.size(), 1);
}

void MediaPlayerTest::stopKeepsThePositionAndTheStartPositionOverridesIt()
{
    REQUIRE_TEST_SINK(false);
    TMediaPlayer& player = *player_;
    player.SetFileName(long_);
    player.Open();
    QElapsedTimer clock;
    clock.start();
    player.Play();
    // After about 500 ms of playing the stop position must be at least 300 ms, allowing for a slow
    // start, and no more than the elapsed time; 200 ms later it must not have moved.
    QTest::qWait(500);
    player.Stop();
    const int stopped = player.Position();
    QVERIFY2(stopped >= 300 && stopped <= clock.elapsed(), qPrintable(QString::number(stopped)));
    QTest::qWait(200);
    QCOMPARE(player.Position(), stopped);

    // Play goes on from there...
    player.Play();
    QVERIFY2(player.Position() >= stopped, qPrintable(QString::number(player.Position())));
    QTest::qWait(300);
    player.Stop();
    // About 300 ms more of playing from stopped puts the position at least 200 ms past it.
    QVERIFY2(player.Position() >= stopped + 200, qPrintable(QString::number(player.Position())));

    // ...unless a start position is pending, which only the next Play uses.
    player.SetStartPosition(0);
    player.Play();
    QVERIFY2(player.Position() < stopped, qPrintable(QString::number(player.Position())));
    QTest::qWait(300);
    player.Stop();
    const int again = player.Position();
    QVERIFY2(again >= 200, qPrintable(QString::number(again)));
    player.Play();
    QVERIFY2(player.Position() >= again, qPrintable(QString::number(player.Position())));
    player.Close();
}

// Plays the 0.3 s file and sleeps for 800 ms, so its end notice is queued but not yet handled when
// Stop and a new Play from 0 are issued.
void MediaPlayerTest::noticeOfAStoppedPlaybackIsIgnored()
{
    REQUIRE_TEST_SINK(false);
    TMediaPlayer& player = *player_;
    player.SetFileName(short_);
    player.Open();
    QSignalSpy ended(&player, &TMediaPlayer::PlaybackEnded);
    player.Play();
    // The window's thread is busy while the sound ends: the notice waits in the queue...
    QThread::msleep(800);
    // ...and meanwhile the playback is stopped and a new one started.
    player.Stop();
    player.SetStartPosition(0);
    player.Play();
    // Delivers the queued notice; the new playback must stay Playing, and no signal is emitted.
    QCoreApplication::processEvents();
    QCOMPARE(player.State(), TMediaPlayer::DeviceState::Playing);
    QCOMPARE(ended.size(), 0);
    // The signal now comes only when the second playback ends, within 1000 ms.
    QVERIFY(ended.wait(1000));
    QCOMPARE(player.State(), TMediaPlayer::DeviceState::Stopped);
}

QTEST_MAIN(MediaPlayerTest)
#include "media_player_test.moc"
