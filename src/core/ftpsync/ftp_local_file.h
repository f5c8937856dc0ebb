#pragma once
// Small local file operations of FTP runs, on full paths. Names are the lossless name type
// (util/native_name.h).
#include <QList>
#include <QString>
#include <ctime>
#include <sys/stat.h>

// True when something of that name exists; a dangling symbolic link counts.
bool localPathExists(const QString& path);
// Renames from to to unless to exists (checked atomically where the file system allows).
// On failure errorCode holds errno (EEXIST when the target exists).
bool renameLocalNoReplace(const QString& from, const QString& to, int* errorCode = nullptr);

// One entry of a local folder as the folder itself holds it: a symbolic link is a link, whatever it
// points to.
struct LocalFtpEntry {
    enum Type { Folder, File, Link, Other };
    QString name;
    Type type = Other;
    qint64 size = 0;
    timespec modified {};
};

// The entries of a folder, "." and ".." left out, sorted by their bytes. False (errorCode = errno) when
// the folder cannot be read.
bool listLocalFolder(const QString& folder, QList<LocalFtpEntry>& entries, int* errorCode = nullptr);

// Removes one file; false (errno kept) on failure.
bool removeLocalFile(const QString& path);

// Makes a folder and any missing parents; true when it exists afterwards.
bool makeLocalPath(const QString& path);

// Opens a regular file for reading, never through a symbolic link, and gives its status in st. -1 with
// errorCode = errno (EINVAL for something that is not a regular file) when it cannot be read.
int openLocalRegularFile(const QString& path, struct stat& st, int* errorCode = nullptr);
