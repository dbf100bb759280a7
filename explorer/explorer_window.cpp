/*
 * Is the explorer's main window. On the left are the file list, the grid of block sizes, PSNR
 * targets and archivers, and the run controls. On the right are tabs for the results table, the
 * rate-distortion chart and the comparison of a cell's signals. SourceReader reads the files, and
 * SweepRunner sends cells one at a time into cells_, the table and a chart rebuilt on a timer.
 * Selecting a cell from the table or the chart starts CellRebuilder, whose result fills view
 * column A and the AbPlayer; a cell B is then rebuilt from the same store into column B. A start
 * asked for while files are read or a sweep is stopping waits in startWaiting_ until
 * StartIfWaiting takes it up.
 */
#include "explorer_window.h"

#include "ab_player.h"
#include "dctlab/atomic_output.h"
#include "dctlab/dct.h"
#include "dctlab/display_name.h"
#include "dctlab/error.h"
#include "dctlab/quantizer.h"
#include "dctlab/sweep_report.h"
#include "dctlab/time_left.h"
#include "dctlab/wav_folder.h"
#include "dctlab/wav_reader.h"
#include "spectrogram_view.h"
#include "view_axes.h"
#include "waveform_view.h"
#include "window_language.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtCharts/QChartView>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QXYSeries>

#include <algorithm>
#include <cmath>

