// The explorer's speed figures, offscreen:
// - the waveform overview of a one-hour 44.1 kHz recording (source, restored and error) painted
//   1600 pixels wide, once the samples are in memory;
// - the spectrogram overview of the same (source and restored, 800 columns each, every sample
//   analysed);
// - the segmental SNR timeline of the same;
// - how long a posted click waits to be handled while the window runs a full sweep of a file;
// - how soon a sweep with the archivers ends after Cancel;
// - how long a selected cell takes to rebuild, and how long a click waits meanwhile.
// Usage: explorer_bench WORK.wav   (prints one line per figure)
#include "dctlab/quality.h"
#include "dctlab/spectrogram.h"
#include "explorer_window.h"
#include "waveform_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Something like an hour of sound: tones and noise under a moving envelope, and a restored copy
// with coding noise.
void HourOfSound(std::vector<std::int16_t>& source, std::vector<std::int16_t>& restored)
{
    const std::size_t count = std::size_t { 3600 } * 44100;
    source.resize(count);
    restored.resize(count);
    std::minstd_rand random(1);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / 44100;
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 0.3 * t);
        const double v = 9000 * envelope * std::sin(2 * M_PI * 220 * t)
            + static_cast<double>(random() % 2001) - 1000;
        source[i] = static_cast<std::int16_t>(v);
        restored[i] = static_cast<std::int16_t>(v + static_cast<double>(random() % 801) - 400);
    }
}

double Median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// The waveform overview painted from the samples in memory, median of five.
void TimeWaveform(
    const std::vector<std::int16_t>& source, const std::vector<std::int16_t>& restored)
{
    WaveformView waveform;
    waveform.resize(1600, 320);
    std::vector<double> paints;
    for (int repeat = 0; repeat < 5; ++repeat) {
        QElapsedTimer clock;
        clock.start();
        waveform.SetSignals(source, restored);
        const QPixmap picture = waveform.grab();
        paints.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("waveform overview of one hour, 1600 px: %.1f ms (median of 5; target < 200)\n",
        Median(paints));
}

// Both spectrogram overviews, median of three.
void TimeSpectrogram(
    const std::vector<std::int16_t>& source, const std::vector<std::int16_t>& restored)
{
    std::vector<double> spectra;
    for (int repeat = 0; repeat < 3; ++repeat) {
        QElapsedTimer clock;
        clock.start();
        const auto a = dctlab::SpectrogramOverviewDb(source, 0, source.size(), 800, 512);
        const auto b = dctlab::SpectrogramOverviewDb(restored, 0, restored.size(), 800, 512);
        spectra.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    // Off the window's thread: the target is how long the picture takes to arrive.
    std::printf("spectrogram overview of one hour, 2 x 800 columns, every sample: %.1f ms "
                "(median of 3; target < 5000)\n",
        Median(spectra));
}

// The quality timeline's segmental SNR of one hour, median of five.
void TimeQualityTimeline(
    const std::vector<std::int16_t>& source, const std::vector<std::int16_t>& restored)
{
    const std::vector<std::int32_t> wide(source.begin(), source.end());
    std::vector<double> times;
    for (int repeat = 0; repeat < 5; ++repeat) {
        QElapsedTimer clock;
        clock.start();
        const dctlab::SegmentalSnr quality = dctlab::SegmentalSnrOf(wide, restored, 44100);
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::printf(
        "segmental SNR timeline of one hour: %.1f ms (median of 5; target < 200)\n", Median(times));
}

// Clicks posted to a button every 50 ms while started, each timed from posting to the moment
// the button sees it (and swallowed there).
class ClickWatch : public QObject {
public:
    explicit ClickWatch(QPushButton* target)
        : target_(target)
    {
        target->installEventFilter(this);
        QObject::connect(&clicker_, &QTimer::timeout, [this] {
            posted_.start();
            QCoreApplication::postEvent(target_,
                new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        });
    }
    void Start()
    {
        waits.clear();
        clicker_.start(50);
    }
    void Stop() { clicker_.stop(); }
    double Longest() const { return waits.empty() ? 0 : *std::ranges::max_element(waits); }

    std::vector<double> waits;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            waits.push_back(static_cast<double>(posted_.nsecsElapsed()) / 1e6);
        return event->type() == QEvent::MouseButtonPress;
    }

private:
    QPushButton* target_;
    QTimer clicker_;
    QElapsedTimer posted_;
};

// A full sweep (40 cells, no archivers) with clicks posted meanwhile.
void TimeClicksDuringSweep(ExplorerWindow& window, ClickWatch& watch)
{
    window.SetGrid({ 16, 64, 256, 1024, 4096 }, { 50, 45, 40, 35, 30, 25, 20, 15 }, {});
    QSignalSpy finished(&window, &ExplorerWindow::SweepFinished);
    QElapsedTimer sweep;
    sweep.start();
    window.Run();
    watch.Start();
    finished.wait(600000);
    watch.Stop();
    std::printf("click handled during a %.1f s sweep of 40 cells: %zu clicks, median %.2f ms, "
                "longest %.2f ms (target < 50)\n",
        static_cast<double>(sweep.elapsed()) / 1000, watch.waits.size(),
        watch.waits.empty() ? 0 : Median(watch.waits), watch.Longest());
}

// Cancel pressed once two cells of a sweep with the archivers are done, timed from the press
// to the end of the sweep (its archivers killed, its temporary files gone).
void TimeCancel(ExplorerWindow& window)
{
    window.SetGrid({ 16, 64, 256, 1024, 4096 }, { 50, 45, 40, 35, 30, 25, 20, 15 },
        { dctlab::Archiver::Rar, dctlab::Archiver::Rk, dctlab::Archiver::Bzip });
    QSignalSpy cancelled(&window, &ExplorerWindow::SweepFinished);
    window.Run();
    while (window.Cells().size() < 2 && cancelled.isEmpty())
        QTest::qWait(10);
    QElapsedTimer stopping;
    stopping.start();
    window.Cancel();
    cancelled.wait(600000);
    std::printf("sweep with the archivers stopped %.2f s after Cancel (target < 1)\n",
        static_cast<double>(stopping.elapsed()) / 1000);
}

// A cell selected: rebuilt off the window's thread, from the samples swept, while clicks go on
// being handled.
void TimeRebuild(ExplorerWindow& window, ClickWatch& watch)
{
    watch.Start();
    QElapsedTimer rebuilding;
    rebuilding.start();
    window.SelectCell(0);
    while (window.Rebuilding())
        QTest::qWait(5);
    const double rebuilt = static_cast<double>(rebuilding.elapsed()) / 1000;
    watch.Stop();
    std::printf("cell rebuilt in %.2f s; %zu clicks meanwhile, longest %.2f ms (target < 50)\n",
        rebuilt, watch.waits.size(), watch.Longest());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: explorer_bench WORK.wav\n", stderr);
        return 2;
    }

    std::vector<std::int16_t> source, restored;
    HourOfSound(source, restored);
    TimeWaveform(source, restored);
    TimeSpectrogram(source, restored);
    TimeQualityTimeline(source, restored);
    source = {};
    restored = {};

    ExplorerWindow window;
    window.resize(1280, 800);
    window.show();
    window.AddPaths({ QString::fromLocal8Bit(argv[1]) });
    ClickWatch watch(window.findChild<QPushButton*>());
    TimeClicksDuringSweep(window, watch);
    TimeCancel(window);
    TimeRebuild(window, watch);
    return 0;
}
