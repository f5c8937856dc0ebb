#pragma once
// A real OpenSSH server for the SFTP tests: /usr/sbin/sshd on 127.0.0.1 and a free port, with a host key
// and a client key made for it by ssh-keygen. The user who runs the tests logs in by that key (the server
// allows no passwords), and SFTP paths are the machine's own: the served folder is addressed by its
// absolute path. The client side (id_ed25519 and known_hosts) lives in a folder of its own, handed to
// the client as FtpClientOptions::sshFolder. The destructor always stops the server.
#include "ftpsync/ftp_params.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class SshTestServer {
public:
    // Why the SFTP tests cannot run here (no sshd or ssh-keygen); empty when they can.
    static QString missingTools();

    explicit SshTestServer(QString root);
    ~SshTestServer();
    SshTestServer(const SshTestServer&) = delete;
    SshTestServer& operator=(const SshTestServer&) = delete;

    // Makes the keys (once), writes known_hosts with the server's key, starts sshd and waits until it
    // listens; false (with a test failure) when it does not.
    bool start();
    void stop();
    // Ends every connection the server holds at once (its session processes are killed); the server
    // keeps listening.
    void dropConnections();
    // Stops (SIGSTOP) or resumes (SIGCONT) the processes of the open connections.
    void freezeConnections(bool frozen);

    // How many logins the server has accepted since it was made (its log, kept across restarts).
    int logins() const;

    int port() const { return m_port; }
    QString host() const { return QStringLiteral("sftp://127.0.0.1"); }
    QString user() const;
    // The server path of a folder below the root.
    QString remote(const QString& relative) const { return m_root + u'/' + relative; }
    QString root() const { return m_root; }
    // The client's SSH folder: id_ed25519 and known_hosts.
    QString clientFolder() const;
    // The server's host key as "SHA256:..." (from ssh-keygen -l).
    QString hostKeyFingerprint() const;

    enum class KnownHosts { Plain, Hashed, Missing, OtherKey };
    // Rewrites the client's known_hosts: the server's key as ssh writes it, the same hashed (ssh-keygen
    // -H), no entry for the server, or another key under the server's name.
    void writeKnownHosts(KnownHosts kind);
    // Removes the client's private key, so that only an agent could log in.
    void removeClientKey();

    // Client options with a short time-out and the client's SSH folder.
    FtpClientOptions clientOptions() const;
    FtpTreeRunParams treeParam(ProgressSink* sink, int direction, const QString& remote, const QString& local) const;
    FtpFileListRunParams listParam(
        ProgressSink* sink, quint16 mode, const QString& folder, const QStringList& files) const;

private:
    QString logPath() const;
    // The ids of every process below the server (its connections), deepest last.
    QList<qint64> connectionProcesses() const;

    QString m_root;
    QTemporaryDir m_scratch; // server keys and configuration, the client folder
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};

// An SSH server that takes one user's password and no keys (python3-paramiko), serving the machine's paths
// over SFTP as sshd does: the password logins that sshd cannot offer a test without the machine's own
// accounts. The client's SSH folder holds the server's key in known_hosts and no key to log in with.
class PasswordSshServer {
public:
    // Why it cannot run here (no python3-paramiko or ssh-keygen); empty when it can.
    static QString missingTools();

    PasswordSshServer() = default;
    ~PasswordSshServer();
    PasswordSshServer(const PasswordSshServer&) = delete;
    PasswordSshServer& operator=(const PasswordSshServer&) = delete;

    // Makes the host key and known_hosts, starts the server and waits until it listens. Reading a file named
    // shortBody then ends after half its bytes, its size still given whole.
    bool start(const QString& shortBody = {});

    int port() const { return m_port; }
    QString host() const { return QStringLiteral("sftp://127.0.0.1"); }
    QString user() const { return QStringLiteral("tester"); }
    QString password() const { return QStringLiteral("pass-Q7w"); }
    FtpClientOptions clientOptions() const;

private:
    QTemporaryDir m_scratch;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};