namespace {

// A name typed or chosen in the window, as the file system spells it.
std::filesystem::path EncodedPath(const QString& path)
{
    // QFile::encodeName gives the file system's own byte encoding. Names with non-ASCII characters
    // therefore reach std::filesystem spelled as the file system spells them.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// "<minutes>:<seconds>", the minutes unbounded: 75:03.
QString MinutesAndSeconds(qint64 seconds)
{
    // The seconds are padded with '0' to two digits. For example, 4503 seconds gives 75 minutes
    // and 3 seconds, written 75:03.
    return QString("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0'));
}

// A duration or a position to the tenth of a second: 1:05.3.
QString MinutesAndTenths(double seconds)
{
    // Negative values clamp to zero, and rounding happens once, to whole tenths, before the split.
    // For example, 65.27 s gives 653 tenths, written 1:05.3. And 59.96 s gives 600 tenths, written
    // 1:00.0 rather than a tenth digit of 10.
    const auto tenths = static_cast<qint64>(std::llround(std::max(seconds, 0.0) * 10));
    return MinutesAndSeconds(tenths / 10) + QString(".%1").arg(tenths % 10);
}

} // namespace

ExplorerWindow::ExplorerWindow(QWidget* parent)
    : QMainWindow(parent)
{
    // The three tabs are built before BuildMenus. The menus use results_, tabs_, perFileBox_ and
    // player_, which exist only once the tabs are made.
    setWindowTitle(tr("dctlab: обозреватель"));
    setAcceptDrops(true);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->addWidget(BuildFilesAndGrid());
    tabs_ = new QTabWidget(splitter_);
    tabs_->addTab(BuildResults(), tr("Результаты"));
    tabs_->addTab(BuildChart(), tr("График"));
    tabs_->addTab(BuildCompare(), tr("Сравнение"));
    splitter_->addWidget(tabs_);
    splitter_->setStretchFactor(1, 1);
    BuildMenus();
    setCentralWidget(splitter_);
    resize(1280, 800);

    // Geometry and splitter state are read back from the values closeEvent stores. On a first run
    // the values are empty and the window keeps the size set above.
    QSettings settings;
    restoreGeometry(settings.value("explorer/geometry").toByteArray());
    splitter_->restoreState(settings.value("explorer/splitter").toByteArray());

    connect(&runner_, &SweepRunner::CellDone, this, &ExplorerWindow::OnCell);
    connect(&runner_, &SweepRunner::CellsSkipped, this,
        [this](const QString& file, const QString& reason, int count) {
            // Skipped cells count as finished, so the bar still reaches its total. The planned
            // work is found by matching the reported name against each swept file's display name.
            finished_ += static_cast<std::size_t>(count);
            for (std::size_t f = 0; f < sweptFiles_.size(); ++f)
                if (QString::fromStdString(dctlab::DisplayName(sweptFiles_[f])) == file) {
                    work_.Skipped(f, static_cast<std::size_t>(count));
                    break;
                }
            // The reason is shown in the window's language, after the bare file name.
            status_->setText(
                QFileInfo(file).fileName() + ": " + CoreMessageText(reason.toStdString()));
            UpdateProgress();
        });
    connect(&runner_, &SweepRunner::FileStarted, this,
        [this](const QString& file) { status_->setText(QFileInfo(file).fileName()); });
    connect(&runner_, &SweepRunner::Finished, this, &ExplorerWindow::OnFinished);
    connect(&reader_, &SourceReader::FileRead, this, &ExplorerWindow::OnFileRead);
    connect(&rebuilder_, &CellRebuilder::Rebuilt, this, &ExplorerWindow::OnRebuilt);
    connect(&rebuilderB_, &CellRebuilder::Rebuilt, this, &ExplorerWindow::OnRebuiltB);
}

ExplorerWindow::~ExplorerWindow()
{
    // The views and the player go after the signals they show: empty them first.
    ClearComparison();
}

void ExplorerWindow::BuildMenus()
{
    // Adds an action with its shortcut and connects it to `slot` on this window. The action is
    // returned so a caller can keep it or change it further.
    auto action = [this](QMenu* menu, const QString& text, const QKeySequence& keys, auto slot) {
        QAction* a = menu->addAction(text);
        a->setShortcut(keys);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QMenu* files = menuBar()->addMenu(tr("&Файл"));
    action(files, tr("Добавить &файлы…"), QKeySequence::Open, &ExplorerWindow::ChooseAndAddFiles);
    action(files, tr("Добавить &папку…"), QKeySequence(QStringLiteral("Ctrl+Shift+O")), [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, tr("Добавить папку"));
        if (!folder.isEmpty())
            AddPaths({ folder });
    });
    action(files, tr("&Открыть результаты CSV…"), QKeySequence(QStringLiteral("Ctrl+L")),
        &ExplorerWindow::ChooseAndOpenResults);
    files->addSeparator();
    // Quitting closes the window, so closeEvent's cancelling and saving of settings happen on this
    // path too.
    action(files, tr("&Выход"), QKeySequence(QStringLiteral("Ctrl+Q")), &QWidget::close);

    QMenu* results = menuBar()->addMenu(tr("&Результаты"));
    runAction_ = action(results, tr("&Запустить"), QKeySequence(QStringLiteral("Ctrl+R")),
        &ExplorerWindow::AskAndRun);
    // Starts disabled. UpdateButtons enables it only while a sweep runs or a start is waiting.
    cancelAction_
        = action(results, tr("&Отменить"), QKeySequence(Qt::Key_Escape), &ExplorerWindow::Cancel);
    cancelAction_->setEnabled(false);
    results->addSeparator();
    // Copies the table's selection while the table has the focus, as a table's Ctrl+C does.
    QAction* copy = action(
        results, tr("&Копировать выделенное"), QKeySequence::Copy, &ExplorerWindow::CopySelection);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The action is added to the table as well. With a WidgetWithChildrenShortcut context, the key
    // only fires through a widget that holds the action and has the focus.
    results_->addAction(copy);
    action(results, tr("Экспорт &CSV…"), QKeySequence(QStringLiteral("Ctrl+E")),
        [this] { ChooseAndExportTable(false); });
    action(results, tr("Экспорт &Markdown…"), QKeySequence(QStringLiteral("Ctrl+Shift+E")),
        [this] { ChooseAndExportTable(true); });
    action(results, tr("Экспорт &графика…"), QKeySequence(QStringLiteral("Ctrl+G")),
        &ExplorerWindow::ChooseAndExportChart);

    QMenu* view = menuBar()->addMenu(tr("&Вид"));
    // One key per tab. The constructor adds three tabs before BuildMenus, which the loop below
    // relies on.
    const QString tabKeys[]
        = { QStringLiteral("Ctrl+1"), QStringLiteral("Ctrl+2"), QStringLiteral("Ctrl+3") };
    for (int tab = 0; tab < tabs_->count(); ++tab)
        action(view, tabs_->tabText(tab), QKeySequence(tabKeys[tab]),
            [this, tab] { tabs_->setCurrentIndex(tab); });
    view->addSeparator();
    // The checkable action and the checkbox mirror each other through `toggled`. setChecked with
    // an unchanged state emits nothing, so the pair does not loop.
    QAction* perFile = view->addAction(perFileBox_->text());
    perFile->setCheckable(true);
    connect(perFile, &QAction::toggled, perFileBox_, &QCheckBox::setChecked);
    connect(perFileBox_, &QCheckBox::toggled, perFile, &QAction::setChecked);
    view->addSeparator();
    // The listening keys are the window's own shortcuts (taken only when they apply); the menu
    // shows them and does what they do.
    action(view, tr("Играть или остановить\tПробел"), QKeySequence(), &ExplorerWindow::PlayOrStop);
    // Connected straight to the player. The menu entry works even when switchKey_ is disabled,
    // which it is whenever nothing plays.
    connect(view->addAction(tr("Переключить исходный и ячейки\tS")), &QAction::triggered, player_,
        &AbPlayer::Toggle);
    action(view, tr("Показать выделение"), QKeySequence(), &ExplorerWindow::ZoomToSelection);

    QMenu* help = menuBar()->addMenu(tr("&Справка"));
    action(help, tr("Что здесь значит &PSNR"), QKeySequence::HelpContents, [this] {
        QMessageBox::information(this, tr("PSNR"),
            tr("PSNR здесь — 10·log10(10⁸ / средний квадрат ошибки коэффициентов ДКП): пик 10⁸ "
               "постоянный, это не пик полной шкалы. Синус 1 кГц, закодированный с целью 30 дБ, "
               "показывает PSNR 29,96 дБ и SNR 31,24 дБ; PSNR от полной шкалы был бы около 40 "
               "дБ."));
    });
    action(help, tr("&О программе"), QKeySequence(), [this] {
        QMessageBox::about(this, tr("О программе"),
            tr("dctlab %1 — лаборатория кодирования звука блочным ДКП: перебор длин блоков и "
               "целей PSNR, график скорость — искажение и сравнение ячеек на слух.")
                .arg(QCoreApplication::applicationVersion()));
    });
    action(help, tr("О &Qt"), QKeySequence(), &QApplication::aboutQt);
}

bool ExplorerWindow::ConfirmClearingResults()
{
    // With no cells on screen nothing would be lost, so no question is asked.
    if (cells_.empty())
        return true;
    QMessageBox question(QMessageBox::Question, windowTitle(),
        tr("Результаты на экране (ячеек: %1) будут убраны. Сохраните их экспортом CSV, если они "
           "нужны.")
            .arg(cells_.size()),
        QMessageBox::Cancel, this);
    QPushButton* clear = question.addButton(tr("Убрать и продолжить"), QMessageBox::AcceptRole);
    question.setDefaultButton(QMessageBox::Cancel);
    question.exec();
    // True only when the added button was clicked. Cancel, Escape or closing the box leave another
    // button, or none, as the one clicked.
    return question.clickedButton() == clear;
}

void ExplorerWindow::AskAndRun()
{
    // A start that only waits, or a refusal, clears nothing: ask only when Run would clear.
    if (!Running() && !startWaiting_ && !ConfirmClearingResults())
        return;
    Run();
}

void ExplorerWindow::ChooseAndOpenResults()
{
    // Refused before the file dialog opens, so the user is not asked for a file that OpenResults
    // would refuse anyway.
    if (Running()) {
        status_->setText(tr("Идёт перебор: результаты можно открыть после него."));
        return;
    }
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Открыть результаты"), QString(), tr("CSV (*.csv)"));
    if (path.isEmpty() || !ConfirmClearingResults())
        return;
    QString error;
    if (!OpenResults(path, &error))
        QMessageBox::critical(
            this, windowTitle(), tr("Не удалось открыть %1: %2").arg(path, error));
}

bool ExplorerWindow::OpenResults(const QString& path, QString* error)
{
    // Stores the reason when the caller passed somewhere to put it, and always answers false, so
    // each refusal is one return.
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (Running() || startWaiting_)
        return fail(tr("идёт перебор"));
    // A sweep's CSV holds a few hundred bytes a cell: far below this.
    constexpr qint64 kMostBytes = 256LL << 20;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    // The size is checked first. The read is then bounded to kMostBytes + 1 bytes, whatever size
    // the file has by the time it is read.
    if (file.size() > kMostBytes)
        return fail(tr("слишком большой файл"));
    const QByteArray bytes = file.read(kMostBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    std::vector<dctlab::SweepCell> cells;
    try {
        // Parse failures come back as the core's message in the window's language.
        cells = dctlab::ReadSweepCsv(std::string_view(bytes.constData(), bytes.size()));
    } catch (const std::exception& e) {
        return fail(CoreMessageText(e.what()));
    }
    if (cells.empty())
        return fail(tr("в файле нет ячеек"));
    // Results are cleared only after the CSV parsed to at least one cell. A failed open leaves the
    // earlier results on screen.
    ClearResults();
    phase_ = Phase::None;
    UpdateProgress();
    // The recordings by the names the sweep was given: as they stand, else beside the CSV.
    std::vector<QString> names;
    for (const dctlab::SweepCell& cell : cells) {
        if (cell.key.file < names.size())
            continue;
        names.resize(cell.key.file + 1);
        // A relative name that does not exist from the current directory is looked up beside the
        // CSV. For example, take.wav in /data/run.csv becomes /data/take.wav.
        QString name = QFile::decodeName(QByteArray::fromStdString(cell.file.string()));
        if (QFileInfo(name).isRelative() && !QFileInfo::exists(name))
            name = QFileInfo(path).dir().filePath(name);
        names[cell.key.file] = QFileInfo(name).absoluteFilePath();
    }
    sweptFiles_.clear();
    for (const QString& name : names)
        sweptFiles_.push_back(EncodedPath(name));
    // Every swept store starts null. LinkSweptStore fills a slot only once a read file is found to
    // match the cells.
    sweptStores_.assign(names.size(), nullptr);
    cells_ = std::move(cells);
    // Each row keeps its cell's index in cells_, so sorting the table never loses the link.
    for (std::size_t i = 0; i < cells_.size(); ++i)
        AddResultRow(i);
    results_->resizeColumnsToContents();
    RebuildChart();
    // Recordings not in the list are added and read, and OnFileRead links them when their reading
    // arrives. One already read is linked at once.
    for (const QString& name : names) {
        const auto known = std::ranges::find(sources_, name, &SourceFile::path);
        if (known == sources_.end())
            AddFile(name);
        else if (known->store)
            LinkSweptStore(name, known->store);
    }
    status_->setText(
        tr("Открыто: %1, ячеек %2").arg(QFileInfo(path).fileName()).arg(cells_.size()));
    return true;
}

void ExplorerWindow::LinkSweptStore(
    const QString& path, const std::shared_ptr<const dctlab::SampleStore>& store)
{
    const std::filesystem::path file = EncodedPath(path);
    // A slot is filled only when it is still empty, names the same file, and every cell of that
    // file was made from as many samples as the store holds. A recording changed since the sweep
    // stays unlinked, and SelectCell then says so.
    for (std::size_t f = 0; f < sweptFiles_.size() && f < sweptStores_.size(); ++f) {
        if (sweptStores_[f] || sweptFiles_[f] != file)
            continue;
        const bool same = std::ranges::all_of(cells_, [&](const dctlab::SweepCell& cell) {
            return cell.key.file != f || cell.samples == store->Samples.size();
        });
        if (same)
            sweptStores_[f] = store;
    }
}

QWidget* ExplorerWindow::BuildFilesAndGrid()
{
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    AddFileList(layout);
    layout->addWidget(BuildGrid());
    AddRunControls(layout);
    return panel;
}

void ExplorerWindow::AddFileList(QVBoxLayout* layout)
{
    // Five columns: name, duration, sample rate, peak and state. Column 4 is set to the reading
    // state by AddFile and to the outcome by ShowReading.
    files_ = new QTableWidget(0, 5);
    files_->setHorizontalHeaderLabels(
        { tr("Файл"), tr("Длительность"), tr("Частота"), tr("Пик"), tr("Состояние") });
    files_->horizontalHeader()->setStretchLastSection(true);
    files_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    files_->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(new QLabel(tr("Файлы WAV (можно перетащить сюда файлы и папки):")));
    layout->addWidget(files_, 1);
    auto* fileButtons = new QHBoxLayout;
    auto* add = new QPushButton(tr("Добавить файлы…"));
    auto* remove = new QPushButton(tr("Убрать"));
    fileButtons->addWidget(add);
    fileButtons->addWidget(remove);
    layout->addLayout(fileButtons);
    connect(add, &QPushButton::clicked, this, &ExplorerWindow::ChooseAndAddFiles);
    connect(remove, &QPushButton::clicked, this, &ExplorerWindow::RemoveSelectedFiles);
}

void ExplorerWindow::ChooseAndAddFiles()
{
    AddPaths(QFileDialog::getOpenFileNames(
        this, tr("Добавить файлы"), QString(), tr("Файлы WAV (*.wav *.WAV)")));
}

QGroupBox* ExplorerWindow::BuildGrid()
{
    auto* grid = new QGroupBox(tr("Сетка"));
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->addWidget(new QLabel(tr("Размер блоков:")), 0, 0);
    int column = 1;
    // Every block size gets a checkbox, checked by default. The pairs in blockBoxes_ are what
    // CheckedRequest and SetGrid read and set.
    for (const int block : dctlab::kBlockSizes) {
        auto* box = new QCheckBox(QString::number(block));
        box->setChecked(true);
        blockBoxes_.emplace_back(block, box);
        gridLayout->addWidget(box, 0, column++);
    }
    // The targets in two rows of five.
    gridLayout->addWidget(new QLabel(tr("PSNR, дБ:")), 1, 0);
    column = 1;
    int row = 1;
    for (const auto& target : dctlab::QuantTargets()) {
        auto* box = new QCheckBox(QString::number(target.targetPsnr));
        box->setChecked(true);
        targetBoxes_.emplace_back(target.targetPsnr, box);
        gridLayout->addWidget(box, row, column++);
        // After column 5 the next target starts a new row. For example, the sixth target lands at
        // row 2, column 1.
        if (column > 5) {
            column = 1;
            ++row;
        }
    }
    // Row 3 holds the archivers, below the two rows of targets.
    gridLayout->addWidget(new QLabel(tr("Архиваторы:")), 3, 0);
    column = 1;
    for (const auto& [archiver, name] : dctlab::kArchivers) {
        // The slot's name, as the results' headers and the chart write it.
        auto* box = new QCheckBox(
            QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toUpper());
        box->setChecked(true);
        archiverBoxes_.emplace_back(archiver, box);
        gridLayout->addWidget(box, 3, column++);
    }
    return grid;
}

void ExplorerWindow::AddRunControls(QVBoxLayout* layout)
{
    auto* runRow = new QHBoxLayout;
    run_ = new QPushButton(tr("Запустить"));
    cancel_ = new QPushButton(tr("Отменить"));
    cancel_->setEnabled(false);
    runRow->addWidget(run_);
    runRow->addWidget(cancel_);
    layout->addLayout(runRow);
    progress_ = new QProgressBar;
    progress_->setValue(0);
    progress_->setFormat(QString()); // nothing to say before the first sweep
    layout->addWidget(progress_);
    status_ = new QLabel;
    status_->setWordWrap(true);
    layout->addWidget(status_);
    connect(run_, &QPushButton::clicked, this, &ExplorerWindow::AskAndRun);
    connect(cancel_, &QPushButton::clicked, this, &ExplorerWindow::Cancel);
}

QWidget* ExplorerWindow::BuildResults()
{
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    // The headers come from SweepColumns, the same order SweepRowTexts uses for each row's texts.
    const auto& columns = dctlab::SweepColumns();
    results_ = new QTableWidget(0, static_cast<int>(columns.size()));
    // Each header in the window's language; its tip is the column's name in exported files.
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        auto* header = new QTableWidgetItem(ColumnHeader(columns[static_cast<std::size_t>(c)]));
        header->setToolTip(QString::fromStdString(columns[static_cast<std::size_t>(c)]));
        results_->setHorizontalHeaderItem(c, header);
    }
    results_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    results_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With sorting on, row positions and cell indices differ. The cell index is therefore read
    // from column 0's UserRole rather than taken from the row.
    results_->setSortingEnabled(true);
    results_->verticalHeader()->setDefaultSectionSize(results_->fontMetrics().height() + 6);
    layout->addWidget(results_, 1);
    connect(results_, &QTableWidget::itemSelectionChanged, this, [this] {
        const QList<QTableWidgetItem*> items = results_->selectedItems();
        if (items.isEmpty())
            return;
        // The first selected item's row leads. Its first column holds the cell index that
        // AddResultRow stored there.
        const auto index = static_cast<std::size_t>(
            results_->item(items.first()->row(), 0)->data(Qt::UserRole).toULongLong());
        // Selecting the cell already shown starts no second rebuild of it.
        if (selected_ != index)
            SelectCell(index);
    });
    AddTableButtons(layout);
    return panel;
}

void ExplorerWindow::AddTableButtons(QVBoxLayout* layout)
{
    auto* buttons = new QHBoxLayout;
    auto* copy = new QPushButton(tr("Копировать выделенное"));
    auto* csv = new QPushButton(tr("Экспорт CSV…"));
    auto* markdown = new QPushButton(tr("Экспорт Markdown…"));
    buttons->addWidget(copy);
    buttons->addWidget(csv);
    buttons->addWidget(markdown);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(copy, &QPushButton::clicked, this, &ExplorerWindow::CopySelection);
    connect(csv, &QPushButton::clicked, this, [this] { ChooseAndExportTable(false); });
    connect(markdown, &QPushButton::clicked, this, [this] { ChooseAndExportTable(true); });
}

void ExplorerWindow::ChooseAndExportTable(bool markdown)
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Экспорт"), QString(), markdown ? tr("Markdown (*.md)") : tr("CSV (*.csv)"));
    QString error;
    // An empty path means the dialog was cancelled, and nothing is written.
    if (!path.isEmpty() && !ExportTable(path, markdown, &error))
        QMessageBox::critical(
            this, windowTitle(), tr("Не удалось записать %1: %2").arg(path, error));
}

QWidget* ExplorerWindow::BuildChart()
{
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    auto* row = new QHBoxLayout;
    measureBox_ = new QComboBox;
    // Each item carries its enum value as data. The handler and SetMeasure or SetChartAxes go by
    // value, never by position in the list.
    for (const auto& m : dctlab::RdMeasureTable())
        measureBox_->addItem(dctlab::RdMeasureName(m.measure), static_cast<int>(m.measure));
    xBox_ = new QComboBox;
    for (const auto& x : dctlab::RdDistortionTable())
        xBox_->addItem(dctlab::RdDistortionName(x.axis), static_cast<int>(x.axis));
    yBox_ = new QComboBox;
    for (const auto& y : dctlab::RdRateTable())
        yBox_->addItem(dctlab::RdRateName(y.axis), static_cast<int>(y.axis));
    perFileBox_ = new QCheckBox(tr("Кривые файлов"));
    row->addWidget(new QLabel(tr("Мера:")));
    row->addWidget(measureBox_);
    row->addWidget(new QLabel(tr("По горизонтали:")));
    row->addWidget(xBox_);
    row->addWidget(new QLabel(tr("По вертикали:")));
    row->addWidget(yBox_);
    row->addWidget(perFileBox_);
    auto* exportChart = new QPushButton(tr("Экспорт PNG или SVG…"));
    row->addWidget(exportChart);
    row->addStretch();
    layout->addLayout(row);
    // One shot, 250 ms: OnCell starts it only when it is idle. Cells arriving meanwhile share one
    // rebuild.
    chartTimer_ = new QTimer(this);
    chartTimer_->setSingleShot(true);
    chartTimer_->setInterval(250);
    connect(chartTimer_, &QTimer::timeout, this, &ExplorerWindow::RebuildChart);
    chartView_ = new QChartView;
    chartView_->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(chartView_, 1);
    // All four controls are copied into view_ at once whichever changed, so the chart is always
    // built from one consistent choice.
    const auto chosen = [this] {
        view_.measure = static_cast<dctlab::RdMeasure>(measureBox_->currentData().toInt());
        view_.axes.x = static_cast<dctlab::RdDistortion>(xBox_->currentData().toInt());
        view_.axes.y = static_cast<dctlab::RdRate>(yBox_->currentData().toInt());
        view_.perFile = perFileBox_->isChecked();
        RebuildChart();
    };
    for (QComboBox* box : { measureBox_, xBox_, yBox_ })
        connect(box, &QComboBox::currentIndexChanged, this, chosen);
    connect(perFileBox_, &QCheckBox::toggled, this, chosen);
    connect(exportChart, &QPushButton::clicked, this, &ExplorerWindow::ChooseAndExportChart);
    // A figure for a report: a page's width, printed sharp.
    exportFigure_.width = 160;
    exportFigure_.height = 80;
    exportFigure_.unit = dctlab::RdLengthUnit::Millimetres;
    // Only size, unit and resolution are set here; fontPoints keeps dctlab::RdFigure's own default
    // until the dialog changes it.
    exportFigure_.dpi = 300;
    RebuildChart();
    return panel;
}

bool ExplorerWindow::AskChartFigure()
{
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Экспорт графика"));
    auto* form = new QFormLayout(&dialog);
    // The dialog starts from exportFigure_, so the last accepted values are offered again. Nothing
    // changes unless OK is pressed.
    const bool mm = exportFigure_.unit == dctlab::RdLengthUnit::Millimetres;
    auto* unit = new QComboBox;
    unit->addItem(tr("мм"));
    unit->addItem(tr("пикселей"));
    unit->setCurrentIndex(mm ? 0 : 1);
    auto spin = [](double low, double high, double value, int decimals) {
        auto* box = new QDoubleSpinBox;
        box->setRange(low, high);
        box->setDecimals(decimals);
        box->setValue(value);
        return box;
    };
    // Width and height run up to kRdMostPixels whichever unit is chosen.
    auto* width = spin(1, dctlab::kRdMostPixels, exportFigure_.width, 1);
    auto* height = spin(1, dctlab::kRdMostPixels, exportFigure_.height, 1);
    auto* dpi = spin(dctlab::kRdLeastDpi, dctlab::kRdMostDpi, exportFigure_.dpi, 0);
    auto* font
        = spin(dctlab::kRdLeastFontPoints, dctlab::kRdMostFontPoints, exportFigure_.fontPoints, 1);
    form->addRow(tr("Ширина:"), width);
    form->addRow(tr("Высота:"), height);
    form->addRow(tr("Единицы:"), unit);
    form->addRow(tr("Разрешение, точек на дюйм:"), dpi);
    form->addRow(tr("Размер шрифта, пт:"), font);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    exportFigure_.width = width->value();
    exportFigure_.height = height->value();
    // Index 0 is millimetres because that item was added first.
    exportFigure_.unit = unit->currentIndex() == 0 ? dctlab::RdLengthUnit::Millimetres
                                                   : dctlab::RdLengthUnit::Pixels;
    exportFigure_.dpi = dpi->value();
    exportFigure_.fontPoints = font->value();
    return true;
}

void ExplorerWindow::ChooseAndExportChart()
{
    // The figure is asked for before the path. Cancelling either dialog writes nothing.
    if (!AskChartFigure())
        return;
    QString filter;
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Экспорт графика"), QString(), tr("PNG (*.png);;SVG (*.svg)"), &filter);
    if (path.isEmpty())
        return;
    QString error;
    // ExportChart returns the path it wrote, or an empty string on failure with `error` filled.
    if (ExportChart(path, filter, exportFigure_, &error).isEmpty())
        QMessageBox::critical(
            this, windowTitle(), tr("Не удалось записать %1: %2").arg(path, error));
}

QString ExplorerWindow::ExportChart(
    QString path, const QString& filter, dctlab::RdFigure figure, QString* error) const
{
    // When the path has no known chart extension, the extension is taken from the chosen filter,
    // else .png. For example, "fig" with the filter "SVG (*.svg)" becomes fig.svg. An unknown
    // extension from the filter also falls back to .png.
    if (!dctlab::RdChartFormatOf(EncodedPath(path))) {
        const QRegularExpressionMatch pattern
            = QRegularExpression(QStringLiteral("\\*(\\.[A-Za-z]+)")).match(filter);
        const QString extension = pattern.hasMatch() ? pattern.captured(1) : QStringLiteral(".png");
        path += dctlab::RdChartFormatOf("chart" + extension.toStdString()) ? extension
                                                                           : QStringLiteral(".png");
    }
    // The size comes from the dialog. The measure, axes and per-file curves come from the chart as
    // it is shown.
    figure.measure = view_.measure;
    figure.axes = view_.axes;
    figure.perFile = view_.perFile;
    try {
        // An empty result set is thrown like any other failure, so it reaches the same error text.
        if (cells_.empty())
            throw dctlab::Error(tr("нет ячеек").toStdString());
        // Drawn first, then written whole: each failure in the window's language.
        const std::filesystem::path target = EncodedPath(path);
        const QByteArray bytes
            = dctlab::RenderRdChart(cells_, *dctlab::RdChartFormatOf(target), figure);
        dctlab::WriteWholeFile(target,
            { reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                static_cast<std::size_t>(bytes.size()) });
        return path;
    } catch (const std::exception& e) {
        if (error)
            *error = CoreMessageText(e.what());
        return {};
    }
}

QWidget* ExplorerWindow::BuildCompare()
{
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    auto* top = new QHBoxLayout;
    cellLabel_ = new QLabel(tr("Выберите ячейку в таблице или на графике."));
    top->addWidget(cellLabel_, 1);
    // Busy while the selected cell is rebuilt.
    rebuildBusy_ = new QProgressBar;
    // A 0..0 range makes the bar show an endless busy animation rather than a value.
    rebuildBusy_->setRange(0, 0);
    rebuildBusy_->setMaximumWidth(120);
    rebuildBusy_->setTextVisible(false);
    rebuildBusy_->hide();
    top->addWidget(rebuildBusy_);
    layout->addLayout(top);
    auto* pickB = new QHBoxLayout;
    cellBBox_ = new QComboBox;
    // The first item carries no data. The activated handler turns its invalid data into no cell B.
    cellBBox_->addItem(tr("нет"));
    cellBBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    pickB->addWidget(new QLabel(tr("Сравнить с ячейкой B:")));
    pickB->addWidget(cellBBox_);
    pickB->addStretch();
    layout->addLayout(pickB);
    // `activated` fires on the user's choice only. SelectCellB's own setCurrentIndex therefore
    // does not come back here.
    connect(cellBBox_, &QComboBox::activated, this, [this](int item) {
        const QVariant value = cellBBox_->itemData(item);
        SelectCellB(value.isValid() ? std::optional(static_cast<std::size_t>(value.toULongLong()))
                                    : std::nullopt);
    });
    AddViews(layout);
    AddPlayerControls(layout);
    return panel;
}

ExplorerWindow::ViewColumn ExplorerWindow::AddViewColumn(const QString& readoutName)
{
    // One column of views on one time axis, their scales beside them in the same rows.
    ViewColumn column;
    // Row 0 is the ruler. Rows 1 to 3 are the waveform, the quality timeline and the spectrogram,
    // each with its scale in column 0, and the spectrogram's colour bar sits in column 2. Row 4
    // holds the unit label and the readout.
    column.panel = new QWidget;
    column.waveform = new WaveformView;
    column.timeline = new QualityTimeline;
    column.spectrogram = new SpectrogramView;
    column.ruler = new TimeRuler;
    auto* grid = new QGridLayout(column.panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(4);
    grid->addWidget(column.ruler, 0, 1);
    // Each scale asks its view for ticks through the captured pointer whenever it draws, so it
    // follows that view's zoom.
    grid->addWidget(
        new SideScale([w = column.waveform] { return AmplitudeTicks(*w); }, Qt::AlignRight), 1, 0);
    grid->addWidget(column.waveform, 1, 1);
    grid->addWidget(
        new SideScale([t = column.timeline] { return QualityTicks(*t); }, Qt::AlignRight), 2, 0);
    grid->addWidget(column.timeline, 2, 1);
    grid->addWidget(
        new SideScale([s = column.spectrogram] { return FrequencyTicks(*s); }, Qt::AlignRight), 3,
        0);
    grid->addWidget(column.spectrogram, 3, 1);
    grid->addWidget(new ColourBar(column.spectrogram), 3, 2);
    // The waveform and spectrogram share the height equally, and the timeline gets a third of
    // either.
    grid->setRowStretch(1, 3);
    grid->setRowStretch(2, 1);
    grid->setRowStretch(3, 3);
    grid->setColumnStretch(1, 1);
    grid->addWidget(new QLabel(tr("кГц")), 4, 0);
    column.readout = new QLabel;
    column.readout->setObjectName(readoutName);
    column.readout->setMinimumHeight(column.readout->fontMetrics().height());
    // A long readout is cut rather than widening its column: A and B keep the same width.
    column.readout->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    grid->addWidget(column.readout, 4, 1, 1, 2);
    // Parented to the window, so it lives as long as the views it reads.
    column.readouts = new CompareReadout(
        column.waveform, column.spectrogram, column.timeline, column.readout, this);
    // The waveform leads: the ruler, the timeline and the spectrogram follow its zoom and scroll.
    connect(column.waveform, &WaveformView::ViewChanged, this,
        [ruler = column.ruler, timeline = column.timeline, spectrogram = column.spectrogram](
            std::size_t first, std::size_t count) {
            ruler->SetView(first, count);
            timeline->SetView(first, count);
            spectrogram->SetView(first, count);
        });
    return column;
}

void ExplorerWindow::AddViews(QVBoxLayout* layout)
{
    // Cell A on the left, cell B beside it when there is one. A's views are made first, so that
    // they are the window's first of each kind.
    a_ = AddViewColumn("readout");
    // B's column is built like A's but stays hidden until OnRebuiltB shows it.
    b_ = AddViewColumn("readoutB");
    labelA_ = new QLabel;
    labelB_ = new QLabel;
    // A long name is cut rather than widening its column: A and B get the same width.
    for (QLabel* label : { labelA_, labelB_ })
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Box layouts give a hidden column no room, so A alone has the whole width.
    auto* views = new QHBoxLayout;
    auto* columnA = new QVBoxLayout;
    columnA->addWidget(labelA_);
    columnA->addWidget(a_.panel, 1);
    auto* columnB = new QVBoxLayout;
    columnB->addWidget(labelB_);
    columnB->addWidget(b_.panel, 1);
    views->addLayout(columnA, 1);
    views->addLayout(columnB, 1);
    for (QWidget* w : std::initializer_list<QWidget*> { labelA_, labelB_, b_.panel })
        w->hide();
    layout->addLayout(views, 1);
    // The two waveforms show the same stretch, and a click or a selection on one is on both.
    // Only between two shown signals of one length: emptying one (a new cell, a new B) must not
    // shrink the other's view to nothing.
    const auto mirror = [this](WaveformView* from, WaveformView* to) {
        // Mirroring only between two signals of one length keeps a click or view change on one
        // from being copied as positions that mean nothing in the other.
        connect(from, &WaveformView::ViewChanged, this,
            [from, to](std::size_t first, std::size_t count) {
                if (!to->Source().empty() && to->Source().size() == from->Source().size())
                    to->SetView(first, count);
            });
    };
    mirror(a_.waveform, b_.waveform);
    mirror(b_.waveform, a_.waveform);
    for (WaveformView* view : { a_.waveform, b_.waveform }) {
        connect(view, &WaveformView::Clicked, this, &ExplorerWindow::OnPointClicked);
        connect(view, &WaveformView::Selected, this, &ExplorerWindow::OnRangeSelected);
        // The play-head is recomputed whenever either view moves, so it stays drawn where it
        // belongs.
        connect(view, &WaveformView::ViewChanged, this, &ExplorerWindow::UpdatePlayHead);
    }
}

void ExplorerWindow::AddPlayerControls(QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    auto* playSource = new QPushButton(tr("Исходный"));
    auto* playA = new QPushButton(tr("Ячейка A"));
    auto* playB = new QPushButton(tr("Ячейка B"));
    auto* toggle = new QPushButton(tr("Переключить (S)"));
    auto* stop = new QPushButton(tr("Стоп (пробел)"));
    auto* zoom = new QPushButton(tr("Показать выделение"));
    for (QPushButton* b : { playSource, playA, playB, toggle, stop, zoom })
        row->addWidget(b);
    playerLabel_ = new QLabel;
    row->addWidget(playerLabel_, 1);
    layout->addLayout(row);
    // Made here, before BuildMenus runs, because the menus connect to it.
    player_ = new AbPlayer(this);
    // A signal's button plays it, or switches to it at the same position while playing.
    auto choose = [this](Track track) {
        // Switching keeps playing at the same position. Starting from stopped goes through Play,
        // which may refuse with a message.
        if (player_->Playing()) {
            player_->Select(track);
            return;
        }
        const QString refusal = Play(track);
        if (!refusal.isEmpty())
            QMessageBox::warning(this, windowTitle(), refusal);
    };
    connect(playSource, &QPushButton::clicked, this, [choose] { choose(Track::Source); });
    connect(playA, &QPushButton::clicked, this, [choose] { choose(Track::A); });
    connect(playB, &QPushButton::clicked, this, [choose] { choose(Track::B); });
    connect(toggle, &QPushButton::clicked, player_, &AbPlayer::Toggle);
    connect(stop, &QPushButton::clicked, player_, &AbPlayer::Stop);
    connect(zoom, &QPushButton::clicked, this, &ExplorerWindow::ZoomToSelection);
    connect(player_, &AbPlayer::StateChanged, this, &ExplorerWindow::UpdatePlayerLabel);
    // Window-wide keys, whatever has focus: a letter typed into the table would otherwise start
    // its search and move to another row. S is taken only while playing, the space bar only
    // when there is something to play, so that otherwise they do what they always do.
    switchKey_ = new QShortcut(QKeySequence(Qt::Key_S), this);
    // Both keys are created disabled. UpdatePlayerLabel turns them on according to the player's
    // state.
    playKey_ = new QShortcut(QKeySequence(Qt::Key_Space), this);
    for (QShortcut* key : { switchKey_, playKey_ }) {
        key->setContext(Qt::WindowShortcut);
        key->setEnabled(false);
    }
    connect(switchKey_, &QShortcut::activated, player_, &AbPlayer::Toggle);
    connect(playKey_, &QShortcut::activated, this, &ExplorerWindow::PlayOrStop);
    // The play-head follows what is heard; the sound itself is fed on the player's thread, so
    // nothing drawn here can make it stutter.
    auto* tick = new QTimer(this);
    // Forty milliseconds is twenty-five updates a second. The timer always runs, but each tick
    // only redraws while the player is playing.
    tick->start(40);
    connect(tick, &QTimer::timeout, this, [this] {
        if (player_->Playing()) {
            UpdatePlayerLabel();
            UpdatePlayHead();
        }
    });
}

void ExplorerWindow::RemoveSelectedFiles()
{
    // Does nothing while a sweep runs.
    if (Running())
        return;
    // Rows are walked from the last, so removing one does not shift the indices still to be
    // visited. Rows of files_ and entries of sources_ share the same index.
    for (int row = files_->rowCount() - 1; row >= 0; --row)
        if (files_->item(row, 0)->isSelected()) {
            // Forget drops a read still queued. A read already under way is ignored when it
            // arrives, because its id is gone.
            reader_.Forget(sources_[static_cast<std::size_t>(row)].id);
            files_->removeRow(row);
            sources_.erase(sources_.begin() + row);
        }
    // Removing a file still being read may leave nothing to wait for, and a waiting start then
    // begins.
    StartIfWaiting();
}

void ExplorerWindow::AddPaths(const QStringList& paths)
{
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            // As the command line lists a folder. One that cannot be read adds nothing.
            std::vector<std::filesystem::path> found;
            // A folder that cannot be listed throws dctlab::Error, which is caught and ends up
            // adding nothing.
            try {
                found = dctlab::WavFilesInFolder(QFile::encodeName(path).toStdString());
            } catch (const dctlab::Error&) {
            }
            for (const auto& file : found)
                AddFile(QFile::decodeName(QByteArray(file.c_str())));
        } else {
            AddFile(path);
        }
    }
}

