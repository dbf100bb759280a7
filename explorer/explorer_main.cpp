// dctlab-explorer: sweeps, rate-distortion charts and the comparison of a cell's signals.
#include "dctlab/compression_run.h"
#include "explorer_program.h"
#include "explorer_window.h"
#include "window_language.h"

#include <QApplication>
#include <QLocale>

#include <csignal>

int main(int argc, char** argv)
{
    // --help, --version and bad usage are answered before any window, so that they need no
    // display.
    const WindowCommandLine commandLine
        = ReadWindowCommandLine(kExplorerProgram, ArgumentList(argc, argv));
    if (const auto status = PrintAndExitStatus(commandLine))
        return *status;
    // A file-size limit fails the write (as a full disk) instead of killing the program; an
    // interrupt that arrives while output files are being replaced waits until they are.
    std::signal(SIGXFSZ, SIG_IGN);
    dctlab::DeferInterruptsDuringCommits();
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName("dctlab");
    IdentifyApplication(kExplorerProgram);
    const WindowTranslations translations(LanguageOf(QLocale()));
    ExplorerWindow window;
    window.AddPaths(commandLine.files);
    window.show();
    return QApplication::exec();
}
