#pragma once
// What an sftp:// connection tells the user about the server's host key and the key files it logs in
// with. Nothing here accepts a key: a key that is not in known_hosts, or differs from the one there, is
// refused, and these texts say why and what to do.
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// "SHA256:" and the unpadded base64 of the key blob's SHA-256, as OpenSSH shows a fingerprint.
QString sshKeyFingerprint(QByteArrayView keyBlob);

// The folder of known_hosts and the user's keys: sshFolder when given, else ~/.ssh.
QString sshFolderOrDefault(const QString& sshFolder);

// The private keys an sftp:// login without a password offers, in the order tried: those of id_ed25519,
// id_ecdsa and id_rsa that exist in folder.
QStringList sshPrivateKeys(const QString& folder);

// The command that adds the server's keys to knownHosts ("ssh-keyscan -p PORT HOST >> FILE"); the
// default file is written "~/.ssh/known_hosts".
QString sshKeyscanCommand(const QString& host, int port, const QString& knownHosts);

// The refusal of a key known_hosts does not hold for the server, with its fingerprint and the command
// that accepts it.
QString unknownHostKeyText(
    const QString& host, int port, const QString& keyType, const QString& fingerprint, const QString& knownHosts);

// The refusal of a key other than the one known_hosts holds for the server: a possible attack.
QString changedHostKeyText(
    const QString& host, int port, const QString& keyType, const QString& fingerprint, const QString& knownHosts);
