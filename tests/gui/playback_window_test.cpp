// The window's two players as a person uses them, heard on the test sound server's null sink.
#include "gauge.h"
#include "playback_check.h"
#include "wav_fixture.h"
#include "window_harness.h"

#include "dctlab/wav_reader.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using playback::Click;
using playback::Describe;

namespace {

// Describe's text for the two states these tests expect most often.
const char* const kStopped = "stopped, Play enabled, Stop greyed";
const char* const kClosed = "no file open, Play greyed, Stop greyed";

// Formats a measurement for qInfo and for failure messages; the RMS is printed with no decimals.
QString Figures(const playback::Heard& heard)
{
    return QString("sound from %1 s for %2 s, %3 silent windows, RMS %4, %5 s of silence after")
        .arg(heard.start)
        .arg(heard.length)
        .arg(heard.gaps)
        .arg(heard.rms, 0, 'f', 0)
        .arg(heard.trailing);
}

} // namespace

class PlaybackWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void unplayableFileEndsOpenBeforeTheHeadingAndTheRunBeforeTheArchivers();
    void playStartsFromTheBeginningAfterStop();
    void closingAPlayerSilencesIt_data();
    void closingAPlayerSilencesIt();
    void restoredFileIsHeardToItsEnd();
    void soundGoesOnWhileARunBlocksTheWindow();
    void keyboardAloneOpensAndPlaysTheSource();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString long_; // 3 s
    QString second_; // 1 s of other tones

    QString Path(const QString& name) const { return dir_->filePath(name); }
};

// Writes a 3 s and a 1 s mono file at kRate, passing 1 and 2 as Tone's second argument.
void PlaybackWindowTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    long_ = Path("a.wav");
    second_ = Path("b.wav");
    QVERIFY(fixture::WriteWav(long_, fixture::Tone(3 * playback::kRate, 1), 1, playback::kRate));
    QVERIFY(fixture::WriteWav(second_, fixture::Tone(playback::kRate, 2), 1, playback::kRate));
}

// A file refused at Open adds nothing to the log and leaves ListBox1, BitBtn2 and the source
// player closed. After an accepted file and BitBtn2, opening the bad file again keeps the
// parameters unlocked; BitBtn3 then compresses and restores it, the restored player refuses it,
// and the run stops there.
void PlaybackWindowTest::unplayableFileEndsOpenBeforeTheHeadingAndTheRunBeforeTheArchivers()
{
    // Mono 16-bit, so its samples load, but at 0 samples a second no player can open it.
    const QString mute = Path("mute.wav");
    QVERIFY(fixture::WriteWav(mute, fixture::Tone(4096), 1, 0));
    const QString refusal = QString::fromUtf8("Неподдерживаемая частота дискретизации: 0 Гц");
    WindowHarness h;

    h.Open(mute);
    QCOMPARE(h.errors, QStringList({ refusal }));
    QCOMPARE(h.Log(), QStringList());
    QVERIFY(!h.Get("ListBox1")->isEnabled());
    QVERIFY(!h.Get("BitBtn2")->isEnabled());
    QCOMPARE(Describe(h.Player(1)), kClosed);

    // After an accepted file the parameters stay unlocked, and a run takes the samples that
    // loaded last. Its restored file carries the same header, so the run ends at the player.
    h.Open(long_);
    h.Click("BitBtn2");
    h.Open(mute);
    // Clears the first refusal so that only the run's own error is compared below.
    h.errors.clear();
    const QStringList log = h.Log();
    // The Edit boxes get "old" so the check after the run shows it stopped before filling any of
    // them.
    for (const char* box : { "Edit3", "Edit4", "Edit5", "Edit6", "Edit7", "Edit8" })
        h.Get<QLineEdit>(box)->setText("old");
    h.Click("BitBtn3");
    QCOMPARE(h.errors, QStringList({ refusal }));
    QVERIFY(QFile::exists(Path("muteCompress.dct")));
    // The restored file holds all 4096 samples even though no player can open it.
    QCOMPARE(dctlab::ReadSourceFile(Path("muteRestore.wav").toStdString()).Samples.size(),
        std::size_t { 4096 });
    QVERIFY(h.Get("GroupBox4")->isVisible());
    QVERIFY(h.Get("MediaPlayer2")->isVisible());
    QCOMPARE(Describe(h.Player(2)), kClosed);
    for (const char* box : { "Edit3", "Edit4", "Edit5", "Edit6", "Edit7", "Edit8" })
        QCOMPARE(h.Get<QLineEdit>(box)->text(), QString("old"));
    QVERIFY(!h.Get("BitBtn3")->isEnabled());
    QVERIFY(h.Get("Gauge1")->isVisible());
    // The run adds no heading or report to the log.
    QCOMPARE(h.Log(), log);
}