void ExplorerWindow::AddFile(const QString& path)
{
    // Paths are compared as strings, so a path is added once however often it is dropped or typed.
    for (const SourceFile& s : sources_)
        if (s.path == path)
            return;
    const int row = files_->rowCount();
    files_->insertRow(row);
    files_->setItem(row, 0, new QTableWidgetItem(QFileInfo(path).fileName()));
    files_->item(row, 0)->setToolTip(path);
    files_->setItem(row, 4, new QTableWidgetItem(tr("читается…")));
    // Ids only grow, so a reading that arrives for a removed file can never match a newer one.
    const std::uint64_t id = nextId_++;
    sources_.push_back({ id, path, true, nullptr });
    // The row shows its reading state until OnFileRead replaces it.
    reader_.Read(id, path);
}

bool ExplorerWindow::Reading() const
{
    return std::ranges::any_of(sources_, [](const SourceFile& s) { return s.reading; });
}

void ExplorerWindow::OnFileRead(const SourceReading& reading)
{
    const auto found = std::ranges::find(sources_, reading.id, &SourceFile::id);
    // The id is looked up rather than the row, since rows may have been removed while the file was
    // read.
    if (found == sources_.end())
        return; // removed meanwhile
    const int row = static_cast<int>(found - sources_.begin());
    found->reading = false;
    found->store = reading.store;
    ShowReading(row, reading);
    // Only a file read whole can be linked to results opened from a CSV.
    if (found->store)
        LinkSweptStore(found->path, found->store);
    // The last file read may release a start that was waiting for it.
    StartIfWaiting();
}

