// Pictures of the explorer after a real sweep, for the README: each tab of the window, offscreen.
// Usage: explorer_screenshots OUTPUT_FOLDER RECORDING.wav
#include "explorer_window.h"
#include "spectrogram_view.h"
#include "waveform_view.h"
#include "window_language.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fputs("usage: explorer_screenshots OUTPUT_FOLDER RECORDING.wav\n", stderr);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // In the locale's language, as the program speaks (the README's pictures are Russian, as its names of the controls).
    const WindowTranslations translations(LanguageOf(QLocale()));
    ExplorerWindow window;
    window.resize(1400, 860);
    window.show();
    window.AddPaths({ QString::fromLocal8Bit(argv[2]) });
    QSignalSpy finished(&window, &ExplorerWindow::SweepFinished);
    if (!window.Run() || !finished.wait(600000))
        return 1;
    // Cells with audible coding error: block 4096 at 20 dB (A) beside block 256 at 20 dB (B).
    std::optional<std::size_t> cellB;
    for (std::size_t i = 0; i < window.Cells().size(); ++i) {
        const dctlab::SweepCellKey& key = window.Cells()[i].key;
        if (key.block == 4096 && key.targetPsnr == 20)
            window.SelectCell(i);
        if (key.block == 256 && key.targetPsnr == 20)
            cellB = i;
    }
    // The cells are rebuilt off the window's thread, B once A is shown.
    while (window.Rebuilding())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    window.SelectCellB(cellB);
    while (window.Rebuilding())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    window.SetMeasure(dctlab::RdMeasure::Rk);
    // A sixth of the recording in view, and the play-head where a click put it.
    window.Tabs()->setCurrentIndex(2);
    QApplication::processEvents();
    auto* waveform = window.findChild<WaveformView*>();
    const std::size_t sixth = waveform->Count() / 6;
    waveform->SetView(2 * sixth, sixth);
    QTest::mouseClick(waveform, Qt::LeftButton, {}, QPoint(waveform->width() * 2 / 5, 40));
    // The spectrograms of both cells are computed off the window's thread.
    const auto computing = [&window] {
        for (const SpectrogramView* view : window.findChildren<SpectrogramView*>())
            if (view->Computing())
                return true;
        return false;
    };
    while (computing())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const char* names[] = { "explorer-results.png", "explorer-chart.png", "explorer-compare.png" };
    for (int tab = 0; tab < 3; ++tab) {
        window.Tabs()->setCurrentIndex(tab);
        QApplication::processEvents();
        if (!window.grab().save(out.filePath(names[tab])))
            return 1;
    }
    // Zoomed in on two seconds from 0:12, the pointer over the restored spectrogram: the ruler
    // in milliseconds, the spectrogram following, the readout.
    auto* spectrogram = window.findChild<SpectrogramView*>();
    if (!waveform || !spectrogram || spectrogram->SampleRate() <= 0)
        return 1;
    const auto rate = static_cast<std::size_t>(spectrogram->SampleRate());
    waveform->SetView(12 * rate, 2 * rate);
    while (computing())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const QRect restored = spectrogram->RestoredRect();
    const QPointF at(
        restored.left() + restored.width() * 0.4, restored.top() + restored.height() * 0.8);
    QMouseEvent move(QEvent::MouseMove, at, spectrogram->mapToGlobal(at), Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(spectrogram, &move);
    QApplication::processEvents();
    if (!window.grab().save(out.filePath("explorer-compare-zoom.png")))
        return 1;
    return 0;
}
