// dctlab: the window program.
#include "dctlab/compression_run.h"
#include "main_window.h"
#include "window_start.h"

#include <QApplication>

#include <csignal>

namespace {

const WindowProgram kProgram {
    QStringLiteral("dctlab"),
    QStringLiteral("org.dctlab.dctlab"),
    QStringLiteral("Opens the window in which a mono 16-bit PCM WAV recording is coded with the "
                   "block DCT\nat a chosen block length and target PSNR, and three archivers are "
                   "compared on the\nquantization indices. The recording is chosen in the "
                   "window.\n"),
    false,
};

} // namespace

int main(int argc, char** argv)
{
    // --help, --version and bad usage are answered before any window, so that they need no
    // display.
    if (const auto status
        = PrintAndExitStatus(ReadWindowCommandLine(kProgram, ArgumentList(argc, argv))))
        return *status;
    // A file-size limit fails the write (as a full disk) instead of killing the window; an
    // interrupt that arrives while the run's files are being replaced waits until they are.
    std::signal(SIGXFSZ, SIG_IGN);
    dctlab::DeferInterruptsDuringCommits();
    QApplication app(argc, argv);
    IdentifyApplication(kProgram);
    TForm1 Form1;
    Form1.show();
    return app.exec();
}
