#pragma once
// The clipboard's file list, in the formats the desktop's file managers exchange: text/uri-list,
// x-special/gnome-copied-files ("cut" or "copy", then one URI a line) and application/x-kde-cutselection
// ("1" for a cut). A cut or copy made here pastes in those file managers, and theirs paste here.
#include <QStringList>

class QMimeData;
class QWidget;

// The file list as clipboard data; nullptr when a path is empty or not absolute.
QMimeData* fileListMimeData(const QStringList& paths, bool cut);
// Appends the local files of a file list in data to paths and sets cut; false when data holds none.
bool readFileList(const QMimeData* data, QStringList& paths, bool& cut);

// Puts the paths on the clipboard as cut (moved when pasted) or copied files. False, with the clipboard
// unchanged, when there is no clipboard or a path is not absolute.
bool PutFilesOnClipboard(QWidget* owner, const QStringList& paths, bool cut);
// Appends the files on the clipboard to paths and sets cut. A file list that was read is taken off the
// clipboard, so a paste consumes it; other clipboard contents stay. True whenever the clipboard could be
// read, also when it held no files; false without a clipboard.
bool GetFilesFromClipboard(QWidget* owner, QStringList& paths, bool& cut);
