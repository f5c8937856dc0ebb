/*
 * Runs a one-node Ceph cluster (a monitor, one OSD and a RADOS gateway serving S3 over plain HTTP
 * and TLS) as child processes under a scratch folder, for tests that need a real S3 server.
 * start() checks the tools, then makes up to two attempts, each in a fresh folder named after
 * m_attempt. attempt() writes ceph.conf and brings the pieces up in order, blocking at each step
 * through waitFor() until the daemon owns its port or answers a query. startDaemon() records each
 * pid in start order, and stop() ends them in reverse, so the gateway goes first. admin() runs
 * radosgw-admin against the current attempt's configuration.
 */
#include "s3_test_gateway.h"

#include "ftp_test_server.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QUuid>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kStepMs = 120000; // bounds a hang only
// Grace after SIGTERM in stop() before the daemon is killed outright.
constexpr int kStopWaitMs = 5000;

// Every program the cluster needs; missingTools() reports the first one in this order that cannot
// be executed.
const char* const kTools[] = { "/usr/bin/monmaptool", "/usr/bin/ceph-mon", "/usr/bin/ceph-osd", "/usr/bin/ceph",
    "/usr/bin/radosgw", "/usr/bin/radosgw-admin" };

QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A port in 20000-31999 nobody listens on now: below the kernel's ephemeral range and above the 6800-7300
// the OSD takes its own ports from.
int freeCephPort(int avoid)
{
    // Up to 500 random tries; 0 comes back if none of them could be bound.
    for (int i = 0; i < 500; ++i) {
        // bounded(12000) yields 0..11999, so the port falls in 20000..31999.
        const int port = 20000 + static_cast<int>(QRandomGenerator::global()->bounded(12000));
        // avoid lets a caller keep a port it already picked, since nothing listens on it yet and
        // binding would not reveal the clash.
        if (port == avoid)
            continue;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A successful bind proves the port free at this moment only; the socket is closed
        // straight away.
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (free)
            return port;
    }
    return 0;
}

// True when process pid owns the socket listening on 127.0.0.1:port (an answer on a port some other process
// holds must not pass for our daemon's).
bool listens(pid_t pid, int port)
{
    QFile tcp(QStringLiteral("/proc/net/tcp"));
    if (!tcp.open(QIODevice::ReadOnly))
        return false;
    // /proc/net/tcp shows ports as four upper-case hex digits, e.g. 20000 becomes ":4E20" and 80
    // becomes ":0050"; the colon ties the match to the port field of the local address.
    const QByteArray wanted = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    QByteArray inode;
    for (const QByteArray& line : tcp.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // Field 1 is the local address, field 3 the state, where "0A" is LISTEN, and field 9 the
        // socket's inode.
        if (f.size() > 9 && f[1].endsWith(wanted) && f[3] == "0A") {
            inode = f[9];
            break;
        }
    }
    if (inode.isEmpty())
        return false;
    const QByteArray target = "socket:[" + inode + ']';
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // Each socket descriptor of the process reads back through readlink as "socket:[inode]", so a
    // match means pid holds the listening socket.
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char buffer[64] = {};
        const QByteArray path = fds.filePath(fd).toLocal8Bit();
        const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer - 1);
        if (n > 0 && QByteArray(buffer, n) == target)
            return true;
    }
    return false;
}

bool alive(pid_t pid)
{
    // Returns true only while the child still runs; a child that has ended is reaped here, after
    // which stop() sees waitpid fail and skips it.
    return ::waitpid(pid, nullptr, WNOHANG) == 0;
}

