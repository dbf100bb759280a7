// A/B listening heard for real on the test sound server's null sink: switching from the source to
// the restored signal keeps the position, and the recording holds the restored signal after it;
// the window's own work (repaints, resizes, a busy moment) makes no gap in what is heard.
#include "ab_player.h"
#include "explorer_window.h"
#include "playback_check.h"
#include "wav_fixture.h"

#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cmath>

namespace {

using playback::kRate;

// A tone for A, and a chirp for B, whose every 100 ms sounds unlike every other: a piece of the
// recording then tells where in B it came from.
std::vector<std::int16_t> Tone(int seconds)
{
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(
            std::lround(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / kRate)));
    return out;
}

std::vector<std::int16_t> Chirp(int seconds)
{
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * kRate));
    const double rate = (3000.0 - 300.0) / seconds; // Hz per second
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        out[i] = static_cast<std::int16_t>(
            std::lround(8000 * std::sin(2 * M_PI * (300 * t + rate * t * t / 2))));
    }
    return out;
}

double Correlation(const std::int16_t* a, const std::int16_t* b, std::size_t count)
{
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < count; ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The longest run of near-silence between the first and the last sound of a recording of a tone,
// in milliseconds: a tone crosses zero in a sample or two, so a longer run is a gap.
double LongestGapMs(const std::vector<std::int16_t>& heard)
{
    constexpr int kQuiet = 200;
    std::size_t first = 0, last = heard.size();
    while (first < heard.size() && std::abs(heard[first]) <= kQuiet)
        ++first;
    while (last > first && std::abs(heard[last - 1]) <= kQuiet)
        --last;
    std::size_t longest = 0, run = 0;
    for (std::size_t i = first; i < last; ++i) {
        run = std::abs(heard[i]) <= kQuiet ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return 1000.0 * static_cast<double>(longest) / kRate;
}

} // namespace

class AbListeningTest : public QObject {
    Q_OBJECT

private slots:
    void switchingKeepsThePositionAndIsHeard();
    void compareTabPlaysWithoutGapsWhileTheWindowWorks();
};

void AbListeningTest::switchingKeepsThePositionAndIsHeard()
{
    REQUIRE_TEST_SINK(true);
    const std::vector<std::int16_t> source = Tone(3), restored = Chirp(3);
    AbPlayer player;
    // With a device, a refusal says what the device does not take.
    player.SetSignals(source, restored, 1000000);
    QCOMPARE(player.Play(false), AbPlayer::Outcome::UnsupportedFormat);
    player.SetSignals(source, restored, kRate);
    QTemporaryDir dir;
    playback::Recording recording(dir.filePath("ab.raw"));
    QVERIFY(recording.Started());
    QCOMPARE(player.Play(false), AbPlayer::Outcome::Playing);
    QTest::qWait(1000);
    player.Toggle();
    QVERIFY(player.PlayingRestored());
    QTest::qWait(900);
    player.Stop();
    const std::vector<std::int16_t> heard = recording.Stop();

    std::size_t onset = 0;
    while (onset < heard.size() && std::abs(heard[onset]) <= 2000)
        ++onset;
    QVERIFY2(onset < heard.size(), "nothing was heard");
    // Where in the restored signal a piece recorded `at` seconds after the onset came from.
    constexpr std::size_t kPiece = kRate / 10;
    auto whereInRestored = [&](double at, double& likeness) {
        const std::size_t r = onset + static_cast<std::size_t>(at * kRate);
        std::size_t best = 0;
        likeness = -1;
        for (std::size_t p = 0; p + kPiece <= restored.size(); p += 4) {
            const double c = Correlation(&heard[r], &restored[p], kPiece);
            if (c > likeness) {
                likeness = c;
                best = p;
            }
        }
        return static_cast<double>(best) / kRate;
    };
    // Before the switch: the source (its phase found within a period of the tone).
    double before = 0;
    for (std::size_t shift = 0; shift < 200; ++shift)
        before = std::max(
            before, Correlation(&heard[onset + kRate / 2], &source[kRate / 2 - 100 + shift], 400));
    QVERIFY2(std::abs(before) > 0.5, qPrintable(QString("source likeness %1").arg(before)));
    // Well after the switch: the restored signal, from where the source had got to.
    for (const double at : { 1.3, 1.6 }) {
        double likeness = 0;
        const double position = whereInRestored(at, likeness);
        qInfo("%.1f s after the onset: the restored signal at %.4f s, likeness %.3f", at, position,
            likeness);
        QVERIFY2(likeness > 0.9, qPrintable(QString("likeness %1").arg(likeness)));
        QVERIFY2(std::abs(position - at) <= 0.05,
            qPrintable(QString("heard %1 s of the restored signal at %2 s").arg(position).arg(at)));
    }
}

void AbListeningTest::compareTabPlaysWithoutGapsWhileTheWindowWorks()
{
    REQUIRE_TEST_SINK(true);
    QTemporaryDir dir;
    QVERIFY(fixture::WriteWav(dir.filePath("tone.wav"), Tone(8), 1, kRate));
    ExplorerWindow window;
    window.resize(1280, 800);
    window.show();
    window.AddPaths({ dir.filePath("tone.wav") });
    window.SetGrid({ 1024 }, { 45 }, {});
    QSignalSpy finished(&window, &ExplorerWindow::SweepFinished);
    QVERIFY(window.Run());
    QVERIFY(finished.wait(60000));
    window.SelectCell(0);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Rebuilding(), 60000);
    window.Tabs()->setCurrentIndex(2);
    QApplication::processEvents();

    playback::Recording recording(dir.filePath("window.raw"));
    QVERIFY(recording.Started());
    QCOMPARE(window.Play(false), QString());
    // What the window does while it plays: whole repaints, a user dragging its edge (the
    // spectrogram is recomputed for each width) and now and then a moment of heavier work.
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; clock.elapsed() < 5000; ++round) {
        window.repaint();
        if (round % 5 == 0)
            window.resize(round % 10 == 0 ? 1180 : 1280, 800);
        if (round % 25 == 24)
            QThread::msleep(150);
        QTest::qWait(20);
    }
    window.Player()->Stop();
    const std::vector<std::int16_t> heard = recording.Stop();
    const auto measured = playback::Measure(heard);
    QVERIFY2(measured, "nothing was heard");
    QVERIFY2(measured->length > 4.5, qPrintable(QString("heard %1 s").arg(measured->length)));
    const double gap = LongestGapMs(heard);
    qInfo("longest gap %.1f ms in %.2f s", gap, measured->length);
    QVERIFY2(gap <= 5, qPrintable(QString("a gap of %1 ms").arg(gap)));
}

QTEST_MAIN(AbListeningTest)
#include "ab_listening_test.moc"
