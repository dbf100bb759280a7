// The explorer: files, a grid of block lengths, targets and archivers swept off the window's
// thread, the results as a table and a rate-distortion chart, and a cell's source and restored
// signals compared as waveforms and spectrograms and by listening, a second cell beside it.
#pragma once

#include "ab_player.h"
#include "background_work.h"
#include "dctlab/sweep.h"
#include "rd_chart.h"
#include "sweep_runner.h"

#include <QElapsedTimer>
#include <QMainWindow>

#include <memory>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;
class QSplitter;
class QTabWidget;
class QTimer;
class QTableWidget;
class QVBoxLayout;
class CompareReadout;
class QualityTimeline;
class SpectrogramView;
class TimeRuler;
class WaveformView;
class QChartView;

class ExplorerWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit ExplorerWindow(QWidget* parent = nullptr);
    ~ExplorerWindow() override;

    // Adds WAV files; a folder adds the .wav files in it, as WavFilesInFolder lists them. The files
    // are read off the window's thread; a file that cannot be read stays in the list with its
    // reason and takes no part in a sweep. The samples read are the ones swept and compared.
    void AddPaths(const QStringList& paths);
    // Files added and not yet read.
    bool Reading() const;
    // Checks exactly these boxes of the grid.
    void SetGrid(const std::vector<int>& blocks, const std::vector<int>& targets,
        const std::vector<dctlab::Archiver>& archivers);
    // Starts a sweep of the accepted files over the checked grid; false when nothing to run.
    // While files are still being read or the last sweep is still stopping, the sweep starts
    // as soon as they are done.
    bool Run();
    // What the Run button and menu do: asks before a new sweep clears the results shown, then
    // Run.
    void AskAndRun();
    // Stops the sweep (or drops the start that waits).
    void Cancel();
    // Reads a CSV that the explorer or the command line saved back into the table and the chart,
    // in place of the results shown (not while a sweep runs). Its recordings join the file list;
    // a cell's comparison is built once its file is read, if the file still holds the samples
    // swept. False, and why in `error`, for a file that cannot be read or is not such a CSV: the
    // results shown stay.
    bool OpenResults(const QString& path, QString* error = nullptr);
    // From the start until SweepFinished.
    bool Running() const { return phase_ == Phase::Running || phase_ == Phase::Cancelling; }

    const std::vector<dctlab::SweepCell>& Cells() const { return cells_; }
    // Selects the table row of cell `index` of Cells() and rebuilds the cell off the window's
    // thread from the samples swept; the comparison shows it when done.
    void SelectCell(std::size_t index);
    std::optional<std::size_t> SelectedCell() const { return selected_; }
    // Picks cell B, compared with the selected cell (A) when both are of one file, or none.
    void SelectCellB(std::optional<std::size_t> index);
    std::optional<std::size_t> SelectedCellB() const { return cellB_; }
    // A selected cell is still being rebuilt.
    bool Rebuilding() const { return rebuilder_.Busy() || rebuilderB_.Busy(); }
    // Plays the source or a cell's restored signal from where the user looks: round the waveform's
    // selection, else from the point clicked while it is in view, else from the start of the
    // view. Empty when it plays, else why not.
    QString Play(Track track);
    // Plays the signal last chosen when stopped, and stops when playing (the space bar).
    void PlayOrStop();
    // The range Play would play.
    PlayRange RangeToPlay() const;
    // Shows the waveform's selection whole.
    void ZoomToSelection();
    // Writes every cell with the command line's writers: CSV, or Markdown, whole or not at all.
    // False, and the reason in `error`, when the file could not be written.
    bool ExportTable(const QString& path, bool markdown, QString* error = nullptr) const;
    // The chart's measure, axes and single files' curves, as its choosers set them.
    void SetMeasure(dctlab::RdMeasure measure);
    void SetChartAxes(dctlab::RdAxes axes);
    void SetPerFileCurves(bool shown);
    const dctlab::RdView& ChartShown() const { return view_; }
    // The chart point of the series at `seriesIndex` of the chart nearest `point` (chart
    // coordinates), and the cell it stands for (a mean's first cell); nothing off the points.
    std::optional<dctlab::RdPoint> ChartPointAt(int seriesIndex, QPointF point) const;
    std::optional<std::size_t> CellAtChartPoint(int seriesIndex, QPointF point) const;
    // What hovering and clicking a point do: show its cell's figures in a tool tip; select the
    // cell, ring its point and open the comparison.
    void HoverChartPoint(int seriesIndex, QPointF point);
    void ClickChartPoint(int seriesIndex, QPointF point);
    // Writes the chart as it is shown (measure, axes, single files) at `figure`'s size,
    // resolution and font size. A name with neither .png nor .svg gets the extension of
    // `filter` (as the file dialog names its filters: "PNG (*.png)"). Returns the name written,
    // or an empty string and the reason in `error`.
    QString ExportChart(QString path, const QString& filter, dctlab::RdFigure figure,
        QString* error = nullptr) const;

    QTableWidget* FileTable() const { return files_; }
    QTableWidget* ResultTable() const { return results_; }
    QTabWidget* Tabs() const { return tabs_; }
    QChartView* ChartView() const { return chartView_; }
    AbPlayer* Player() const { return player_; }
    QProgressBar* Progress() const { return progress_; }
    QPushButton* RunButton() const { return run_; }
    QPushButton* CancelButton() const { return cancel_; }
    CellRebuilder& Rebuilder() { return rebuilder_; }

