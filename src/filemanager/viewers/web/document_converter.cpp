#include "document_converter.h"

#include "storage/data_folder.h"
#include "ui/file_urls.h"
#include "util/native_name.h"
#include "util/regular_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    m_process = new QProcess(this);
    m_process->setProgram(program);
    m_process->setArguments({ QStringLiteral("-env:UserInstallation=")
            + localFileUrl(profile).toString(QUrl::FullyEncoded),
        QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
        QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), m_work->path(), source });
    m_process->setWorkingDirectory(m_work->path());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardInputFile(QProcess::nullDevice());
    connect(m_process, &QProcess::finished, this,
        [this](int exitCode, QProcess::ExitStatus status) { finish(exitCode, status == QProcess::CrashExit); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            fail(m_process->errorString());
    });
    m_timedOut = false;
    m_timer->start(m_timeoutMs);
    m_process->start();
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
    m_process->kill(); // finished follows and reports the time-out
}

void DocumentConverter::fail(const QString& reason)
{
    m_timer->stop();
    const QString source = m_current;
    if (m_process) {
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_process->deleteLater();
        m_process = nullptr;
    }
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
