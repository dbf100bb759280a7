#include "main_window.h"

#include "button_glyphs.h"
#include "ui_main_window.h"

#include "dctlab/report.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <new>
#include <stdexcept>

namespace {

std::filesystem::path ToPath(const QString& fileName)
{
    return std::filesystem::path(QFile::encodeName(fileName).toStdString());
}

std::optional<QString> AskForSourceFile(QWidget* parent, const QString& fileName)
{
    QFileDialog dialog(parent);
    // The filter shows only its description; a typed name need not exist, the read reports it.
    dialog.setNameFilter(QString::fromUtf8("Тестовые файлы (*.wav)"));
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void ShowErrorBox(QWidget* parent, const QString& message)
{
    QMessageBox::critical(parent, QGuiApplication::applicationDisplayName(), message);
}

// The text of the list box's selected item. Open selects an item in both boxes before the
// parameter panel's OK can be pressed, and the boxes keep a selection from then on.
QString SelectedText(const QListWidget* list)
{
    const QList<QListWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty())
        throw std::logic_error("list box without a selection");
    return selected.constFirst()->text();
}

void SetUpListBox(QListWidget* list)
{
    // One 20-pixel item shows in the 25-pixel box; the arrow keys walk through the others.
    for (int row = 0; row < list->count(); ++row)
        list->item(row)->setSizeHint(QSize(0, 20));
    // A single-selection box keeps its selection: Ctrl+click would otherwise clear it.
    QObject::connect(list, &QListWidget::itemSelectionChanged, list, [list] {
        if (list->selectedItems().isEmpty() && list->currentItem())
            list->currentItem()->setSelected(true);
    });
}

// "MS Sans Serif" rarely exists outside Windows. Faces with Arial's metrics come closest to its
// widths; without any of them the system's own fallback applies.
void SubstituteMissingFont()
{
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
        { QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
            QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
            QStringLiteral("Nimbus Sans") });
}

// Labels size themselves to their text: a wider face than the designed one must not crop them.
// They keep their designed size where the text fits.
void FitLabelsToText(QWidget* form)
{
    for (QLabel* label : form->findChildren<QLabel*>()) {
        const int needed = label->sizeHint().width();
        if (needed > label->width())
            label->resize(needed, label->height());
    }
}

void SetButtonFaceBackground(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    widget->setPalette(palette);
}

// For the length of a run: clicks and keys made meanwhile are discarded rather than replayed
// once it ends, where they would switch panels or start another run nobody saw coming.
class InputDuringRun final : public QObject {
public:
    InputDuringRun() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputDuringRun() override
    {
        // What is still queued arrives now, and is eaten.
        QCoreApplication::processEvents();
        QCoreApplication::instance()->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
            return true;
        default:
            return false;
        }
    }
};

} // namespace

// Shows what the run reports on the window's controls.
class TForm1::RunObserver final : public dctlab::RunObserver {
public:
    explicit RunObserver(TForm1& form)
        : form_(form)
        , ui_(*form.ui)
    {
    }

