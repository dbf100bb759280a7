// A/B listening heard for real on the test sound server's null sink: switching from the source to
// the restored signal keeps the position, and the recording holds the restored signal after it;
// the window's own work (repaints, resizes, a busy moment) makes no gap in what is heard.
#include "ab_player.h"
#include "explorer_window.h"
#include "playback_check.h"
#include "spectrogram_view.h"
#include "wav_fixture.h"
#include "waveform_view.h"

#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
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

// The window on its Compare tab, after a sweep of an 8 s chirp over blocks 256 and 1024 at
// 20 dB, with the 256 cell selected.
bool LoadChirp(ExplorerWindow& window, const QTemporaryDir& dir)
{
    if (!fixture::WriteWav(dir.filePath("chirp.wav"), Chirp(8), 1, kRate))
        return false;
    window.resize(1280, 800);
    window.show();
    window.AddPaths({ dir.filePath("chirp.wav") });
    window.SetGrid({ 256, 1024 }, { 20 }, {});
    QSignalSpy finished(&window, &ExplorerWindow::SweepFinished);
    if (!window.Run() || !finished.wait(60000) || window.Cells().size() != 2)
        return false;
    window.SelectCell(window.Cells()[0].key.block == 256 ? 0 : 1);
    QElapsedTimer clock;
    clock.start();
    while (window.Rebuilding() && clock.elapsed() < 60000)
        QTest::qWait(5);
    window.Tabs()->setCurrentIndex(2);
    QApplication::processEvents();
    return !window.Rebuilding();
}

// How the user says where to listen.
enum class Pick { ViewStart, Point, Selection };

} // namespace

class AbListeningTest : public QObject {
    Q_OBJECT

private slots:
    void switchingKeepsThePositionAndIsHeard();
    void compareTabPlaysWithoutGapsWhileTheWindowWorks();
    void playsFromWhereTheUserLooks_data();
    void playsFromWhereTheUserLooks();
    void twoCellsAreSwitchedByKeysWhateverHasFocus();
    void playerOutlivesNoPlayingAndNoOlderEnd();
};

