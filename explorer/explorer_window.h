// The explorer: files, a grid of block lengths, targets and archivers swept off the window's
// thread, the results as a table and a rate-distortion chart, and a cell's source and restored
// signals compared as waveforms and spectrograms and by A/B listening.
#pragma once

#include "dctlab/sweep.h"
#include "rd_chart.h"
#include "sweep_runner.h"

#include <QElapsedTimer>
#include <QMainWindow>

#include <optional>
#include <vector>

class AbPlayer;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableWidget;
class SpectrogramView;
class WaveformView;
class QChartView;

class ExplorerWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit ExplorerWindow(QWidget* parent = nullptr);
    ~ExplorerWindow() override;

    // Adds WAV files; a folder adds the .wav files in it, sorted by name. A file that cannot be
    // read stays in the list with its reason and takes no part in a sweep.
    void AddPaths(const QStringList& paths);
    // Checks exactly these boxes of the grid.
    void SetGrid(const std::vector<int>& blocks, const std::vector<int>& targets,
        const std::vector<dctlab::Archiver>& archivers);
    // Starts a sweep of the accepted files over the checked grid; false when nothing to run.
    bool Run();
    void Cancel();
    bool Running() const { return runner_.Running(); }

    const std::vector<dctlab::SweepCell>& Cells() const { return cells_; }
    // Loads cell `index` of Cells() into the comparison and selects its table row.
    void SelectCell(std::size_t index);
    std::optional<std::size_t> SelectedCell() const { return selected_; }
    // Writes every cell with the command line's writers: CSV, or Markdown. False when the file
    // could not be written whole.
    bool ExportTable(const QString& path, bool markdown) const;
    // The chart's measure, and the cell behind a chart point (series by block, point by target).
    void SetMeasure(dctlab::RdMeasure measure);
    std::optional<std::size_t> CellAtChartPoint(int seriesIndex, QPointF point) const;
    void ClickChartPoint(int seriesIndex, QPointF point);

    QTableWidget* FileTable() const { return files_; }
    QTableWidget* ResultTable() const { return results_; }
    QTabWidget* Tabs() const { return tabs_; }
    QChartView* ChartView() const { return chartView_; }
    AbPlayer* Player() const { return player_; }

signals:
    void SweepFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct SourceFile {
        QString path;
        bool accepted = false;
    };

    QWidget* BuildFilesAndGrid();
    QWidget* BuildResults();
    QWidget* BuildChart();
    QWidget* BuildCompare();
    void AddFile(const QString& path);
    void OnCell(const dctlab::SweepCell& cell);
    void OnFinished(const dctlab::SweepSummary& summary, const QString& error);
    void UpdateProgress();
    void RebuildChart();
    void CopySelection() const;
    void UpdatePlayerLabel();

    SweepRunner runner_;
    std::vector<SourceFile> sources_;
    std::vector<dctlab::SweepCell> cells_;
    std::vector<std::filesystem::path> sweptFiles_;
    std::size_t total_ = 0;
    std::size_t finished_ = 0;
    QElapsedTimer clock_;
    std::optional<std::size_t> selected_;
    dctlab::RdMeasure measure_ = dctlab::RdMeasure::EntropyBound;

    // The comparison's signals, which the views and the player show in place.
    QString loadedPath_;
    dctlab::SampleStore loaded_;
    dctlab::D1SInt restored_;

    QSplitter* splitter_;
    QTableWidget* files_;
    std::vector<std::pair<int, QCheckBox*>> blockBoxes_, targetBoxes_;
    std::vector<std::pair<dctlab::Archiver, QCheckBox*>> archiverBoxes_;
    QPushButton* run_;
    QPushButton* cancel_;
    QProgressBar* progress_;
    QLabel* status_;
    QTabWidget* tabs_;
    QTableWidget* results_;
    QComboBox* measureBox_;
    QChartView* chartView_;
    QLabel* cellLabel_;
    WaveformView* waveform_;
    SpectrogramView* spectrogram_;
    AbPlayer* player_;
    QLabel* playerLabel_;
};
