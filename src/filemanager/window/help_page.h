#pragma once
// The user help page, docs/help.html, wherever this copy of brindle finds it.
#include <QString>

// The help page beside the program (programFolder), then where cmake --install puts it (relative to the
// program's bin folder, then under the configured prefix), then in the source tree this program was built
// from; empty when none of them exists.
QString findHelpPage(const QString& programFolder);

// Opens the help page in the desktop's browser; false when there is none or nothing could open it.
bool openHelpPage(const QString& programFolder);