void ExplorerWindow::ShowReading(int row, const SourceReading& reading)
{
    auto set = [&](int column, const QString& text) {
        files_->setItem(row, column, new QTableWidgetItem(text));
    };
    if (!reading.store) {
        // The whole reason, on as many lines as it takes.
        const QString reason = CoreMessageText(reading.error.toStdString());
        set(4, reason);
        // The refusal is shown in dark red, with the same text as its tooltip. The row grows to
        // fit it when the text runs to several lines.
        files_->item(row, 4)->setForeground(Qt::darkRed);
        files_->item(row, 4)->setToolTip(reason);
        files_->resizeRowToContents(row);
        return;
    }
    // A zero sample rate shows a dash instead of a duration. A zero peak shows as silence rather
    // than a level in dB.
    const dctlab::RecordingFigures& figures = reading.figures;
    set(1, reading.sampleRate ? MinutesAndTenths(figures.seconds) : QString("—"));
    set(2, QString::number(reading.sampleRate) + tr(" Гц"));
    set(3, figures.peak ? QString::number(figures.peakDb, 'f', 1) + tr(" дБ") : tr("тишина"));
    set(4, tr("принят"));
}

void ExplorerWindow::SetGrid(const std::vector<int>& blocks, const std::vector<int>& targets,
    const std::vector<dctlab::Archiver>& archivers)
{
    // Checks exactly the listed values and clears the rest. A listed value with no checkbox is
    // ignored.
    for (auto& [block, box] : blockBoxes_)
        box->setChecked(std::ranges::find(blocks, block) != blocks.end());
    for (auto& [target, box] : targetBoxes_)
        box->setChecked(std::ranges::find(targets, target) != targets.end());
    for (auto& [archiver, box] : archiverBoxes_)
        box->setChecked(std::ranges::find(archivers, archiver) != archivers.end());
}