    void SetMaxValue(int value) override { ui_.Gauge1->SetMaxValue(value); }
    int MaxValue() const override { return ui_.Gauge1->MaxValue(); }
    void SetProgress(int value) override { ui_.Gauge1->SetProgress(value); }
    void SetMinValue(int value) override { ui_.Gauge1->SetMinValue(value); }
    void ShowGauge() override
    {
        ui_.Gauge1->show();
        ui_.Gauge1->repaint();
    }
    void StatusLine(const std::string& message) override
    {
        form_.StatusLine(QString::fromStdString(message));
    }
    void StageStarted() override { ui_.MediaPlayer2->Close(); }
    void StageTimed(const std::string& text) override
    {
        ui_.Edit9->setText(QString::fromStdString(text));
    }
    void ArchiverTimed(dctlab::Archiver archiver, const std::string& text) override
    {
        QLineEdit* box[] = { ui_.Edit7, ui_.Edit8, ui_.Edit6 }; // RAR, RK, BZIP
        box[static_cast<std::size_t>(archiver)]->setText(QString::fromStdString(text));
    }
    void RatioMeasured(dctlab::Archiver archiver, const std::string& text) override
    {
        QLineEdit* box[] = { ui_.Edit4, ui_.Edit5, ui_.Edit3 }; // RAR, RK, BZIP
        box[static_cast<std::size_t>(archiver)]->setText(QString::fromStdString(text));
    }
    // The run keeps its blocking sequence, but while an archiver works (tens of seconds on a
    // long file) the window goes on painting its current state. Input waits, and is thrown
    // away when the run ends (InputDuringRun).
    void Waiting() override { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

private:
    TForm1& form_;
    Ui::Form1& ui_;
};

TForm1::TForm1(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Form1>())
    , openDialog_(AskForSourceFile)
    , errorBox_(ShowErrorBox)
{
    SubstituteMissingFont();
    ui->setupUi(this);
    FitLabelsToText(this);
    // The form gives the client size; the outer frame goes where the window was designed.
    move(141, 100);

    ui->BitBtn1->setIcon(glyphs::CheckMark());
    ui->BitBtn2->setIcon(glyphs::CheckMark());
    ui->BitBtn3->setIcon(glyphs::CheckMark());
    ui->BitBtn4->setIcon(glyphs::NoEntry());
    SetUpListBox(ui->ListBox1);
    SetUpListBox(ui->ListBox2);
    // Button face is a system colour, so it is taken from the palette rather than the form.
    SetButtonFaceBackground(ui->Edit1);
    SetButtonFaceBackground(ui->Edit2);
    SetButtonFaceBackground(ui->Memo2);
    // The status box is one line high: no margin above the text.
    ui->Memo2->document()->setDocumentMargin(0);

    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { Handle(&TForm1::BitBtn1Click); });
    connect(ui->BitBtn2, &QPushButton::clicked, this, [this] { Handle(&TForm1::BitBtn2Click); });
    connect(ui->BitBtn3, &QPushButton::clicked, this, [this] { Handle(&TForm1::BitBtn3Click); });
    connect(ui->BitBtn4, &QPushButton::clicked, this, [this] { Handle(&TForm1::BitBtn4Click); });

    ui->MediaPlayer1->SetEnabledButtons(btPlay | btPause | btStop);
    ui->MediaPlayer2->SetEnabledButtons(btPlay | btStop);
    ui->MediaPlayer1->SetOnClick([this](TMediaPlayer* sender, TMPBtnType button, bool& doDefault) {
        MediaPlayer1Click(sender, button, doDefault);
    });
    ui->MediaPlayer2->SetOnClick([this](TMediaPlayer* sender, TMPBtnType button, bool& doDefault) {
        MediaPlayer2Click(sender, button, doDefault);
    });
    // A button of a player that fails (no sound output, say) is reported like a failed handler.
    for (TMediaPlayer* player : { ui->MediaPlayer1, ui->MediaPlayer2 })
        connect(player, &TMediaPlayer::ClickFailed, this,
            [this](const QString& message) { errorBox_(this, message); });

    Handle(&TForm1::FormCreate);
}

TForm1::~TForm1() = default;

void TForm1::Handle(void (TForm1::*handler)())
{
    try {
        (this->*handler)();
    } catch (const std::bad_alloc&) {
        errorBox_(this, QStringLiteral("Out of memory"));
    } catch (const std::exception& error) {
        errorBox_(this, QString::fromUtf8(error.what()));
    }
}

void TForm1::StatusLine(const QString& message)
{
    QTextCursor cursor(ui->Memo2->document()->firstBlock());
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(message);
    ui->Memo2->repaint();
}

void TForm1::FormCreate()
{
    ui->Memo1->clear();
}

void TForm1::BitBtn1Click()
{
    ui->MediaPlayer1->Close();
    ui->BitBtn3->setEnabled(true);

    const std::optional<QString> chosen = openDialog_(this, openDialogFileName_);
    if (!chosen)
        return;
    openDialogFileName_ = *chosen;
    // Back on Open, as after any dialog: the keyboard goes on from where it was.
    ui->BitBtn1->setFocus(Qt::OtherFocusReason);

    // The store is replaced only by a file that was read whole; a refused file leaves the
    // samples, the header and the source path of the last accepted file together.
    const std::filesystem::path path = ToPath(*chosen);
    store_ = dctlab::ReadSourceFile(path);
    sourcePath_ = path;

    ui->MediaPlayer1->SetFileName(*chosen);
    ui->MediaPlayer1->Open();

    ui->Memo1->appendPlainText(QString::fromStdString(dctlab::HeadingLine(path)));
    ui->ListBox1->setEnabled(true);
    ui->ListBox2->setEnabled(true);
    // Back to the first items whatever was chosen before. A box hidden behind the confirmation
    // panel scrolls to its item when it is shown again.
    ui->ListBox1->setCurrentRow(0);
    ui->ListBox2->setCurrentRow(0);
    ui->BitBtn2->setEnabled(true);
}