signals:
    void SweepFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Where the last sweep is; the progress bar says it.
    enum class Phase { None, Running, Cancelling, Finished, Cancelled, Failed };

    struct SourceFile {
        std::uint64_t id;
        QString path;
        bool reading = true;
        std::shared_ptr<const dctlab::SampleStore> store; // null when refused
    };

    // The menu bar: files, results, view and help, each command with its keys shown.
    void BuildMenus();
    // Whether the results shown may go: true when there are none or the user agrees.
    bool ConfirmClearingResults();
    void ChooseAndOpenResults();
    // Appends cell `index` of cells_ to the results table.
    void AddResultRow(std::size_t index);
    // Gives the cells of a saved CSV the samples of their file, read, when they are the ones
    // swept (the same count).
    void LinkSweptStore(
        const QString& path, const std::shared_ptr<const dctlab::SampleStore>& store);
    QWidget* BuildFilesAndGrid();
    void AddFileList(QVBoxLayout* layout);
    // Asks for WAV files and adds them.
    void ChooseAndAddFiles();
    QGroupBox* BuildGrid();
    void AddRunControls(QVBoxLayout* layout);
    QWidget* BuildResults();
    void AddTableButtons(QVBoxLayout* layout);
    // Asks where, then writes the table (ExportTable) or the chart; a failure says why.
    void ChooseAndExportTable(bool markdown);
    QWidget* BuildChart();
    // Asks the chart export's size, resolution and font size (kept for the next export); false
    // when cancelled.
    bool AskChartFigure();
    void ChooseAndExportChart();
    QWidget* BuildCompare();
    // One cell's waveform, quality timeline and spectrogram on one time axis, with their ruler,
    // scales and readout (a label named `readoutName`), in a panel of their own.
    struct ViewColumn {
        QWidget* panel;
        WaveformView* waveform;
        QualityTimeline* timeline;
        SpectrogramView* spectrogram;
        TimeRuler* ruler;
        QLabel* readout;
        CompareReadout* readouts;
    };
    ViewColumn AddViewColumn(const QString& readoutName);
    // Cell A's views and cell B's beside them, at equal width, showing the same stretch.
    void AddViews(QVBoxLayout* layout);
    // Shows a cell's source and restored signals and its quality in `column`'s views; returns
    // the signals' sample rate.
    int ShowInColumn(const ViewColumn& column,
        const std::shared_ptr<const dctlab::SampleStore>& store,
        const std::shared_ptr<const dctlab::D1SInt>& restored,
        std::shared_ptr<const dctlab::SegmentalSnr> quality, int block);
    void AddPlayerControls(QVBoxLayout* layout);
    void AddFile(const QString& path);
    void RemoveSelectedFiles();
    void OnFileRead(const SourceReading& reading);
    // The file list's row for a file read: its figures, or why it was refused.
    void ShowReading(int row, const SourceReading& reading);
    // The accepted files and the checked boxes, as a sweep's request.
    dctlab::SweepRequest CheckedRequest() const;
    // Empties the table, the chart's cells and the comparison before a sweep.
    void ClearResults();
    bool StartNow();
    void StartIfWaiting();
    void UpdateButtons();
    void OnCell(const dctlab::SweepCell& cell);
    void OnFinished(const dctlab::SweepSummary& summary, const QString& error);
    void OnRebuilt(std::shared_ptr<const dctlab::SampleStore> store,
        std::shared_ptr<const dctlab::D1SInt> restored,
        std::shared_ptr<const dctlab::SegmentalSnr> quality, const QString& error);
    void OnRebuiltB(std::shared_ptr<const dctlab::SampleStore> store,
        std::shared_ptr<const dctlab::D1SInt> restored,
        std::shared_ptr<const dctlab::SegmentalSnr> quality, const QString& error);
    // Rebuilds cell B once A is shown, when B is of A's file.
    void StartB();
    // Stops the player, empties B's views and lets B's restored signal go.
    void ClearB();
    // A cell as the comparison's labels name it.
    QString CellName(std::size_t index) const;
    // The play-head at the position heard, or at the point to play from.
    void UpdatePlayHead();
    // A click or a selection on either waveform, mirrored on the other.
    void OnPointClicked(std::size_t sample);
    void OnRangeSelected(std::size_t begin, std::size_t end);
    // Stops the player and empties the views before the signals they show are let go.
    void ClearComparison();
    void UpdateProgress();
    void RebuildChart();
    // Shows a point's cell on hover and selects it on a click.
    void ConnectChartPoints(QChart* chart);
    // Rings the selected cell's point on the chart (its mean's, or the clicked single file's).
    void MarkSelectedOnChart();
    // Selects the table's row of cell `index` without selecting the cell again.
    void SelectResultRow(std::size_t index);
    void CopySelection() const;
    void UpdatePlayerLabel();

    SweepRunner runner_;
    SourceReader reader_;
    CellRebuilder rebuilder_;
    CellRebuilder rebuilderB_;
    std::uint64_t nextId_ = 1;
    std::vector<SourceFile> sources_;
    Phase phase_ = Phase::None;
    bool startWaiting_ = false; // Run asked while files were read or a sweep was stopping
    std::vector<dctlab::SweepCell> cells_;
    // The samples each file of the last sweep was swept from, by SweepCellKey::file.
    std::vector<std::shared_ptr<const dctlab::SampleStore>> sweptStores_;
    std::vector<std::filesystem::path> sweptFiles_;
    std::size_t total_ = 0;
    std::size_t finished_ = 0;
    dctlab::SweepWorkTally work_; // the time left counts work, not cells
    QElapsedTimer sweepTimer_; // since the sweep started
    std::optional<std::size_t> selected_;
    dctlab::RdView view_;
    bool markOnFileCurve_ = false; // the selected cell was clicked on a single file's curve
    dctlab::RdFigure exportFigure_; // the export dialog's last choices
    std::optional<std::size_t> cellB_;
    std::optional<std::size_t> playPoint_; // the sample clicked

    // The comparison's signals, which the views and the player show in place: released only
    // after they have been given other ones.
    std::shared_ptr<const dctlab::SampleStore> shownStore_;
    std::shared_ptr<const dctlab::D1SInt> shownRestored_;
    std::shared_ptr<const dctlab::D1SInt> shownRestoredB_;

    QSplitter* splitter_;
    QTableWidget* files_;
    std::vector<std::pair<int, QCheckBox*>> blockBoxes_, targetBoxes_;
    std::vector<std::pair<dctlab::Archiver, QCheckBox*>> archiverBoxes_;
    QPushButton* run_;
    QPushButton* cancel_;
    QAction* runAction_;
    QAction* cancelAction_;
    QProgressBar* progress_;
    QLabel* status_;
    QTabWidget* tabs_;
    QTableWidget* results_;
    QComboBox* measureBox_;
    QComboBox* xBox_;
    QComboBox* yBox_;
    QCheckBox* perFileBox_;
    QChartView* chartView_;
    QTimer* chartTimer_; // runs while cells have arrived that the chart does not show yet
    std::vector<dctlab::RdCurve> curves_; // what the chart shows
    QLabel* cellLabel_;
    QProgressBar* rebuildBusy_;
    QComboBox* cellBBox_;
    QLabel* labelA_;
    QLabel* labelB_;
    ViewColumn a_ {}; // the selected cell's views
    ViewColumn b_ {}; // cell B's, shown while B is
    AbPlayer* player_;
    QLabel* playerLabel_;
    QShortcut* switchKey_;
    QShortcut* playKey_;
};
