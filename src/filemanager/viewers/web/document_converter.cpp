#include "document_converter.h"

#include "storage/data_folder.h"
#include "ui/file_urls.h"
#include "util/native_name.h"
#include "util/regular_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QStringList kConvertedSuffixes { QStringLiteral(".doc"), QStringLiteral(".xls"), QStringLiteral(".ppt"),
    QStringLiteral(".pps") };

QString suffixOf(const QString& path)
{
    for (const QString& suffix : kConvertedSuffixes) {
        if (path.endsWith(suffix, Qt::CaseInsensitive))
            return suffix;
    }
    return {};
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Copies the source's bytes into target (a new file of ours). False with *error on failure.
bool copyInto(const QString& source, const QString& target, QString* error)
{
    // Only a regular file: a pipe or a device would block the copy or feed it without end.
    RegularFile file(source);
    if (!file.isOpen()) {
        *error = file.error();
        return false;
    }
    const int fd = file.fd();
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = out.errorString();
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = systemError();
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buffer, n) != n) {
            *error = out.errorString();
            return false;
        }
    }
    return true;
}

// The last lines of what the converter printed, for a failure message.
QString tail(const QByteArray& output)
{
    const QStringList lines = QString::fromLocal8Bit(output).trimmed().split(QLatin1Char('\n'));
    return lines.mid(std::max<qsizetype>(0, lines.size() - 3)).join(QLatin1Char(' '));
}

// The address space the converter's processes may each take: far above what a conversion needs, low
// enough that a hostile document cannot take the machine's memory.
constexpr rlim_t kMemoryLimit = rlim_t(2) << 30;

// The settings the converter's profile must hold: no macro of a document ever runs.
const QByteArray kMacrosOff
    = "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"MacroSecurityLevel\" "
      "oor:op=\"fuse\"><value>3</value></prop></item>\n"
      "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop "
      "oor:name=\"DisableMacrosExecution\" oor:op=\"fuse\"><value>true</value></prop></item>\n";

// Puts the macro settings into the profile's settings file (made when missing). The suite keeps them when
// it writes the file back.
void turnMacrosOff(const QString& profile)
{
    const QString path = profile + QStringLiteral("/user/registrymodifications.xcu");
    QFile file(path);
    QByteArray text;
    if (file.open(QIODevice::ReadOnly))
        text = file.readAll();
    file.close();
    if (text.contains(kMacrosOff))
        return;
    const qsizetype end = text.lastIndexOf("</oor:items>");
    if (end < 0) {
        text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items "
               "xmlns:oor=\"http://openoffice.org/2001/registry\" "
               "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
            + kMacrosOff + "</oor:items>\n";
    } else {
        text.insert(end, kMacrosOff);
    }
    QDir().mkpath(QFileInfo(path).path());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

// True while a process of group pgid is alive (a zombie waiting for its parent is not).
bool groupAlive(pid_t pgid)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return ::kill(-pgid, 0) == 0;
    bool alive = false;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(QLatin1String(entry->d_name)));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // After the command's closing parenthesis: state, parent, group.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == pgid && fields[0] != "Z") {
            alive = true;
            break;
        }
    }
    ::closedir(proc);
    return alive;
}

// Ends every process of the converter's group: the launcher, the suite it started and whatever they
// forked. A short grace lets them go quietly; what is left then is killed.
void endGroup(pid_t pgid)
{
    if (pgid <= 0 || ::kill(-pgid, SIGTERM) != 0)
        return;
    QElapsedTimer grace;
    grace.start();
    while (groupAlive(pgid) && grace.elapsed() < 500)
        ::usleep(10000);
    ::kill(-pgid, SIGKILL);
}

} // namespace

DocumentConverter::DocumentConverter(QObject* parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &DocumentConverter::giveUp);
}

