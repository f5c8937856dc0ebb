#pragma once
// Temporary names of files being copied. A copy is written under such a name in its target folder and
// renamed over the final name only when complete, so a killed or failed copy never leaves a partial file
// under a final name. The names have a fixed prefix and suffix so that listings can leave them out and a
// later copy into the same folder can remove the ones a killed run left behind.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <sys/types.h>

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

// The mark in a folder that a copy made and has not finished: ".brindle-mode-", the maker's process id in
// hex, "-", the folder's final mode in octal, ".tmp". A folder is filled while writable for its owner;
// one whose final mode takes that away gets it only once complete, and the mark tells a later copy into
// the folder, after a killed run, which mode to give it.
inline constexpr char kFolderMarkPrefix[] = ".brindle-mode-";
bool isUnfinishedFolderMark(const char* name, std::size_t length);
// Leaves the mark for the final mode in the open folder dirFd; its name, or empty when it could not be made.
QByteArray markUnfinishedFolder(int dirFd, mode_t finalMode);

// True for any of our temporary names, which no listing shows and no run backs up.
bool isOurTemporaryName(const char* name, std::size_t length);
bool isOurTemporaryName(const char* name);

// A fresh temporary name, unique within this process (process id and a counter). Safe on any thread.
QByteArray makeTemporaryCopyName();

// Creates a new temporary copy file in the open folder dirFd (openFlags: O_WRONLY or O_RDWR; mode as for
// open(2), so the umask applies) and returns its descriptor holding the exclusive flock that marks it live, with its
// name in *name. The file is only ours once locked: a cleanup in another run may take it for a killed run's in the
// moment between creation and lock, so after locking the name must still lead to our file, else a new
// name is tried. -1 with errno set when no file could be made.
int createLockedTemporaryCopy(int dirFd, int openFlags, QByteArray* name, mode_t mode = 0600);

// A folder a killed copy left unfinished: the mark's name and the mode the folder is to get.
struct UnfinishedFolder {
    QByteArray mark; // empty: none
    mode_t finalMode = 0;
};

// Removes the temporary copy files in the open folder dirFd that no copy is writing any more. A copy in
// progress holds an flock on its file (createLockedTemporaryCopy), so files of live copies (of this or
// another process) are kept. A temporary link cannot be locked: it is removed, and its maker, finding
// it gone when it renames it, makes it again. When unfinished is given, a mark left there by a process
// that is gone is reported in it (the folder's mode is then the caller's to set, and the mark to
// remove). Returns the number of files removed.
int removeStaleTemporaryCopies(int dirFd, UnfinishedFolder* unfinished = nullptr);
