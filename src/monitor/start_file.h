#pragma once
// The files that start keepwell with the session (the systemd user unit, the log-in autostart entry): the
// words they carry and how they are written.
#include <QStringList>
#include <cstdio>

// One line for the user: plain on standard output, "keepwell: " first on standard error.
void say(FILE* stream, const QString& line);
// "--home DIR" when BRINDLE_HOME chose the data folder, so the started program works on the same one.
QStringList dataFolderArguments();
// Writes text to path (its folder made when missing) in one piece, after checking that each word can stand in
// a UTF-8 file of lines; `kind` names the file in the message ("a systemd unit"). Says what failed on standard
// error and returns false.
bool writeStartFile(
    const QString& folder, const QString& path, const QString& kind, const QStringList& words, const QString& text);
