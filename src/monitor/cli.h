#pragma once
#include <QStringList>

// Runs a command-line command of keepwell (list, add, remove, log, records, run, daemon) with the
// arguments after the program name, with "--home DIR" already applied. Returns the exit code:
// 0 success, 1 a run ended in error, 2 usage error or unknown id.
int runCommandLine(const QStringList& arguments);