// Clicking Play in the window after Stop starts again from the beginning: after about 600 ms the
// stop position is at least 400, and right after the next Play it is below that.
void PlaybackWindowTest::playStartsFromTheBeginningAfterStop()
{
    REQUIRE_TEST_SINK(false);
    WindowHarness h;
    h.Open(long_);
    TMediaPlayer& player = h.Player(1);
    QCOMPARE(Describe(player), kStopped);
    Click(player, btPlay);
    QCOMPARE(Describe(player), "playing, Play greyed, Stop enabled");
    QTest::qWait(600);
    Click(player, btStop);
    QCOMPARE(Describe(player), kStopped);
    const int stopped = player.Position();
    QVERIFY2(stopped >= 400, qPrintable(QString::number(stopped)));

    Click(player, btPlay);
    QVERIFY2(player.Position() < stopped, qPrintable(QString::number(player.Position())));
    QCOMPARE(h.errors, QStringList());
}

// action names what ends the playback, player which of the two players plays, and after the
// Describe text expected once the action is done.
void PlaybackWindowTest::closingAPlayerSilencesIt_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("player");
    QTest::addColumn<QString>("after");

    QTest::newRow("Stop") << "stop" << 1 << kStopped;
    // Open closes the source player first, and a cancelled dialog leaves it closed.
    QTest::newRow("Open, cancelled") << "open" << 1 << kClosed;
    // A run closes the restored player at its start and opens it on the new file.
    QTest::newRow("a run") << "run" << 2 << kStopped;
    QTest::newRow("No") << "no" << 2 << kClosed;
}

// Records the sink while the 3 s file plays, takes the action after 400 ms, then records 300 ms
// more. The sound heard must last at least 0.3 s, no longer than the time until the action plus
// 0.1 s, and be followed by at least 0.2 s of silence.
void PlaybackWindowTest::closingAPlayerSilencesIt()
{
    QFETCH(QString, action);
    QFETCH(int, player);
    QFETCH(QString, after);
    // true: this test needs parec to record the sink.
    REQUIRE_TEST_SINK(true);
    WindowHarness h;
    if (player == 1) {
        h.Open(long_);
    } else {
        h.OpenAndRun(long_);
        if (action == "run")
            h.Open(second_); // enables the run again; the restored player is left alone
    }
    TMediaPlayer& played = h.Player(player);

    playback::Recording recording(Path("recording.raw"));
    QVERIFY(recording.Started());
    QElapsedTimer clock;
    clock.start();
    Click(played, btPlay);
    QTest::qWait(400);
    if (action == "stop")
        Click(played, btStop);
    else if (action == "open")
        h.Open(std::nullopt);
    else if (action == "run")
        h.Click("BitBtn3");
    else
        h.Click("BitBtn4");
    const double playedFor = static_cast<double>(clock.elapsed()) / 1000;
    QCOMPARE(Describe(played), after);
    QCOMPARE(h.errors, QStringList());
    QTest::qWait(300);

    const std::optional<playback::Heard> heard = playback::Measure(recording.Stop());
    QVERIFY(heard);
    qInfo().noquote() << Figures(*heard);
    // Of the 3 s only what played before the action was heard, and silence followed.
    QVERIFY2(heard->length >= 0.3 && heard->length <= playedFor + 0.1, qPrintable(Figures(*heard)));
    QVERIFY2(heard->trailing >= 0.2, qPrintable(Figures(*heard)));

    if (action == "run") {
        // The run restores b.wav into bRestore.wav and reopens the restored player on it; 22 log
        // lines are two runs of 11 each.
        QCOMPARE(played.FileName(), Path("bRestore.wav"));
        QCOMPARE(h.Log().size(), 22); // both headings and both reports
    }
    if (player == 2) {
        QVERIFY(played.isVisible());
        QVERIFY(h.Get("GroupBox4")->isVisible());
    }
}

