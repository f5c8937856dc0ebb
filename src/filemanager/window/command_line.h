#pragma once
// brindle's command line: brindle [--left DIR] [--right DIR] [DIR] and --help.
#include <QString>
#include <QStringList>

struct BrindleCommandLine {
    bool help = false;
    QString left; // as given, lossless; empty when not given
    QString right;
    QString error; // a usage error: say it and end with exit code 2
};

// Reads the arguments after the program name (names decoded with nameFromBytes). A lone DIR is the left
// pane's folder, the same as --left DIR; giving the left folder twice is an error.
BrindleCommandLine parseBrindleCommandLine(const QStringList& args);

// The text --help prints.
QString brindleUsage();

// The folders both panes start in, and one line for each folder of the command line that could not be used.
struct StartFolders {
    QString left;
    QString right;
    QStringList problems;
};

// The default start folder: the desktop folder when it exists, else the home folder.
QString defaultStartFolder();

// Makes each given folder absolute (against the current folder) and checks that it is a folder that can be
// listed; an unusable or missing one becomes defaultFolder, with a line in problems naming it and why.
StartFolders resolveStartFolders(const BrindleCommandLine& line, const QString& defaultFolder);
