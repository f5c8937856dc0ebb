#pragma once
// The file manager's commands on folders and paths, apart from any pane: the new-folder name, creating a
// folder, shortcuts as symbolic links, and deleting to the trash. Names are the lossless name type
// (util/native_name.h): every system call gets the name's own bytes.
#include "platform/file_copy.h"

#include <QString>
#include <QStringList>

#include <functional>

// How a new name is numbered when its plain form is taken: Appended gives base + "1", base + "2", ...;
// Bracketed gives base + " (2)", base + " (3)", ...
enum class NameNumbering { Appended, Bracketed };

// What an attempt on one candidate name found.
enum class NameClaim { Claimed, Taken, Failed };

// Tries base, then its numbered forms, with claim until one is Claimed (that name is returned) or an attempt
// Failed or maxTries names were Taken ("" then). claim may only look a name up, or may create the entry
// itself, so that choosing the name and making it are one step no other program can come between.
QString claimFreeName(const QString& base, NameNumbering numbering, int maxTries,
    const std::function<NameClaim(const QString& candidate)>& claim);

// The first free name for a new folder among the display names: "新建文件夹", else "新建文件夹" followed by
// 1, 2, ... with no separator. Names compare exactly (case-sensitively).
QString freeNewFolderName(const QStringList& displayNames);

// Creates the folder name inside folder. False with *error (the reason) when it could not.
bool createFolder(const QString& folder, const QString& name, QString* error = nullptr);

// The name of the shortcut to the entry called name: "快捷方式" followed by the name.
QString shortcutName(const QString& name);

// Makes the shortcut to itemPath beside it: a symbolic link named shortcutName(the item's name) whose
// target is itemPath. An existing entry is never replaced: when the name is taken the link gets the next
// free one, shortcutName(name) + " (2)", " (3)", ... Returns the link's path, or "" with *error (item
// and reason).
QString createShortcut(const QString& itemPath, QString* error = nullptr);

// Moves every path to the trash, never deleting anything for good; what could not be trashed, with the
// reason. An empty list is a failure of its own ("没有选定的项目").
ItemProblems moveToTrash(const QStringList& paths);

// The folder and the name of a full path without a trailing "/".
QString parentFolder(const QString& path);
QString entryName(const QString& path);
