#pragma once
// How the settings files hold a folder path. An ordinary path is stored as its text. A path the text of
// an INI value cannot carry back unchanged (bytes that are not UTF-8, a line break) is stored as a
// "file://" URL of its bytes, percent-encoded; no absolute path starts that way, so reading can tell.
#include <QString>

QString pathToStored(const QString& path);
// The path a stored value names: a "file://" value decoded to its bytes, any other value as it is.
QString pathFromStored(const QString& stored);

// A path as a caption for a menu entry: on one line and readable (see printableName) and with "&" doubled, so that a
// folder named "a&b" is not shown as "ab" with a mnemonic.
QString pathMenuCaption(const QString& path);
