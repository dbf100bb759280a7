// dctlab-explorer: sweeps, rate-distortion charts and the comparison of a cell's signals.
#include "dctlab/compression_run.h"
#include "explorer_window.h"

#include <QApplication>
#include <QLocale>
#include <QTranslator>

#include <csignal>

int main(int argc, char** argv)
{
    // A file-size limit fails the write (as a full disk) instead of killing the program; an
    // interrupt that arrives while output files are being replaced waits until they are.
    std::signal(SIGXFSZ, SIG_IGN);
    dctlab::DeferInterruptsDuringCommits();
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName("dctlab");
    QCoreApplication::setApplicationName("dctlab-explorer");
    // The texts are written in Russian; elsewhere the English translation is used.
    QTranslator english;
    if (QLocale().language() != QLocale::Russian && english.load(":/i18n/dctlab_explorer_en.qm"))
        QApplication::installTranslator(&english);
    ExplorerWindow window;
    window.show();
    return QApplication::exec();
}
