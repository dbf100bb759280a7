#include "gauge.h"
#include "main_window.h"
#include "wav_fixture.h"
#include "window_harness.h"

#include "dctlab/compression_run.h"
#include "dctlab/error.h"
#include "dctlab/wav_reader.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <optional>

using namespace std::chrono_literals;

namespace {

const QString kDone = QString::fromUtf8("Сжатие выполнено");

QString Heading(const QString& fileName)
{
    return QString::fromUtf8("----------------------------------Данные для файла ") + fileName
        + "------------------------------------";
}

// The shared harness, with what the window's own tests read back from its controls.
struct Harness : WindowHarness {
    QString Status() { return Get<QPlainTextEdit>("Memo2")->toPlainText(); }
    QString Text(const char* edit) { return Get<QLineEdit>(edit)->text(); }

    QString Selected(const char* list)
    {
        const QList<QListWidgetItem*> items = Get<QListWidget>(list)->selectedItems();
        return items.isEmpty() ? QString() : items.first()->text();
    }

    // The controls the handlers switch, one phrase each, for comparison with the state table.
    QString State()
    {
        QStringList parts;
        for (const char* name : { "GroupBox1", "GroupBox2", "GroupBox4", "MediaPlayer2", "Gauge1" })
            parts << QString("%1 %2").arg(name, Get(name)->isVisibleTo(&form) ? "shown" : "hidden");
        for (const char* name : { "ListBox1", "ListBox2" }) {
            parts << QString("%1 %2 [%3]")
                         .arg(
                             name, Get(name)->isEnabled() ? "enabled" : "disabled", Selected(name));
        }
        for (const char* name : { "BitBtn1", "BitBtn2", "BitBtn3" })
            parts << QString("%1 %2").arg(name, Get(name)->isEnabled() ? "enabled" : "disabled");
        return parts.join(", ");
    }
};

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The restored file the core writes for `source` with these parameters, made in a folder of its
// own so that it cannot be confused with the window's output.
QByteArray CoreRestored(const QString& source, int blockSize, int targetPsnr)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath("copy.wav");
    if (!QFile::copy(source, copy))
        return {};
    const std::filesystem::path path = copy.toStdString();
    dctlab::RunState state;
    dctlab::RunObserver quiet;
    dctlab::RunCompression(dctlab::ReadSourceFile(path), path, blockSize, targetPsnr, state, quiet);
    return ReadAll(QString::fromStdString(state.RestoredFileName.string()));
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void startsWithTheDesignedWindow();
    void ordinaryPathFollowsTheStateTable();
    void runRepaintsGaugeAndStatusWhileItBlocks();
    void reportTakesTheBoxesAsTheyStandAndRunTakesTheListBoxes();
    void openWhileConfirmingResetsTheHiddenListBoxes();
    void secondRunNeedsNoAndTheLogKeepsItsOrder();
    void cancelledOpenOnlyEnablesTheRunButton();
    void failedOpenKeepsTheLastAcceptedFile_data();
    void failedOpenKeepsTheLastAcceptedFile();
    void tooFewSamplesEndTheRunWithTheRangeError_data();
    void tooFewSamplesEndTheRunWithTheRangeError();
    void keyboardReachesTheButtons();
    void focusGoesToTheShownPanelAndAfterARunToTheRestoredPlayer();
    void windowPaintsAndDiscardsInputWhileAnArchiverRuns();
    void archiversFillTheirBoxesAsTheGaugeAdvances();
    void missingArchiverEndsTheRunAtItsRatio();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString source_; // 4096 samples
    QString other_; // 3000 samples of other tones

    QString Path(const QString& name) const { return dir_->filePath(name); }
};

void MainWindowTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    source_ = Path("a.wav");
    other_ = Path("b.wav");
    QVERIFY(fixture::WriteWav(source_, fixture::Tone(4096, 1)));
    QVERIFY(fixture::WriteWav(other_, fixture::Tone(3000, 2)));
}

