#include "ssh_test_server.h"

#include "ftp_test_server.h"
#include "support/test_support.h"

#include "util/native_name.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kStartWaitMs = 30000; // bounds a hang only
const char* const kSshd = "/usr/sbin/sshd";

QByteArray runTool(const QString& program, const QStringList& args)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::SeparateChannels);
    tool.start(program, args);
    if (!tool.waitForFinished(kStartWaitMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << ' ' << args.join(u' ').toStdString()
                      << " failed: " << tool.readAllStandardError().toStdString();
        return {};
    }
    return tool.readAllStandardOutput();
}

void makeKey(const QString& path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".pub"));
    runTool(QStringLiteral("ssh-keygen"),
        { QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
            QStringLiteral("-C"), QStringLiteral("test"), QStringLiteral("-f"), path });
}

// "ssh-ed25519 AAAA..." of a public key file, without its comment.
QByteArray publicKey(const QString& path)
{
    const QList<QByteArray> words = readBytes(path).trimmed().split(' ');
    return words.size() >= 2 ? words[0] + ' ' + words[1] : QByteArray();
}

qint64 parentOf(qint64 pid)
{
    // The parent follows the command name, which sits in parentheses and may hold anything.
    // A process may end between the listing of /proc and this read.
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : -1;
}

} // namespace

QString SshTestServer::missingTools()
{
    if (::access(kSshd, X_OK) != 0)
        return QStringLiteral("sshd is not installed (scripts/bootstrap installs openssh-server)");
    if (::access("/usr/bin/ssh-keygen", X_OK) != 0)
        return QStringLiteral("ssh-keygen is not installed (scripts/bootstrap installs openssh-client)");
    return {};
}

SshTestServer::SshTestServer(QString root)
    : m_root(std::move(root))
{
}

SshTestServer::~SshTestServer()
{
    stop();
}

QString SshTestServer::user() const
{
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString SshTestServer::clientFolder() const
{
    return m_scratch.filePath(QStringLiteral("client"));
}

QString SshTestServer::hostKeyFingerprint() const
{
    // "256 SHA256:... comment (ED25519)"
    const QByteArray line = runTool(QStringLiteral("ssh-keygen"),
        { QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"), QStringLiteral("-f"),
            m_scratch.filePath(QStringLiteral("host_key.pub")) });
    const QList<QByteArray> words = line.split(' ');
    return words.size() > 1 ? QString::fromLatin1(words[1]) : QString();
}

void SshTestServer::writeKnownHosts(KnownHosts kind)
{
    const QString file = clientFolder() + QStringLiteral("/known_hosts");
    const QByteArray name = "[127.0.0.1]:" + QByteArray::number(m_port);
    QByteArray key = publicKey(m_scratch.filePath(QStringLiteral("host_key.pub")));
    if (kind == KnownHosts::OtherKey) {
        const QString other = m_scratch.filePath(QStringLiteral("other_key"));
        makeKey(other);
        key = publicKey(other + QStringLiteral(".pub"));
    }
    // A line for another host first: the file is searched, not just read at its top.
    QByteArray text = "[127.0.0.1]:1 " + publicKey(clientFolder() + QStringLiteral("/id_ed25519.pub")) + '\n';
    if (kind != KnownHosts::Missing)
        text += name + ' ' + key + '\n';
    writeBytes(file, text);
    if (kind == KnownHosts::Hashed) {
        runTool(QStringLiteral("ssh-keygen"), { QStringLiteral("-H"), QStringLiteral("-f"), file });
        QFile::remove(file + QStringLiteral(".old"));
        EXPECT_FALSE(readBytes(file).contains("127.0.0.1")) << "ssh-keygen -H left the name readable";
    }
}

void SshTestServer::removeClientKey()
{
    QFile::remove(clientFolder() + QStringLiteral("/id_ed25519"));
}

bool SshTestServer::start()
{
    stop();
    const QString missing = missingTools();
    if (!missing.isEmpty()) {
        ADD_FAILURE() << missing.toStdString();
        return false;
    }
    // sshd run by root checks its privilege-separation folder, which only the system's own start makes.
    if (::geteuid() == 0 && ::mkdir("/run/sshd", 0755) != 0 && errno != EEXIST) {
        ADD_FAILURE() << "cannot make /run/sshd";
        return false;
    }
    const QString hostKey = m_scratch.filePath(QStringLiteral("host_key"));
    const QString client = clientFolder();
    if (!QFile::exists(hostKey)) {
        QDir().mkpath(client);
        makeKey(hostKey);
        makeKey(client + QStringLiteral("/id_ed25519"));
    }
    if (m_port == 0)
        m_port = freePort(); // a restarted server keeps its port, and known_hosts stays right

    // Key logins only, into the machine's own file system; the authorised key is the client's.
    QByteArray config = "ListenAddress 127.0.0.1\nPidFile none\nUsePAM no\nStrictModes no\n"
                        "PermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                        "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\nSubsystem sftp internal-sftp\n"
                        "LogLevel INFO\nMaxStartups 100\nMaxSessions 100\n";
    config += "Port " + QByteArray::number(m_port) + '\n';
    config += "HostKey " + nameToBytes(hostKey) + '\n';
    config += "AuthorizedKeysFile " + nameToBytes(client) + "/id_ed25519.pub\n";
    const QString configPath = m_scratch.filePath(QStringLiteral("sshd_config"));
    writeBytes(configPath, config);
    writeKnownHosts(KnownHosts::Plain);

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (startListening(*m_process, QString::fromLatin1(kSshd),
            { QStringLiteral("-D"), QStringLiteral("-E"), logPath(), QStringLiteral("-f"), configPath }, m_port))
        return true;
    stop();
    return false;
}

QList<qint64> SshTestServer::connectionProcesses() const
{
    QList<qint64> found;
    if (!m_process || m_process->processId() <= 0)
        return found;
    QList<qint64> parents { m_process->processId() };
    const QStringList all = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QHash<qint64, qint64> parentOfPid;
    for (const QString& name : all) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (number)
            parentOfPid.insert(pid, parentOf(pid));
    }
    while (!parents.isEmpty()) {
        const qint64 parent = parents.takeFirst();
        for (auto it = parentOfPid.cbegin(); it != parentOfPid.cend(); ++it)
            if (it.value() == parent) {
                found << it.key();
                parents << it.key();
            }
    }
    return found;
}

