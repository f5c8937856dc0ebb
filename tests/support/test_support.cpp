#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

QString sharedFixture(const QString& name) { return QString::fromUtf8(BRINDLE_SHARED_FIXTURES "/") + name; }
QString testFixture(const QString& name) { return QString::fromUtf8(BRINDLE_TEST_FIXTURES "/") + name; }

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
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return static_cast<int>(st.st_mode & 07777);
}

void writeBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

TestDir::TestDir() { EXPECT_TRUE(m_dir.isValid()); }

QString TestDir::createFile(const QString& relative, const QByteArray& content)
{
    const QString full = m_dir.filePath(relative);
    QDir().mkpath(QFileInfo(full).path());
    writeBytes(full, content);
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
    if (m_had)
        qputenv(m_name, m_old);
    else
        qunsetenv(m_name);
}
