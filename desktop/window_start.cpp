/*
 * Handles a window program's command line before a Qt application object exists, and names the
 * application for the desktop. ReadWindowCommandLine declares Qt's own options hidden so that the
 * parser accepts them. It then answers --help, then --version, then checks the operands, and
 * returns either files to open or text with an exit status. PrintAndExitStatus writes that text
 * and turns the status into the process's exit code. IdentifyApplication sets the name, desktop
 * entry and an icon that ProgramIcon renders from an SVG resource.
 */
#include "window_start.h"

#include "program_version.h"

#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <cstdio>
#include <iterator>

namespace {

// The options QGuiApplication and QApplication take from the command line themselves. They are
// declared here only so that they do not count as unknown; QApplication removes them later.
struct QtOption {
    const char* name;
    bool takesValue;
};
// takesValue makes the parser consume the following argument as the option's value. For example,
// "-style fusion" is one option, so "fusion" is not taken as a file.
constexpr QtOption kQtOptions[] = {
    { "platform", true },
    { "platformpluginpath", true },
    { "platformtheme", true },
    { "plugin", true },
    { "qmljsdebugger", true },
    { "qwindowgeometry", true },
    { "qwindowicon", true },
    { "qwindowtitle", true },
    { "reverse", false },
    { "session", true },
    { "display", true },
    { "geometry", true },
    { "style", true },
    { "stylesheet", true },
    { "widgetcount", false },
    { "nograb", false },
    { "dograb", false },
    { "sync", false },
};

QString HelpText(const WindowProgram& program)
{
    // The FILE operand appears in the usage line only for programs that take files.
    const QString operands = program.takesFiles ? QStringLiteral(" [FILE...]") : QString();
    return QStringLiteral("Usage: %1%2\n       %1 --help\n       %1 --version\n\n%3\n"
                          "  -h, --help     print this help and exit\n"
                          "  -v, --version  print the version and exit\n"
                          "Qt's own options (-platform NAME, -style NAME, -reverse, ...) are "
                          "passed to Qt.\n")
        .arg(program.name, operands, program.description);
}

WindowCommandLine UsageError(const WindowProgram& program, const QString& message)
{
    // Usage errors carry status 2 and an empty file list.
    return { 2,
        QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n")
            .arg(program.name, message),
        {} };
}

} // namespace

WindowCommandLine ReadWindowCommandLine(const WindowProgram& program, const QStringList& arguments)
{
    QCommandLineParser parser;
    // Qt's options are spelt with one dash and whole words (-platform, not -p -l -a ...).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") });
    const QCommandLineOption version(
        QStringList { QStringLiteral("v"), QStringLiteral("version") });
    parser.addOption(help);
    parser.addOption(version);
    for (const QtOption& qt : kQtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        if (qt.takesValue)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    // Fails on an unknown option or an option missing its value; the parser's message becomes the
    // usage error.
    if (!parser.parse(arguments))
        return UsageError(program, parser.errorText());
    // Help is answered before version, and both ignore any operands given with them.
    if (parser.isSet(help))
        return { 0, HelpText(program), {} };
    if (parser.isSet(version))
        return { 0, QStringLiteral("%1 %2\n").arg(program.name, QLatin1String(kDctlabVersion)),
            {} };
    QStringList files = parser.positionalArguments();
    if (!program.takesFiles && !files.isEmpty())
        return UsageError(
            program, QStringLiteral("no file is taken, but '%1' was given").arg(files[0]));
    // An empty argument ("") is refused rather than passed on as a file name.
    for (const QString& file : files)
        if (file.isEmpty())
            return UsageError(program, QStringLiteral("an empty file name was given"));
    // No exit status means the window is to be opened with these files.
    return { std::nullopt, {}, files };
}

QStringList ArgumentList(int argc, char** argv)
{
    QStringList arguments;
    // decodeName uses the locale's file-name encoding, so non-ASCII paths survive the conversion.
    for (int i = 0; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    return arguments;
}

std::optional<int> PrintAndExitStatus(const WindowCommandLine& commandLine)
{
    if (!commandLine.exitStatus)
        return std::nullopt;
    const QByteArray text = commandLine.text.toLocal8Bit();
    // Status 0 (help, version) goes to stdout; errors go to stderr.
    std::FILE* stream = *commandLine.exitStatus == 0 ? stdout : stderr;
    // Help that never reached its reader (a full disk, a closed pipe) is a failure.
    if (std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stream)
            != static_cast<std::size_t>(text.size())
        || std::fflush(stream) != 0)
        return *commandLine.exitStatus == 0 ? 1 : *commandLine.exitStatus;
    return commandLine.exitStatus;
}

void IdentifyApplication(const WindowProgram& program)
{
    QCoreApplication::setApplicationName(program.name);
    QCoreApplication::setApplicationVersion(QLatin1String(kDctlabVersion));
    QGuiApplication::setDesktopFileName(program.desktopEntry);
    QGuiApplication::setWindowIcon(ProgramIcon());
}

QIcon ProgramIcon()
{
    // Drawn here rather than left to Qt's SVG icon plugin, which the program does not link and a
    // system may lack: the icon then comes with the program's own dependencies.
    QSvgRenderer renderer(QStringLiteral(":/icons/org.dctlab.dctlab.svg"));
    QIcon icon;
    // With the resource missing or unreadable, the null icon is returned and windows carry none.
    if (!renderer.isValid())
        return icon;
    for (const int size : { 16, 22, 24, 32, 48, 64, 128, 256 }) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // render scales the whole SVG to the pixmap, and end() completes the painting before the
        // pixmap is copied into the icon.
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