bool ExplorerWindow::Run()
{
    // True means started or waiting to start; false means refused or already running. A second Run
    // while waiting changes nothing.
    if (phase_ == Phase::Running)
        return false;
    if (startWaiting_)
        return true;
    auto checked = [](const auto& boxes) {
        return std::ranges::any_of(boxes, [](const auto& b) { return b.second->isChecked(); });
    };
    // A file still being read counts, because the start can wait for it. Files that were refused
    // do not count.
    const bool files = std::ranges::any_of(
        sources_, [](const SourceFile& s) { return s.reading || s.store != nullptr; });
    if (!files || !checked(blockBoxes_) || !checked(targetBoxes_)) {
        status_->setText(tr("Нечего запускать: нужны принятые файлы, размер блоков и PSNR."));
        return false;
    }
    // With files still being read or a sweep still running, the start is only noted. OnFileRead,
    // RemoveSelectedFiles and OnFinished take it up through StartIfWaiting.
    if (Reading() || Running()) {
        startWaiting_ = true;
        status_->setText(
            Running() ? tr("Запуск после окончания отмены…") : tr("Запуск после чтения файлов…"));
        UpdateButtons();
        return true;
    }
    return StartNow();
}

dctlab::SweepRequest ExplorerWindow::CheckedRequest() const
{
    dctlab::SweepRequest request;
    // Only files read whole are swept, in the list's order. The archivers may all be unchecked.
    for (const SourceFile& s : sources_)
        if (s.store) {
            request.files.push_back(EncodedPath(s.path));
            request.stores.push_back(s.store);
        }
    for (auto& [block, box] : blockBoxes_)
        if (box->isChecked())
            request.blocks.push_back(block);
    for (auto& [target, box] : targetBoxes_)
        if (box->isChecked())
            request.targets.push_back(target);
    for (auto& [archiver, box] : archiverBoxes_)
        if (box->isChecked())
            request.archivers.push_back(archiver);
    return request;
}

void ExplorerWindow::ClearResults()
{
    // The pending rebuild of A is cancelled so that its result, made from the cleared cells, never
    // arrives.
    rebuilder_.Cancel();
    rebuildBusy_->hide();
    ClearComparison();
    cellLabel_->setText(tr("Выберите ячейку в таблице или на графике."));
    cells_.clear();
    selected_.reset();
    cellB_.reset();
    // Only the first "no B" item, which has no data, is kept in the B list.
    while (cellBBox_->count() > 1)
        cellBBox_->removeItem(1);
    results_->setRowCount(0);
}

bool ExplorerWindow::StartNow()
{
    startWaiting_ = false;
    const dctlab::SweepRequest request = CheckedRequest();
    // Checked again because, while the start waited, files may have been refused or removed and
    // boxes unchecked.
    if (request.files.empty() || request.blocks.empty() || request.targets.empty()) {
        status_->setText(tr("Нечего запускать: нужны принятые файлы, размер блоков и PSNR."));
        UpdateButtons();
        return false;
    }
    ClearResults();
    // The swept files and stores are taken from the request itself. A cell's key.file then indexes
    // them whatever the file list does later.
    sweptStores_ = request.stores;
    sweptFiles_ = request.files;
    work_ = dctlab::PlannedSweepWork(request);
    total_ = dctlab::SweepCells(request).size();
    finished_ = 0;
    sweepTimer_.start();
    phase_ = Phase::Running;
    progress_->setMaximum(static_cast<int>(total_));
    UpdateProgress();
    RebuildChart();
    status_->setText(tr("Выполняется…"));
    // A start the runner refuses leaves no sweep running, so the phase goes back to None and no
    // Finished is waited for.
    const bool started = runner_.Start(request);
    if (!started)
        phase_ = Phase::None;
    UpdateButtons();
    return started;
}

void ExplorerWindow::StartIfWaiting()
{
    if (startWaiting_ && !Running() && !Reading())
        StartNow();
}

void ExplorerWindow::Cancel()
{
    // A waiting start is simply dropped. A running sweep is asked to stop and stays Cancelling
    // until OnFinished reports it.
    if (startWaiting_) {
        startWaiting_ = false;
        if (!Running())
            status_->setText(tr("Запуск отменён"));
    } else if (phase_ == Phase::Running) {
        runner_.Cancel();
        phase_ = Phase::Cancelling;
        status_->setText(tr("Отмена…"));
        UpdateProgress();
    }
    UpdateButtons();
}