// "HTTP/1.1 200" to a plain GET / on 127.0.0.1:port.
bool answersHttp(int port)
{
    // The receive timeout of five seconds keeps a gateway that accepts but never replies from
    // blocking recv.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout { 5, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const char request[] = "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        // MSG_NOSIGNAL turns a peer that has closed into a send error instead of SIGPIPE.
        if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == sizeof request - 1) {
            char reply[16] = {};
            // MSG_WAITALL gathers exactly the twelve bytes of "HTTP/1.1 200"; a shorter reply or a
            // different status fails the check.
            const ssize_t n = ::recv(fd, reply, 12, MSG_WAITALL);
            ok = n == 12 && QByteArray(reply, 12).startsWith("HTTP/1.1 200");
        }
    }
    ::close(fd);
    return ok;
}

// Runs a tool to its end; its standard output, or nothing with why set.
QByteArray runTool(const QString& program, const QStringList& args, QString& why)
{
    QProcess tool;
    tool.start(program, args);
    // A timeout, a crash or a non-zero exit all count as failure; the reason keeps at most 2000
    // bytes of the tool's error output.
    if (!tool.waitForFinished(kStepMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        why = program + u' ' + args.join(u' ') + QStringLiteral(" failed: ")
            + QString::fromLocal8Bit(tool.readAllStandardError().left(2000));
        // The tool is killed and reaped, so a hung one does not outlive the step.
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    // A tool can succeed with empty output, so callers test why rather than the returned bytes.
    return tool.readAllStandardOutput();
}

// Waits until test() holds, while pid lives.
bool waitFor(pid_t pid, const std::function<bool()>& test, const QString& what, QString& why)
{
    QDeadlineTimer deadline(kStepMs);
    // The test runs before the liveness check, so a condition that already holds passes even if
    // the daemon has since ended; polling is every 100 ms for at most kStepMs.
    while (!test()) {
        if (!alive(pid)) {
            why = what + QStringLiteral(": the daemon exited");
            return false;
        }
        if (deadline.hasExpired()) {
            why = what + QStringLiteral(": no answer in time");
            return false;
        }
        QThread::msleep(100);
    }
    return true;
}

} // namespace

QString S3TestGateway::missingTools()
{
    for (const char* tool : kTools)
        if (::access(tool, X_OK) != 0)
            return QStringLiteral("%1 is not installed (scripts/bootstrap installs ceph-mon, ceph-osd, radosgw and "
                                  "ceph-common)")
                .arg(QString::fromLatin1(tool));
    return {};
}

// The flag picks the OSD's object store in ceph.conf: bluestore on a 2 GiB block file, or memstore
// of 2 GiB held in memory.
S3TestGateway::S3TestGateway(bool bluestore)
    : m_bluestore(bluestore)
{
}

S3TestGateway::~S3TestGateway()
{
    stop();
}

// Only the timeout differs from the defaults, so a slow gateway request fails in 30 s rather than
// hanging the test.
FtpClientOptions S3TestGateway::clientOptions() const
{
    FtpClientOptions options;
    options.timeoutMs = 30000;
    return options;
}

bool S3TestGateway::admin(const QStringList& args) const
{
    QString why;
    // The path comes from folder(), so this works only against the attempt whose cluster is
    // running.
    runTool(QStringLiteral("/usr/bin/radosgw-admin"),
        QStringList { QStringLiteral("-c"), folder() + QStringLiteral("/ceph.conf") } + args, why);
    if (!why.isEmpty())
        ADD_FAILURE() << why.toStdString();
    return why.isEmpty();
}

QString S3TestGateway::folder() const
{
    // Each attempt's number gives it a fresh folder, so a retry never reuses the data of a
    // half-built cluster.
    return m_scratch.filePath(QStringLiteral("ceph%1").arg(m_attempt));
}

bool S3TestGateway::start()
{
    // Ends any daemons from an earlier start before new ports and folders are taken.
    stop();
    const QString missing = missingTools();
    if (!missing.isEmpty()) {
        ADD_FAILURE() << missing.toStdString();
        return false;
    }
    QString why;
    for (int tries = 0; tries < 2; ++tries) {
        ++m_attempt;
        if (attempt(why))
            return true;
        // Tears down whatever the failed attempt did start before the next one picks new ports.
        stop();
    }
    // Keeping the scratch folder leaves the logs named in the failure message.
    m_scratch.setAutoRemove(false); // the logs tell why
    ADD_FAILURE() << "the S3 gateway did not start: " << why.toStdString() << " (logs in " << folder().toStdString()
                  << "/log)";
    return false;
}

bool S3TestGateway::startDaemon(const QString& name, const QStringList& args, pid_t& pid, QString& why)
{
    // Started in the foreground (-f) in a session of its own: daemonised, it would hide its id.
    QList<QByteArray> argBytes;
    for (const QString& a : args)
        argBytes << a.toLocal8Bit();
    // The last argument, -f, keeps the daemon in the foreground so that pid is the daemon itself.
    argBytes << "-f";
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray log = (folder() + QStringLiteral("/log/") + name + QStringLiteral(".out")).toLocal8Bit();
    // Both descriptors are close-on-exec; dup2 clears that flag on 0, 1 and 2, so only the
    // standard streams reach the daemon.
    const int logFd = ::open(log.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::dup2(nullFd, 0);
        ::dup2(logFd, 1);
        ::dup2(logFd, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(logFd);
    ::close(nullFd);
    if (pid < 0) {
        why = QStringLiteral("cannot start ") + name;
        return false;
    }
    // Pids are kept in start order (monitor, OSD, gateway), which stop() walks backwards.
    m_pids.push_back(pid);
    return true;
}

bool S3TestGateway::attempt(QString& why)
{
    // start() passes one why to every try, and each step below checks why.isEmpty(), so a reason
    // left from a failed try would end this one at once.
    why.clear();
    const QString dir = folder();
    for (const char* sub : { "run", "log", "crash", "mon", "osd/0", "rgw", "tmp" })
        QDir().mkpath(dir + u'/' + QLatin1StringView(sub));
    // The monitor's port is drawn first; the S3 port avoids it, and the TLS port is redrawn until
    // it differs from both.
    m_monPort = freeCephPort(0);
    m_s3Port = freeCephPort(m_monPort);
    do
        m_tlsPort = freeCephPort(m_monPort);
    while (m_tlsPort == m_s3Port);
    const QByteArray d = dir.toLocal8Bit();
    // The same fsid goes into ceph.conf and into the monitor map below; the cluster accepts only a
    // matching map.
    const QByteArray fsid = uuid().toLatin1();
    const QByteArray mon = "[v2:127.0.0.1:" + QByteArray::number(m_monPort) + ']';
    // Every path in the folder; one copy of everything; no authentication (msgr2 in crc mode, without which
    // the gateway waits minutes for its configuration); a full disk that does not block writes.
    const QByteArray conf = "[global]\nfsid = " + fsid + "\nmon host = " + mon
        + "\nmon initial members = a\npublic addr = 127.0.0.1\ncluster addr = 127.0.0.1\n"
          "ms bind msgr1 = false\nms bind msgr2 = true\nms bind ipv6 = false\nms mon client mode = crc secure\n"
          "auth cluster required = none\nauth service required = none\nauth client required = none\n"
          "auth allow insecure global id reclaim = false\nmon warn on insecure global id reclaim allowed = false\n"
          "keyring = "
        + d + "/keyring\nrun dir = " + d + "/run\npid file = " + d + "/run/$name.pid\nadmin socket = " + d
        + "/run/$name.asok\nlog file = " + d + "/log/$name.log\nlog to syslog = false\nerr to syslog = false\n"
        + "crash dir = " + d + "/crash\nmon data = " + d + "/mon/$id\nosd data = " + d + "/osd/$id\nrgw data = " + d
        + "/rgw/$id\n"
          "osd pool default size = 1\nosd pool default min size = 1\nosd pool default pg num = 8\n"
          "osd pool default pgp num = 8\nosd pool default pg autoscale mode = off\nmon allow pool size one = true\n"
          "mon warn on pool no redundancy = false\nmon max pg per osd = 1000\nosd crush chooseleaf type = 0\n"
          "mon data avail warn = 2\nmon data avail crit = 1\nmon osd full ratio = .99\n"
          "mon osd nearfull ratio = .99\nmon osd backfillfull ratio = .99\nosd failsafe full ratio = .99\n"
          "\n[mon]\nmon cluster log file = "
        + d
        + "/log/cluster.log\n"
          // each map change waits one proposal; the gateway's first start makes about fifteen
          "paxos propose interval = 0.1\n"
          "\n[osd]\nosd objectstore = "
        + (m_bluestore ? "bluestore" : "memstore")
        + "\nmemstore device bytes = 2147483648\nbluestore block create = true\n"
          "bluestore block size = 2147483648\nbluestore fsck on mkfs = false\n"
          "\n[client]\nadmin socket =\nlog file = "
        + d + "/log/client.log\n\n[client.rgw.s3]\nadmin socket = " + d + "/run/$name.asok\nlog file = " + d
        + "/log/$name.log\nrgw frontends = beast endpoint=127.0.0.1:" + QByteArray::number(m_s3Port)
        + " ssl_endpoint=127.0.0.1:" + QByteArray::number(m_tlsPort) + " ssl_certificate="
        + FtpTestServer::testCertificate().toLocal8Bit() + " ssl_private_key=" + FtpTestServer::testKey().toLocal8Bit()
        + "\nrgw dns name = localhost\nrgw gc obj min wait = 30\nrgw gc processor period = 30\n"
          "rgw thread pool size = 32\n";
    const QString confPath = dir + QStringLiteral("/ceph.conf");
    writeBytes(confPath, conf);
    const QStringList c { QStringLiteral("-c"), confPath };
    // Status queries ignore the reason and treat empty output as no answer; the connect timeout of
    // 30 s stays within one waitFor step.
    auto ceph = [&](const QStringList& args) {
        QString ignored;
        return runTool(QStringLiteral("/usr/bin/ceph"),
            c + QStringList { QStringLiteral("--connect-timeout"), QStringLiteral("30") } + args, ignored);
    };

    // The monitor.
    const QString monmap = dir + QStringLiteral("/tmp/monmap");
    // The map names one monitor, "a", at the address written into ceph.conf.
    runTool(QStringLiteral("/usr/bin/monmaptool"),
        { QStringLiteral("--create"), QStringLiteral("--fsid"), QString::fromLatin1(fsid), QStringLiteral("--addv"),
            QStringLiteral("a"), QString::fromLatin1(mon), monmap },
        why);
    if (!why.isEmpty())
        return false;
    // Creates the monitor's store under mon/a from that map, which must exist before the daemon
    // starts.
    runTool(QStringLiteral("/usr/bin/ceph-mon"),
        c
            + QStringList { QStringLiteral("--mkfs"), QStringLiteral("-i"), QStringLiteral("a"),
                QStringLiteral("--monmap"), monmap },
        why);
    if (!why.isEmpty())
        return false;
    pid_t monPid = 0;
    if (!startDaemon(QStringLiteral("mon.a"),
            QStringList { QStringLiteral("/usr/bin/ceph-mon") } + c
                + QStringList { QStringLiteral("-i"), QStringLiteral("a") },
            monPid, why))
        return false;
    // First the monitor must own its listening port, then answer "mon stat"; either check fails
    // early if the daemon exits.
    if (!waitFor(
            monPid, [&] { return listens(monPid, m_monPort); }, QStringLiteral("the monitor"), why)
        || !waitFor(
            monPid,
            [&] {
                return !ceph({ QStringLiteral("mon"), QStringLiteral("stat") }).isEmpty();
            },
            QStringLiteral("the monitor"), why))
        return false;

    // The OSD.
    const QString osdUuid = uuid();
    // Registers the OSD under its uuid, and the cluster prints the id it assigned.
    const QByteArray id = runTool(
        QStringLiteral("/usr/bin/ceph"), c + QStringList { QStringLiteral("osd"), QStringLiteral("new"), osdUuid }, why)
                              .trimmed();
    // The daemon is started and formatted as id 0 and its data sits under osd/0, so any other id
    // means this cluster is not fresh.
    if (id != "0") {
        why = QStringLiteral("ceph osd new gave \"%1\": %2").arg(QString::fromLatin1(id), why);
        return false;
    }
    // Formats the OSD's store with the uuid just registered, so the daemon joins as that OSD.
    runTool(QStringLiteral("/usr/bin/ceph-osd"),
        c
            + QStringList { QStringLiteral("-i"), QStringLiteral("0"), QStringLiteral("--mkfs"),
                QStringLiteral("--osd-uuid"), osdUuid },
        why);
    if (!why.isEmpty())
        return false;
    pid_t osdPid = 0;
    if (!startDaemon(QStringLiteral("osd.0"),
            QStringList { QStringLiteral("/usr/bin/ceph-osd") } + c
                + QStringList { QStringLiteral("-i"), QStringLiteral("0") },
            osdPid, why))
        return false;
    // The OSD counts as ready only once the cluster's map shows it up, not merely running.
    if (!waitFor(
            osdPid,
            [&] {
                return ceph(
                    { QStringLiteral("osd"), QStringLiteral("stat"), QStringLiteral("-f"), QStringLiteral("json") })
                    .contains("\"num_up_osds\":1");
            },
            QStringLiteral("the OSD"), why))
        return false;

    // The S3 user (this also makes the gateway's zone and pools), then the gateway.
    runTool(QStringLiteral("/usr/bin/radosgw-admin"),
        c
            + QStringList { QStringLiteral("user"), QStringLiteral("create"), QStringLiteral("--uid=tester"),
                QStringLiteral("--display-name=tester"), QStringLiteral("--access-key=") + accessKey(),
                QStringLiteral("--secret-key=") + secretKey() },
        why);
    if (!why.isEmpty())
        return false;
    // The user above carries accessKey() and secretKey(), the pair the tests connect with.
    pid_t rgwPid = 0;
    if (!startDaemon(QStringLiteral("client.rgw.s3"),
            QStringList { QStringLiteral("/usr/bin/radosgw") } + c
                + QStringList { QStringLiteral("-n"), QStringLiteral("client.rgw.s3") },
            rgwPid, why))
        return false;
    // The gateway must own both the plain and the TLS port, and then answer a GET / with status
    // 200 on the plain one.
    return waitFor(
               rgwPid, [&] { return listens(rgwPid, m_s3Port) && listens(rgwPid, m_tlsPort); },
               QStringLiteral("the gateway"), why)
        && waitFor(
            rgwPid, [&] { return answersHttp(m_s3Port); }, QStringLiteral("the gateway"), why);
}

void S3TestGateway::stop()
{
    // One at a time, the gateway first: each ends in well under a second while the daemons it talks to are
    // still there, whereas all at once the gateway can take minutes.
    for (auto it = m_pids.rbegin(); it != m_pids.rend(); ++it) {
        // Already-ended or reaped pids make waitpid return non-zero, so they are skipped without
        // signalling.
        const pid_t pid = *it;
        if (::waitpid(pid, nullptr, WNOHANG) != 0)
            continue; // already ended (and now reaped)
        ::kill(pid, SIGTERM);
        // Polls every 50 ms for up to kStopWaitMs after SIGTERM.
        QDeadlineTimer deadline(kStopWaitMs);
        bool ended = false;
        while (!ended && !deadline.hasExpired()) {
            ended = ::waitpid(pid, nullptr, WNOHANG) != 0;
            if (!ended)
                QThread::msleep(50);
        }
        // A daemon still running past the grace gets SIGKILL and a blocking waitpid, so no zombie
        // stays behind.
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Clearing the list makes a second stop(), such as the destructor's after a failed start, do
    // nothing.
    m_pids.clear();
}
