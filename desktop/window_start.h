// What the two window programs do before their window exists: read the command line (so that
// --help, --version and a usage error need no display), and name the program for the desktop
// so that a shell links its windows to its desktop entry and shows its icon.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

#include <optional>

struct WindowProgram {
    QString name; // the program's file name in bin/, e.g. "dctlab-explorer"
    QString desktopEntry; // its desktop entry's name without ".desktop"
    QString description; // the paragraphs of --help after the usage lines
    bool takesFiles = false; // whether FILE... operands are accepted
};

// What a command line asks for: either open the window (with `files`, in the order given), or
// print `text` and exit with `exitStatus`: 0 for --help and --version (text for stdout), 2 for
// a usage error (one line and a hint to --help, for stderr).
struct WindowCommandLine {
    std::optional<int> exitStatus;
    QString text;
    QStringList files;
};

// Reads `arguments` (the program name first, as argv holds it). Qt's own options (-platform,
// -style, -qwindowgeometry and the others QApplication takes) are let through untouched, for
// QApplication to take after this.
WindowCommandLine ReadWindowCommandLine(const WindowProgram& program, const QStringList& arguments);

// The command line as QApplication will see it, before one exists: argv decoded as the locale
// encodes file names.
QStringList ArgumentList(int argc, char** argv);

// Prints what the command line asked for and returns the exit status, or nothing when the window
// is to be opened.
std::optional<int> PrintAndExitStatus(const WindowCommandLine& commandLine);

// Names the running application after `program` (its application name, which X11 shells match
// against the entry's StartupWMClass, and its desktop entry, which Wayland shells use as the
// window's app id) and gives every window the program's icon.
void IdentifyApplication(const WindowProgram& program);

// The icon both windows carry, drawn from the installed SVG at the sizes shells ask for.
QIcon ProgramIcon();