void MainWindowTest::startsWithTheDesignedWindow()
{
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(&h.form));
    QCOMPARE(h.form.windowTitle(), QString("Form1"));
    QCOMPARE(h.form.size(), QSize(545, 353));
    QCOMPARE(h.form.pos(), QPoint(141, 100));
    QCOMPARE(h.Log(), QStringList());
    QCOMPARE(h.Status(), QString());

    // The run reads the values at the selected rows, so the items' order matters.
    auto items = [&](const char* name) {
        QStringList texts;
        for (int row = 0; row < h.Get<QListWidget>(name)->count(); ++row)
            texts << h.Get<QListWidget>(name)->item(row)->text();
        return texts;
    };
    QCOMPARE(items("ListBox1"), QStringList({ "16", "64", "256", "1024", "4096" }));
    QCOMPARE(items("ListBox2"), QStringList({ "50", "45", "40", "35", "30", "25", "20", "15" }));

    // Tab order runs through each parent's controls in the designed order.
    QStringList chain;
    QWidget* widget = h.Get("BitBtn1");
    do {
        chain << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != h.Get("BitBtn1") && chain.size() < 500);
    chain.removeIf([](const QString& name) {
        return !QRegularExpression("^(BitBtn|ListBox|Edit|Memo|MediaPlayer)\\d$")
                    .match(name)
                    .hasMatch();
    });
    QCOMPARE(chain,
        QStringList({ "BitBtn1", "ListBox1", "ListBox2", "BitBtn2", "BitBtn3", "BitBtn4", "Edit1",
            "Edit2", "MediaPlayer1", "MediaPlayer2", "Edit3", "Edit4", "Edit5", "Memo1", "Memo2",
            "Edit6", "Edit7", "Edit8", "Edit9" }));
    for (const char* player : { "MediaPlayer1", "MediaPlayer2" })
        QCOMPARE(h.Get(player)->focusPolicy(), Qt::StrongFocus);
}

void MainWindowTest::ordinaryPathFollowsTheStateTable()
{
    Harness h;
    h.form.SetStagePause(1000ms); // the real pause, once
    QCOMPARE(h.State(),
        "GroupBox1 shown, GroupBox2 hidden, GroupBox4 hidden, MediaPlayer2 hidden, Gauge1 hidden, "
        "ListBox1 disabled [], ListBox2 disabled [], BitBtn1 enabled, BitBtn2 disabled, BitBtn3 "
        "enabled");

    h.Open(source_);
    QCOMPARE(h.errors, QStringList());
    QCOMPARE(h.State(),
        "GroupBox1 shown, GroupBox2 hidden, GroupBox4 hidden, MediaPlayer2 hidden, Gauge1 hidden, "
        "ListBox1 enabled [16], ListBox2 enabled [50], BitBtn1 enabled, BitBtn2 enabled, BitBtn3 "
        "enabled");
    QCOMPARE(h.Log(), QStringList({ Heading("a.wav") }));

    h.Click("BitBtn2");
    QCOMPARE(h.State(),
        "GroupBox1 hidden, GroupBox2 shown, GroupBox4 hidden, MediaPlayer2 hidden, Gauge1 hidden, "
        "ListBox1 enabled [16], ListBox2 enabled [50], BitBtn1 enabled, BitBtn2 enabled, BitBtn3 "
        "enabled");
    QCOMPARE(h.Text("Edit1"), QString("16"));
    QCOMPARE(h.Text("Edit2"), QString("50"));

    h.Click("BitBtn3");
    QCOMPARE(h.errors, QStringList());
    QCOMPARE(h.State(),
        "GroupBox1 hidden, GroupBox2 shown, GroupBox4 shown, MediaPlayer2 shown, Gauge1 hidden, "
        "ListBox1 enabled [16], ListBox2 enabled [50], BitBtn1 enabled, BitBtn2 enabled, BitBtn3 "
        "disabled");
    QCOMPARE(h.Status(), kDone);
    const TGauge* gauge = h.Get<TGauge>("Gauge1");
    QCOMPARE(gauge->Progress(), gauge->MaxValue());
    // The stage includes the 1000 ms pause.
    const QRegularExpressionMatch time
        = QRegularExpression("^(\\d+)m (\\d+)s (\\d+)ms$").match(h.Text("Edit9"));
    QVERIFY2(time.hasMatch(), qPrintable(h.Text("Edit9")));
    QVERIFY2(
        time.captured(1).toInt() * 60 + time.captured(2).toInt() >= 1, qPrintable(h.Text("Edit9")));
    QCOMPARE(h.Log().size(), 11);
    QCOMPARE(QFileInfo(Path("aCompress.dct")).size(), QFileInfo(source_).size());
    QCOMPARE(ReadAll(Path("aRestore.wav")), CoreRestored(source_, 16, 50));

    h.Click("BitBtn4");
    QCOMPARE(h.State(),
        "GroupBox1 shown, GroupBox2 hidden, GroupBox4 shown, MediaPlayer2 shown, Gauge1 hidden, "
        "ListBox1 enabled [16], ListBox2 enabled [50], BitBtn1 enabled, BitBtn2 enabled, BitBtn3 "
        "enabled");
    QCOMPARE(h.Log().size(), 11);
}

