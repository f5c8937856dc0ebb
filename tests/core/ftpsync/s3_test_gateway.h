#pragma once
// A real S3 server for the S3 tests: a one-node Ceph cluster (a monitor, one OSD, the RADOS gateway) bound to
// 127.0.0.1 on free ports (plain HTTP and HTTPS), with its configuration, data, logs and sockets in a temporary folder
// of its own and one S3 user. Nothing in /etc/ceph or /var/lib/ceph is read or written. The OSD keeps its data in
// memory (memstore) unless bluestore is asked for (a sparse file in the folder). The destructor always stops every
// daemon it started, one at a time in reverse order, each killed when it does not end within 5 s.
#include "ftpsync/ftp_client.h"

#include <QString>
#include <QTemporaryDir>
#include <sys/types.h>
#include <vector>

class S3TestGateway {
public:
    // Why the gateway cannot run here (a Ceph program missing); empty when it can.
    static QString missingTools();

    explicit S3TestGateway(bool bluestore = false);
    ~S3TestGateway();
    S3TestGateway(const S3TestGateway&) = delete;
    S3TestGateway& operator=(const S3TestGateway&) = delete;

    // Starts the daemons and makes the user; false (with a test failure saying why, logs kept) when the
    // gateway does not answer. A port another process took meanwhile gets one more try on new ports.
    bool start();
    void stop();

    int port() const { return m_s3Port; }
    // The same gateway over HTTPS, with FtpTestServer::testCertificate() for 127.0.0.1.
    int tlsPort() const { return m_tlsPort; }
    QString tlsHost() const { return QStringLiteral("s3://127.0.0.1:%1").arg(m_tlsPort); }
    // The site's host as a client takes it.
    QString host() const { return QStringLiteral("s3+http://127.0.0.1:%1").arg(m_s3Port); }
    QString accessKey() const { return QStringLiteral("TESTACCESSKEY0000001"); }
    QString secretKey() const { return QStringLiteral("testsecretkey0000000000000000000000000001"); }
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_s3Port); }
    // Client options with a short time-out.
    FtpClientOptions clientOptions() const;
    // Runs radosgw-admin on the cluster (to set a quota, say); false with a test failure when it fails.
    bool admin(const QStringList& args) const;

private:
    bool attempt(QString& why);
    bool startDaemon(const QString& name, const QStringList& args, pid_t& pid, QString& why);
    QString folder() const;

    QTemporaryDir m_scratch;
    bool m_bluestore = false;
    int m_attempt = 0;
    int m_monPort = 0;
    int m_s3Port = 0;
    int m_tlsPort = 0;
    std::vector<pid_t> m_pids; // in start order
};
