// The window on a machine without any sound output: playing fails clearly, nothing else changes.
#include "playback_check.h"
#include "wav_fixture.h"
#include "window_harness.h"

#include <QApplication>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QtTest>

using playback::Click;
using playback::Describe;

class NoSoundOutputTest : public QObject {
    Q_OBJECT

private slots:
    void playFailsClearlyAndRunsStillEndWithTheirReport();
};

// Needs a machine without a default audio output, which main arranges, and fails at once
// otherwise. Opening a file works without one; each Play click adds one error and leaves the
// player Stopped.
void NoSoundOutputTest::playFailsClearlyAndRunsStillEndWithTheirReport()
{
    QVERIFY2(QMediaDevices::defaultAudioOutput().isNull(), "this machine still has a sound output");
    QTemporaryDir dir;
    const QString source = dir.filePath("a.wav");
    QVERIFY(fixture::WriteWav(source, fixture::Tone(4096)));
    const QString noOutput = QString::fromUtf8("Нет устройства вывода звука");
    const char* const stopped = "stopped, Play enabled, Stop greyed";
    WindowHarness h;

    h.Open(source);
    QCOMPARE(h.errors, QStringList());
    TMediaPlayer& source_player = h.Player(1);
    QCOMPARE(Describe(source_player), stopped);
    Click(source_player, btPlay);
    QCOMPARE(h.errors, QStringList({ noOutput }));
    QCOMPARE(Describe(source_player), stopped);

    // BitBtn2 then BitBtn3 run the whole job: the error count stays at 1, the log holds 11 lines,
    // and the restored player opens.
    h.Click("BitBtn2");
    h.Click("BitBtn3");
    QCOMPARE(h.errors.size(), 1);
    QCOMPARE(h.Log().size(), 11); // the heading and the whole report
    TMediaPlayer& restored_player = h.Player(2);
    QCOMPARE(Describe(restored_player), stopped);
    Click(restored_player, btPlay);
    QCOMPARE(h.errors, QStringList({ noOutput, noOutput }));
    QCOMPARE(Describe(restored_player), stopped);

    // BitBtn4 closes the restored player and leaves BitBtn3 enabled.
    h.Click("BitBtn4");
    QCOMPARE(Describe(restored_player), "no file open, Play greyed, Stop greyed");
    QVERIFY(h.Get("BitBtn3")->isEnabled());
}

int main(int argc, char** argv)
{
    // No sound server listens here, and libpulse starts none for a server named outright.
    qputenv("PULSE_SERVER", "unix:/nonexistent/dctlab-no-sound-server");
    // The variable is set before QApplication is built, so the audio backend sees it when it
    // starts.
    QApplication app(argc, argv);
    NoSoundOutputTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "no_sound_output_test.moc"