void AbListeningTest::switchingKeepsThePositionAndIsHeard()
{
    REQUIRE_TEST_SINK(true);
    const std::vector<std::int16_t> source = Tone(3), restored = Chirp(3);
    AbPlayer player;
    // With a device, a refusal says what the device does not take.
    player.SetSignals(source, restored, {}, 1000000);
    QCOMPARE(player.Play(Track::Source), AbPlayer::Outcome::UnsupportedFormat);
    player.SetSignals(source, restored, {}, kRate);
    QTemporaryDir dir;
    playback::Recording recording(dir.filePath("ab.raw"));
    QVERIFY(recording.Started());
    QCOMPARE(player.Play(Track::Source), AbPlayer::Outcome::Playing);
    QTest::qWait(1000);
    player.Toggle();
    QCOMPARE(player.Heard(), Track::A);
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
    ExplorerWindow window;
    QVERIFY(LoadChirp(window, dir));

    playback::Recording recording(dir.filePath("window.raw"));
    QVERIFY(recording.Started());
    QCOMPARE(window.Play(Track::Source), QString());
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

void AbListeningTest::playsFromWhereTheUserLooks_data()
{
    QTest::addColumn<Pick>("pick");
    QTest::addColumn<double>("at"); // seconds: where the view starts, the click, the selection
    QTest::addColumn<double>("length"); // the selection's
    QTest::addColumn<bool>("playing"); // still, after 0.8 s
    QTest::newRow("from the start of the view") << Pick::ViewStart << 3.0 << 0.0 << true;
    QTest::newRow("from a point clicked") << Pick::Point << 5.0 << 0.0 << true;
    QTest::newRow("round a selection") << Pick::Selection << 2.0 << 0.3 << true;
    QTest::newRow("to the end, and stops") << Pick::Point << 7.7 << 0.0 << false;
}

void AbListeningTest::playsFromWhereTheUserLooks()
{
    QFETCH(Pick, pick);
    QFETCH(double, at);
    QFETCH(double, length);
    QFETCH(bool, playing);
    REQUIRE_TEST_SINK(true);
    QTemporaryDir dir;
    ExplorerWindow window;
    QVERIFY(LoadChirp(window, dir));
    auto* waveform = window.findChild<WaveformView*>();
    auto* spectrogram = window.findChild<SpectrogramView*>();
    const auto sample = [](double seconds) { return static_cast<std::size_t>(seconds * kRate); };
    const int y = waveform->height() / 3;
    switch (pick) {
    case Pick::ViewStart:
        waveform->SetView(sample(at), sample(0.5)); // played past before the play-head is read
        break;
    case Pick::Point:
        QTest::mouseClick(waveform, Qt::LeftButton, {}, QPoint(waveform->XOf(sample(at)), y));
        break;
    case Pick::Selection: {
        const QPoint from(waveform->XOf(sample(at)), y);
        const QPoint to(waveform->XOf(sample(at + length)), y);
        QTest::mousePress(waveform, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, to, waveform->mapToGlobal(to), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(waveform, &move);
        QTest::mouseRelease(waveform, Qt::LeftButton, {}, to);
        // Zoomed to, the selection fills the view.
        window.ZoomToSelection();
        QVERIFY(std::abs(static_cast<double>(waveform->First()) / kRate - at) < 0.01);
        QVERIFY(std::abs(static_cast<double>(waveform->Count()) / kRate - length) < 0.01);
        break;
    }
    }
    playback::Recording recording(dir.filePath("from.raw"));
    QVERIFY(recording.Started());
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(window.Play(Track::Source), QString());
    QTest::qWait(800);
    QCOMPARE(window.Player()->Playing(), playing);
    if (playing) {
        QTest::qWait(60); // a tick of the play-head
        const double elapsed = static_cast<double>(clock.elapsed()) / 1000;
        const std::size_t head = *waveform->PlayHead();
        QCOMPARE(spectrogram->PlayHead(), std::optional(head));
        // In view: the view follows the play-head when it passes the view's end.
        QVERIFY(head >= waveform->First() && head < waveform->First() + waveform->Count());
        // Where the play-head is: within the selection, or as far from the start as the time
        // played, less what the output still holds.
        const double seconds = static_cast<double>(head) / kRate;
        const double low = pick == Pick::Selection ? at : at + elapsed - 0.45;
        const double high = pick == Pick::Selection ? at + length : at + elapsed + 0.05;
        QVERIFY2(seconds >= low && seconds <= high, qPrintable(QString("at %1 s").arg(seconds)));
        window.Player()->Stop();
    }
    // What was heard first came from where the user looked.
    const std::vector<std::int16_t> heard = recording.Stop();
    const std::vector<std::int16_t> played = Chirp(8);
    std::size_t onset = 0;
    while (onset < heard.size() && std::abs(heard[onset]) <= 2000)
        ++onset;
    constexpr std::size_t kPiece = kRate / 20;
    QVERIFY2(onset + kPiece < heard.size(), "nothing was heard");
    std::size_t best = 0;
    double likeness = -1;
    for (std::size_t p = 0; p + kPiece <= played.size(); p += 2) {
        const double c = Correlation(&heard[onset], &played[p], kPiece);
        if (c > likeness) {
            likeness = c;
            best = p;
        }
    }
    const double first = static_cast<double>(best) / kRate;
    QVERIFY2(likeness > 0.9 && std::abs(first - at) < 0.03,
        qPrintable(QString("heard first %1 s, likeness %2").arg(first).arg(likeness)));
}

void AbListeningTest::twoCellsAreSwitchedByKeysWhateverHasFocus()
{
    REQUIRE_TEST_SINK(false);
    QTemporaryDir dir;
    ExplorerWindow window;
    QVERIFY(LoadChirp(window, dir));
    const std::size_t a = *window.SelectedCell(), b = 1 - a;
    window.SelectCellB(b);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Rebuilding(), 60000);
    QVERIFY(window.Player()->HasB());
    // Side by side, showing the same stretch.
    const auto views = window.findChildren<WaveformView*>();
    QCOMPARE(views.size(), 2);
    QVERIFY(views[0]->isVisible() && views[1]->isVisible());
    QVERIFY(views[0]->mapTo(&window, QPoint()).x() < views[1]->mapTo(&window, QPoint()).x());
    QVERIFY(std::abs(views[0]->width() - views[1]->width()) <= 1); // an odd pixel goes to one
    views[1]->SetView(kRate, kRate);
    QCOMPARE(views[0]->First(), static_cast<std::size_t>(kRate));
    QCOMPARE(views[0]->Count(), static_cast<std::size_t>(kRate));
    // Each cell's spectrogram follows its waveform, so both show that stretch too.
    for (SpectrogramView* view : window.findChildren<SpectrogramView*>()) {
        QVERIFY(view->isVisible());
        QCOMPARE(view->First(), static_cast<std::size_t>(kRate));
        QCOMPARE(view->Count(), static_cast<std::size_t>(kRate));
    }

    // The keys, with the results table focused (a letter would start its search there).
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.ResultTable()->setFocus();
    QTest::keyClick(window.ResultTable(), Qt::Key_Space);
    QVERIFY(window.Player()->Playing());
    QCOMPARE(window.Player()->Heard(), Track::Source);
    for (const Track next : { Track::A, Track::B, Track::Source, Track::A }) {
        QTest::qWait(150);
        const std::size_t before = window.Player()->PositionSample();
        QTest::keyClick(window.ResultTable(), Qt::Key_S);
        QCOMPARE(window.Player()->Heard(), next);
        QVERIFY(window.Player()->Playing());
        QVERIFY(window.Player()->PositionSample() >= before);
    }
    QCOMPARE(*window.SelectedCell(), a);
    QCOMPARE(*window.SelectedCellB(), b);
    QVERIFY(window.ResultTable()->hasFocus());
    QTest::keyClick(window.ResultTable(), Qt::Key_Space);
    QVERIFY(!window.Player()->Playing());

    // B plays, and once dropped it cannot.
    QCOMPARE(window.Play(Track::B), QString());
    window.Player()->Stop();
    window.SelectCellB(std::nullopt);
    QVERIFY(!views[1]->isVisible());
    QVERIFY(!window.Player()->HasB());
    QVERIFY(!window.Play(Track::B).isEmpty());
}

void AbListeningTest::playerOutlivesNoPlayingAndNoOlderEnd()
{
    REQUIRE_TEST_SINK(false);
    const std::vector<std::int16_t> tone = Tone(2);
    // Dropped while it plays, the player stops and ends its thread.
    {
        auto player = std::make_unique<AbPlayer>();
        player->SetSignals(tone, tone, {}, kRate);
        QCOMPARE(player->Play(Track::Source), AbPlayer::Outcome::Playing);
        QTest::qWait(100);
    }
    // The end of a playing reported after the next one started does not stop the next one.
    AbPlayer player;
    player.SetSignals(tone, tone, {}, kRate);
    QSignalSpy changed(&player, &AbPlayer::StateChanged);
    QCOMPARE(player.Play(Track::Source, { tone.size() - kRate / 50 }), AbPlayer::Outcome::Playing);
    QThread::msleep(400); // the end is reported meanwhile, and waits for this thread
    QCOMPARE(player.Play(Track::Source), AbPlayer::Outcome::Playing);
    QTest::qWait(300);
    QVERIFY(player.Playing());
    // A playing that reaches the end stops by itself, and says so.
    QCOMPARE(player.Play(Track::A, { tone.size() - kRate / 10 }), AbPlayer::Outcome::Playing);
    changed.clear();
    QTRY_VERIFY_WITH_TIMEOUT(!player.Playing(), 2000);
    QVERIFY(!changed.isEmpty());
}

QTEST_MAIN(AbListeningTest)
#include "ab_listening_test.moc"
