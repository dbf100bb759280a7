// A/B listening heard for real on the test sound server's null sink: switching from the source to
// the restored signal keeps the position, and the recording holds the restored signal after it.
#include "ab_player.h"
#include "playback_check.h"

#include <QTemporaryDir>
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

} // namespace

class AbListeningTest : public QObject {
    Q_OBJECT

private slots:
    void switchingKeepsThePositionAndIsHeard();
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

QTEST_MAIN(AbListeningTest)
#include "ab_listening_test.moc"