void MainWindowTest::runRepaintsGaugeAndStatusWhileItBlocks()
{
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(&h.form));
    h.Open(source_);
    h.Click("BitBtn2");
    QCoreApplication::processEvents();

    // Records every paint of the gauge and the status box; only a paint made while the run is
    // still going can show the run's intermediate states.
    struct Recorder : QObject {
        Harness* h = nullptr;
        QStringList statusPainted;
        int gaugePaints = 0;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                if (watched == h->Get("Gauge1"))
                    ++gaugePaints;
                else
                    statusPainted << h->Status();
            }
            return false;
        }
    } recorder;
    recorder.h = &h;
    h.Get("Gauge1")->installEventFilter(&recorder);
    h.Get<QPlainTextEdit>("Memo2")->viewport()->installEventFilter(&recorder);

    h.Click("BitBtn3");
    QCOMPARE(h.errors, QStringList());
    QVERIFY(recorder.gaugePaints > 0);
    QVERIFY(recorder.statusPainted.contains(QString::fromUtf8("Выполняется ДКП")));
    QVERIFY(recorder.statusPainted.contains(QString::fromUtf8("Выполняется квантование")));
    QVERIFY(recorder.statusPainted.contains(QString::fromUtf8("Выполняется обратное ДКП")));
    // The status box holds one line: each message replaced the one before.
    QCOMPARE(h.Status(), kDone);

    // StatusLine paints by itself, not only when the gauge happens to repaint the window.
    recorder.statusPainted.clear();
    h.form.StatusLine("x");
    QCOMPARE(recorder.statusPainted, QStringList({ "x" }));
}

void MainWindowTest::reportTakesTheBoxesAsTheyStandAndRunTakesTheListBoxes()
{
    Harness h;
    h.Open(source_);
    h.Click("BitBtn2");
    // Typed over the echo of the choice; the run fills the archiver boxes itself.
    h.Get<QLineEdit>("Edit1")->setText("4096");
    h.Get<QLineEdit>("Edit2")->setText("15");
    h.Click("BitBtn3");
    QCOMPARE(h.errors, QStringList());

    const QStringList report = h.Log().mid(1);
    QCOMPARE(report,
        QStringList({
            QString::fromUtf8("Размер блоков: 4096"),
            QString::fromUtf8("Заданный PSNR: 15"),
            QString::fromUtf8("CR при использовании архиватора BZIP: ") + h.Text("Edit3"),
            QString::fromUtf8("CR при использовании архиватора RAR: ") + h.Text("Edit4"),
            QString::fromUtf8("CR при использовании архиватора RK: ") + h.Text("Edit5"),
            QString::fromUtf8("Время выполнения ДКП и квантования: ") + h.Text("Edit9"),
            QString::fromUtf8("Время архивации с помощью BZIP: ") + h.Text("Edit6"),
            QString::fromUtf8("Время архивации с помощью RAR: ") + h.Text("Edit7"),
            QString::fromUtf8("Время архивации с помощью RK: ") + h.Text("Edit8"),
            QString(),
        }));
    QVERIFY(!h.Text("Edit9").isEmpty());
    // The run itself used 16 and 50 from the list boxes.
    QCOMPARE(ReadAll(Path("aRestore.wav")), CoreRestored(source_, 16, 50));
}