void TForm1::BitBtn2Click()
{
    ui->Edit1->setText(SelectedText(ui->ListBox1));
    ui->Edit2->setText(SelectedText(ui->ListBox2));
    // The focus goes to the first control of the panel being shown before the other is hidden;
    // hidden with the focus in it, it would pass the focus to the first box of the report.
    ui->GroupBox2->show();
    ui->BitBtn3->setFocus(Qt::OtherFocusReason);
    ui->GroupBox1->hide();
}

void TForm1::BitBtn3Click()
{
    const InputDuringRun discardInput;
    // Disabling the focused button would hand the focus on to No, and the next Enter would mean
    // No; the focus goes to the restored file's player once the run has shown it.
    setFocus(Qt::OtherFocusReason);
    ui->BitBtn3->setEnabled(false);

    // The run takes its parameters from the list boxes; Edit1 and Edit2 only echo them and may
    // have been edited since.
    const int blockSize = SelectedText(ui->ListBox1).toInt();
    const int targetPsnr = SelectedText(ui->ListBox2).toInt();
    RunObserver observer(*this);
    // Held until the report: a second run on the same source (another window, the command line)
    // is refused rather than mixing its files with these.
    const dctlab::OutputLock lock(sourcePath_);
    dctlab::RunCompression(store_, sourcePath_, blockSize, targetPsnr, run_, observer,
        dctlab::RunOptions { stagePause_ });

    ui->GroupBox4->show();
    // A file the player cannot open ends the run here: no archivers, no report.
    ui->MediaPlayer2->show();
    ui->MediaPlayer2->SetFileName(QFile::decodeName(QByteArray(run_.RestoredFileName.c_str())));
    ui->MediaPlayer2->Open();

    dctlab::CompareArchivers(
        run_.CompressedFileName, store_.DataByteCount, observer, archiverSearch_);

    // The report.
    ui->Gauge1->SetProgress(ui->Gauge1->MaxValue());
    ui->Gauge1->hide();
    StatusLine(QString::fromUtf8("Сжатие выполнено"));
    const dctlab::ReportTexts texts {
        .blockSize = ui->Edit1->text().toStdString(),
        .targetPsnr = ui->Edit2->text().toStdString(),
        .ratioBzip = ui->Edit3->text().toStdString(),
        .ratioRar = ui->Edit4->text().toStdString(),
        .ratioRk = ui->Edit5->text().toStdString(),
        .timeStage = ui->Edit9->text().toStdString(),
        .timeBzip = ui->Edit6->text().toStdString(),
        .timeRar = ui->Edit7->text().toStdString(),
        .timeRk = ui->Edit8->text().toStdString(),
    };
    for (const std::string& line : dctlab::ReportLines(texts))
        ui->Memo1->appendPlainText(QString::fromStdString(line));
    ui->MediaPlayer2->setFocus(Qt::OtherFocusReason);
}

void TForm1::BitBtn4Click()
{
    ui->GroupBox1->show();
    ui->ListBox1->setFocus(Qt::OtherFocusReason);
    ui->GroupBox2->hide();
    ui->MediaPlayer2->Close();
    ui->BitBtn3->setEnabled(true);
}

// Play always starts from the beginning, never from where an earlier playback stopped.
void TForm1::MediaPlayer1Click(TMediaPlayer*, TMPBtnType, bool&)
{
    ui->MediaPlayer1->SetStartPosition(0);
}

void TForm1::MediaPlayer2Click(TMediaPlayer*, TMPBtnType, bool&)
{
    ui->MediaPlayer2->SetStartPosition(0);
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier) {
        QPushButton* target = nullptr;
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // A focused button takes Enter itself; otherwise the visible panel's default does.
            target = qobject_cast<QPushButton*>(focusWidget());
            if (!target)
                target = ui->GroupBox2->isVisible() ? ui->BitBtn3 : ui->BitBtn2;
        } else if (event->key() == Qt::Key_Escape) {
            target = ui->BitBtn4;
        }
        if (target) {
            if (target->isVisible() && target->isEnabled())
                target->click();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}
