/*
 * Runs an FTP server in a child process for tests. It is either a Python script, which prints a
 * "PORT n" line once ready, or vsftpd from a generated config, which is polled by connecting until
 * it listens. TLS runs share one self-signed certificate, made with openssl the first time it is
 * asked for and then reused for the rest of the process. start() always stops a previous child
 * first, and the destructor kills whatever is still running. The free helpers build run parameters
 * from a login, set file times, and flatten recorded progress events for comparison.
 */
#include "ftp_test_server.h"

#include "support/test_support.h"

#include "util/native_name.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Generous waits for a process to come up: they only bound a hang, they measure nothing.
constexpr int kStartWaitMs = 30000;

// The cert and key files live inside dir, so they last as long as this object does, which is the
// whole process for the static below.
struct Certificate {
    QTemporaryDir dir;
    QString cert;
    QString key;
};

Certificate& certificate()
{
    // A function-local static whose openssl run is guarded by call_once, so it happens once even
    // when several threads ask for it.
    static Certificate c;
    static std::once_flag once;
    std::call_once(once, [] {
        c.cert = c.dir.filePath(QStringLiteral("cert.pem"));
        c.key = c.dir.filePath(QStringLiteral("key.pem"));
        FtpTestServer::makeCertificate(c.cert, c.key);
    });
    return c;
}

} // namespace