void ExplorerWindow::UpdateButtons()
{
    // One of the two always answers: Run while a sweep stops starts the next once it has.
    run_->setEnabled(!startWaiting_ && phase_ != Phase::Running);
    cancel_->setEnabled(startWaiting_ || phase_ == Phase::Running);
    runAction_->setEnabled(run_->isEnabled());
    cancelAction_->setEnabled(cancel_->isEnabled());
}

void ExplorerWindow::OnCell(const dctlab::SweepCell& cell)
{
    // A cell's index is its place in cells_. The table's UserRole and the B list's item data both
    // keep this index.
    const std::size_t index = cells_.size();
    cells_.push_back(cell);
    ++finished_;
    // Feeds the remaining-time estimate that UpdateProgress shows.
    work_.Finished(cell.key.file, cell.key.targetPsnr);
    AddResultRow(index);
    UpdateProgress();
    // Cells come faster than a chart is built: the chart catches up once per interval, so a
    // sweep builds it a bounded number of times rather than once per cell over all cells.
    if (!chartTimer_->isActive())
        chartTimer_->start();
}

void ExplorerWindow::AddResultRow(std::size_t index)
{
    const dctlab::SweepCell& cell = cells_[index];
    const bool sorting = results_->isSortingEnabled();
    // Sorting is off while the row is filled. Otherwise each item set could move the row mid-fill
    // and later items would land in another row.
    results_->setSortingEnabled(false);
    const int row = results_->rowCount();
    results_->insertRow(row);
    const std::vector<std::string> texts = dctlab::SweepRowTexts(cell);
    // Computed once per process: the position of the "verified" column among SweepColumns.
    static const std::size_t verifiedColumn = static_cast<std::size_t>(
        std::ranges::find(dctlab::SweepColumns(), "verified") - dctlab::SweepColumns().begin());
    for (std::size_t c = 0; c < texts.size(); ++c) {
        auto* item = new QTableWidgetItem;
        // The file column shows only the file's display name, not its whole path.
        QString text = c == dctlab::kSweepFileColumn
            ? QString::fromStdString(dctlab::DisplayName(cell.file.filename()))
            : QString::fromStdString(texts[c]);
        if (c == verifiedColumn)
            text = texts[c] == "true" ? tr("да", "verified") : tr("нет", "verified");
        // Numbers sort as numbers; whole ones stay whole.
        bool whole = false, number = false;
        // For example, "12" is stored as an integer, "29.96" as a double, and text stays text. The
        // file column is always text, even for a name made of digits.
        const qlonglong integer = text.toLongLong(&whole);
        const double value = text.toDouble(&number);
        if (c != dctlab::kSweepFileColumn && whole)
            item->setData(Qt::DisplayRole, integer);
        else if (c != dctlab::kSweepFileColumn && number)
            item->setData(Qt::DisplayRole, value);
        else
            item->setText(text);
        results_->setItem(row, static_cast<int>(c), item);
    }
    results_->item(row, 0)->setData(Qt::UserRole, static_cast<qulonglong>(index));
    // A cell that missed its target is tinted across the whole row, with a tooltip saying why.
    if (dctlab::RdTargetMissed(cell))
        for (int c = 0; c < results_->columnCount(); ++c) {
            results_->item(row, c)->setBackground(QColor(0xFF, 0xE8, 0xCC));
            results_->item(row, c)->setToolTip(
                tr("цель не достигнута: все индексы 0, PSNR выше цели"));
        }
    results_->setSortingEnabled(sorting);
    // Every cell is offered as B, in arrival order, with its index as the item's data.
    cellBBox_->addItem(CellName(index), static_cast<qulonglong>(index));
}

void ExplorerWindow::OnFinished(const dctlab::SweepSummary& summary, const QString& error)
{
    // An error wins over a stop, and a stop over a normal finish.
    phase_ = !error.isEmpty() ? Phase::Failed
        : summary.stopped     ? Phase::Cancelled
                              : Phase::Finished;
    // A rebuild still pending on the timer is done now, so the chart holds every cell at once.
    if (chartTimer_->isActive()) {
        chartTimer_->stop();
        RebuildChart();
    }
    // Whole headers and figures, once: fitting them while cells arrive would cost each cell.
    results_->resizeColumnsToContents();
    UpdateProgress();
    UpdateButtons();
    if (!error.isEmpty())
        status_->setText(CoreMessageText(error.toStdString()));
    else if (summary.stopped)
        status_->setText(
            tr("Отменено: готово ячеек %1 из %2").arg(summary.done).arg(summary.cells));
    else
        status_->setText(tr("Готово: ячеек %1, пропущено %2, сбоев архиваторов %3")
                             .arg(summary.done)
                             .arg(summary.skipped)
                             .arg(summary.archiverFailures));
    // Reported before a waiting start runs, so a listener sees this sweep end before the next
    // begins.
    emit SweepFinished();
    StartIfWaiting();
}

void ExplorerWindow::UpdateProgress()
{
    // %v and %m in the formats below are QProgressBar's placeholders for this value and the
    // maximum.
    progress_->setValue(static_cast<int>(finished_));
    switch (phase_) {
    case Phase::None:
        progress_->setFormat(QString());
        return;
    case Phase::Running: {
        QString left = "—";
        // When no estimate can be made yet, a dash is shown instead of a time.
        if (const auto seconds = work_.Left(std::chrono::milliseconds(sweepTimer_.elapsed())))
            left = MinutesAndSeconds(seconds->count());
        progress_->setFormat(tr("ячеек: %v из %m, осталось %1").arg(left));
        return;
    }
    case Phase::Cancelling:
        progress_->setFormat(tr("ячеек: %v из %m, отмена…"));
        return;
    case Phase::Finished:
        progress_->setFormat(tr("ячеек: %v из %m, готово"));
        return;
    case Phase::Cancelled:
        progress_->setFormat(tr("ячеек: %v из %m, отменено"));
        return;
    case Phase::Failed:
        progress_->setFormat(tr("ячеек: %v из %m, прервано ошибкой"));
        return;
    }
}

void ExplorerWindow::RebuildChart()
{
    // An explicit rebuild covers a pending timed one, so the timer is stopped.
    chartTimer_->stop();
    // The curves are kept so that hovering and clicking find the very points drawn, without
    // recomputing.
    curves_ = dctlab::RdCurves(cells_, view_.measure, view_.axes, view_.perFile);
    QChart* old = chartView_->chart();
    QChart* chart = dctlab::NewRdChart(cells_, view_,
        cells_.empty()
            ? tr("Нет ячеек")
            : dctlab::RdTitle(cells_, view_.axes.y) + " — " + dctlab::RdMeasureName(view_.measure));
    chartView_->setChart(chart);
    // Deleted later: the chart may be rebuilt from one of its own series' signals.
    if (old)
        old->deleteLater();
    // Series indices belong to this chart, so the points are connected afresh after each rebuild.
    ConnectChartPoints(chart);
    MarkSelectedOnChart();
}

void ExplorerWindow::ConnectChartPoints(QChart* chart)
{
    const QList<QAbstractSeries*> series = chart->series();
    for (int i = 0; i < series.size(); ++i) {
        auto* xy = qobject_cast<QScatterSeries*>(series[i]);
        // Only scatter series tied to a curve answer hover and click.
        if (!xy || !dctlab::RdCurveOfSeries(xy))
            continue;
        // The series' index is captured. ChartPointAt maps it back to the series, and through that
        // to its curve.
        connect(xy, &QXYSeries::hovered, this, [this, i](const QPointF& point, bool state) {
            if (state)
                HoverChartPoint(i, point);
            else
                QToolTip::hideText();
        });
        connect(xy, &QXYSeries::clicked, this,
            [this, i](const QPointF& point) { ClickChartPoint(i, point); });
    }
}

void ExplorerWindow::MarkSelectedOnChart()
{
    QChart* chart = chartView_->chart();
    if (!chart)
        return;
    std::optional<QPointF> mark;
    if (selected_) {
        // The first match wins. For example, after a click on a mean curve, a cell that lies on
        // both its file's curve and the mean is marked on the mean.
        const auto& curves = curves_; // as the chart was built: hovering computes nothing
        // The kind of curve clicked first (a single file's or a mean's), else any.
        for (const bool wanted : { markOnFileCurve_, !markOnFileCurve_ })
            for (const auto& curve : curves)
                for (const auto& p : curve.points)
                    if (!mark && curve.file.has_value() == wanted
                        && std::ranges::find(p.cells, *selected_) != p.cells.end())
                        mark = dctlab::RdChartPosition(p, view_.axes.y);
    }
    dctlab::MarkRdChart(chart, mark);
}

std::optional<dctlab::RdPoint> ExplorerWindow::ChartPointAt(int seriesIndex, QPointF point) const
{
    const QChart* chart = chartView_->chart();
    if (!chart || seriesIndex < 0 || seriesIndex >= chart->series().size())
        return std::nullopt;
    const auto curve = dctlab::RdCurveOfSeries(chart->series().at(seriesIndex));
    const auto& curves = curves_; // as the chart was built: hovering computes nothing
    if (!curve || *curve >= curves.size())
        return std::nullopt;
    const dctlab::RdPoint* nearest = nullptr;
    // Chooses the point of the curve nearest the given position by squared distance in chart
    // coordinates.
    double nearestDistance = INFINITY;
    for (const auto& p : curves[*curve].points) {
        const QPointF d = dctlab::RdChartPosition(p, view_.axes.y) - point;
        const double distance = QPointF::dotProduct(d, d);
        if (distance < nearestDistance) {
            nearest = &p;
            nearestDistance = distance;
        }
    }
    // A point whose first cell is no longer in cells_, as after results were cleared, gives
    // nothing.
    if (!nearest || nearest->cells.empty() || nearest->cells.front() >= cells_.size())
        return std::nullopt;
    return *nearest;
}

