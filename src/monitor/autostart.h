#pragma once
// keepwell started at log-in: the desktop entry in the user's autostart folder (freedesktop autostart).
#include <QStringList>

// The autostart entry that runs program with arguments, each quoted as desktop entries ask.
QString autostartEntryText(const QString& program, const QStringList& arguments);
// $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
QString autostartFolder();
// keepwell autostart on|off; returns the exit code.
int autostartCommand(const QStringList& args);