DocumentConverter::~DocumentConverter()
{
    if (m_process) {
        m_process->disconnect(this);
        endGroup(m_group);
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    delete m_work;
}

bool DocumentConverter::converts(const QString& path)
{
    return !suffixOf(path).isEmpty();
}

QString DocumentConverter::officeProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

QString DocumentConverter::cacheFolder()
{
    return dataFilePath(QStringLiteral("DocumentCache"));
}

QString DocumentConverter::cachedPdfPath(const QString& path)
{
    const QByteArray bytes = nameToBytes(path);
    struct stat st { };
    if (::stat(bytes.constData(), &st) != 0)
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(bytes);
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(QByteArray::number(static_cast<qint64>(st.st_size)) + ' '
        + QByteArray::number(static_cast<qint64>(st.st_mtim.tv_sec)) + '.'
        + QByteArray::number(static_cast<qint64>(st.st_mtim.tv_nsec)));
    // The PDF keeps the document's name (readable, whatever its bytes) for the viewer's title bar; the
    // folder above it is the key.
    const QString name = displayName(path.section(QLatin1Char('/'), -1));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return cacheFolder() + QLatin1Char('/') + QString::fromLatin1(hash.result().toHex().left(40)) + QLatin1Char('/')
        + name.left(dot > 0 ? std::min<qsizetype>(dot, 120) : 120) + QStringLiteral(".pdf");
}

QString DocumentConverter::program() const
{
    return m_program.isEmpty() ? officeProgram() : m_program;
}

bool DocumentConverter::isBusy() const
{
    return m_process != nullptr;
}

void DocumentConverter::convert(const QString& path)
{
    const QString cached = cachedPdfPath(path);
    if (!cached.isEmpty() && QFile::exists(cached)) {
        emit converted(path, cached);
        return;
    }
    if (m_process) {
        m_waiting = path;
        return;
    }
    start(path);
}

void DocumentConverter::start(const QString& path)
{
    m_current = path;
    m_target = cachedPdfPath(path);
    if (m_target.isEmpty()) {
        fail(QStringLiteral("无法读取文件：%1").arg(systemError()));
        return;
    }
    const QString program = this->program();
    if (program.isEmpty()) {
        fail(QStringLiteral("soffice not found"));
        return;
    }
    if (!QDir().mkpath(cacheFolder())) {
        fail(QStringLiteral("无法建立文件夹 %1").arg(cacheFolder()));
        return;
    }
    // The work folder sits beside the cache, so the finished PDF is renamed into it, never copied.
    m_work = new QTemporaryDir(cacheFolder() + QStringLiteral("/work-XXXXXX"));
    const QString source = m_work->filePath(QStringLiteral("document") + suffixOf(path).toLower());
    QString error;
    if (!m_work->isValid() || !copyInto(path, source, &error)) {
        fail(error.isEmpty() ? m_work->errorString() : error);
        return;
    }
    const QString profile = dataFilePath(QStringLiteral("OfficeProfile"));
    turnMacrosOff(profile);
    m_process = new QProcess(this);
    m_process->setProgram(program);
    m_process->setArguments({ QStringLiteral("-env:UserInstallation=")
            + localFileUrl(profile).toString(QUrl::FullyEncoded),
        QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
        QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), m_work->path(), source });
    m_process->setWorkingDirectory(m_work->path());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardInputFile(QProcess::nullDevice());
    // Its own session and process group, so that a time-out or brindle's exit ends the suite the launcher
    // started too, and a memory limit that holds for each of its processes. Only async-signal-safe calls here.
    m_process->setChildProcessModifier([] {
        ::setsid();
        const rlimit limit { kMemoryLimit, kMemoryLimit };
        ::setrlimit(RLIMIT_AS, &limit);
    });
    connect(m_process, &QProcess::finished, this,
        [this](int exitCode, QProcess::ExitStatus status) { finish(exitCode, status == QProcess::CrashExit); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            fail(m_process->errorString());
    });
    m_timedOut = false;
    m_group = 0;
    m_timer->start(m_timeoutMs);
    m_process->start();
    // The child leads its new group before it runs the converter (the modifier ran before start returned).
    if (m_process && m_process->state() != QProcess::NotRunning)
        m_group = static_cast<pid_t>(m_process->processId());
}

void DocumentConverter::finish(int exitCode, bool crashed)
{
    m_timer->stop();
    const QString pdf = m_work->filePath(QStringLiteral("document.pdf"));
    if (m_timedOut) {
        fail(QStringLiteral("转换超时 (%1 秒)").arg(m_timeoutMs / 1000));
        return;
    }
    if (crashed || exitCode != 0 || QFileInfo(pdf).size() <= 0) {
        QString reason = tail(m_process->readAll());
        if (reason.isEmpty())
            reason = crashed ? m_process->errorString() : QStringLiteral("exit code %1").arg(exitCode);
        fail(reason);
        return;
    }
    // Another brindle may have put the same file in the cache meanwhile: that one is as good.
    QDir().mkpath(QFileInfo(m_target).path());
    if (!QFile::rename(pdf, m_target) && !QFile::exists(m_target)) {
        fail(QStringLiteral("无法写入 %1").arg(m_target));
        return;
    }
    const QString source = m_current;
    const QString target = m_target;
    endGroup(m_group); // a helper the suite left behind goes with it
    m_group = 0;
    m_process->deleteLater();
    m_process = nullptr;
    delete m_work;
    m_work = nullptr;
    emit converted(source, target);
    next();
}

void DocumentConverter::giveUp()
{
    if (!m_process)
        return;
    m_timedOut = true;
    endGroup(m_group);
    m_process->kill(); // finished follows and reports the time-out
}

void DocumentConverter::fail(const QString& reason)
{
    m_timer->stop();
    const QString source = m_current;
    if (m_process) {
        m_process->disconnect(this);
        endGroup(m_group);
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_process->deleteLater();
        m_process = nullptr;
    }
    m_group = 0;
    delete m_work;
    m_work = nullptr;
    emit failed(source, reason);
    next();
}

void DocumentConverter::next()
{
    if (m_waiting.isEmpty())
        return;
    const QString path = m_waiting;
    m_waiting.clear();
    convert(path);
}
