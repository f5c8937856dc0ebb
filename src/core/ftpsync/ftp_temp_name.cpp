/*
 * Builds and recognises temporary names whose owner id is the first 8 hex digits of a SHA-256 over
 * the host name, a NUL and the data folder, computed once per process.
 */
#include "ftpsync/ftp_temp_name.h"

#include "storage/data_folder.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSysInfo>

namespace {

const QString& ownerId()
{
    static const QString id = [] {
        const QByteArray seed = QSysInfo::machineHostName().toUtf8() + '\0' + dataFolder().toUtf8();
        return QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha256).toHex().left(8));
    }();
    return id;
}

QString ownPrefix()
{
    return QStringLiteral(".brindle-") + ownerId() + u'-';
}

} // namespace

QString ftpTempName()
{
    return ownPrefix() + QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, u'0')
        + QStringLiteral(".part");
}

bool isOwnFtpTempName(QStringView name)
{
    const QString prefix = ownPrefix();
    // The length is checked first: the prefix, exactly 16 digits and ".part" (5 characters). The
    // digits must be lower-case hex, as QString::number gives them.
    if (name.size() != prefix.size() + 16 + 5 || !name.startsWith(prefix) || !name.endsWith(u".part"))
        return false;
    for (QChar c : name.sliced(prefix.size(), 16))
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}