// A port nobody listens on right now (the kernel's choice for a socket bound to port 0).
int freePort()
{
    // Binding to port 0 makes the kernel pick a port, which is read back and then released on
    // close. The result is 0 when any step fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// True only if a TCP connect to that loopback port succeeds; startListening polls with it.
bool acceptsConnections(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

bool startListening(QProcess& process, const QString& program, const QStringList& args, int port)
{
    // The modifier runs in the child before exec: PR_SET_PDEATHSIG makes the kernel SIGKILL the
    // server when its parent dies, so a crashed test does not leave it running.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(program, args);
    if (!process.waitForStarted(kStartWaitMs)) {
        ADD_FAILURE() << program.toStdString() << " did not start";
        return false;
    }
    // Polls every 10 ms and stops early if the process has exited. Only sleep time is counted, so
    // the real wait can run longer than kStartWaitMs.
    for (int waited = 0; waited < kStartWaitMs; waited += 10) {
        if (acceptsConnections(port))
            return true;
        if (process.state() == QProcess::NotRunning)
            break;
        QThread::msleep(10);
    }
    ADD_FAILURE() << program.toStdString() << " does not listen on port " << port;
    return false;
}

// A plain field-by-field copy of the login and run settings.
FtpTreeRunParams treeRunParams(
    const ServerLogin& login, ProgressSink* sink, int direction, const QString& remote, const QString& local)
{
    FtpTreeRunParams p;
    p.Window = sink;
    p.Direction = direction;
    p.RemoteFolder = remote;
    p.LocalFolder = local;
    p.Host = login.host;
    p.Port = login.port;
    p.User = login.user;
    p.Password = login.password;
    p.Options = login.options;
    return p;
}

FtpFileListRunParams fileListRunParams(
    const ServerLogin& login, ProgressSink* sink, quint16 mode, const QString& folder, const QStringList& files)
{
    FtpFileListRunParams p;
    p.Window = sink;
    p.Mode = mode;
    p.Folder = folder;
    p.Files = files;
    p.Host = login.host;
    // The file-list parameters take a quint16 port, while the tree parameters keep it as an int.
    p.Port = static_cast<quint16>(login.port);
    p.User = login.user;
    p.Password = login.password;
    p.Options = login.options;
    return p;
}

// Access and modification times are both set to the same moment, for example 1500 ms becomes {1,
// 500000000}. AT_SYMLINK_NOFOLLOW changes a link's own times rather than its target's.
void setModified(const QString& path, const QDateTime& when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    const timespec times[2] = { { ms / 1000, (ms % 1000) * 1000000 }, { ms / 1000, (ms % 1000) * 1000000 } };
    EXPECT_EQ(::utimensat(AT_FDCWD, nameToBytes(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

// Renders each event as "code text", or as "code number" when the text is empty, and checks that
// every event came on the Ftp channel.
QStringList lines(const RecordingSink& sink)
{
    QStringList result;
    for (const ProgressEvent& e : sink.events()) {
        EXPECT_EQ(e.channel, Channel::Ftp);
        result << QString::number(e.code) + u' ' + (e.text.isEmpty() ? QString::number(e.number) : e.text);
    }
    return result;
}

// The texts of all events with that code, in the order they were recorded.
QStringList textsOf(const RecordingSink& sink, int code)
{
    QStringList result;
    for (const ProgressEvent& e : sink.events())
        if (e.code == code)
            result << e.text;
    return result;
}

// Files only (folders are left out), hidden ones included, given relative to root and sorted so
// lists can be compared directly.
QStringList filesBelow(const QString& root)
{
    QStringList result;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        result << QDir(root).relativeFilePath(it.next());
    result.sort();
    return result;
}

void FtpTestServer::makeCertificate(const QString& cert, const QString& key)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
            QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("2"),
            QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
            QStringLiteral("subjectAltName=IP:127.0.0.1") });
    if (!openssl.waitForFinished(kStartWaitMs) || openssl.exitCode() != 0)
        ADD_FAILURE() << "openssl req failed: " << openssl.readAll().toStdString();
}

// The first call to either getter generates the shared pair.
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

// Stopping first means a repeated start replaces the running child. Each option is passed to the
// script only when it is set.
bool FtpTestServer::start()
{
    stop();
    if (m_options.vsftpd)
        return startVsftpd();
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
    if (m_options.dropAfter > 0)
        args << QStringLiteral("--drop-after") << QString::number(m_options.dropAfter);
    if (!m_options.refuse.isEmpty())
        args << QStringLiteral("--refuse") << m_options.refuse;
    if (!m_options.readOnly.isEmpty())
        args << QStringLiteral("--read-only") << m_options.readOnly;
    if (m_options.noRename)
        args << QStringLiteral("--no-rename");
    if (m_options.localListTimes)
        args << QStringLiteral("--local-list-times");
    if (!m_options.commandLog.isEmpty())
        args << QStringLiteral("--command-log") << m_options.commandLog;
    if (!m_options.shortBody.isEmpty())
        args << QStringLiteral("--short-body") << m_options.shortBody;

    m_process = std::make_unique<QProcess>();
    // stderr goes straight to the test output, while stdout is kept so the port line can be read.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral("/usr/bin/python3"), args);
    if (!m_process->waitForStarted(kStartWaitMs)) {
        ADD_FAILURE() << "the FTP test server did not start";
        return false;
    }
    QByteArray line;
    // Output is gathered until the first newline; that first line must have the form "PORT n".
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
    // mid(5) skips "PORT ". A non-numeric rest gives 0, and start then returns false.
    m_port = text.mid(5).toInt();
    return m_port > 0;
}

bool FtpTestServer::startVsftpd()
{
    // Holds the empty secure_chroot_dir and the config file, and is replaced on each vsftpd start.
    m_scratch = std::make_unique<QTemporaryDir>();
    const QString empty = m_scratch->filePath(QStringLiteral("empty"));
    QDir().mkpath(empty);
    // vsftpd is told which port to use, so one is picked here; freePort returns 0 if no port could
    // be picked.
    m_port = freePort();
    // Anonymous login with every write right, run as the launching user without a chroot: the login
    // folder is the root, and the tests address everything relative to it.
    QByteArray config = "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nbackground=NO\n"
                        "anonymous_enable=YES\nno_anon_password=YES\nlocal_enable=NO\nwrite_enable=YES\n"
                        "anon_upload_enable=YES\nanon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
                        "anon_umask=022\nrun_as_launching_user=YES\nseccomp_sandbox=NO\n"
                        "pasv_enable=YES\npasv_address=127.0.0.1\nxferlog_enable=NO\nuse_localtime=NO\n"
                        "mdtm_write=YES\n";
    config += "listen_port=" + QByteArray::number(m_port) + "\n";
    // QFile::encodeName writes the paths as the local file-name bytes vsftpd will open.
    config += "anon_root=" + QFile::encodeName(m_root) + "\n";
    config += "secure_chroot_dir=" + QFile::encodeName(empty) + "\n";
    // The certificate and key options, when set, replace the shared test pair; TLS is required for
    // both logins and data.
    if (m_options.tls || m_options.implicitTls) {
        const QString cert = m_options.certificate.isEmpty() ? testCertificate() : m_options.certificate;
        const QString key = m_options.key.isEmpty() ? testKey() : m_options.key;
        config += "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
                  "require_ssl_reuse=NO\nssl_ciphers=HIGH\n";
        config += "rsa_cert_file=" + QFile::encodeName(cert) + "\n";
        config += "rsa_private_key_file=" + QFile::encodeName(key) + "\n";
        if (m_options.implicitTls)
            config += "implicit_ssl=YES\n";
    }
    const QString configPath = m_scratch->filePath(QStringLiteral("vsftpd.conf"));
    writeBytes(configPath, config);

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    // vsftpd reports nothing on stdout, so readiness is found by connecting to the port.
    if (startListening(*m_process, QStringLiteral("vsftpd"), { configPath }, m_port))
        return true;
    stop();
    return false;
}

// Does nothing when no process was started. Otherwise it kills the child, waits up to kStartWaitMs
// for it to end, and drops the QProcess.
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

// True when there is no child or it has already exited; otherwise it waits up to kStartWaitMs for
// the exit.
bool FtpTestServer::waitForExit()
{
    if (!m_process)
        return true;
    return m_process->state() == QProcess::NotRunning || m_process->waitForFinished(kStartWaitMs);
}

// SIGSTOP halts the whole server with its sockets still open, and SIGCONT resumes it. A process id
// of 0 means no child is running, and nothing is sent.
void FtpTestServer::freeze(bool frozen)
{
    if (m_process && m_process->processId() > 0)
        ::kill(static_cast<pid_t>(m_process->processId()), frozen ? SIGSTOP : SIGCONT);
}

// vsftpd is configured for anonymous logins with no password.
QString FtpTestServer::user() const
{
    return m_options.vsftpd ? QStringLiteral("anonymous") : QString::fromLatin1(kUser);
}

QString FtpTestServer::password() const
{
    return m_options.vsftpd ? QString() : QString::fromLatin1(kPassword);
}

QString FtpTestServer::host() const
{
    if (m_options.implicitTls)
        return QStringLiteral("ftps://127.0.0.1");
    return m_options.tls ? QStringLiteral("ftpes://127.0.0.1") : QStringLiteral("127.0.0.1");
}

// vsftpd's login folder is the root, so paths stay relative; the script server is given absolute
// paths.
QString FtpTestServer::remote(const QString& relative) const
{
    return m_options.vsftpd ? relative : u'/' + relative;
}

// A 20 s time-out; the CA file is set only for TLS, and the certificate option overrides the
// shared test certificate.
FtpClientOptions FtpTestServer::clientOptions() const
{
    FtpClientOptions options;
    options.timeoutMs = 20000;
    if (m_options.tls || m_options.implicitTls)
        options.caFile = m_options.certificate.isEmpty() ? testCertificate() : m_options.certificate;
    return options;
}

FtpTreeRunParams FtpTestServer::treeParam(
    ProgressSink* sink, int direction, const QString& remote, const QString& local) const
{
    // Packs this server's login into a ServerLogin and passes it on with the run settings.
    return treeRunParams({ host(), m_port, user(), password(), clientOptions() }, sink, direction, remote, local);
}

FtpFileListRunParams FtpTestServer::listParam(
    ProgressSink* sink, quint16 mode, const QString& folder, const QStringList& files) const
{
    return fileListRunParams({ host(), m_port, user(), password(), clientOptions() }, sink, mode, folder, files);
}