// Plays the restored 1 s file to its end and compares the recording with the file's own samples:
// length within 50 ms, no silent windows, level within 1 dB, and correlation at least 0.98.
void PlaybackWindowTest::restoredFileIsHeardToItsEnd()
{
    REQUIRE_TEST_SINK(true);
    WindowHarness h;
    h.OpenAndRun(second_);
    TMediaPlayer& player = h.Player(2);
    QCOMPARE(Describe(player), kStopped);
    const dctlab::SampleStore restored = dctlab::ReadSourceFile(player.FileName().toStdString());
    const std::vector<std::int16_t>& samples = restored.SourceWords;
    // Seconds at kRate, so 44100 samples give 1.0 s.
    const double length = static_cast<double>(samples.size()) / playback::kRate;

    playback::Recording recording(Path("recording.raw"));
    QVERIFY(recording.Started());
    QElapsedTimer clock;
    clock.start();
    Click(player, btPlay);
    // The end notice re-enables Play once the sound has been heard, not before.
    QTRY_VERIFY_WITH_TIMEOUT(player.ButtonEnabled(btPlay), static_cast<int>(2000 * length));
    const qint64 ended = clock.elapsed();
    QVERIFY2(static_cast<double>(ended) >= 1000 * length,
        qPrintable(QString("ended after %1 ms").arg(ended)));
    QCOMPARE(Describe(player), kStopped);
    QTest::qWait(200);

    const std::vector<std::int16_t> recorded = recording.Stop();
    const std::optional<playback::Heard> heard = playback::Measure(recorded);
    QVERIFY(heard);
    // Ratio of the recorded RMS to the file's RMS; equal levels give 0 dB.
    const double level
        = playback::Decibels(heard->rms / playback::Rms(samples.data(), samples.size()));
    const double likeness = playback::Likeness(recorded, samples, heard->start);
    const QString figures = QString("%1 s file, %2; level %3 dB against the file, correlation %4")
                                .arg(length)
                                .arg(Figures(*heard))
                                .arg(level)
                                .arg(likeness);
    qInfo().noquote() << figures;
    QVERIFY2(std::abs(heard->length - length) <= 0.05, qPrintable(figures));
    QCOMPARE(heard->gaps, 0);
    QVERIFY2(std::abs(level) <= 1, qPrintable(figures));
    QVERIFY2(likeness >= 0.98, qPrintable(figures));
    QCOMPARE(h.errors, QStringList());
}

// Opens the source with Alt+O, the dialog answered from h.answers, then reaches the source
// player's Play with Tab and presses it with Space.
void PlaybackWindowTest::keyboardAloneOpensAndPlaysTheSource()
{
    REQUIRE_TEST_SINK(true);
    WindowHarness h;
    h.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&h.form));
    h.answers.push_back(second_);
    QTest::keyClick(&h.form, Qt::Key_O, Qt::AltModifier); // Open, through the dialog
    QTRY_VERIFY(h.Player(1).State() == TMediaPlayer::DeviceState::Stopped);
    // Focus lands on BitBtn1 after Open, which is where the four Tabs below start from.
    QTRY_COMPARE(QApplication::focusWidget(), h.Get("BitBtn1"));

    playback::Recording recording(Path("recording.raw"));
    QVERIFY(recording.Started());
    // Tab, Tab, Tab, Tab: the two list boxes, OK, the source's player; Space: its Play.
    for (int tab = 0; tab < 4; ++tab)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), h.Get("MediaPlayer1"));
    QCOMPARE(h.Player(1).FocusedButton(), btPlay);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(h.errors, QStringList());
    // Play is enabled again once the end notice arrives; 3000 ms leaves room after the 1 s file.
    QTRY_VERIFY_WITH_TIMEOUT(h.Player(1).ButtonEnabled(btPlay), 3000);
    QTest::qWait(200);

    const std::optional<playback::Heard> heard = playback::Measure(recording.Stop());
    QVERIFY2(heard, "nothing was heard");
    qInfo().noquote() << Figures(*heard);
    // second_ lasts 1 s, so the sound heard must too.
    QVERIFY2(std::abs(heard->length - 1.0) <= 0.05, qPrintable(Figures(*heard)));
}

// SetStagePause makes the run block the window's thread for at least 1000 ms; playback started 300
// ms before must still be heard as one 3 s sound with no silent windows.
void PlaybackWindowTest::soundGoesOnWhileARunBlocksTheWindow()
{
    REQUIRE_TEST_SINK(true);
    WindowHarness h;
    h.form.SetStagePause(1000ms);
    h.Open(long_);
    h.Click("BitBtn2");
    TMediaPlayer& player = h.Player(1);

    playback::Recording recording(Path("recording.raw"));
    QVERIFY(recording.Started());
    Click(player, btPlay);
    QTest::qWait(300);
    QElapsedTimer run;
    run.start();
    h.Click("BitBtn3"); // returns when the run has ended
    const qint64 blocked = run.elapsed();
    QVERIFY2(blocked >= 1000, qPrintable(QString("the run took %1 ms").arg(blocked)));
    QCOMPARE(h.errors, QStringList());
    // The end notice arrives once the window's thread is free again, within 6000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(player.ButtonEnabled(btPlay), 6000);
    QTest::qWait(200);

    const std::optional<playback::Heard> heard = playback::Measure(recording.Stop());
    QVERIFY(heard);
    qInfo().noquote() << Figures(*heard);
    QVERIFY2(std::abs(heard->length - 3) <= 0.05 && heard->gaps == 0, qPrintable(Figures(*heard)));
}

QTEST_MAIN(PlaybackWindowTest)
#include "playback_window_test.moc"
