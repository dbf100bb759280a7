// dctlab-explorer's start, offscreen: the files named on its command line reach the window's list
// (Qt's own options and "--" do not get in their way), and the program names itself as its
// desktop entry says, so that a shell links its window to the entry and its icon.
#include "explorer_program.h"
#include "explorer_window.h"
#include "wav_fixture.h"

#include <QGuiApplication>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

class ExplorerCommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void filesOnTheCommandLineAreAdded();
    void namesItselfAsItsDesktopEntry();
};

void ExplorerCommandLineTest::filesOnTheCommandLineAreAdded()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    const QString a = dir.filePath("a b.wav"), dash = dir.filePath("-dash.wav");
    const QString inFolder = dir.filePath("folder/c.wav");
    for (const QString& path : { a, dash, inFolder })
        QVERIFY(fixture::WriteWav(path, fixture::Tone(4000)));

    // A name that starts with a dash comes after "--"; Qt's options stay for QApplication.
    const WindowCommandLine commandLine = ReadWindowCommandLine(kExplorerProgram,
        { "dctlab-explorer", "-platform", "offscreen", a, "-style", "fusion", "--", dash,
            dir.filePath("folder") });
    QVERIFY(!commandLine.exitStatus);
    QCOMPARE(commandLine.files, QStringList({ a, dash, dir.filePath("folder") }));

    ExplorerWindow window;
    window.AddPaths(commandLine.files);
    QTableWidget* files = window.FileTable();
    QCOMPARE(files->rowCount(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Reading(), 30000);
    const QStringList names = { "a b.wav", "-dash.wav", "c.wav" };
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(files->item(row, 0)->text(), names[row]);
        QCOMPARE(files->item(row, 4)->text(), QString::fromUtf8("принят"));
    }
}

void ExplorerCommandLineTest::namesItselfAsItsDesktopEntry()
{
    IdentifyApplication(kExplorerProgram);
    QCOMPARE(QGuiApplication::desktopFileName(), kExplorerProgram.desktopEntry);
    ExplorerWindow window;
    const QIcon icon = window.windowIcon();
    QVERIFY(!icon.isNull());
    QVERIFY(icon.availableSizes().contains(QSize(48, 48)));
    QVERIFY(icon.pixmap(48).toImage().pixelColor(24, 24).alpha() > 0);

    // The entry's window class is the application name: X11 shells match the two.
    QSettings entry(
        QStringLiteral(DCTLAB_PACKAGING_DIR "/") + kExplorerProgram.desktopEntry + ".desktop",
        QSettings::IniFormat);
    entry.beginGroup("Desktop Entry");
    QCOMPARE(entry.status(), QSettings::NoError);
    QCOMPARE(entry.value("StartupWMClass").toString(), QCoreApplication::applicationName());
    QCOMPARE(entry.value("Exec").toString(), kExplorerProgram.name + " %F");
}

QTEST_MAIN(ExplorerCommandLineTest)
#include "explorer_command_line_test.moc"
