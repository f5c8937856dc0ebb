#pragma once
// A real FTP server for the tests: our pyftpdlib script on 127.0.0.1 and a free port, serving one user
// from a root folder. The destructor always stops it.
#include "ftpsync/ftp_params.h"

#include <QProcess>
#include <QString>
#include <memory>
#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

struct FtpTestServerOptions {
    bool tls = false; // explicit TLS, required; the certificate is testCertificate()
    bool noMlsd = false; // LIST only
    QString dropOn; // the server exits when a file of this name is stored or fetched
    bool rawListings = false; // a folder holding "LIST.raw" or "MLSD.raw" sends that file as its listing
};

class FtpTestServer {
public:
    static constexpr const char* kUser = "tester";
    static constexpr const char* kPassword = "s3cret-pw";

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
    QString root() const { return m_root; }
    // "127.0.0.1", or "ftpes://127.0.0.1" for a TLS server.
    QString host() const;
    // Client options with a short time-out and, for TLS, the test certificate trusted.
    FtpClientOptions clientOptions() const;

    // A tree-run start record for this server, user and password filled in.
    RFtpSyncParam treeParam(ProgressSink* sink, int direction, const QString& remote, const QString& local) const;
    // A file-list start record for this server.
    RFtpThreadParam listParam(ProgressSink* sink, quint16 mode, const QString& folder, const QStringList& files) const;

    // A self-signed certificate for 127.0.0.1 made once per test process with openssl (cert, key).
    static QString testCertificate();
    static QString testKey();

private:
    QString m_root;
    FtpTestServerOptions m_options;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};
