#pragma once
// A file of fixed-size binary records found by a numeric id: a segment directory (three 24-byte entries),
// one 44-byte header and the run of records. The container reads records and writes only the directory
// and the header; records are written by other means.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>

// One 24-byte entry of the segment directory at the start of the file.
struct SegmentEntry {
    static constexpr int kSize = 24;
    enum : quint16 { DirectoryId = 1, HeaderId = 2, RecordsId = 3 };

    quint16 Id = 0;
    quint16 Zero = 0;
    quint32 Reserved = 0; // not interpreted; kept as read
    qint32 Count = 0; // number of items in the segment
    qint32 ItemSize = 0; // item size in bytes
    qint32 Start = 0; // file offset of the segment's first byte
    qint32 End = 0; // file offset just past the segment

    void encode(char* dst) const;
    static SegmentEntry decode(const char* src);
    bool operator==(const SegmentEntry&) const = default;
};

// The 44-byte header (segment 2). Fields other than the marker, size and count are written as zero and
// kept as read.
struct ContainerHeader {
    static constexpr int kSize = 44;
    static constexpr qint32 kMarker = 86678;

    qint32 Field0 = 0;
    qint32 Marker = 0;
    qint32 RecordSize = 0;
    qint32 RecordCount = 0;
    qint32 Field16 = 0;
    std::array<char, 10> Text {}; // SS[9], written empty
    quint16 Field30 = 0;
    std::array<char, 8> Reserved {};
    qint32 Field40 = 0;

    void encode(char* dst) const;
    static ContainerHeader decode(const char* src);
    bool operator==(const ContainerHeader&) const = default;
};

// The open record file. For its whole lifetime it holds an exclusive flock on the file, so openers of the
// same file (in this process or another) wait for each other. Because the wait has no limit, a thread must
// never open a second container on a file whose container it still holds.
// Messages the user must see go through reportError(); the object is used by one thread.
class RecordContainer {
public:
    static constexpr int kCreateMode = 0xFFFF;
    // Records larger than this are taken as a damaged header rather than read into memory.
    static constexpr qint32 kMaxRecordSize = 16 * 1024 * 1024;

    // Opens fileName: mode 0xFFFF creates or truncates it and lays out an empty container; any other mode
    // opens an existing file (access in the low two bits: 0 read, 1 or 2 read and write). Waits for the lock
    // first, then reads the first directory entry and the header (the caller checks the marker).
    // ok is false, and errorText() says why, when the file could not be opened.
    RecordContainer(const QString& fileName, bool& ok, int openMode);
    virtual ~RecordContainer();

    RecordContainer(const RecordContainer&) = delete;
    RecordContainer& operator=(const RecordContainer&) = delete;

    // Writes the three directory entries of a new file at offset 0 and the initial header.
    // Runs from the constructor, so an override in a derived class is not reached from there.
    virtual bool InitLayout();
    // Writes a header with the marker and every other field zero.
    virtual bool WriteInitialHeader();

    // Reads the header into the object; true only when all 44 bytes were read and the marker is right.
    bool ReadHeader();
    // Writes the header, keeps a copy and updates directory entry 3 to the header's count and size.
    // False (file unchanged) when segment 2 or entry 3 is missing, the sizes do not fit, or nothing was written.
    bool WriteHeader(const ContainerHeader& header);

    // Positions the stream at the start of the segment with this id; false when no entry matches.
    bool SeekSegment(int id);
    // Copies the matching directory entry out; entry is untouched when none matches.
    bool ReadSegmentEntry(int id, SegmentEntry& entry);
    // Overwrites the matching directory entry in the file.
    bool WriteSegmentEntry(int id, const SegmentEntry& entry);

    qint64 GetPos() const { return m_pos; }
    // Moves by n records. Beyond the end of the file or before its start the message is reported, the
    // position stays and the result is false; exactly the end is allowed.
    bool MovePos(qint64 n);
    // Positions the stream at the start of the record with this id (0 is taken as 1), searching backwards
    // from the index where it would stand. False, after a message, when it is not found.
    bool SetCurrentPos(qint32 id);
    // Reads one record at the current position into buffer (record-size bytes; a record cut short by the end
    // of the file is padded with zeros). 0 for a record with an id, -2 for an empty record (id 0), -1 after
    // the message when nothing could be read.
    int Read(QByteArray& buffer);
    // Reads the 4-byte id at the current position; true if anything was read.
    bool ReadRecordId(qint32& id);

    bool isOpen() const { return m_fd >= 0; }
    QString errorText() const { return m_error; }
    const ContainerHeader& header() const { return m_header; }
    const SegmentEntry& directoryEntry() const { return m_directory; }

private:
    qint64 fileSize() const;
    // Walks the directory from offset 0; on a match leaves m_pos just past the entry.
    bool findEntry(int id, SegmentEntry& entry);
    qint64 readAt(qint64 pos, char* dst, qint64 length) const;
    bool writeAt(qint64 pos, const char* src, qint64 length);

    int m_fd = -1;
    qint64 m_pos = 0;
    ContainerHeader m_header;
    SegmentEntry m_directory; // the first entry: its count is the length of the directory
    QString m_error;
};

// A random picture name from a record file: the short string after the id of a random record
// (never the last one when there are two or more). Empty when the file is missing, not a record file,
// empty or damaged.
QString RandomRecordText(const QString& recordFilePath);
