#pragma once
// Opening a file a viewer is about to read. Only a regular file is read: a named pipe without a writer,
// a socket or a device would block the caller for good or feed it without end, so such a path is refused
// with the kind of thing it is.
#include <QByteArray>
#include <QString>

#include <sys/types.h>

// The kind of a non-regular file as a person reads it ("命名管道", "字符设备", ...).
QString fileTypeText(mode_t mode);

class RegularFile {
public:
    // Opens path for reading without waiting (O_NONBLOCK, so a pipe without a writer cannot hang the
    // open), then keeps it only when fstat says it is a regular file. Links are followed.
    explicit RegularFile(const QString& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Hands the descriptor over to the caller, who closes it.
    int release();
    // The size fstat gave when opened.
    qint64 size() const { return m_size; }
    // Why the file is not open: the system's error text, or "不是普通文件：" and the kind of file.
    QString error() const { return m_error; }

    // Reads from the current position up to maxBytes into *data; *cut says more was there. False with
    // error() set when a read fails.
    bool read(qint64 maxBytes, QByteArray* data, bool* cut);

private:
    int m_fd = -1;
    qint64 m_size = 0;
    QString m_error;
};

// Reads at most maxBytes of a regular file; *cut says the file held more. False with *error otherwise.
bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray* data, bool* cut, QString* error);
