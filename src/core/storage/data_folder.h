#pragma once
#include <QString>

// The folder that holds every data file of both programs: $BRINDLE_HOME if set, else
// $XDG_DATA_HOME/brindle (~/.local/share/brindle). Created with mode 0700 when missing.
// Returns the path without a trailing "/"; empty if the folder could not be created.
QString dataFolder();

// The full path of a data file name inside dataFolder().
QString dataFilePath(const QString& name);