void SshTestServer::dropConnections()
{
    // Stopped first, so that none of them can finish anything between the kills.
    const QList<qint64> pids = connectionProcesses();
    for (qint64 pid : pids)
        ::kill(static_cast<pid_t>(pid), SIGSTOP);
    for (qint64 pid : pids)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

QString SshTestServer::logPath() const
{
    return m_scratch.filePath(QStringLiteral("sshd.log"));
}

int SshTestServer::logins() const
{
    QFile log(logPath());
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<int>(log.readAll().count("Accepted publickey"));
}

void SshTestServer::freezeConnections(bool frozen)
{
    for (qint64 pid : connectionProcesses())
        ::kill(static_cast<pid_t>(pid), frozen ? SIGSTOP : SIGCONT);
}

void SshTestServer::stop()
{
    if (!m_process)
        return;
    dropConnections();
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(kStartWaitMs);
    }
    m_process.reset();
}

FtpClientOptions SshTestServer::clientOptions() const
{
    FtpClientOptions options;
    options.timeoutMs = 20000;
    options.sshFolder = clientFolder();
    return options;
}

FtpTreeRunParams SshTestServer::treeParam(
    ProgressSink* sink, int direction, const QString& remote, const QString& local) const
{
    return treeRunParams({ host(), m_port, user(), QString(), clientOptions() }, sink, direction, remote, local);
}

FtpFileListRunParams SshTestServer::listParam(
    ProgressSink* sink, quint16 mode, const QString& folder, const QStringList& files) const
{
    return fileListRunParams({ host(), m_port, user(), QString(), clientOptions() }, sink, mode, folder, files);
}

QString PasswordSshServer::missingTools()
{
    if (::access("/usr/bin/ssh-keygen", X_OK) != 0)
        return QStringLiteral("ssh-keygen is not installed (scripts/bootstrap installs openssh-client)");
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), QStringLiteral("import paramiko") });
    if (!probe.waitForFinished(kStartWaitMs) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("python3-paramiko is not installed (scripts/bootstrap installs it)");
    return {};
}

PasswordSshServer::~PasswordSshServer()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(kStartWaitMs);
    }
}

bool PasswordSshServer::start(const QString& shortBody)
{
    const QString hostKey = m_scratch.filePath(QStringLiteral("host_key"));
    const QString client = m_scratch.filePath(QStringLiteral("client"));
    QDir().mkpath(client);
    makeKey(hostKey);
    m_port = freePort();
    writeBytes(client + QStringLiteral("/known_hosts"),
        "[127.0.0.1]:" + QByteArray::number(m_port) + ' ' + publicKey(hostKey + QStringLiteral(".pub")) + '\n');
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args { QStringLiteral(BRINDLE_SFTP_PASSWORD_SERVER_SCRIPT), QString::number(m_port), hostKey, user(),
        password() };
    if (!shortBody.isEmpty())
        args << shortBody;
    return startListening(*m_process, QStringLiteral("/usr/bin/python3"), args, m_port);
}

FtpClientOptions PasswordSshServer::clientOptions() const
{
    FtpClientOptions options;
    options.timeoutMs = 20000;
    options.sshFolder = m_scratch.filePath(QStringLiteral("client"));
    return options;
}
