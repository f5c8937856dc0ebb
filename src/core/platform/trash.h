#pragma once
// Deleting to the freedesktop trash. A delete never removes anything for good: when the trash cannot
// be reached the entry stays where it is and the delete fails.
#include <QString>

// Moves the file, link or folder at path to the trash (QFile::moveToTrash: the home trash under
// $XDG_DATA_HOME/Trash for entries on the home file system, the file system's own .Trash-$uid for
// others). False with *error when the entry is missing or could not be trashed; then it is untouched.
bool moveEntryToTrash(const QString& path, QString* error = nullptr);
