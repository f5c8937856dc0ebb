#pragma once
// Small local file operations of FTP runs, on full paths.
#include <QString>

// True when something of that name exists; a dangling symbolic link counts.
bool localPathExists(const QString& path);
// Renames from to to unless to exists (checked atomically where the file system allows).
// On failure errorCode holds errno (EEXIST when the target exists).
bool renameLocalNoReplace(const QString& from, const QString& to, int* errorCode = nullptr);