std::optional<std::size_t> ExplorerWindow::CellAtChartPoint(int seriesIndex, QPointF point) const
{
    const auto p = ChartPointAt(seriesIndex, point);
    return p ? std::optional(p->cells.front()) : std::nullopt;
}

void ExplorerWindow::HoverChartPoint(int seriesIndex, QPointF point)
{
    const auto p = ChartPointAt(seriesIndex, point);
    if (!p)
        return;
    const dctlab::SweepCell& first = cells_[p->cells.front()];
    QStringList lines;
    // A point made from one cell names its file. A point made from several gives how many files it
    // averages.
    lines << (p->cells.size() == 1
            ? tr("%1: блок %2, цель %3 дБ")
                  .arg(QString::fromStdString(dctlab::DisplayName(first.file.filename())))
                  .arg(p->block)
                  .arg(p->targetPsnr)
            : tr("среднее %1 файлов: блок %2, цель %3 дБ")
                  .arg(p->cells.size())
                  .arg(p->block)
                  .arg(p->targetPsnr));
    lines << dctlab::RdPointFigures(cells_, *p, view_.measure);
    if (p->targetMissed)
        lines << tr("цель не достигнута: все индексы 0, PSNR выше цели");
    QToolTip::showText(QCursor::pos(), lines.join('\n'), chartView_);
}

void ExplorerWindow::ClickChartPoint(int seriesIndex, QPointF point)
{
    const auto cell = CellAtChartPoint(seriesIndex, point);
    if (!cell)
        return;
    const auto curve = dctlab::RdCurveOfSeries(chartView_->chart()->series().at(seriesIndex));
    const auto& curves = curves_; // as the chart was built: hovering computes nothing
    // SelectCell clears markOnFileCurve_, so the kind of curve clicked is set after it, and the
    // mark is placed again.
    SelectCell(*cell);
    markOnFileCurve_ = curve && *curve < curves.size() && curves[*curve].file.has_value();
    MarkSelectedOnChart();
    // The comparison tab is found as the parent of cellLabel_, whose panel is that tab's page.
    tabs_->setCurrentIndex(tabs_->indexOf(cellLabel_->parentWidget()));
}

void ExplorerWindow::SetMeasure(dctlab::RdMeasure measure)
{
    // Goes through the combo box, so the chosen handler updates view_ and rebuilds the chart.
    measureBox_->setCurrentIndex(measureBox_->findData(static_cast<int>(measure)));
}

void ExplorerWindow::SetChartAxes(dctlab::RdAxes axes)
{
    xBox_->setCurrentIndex(xBox_->findData(static_cast<int>(axes.x)));
    yBox_->setCurrentIndex(yBox_->findData(static_cast<int>(axes.y)));
}

void ExplorerWindow::SetPerFileCurves(bool shown)
{
    perFileBox_->setChecked(shown);
}

void ExplorerWindow::SelectCell(std::size_t index)
{
    // An index past the cells is ignored.
    if (index >= cells_.size())
        return;
    selected_ = index;
    SelectResultRow(index);
    markOnFileCurve_ = false;
    MarkSelectedOnChart();
    const dctlab::SweepCell& cell = cells_[index];
    // The previous cell's signals leave the views before the new one is rebuilt, so they are never
    // shown under the new label.
    ClearComparison();
    const auto store = cell.key.file < sweptStores_.size() ? sweptStores_[cell.key.file] : nullptr;
    if (!store) {
        // Results opened from a file whose recording is not (or not yet) read, or has changed.
        cellLabel_->setText(tr("%1: нет отсчётов, из которых строилась ячейка (файл не прочитан "
                               "или изменился)")
                                .arg(CellName(index)));
        return;
    }
    cellLabel_->setText(tr("%1: блок %2, цель %3 дБ: строится…")
                            .arg(QString::fromStdString(dctlab::DisplayName(cell.file.filename())))
                            .arg(cell.key.block)
                            .arg(cell.key.targetPsnr));
    rebuildBusy_->show();
    // Supersedes any rebuild under way. The busy bar stays until OnRebuilt reports this one.
    rebuilder_.Start(store, cell.key.block, cell.key.targetPsnr);
}

void ExplorerWindow::SelectCellB(std::optional<std::size_t> index)
{
    if (index && *index >= cells_.size())
        return;
    cellB_ = index;
    // No B selects the first item. An index missing from the list leaves the box as it is.
    const int item = index ? cellBBox_->findData(static_cast<qulonglong>(*index)) : 0;
    if (item >= 0)
        cellBBox_->setCurrentIndex(item);
    ClearB();
    StartB();
}

void ExplorerWindow::StartB()
{
    // Needs a chosen B and a shown A. OnRebuilt calls StartB again once A is shown, so a B chosen
    // earlier is built then.
    if (!cellB_ || !selected_ || !shownRestored_)
        return;
    const dctlab::SweepCell& a = cells_[*selected_];
    const dctlab::SweepCell& b = cells_[*cellB_];
    labelB_->show();
    // B must come from A's recording, since the two are compared and switched at the same sample.
    if (b.key.file != a.key.file) {
        labelB_->setText(tr("B: %1 — другой файл, сравнивать не с чем").arg(CellName(*cellB_)));
        return;
    }
    labelB_->setText(tr("B: %1: строится…").arg(CellName(*cellB_)));
    rebuildBusy_->show();
    // B is rebuilt from the store A shows, not from the swept stores.
    rebuilderB_.Start(shownStore_, b.key.block, b.key.targetPsnr);
}

void ExplorerWindow::ClearB()
{
    rebuilderB_.Cancel();
    // Stopped before the signals change. The player is then given A alone again, so it no longer
    // reads B when B's signal goes below.
    player_->Stop();
    if (shownStore_)
        player_->SetSignals(shownStore_->SourceWords, *shownRestored_, {},
            static_cast<int>(dctlab::HeaderFormat(shownStore_->SourceHeader).sampleRate));
    b_.spectrogram->SetSignals({}, {}, 0);
    b_.waveform->SetSignals({}, {});
    b_.timeline->SetQuality(nullptr);
    b_.readout->clear();
    // Only now, with nothing showing it, may B's signal go.
    shownRestoredB_.reset();
    for (QWidget* w : std::initializer_list<QWidget*> { labelB_, b_.panel })
        w->hide();
    labelA_->setVisible(false);
    UpdatePlayerLabel();
}

void ExplorerWindow::OnRebuiltB(std::shared_ptr<const dctlab::SampleStore> store,
    std::shared_ptr<const dctlab::D1SInt> restored,
    std::shared_ptr<const dctlab::SegmentalSnr> quality, const QString& error)
{
    // The busy bar stays up while either rebuild is still under way, as Rebuilding reports.
    rebuildBusy_->setVisible(Rebuilding());
    // Dropped when B was cleared, A is gone, or A changed since (a different store).
    if (!cellB_ || !shownRestored_ || store != shownStore_)
        return;
    if (!restored) {
        labelB_->setText(tr("B: %1").arg(error));
        return;
    }
    player_->Stop();
    // A's stretch and selection are copied, so B opens on the same passage.
    const std::size_t first = a_.waveform->First(), count = a_.waveform->Count();
    const auto selection = a_.waveform->Selection();
    const dctlab::SweepCell& b = cells_[*cellB_];
    const int rate = ShowInColumn(b_, store, restored, std::move(quality), b.key.block);
    b_.waveform->SetView(first, count);
    b_.waveform->SetSelection(selection.first, selection.second);
    // The player is stopped above before it gets the new pair. B's earlier signal is released only
    // after this.
    player_->SetSignals(store->SourceWords, *shownRestored_, *restored, rate);
    shownRestoredB_ = std::move(restored);
    labelA_->setText(tr("A: %1").arg(CellName(*selected_)));
    labelB_->setText(tr("B: %1, шаг %2, PSNR %3 дБ")
                         .arg(CellName(*cellB_))
                         .arg(b.step)
                         .arg(b.psnrDb, 0, 'f', 2));
    for (QWidget* w : std::initializer_list<QWidget*> { labelA_, labelB_, b_.panel })
        w->show();
    UpdatePlayHead();
    UpdatePlayerLabel();
}

int ExplorerWindow::ShowInColumn(const ViewColumn& column,
    const std::shared_ptr<const dctlab::SampleStore>& store,
    const std::shared_ptr<const dctlab::D1SInt>& restored,
    std::shared_ptr<const dctlab::SegmentalSnr> quality, int block)
{
    const int rate = static_cast<int>(dctlab::HeaderFormat(store->SourceHeader).sampleRate);
    column.ruler->SetRate(rate);
    column.readouts->SetRate(rate);
    column.timeline->SetQuality(std::move(quality));
    // The spectrogram takes the signals before the waveform's view reaches it, and its pictures
    // keep them alive while they are computed off this thread.
    const auto owner = std::make_shared<const std::pair<std::shared_ptr<const dctlab::SampleStore>,
        std::shared_ptr<const dctlab::D1SInt>>>(store, restored);
    column.spectrogram->SetSignals(store->SourceWords, *restored, rate, owner);
    column.waveform->SetSignals(store->SourceWords, *restored);
    column.waveform->SetCodedLength(dctlab::CodedLength(store->SourceWords.size(), block));
    return rate;
}

QString ExplorerWindow::CellName(std::size_t index) const
{
    const dctlab::SweepCell& cell = cells_[index];
    return tr("%1: блок %2, цель %3 дБ")
        .arg(QString::fromStdString(dctlab::DisplayName(cell.file.filename())))
        .arg(cell.key.block)
        .arg(cell.key.targetPsnr);
}

void ExplorerWindow::SelectResultRow(std::size_t index)
{
    for (int row = 0; row < results_->rowCount(); ++row)
        if (results_->item(row, 0)->data(Qt::UserRole).toULongLong() == index) {
            const QSignalBlocker block(results_);
            results_->selectRow(row);
        }
}

