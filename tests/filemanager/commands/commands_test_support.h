#pragma once
// Small helpers of the file-command tests: entries made and read through their names' own bytes.
#include "support/test_support.h"
#include "util/native_name.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

// The name "测试.txt" in GBK: not UTF-8, so only its own bytes reach it.
inline const QByteArray kGbkName("\xb2\xe2\xca\xd4.txt");

inline QString joinPath(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name;
}

inline void writeRaw(const QString& path, const QByteArray& data)
{
    const int fd = ::open(nameToBytes(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << nameToBytes(path).toStdString();
    ASSERT_EQ(::write(fd, data.constData(), static_cast<size_t>(data.size())), data.size());
    ::close(fd);
}

// The content of a file, or "<missing>".
inline QByteArray readRaw(const QString& path)
{
    const int fd = ::open(nameToBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    QByteArray data;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        data.append(buffer, n);
    ::close(fd);
    return data;
}

inline bool exists(const QString& path)
{
    struct stat st;
    return ::lstat(nameToBytes(path).constData(), &st) == 0;
}

inline void makeDir(const QString& path)
{
    ASSERT_EQ(::mkdir(nameToBytes(path).constData(), 0755), 0) << nameToBytes(path).toStdString();
}
