#pragma once
// A real FTP server for the tests on 127.0.0.1 and a free port, serving one user from a root folder:
// our pyftpdlib script, or vsftpd (LIST only, as real servers of that family are) with anonymous login.
// The destructor always stops it.
#include "ftpsync/ftp_params.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

struct FtpTestServerOptions {
    bool vsftpd = false; // vsftpd instead of pyftpdlib; only tls and implicitTls apply to it
    bool tls = false; // explicit TLS, required; the certificate is testCertificate()
    bool implicitTls = false; // implicit TLS ("ftps://"), vsftpd only
    QString certificate; // for TLS: a PEM certificate and key other than the test's own
    QString key;
    bool noMlsd = false; // LIST only
    QString dropOn; // the server exits when a file of this name is stored or fetched
    bool rawListings = false; // a folder holding "LIST.raw" or "MLSD.raw" sends that file as its listing
    qint64 dropAfter = 0; // the server exits once an upload has received this many bytes
    QString refuse; // STOR and RETR of files of this name get 550
    QString readOnly; // this folder (relative to the root) refuses STOR and MKD
    bool noRename = false; // RNFR gets 550
    bool localListTimes = false; // LIST in the server's local time; MLSD and MDTM stay UTC
    QString commandLog; // every command the server receives is appended to this file
    QString shortBody; // RETR of files of this name sends half their bytes and still replies 226
};

// A port nobody listens on right now, and whether something on 127.0.0.1 accepts connections on one.
int freePort();
bool acceptsConnections(int port);
// Starts program as a server that goes with the test process, however that ends, and waits until it
// accepts connections on port; false (with a test failure) when it does not start or does not listen.
bool startListening(QProcess& process, const QString& program, const QStringList& args, int port);

// Where a test server listens and how to log in to it: what its run start records are made of.
struct ServerLogin {
    QString host;
    int port = 0;
    QString user;
    QString password;
    FtpClientOptions options;
};
FtpTreeRunParams treeRunParams(
    const ServerLogin& login, ProgressSink* sink, int direction, const QString& remote, const QString& local);
FtpFileListRunParams fileListRunParams(
    const ServerLogin& login, ProgressSink* sink, quint16 mode, const QString& folder, const QStringList& files);

// Gives a file (not following a link) a modification time.
void setModified(const QString& path, const QDateTime& when);
// "code text-or-number" for each event of the sink, in order; every event must be on the FTP channel.
QStringList lines(const RecordingSink& sink);
// The texts of the events with this code, in order.
QStringList textsOf(const RecordingSink& sink, int code);
// Every file below root (hidden ones too), relative, sorted.
QStringList filesBelow(const QString& root);

class FtpTestServer {
public:
    static constexpr const char* kUser = "tester";
    static constexpr const char* kPassword = "s3cret-pw";
    // vsftpd serves anonymous logins only; its login folder is the root's real path.

    explicit FtpTestServer(QString root, FtpTestServerOptions options = {});
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    // Starts the server and waits until it listens; false (with a test failure) when it does not.
    bool start();
    void stop();
    // Waits until the process has ended by itself (after a drop).
    bool waitForExit();

    int port() const { return m_port; }
    // Stops (SIGSTOP) or resumes (SIGCONT) the server process: a server that no longer answers.
    void freeze(bool frozen);
    QString root() const { return m_root; }
    QString user() const;
    QString password() const;
    // "127.0.0.1", "ftpes://127.0.0.1" (explicit TLS) or "ftps://127.0.0.1" (implicit TLS).
    QString host() const;
    // The server path of a folder below the root, e.g. "/up" ("/up" relative to the login folder).
    QString remote(const QString& relative) const;
    // Client options with a short time-out and, for TLS, the test certificate trusted.
    FtpClientOptions clientOptions() const;

    // A tree-run start record for this server, user and password filled in.
    FtpTreeRunParams treeParam(ProgressSink* sink, int direction, const QString& remote, const QString& local) const;
    // A file-list start record for this server.
    FtpFileListRunParams listParam(
        ProgressSink* sink, quint16 mode, const QString& folder, const QStringList& files) const;

    // Makes a self-signed certificate for 127.0.0.1 with openssl.
    static void makeCertificate(const QString& cert, const QString& key);
    // A self-signed certificate for 127.0.0.1 made once per test process (cert, key).
    static QString testCertificate();
    static QString testKey();

private:
    bool startVsftpd();

    QString m_root;
    FtpTestServerOptions m_options;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTemporaryDir> m_scratch; // vsftpd's configuration
    int m_port = 0;
};
