#pragma once
// The icon of a file type, from the MIME database and the desktop's icon theme. The file need not exist
// (names on an FTP server or in a zip archive are looked up by their names alone).
#include <QIcon>
#include <QString>

#include <optional>

// Points Qt at the desktop's icon theme when the session names none (offscreen, a bare window manager), so
// QIcon::fromTheme finds the usual pictures. Idempotent.
void ensureDesktopIconTheme();

// The icon of the type the name's extension (or whole name) stands for; nullopt when the type is unknown
// or the theme has no icon for it.
std::optional<QIcon> FileTypeIcon(const QString& fileName);
// The icon shown for a file whose type has no icon of its own.
QIcon defaultFileIcon();
// FileTypeIcon, or the default icon when it fails.
QIcon fileTypeIconOrDefault(const QString& fileName);
