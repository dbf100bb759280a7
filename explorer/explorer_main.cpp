// dctlab-explorer: sweeps, rate-distortion charts and the comparison of a cell's signals.
#include "explorer_window.h"

#include <QApplication>
#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv)
{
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
