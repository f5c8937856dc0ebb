#include "ftp_test_server.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Generous waits for a process to come up: they only bound a hang, they measure nothing.
constexpr int kStartWaitMs = 30000;

struct Certificate {
    QTemporaryDir dir;
    QString cert;
    QString key;
};

Certificate& certificate()
{
    static Certificate c;
    static std::once_flag once;
    std::call_once(once, [] {
        c.cert = c.dir.filePath(QStringLiteral("cert.pem"));
        c.key = c.dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
            { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), c.key, QStringLiteral("-out"), c.cert, QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1") });
        if (!openssl.waitForFinished(kStartWaitMs) || openssl.exitCode() != 0)
            ADD_FAILURE() << "openssl req failed: " << openssl.readAll().toStdString();
    });
    return c;
}

} // namespace

QString FtpTestServer::testCertificate()
{
    return certificate().cert;
}
QString FtpTestServer::testKey()
{
    return certificate().key;
}

FtpTestServer::FtpTestServer(QString root, FtpTestServerOptions options)
    : m_root(std::move(root))
    , m_options(std::move(options))
{
}

FtpTestServer::~FtpTestServer()
{
    stop();
}

bool FtpTestServer::start()
{
    stop();
    QStringList args { QStringLiteral(BRINDLE_FTP_SERVER_SCRIPT), QStringLiteral("--root"), m_root,
        QStringLiteral("--user"), QString::fromLatin1(kUser), QStringLiteral("--password"),
        QString::fromLatin1(kPassword) };
    if (m_options.tls)
        args << QStringLiteral("--cert") << testCertificate() << QStringLiteral("--key") << testKey();
    if (m_options.noMlsd)
        args << QStringLiteral("--no-mlsd");
    if (!m_options.dropOn.isEmpty())
        args << QStringLiteral("--drop-on") << m_options.dropOn;
    if (m_options.rawListings)
        args << QStringLiteral("--raw-listings");

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral("/usr/bin/python3"), args);
    if (!m_process->waitForStarted(kStartWaitMs)) {
        ADD_FAILURE() << "the FTP test server did not start";
        return false;
    }
    QByteArray line;
    while (!line.contains('\n')) {
        if (!m_process->waitForReadyRead(kStartWaitMs)) {
            ADD_FAILURE() << "the FTP test server did not report its port";
            stop();
            return false;
        }
        line += m_process->readAllStandardOutput();
    }
    const QByteArray text = line.trimmed();
    if (!text.startsWith("PORT ")) {
        ADD_FAILURE() << "unexpected server output: " << text.toStdString();
        stop();
        return false;
    }
    m_port = text.mid(5).toInt();
    return m_port > 0;
}

void FtpTestServer::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(kStartWaitMs);
    }
    m_process.reset();
}

bool FtpTestServer::waitForExit()
{
    if (!m_process)
        return true;
    return m_process->state() == QProcess::NotRunning || m_process->waitForFinished(kStartWaitMs);
}

QString FtpTestServer::host() const
{
    return m_options.tls ? QStringLiteral("ftpes://127.0.0.1") : QStringLiteral("127.0.0.1");
}

FtpClientOptions FtpTestServer::clientOptions() const
{
    FtpClientOptions options;
    options.timeoutMs = 20000;
    if (m_options.tls)
        options.caFile = testCertificate();
    return options;
}

RFtpSyncParam FtpTestServer::treeParam(
    ProgressSink* sink, int direction, const QString& remote, const QString& local) const
{
    RFtpSyncParam p;
    p.Window = sink;
    p.Direction = direction;
    p.RemoteFolder = remote;
    p.LocalFolder = local;
    p.Host = host();
    p.Port = m_port;
    p.User = QString::fromLatin1(kUser);
    p.Password = QString::fromLatin1(kPassword);
    p.Options = clientOptions();
    return p;
}

RFtpThreadParam FtpTestServer::listParam(
    ProgressSink* sink, quint16 mode, const QString& folder, const QStringList& files) const
{
    RFtpThreadParam p;
    p.Window = sink;
    p.Mode = mode;
    p.Folder = folder;
    p.Files = files;
    p.Host = host();
    p.Port = static_cast<quint16>(m_port);
    p.User = QString::fromLatin1(kUser);
    p.Password = QString::fromLatin1(kPassword);
    p.Options = clientOptions();
    return p;
}
