#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

enum class FileSecrecy { Normal, Private };

// Replaces the file at path with data in one step: a crash leaves the old file or the new one.
// Private files (those holding passwords) get mode 0600. Returns the error text on failure.
std::optional<QString> saveFileAtomically(const QString& path, const QByteArray& data,
                                          FileSecrecy secrecy = FileSecrecy::Normal);
