/*
 * Gives tests real files to work on: paths into the fixture trees, byte-level reads and writes,
 * temporary trees, and an unprivileged child process. Failures here are recorded as non-fatal
 * gtest failures, and the helper returns an empty or partial result. A test therefore goes on and
 * shows all of its problems at once.
 */
#include "support/test_support.h"

#include "util/native_name.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include <ftw.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

QString sharedFixture(const QString& name)
{
    return QString::fromUtf8(BRINDLE_SHARED_FIXTURES "/") + name;
}
QString testFixture(const QString& name)
{
    return QString::fromUtf8(BRINDLE_TEST_FIXTURES "/") + name;
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return f.readAll();
}

int modeOf(const QString& path)
{
    struct stat st { };
    // lstat, not stat, so a symbolic link reports its own bits, not its target's. On failure st
    // stays zeroed and 0 is returned after the recorded failure.
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return static_cast<int>(st.st_mode & 07777);
}

void writeBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

TestDir::TestDir()
{
    EXPECT_TRUE(m_dir.isValid());
}

TestDir::~TestDir()
{
    // Through the entries' own bytes, deepest first, never following a link; QTemporaryDir then
    // removes the empty folder.
    ::nftw(
        nameToBytes(path()).constData(),
        [](const char* entry, const struct stat*, int, struct FTW* where) {
            // Level 0 is the root folder itself, left for QTemporaryDir. FTW_DEPTH hands over
            // children before their folder, so each folder is already empty when it is removed.
            if (where->level > 0)
                ::remove(entry);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

QString TestDir::createFile(const QString& relative, const QByteArray& content)
{
    const QString full = m_dir.filePath(relative);
    QDir().mkpath(QFileInfo(full).path());
    writeBytes(full, content);
    return full;
}

QString TestDir::createLargeFile(const QString& relative, qint64 bytes, char fill)
{
    const QString full = m_dir.filePath(relative);
    QDir().mkpath(QFileInfo(full).path());
    QFile file(full);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << full.toStdString();
    const QByteArray block(1024 * 1024, fill);
    for (qint64 at = 0; at < bytes; at += block.size()) {
        // At most a mebibyte goes out per write, and the last write is cut to what remains: 2.5
        // MiB takes writes of 1, 1 and 0.5 MiB. Zero bytes writes nothing and leaves an empty
        // file.
        const qint64 length = std::min<qint64>(block.size(), bytes - at);
        if (file.write(block.constData(), length) != length) {
            ADD_FAILURE() << "could not write " << full.toStdString();
            break;
        }
    }
    return full;
}

QString TestDir::createDir(const QString& relative)
{
    const QString full = m_dir.filePath(relative);
    EXPECT_TRUE(QDir().mkpath(full));
    return full;
}

ScopedEnv::ScopedEnv(const char* name)
    : m_name(name)
    , m_had(qEnvironmentVariableIsSet(name))
    , m_old(qgetenv(name))
{
}

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : ScopedEnv(name)
{
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    // m_had tells an unset variable from one set to an empty value, which qgetenv alone would not.
    if (m_had)
        qputenv(m_name, m_old);
    else
        qunsetenv(m_name);
}

std::optional<QByteArray> runAsNobody(const QStringList& ownedPaths, const std::function<QByteArray()>& body)
{
    constexpr uid_t nobody = 65534;
    const bool root = ::geteuid() == 0;
    if (root) {
        for (const QString& top : ownedPaths) {
            // Only a failure on the top is reported; entries below change owner quietly. lchown
            // changes links themselves and leaves their targets untouched.
            EXPECT_EQ(::lchown(QFile::encodeName(top).constData(), nobody, nobody), 0) << top.toStdString();
            QDirIterator it(top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                QDirIterator::Subdirectories);
            while (it.hasNext())
                ::lchown(QFile::encodeName(it.next()).constData(), nobody, nobody);
        }
    }
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // Groups are dropped before the user, because after setuid the process can no longer
        // change its groups. Exit code 2 marks a failed drop.
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(2);
        const QByteArray out = body();
        for (qsizetype done = 0; done < out.size();) {
            const ssize_t n = ::write(fds[1], out.constData() + done, static_cast<size_t>(out.size() - done));
            if (n <= 0)
                ::_exit(3);
            done += n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray out;
    char buffer[4096];
    // Reads until end of file, which comes once the child has exited or closed its write end. The
    // parent closed its own copy first; otherwise read would never see the end.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    // Any nonzero exit, including 2 and 3 from a failed drop or write, or death by a signal, gives
    // no result.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the unprivileged child failed, status " << status;
        return std::nullopt;
    }
    return out;
}
