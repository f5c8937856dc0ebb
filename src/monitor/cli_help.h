#pragma once
#include <QString>
#include <QStringList>

// The commands of keepwell's command line, in the order the help shows them.
const QStringList& cliCommands();
// The help of all commands (command empty) or of one; empty for an unknown command.
QString cliHelp(const QString& command = {});
// "keepwell 1.5.2" and the versions of the libraries that matter, one a line.
QString cliVersion();
