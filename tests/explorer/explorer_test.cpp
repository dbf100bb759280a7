// The explorer driven through its controls, offscreen: files, a sweep to the end and a cancelled
// one, the table and the chart, the comparison rebuilt off the window's thread from the samples
// swept, the player's refusals, and exports equal to the command line's and whole or nothing.
#include "explorer_window.h"

#include "ab_player.h"
#include "background_work.h"
#include "dctlab/error.h"
#include "dctlab/sweep_report.h"
#include "spectrogram_view.h"
#include "view_axes.h"
#include "wav_fixture.h"
#include "waveform_view.h"
#include "window_language.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QChartView>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QXYSeries>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <thread>

// Registers WindowLanguage with Qt's meta-type system, which QTest::addColumn<WindowLanguage> and
// QFETCH need before eachWindowSpeaksOneLanguage_data can store a language in a row.
Q_DECLARE_METATYPE(WindowLanguage)

namespace {

// A mono 16-bit WAV of `count` samples of the window tests' tones.
bool WriteTone(const QString& path, int count, int rate = 8000)
{
    // Always mono. The rate is narrowed to the unsigned 32-bit type the fixture writes, so the
    // default 8000 Hz and the 11025 Hz used for b.wav pass through unchanged. The fixture's
    // success is returned, and every caller wraps it in QVERIFY.
    return fixture::WriteWav(
        path, fixture::Tone(static_cast<std::size_t>(count)), 1, static_cast<std::uint32_t>(rate));
}

} // namespace

// Drives ExplorerWindow through its public calls and the signals of its charts and tables. Each
// slot builds its own window, so nothing carries over between slots but the folders that init
// replaces.
class ExplorerTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before every test slot. Each slot therefore starts with new, empty
    // folders holding a.wav, b.wav and notes.wav, whatever the slot before it wrote or changed.
    void init();
    void addsGoodFilesAndShowsTheReasonForRefusedOnes();
    void aFolderAddsItsWavFilesAsTheCommandLineListsThem();
    void gridRunFillsTheTableAndTheChartAndExportsLikeTheCommandLine();
    void exportOverAnExistingFileIsWholeOrNothing();
    void cancelStopsTheSweepKeepsRowsAndLeavesNoTemporaryFile();
    void cellsSelectedFromTheChartAndTheTableLoadTheComparison();
    void chartPointsShowTheirCellAndAClickMarksItAndOpensTheComparison();
    void chartExportIsTheChartShownAndNamesWithoutExtensionGetOne();
    void comparisonShowsTheSweptSamplesAfterTheFileChanged();
    void failedRebuildLeavesNothingToPaintOrPlay();
    void eachPlayRefusalSaysWhy();
    void closingDuringASweepAndARebuildEndsCleanly();
    void comparisonViewsShareTheWaveformsTimeAxisWithRulerScalesAndReadout();
    void errorScaleLeavesOutTheUncodedTail();
    void aLongFileIsAddedAtOnceAndItsFiguresArriveLater();
    void spectrogramWorkerDeliversOnlyTheNewestAndLetsItsSignalsGo();
    // The slot of the same name without "_data" runs once per row added here, with QFETCH reading
    // that row's columns.
    void eachWindowSpeaksOneLanguage_data();
    void eachWindowSpeaksOneLanguage();
    void menusShowTheirKeysAndANewRunAsksBeforeClearing();
    void savedResultsOpenIntoTheTableTheChartAndTheComparison();
    void cellBOfAnotherFileIsNamedNotCompared();
    void pickingCellBAgainKeepsTheStretchInView();
    // Rows for playingReadsTheChosenSignalAlongItsRange. Each row is one start point, loop and
    // track, read against the same three 100-sample signals.
    void playingReadsTheChosenSignalAlongItsRange_data();
    void playingReadsTheChosenSignalAlongItsRange();

private:
    // Resolves a name inside this test's recording folder. dir_ exists only after init, so this is
    // valid only inside test slots.
    QString Path(const QString& name) const { return dir_->filePath(name); }
    // Runs the sweep set up by SetGrid and waits for its SweepFinished. It is false when Run
    // refuses or nothing finishes within 60 s.
    bool RunToEnd(ExplorerWindow& window);
    // Selects `index` and waits until its comparison is built.
    static bool SelectAndWait(ExplorerWindow& window, std::size_t index);
    // Taken before any test points TMPDIR elsewhere.
    const QString base_ = QDir::tempPath();
    // Recordings, exports and saved results. Replacing the pointer in init destroys the previous
    // QTemporaryDir, which removes its folder and contents.
    std::unique_ptr<QTemporaryDir> dir_;
    // The folder TMPDIR points at. The cancel and close tests require it to be empty once sweeps
    // and reads have ended.
    std::unique_ptr<QTemporaryDir> tmp_;
};

