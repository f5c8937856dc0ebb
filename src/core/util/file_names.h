#pragma once
// Finding an unused file name, and emptying a folder tree of its files.
#include <QString>

// head + tail when nothing of that name exists; otherwise the first of head + N + tail (N = 0 … 99) that
// does not exist; an empty string when all of them do. A dangling symbolic link counts as existing.
QString FreeFileName(const QString& head, const QString& tail);

// Deletes for good every file in folder and in all its sub-folders, leaving the folders themselves.
// Symbolic links are deleted as links and never followed; the folder itself may be a link to a folder.
// True when every file is gone; false when the folder cannot be opened (an empty path included) or any
// file or sub-folder could not be deleted or read. Files that can be deleted are deleted regardless.
bool DeleteFilesInTree(const QString& folder);