void MainWindowTest::openWhileConfirmingResetsTheHiddenListBoxes()
{
    Harness h;
    h.Open(source_);
    // The list boxes show one item at a time and step through the rest with the arrow keys.
    auto* list1 = h.Get<QListWidget>("ListBox1");
    auto* list2 = h.Get<QListWidget>("ListBox2");
    // A single-selection box cannot be emptied, not even with Ctrl+click.
    QTest::mouseClick(list1->viewport(), Qt::LeftButton, Qt::ControlModifier,
        list1->visualItemRect(list1->item(0)).center());
    QCOMPARE(h.Selected("ListBox1"), QString("16"));
    list1->setFocus();
    QTest::keyClick(list1, Qt::Key_Down);
    list2->setFocus();
    QTest::keyClick(list2, Qt::Key_Down);
    QTest::keyClick(list2, Qt::Key_Down);
    QCOMPARE(h.Selected("ListBox1"), QString("64"));
    QCOMPARE(h.Selected("ListBox2"), QString("40"));
    QCOMPARE(list1->indexAt(QPoint(3, 3)).row(), 1);
    h.Click("BitBtn2");
    QCOMPARE(h.Text("Edit1"), QString("64"));
    QCOMPARE(h.Text("Edit2"), QString("40"));

    h.Open(other_);
    QVERIFY(h.Get("GroupBox2")->isVisible());
    QCOMPARE(h.Text("Edit1"), QString("64"));
    QCOMPARE(h.Text("Edit2"), QString("40"));
    QCOMPARE(h.Selected("ListBox1"), QString("16"));
    QCOMPARE(h.Selected("ListBox2"), QString("50"));

    h.Click("BitBtn3");
    QCOMPARE(h.errors, QStringList());
    QCOMPARE(h.Log().mid(2, 2),
        QStringList(
            { QString::fromUtf8("Размер блоков: 64"), QString::fromUtf8("Заданный PSNR: 40") }));
    QCOMPARE(ReadAll(Path("bRestore.wav")), CoreRestored(other_, 16, 50));
    QVERIFY(!QFile::exists(Path("aRestore.wav")));

    // Back on the parameter panel the boxes show the items they have selected.
    h.Click("BitBtn4");
    QCOMPARE(list1->indexAt(QPoint(3, 3)).row(), 0);
    QCOMPARE(list2->indexAt(QPoint(3, 3)).row(), 0);
}

void MainWindowTest::secondRunNeedsNoAndTheLogKeepsItsOrder()
{
    Harness h;
    h.OpenAndRun(source_);
    const QStringList afterFirst = h.Log();
    QCOMPARE(afterFirst.size(), 11);

    h.Click("BitBtn3"); // disabled after the run: nothing happens
    QCOMPARE(h.Log(), afterFirst);

    h.Click("BitBtn4");
    auto* list1 = h.Get<QListWidget>("ListBox1");
    list1->setFocus();
    QTest::keyClick(list1, Qt::Key_Down);
    h.Click("BitBtn2");
    h.Click("BitBtn3");
    QCOMPARE(h.errors, QStringList());
    QCOMPARE(ReadAll(Path("aRestore.wav")), CoreRestored(source_, 64, 50));

    h.Open(other_);
    const QStringList log = h.Log();
    QCOMPARE(log.size(), 22);
    QCOMPARE(log.first(), Heading("a.wav"));
    QCOMPARE(log[1], QString::fromUtf8("Размер блоков: 16"));
    QCOMPARE(log[10], QString());
    QCOMPARE(log[11], QString::fromUtf8("Размер блоков: 64"));
    QCOMPARE(log[20], QString());
    QCOMPARE(log[21], Heading("b.wav"));
    QCOMPARE(h.Selected("ListBox1"), QString("16"));
    QCOMPARE(h.Selected("ListBox2"), QString("50"));
}

void MainWindowTest::cancelledOpenOnlyEnablesTheRunButton()
{
    Harness h;
    h.OpenAndRun(source_);
    QVERIFY(!h.Get("BitBtn3")->isEnabled());
    const QStringList log = h.Log();

    h.Open(std::nullopt);
    QVERIFY(h.Get("BitBtn3")->isEnabled());
    QCOMPARE(h.Log(), log);
    QCOMPARE(h.errors, QStringList());
    QCOMPARE(h.dialogStartedFrom, QStringList({ QString(), source_ }));

    // The samples are still there: a run works on them.
    h.Click("BitBtn3");
    QCOMPARE(h.errors, QStringList());
    QCOMPARE(h.Log().size(), 21);
}

