#include "util/strings.h"

QString SplitAtLast(const QString& text, QChar separator, bool head)
{
    if (text.size() < 2)
        return {};
    // Searching from the end down to index 1 leaves the first character out: a leading dot or slash
    // belongs to the name, not to a split.
    qsizetype at = text.size() - 1;
    while (at > 0 && text.at(at) != separator)
        --at;
    if (at == 0)
        return head ? text : QString();
    return head ? text.left(at) : text.mid(at + 1);
}

QString SplitAtFirst(const QString& text, QChar separator, bool head)
{
    const qsizetype at = text.indexOf(separator);
    if (at < 0)
        return head ? text : QString();
    return head ? text.left(at) : text.mid(at + 1);
}

QString ParentFtpPath(const QString& path)
{
    return SplitAtLast(path, QLatin1Char('/'), true);
}

QString FtpName(const QString& path)
{
    return SplitAtLast(path, QLatin1Char('/'), false);
}

bool ContainsText(const QString& text, const QString& part)
{
    return text.contains(part);
}
