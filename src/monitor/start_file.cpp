/*
 * Shared helpers for the files that start keepwell. say writes lines for the user.
 * dataFolderArguments hands BRINDLE_HOME on as --home. writeStartFile refuses any word that cannot
 * stand in a UTF-8 line, makes the folder, and then writes the text in one piece.
 */
#include "start_file.h"

#include "util/native_name.h"

#include <QDir>
#include <QSaveFile>

void say(FILE* stream, const QString& line)
{
    std::fprintf(stream, "%s%s\n", stream == stderr ? "keepwell: " : "", line.toUtf8().constData());
    std::fflush(stream);
}

QStringList dataFolderArguments()
{
    if (qEnvironmentVariableIsEmpty("BRINDLE_HOME"))
        return {};
    return { QStringLiteral("--home"), nameFromBytes(qgetenv("BRINDLE_HOME")) };
}

namespace {
// A name that is not UTF-8, or holds a control character, cannot be written in a text file of lines.
bool fitsInTextLine(const QString& word)
{
    // A name whose native bytes differ from its UTF-8 encoding is not UTF-8 text.
    if (nameToBytes(word) != word.toUtf8())
        return false;
    for (const QChar c : word) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}
} // namespace

bool writeStartFile(
    const QString& folder, const QString& path, const QString& kind, const QStringList& words, const QString& text)
{
    for (const QString& word : words) {
        if (!fitsInTextLine(word)) {
            say(stderr,
                QStringLiteral("%1 cannot be written in %2: it is not UTF-8 text or holds a control character")
                    .arg(printableName(word), kind));
            return false;
        }
    }
    if (!QDir().mkpath(folder)) {
        say(stderr, QStringLiteral("%1 could not be created").arg(printableName(folder)));
        return false;
    }
    // QSaveFile writes elsewhere and replaces path only on commit, so a failed write leaves any
    // earlier file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        say(stderr, QStringLiteral("%1: %2").arg(printableName(path), file.errorString()));
        return false;
    }
    return true;
}
