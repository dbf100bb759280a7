// dctlab: the window program.
#include "dctlab/compression_run.h"
#include "main_window.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv)
{
    // A file-size limit fails the write (as a full disk) instead of killing the window; an
    // interrupt that arrives while the run's files are being replaced waits until they are.
    std::signal(SIGXFSZ, SIG_IGN);
    dctlab::DeferInterruptsDuringCommits();
    QApplication app(argc, argv);
    TForm1 Form1;
    Form1.show();
    return app.exec();
}