void ExplorerWindow::OnRebuilt(std::shared_ptr<const dctlab::SampleStore> store,
    std::shared_ptr<const dctlab::D1SInt> restored,
    std::shared_ptr<const dctlab::SegmentalSnr> quality, const QString& error)
{
    rebuildBusy_->setVisible(Rebuilding());
    if (!selected_)
        return;
    if (!restored) {
        ClearComparison();
        cellLabel_->setText(error);
        return;
    }
    const dctlab::SweepCell& cell = cells_[*selected_];
    player_->Stop();
    const int rate = ShowInColumn(a_, store, restored, std::move(quality), cell.key.block);
    player_->SetSignals(store->SourceWords, *restored, {}, rate);
    // A new cell plays from the view's start rather than from a point clicked in the old one.
    playPoint_.reset();
    // Only now, with nothing showing them, may the previous signals go.
    shownStore_ = std::move(store);
    shownRestored_ = std::move(restored);
    cellLabel_->setText(tr("%1: блок %2, цель %3 дБ, шаг %4, PSNR %5 дБ, SNR %6 дБ")
                            .arg(QString::fromStdString(dctlab::DisplayName(cell.file.filename())))
                            .arg(cell.key.block)
                            .arg(cell.key.targetPsnr)
                            .arg(cell.step)
                            .arg(cell.psnrDb, 0, 'f', 2)
                            .arg(cell.snrDb, 0, 'f', 2));
    UpdatePlayerLabel();
    StartB();
}

void ExplorerWindow::ClearComparison()
{
    // Cancels only B's rebuild. Callers that replace A cancel A's rebuild themselves or start a
    // new one.
    rebuilderB_.Cancel();
    player_->Stop();
    // The player and every view are emptied before the held signals are released below, so nothing
    // reads a signal after it goes.
    player_->SetSignals({}, {}, {}, 0);
    a_.waveform->SetSignals({}, {});
    a_.spectrogram->SetSignals({}, {}, 0);
    b_.waveform->SetSignals({}, {});
    b_.spectrogram->SetSignals({}, {}, 0);
    a_.timeline->SetQuality(nullptr);
    b_.timeline->SetQuality(nullptr);
    a_.readout->clear();
    b_.readout->clear();
    for (QWidget* w : std::initializer_list<QWidget*> { labelA_, labelB_, b_.panel })
        w->hide();
    shownStore_.reset();
    shownRestored_.reset();
    shownRestoredB_.reset();
    playPoint_.reset();
    UpdatePlayerLabel();
}

PlayRange ExplorerWindow::RangeToPlay() const
{
    const auto [begin, end] = a_.waveform->Selection();
    // A selection loops. For example, a selection from 1000 to 5000 gives start 1000 with a loop
    // over [1000, 5000).
    if (end > begin)
        return { begin, begin, end };
    const std::size_t first = a_.waveform->First();
    // A clicked point is used only while it lies in the view. For example, point 7000 in a view of
    // 4000 samples from 6000 gives start 7000. Otherwise play starts at the view's first sample.
    if (playPoint_ && *playPoint_ >= first && *playPoint_ < first + a_.waveform->Count())
        return { *playPoint_ };
    return { first };
}

void ExplorerWindow::ZoomToSelection()
{
    const auto [begin, end] = a_.waveform->Selection();
    if (end > begin)
        a_.waveform->SetView(begin, end - begin);
}

void ExplorerWindow::OnPointClicked(std::size_t sample)
{
    // Both selections are cleared, so RangeToPlay goes by the point. While playing, the same track
    // restarts from it.
    playPoint_ = sample;
    a_.waveform->SetSelection(0, 0);
    b_.waveform->SetSelection(0, 0);
    if (player_->Playing())
        Play(player_->Heard());
    UpdatePlayHead();
}

void ExplorerWindow::OnRangeSelected(std::size_t begin, std::size_t end)
{
    a_.waveform->SetSelection(begin, end);
    b_.waveform->SetSelection(begin, end);
    // While playing, the same track restarts along the new selection.
    if (player_->Playing())
        Play(player_->Heard());
    UpdatePlayHead();
}

void ExplorerWindow::PlayOrStop()
{
    if (player_->Playing()) {
        player_->Stop();
        return;
    }
    // Starts with the track last heard. A refusal shows in the player's label, not in a message
    // box.
    const QString refusal = Play(player_->Heard());
    if (!refusal.isEmpty())
        playerLabel_->setText(refusal);
}

void ExplorerWindow::UpdatePlayHead()
{
    std::optional<std::size_t> at;
    if (player_->Playing()) {
        at = player_->PositionSample();
        // When the play-head leaves the view (past its end, or round a loop), the view turns a
        // page to keep it in sight; a view the user moved elsewhere meanwhile stays there.
        const std::size_t first = a_.waveform->First(), count = a_.waveform->Count();
        // For example, with a view of 44100 samples from 0, a head that moves from 44000 to 45000
        // turns the view to start at 45000. A head that was already out of view moves nothing.
        const auto inView
            = [&](std::size_t sample) { return sample >= first && sample < first + count; };
        const std::optional<std::size_t> before = a_.waveform->PlayHead();
        if (before && inView(*before) && !inView(*at))
            a_.waveform->SetView(*at, count);
    } else if (playPoint_ || a_.waveform->Selection().second > a_.waveform->Selection().first)
        at = RangeToPlay().start;
    for (WaveformView* view : { a_.waveform, b_.waveform })
        view->SetPlayHead(at);
    for (SpectrogramView* view : { a_.spectrogram, b_.spectrogram })
        view->SetPlayHead(at);
}

QString ExplorerWindow::Play(Track track)
{
    // Nothing plays while A is still being built. Playing B is refused when A is loaded but B is
    // missing, with the reason depending on whether B is still being built.
    if (rebuilder_.Busy())
        return tr("Ячейка ещё строится");
    if (track == Track::B && player_->Length() > 0 && !player_->HasB())
        return rebuilderB_.Busy() ? tr("Ячейка B ещё строится") : tr("Нет ячейки B: выберите её");
    switch (player_->Play(track, RangeToPlay())) {
    case AbPlayer::Outcome::Playing:
        return {};
    case AbPlayer::Outcome::NoSignals:
        return tr("Нечего играть: выберите ячейку");
    case AbPlayer::Outcome::NoDevice:
        return tr("Нет устройства вывода звука");
    case AbPlayer::Outcome::UnsupportedFormat:
        return tr("Устройство вывода звука не принимает звук %1 Гц, 16 бит, моно")
            .arg(player_->SampleRate());
    case AbPlayer::Outcome::OutputFailed:
        return tr("Не удалось начать вывод звука");
    }
    // Every Outcome returns inside the switch; this only ends the function for the compiler.
    return {};
}

bool ExplorerWindow::ExportTable(const QString& path, bool markdown, QString* error) const
{
    try {
        // Commit runs only after every row is written. Any throw on the way skips it and comes
        // back as the error text.
        dctlab::AtomicOutput out(EncodedPath(path));
        if (markdown) {
            out.Write(dctlab::SweepMarkdown(cells_));
        } else {
            out.Write(dctlab::SweepCsvHeader());
            for (const auto& cell : cells_)
                out.Write(dctlab::SweepCsvRow(cell));
        }
        out.Commit();
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = CoreMessageText(e.what());
        return false;
    }
}

void ExplorerWindow::CopySelection() const
{
    QStringList lines;
    for (int row = 0; row < results_->rowCount(); ++row) {
        QStringList fields;
        bool any = false;
        // A row is copied whole, tab-separated, when any of its items is selected. Rows are joined
        // by newlines in the table's current (sorted) order.
        for (int c = 0; c < results_->columnCount(); ++c) {
            const QTableWidgetItem* item = results_->item(row, c);
            any = any || (item && item->isSelected());
            fields << (item ? item->text() : QString());
        }
        if (any)
            lines << fields.join('\t');
    }
    QApplication::clipboard()->setText(lines.join('\n'));
}

void ExplorerWindow::UpdatePlayerLabel()
{
    // S works only while playing, and the space bar only when signals are loaded. Otherwise both
    // keys keep their usual meaning for the focused widget.
    switchKey_->setEnabled(player_->Playing());
    playKey_->setEnabled(player_->Length() > 0);
    if (!player_->Playing()) {
        playerLabel_->setText(tr("остановлено"));
        UpdatePlayHead();
        return;
    }
    const Track heard = player_->Heard();
    const QString name = heard == Track::Source ? tr("исходный")
        : heard == Track::A                     ? tr("ячейка A")
                                                : tr("ячейка B");
    playerLabel_->setText(
        tr("%1, %2%3")
            .arg(name)
            .arg(MinutesAndTenths(static_cast<double>(player_->PositionMs()) / 1000))
            .arg(RangeToPlay().Loops() ? tr(", по кругу") : QString()));
}

void ExplorerWindow::closeEvent(QCloseEvent* event)
{
    // A sweep still running is cancelled, and waited for when the window goes: its temporary
    // files go with it. A rebuild under way ends unseen.
    startWaiting_ = false;
    runner_.Cancel();
    rebuilder_.Cancel();
    player_->Stop();
    // Stored under the same keys the constructor reads back.
    QSettings settings;
    settings.setValue("explorer/geometry", saveGeometry());
    settings.setValue("explorer/splitter", splitter_->saveState());
    event->accept();
}

void ExplorerWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Any URL is accepted while dragging. dropEvent keeps only the local files.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void ExplorerWindow::dropEvent(QDropEvent* event)
{
    QStringList paths;
    // Non-local URLs are skipped. Folders among the files are expanded by AddPaths.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    AddPaths(paths);
    event->acceptProposedAction();
}