void MainWindowTest::failedOpenKeepsTheLastAcceptedFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // empty: the file does not exist

    const std::vector<std::int16_t> pairs = fixture::Tone(2000, 3);
    QTemporaryDir scratch;
    fixture::WriteWav(scratch.filePath("s.wav"), pairs, 2);
    QTest::newRow("missing file") << "missing.wav" << QByteArray();
    QTest::newRow("stereo file") << "stereo.wav" << ReadAll(scratch.filePath("s.wav"));
    QTest::newRow("shorter than a header") << "short.wav" << QByteArray("RIFF\x10\0\0\0WAVE", 12);
}

void MainWindowTest::failedOpenKeepsTheLastAcceptedFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString bad = Path(name);
    if (!content.isEmpty()) {
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const QString reason = fixture::ReaderRefusal(bad);
    QVERIFY(!reason.isEmpty());
    Harness h;

    // Before any file was accepted: the error, and the parameters stay locked.
    h.Open(bad);
    QCOMPARE(h.errors, QStringList({ reason }));
    QCOMPARE(h.Log(), QStringList());
    QVERIFY(!h.Get("BitBtn2")->isEnabled());
    QVERIFY(!h.Get("ListBox1")->isEnabled());

    h.Open(source_);
    auto* list1 = h.Get<QListWidget>("ListBox1");
    list1->setFocus();
    QTest::keyClick(list1, Qt::Key_Down);
    h.Click("BitBtn2");
    h.Open(bad);
    QCOMPARE(h.errors, QStringList({ reason, reason }));
    QCOMPARE(h.Log(), QStringList({ Heading("a.wav") }));
    QCOMPARE(h.Selected("ListBox1"), QString("64"));
    // The dialog starts from the name typed last, even though it failed.
    h.answers.push_back(std::nullopt);
    h.Click("BitBtn1");
    QCOMPARE(h.dialogStartedFrom.last(), bad);

    // The run works on the accepted file's samples and names its output after that file.
    h.Click("BitBtn3");
    QCOMPARE(h.errors.size(), 2);
    QCOMPARE(ReadAll(Path("aRestore.wav")), CoreRestored(source_, 64, 50));
    QVERIFY(QFile::exists(Path("aCompress.dct")));
    const QString base = Path(name.chopped(4));
    QVERIFY(!QFile::exists(base + "Compress.dct"));
    QVERIFY(!QFile::exists(base + "Restore.wav"));
}

void MainWindowTest::tooFewSamplesEndTheRunWithTheRangeError_data()
{
    QTest::addColumn<int>("samples");
    QTest::newRow("less than half a block") << 7;
    QTest::newRow("header only") << 0;
}

void MainWindowTest::tooFewSamplesEndTheRunWithTheRangeError()
{
    QFETCH(int, samples);
    const QString tiny = Path("tiny.wav");
    QVERIFY(fixture::WriteWav(tiny, fixture::Tone(static_cast<std::size_t>(samples))));
    Harness h;
    h.OpenAndRun(source_);
    h.Click("BitBtn4");

    h.Open(tiny);
    h.Click("BitBtn2");
    const QStringList log = h.Log();
    h.Click("BitBtn3");
    QCOMPARE(h.errors, QStringList({ "Value must be between 1 and 2147483647" }));
    // Nothing rolled back, nothing reported, nothing written.
    QCOMPARE(h.Log(), log);
    QCOMPARE(h.Status(), kDone);
    QVERIFY(h.Get("Gauge1")->isVisible());
    QVERIFY(!h.Get("BitBtn3")->isEnabled());
    QVERIFY(!QFile::exists(Path("tinyCompress.dct")));
    QVERIFY(!QFile::exists(Path("tinyRestore.wav")));

    // The gauge goes only when a later run ends normally.
    h.Click("BitBtn4");
    h.OpenAndRun(source_);
    QCOMPARE(h.errors.size(), 1);
    QVERIFY(!h.Get("Gauge1")->isVisible());
}

