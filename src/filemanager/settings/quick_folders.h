#pragma once
// The quick folders the user chose, and their file ShortDir.ini in the data folder:
//   [Count]    Count = number of entries (absent: 10)
//   [ShortCut] 0 … Count - 1 = folder path; an empty value is skipped
#include <QString>
#include <QStringList>
#include <optional>

inline constexpr const char* kQuickFoldersFileName = "ShortDir.ini";

// The non-empty folders of ShortCut/0 … ShortCut/(Count - 1), in key order; nothing when the file does not
// exist (or exists but cannot be read, with error set).
std::optional<QStringList> readQuickFolders(const QString& path, QString* error = nullptr);
// Rewrites the file: Count/Count = the number of folders, ShortCut/N = folder N (and no other ShortCut
// key). Under the data folder's lock, atomically; false with error when it could not.
bool writeQuickFolders(const QString& path, const QStringList& folders, QString* error = nullptr);
