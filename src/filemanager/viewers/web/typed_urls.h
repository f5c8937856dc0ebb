#pragma once
// The list of addresses typed into the web viewer's address box: "TypedUrls.txt" in the data folder, one
// address a line (GBK), newest first, at most 100 lines.
#include <QString>
#include <QStringList>
#include <optional>

class TypedUrls {
public:
    static constexpr const char* kFileName = "TypedUrls.txt";
    static constexpr int kMaxCount = 100;

    // The addresses in the file, newest first; empty when there is no file. Blank lines are skipped and
    // the list stops at kMaxCount.
    static QStringList read(const QString& path);
    // Puts address first (dropping an older copy of it and anything past kMaxCount) and rewrites the file
    // in one step, under the data files' lock. Returns the error text when the file could not be written.
    static std::optional<QString> add(const QString& path, const QString& address);
    // Empties the list (the file is rewritten empty).
    static std::optional<QString> clear(const QString& path);

    // The default file: TypedUrls.txt in the data folder.
    static QString defaultPath();
};
