#include "ftpsync/ssh_host_key.h"

#include "util/native_name.h"

#include <QCryptographicHash>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isRegularFile(const QString& path)
{
    struct stat st;
    return ::stat(nameToBytes(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QString homeFolder()
{
    // HOME wins when set and non-empty, then the password database entry of the real user id, and
    // "/" last, so the result is never empty.
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return nameFromBytes(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return nameFromBytes(entry->pw_dir);
    return QStringLiteral("/");
}

// A word a POSIX shell takes as it is; anything else goes in single quotes.
QString shellWord(const QString& text)
{
    // An empty word is never plain, so it is written as '' and the shell still sees an argument.
    bool plain = !text.isEmpty();
    for (QChar c : text)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && !QStringLiteral("/._-+:@~").contains(c))
            plain = false;
    // A leading "~" is quoted even though "~" is allowed, because the shell would expand it.
    if (plain && !text.startsWith(u'~'))
        return text;
    QString quoted = text;
    // Each single quote becomes '\'' (close, escaped quote, reopen), so "it's" turns into
    // 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

// How ssh writes the host of a known_hosts line: the port in the form "[host]:port" unless it is 22.
QString knownHostsName(const QString& host, int port)
{
    // Port 2222 on host h gives "[h]:2222"; port 22 gives plain "h".
    return port == 22 ? host : QStringLiteral("[%1]:%2").arg(host).arg(port);
}

QString knownHostsShown(const QString& knownHosts)
{
    const QString defaultFile = homeFolder() + QStringLiteral("/.ssh/known_hosts");
    // Only an exact match with HOME's known_hosts is shortened; any other path is made printable
    // and quoted.
    return knownHosts == defaultFile ? QStringLiteral("~/.ssh/known_hosts") : shellWord(printableName(knownHosts));
}

} // namespace

QString sshKeyFingerprint(QByteArrayView keyBlob)
{
    const QByteArray digest = QCryptographicHash::hash(keyBlob, QCryptographicHash::Sha256);
    return QStringLiteral("SHA256:") + QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
}

QString sshFolderOrDefault(const QString& sshFolder)
{
    return sshFolder.isEmpty() ? homeFolder() + QStringLiteral("/.ssh") : sshFolder;
}

QStringList sshPrivateKeys(const QString& folder)
{
    QStringList keys;
    // The order here is the order the keys are tried. Missing names are skipped, and so are names
    // that are not regular files after following symlinks.
    for (const char* name : { "id_ed25519", "id_ecdsa", "id_rsa" }) {
        const QString path = folder + u'/' + QLatin1StringView(name);
        if (isRegularFile(path))
            keys << path;
    }
    return keys;
}

QString sshKeyscanCommand(const QString& host, int port, const QString& knownHosts)
{
    return QStringLiteral("ssh-keyscan -p %1 %2 >> %3").arg(port).arg(shellWord(host), knownHostsShown(knownHosts));
}

QString unknownHostKeyText(
    const QString& host, int port, const QString& keyType, const QString& fingerprint, const QString& knownHosts)
{
    return QStringLiteral("the server's host key is not known (%1 has no key for %2): its %3 key fingerprint is "
                          "%4. If that is the server's key, accept it with: %5")
        .arg(knownHostsShown(knownHosts), knownHostsName(host, port), keyType, fingerprint,
            sshKeyscanCommand(host, port, knownHosts));
}

QString changedHostKeyText(
    const QString& host, int port, const QString& keyType, const QString& fingerprint, const QString& knownHosts)
{
    return QStringLiteral("the server's host key has changed: it sent the %1 key %2, which is not the key %3 holds "
                          "for %4. Someone may be intercepting the connection, so it was refused. If the server's "
                          "key was really replaced, remove the old one with: ssh-keygen -R %5 -f %6, then accept "
                          "the new one with: %7")
        .arg(keyType, fingerprint, knownHostsShown(knownHosts), knownHostsName(host, port),
            shellWord(knownHostsName(host, port)), knownHostsShown(knownHosts),
            sshKeyscanCommand(host, port, knownHosts));
}
