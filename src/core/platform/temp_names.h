#pragma once
// Temporary names of files being copied. A copy is written under such a name in its target folder and
// renamed over the final name only when complete, so a killed or failed copy never leaves a partial file
// under a final name. The names have a fixed prefix and suffix so that listings can leave them out and a
// later copy into the same folder can remove the ones a killed run left behind.
#include <QByteArray>
#include <QString>
#include <cstddef>

inline constexpr char kTempCopyPrefix[] = ".brindle-copy-";
inline constexpr char kTempCopySuffix[] = ".tmp";

// True for names made by makeTemporaryCopyName(): prefix, hex digits, "-", hex digits, suffix.
bool isTemporaryCopyName(const char* name, std::size_t length);
bool isTemporaryCopyName(const char* name);
bool isTemporaryCopyName(const QString& name);

// Temporary names of FTP downloads: ".brindle-", groups of hex digits joined by "-", ".part".
inline constexpr char kTempDownloadPrefix[] = ".brindle-";
inline constexpr char kTempDownloadSuffix[] = ".part";
bool isTemporaryDownloadName(const char* name, std::size_t length);

// True for either kind of our temporary names, which no listing shows and no run backs up.
bool isOurTemporaryName(const char* name, std::size_t length);
bool isOurTemporaryName(const char* name);

// A fresh temporary name, unique within this process (process id and a counter). Safe on any thread.
QByteArray makeTemporaryCopyName();

// Creates a new temporary copy file in the open folder dirFd (openFlags: O_WRONLY or O_RDWR; mode 0600)
// and returns its descriptor holding the exclusive flock that marks it live, with its name in *name.
// The file is only ours once locked: a cleanup in another run may take it for a killed run's in the
// moment between creation and lock, so after locking the name must still lead to our file, else a new
// name is tried. -1 with errno set when no file could be made.
int createLockedTemporaryCopy(int dirFd, int openFlags, QByteArray* name);

// Removes the temporary copy files in the open folder dirFd that no copy is writing any more. A copy in
// progress holds an flock on its file (createLockedTemporaryCopy), so files of live copies (of this or
// another process) are kept. A temporary link cannot be locked: it is removed, and its maker, finding
// it gone when it renames it, makes it again. Returns the number of files removed.
int removeStaleTemporaryCopies(int dirFd);
