#pragma once
// The words brindle shows for the events of FTP runs: a line of the progress window and the text of the
// main window's status bar.
#include "engine/progress.h"

#include <QString>
#include <optional>

// The progress window's line for the event; empty when its code shows none there.
QString ftpProgressLine(const ProgressEvent& e);

// The text of the status bar's transfer panel for the event; nullopt when the code leaves the panel as it is.
// For a pane folder change (code 20) the event's text is the folder.
std::optional<QString> ftpStatusText(const ProgressEvent& e);

// A failed item: a login that failed or a file (or folder) that did not go over.
bool isFtpFailure(const ProgressEvent& e);
// The end of a run that did not finish its work (always after at least one failure of its own).
bool isFtpShortRun(const ProgressEvent& e);