void MainWindowTest::keyboardReachesTheButtons()
{
    Harness h;
    h.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&h.form));
    h.form.setFocus();

    QTest::keyClick(&h.form, Qt::Key_Return); // the panel's OK is still disabled
    QVERIFY(h.Get("GroupBox1")->isVisible());

    h.answers.push_back(source_);
    QTest::keyClick(&h.form, Qt::Key_O, Qt::AltModifier);
    // Access keys press their button the way a click looks: down, then up a moment later.
    QTRY_COMPARE(h.Log(), QStringList({ Heading("a.wav") }));

    h.form.setFocus();
    QTest::keyClick(&h.form, Qt::Key_Return); // OK of the parameter panel
    QVERIFY(h.Get("GroupBox2")->isVisible());
    QTest::keyClick(&h.form, Qt::Key_Escape); // No
    QVERIFY(h.Get("GroupBox1")->isVisible());
    QTest::keyClick(&h.form, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(h.Get("GroupBox2")->isVisible());
    QTest::keyClick(&h.form, Qt::Key_N, Qt::AltModifier);
    QTRY_VERIFY(h.Get("GroupBox1")->isVisible());

    // Enter in an edit box presses the confirmation panel's OK, which runs.
    h.Click("BitBtn2");
    h.Get("Edit1")->setFocus();
    QTest::keyClick(h.Get("Edit1"), Qt::Key_Return);
    QCOMPARE(h.errors, QStringList());
    QCOMPARE(h.Log().size(), 11);

    // A focused button takes Enter itself.
    h.Get("BitBtn1")->setFocus();
    h.answers.push_back(std::nullopt);
    QTest::keyClick(h.Get("BitBtn1"), Qt::Key_Return);
    QCOMPARE(h.dialogStartedFrom.size(), 2);
}

void MainWindowTest::focusGoesToTheShownPanelAndAfterARunToTheRestoredPlayer()
{
    Harness h;
    h.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&h.form));
    h.Open(source_);
    QCOMPARE(QApplication::focusWidget(), h.Get("BitBtn1"));
    h.Click("BitBtn2"); // OK
    QCOMPARE(QApplication::focusWidget(), h.Get("BitBtn3"));
    QTest::keyClick(&h.form, Qt::Key_Escape); // No
    QCOMPARE(QApplication::focusWidget(), h.Get("ListBox1"));
    h.Click("BitBtn2");
    h.Click("BitBtn3"); // a first run shows the report boxes, which used to take the focus
    QCOMPARE(QApplication::focusWidget(), h.Get("MediaPlayer2"));
    h.Click("BitBtn4");
    h.Click("BitBtn2");
    QCOMPARE(QApplication::focusWidget(), h.Get("BitBtn3"));
    QCOMPARE(h.Get<QLineEdit>("Edit3")->selectedText(), QString());
    // Enter after a run does not mean No.
    QTest::keyClick(&h.form, Qt::Key_Return);
    QCOMPARE(h.errors, QStringList());
    QCOMPARE(h.Log().size(), 21); // the heading and two reports: Enter ran again
    QVERIFY(h.Get("GroupBox2")->isVisible());
}

void MainWindowTest::windowPaintsAndDiscardsInputWhileAnArchiverRuns()
{
    // A stand-in RAR that takes a second; the others are the real ones.
    QTemporaryDir programs;
    const QString own = QCoreApplication::applicationDirPath();
    for (const char* name : { "rk", "bzip" })
        QVERIFY(QFile::link(own + "/" + name, programs.filePath(name)));
    QFile slow(programs.filePath("rar"));
    QVERIFY(slow.open(QIODevice::WriteOnly));
    slow.write(QString("#!/bin/sh\nsleep 1\nexec '%1' \"$@\"\n").arg(own + "/rar").toUtf8());
    slow.close();
    slow.setPermissions(slow.permissions() | QFile::ExeOwner);

    Harness h;
    h.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&h.form));
    h.form.SetArchiverSearch({ programs.path().toStdString(), false });
    h.Open(source_);
    h.Click("BitBtn2");

    // While RAR works: count the report panel's paints, and click No and press Enter, which
    // must neither act now nor be replayed after the run.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    h.Get("GroupBox4")->installEventFilter(&counter);
    int paintsWhileWaiting = -1;
    QString statusWhileWaiting;
    QTimer::singleShot(500, [&] {
        paintsWhileWaiting = counter.paints;
        statusWhileWaiting = h.Status();
        QTest::mouseClick(h.Get<QPushButton>("BitBtn4"), Qt::LeftButton);
        QTest::keyClick(&h.form, Qt::Key_Return);
    });
    h.Click("BitBtn3");
    QCoreApplication::processEvents();

    QCOMPARE(h.errors, QStringList());
    // The timer went off during the run, so the window handled events while RAR worked.
    QCOMPARE(statusWhileWaiting, QString::fromUtf8("Выполняется архивация с помощью RAR"));
    QVERIFY2(paintsWhileWaiting > 0, "the report panel was not painted while RAR ran");
    QVERIFY(h.Get("GroupBox2")->isVisible()); // No was not pressed
    QCOMPARE(h.Log().size(), 11); // one run, not two
    QVERIFY(!h.Get("BitBtn3")->isEnabled());
}

