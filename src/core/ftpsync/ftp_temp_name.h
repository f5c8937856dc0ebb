#pragma once
// Names of the temporary files that FTP runs write before a file is complete: downloads beside the
// local target, uploads beside the server's target. A name says whose it is: ".brindle-" + an owner
// id + "-" + a random part + ".part". The owner id stands for this machine and data folder, whose runs
// the job lock keeps one at a time, so a run holding the lock may remove every temporary of its own
// owner id: none of them can belong to a live run.
#include <QString>
#include <QStringView>

// A fresh temporary name (no folder) for this machine and data folder.
QString ftpTempName();

// True for a name made by ftpTempName() on this machine with this data folder.
bool isOwnFtpTempName(QStringView name);
