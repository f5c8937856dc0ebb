#pragma once
// The run-record file "BackRec.dat": a 20-byte header and fixed 528-byte records, oldest first.
// It is the one record file that is appended to rather than rewritten whole.
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>

// The result of one backup run, as written after its copy (or zip) phase and after its delete phase.
struct RunRecord {
    static constexpr int kSize = 528;

    enum : qint32 { ResultCopyDone = 1, ResultDeleteDone = 2, ResultCopyFailed = 4, ResultDeleteFailed = 8 };

    qint32 TaskId = 0;
    qint32 result = 0; // one of the Result values above
    QString destFolder; // SS[255]
    QString sourceFolder; // SS[255]
    QDateTime time; // local wall-clock time of writing; invalid when the stored day count is not a date

    // Exactly kSize bytes in the stored layout; an invalid time is written as day count 0.
    QByteArray encode() const;
    // Reads kSize bytes at data.
    static RunRecord decode(const char* data);

    bool operator==(const RunRecord&) const = default;
};

class RunRecordFile {
public:
    static constexpr quint32 kMarker = 0x00456720;
    static constexpr qint32 kVersion = 1;
    static constexpr int kHeaderSize = 20;

    // Only the access bits (mode & 3) of an open mode count: 0 read only, 1 or 2 read and write.
    enum OpenMode : int { OpenRead = 0, OpenWrite = 1, OpenReadWrite = 2, OpenCreate = 0xFFFF };

    struct Header {
        quint32 marker = 0;
        qint32 version = 0;
        qint32 recordSize = 0;
        qint32 count = 0; // n as stored; never trusted beyond the records the file really holds
        qint32 reserved = 0;
    };

    // OpenCreate creates or truncates the file (normal permissions) and writes an empty header.
    // Any other mode opens an existing file and reads its header; a header that is cut short, has
    // another marker or a record size other than 528 sets formatFlag() to -1.
    // When the file cannot be opened, created or written, isOpen() is false and errorText() says why.
    RunRecordFile(const QString& fileName, int openMode);

    RunRecordFile(const RunRecordFile&) = delete;
    RunRecordFile& operator=(const RunRecordFile&) = delete;

    bool isOpen() const { return m_file.isOpen(); }
    QString errorText() const { return m_error; }
    // 0 for a run-record file, -1 for anything else (its records are then neither read nor extended).
    int formatFlag() const { return m_formatFlag; }
    const Header& header() const { return m_header; }

    // The records that can be read: the header's count limited to the whole records the file holds.
    int wholeRecordCount() const;

    // Writes the record after the last counted whole record, then the header with the new count, so a
    // crash in between leaves the previous file intact. A count larger than the file holds is first
    // cut to the whole records present. False (and errorText()) when the file is not open for writing,
    // its format flag is -1 or a write fails.
    bool AppendRecord(const RunRecord& record);

    // -1 when index < 0, index >= the header's count or the format flag is -1. Otherwise the number of
    // bytes read at 20 + index * 528: 528 for a whole record (out is set), fewer (0 past the end of a
    // damaged file) when the file ends inside or before the record, in which case out is left as is.
    int ReadRecordAt(int index, RunRecord& out);

    // Every record that can be read, in file order.
    QList<RunRecord> readAllRecords();

private:
    bool writeHeader();
    void fail(const QString& what);

    QFile m_file;
    Header m_header;
    int m_formatFlag = 0;
    QString m_error;
};