// The order matters. Both folders are made from base_ before TMPDIR is changed, and the fixtures
// are written only after dir_ exists.
void ExplorerTest::init()
{
    // If QDir::tempPath() were read here, from the second test on it would return the previous
    // tmp_. The new folders would be made inside it, and replacing tmp_ would then delete them
    // along with it. "XXXXXX" is QTemporaryDir's template, replaced by random characters.
    dir_ = std::make_unique<QTemporaryDir>(base_ + "/explorer-XXXXXX");
    tmp_ = std::make_unique<QTemporaryDir>(base_ + "/explorer-tmp-XXXXXX");
    // The sweep's private folders land here, where they can be counted.
    qputenv("TMPDIR", QFile::encodeName(tmp_->path()));
    // 20000 samples at the default 8000 Hz is 2.5 s, which the file table shows as 0:02.5.
    QVERIFY(WriteTone(Path("a.wav"), 20000));
    // A second rate and length. This lets tests tell the two files apart by sample count: 12000
    // against a.wav's 20000.
    QVERIFY(WriteTone(Path("b.wav"), 12000, 11025));
    // The name ends in .wav but the content is plain text. The window lists it and refuses it with
    // a reason naming WAV.
    QFile text(Path("notes.wav"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    // The QFile closes when it leaves scope at the end of init, so the text is on disk before the
    // test slot runs.
    text.write("not a recording");
}

bool ExplorerTest::RunToEnd(ExplorerWindow& window)
{
    // The spy must exist before Run, since a short sweep could emit SweepFinished before a spy
    // made afterwards would be listening.
    QSignalSpy finished(&window, &ExplorerWindow::SweepFinished);
    if (!window.Run())
        return false;
    // wait spins the event loop. Results that workers deliver to the window's thread only arrive
    // while events are processed, so a plain sleep would never see the sweep end.
    return finished.wait(60000);
}

// Static, because it needs only the window. A selection that starts no rebuild returns true at
// once, as Rebuilding is already false.
bool ExplorerTest::SelectAndWait(ExplorerWindow& window, std::size_t index)
{
    window.SelectCell(index);
    QElapsedTimer clock;
    clock.start();
    // qWait processes events between polls so the rebuilt cell can reach the window. The loop
    // gives up after 60 s.
    while (window.Rebuilding() && clock.elapsed() < 60000)
        QTest::qWait(5);
    // Re-checked instead of trusting the loop's exit, so a timeout reports false.
    return !window.Rebuilding();
}

namespace {

// The bar's shown text, which carries the cell counts, the remaining time and the done, stopping
// and cancelled states the tests look for.
QString ProgressText(const ExplorerWindow& window)
{
    return window.Progress()->text();
}

// Matches on the file's name alone, without its folder, and returns the first cell that matches.
// When none does, the result is SIZE_MAX.
std::size_t CellOf(const ExplorerWindow& window, const QString& file, int block, int target)
{
    // Cells() is the window's sweep result in its own order, and the table's rows store indices
    // into it.
    for (std::size_t i = 0; i < window.Cells().size(); ++i) {
        const dctlab::SweepCell& c = window.Cells()[i];
        if (c.file.filename() == file.toStdString() && c.key.block == block
            && c.key.targetPsnr == target)
            return i;
    }
    return SIZE_MAX;
}

// The index in the chart's series of the scatter series with the filled points of `block`'s
// curve (the `nth` such curve in drawing order: the single files' in their order, then the
// mean's); -1 when none.
int FilledPointsOf(const ExplorerWindow& window, int block, int nth = 0)
{
    // Series are looked up by position each time, because the window can rebuild the chart's
    // series when the measure, axes or per-file switch change.
    const QList<QAbstractSeries*> series = window.ChartView()->chart()->series();
    for (int i = 0; i < series.size(); ++i) {
        const auto* points = qobject_cast<const QScatterSeries*>(series[i]);
        // Because && short-circuits, nth counts down only on series whose legend name matches.
        // With nth = 1, the first "N = 1024" series is skipped and the second is returned.
        if (points && points->name() == QString("N = %1").arg(block) && nth-- == 0)
            return i;
    }
    return -1;
}

// index must lie within the chart's series list, and the result is null when the series there is
// not a scatter series.
QScatterSeries* SeriesAt(const ExplorerWindow& window, int index)
{
    return qobject_cast<QScatterSeries*>(window.ChartView()->chart()->series().at(index));
}

// The curves drawn: one line each.
int CurvesOf(const ExplorerWindow& window)
{
    // Adding the comparison's bool counts each line series once. Scatter series, the filled and
    // hollow points, add nothing.
    int lines = 0;
    for (QAbstractSeries* series : window.ChartView()->chart()->series())
        lines += series->type() == QAbstractSeries::SeriesTypeLine;
    return lines;
}

// The points of the chart's mark, which rings the selected cell.
QList<QPointF> MarkOf(const ExplorerWindow& window)
{
    // The mark is the only scatter series here that RdCurveOfSeries does not tie to a curve. The
    // first such series found is taken.
    for (QAbstractSeries* series : window.ChartView()->chart()->series())
        if (!dctlab::RdCurveOfSeries(series))
            if (auto* mark = qobject_cast<QScatterSeries*>(series))
                return mark->points();
    // Empty when no series qualifies, for example before any cell is selected.
    return {};
}

} // namespace

// Duplicates, a folder, a refused file, reading off the window's thread, and a Run pressed before
// reading ends.
void ExplorerTest::addsGoodFilesAndShowsTheReasonForRefusedOnes()
{
    ExplorerWindow window;
    // a.wav twice in the same call. Only one row results.
    window.AddPaths({ Path("a.wav"), Path("notes.wav"), Path("a.wav") });
    // The folder holds a.wav, b.wav and notes.wav. Only b.wav is new, so the list grows by one.
    window.AddPaths({ dir_->path() }); // the folder adds b.wav (and the others once)
    QTableWidget* files = window.FileTable();
    // The rows are a.wav, notes.wav, b.wav, in the order they were first added.
    QCOMPARE(files->rowCount(), 3);
    // Read off the window's thread: the rows say so until their figures arrive.
    QVERIFY(window.Reading());
    // Column 4 is the status column, the one that later says whether the file was accepted or why
    // it was refused.
    QCOMPARE(files->item(0, 4)->text(), QString::fromUtf8("читается…"));
    // QTRY polls with the event loop running, up to 30 s, so the reading workers' results can
    // land.
    QTRY_VERIFY_WITH_TIMEOUT(!window.Reading(), 30000);
    QCOMPARE(files->item(0, 0)->text(), QString("a.wav"));
    // 20000 samples / 8000 Hz = 2.5 s, shown as minutes, seconds and tenths.
    QCOMPARE(files->item(0, 1)->text(), QString::fromUtf8("0:02.5"));
    QCOMPARE(files->item(0, 2)->text(), QString::fromUtf8("8000 Гц"));
    // The peak against a full scale of 32768: 20·log10(8973/32768) ≈ −11.25, shown rounded to one
    // decimal.
    QCOMPARE(files->item(0, 3)->text(), QString::fromUtf8("-11.3 дБ")); // 8973 at most
    QCOMPARE(files->item(0, 4)->text(), QString::fromUtf8("принят"));
    QCOMPARE(files->item(1, 0)->text(), QString("notes.wav"));
    // Only "WAV" is checked, so the rest of the reason's wording can change without breaking this
    // test.
    QVERIFY(files->item(1, 4)->text().contains("WAV"));
    QCOMPARE(files->item(2, 0)->text(), QString("b.wav"));

    // The refused file takes no part: two files, one block, two targets. Before a sweep the
    // progress bar says nothing; after it, that it is done.
    QCOMPARE(ProgressText(window), QString());
    // One block length, two targets and no archivers. With notes.wav left out, 2 files × 1 × 2 = 4
    // cells.
    window.SetGrid({ 256 }, { 40, 20 }, {});
    QVERIFY(RunToEnd(window));
    QCOMPARE(window.Cells().size(), 4u);
    // Counts done against planned, 4 of 4, together with the finished state.
    QCOMPARE(ProgressText(window), QString::fromUtf8("ячеек: 4 из 4, готово"));

    // Run pressed while files are still read starts once they are.
    ExplorerWindow early;
    // A fresh window, so its file is certainly still being read when SetGrid and Run come.
    early.AddPaths({ Path("b.wav") });
    early.SetGrid({ 256 }, { 40 }, {});
    // Checked before RunToEnd calls Run, which establishes that Run is pressed while reading is
    // still going on.
    QVERIFY(early.Reading());
    QVERIFY(RunToEnd(early));
    // One file × one block × one target. The deferred run used the file once it had been read.
    QCOMPARE(early.Cells().size(), 1u);
}

// Folder listing: hidden names included, extension case ignored, and the order taken from the
// UTF-8 bytes of the names.
void ExplorerTest::aFolderAddsItsWavFilesAsTheCommandLineListsThem()
{
    // Hidden files count, and the order is the names' bytes: U+FF21 (EF BC A1 in UTF-8) comes
    // before U+1F3B5 (F0 ...), though not in UTF-16, where the latter is a surrogate pair.
    const QStringList names = { QString(".hidden.wav"), QString("b.WAV"),
        QString::fromUtf8("\uff21.wav"), QString::fromUtf8("\U0001F3B5.Wav") };
    // A separate folder, so a.wav, b.wav and notes.wav from init do not join the listing.
    QVERIFY(QDir(dir_->path()).mkdir("mixed"));
    for (const QString& name : names)
        QVERIFY(WriteTone(Path("mixed/") + name, 2000));
    ExplorerWindow window;
    window.AddPaths({ Path("mixed") });
    QTableWidget* files = window.FileTable();
    // All four are listed: the hidden one, and the .WAV and .Wav spellings.
    QCOMPARE(files->rowCount(), names.size());
    for (int row = 0; row < names.size(); ++row)
        QCOMPARE(files->item(row, 0)->text(), names[row]);
    // Reads are allowed to end while the window still exists before the test returns.
    QTRY_VERIFY_WITH_TIMEOUT(!window.Reading(), 30000);
}

// A full grid is checked against dctlab-cli's sweep on the same inputs, in both CSV and Markdown.
void ExplorerTest::gridRunFillsTheTableAndTheChartAndExportsLikeTheCommandLine()
{
    ExplorerWindow window;
    window.show();
    window.AddPaths({ Path("a.wav"), Path("b.wav") });
    // 2 files × 2 blocks × 3 targets = 12 cells. The Bzip archiver adds a measure the chart can
    // switch to.
    window.SetGrid({ 64, 1024 }, { 45, 30, 15 }, { dctlab::Archiver::Bzip });
    QVERIFY(RunToEnd(window));
    QCOMPARE(window.Cells().size(), 12u);
    QCOMPARE(window.ResultTable()->rowCount(), 12);
    // Each curve averages both files for one block length, so 2 blocks give 2 curves.
    QCOMPARE(CurvesOf(window), 2); // one curve per block length
    // Switching the measure rebuilds the curves from the archiver's figures, and the count stays
    // one per block.
    window.SetMeasure(dctlab::RdMeasure::Bzip);
    QCOMPARE(CurvesOf(window), 2);

    // Table exports in both formats for the comparison below. The third call, into a folder that
    // does not exist, must fail.
    QVERIFY(window.ExportTable(Path("explorer.csv"), false));
    QVERIFY(window.ExportTable(Path("explorer.md"), true));
    QVERIFY(!window.ExportTable(Path("no folder/explorer.csv"), false));
    // dctlab-cli is expected next to this test's own executable.
    const QString cli = QCoreApplication::applicationDirPath() + "/dctlab-cli";
    for (const auto& [format, name] :
        { std::pair { "csv", "cli.csv" }, { "markdown", "cli.md" } }) {
        QProcess process;
        // The same files, blocks, targets and archiver as SetGrid above, in the CLI's option
        // syntax.
        process.start(cli,
            { "sweep", Path("a.wav"), Path("b.wav"), "--blocks", "64,1024", "--psnr", "45,30,15",
                "--archivers", "bzip", "--format", format, "--quiet", "--output", Path(name) });
        QVERIFY(process.waitForFinished(60000));
        // A nonzero exit would leave the compared files missing or stale, so it fails here first.
        QCOMPARE(process.exitCode(), 0);
    }
    // Equal but for the times, which differ from run to run.
    auto withoutTimes = [](const QString& path, bool markdown) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QStringList rows = QString::fromUtf8(file.readAll()).split('\n');
        // Markdown rows split on '|', and their padded cells are trimmed when header names are
        // compared.
        const QChar separator = markdown ? '|' : ',';
        // The times' columns, by the names in the header: stage_ms and every ms_*.
        QList<int> times;
        // The header is row 0. Columns are found by name, so their positions may differ between
        // formats.
        const QStringList names = rows.value(0).split(separator);
        for (int i = 0; i < names.size(); ++i)
            if (const QString name = names[i].trimmed();
                name == "stage_ms" || name.startsWith("ms_"))
                times.append(i);
        for (QString& row : rows) {
            QStringList fields = row.split(separator);
            for (const int column : times)
                if (column < fields.size())
                    fields[column] = "t";
            // Rows are joined with ',' in both formats. Both sides of each comparison pass through
            // the same lambda, so the results still line up.
            row = fields.join(',');
        }
        // The data rows are sorted so their order does not matter. Sorting skips the header, and
        // for Markdown also row 1, the separator line under the header.
        std::sort(rows.begin() + 1 + (markdown ? 1 : 0), rows.end());
        return rows;
    };
    QCOMPARE(withoutTimes(Path("explorer.csv"), false), withoutTimes(Path("cli.csv"), false));
    QCOMPARE(withoutTimes(Path("explorer.md"), true), withoutTimes(Path("cli.md"), true));
}

// A failed export leaves the earlier file byte for byte, and no temporary file behind. Both
// formats are tried.
void ExplorerTest::exportOverAnExistingFileIsWholeOrNothing()
{
    ExplorerWindow window;
    window.AddPaths({ Path("a.wav"), Path("b.wav") });
    // 2 files × 3 blocks × 3 targets = 18 cells, enough that the table exceeds 600 bytes, as
    // checked at the end.
    window.SetGrid({ 64, 256, 1024 }, { 45, 30, 15 }, {});
    QVERIFY(RunToEnd(window));
    const QString target = Path("table.csv");
    for (const bool markdown : { false, true }) {
        {
            // Written in a nested scope so the QFile closes and the content is on disk before the
            // export runs.
            QFile previous(target);
            QVERIFY(previous.open(QIODevice::WriteOnly));
            previous.write("the previous table\n");
        }
        // A file-size limit below the table's size: the write fails part way.
        rlimit old {};
        // The current limits are kept so the exact values can be restored.
        getrlimit(RLIMIT_FSIZE, &old);
        // A write past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process.
        // Ignored, the write fails with an error the export must report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // Only the soft limit is lowered, to 600 bytes, which stays within the hard limit and can
        // be raised back.
        small.rlim_cur = 600;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString error;
        const bool written = window.ExportTable(target, markdown, &error);
        // The limit and handler are restored before any QVERIFY. A failing QVERIFY returns from
        // the slot, and would otherwise leave the limit in place for the tests after it.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!written);
        QVERIFY(!error.isEmpty());
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The earlier content is intact, so the export never wrote into the target itself.
        QCOMPARE(file.readAll(), QByteArray("the previous table\n"));
        // No *.tmp and no hidden files remain in the recording folder after the failed export.
        QCOMPARE(QDir(dir_->path()).entryList({ "*.tmp", ".*" }, QDir::Files | QDir::Hidden),
            QStringList());
    }
    // Without the limit the same export succeeds. A size above 600 bytes shows the limit really
    // fell inside the table.
    QVERIFY(window.ExportTable(target, false));
    QVERIFY(QFileInfo(target).size() > 600);
}

// Cancel: stopping is visible at once, the cells done remain, and the sweep's private folders are
// gone from TMPDIR.
void ExplorerTest::cancelStopsTheSweepKeepsRowsAndLeavesNoTemporaryFile()
{
    // Three minutes of sound and all 40 cells, with an archiver: many seconds of work.
    QVERIFY(WriteTone(Path("long.wav"), 180 * 22050, 22050));
    // 180 s × 22050 Hz = 3,969,000 samples, and 5 blocks × 8 targets = 40 cells.
    ExplorerWindow window;
    window.AddPaths({ Path("long.wav") });
    const std::vector<int> blocks { 16, 64, 256, 1024, 4096 };
    const std::vector<int> targets { 50, 45, 40, 35, 30, 25, 20, 15 };
    window.SetGrid(blocks, targets, { dctlab::Archiver::Bzip });
    QSignalSpy finished(&window, &ExplorerWindow::SweepFinished);
    QVERIFY(window.Run());
    // One cell done proves the sweep is under way, and the progress text then carries a remaining
    // time.
    QTRY_VERIFY_WITH_TIMEOUT(window.Cells().size() >= 1, 60000);
    QVERIFY(ProgressText(window).contains(QString::fromUtf8("осталось")));
    window.Cancel();
    // Until it has stopped: it says so, and Run answers (it starts the next sweep after).
    QVERIFY(finished.isEmpty());
    QVERIFY(ProgressText(window).contains(QString::fromUtf8("отмена…")));
    QVERIFY(window.RunButton()->isEnabled());
    QVERIFY(!window.CancelButton()->isEnabled());
    // How soon it stops is a benchmark's figure (bench/explorer_bench.cpp), not this test's.
    QVERIFY(finished.wait(120000));
    // Fewer than the 40 planned, so the cancel took effect before the end.
    QVERIFY(window.Cells().size() < 40);
    // Each finished cell keeps exactly one table row.
    QCOMPARE(window.ResultTable()->rowCount(), static_cast<int>(window.Cells().size()));
    QVERIFY(ProgressText(window).contains(QString::fromUtf8("отменено")));
    QVERIFY(!ProgressText(window).contains(QString::fromUtf8("осталось")));
    QVERIFY(window.RunButton()->isEnabled());
    // Empty after the cancelled sweep, so its private folders were removed.
    QCOMPARE(QDir(tmp_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());

    // Run pressed while a sweep stops: the next one starts when it has stopped.
    window.SetGrid(blocks, targets, {});
    QVERIFY(window.Run());
    QTRY_VERIFY_WITH_TIMEOUT(window.Cells().size() >= 1, 60000);
    window.Cancel();
    // Still running after Cancel: the sweep has not stopped yet.
    QVERIFY(window.Running());
    // Run accepted while stopping. The buttons then show the queued run as if it were under way.
    QVERIFY(window.Run());
    QVERIFY(!window.RunButton()->isEnabled() && window.CancelButton()->isEnabled());
    // The first SweepFinished belongs to the cancelled sweep. The queued one starts after it.
    QVERIFY(finished.wait(120000)); // the cancelled one
    QVERIFY(window.Running()); // the next
    QTRY_VERIFY_WITH_TIMEOUT(window.Cells().size() >= 1, 60000);
    window.Cancel();
    QVERIFY(finished.wait(120000));
    // After two cancels, nothing from either sweep remains in TMPDIR.
    QCOMPARE(QDir(tmp_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// Selection from the chart and from the table, each loading the comparison, and a newer selection
// replacing one still in progress.
void ExplorerTest::cellsSelectedFromTheChartAndTheTableLoadTheComparison()
{
    ExplorerWindow window;
    window.show();
    window.AddPaths({ Path("a.wav") });
    // 1 file × 2 blocks × 2 targets = 4 cells.
    window.SetGrid({ 16, 256 }, { 45, 20 }, {});
    QVERIFY(RunToEnd(window));
    QCOMPARE(window.Cells().size(), 4u);

    // From the chart: the 256 curve's point at the lower PSNR is the 20 dB cell.
    auto* series = SeriesAt(window, FilledPointsOf(window, 256));
    QVERIFY(series);
    const QPointF low = series->at(0);
    // Emitting the series' clicked signal does what a mouse click on that point would do, without
    // any geometry.
    emit series->clicked(low);
    QVERIFY(window.SelectedCell());
    // Rebuilt off the window's thread: busy at first, shown when done.
    auto* waveform = window.findChild<WaveformView*>();
    QVERIFY(waveform);
    QVERIFY(window.Rebuilding());
    // Zero samples while busy: the views get the cell only when the rebuild delivers it.
    QCOMPARE(waveform->Count(), 0u);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Rebuilding(), 60000);
    // 20000 is a.wav's whole length, so the views hold the full recording.
    QCOMPARE(waveform->Count(), 20000u);
    const dctlab::SweepCell& fromChart = window.Cells()[*window.SelectedCell()];
    QCOMPARE(fromChart.key.block, 256);
    QCOMPARE(fromChart.key.targetPsnr, 20);
    // The first and last selected items lie in one row, so the chart click selected exactly that
    // row in the table.
    QCOMPARE(window.ResultTable()->selectedItems().first()->row(),
        window.ResultTable()->selectedItems().last()->row());

    // From the table: selecting a row loads its cell.
    for (int row = 0; row < window.ResultTable()->rowCount(); ++row) {
        // Column 0 of each result row stores the cell's index into Cells() under Qt::UserRole.
        const auto index = window.ResultTable()->item(row, 0)->data(Qt::UserRole).toULongLong();
        if (index != *window.SelectedCell()) {
            window.ResultTable()->selectRow(row);
            // selectRow updates SelectedCell at once, before any rebuild has finished.
            QCOMPARE(*window.SelectedCell(), static_cast<std::size_t>(index));
            break;
        }
    }
    // A newer selection supersedes an older one still being rebuilt: the last one is shown.
    window.SelectCell(0);
    window.SelectCell(3);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Rebuilding(), 60000);
    QCOMPARE(*window.SelectedCell(), 3u);
    const dctlab::SweepCell& last = window.Cells()[3];
    bool labelled = false;
    // The comparison's heading names the block and target of the cell shown, here cell 3's, not
    // cell 0's.
    for (const QLabel* label : window.findChildren<QLabel*>())
        labelled = labelled
            || label->text().contains(QString::fromUtf8("блок %1, цель %2 дБ, шаг")
                                          .arg(last.key.block)
                                          .arg(last.key.targetPsnr));
    QVERIFY(labelled);
    // Still a.wav's 20000 samples after the replaced rebuild.
    QCOMPARE(waveform->Count(), 20000u);
}

// Chart hover tips, hollow points for missed targets, and the ring that marks the selected cell
// through clicks, axis changes and table selections.
void ExplorerTest::chartPointsShowTheirCellAndAClickMarksItAndOpensTheComparison()
{
    // q.wav is so quiet that no target below 50 dB can be reached: every index is 0.
    std::vector<std::int16_t> quiet(12000);
    // A period of 7 samples of 2 and six of −1: a peak of a few steps, far too quiet for any
    // target below 50 dB.
    for (std::size_t i = 0; i < quiet.size(); ++i)
        quiet[i] = static_cast<std::int16_t>(i % 7 == 0 ? 2 : -1);
    QVERIFY(fixture::WriteWav(Path("q.wav"), quiet, 1, 8000));
    ExplorerWindow window;
    window.show();
    window.AddPaths({ Path("a.wav"), Path("q.wav") });
    window.SetGrid({ 64, 1024 }, { 40, 20 }, {});
    QVERIFY(RunToEnd(window));
    // 2 files × 2 blocks × 2 targets = 8 cells.
    QCOMPARE(window.Cells().size(), 8u);
    const std::size_t quiet20 = CellOf(window, "q.wav", 1024, 20);
    QVERIFY(dctlab::RdTargetMissed(window.Cells()[quiet20]));
    // The table flags the missed cells.
    for (int row = 0; row < window.ResultTable()->rowCount(); ++row) {
        const auto cell = window.ResultTable()->item(row, 0)->data(Qt::UserRole).toULongLong();
        QCOMPARE(window.ResultTable()->item(row, 0)->toolTip().isEmpty(),
            !dctlab::RdTargetMissed(window.Cells()[cell]));
    }

    // Hovering a single file's point shows that cell's own figures, not the pointer's place.
    window.SetPerFileCurves(true);
    const int fileCurve = FilledPointsOf(window, 1024); // a.wav's, filled: targets reached
    QVERIFY(fileCurve >= 0);
    QScatterSeries* points = SeriesAt(window, fileCurve);
    // Two points on the curve, one for each target: 40 and 20 dB.
    QCOMPARE(points->count(), 2);
    const std::size_t a20 = CellOf(window, "a.wav", 1024, 20);
    const dctlab::SweepCell& cell = window.Cells()[a20];
    const QPointF at = points->at(0); // the lower PSNR: 20 dB
    // Offset from the point, which shows that the tip reports the cell's figures rather than the
    // pointer's position.
    emit points->hovered(at + QPointF(0.3, -0.01), true); // the pointer is near, not on it
    const QString tip = QToolTip::text();
    // Two decimals throughout. The ratio is stored in hundredths, so a stored 250 would show as
    // "ratio 2.50".
    QVERIFY2(tip.contains("a.wav")
            && tip.contains(QString("PSNR %1 dB").arg(cell.psnrDb, 0, 'f', 2))
            && tip.contains(QString("SNR %1 dB").arg(cell.snrDb, 0, 'f', 2))
            && tip.contains(
                QString("ratio %1")
                    .arg(static_cast<double>(cell.entropyRatioHundredths) / 100, 0, 'f', 2)),
        qPrintable(tip));
    // A mean's hollow point says that a target was missed.
    window.SetPerFileCurves(false);
    // The hollow series is taken to follow the filled one of the same block. It carries the mean
    // points where a file missed its target.
    QScatterSeries* hollow = SeriesAt(window, FilledPointsOf(window, 1024) + 1);
    QVERIFY(hollow->count() > 0);
    emit hollow->hovered(hollow->at(0), true);
    // Russian wording, checked for a mean over 2 files and for the target-missed note.
    QVERIFY2(QToolTip::text().contains(QString::fromUtf8("среднее 2 файлов"))
            && QToolTip::text().contains(QString::fromUtf8("цель не достигнута")),
        qPrintable(QToolTip::text()));

    // A click selects the cell, rings its point and opens the comparison; the ring follows a
    // selection from the table and goes with the axes chosen.
    window.SetPerFileCurves(true);
    // The chart tab is shown, so the switch to the comparison tab at 652 is a real change.
    window.Tabs()->setCurrentIndex(1);
    points = SeriesAt(window, FilledPointsOf(window, 1024));
    emit points->clicked(points->at(0));
    QCOMPARE(window.SelectedCell(), std::optional(a20));
    // The ring sits on exactly the clicked point.
    QCOMPARE(MarkOf(window), QList<QPointF> { points->at(0) });
    QCOMPARE(window.Tabs()->currentIndex(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Rebuilding(), 60000);
    // New axes move every point. The ring must move with them, to the same cell's new position.
    window.SetChartAxes({ dctlab::RdDistortion::Snr, dctlab::RdRate::Ratio });
    QCOMPARE(MarkOf(window).size(), 1);
    // The x of the ring is now the cell's own SNR, since per-file curves are still on.
    QCOMPARE(MarkOf(window).front().x(), cell.snrDb); // still the file's own point
    // A selection made without the chart. The ring must follow it too.
    QVERIFY(SelectAndWait(window, CellOf(window, "a.wav", 64, 40)));
    window.SetPerFileCurves(false);
    // The mean curves recomputed outside the window with the same measure and axes. means[0] is
    // taken as the curve of the first block, 64.
    const auto means = dctlab::RdCurves(window.Cells(), dctlab::RdMeasure::MemorylessEntropy,
        { dctlab::RdDistortion::Snr, dctlab::RdRate::Ratio });
    const auto mean40 = std::ranges::find(means[0].points, 40, &dctlab::RdPoint::targetPsnr);
    QVERIFY(mean40 != means[0].points.end());
    // With per-file curves off, the ring sits on the mean point at 40 dB, placed as
    // RdChartPosition places it.
    QCOMPARE(
        MarkOf(window), QList<QPointF> { dctlab::RdChartPosition(*mean40, dctlab::RdRate::Ratio) });
}

// Chart export: refused with a reason when there is no chart, sizes from the figure's units and
// dpi, and extensions taken from the filter only when the name lacks one.
void ExplorerTest::chartExportIsTheChartShownAndNamesWithoutExtensionGetOne()
{
    ExplorerWindow window;
    window.AddPaths({ Path("a.wav") });
    QString error;
    // Before any sweep there is nothing to draw. The call returns an empty path, sets an error and
    // writes no file.
    QVERIFY(window.ExportChart(Path("empty"), "PNG (*.png)", {}, &error).isEmpty());
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(Path("empty.png")));
    window.SetGrid({ 256 }, { 40, 20 }, { dctlab::Archiver::Bzip });
    QVERIFY(RunToEnd(window));
    window.SetMeasure(dctlab::RdMeasure::Bzip);
    window.SetChartAxes({ dctlab::RdDistortion::Snr, dctlab::RdRate::Ratio });

    dctlab::RdFigure figure;
    figure.width = 100;
    figure.height = 50;
    figure.unit = dctlab::RdLengthUnit::Millimetres;
    // 254 dots per 25.4 mm inch = 10 px/mm, so 100 × 50 mm becomes 1000 × 500 px.
    figure.dpi = 254; // 10 pixels a millimetre
    // The dialog's filter gives a bare name its extension; a name with one keeps it.
    error.clear();
    // The error is appended to the returned path, so a failure shows its reason in the
    // comparison's output instead of an empty path.
    QCOMPARE(window.ExportChart(Path("figure"), "SVG (*.svg)", figure, &error) + error,
        Path("figure.svg"));
    QCOMPARE(window.ExportChart(Path("figure"), "PNG (*.png)", figure, &error), Path("figure.png"));
    // A name that already has an extension keeps it, even against a PNG filter.
    QCOMPARE(
        window.ExportChart(Path("other.svg"), "PNG (*.png)", figure, &error), Path("other.svg"));
    // 100 mm × 10 px/mm = 1000, and 50 mm × 10 = 500.
    QCOMPARE(QImage(Path("figure.png")).size(), QSize(1000, 500));
    QFile svg(Path("figure.svg"));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(svg.readAll());
    // The measure and axis shown, not the first panel's.
    QVERIFY(text.contains("BZIP") && !text.contains("entropy bound"));
    QVERIFY(text.contains("SNR of the restored samples, dB"));
    // The SVG's width may be written in millimetres or as a number starting 100.0, and either
    // passes.
    QVERIFY(text.contains("width=\"100mm\"") || text.contains("width=\"100.0"));
    QVERIFY(window.ExportChart(Path("no folder/figure"), "PNG (*.png)", figure, &error).isEmpty());
    // The reason alone, in the window's language: the dialog names the file.
    QCOMPARE(error, QString::fromUtf8("Недопустимое имя файла"));
}

// After the sweep, the comparison must come from the samples held from the sweep, never from
// rereading a file that has since changed.
void ExplorerTest::comparisonShowsTheSweptSamplesAfterTheFileChanged()
{
    // b.wav is changed after the sweep to a file too short for any cell. The comparison shows
    // the samples swept (reading the file again used to fail on it, leaving the views on the
    // freed samples of the file shown before).
    ExplorerWindow window;
    window.show();
    window.AddPaths({ Path("a.wav"), Path("b.wav") });
    window.SetGrid({ 256 }, { 20 }, {});
    QVERIFY(RunToEnd(window));
    // 2 files × 1 block × 1 target.
    QCOMPARE(window.Cells().size(), 2u);
    auto* waveform = window.findChild<WaveformView*>();
    QVERIFY(SelectAndWait(window, CellOf(window, "a.wav", 256, 20)));
    QCOMPARE(waveform->Count(), 20000u);
    // b.wav is overwritten with just 10 samples, too short for any 256 block.
    QVERIFY(WriteTone(Path("b.wav"), 10, 11025));
    // Selecting b.wav's cell must still rebuild from the 12000 samples swept.
    QVERIFY(SelectAndWait(window, CellOf(window, "b.wav", 256, 20)));
    window.Tabs()->setCurrentIndex(2);
    // Painting at two sizes must produce images from the views' current samples.
    QVERIFY(!window.grab().isNull());
    window.resize(900, 700);
    QVERIFY(!window.grab().isNull());
    // A brief start and stop of A. Its outcome is not checked, only the sample count afterwards.
    window.Play(Track::A);
    QTest::qWait(50);
    window.Player()->Stop();
    // 12000 is b.wav's swept length, not the 10 samples now on disk.
    QCOMPARE(waveform->Count(), 12000u);
}

// A rebuild that throws must leave the views empty, show the error's text, and refuse to play.
void ExplorerTest::failedRebuildLeavesNothingToPaintOrPlay()
{
    ExplorerWindow window;
    window.show();
    window.AddPaths({ Path("a.wav") });
    window.SetGrid({ 256 }, { 40, 20 }, {});
    QVERIFY(RunToEnd(window));
    window.Tabs()->setCurrentIndex(2);
    auto* waveform = window.findChild<WaveformView*>();
    QVERIFY(SelectAndWait(window, 0));
    QCOMPARE(waveform->Count(), 20000u);
    // SetRebuild replaces how a cell's restored samples are made. Every later selection throws
    // dctlab::Error.
    window.Rebuilder().SetRebuild(
        [](const dctlab::SampleStore&, int, int, const std::atomic<bool>*) -> dctlab::D1SInt {
            throw dctlab::Error("the cell cannot be rebuilt");
        });
    QVERIFY(SelectAndWait(window, 1));
    // The earlier cell's 20000 samples are gone, not left on screen.
    QCOMPARE(waveform->Count(), 0u);
    bool shown = false;
    for (const QLabel* label : window.findChildren<QLabel*>())
        shown = shown || label->text() == "the cell cannot be rebuilt";
    QVERIFY(shown);
    QVERIFY(!window.grab().isNull());
    window.resize(900, 700);
    QVERIFY(!window.grab().isNull());
    // Play refuses with the same wording as a window that has no cell selected.
    QCOMPARE(window.Play(Track::Source), QString::fromUtf8("Нечего играть: выберите ячейку"));
    QVERIFY(!window.Player()->Playing());
}

// Each refusal from Play comes with its reason: nothing selected, a cell still building, or no
// audio device.
void ExplorerTest::eachPlayRefusalSaysWhy()
{
    ExplorerWindow window;
    // A fresh window with no cells: nothing to play.
    QCOMPARE(window.Play(Track::Source), QString::fromUtf8("Нечего играть: выберите ячейку"));
    window.AddPaths({ Path("a.wav") });
    window.SetGrid({ 256 }, { 20 }, {});
    QVERIFY(RunToEnd(window));
    window.Rebuilder().SetRebuild(
        [](const dctlab::SampleStore& store, int block, int target, const std::atomic<bool>* stop) {
            // A 200 ms delay keeps the rebuild running when Play is asked at the next check.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return dctlab::RestoredSamplesOf(store, block, target, stop);
        });
    window.SelectCell(0);
    // Play during a rebuild is refused with the still-building reason.
    QCOMPARE(window.Play(Track::Source), QString::fromUtf8("Ячейка ещё строится"));
    QTRY_VERIFY_WITH_TIMEOUT(!window.Rebuilding(), 60000);
    // With a sound server it plays; without one, it says that.
    const QString played = window.Play(Track::A);
    // Accepts either outcome, since the machine running the test may have no audio output.
    QVERIFY2(played.isEmpty() || played == QString::fromUtf8("Нет устройства вывода звука"),
        qPrintable(played));
    window.Player()->Stop();
}

// Destroying the window mid-sweep and mid-rebuild, and mid-read, ends quickly and leaves nothing
// behind.
void ExplorerTest::closingDuringASweepAndARebuildEndsCleanly()
{
    // 60 s × 22050 = 1,323,000 samples, added to the list later.
    QVERIFY(WriteTone(Path("long.wav"), 60 * 22050, 22050));
    QElapsedTimer clock;
    {
        auto window = std::make_unique<ExplorerWindow>();
        window->show();
        window->AddPaths({ Path("a.wav") });
        window->SetGrid({ 64, 256 }, { 45, 20 }, {});
        // A first sweep on a.wav only, so cells exist to select while the long sweep runs.
        QVERIFY(RunToEnd(*window));
        window->AddPaths({ Path("long.wav") });
        // 5 blocks × 8 targets × 2 files with three archivers. This is long enough to be running
        // when the window closes.
        window->SetGrid({ 16, 64, 256, 1024, 4096 }, { 50, 45, 40, 35, 30, 25, 20, 15 },
            { dctlab::Archiver::Rar, dctlab::Archiver::Rk, dctlab::Archiver::Bzip });
        QVERIFY(window->Run());
        // Running turns true only once long.wav is read and the sweep starts.
        QTRY_VERIFY_WITH_TIMEOUT(window->Running(), 30000); // once long.wav is read
        QTRY_VERIFY_WITH_TIMEOUT(window->Cells().size() >= 1, 60000);
        // A 300 ms delay per rebuild, so one is still in progress at close.
        window->Rebuilder().SetRebuild([](const dctlab::SampleStore& store, int block, int target,
                                           const std::atomic<bool>* stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return dctlab::RestoredSamplesOf(store, block, target, stop);
        });
        window->SelectCell(0);
        QVERIFY(window->Rebuilding());
        QVERIFY(window->Running());
        // The clock starts at close. It measures the close and the destruction at the end of the
        // scope.
        clock.start();
        window->close();
    }
    // Events are processed after destruction, so any late delivery from the stopped work would run
    // now.
    QTest::qWait(100); // nothing of it may arrive afterwards
    // The whole close and teardown must fit within 60 s.
    QVERIFY2(clock.elapsed() < 60000, qPrintable(QString("%1 ms").arg(clock.elapsed())));

    // A file removed from the list, and a window closed, while files are still being read.
    {
        ExplorerWindow window;
        window.AddPaths({ Path("long.wav"), Path("a.wav") });
        // Row 1 is a.wav, still being read when it is removed.
        window.FileTable()->selectRow(1);
        for (QPushButton* button : window.findChildren<QPushButton*>())
            if (button->text() == QString::fromUtf8("Убрать"))
                button->click();
        // The row goes at once, though its read has not finished.
        QCOMPARE(window.FileTable()->rowCount(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!window.Reading(), 30000);
        QTest::qWait(50);
        // Still one row after the reads end, so the late result for a.wav did not bring its row
        // back.
        QCOMPARE(window.FileTable()->rowCount(), 1);
        QCOMPARE(window.FileTable()->item(0, 0)->text(), QString("long.wav"));
        // A second window, destroyed at the closing brace while three files are still being read.
        auto closing = std::make_unique<ExplorerWindow>();
        closing->AddPaths({ Path("long.wav"), Path("a.wav"), Path("b.wav") });
        QVERIFY(closing->Reading());
    }
    QTest::qWait(50);
    // After both windows are gone, TMPDIR holds nothing.
    QCOMPARE(QDir(tmp_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

namespace {

// Every text the window shows: its title, tabs, menus, labels, buttons, boxes, choosers, the
// tables' headers and cells (but the files' names), and the chart's title, axes and legend.
QStringList ShownTexts(const ExplorerWindow& window)
{
    // Column 0 of each table is skipped, since it holds file names. Empty cells count as empty
    // strings.
    QStringList texts { window.windowTitle() };
    for (int i = 0; i < window.Tabs()->count(); ++i)
        texts << window.Tabs()->tabText(i);
    for (const QAction* action : window.findChildren<QAction*>())
        texts << action->text();
    for (const QLabel* label : window.findChildren<QLabel*>())
        texts << label->text();
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>())
        texts << button->text();
    for (const QGroupBox* box : window.findChildren<QGroupBox*>())
        texts << box->title();
    for (const QComboBox* box : window.findChildren<QComboBox*>())
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
    for (const QProgressBar* bar : window.findChildren<QProgressBar*>())
        texts << bar->text();
    for (const QTableWidget* table : window.findChildren<QTableWidget*>())
        for (int c = 0; c < table->columnCount(); ++c) {
            texts << table->horizontalHeaderItem(c)->text();
            for (int row = 0; c > 0 && row < table->rowCount(); ++row)
                texts << (table->item(row, c) ? table->item(row, c)->text() : QString());
        }
    const QChart* chart = window.ChartView()->chart();
    texts << chart->title();
    for (const QAbstractAxis* axis : chart->axes())
        texts << axis->titleText();
    // Only visible legend markers count, the ones a user could read.
    for (const QLegendMarker* marker : chart->legend()->markers())
        if (marker->isVisible())
            texts << marker->label();
    return texts;
}

// The Latin words a Russian window may show: names of measures, formats and programs.
const QStringList kLatinInRussian { "dctlab", "PSNR", "SNR", "LSD", "H", "H0", "RAR", "RK", "BZIP",
    "WAV", "CSV", "Markdown", "PNG", "SVG", "PCM", "EXTENSIBLE", "RIFF", "WAVE", "RF64", "fmt",
    "data", "TMPDIR", "Qt", "N", "A", "B", "S", "x" };

} // namespace

void ExplorerTest::eachWindowSpeaksOneLanguage_data()
{
    // Each row gives one language and the exact wording each refusal must have in it.
    QTest::addColumn<WindowLanguage>("language");
    QTest::addColumn<QString>("stereoReason");
    QTest::addColumn<QString>("missingFolder");
    QTest::addColumn<QString>("exportCheck");
    QTest::addColumn<QString>("notCsv");
    QTest::addColumn<QString>("badBlock");
    QTest::newRow("Russian") << WindowLanguage::Russian
                             << QString::fromUtf8("Неподдерживаемый формат файла: каналов: 2. "
                                                  "Нужен PCM, моно, 16 бит")
                             << QString::fromUtf8("Недопустимое имя файла")
                             << QString::fromUtf8("&Открыть")
                             << QString::fromUtf8("это не CSV с результатами перебора: в первой "
                                                  "строке нет столбцов file, samples, block, "
                                                  "target_psnr")
                             << QString::fromUtf8("строка 2, столбец block: 100 — не длина блока "
                                                  "из 16, 64, 256, 1024 или 4096");
    QTest::newRow("English") << WindowLanguage::English
                             << QString("Unsupported file format: channels: 2. PCM, mono, "
                                        "16-bit is needed")
                             << QString("Invalid filename") << QString("&Open")
                             << QString("not a sweep CSV file: the first line lacks the columns "
                                        "file, samples, block, target_psnr")
                             << QString("line 2, column block: 100 is not a block length of 16, "
                                        "64, 256, 1024 or 4096");
}

// In each language, every text the window shows and every refusal is in that language. The Russian
// window may show only the listed Latin words.
void ExplorerTest::eachWindowSpeaksOneLanguage()
{
    QFETCH(WindowLanguage, language);
    QFETCH(QString, stereoReason);
    QFETCH(QString, missingFolder);
    QFETCH(QString, exportCheck);
    QFETCH(QString, notCsv);
    QFETCH(QString, badBlock);
    // Held for the whole slot, so the window built below and Qt's dialogs use the row's language.
    const WindowTranslations translations(language);
    // Qt's own dialogs follow (Debian's qt6-translations-l10n is installed with the program).
    QVERIFY(translations.QtTranslated());
    // Qt's own QFileDialog translation of "&Open", showing that Qt's translations were loaded with
    // the window's.
    QCOMPARE(QCoreApplication::translate("QFileDialog", "&Open"), exportCheck);

    // Two channels, so the file is refused with a channel-count reason.
    QVERIFY(fixture::WriteWav(Path("stereo.wav"), fixture::Tone(4000), 2));
    ExplorerWindow window;
    window.AddPaths({ Path("a.wav"), Path("b.wav"), Path("notes.wav"), Path("stereo.wav") });
    window.SetGrid({ 256 }, { 40 }, {});
    QVERIFY(RunToEnd(window));
    // A refusal whole, in the window's language, however the core words it.
    QCOMPARE(window.FileTable()->item(3, 4)->text(), stereoReason);
    QString error;
    QVERIFY(!window.ExportTable(Path("no/such/folder/t.csv"), false, &error));
    QCOMPARE(error, missingFolder);
    // A chart export with no filter and a default figure, into the missing folder. It gives the
    // same reason as the table export.
    QVERIFY(window.ExportChart(Path("no/such/folder/c.png"), {}, {}, &error).isEmpty());
    QCOMPARE(error, missingFolder);
    // Saved results refused, a reason within a reason.
    QVERIFY(!window.OpenResults(Path("notes.wav"), &error));
    QCOMPARE(error, notCsv);
    QFile csv(Path("bad.csv"));
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write("file,samples,block,target_psnr\nx.wav,100,100,40\n");
    csv.close();
    QVERIFY(!window.OpenResults(Path("bad.csv"), &error));
    QCOMPARE(error, badBlock);
    // Repeated so that error ends on the chart export's reason. That text joins the checked texts
    // below.
    QVERIFY(window.ExportChart(Path("no/such/folder/c.png"), {}, {}, &error).isEmpty());

    QStringList texts = ShownTexts(window);
    // Play's refusal and the last error are checked along with everything shown.
    texts << window.Play(Track::Source) << error;
    for (QString text : texts) {
        for (const char* file : { "notes.wav", "stereo.wav", "a.wav", "b.wav" })
            text.remove(QString::fromUtf8(file));
        if (language == WindowLanguage::English) {
            QVERIFY2(!text.contains(QRegularExpression("\\p{Cyrillic}")), qPrintable(text));
            continue;
        }
        QRegularExpressionMatchIterator words
            = QRegularExpression("[A-Za-z][A-Za-z0-9]*").globalMatch(text);
        while (words.hasNext()) {
            const QString word = words.next().captured();
            QVERIFY2(kLatinInRussian.contains(word), qPrintable(word + " in " + text));
        }
    }
    // Spot checks of wording in each language.
    if (language == WindowLanguage::English) {
        QCOMPARE(window.windowTitle(), QString("dctlab: explorer"));
        QCOMPARE(window.Tabs()->tabText(1), QString("Chart"));
        QVERIFY(texts.contains("Stop (space)"));
        QVERIFY(texts.contains("Ratio coder"));
        QVERIFY(texts.contains("PSNR of the coefficients, dB (peak 10⁸)"));
    } else {
        QVERIFY(texts.contains(QString::fromUtf8("Сжатие кодера")));
        QVERIFY(texts.contains(QString::fromUtf8("PSNR коэффициентов, дБ (пик 10⁸)")));
    }
}

namespace {

// The menu bar's command bound to `keys`; null when none is.
QAction* ActionOf(const ExplorerWindow& window, const QKeySequence& keys)
{
    // Only actions under the menu bar are searched, and the first whose shortcut equals keys is
    // returned.
    for (QAction* action : window.menuBar()->findChildren<QAction*>())
        if (action->shortcut() == keys)
            return action;
    return nullptr;
}

// Answers the next question the window asks: presses the button of `role`.
void AnswerNextQuestion(QMessageBox::ButtonRole role)
{
    // The zero-delay timer runs only once the event loop turns again. The caller must call this
    // before the action that opens the question, since that action blocks in the dialog's own
    // loop.
    QTimer::singleShot(0, [role] {
        std::function<void()> answer;
        answer = [role, &answer] {
            // Retries every 10 ms until a QMessageBox is the active modal widget. The first button
            // with the requested role is then clicked. If none has it, nothing is pressed.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                QTimer::singleShot(10, answer);
                return;
            }
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == role) {
                    button->click();
                    return;
                }
        };
        answer();
    });
}

} // namespace

// Menu titles, the shortcut shown beside each command, and a confirmation before a new run
// replaces shown results.
void ExplorerTest::menusShowTheirKeysAndANewRunAsksBeforeClearing()
{
    ExplorerWindow window;
    window.show();
    QStringList menus;
    for (const QAction* menu : window.menuBar()->actions())
        menus << menu->text();
    // Four menus in this order, each with its accelerator letter.
    QCOMPARE(menus,
        QStringList({ QString::fromUtf8("&Файл"), QString::fromUtf8("&Результаты"),
            QString::fromUtf8("&Вид"), QString::fromUtf8("&Справка") }));
    // Each key is shown beside its command in the menu, as the command's own shortcut.
    for (const char* keys : { "Ctrl+O", "Ctrl+Shift+O", "Ctrl+L", "Ctrl+Q", "Ctrl+R", "Esc",
             "Ctrl+C", "Ctrl+E", "Ctrl+Shift+E", "Ctrl+G", "Ctrl+1", "Ctrl+2", "Ctrl+3" })
        QVERIFY2(ActionOf(window, QKeySequence(keys)), keys);
    // Ctrl+2 opens the second tab, whose zero-based index is 1.
    ActionOf(window, QKeySequence("Ctrl+2"))->trigger();
    QCOMPARE(window.Tabs()->currentIndex(), 1);

    window.AddPaths({ Path("a.wav") });
    window.SetGrid({ 256 }, { 40, 20 }, {});
    QAction* run = ActionOf(window, QKeySequence("Ctrl+R"));
    QSignalSpy finished(&window, &ExplorerWindow::SweepFinished);
    // No results yet, so no question and the run starts directly.
    run->trigger(); // nothing shown yet: nothing to ask
    QVERIFY(finished.wait(60000));
    QCOMPARE(window.Cells().size(), 2u);
    // Esc, which cancels, is disabled once the sweep has finished.
    QVERIFY(!ActionOf(window, QKeySequence("Esc"))->isEnabled());
    // With results shown, a new run asks first; declined, it leaves them and runs nothing.
    window.SetGrid({ 256 }, { 30 }, {});
    // Queued before trigger, which opens the question and waits in its dialog until the timer
    // answers it.
    AnswerNextQuestion(QMessageBox::RejectRole);
    run->trigger();
    QVERIFY(!window.Running());
    // The earlier two cells remain after the refusal.
    QCOMPARE(window.Cells().size(), 2u);
    AnswerNextQuestion(QMessageBox::AcceptRole);
    // The Run button asks the same question as the menu command.
    window.RunButton()->click();
    QVERIFY(window.Running());
    QVERIFY(finished.wait(60000));
    // The new run replaced the old results: one cell, at target 30.
    QCOMPARE(window.Cells().size(), 1u);
    QCOMPARE(window.Cells().front().key.targetPsnr, 30);
}

// Saved CSV results reopen into the table and chart, their recordings join the list, and cells
// compare once the files are read.
void ExplorerTest::savedResultsOpenIntoTheTableTheChartAndTheComparison()
{
    const QString csv = Path("results.csv");
    QStringList saved;
    {
        ExplorerWindow window;
        window.AddPaths({ Path("a.wav"), Path("b.wav") });
        window.SetGrid({ 64, 256 }, { 40, 20 }, { dctlab::Archiver::Bzip });
        QVERIFY(RunToEnd(window));
        // Cell texts are collected while the first window still exists, so they can be compared
        // after reopening.
        QVERIFY(window.ExportTable(csv, false));
        for (int row = 0; row < window.ResultTable()->rowCount(); ++row)
            for (int c = 0; c < window.ResultTable()->columnCount(); ++c)
                saved << window.ResultTable()->item(row, c)->text();
    }
    ExplorerWindow window;
    window.show();
    // What is not a sweep's CSV is refused with its reason, and nothing changes.
    QString error;
    QVERIFY(!window.OpenResults(Path("notes.wav"), &error));
    // Only the start of the refusal is checked. The list of missing columns that follows may vary.
    QVERIFY(error.startsWith(QString::fromUtf8("это не CSV с результатами перебора")));
    QVERIFY(!window.OpenResults(Path("missing.csv"), &error));
    QVERIFY(!error.isEmpty());
    // Failed opens leave the table empty.
    QCOMPARE(window.ResultTable()->rowCount(), 0);

    QVERIFY2(window.OpenResults(csv, &error), qPrintable(error));
    QStringList shown;
    for (int row = 0; row < window.ResultTable()->rowCount(); ++row)
        for (int c = 0; c < window.ResultTable()->columnCount(); ++c)
            shown << window.ResultTable()->item(row, c)->text();
    // Every cell text, in the same row order as before saving.
    QCOMPARE(shown, saved);
    QCOMPARE(CurvesOf(window), 2);
    window.SetMeasure(dctlab::RdMeasure::Bzip);
    QCOMPARE(CurvesOf(window), 2);
    // The recordings join the list, and a cell compares once its file is read.
    QCOMPARE(window.FileTable()->rowCount(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Reading(), 30000);
    QVERIFY(SelectAndWait(window, CellOf(window, "a.wav", 64, 40)));
    // 20000 is a.wav's length, so the player holds a rebuilt cell of the current file.
    QCOMPARE(window.Player()->Length(), 20000u);

    // A recording changed since: its cells are listed but not compared with other samples.
    QVERIFY(WriteTone(Path("b.wav"), 9000, 11025));
    ExplorerWindow again;
    QVERIFY(again.OpenResults(csv));
    QTRY_VERIFY_WITH_TIMEOUT(!again.Reading(), 30000);
    again.SelectCell(CellOf(again, "b.wav", 256, 20));
    // No rebuild starts for a recording that has changed since the results were saved.
    QVERIFY(!again.Rebuilding());
    // Nothing is loaded to play.
    QCOMPARE(again.Player()->Length(), 0u);
}

// A cell B from another file than A's is named in the comparison but never rebuilt or played,
// whichever of A and B is picked first.
void ExplorerTest::cellBOfAnotherFileIsNamedNotCompared()
{
    ExplorerWindow window;
    window.show();
    window.AddPaths({ Path("a.wav"), Path("b.wav") });
    window.SetGrid({ 256 }, { 20 }, {});
    QVERIFY(RunToEnd(window));
    window.Tabs()->setCurrentIndex(2);
    QVERIFY(SelectAndWait(window, CellOf(window, "a.wav", 256, 20)));
    // Picked before A is shown or after, B of another file is never rebuilt nor played.
    for (const bool beforeA : { false, true }) {
        // On the second pass A is picked again, so B follows a fresh A.
        if (beforeA)
            window.SelectCell(CellOf(window, "a.wav", 256, 20));
        window.SelectCellB(CellOf(window, "b.wav", 256, 20));
        QTRY_VERIFY_WITH_TIMEOUT(!window.Rebuilding(), 60000);
        // No B track is loaded for the player.
        QVERIFY(!window.Player()->HasB());
        QCOMPARE(window.findChildren<WaveformView*>().size(), 2);
        // The second WaveformView is B's, kept hidden.
        QVERIFY(!window.findChildren<WaveformView*>()[1]->isVisible());
        bool named = false;
        for (const QLabel* label : window.findChildren<QLabel*>())
            named = named || label->text().contains(QString::fromUtf8("другой файл"));
        QVERIFY(named);
        // Play B is refused as if no B had been chosen.
        QCOMPARE(window.Play(Track::B), QString::fromUtf8("Нет ячейки B: выберите её"));
    }
}

// Choosing B again keeps A's zoomed stretch, and the new B shows the same stretch.
void ExplorerTest::pickingCellBAgainKeepsTheStretchInView()
{
    ExplorerWindow window;
    window.show();
    window.AddPaths({ Path("a.wav") });
    window.SetGrid({ 64, 256, 1024 }, { 20 }, {});
    QVERIFY(RunToEnd(window));
    window.Tabs()->setCurrentIndex(2);
    QVERIFY(SelectAndWait(window, CellOf(window, "a.wav", 256, 20)));
    const auto views = window.findChildren<WaveformView*>();
    QCOMPARE(views.size(), 2);
    // Samples 4000 to 7000 of A.
    views[0]->SetView(4000, 3000);
    // A first B, then another in its place: A's view stays, and B shows the same stretch.
    for (const int block : { 64, 1024 }) {
        // The blocks 64 and 1024 give two different cells B for the same file.
        window.SelectCellB(CellOf(window, "a.wav", block, 20));
        QTRY_VERIFY_WITH_TIMEOUT(!window.Rebuilding(), 60000);
        QVERIFY(window.Player()->HasB());
        for (const WaveformView* view : views) {
            QCOMPARE(view->First(), 4000u);
            QCOMPARE(view->Count(), 3000u);
        }
    }
}

void ExplorerTest::playingReadsTheChosenSignalAlongItsRange_data()
{
    // 0 is the source, 1 is A and 2 is B, as the rows' values show.
    QTest::addColumn<int>("track");
    QTest::addColumn<std::size_t>("start");
    QTest::addColumn<std::size_t>("loopBegin");
    QTest::addColumn<std::size_t>("loopEnd");
    QTest::addColumn<std::vector<int>>("heard"); // the first 8 samples read, or fewer at the end
    QTest::addColumn<bool>("exhausted");
    QTest::addColumn<std::size_t>("positionAfter12");
    // The source holds 0..99, A 1000..1099, B 2000..2099.
    QTest::newRow("the source from its start")
        << 0 << std::size_t { 0 } << std::size_t { 0 } << std::size_t { 0 }
        << std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7 } << false << std::size_t { 12 };
    // 40 + 12 = 52: without a loop the position simply advances.
    QTest::newRow("B from a point")
        << 2 << std::size_t { 40 } << std::size_t { 0 } << std::size_t { 0 }
        << std::vector<int> { 2040, 2041, 2042, 2043, 2044, 2045, 2046, 2047 } << false
        << std::size_t { 52 };
    // The loop [10, 15) holds 10 to 14. From 12 the reads go 12,13,14,10,11,…, and twelve samples
    // end at position 14.
    QTest::newRow("A round a selection, from inside it")
        << 1 << std::size_t { 12 } << std::size_t { 10 } << std::size_t { 15 }
        << std::vector<int> { 1012, 1013, 1014, 1010, 1011, 1012, 1013, 1014 } << false
        << std::size_t { 14 };
    // Only 5 samples remain from 95, so reading stops at 100 and the source is exhausted.
    QTest::newRow("the end of the signals")
        << 0 << std::size_t { 95 } << std::size_t { 0 } << std::size_t { 0 }
        << std::vector<int> { 95, 96, 97, 98, 99 } << true << std::size_t { 100 };
}

void ExplorerTest::playingReadsTheChosenSignalAlongItsRange()
{
    QFETCH(int, track);
    QFETCH(std::size_t, start);
    QFETCH(std::size_t, loopBegin);
    QFETCH(std::size_t, loopEnd);
    QFETCH(std::vector<int>, heard);
    QFETCH(bool, exhausted);
    QFETCH(std::size_t, positionAfter12);
    std::vector<std::int16_t> source(100), a(100), b(100);
    for (std::size_t i = 0; i < 100; ++i) {
        source[i] = static_cast<std::int16_t>(i);
        a[i] = static_cast<std::int16_t>(1000 + i);
        b[i] = static_cast<std::int16_t>(2000 + i);
    }
    // The chosen track is read through an atomic, so it can be switched while playing.
    const std::atomic<int> chosen { track };
    AbSource device({ source, a, b }, { start, loopBegin, loopEnd }, chosen);
    // Unbuffered, so read() goes straight to the source's own reading with no buffer in between.
    QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    std::vector<std::int16_t> read(8);
    // 16 bytes is 8 samples of 16 bits.
    const qint64 bytes = device.read(reinterpret_cast<char*>(read.data()), 16);
    // Fewer bytes come back at the end: 10 bytes become 5 samples.
    read.resize(static_cast<std::size_t>(bytes) / 2);
    QCOMPARE(std::vector<int>(read.begin(), read.end()), heard);
    QCOMPARE(device.Exhausted(), exhausted);
    // The position the source reports after 12 samples from the start, loops and end included.
    QCOMPARE(device.PositionOf(12), positionAfter12);
}

namespace {

// "mm:ss.mmm" back to milliseconds.
long long Milliseconds(const QString& text)
{
    // "00:01.050" → 0·60000 + 1·1000 + 50 = 1050. Anything that does not split into three parts
    // gives −1.
    const QStringList parts = text.split(QRegularExpression("[:.]"));
    return parts.size() == 3
        ? parts[0].toLongLong() * 60000 + parts[1].toLongLong() * 1000 + parts[2].toLongLong()
        : -1;
}

QString SignedText(int value)
{
    // Uses the minus sign U+2212, not a hyphen, so −5 matches the scales' text exactly.
    return value < 0 ? QString::fromUtf8("−%1").arg(-value) : QString::number(value);
}

void MoveMouse(QWidget* widget, QPoint at)
{
    // No button is held, so the widgets see a hover, not a drag. sendEvent delivers it
    // synchronously.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

} // namespace

// The ruler, spectrogram and timeline share the waveform's width and view. The readout reports
// what lies under the pointer.
void ExplorerTest::comparisonViewsShareTheWaveformsTimeAxisWithRulerScalesAndReadout()
{
    ExplorerWindow window;
    window.show();
    window.AddPaths({ Path("a.wav") });
    window.SetGrid({ 256 }, { 30 }, {});
    QVERIFY(RunToEnd(window));
    window.Tabs()->setCurrentIndex(2);
    QVERIFY(SelectAndWait(window, 0));
    auto* waveform = window.findChild<WaveformView*>();
    auto* spectrogram = window.findChild<SpectrogramView*>();
    auto* ruler = window.findChild<TimeRuler*>();
    auto* timeline = window.findChild<QualityTimeline*>();
    auto* readout = window.findChild<QLabel*>("readout");
    QVERIFY(waveform && spectrogram && ruler && timeline && readout);
    QCOMPARE(ruler->width(), waveform->width());
    QCOMPARE(spectrogram->width(), waveform->width());
    QCOMPARE(timeline->width(), waveform->width());

    // The timeline holds the cell's frames: 30 ms at 8 kHz, a quarter of that apart.
    QVERIFY(timeline->Quality());
    // 30 ms × 8 samples/ms = 240 samples per frame.
    QCOMPARE(timeline->Quality()->frameLength, 240);
    // A hop of 240/4 = 60 samples. (20000 − 240)/60 = 329 in integer division, plus the first
    // frame, gives 330 frames.
    QCOMPARE(timeline->Quality()->frameDb.size(), std::size_t { (20000 - 240) / 60 + 1 });

    // 1.000 s to 1.500 s at 8 kHz: everything follows the waveform.
    waveform->SetView(8000, 4000);
    QCOMPARE(spectrogram->First(), 8000u);
    QCOMPARE(spectrogram->Count(), 4000u);
    QCOMPARE(timeline->First(), 8000u);
    QCOMPARE(timeline->Count(), 4000u);
    const std::vector<AxisTick> ticks = ruler->Ticks();
    QVERIFY(ticks.size() >= 3);
    QCOMPARE(ticks.front().text, QString("00:01.000"));
    QCOMPARE(ticks.front().at, 0);
    const long long step = Milliseconds(ticks[1].text) - Milliseconds(ticks[0].text);
    // The tick step is one of a few round steps in milliseconds.
    QVERIFY(step == 10 || step == 20 || step == 50 || step == 100 || step == 200);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const long long ms = Milliseconds(ticks[i].text);
        QCOMPARE(ms, 1000 + static_cast<long long>(i) * step);
        // At 8 samples per ms, a tick at ms falls on sample ms·8, offset by the first sample and
        // scaled by width/4000. For example, 1100 ms on an 800-pixel view gives (8800 −
        // 8000)·800/4000 = 160.
        QCOMPARE(ticks[i].at,
            static_cast<int>(
                std::lround(static_cast<double>((ms * 8 - 8000) * waveform->width()) / 4000)));
    }
    QVERIFY(Milliseconds(ticks.back().text) <= 1500);
    // Shift+wheel scrolls: the spectrogram goes along.
    QWheelEvent scroll(QPointF(10, 10), waveform->mapToGlobal(QPointF(10, 10)), QPoint(),
        QPoint(0, -120), Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
    // A wheel notch of −120 with Shift moves the view forward 400 samples, 50 ms, without changing
    // its length.
    QCoreApplication::sendEvent(waveform, &scroll);
    QCOMPARE(waveform->First(), 8400u);
    QCOMPARE(spectrogram->First(), 8400u);
    // The first tick is 1050 ms rounded up to the step. A step of 100 gives 1100, and a step of 50
    // gives 1050.
    const long long firstTick = (1050 + step - 1) / step * step;
    QCOMPARE(Milliseconds(ruler->Ticks().front().text), firstTick);
    // The spectrogram must finish computing before its levels can be read under the pointer.
    QTRY_VERIFY_WITH_TIMEOUT(!spectrogram->Computing(), 60000);

    // The readout under the pointer: the three signals at the waveform's first column, the
    // spectrogram's frequency and level, the timeline's frame level.
    const std::vector<std::int16_t> tone = fixture::Tone(20000);
    // Column 0 is sample 8400, 1.050 s. The readout must start with that time and the source's
    // value there.
    MoveMouse(waveform, QPoint(0, 20));
    QVERIFY2(readout->text().startsWith(
                 QString::fromUtf8("00:01.050  исходный ") + SignedText(tone[8400]) + ","),
        qPrintable(readout->text()));
    QVERIFY(readout->text().contains(QString::fromUtf8("ошибка")));
    const QRect source = spectrogram->SourceRect();
    // The bottom of the source spectrogram is 0 Hz.
    MoveMouse(spectrogram, QPoint(source.center().x(), source.bottom()));
    const auto level = spectrogram->LevelAt(QPoint(source.center().x(), source.bottom()));
    QVERIFY(level);
    QCOMPARE(level->hertz, 0.0);
    // The center column lies about 2000 samples into the 4000 shown, within a 100-sample
    // tolerance.
    QVERIFY(level->position >= 8400 + 1900 && level->position <= 8400 + 2100);
    QVERIFY2(readout->text().contains(QString::fromUtf8(" 0 Гц, ")), qPrintable(readout->text()));
    QVERIFY(readout->text().endsWith(QString::fromUtf8("дБ (исходный)")));
    MoveMouse(spectrogram, QPoint(source.center().x(), source.top()));
    QVERIFY2(readout->text().contains(QString::fromUtf8(" Гц, ")), qPrintable(readout->text()));
    // The top row is near the 4000 Hz Nyquist limit of 8 kHz.
    QVERIFY(spectrogram->LevelAt(source.topLeft())->hertz > 3900);
    MoveMouse(timeline, QPoint(timeline->width() / 2, timeline->height() / 2));
    QVERIFY2(
        readout->text().contains(QString::fromUtf8("сегментный SNR")), qPrintable(readout->text()));
    // The scales: full scale at the waveform band's top, the error band's scale below.
    // Three beside each cell's views, A's and B's.
    const auto scales = window.findChildren<SideScale*>();
    // Three scales beside A's views and three beside B's.
    QCOMPARE(scales.size(), 6);
    const std::vector<AxisTick> amplitude = AmplitudeTicks(*waveform);
    // Full scale, 32768, labels the top of the waveform band.
    QCOMPARE(amplitude.front().text, QString("32768"));
    QCOMPARE(amplitude[4].text, SignedText(waveform->ErrorScale()));
    // The fifth tick shows the error scale, one pixel below the top of the error band.
    QCOMPARE(amplitude[4].at, waveform->ErrorBand().top() + 1);
    QVERIFY(!window.grab().isNull());
}

// The error scale covers only the coded samples. The uncoded tail is marked in the readout
// instead.
void ExplorerTest::errorScaleLeavesOutTheUncodedTail()
{
    // A sine 7 samples longer than whole 16-sample blocks: the tail stays uncoded (zeros).
    std::vector<std::int16_t> sine(20007);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<std::int16_t>(
            std::lround(15000 * std::sin(0.07 * static_cast<double>(i))));
    QVERIFY(fixture::WriteWav(Path("sine.wav"), sine, 1, 8000));
    ExplorerWindow window;
    window.show();
    window.AddPaths({ Path("sine.wav") });
    window.SetGrid({ 16 }, { 40 }, {});
    QVERIFY(RunToEnd(window));
    window.Tabs()->setCurrentIndex(2);
    QVERIFY(SelectAndWait(window, 0));
    auto* waveform = window.findChild<WaveformView*>();
    // 20000 coded samples, the whole blocks.
    QCOMPARE(waveform->CodedLength(), 20000u);
    int body = 0, tail = 0;
    for (std::size_t i = 0; i < sine.size(); ++i) {
        const int error = std::abs(waveform->Source()[i] - waveform->Restored()[i]);
        (i < 20000 ? body : tail) = std::max(i < 20000 ? body : tail, error);
    }
    // The tail is restored as zeros, so its error is about the sine itself and far above the
    // body's coding error.
    QVERIFY2(tail > 10 * body, qPrintable(QString("%1 against %2").arg(tail).arg(body)));
    // Computed from the body alone, and never below 1.
    QCOMPARE(waveform->ErrorScale(), std::max(body, 1));
    // A view reaching into the tail still scales by body errors only.
    waveform->SetView(19900, 107);
    QVERIFY(waveform->ErrorScale() <= body);
    QVERIFY(!waveform->grab().isNull());
    auto* readout = window.findChild<QLabel*>("readout");
    // The last column falls in the 7-sample tail. The readout ends by saying so.
    MoveMouse(waveform, QPoint(waveform->width() - 1, 20));
    QVERIFY2(readout->text().endsWith(QString::fromUtf8("(хвост без кодирования)")),
        qPrintable(readout->text()));
}

// A long file's row appears at once with no figures. Its duration and status arrive when the read
// ends.
void ExplorerTest::aLongFileIsAddedAtOnceAndItsFiguresArriveLater()
{
    // Ten minutes: read and measured off the window's thread.
    QVERIFY(WriteTone(Path("long.wav"), 10 * 60 * 8000));
    ExplorerWindow window;
    window.AddPaths({ Path("long.wav") });
    QVERIFY(window.Reading());
    QCOMPARE(window.FileTable()->item(0, 4)->text(), QString::fromUtf8("читается…"));
    // No item exists in the duration column until the figures arrive.
    QVERIFY(!window.FileTable()->item(0, 1));
    QTRY_VERIFY_WITH_TIMEOUT(!window.Reading(), 60000);
    // 4,800,000 / 8000 = 600 s, shown as 10:00.0.
    QCOMPARE(window.FileTable()->item(0, 1)->text(), QString::fromUtf8("10:00.0"));
    QCOMPARE(window.FileTable()->item(0, 4)->text(), QString::fromUtf8("принят"));
}

// A new Start supersedes the previous one, so only the newest result arrives. The worker lets go
// of the signals it was given once it is done, cancelled or destroyed.
void ExplorerTest::spectrogramWorkerDeliversOnlyTheNewestAndLetsItsSignalsGo()
{
    auto big = std::make_shared<const std::vector<std::int16_t>>(fixture::Tone(4'000'000));
    auto small = std::make_shared<const std::vector<std::int16_t>>(fixture::Tone(5000));
    std::vector<std::shared_ptr<const SpectrogramLevels>> arrived;
    {
        SpectrogramWorker worker;
        QObject::connect(&worker, &SpectrogramWorker::Computed,
            [&](std::shared_ptr<const SpectrogramLevels> levels) { arrived.push_back(levels); });
        // A long job over 4,000,000 samples, superseded at once by the next Start.
        worker.Start({ big, *big, *big, 0, big->size(), 300 });
        // No restored signal, first sample 100, 4000 samples and 10 columns. This is the only job
        // whose result may arrive.
        worker.Start({ small, *small, {}, 100, 4000, 10 });
        QVERIFY(worker.Busy());
        QTRY_VERIFY_WITH_TIMEOUT(!worker.Busy(), 60000);
        QTest::qWait(50);
        // One result only. The big job's result never arrived.
        QCOMPARE(arrived.size(), 1u);
        QCOMPARE(arrived[0]->columns, 10);
        QCOMPARE(arrived[0]->first, 100u);
        // 10 columns of 256 levels each, 2560 values, for the source alone.
        QCOMPARE(arrived[0]->source.size(), 10u * 256);
        QVERIFY(arrived[0]->restored.empty());
        // Done with them, the worker holds neither signal.
        QTRY_COMPARE_WITH_TIMEOUT(big.use_count(), 1L, 60000);
        QCOMPARE(small.use_count(), 1L);

        // Cancelled: nothing arrives.
        worker.Start({ small, *small, *small, 0, 5000, 20 });
        // Busy turns false at once on Cancel.
        worker.Cancel();
        QVERIFY(!worker.Busy());
        QTest::qWait(200);
        // The cancelled job delivered nothing, even after 200 ms of events.
        QCOMPARE(arrived.size(), 1u);
        // Destroyed while a long view is computed: it stops within a piece, and lets go.
        worker.Start({ big, *big, *big, 0, big->size(), 300 });
    }
    // Right after the worker is destroyed, only the test holds big, so destruction did not leave
    // it held.
    QCOMPARE(big.use_count(), 1L);
    QTest::qWait(50);
    // Nothing from the destroyed worker arrives afterwards.
    QCOMPARE(arrived.size(), 1u);
}

// Generates main, which makes the application object and runs every slot of ExplorerTest.
QTEST_MAIN(ExplorerTest)
#include "explorer_test.moc"
