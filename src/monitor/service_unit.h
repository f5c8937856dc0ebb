#pragma once
#include <QStringList>

// The systemd user unit keepwell.service that runs `program` with `arguments` (the daemon command and
// its options), each quoted for systemd.
QString serviceUnitText(const QString& program, const QStringList& arguments);
// The user's systemd unit folder: $XDG_CONFIG_HOME/systemd/user, else ~/.config/systemd/user.
QString userUnitFolder();
// keepwell service enable|disable; returns the exit code.
int serviceCommand(const QStringList& args);