void MainWindowTest::archiversFillTheirBoxesAsTheGaugeAdvances()
{
    Harness h;
    h.Open(source_);
    h.Click("BitBtn2");
    // Each box change, with where the gauge stood at that moment.
    QStringList changes;
    const TGauge* gauge = h.Get<TGauge>("Gauge1");
    for (const char* box : { "Edit3", "Edit4", "Edit5", "Edit6", "Edit7", "Edit8" }) {
        QObject::connect(h.Get<QLineEdit>(box), &QLineEdit::textChanged, [&changes, gauge, box] {
            changes
                << QString("%1 at %2/%3").arg(box).arg(gauge->Progress()).arg(gauge->MaxValue());
        });
    }
    QObject::connect(h.Get<QPlainTextEdit>("Memo2"), &QPlainTextEdit::textChanged, [&] {
        if (h.Status() == QString::fromUtf8("Выполняется архивация с помощью RAR"))
            changes
                << QString("RAR started at %1/%2").arg(gauge->Progress()).arg(gauge->MaxValue());
    });
    h.Click("BitBtn3");
    QCOMPARE(h.errors, QStringList());
    QCOMPARE(changes,
        QStringList({ "RAR started at 0/100", "Edit7 at 10/100", "Edit8 at 90/100",
            "Edit6 at 100/100", "Edit3 at 100/100", "Edit4 at 100/100", "Edit5 at 100/100" }));
    // Ratios of a real archive of this file: plain decimals with at most two digits.
    for (const char* box : { "Edit3", "Edit4", "Edit5" })
        QVERIFY2(QRegularExpression("^\\d+([.,]\\d{1,2})?$").match(h.Text(box)).hasMatch(),
            qPrintable(h.Text(box)));
    const QStringList report = h.Log().mid(1);
    QCOMPARE(report.size(), 10);
    QCOMPARE(
        report[2], QString::fromUtf8("CR при использовании архиватора BZIP: ") + h.Text("Edit3"));
    QCOMPARE(report[8], QString::fromUtf8("Время архивации с помощью RK: ") + h.Text("Edit8"));
}

void MainWindowTest::missingArchiverEndsTheRunAtItsRatio()
{
    // Only rk and bzip can be found: RAR fails to start, the others run, BZIP's ratio is shown,
    // and measuring RAR's archive ends the run.
    QTemporaryDir programs;
    const QString own = QCoreApplication::applicationDirPath();
    for (const char* name : { "rk", "bzip" })
        QVERIFY(QFile::link(own + "/" + name, programs.filePath(name)));
    Harness h;
    h.form.SetArchiverSearch({ programs.path().toStdString(), false });
    h.Open(source_);
    h.Click("BitBtn2");
    for (const char* box : { "Edit3", "Edit4", "Edit5" })
        h.Get<QLineEdit>(box)->setText("old");
    h.Click("BitBtn3");

    QCOMPARE(h.errors, QStringList({ "File not found" }));
    QVERIFY(h.Text("Edit3") != "old");
    QCOMPARE(h.Text("Edit4"), QString("old"));
    QCOMPARE(h.Text("Edit5"), QString("old"));
    QVERIFY(!h.Text("Edit7").isEmpty()); // the failed attempt was timed too
    QCOMPARE(h.Status(), QString::fromUtf8("Выполняется архивация с помощью BZIP"));
    QVERIFY(h.Get("Gauge1")->isVisibleTo(&h.form));
    QVERIFY(!h.Get("BitBtn3")->isEnabled());
    QCOMPARE(h.Log(), QStringList({ Heading("a.wav") })); // no report
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
