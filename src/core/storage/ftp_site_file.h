#pragma once
// The FTP site file "FtpSet.dat": a 16-byte header and fixed 304-byte site records.
// It holds passwords as typed (the other program reads them), so it is kept owner-only (0600)
// and nothing here ever prints or logs a record.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

struct FtpSite {
    static constexpr int kSize = 304;

    QString Name; // SS[127]: the name shown in the site list
    QString Host; // SS[127]: host name or address
    qint32 Port = 0;
    QString User; // SS[23]
    QString Password; // SS[15], plain text as typed; never log or print it
    bool AskLogin = false; // ask for user name and password each time the site is opened

    // Exactly kSize bytes; texts are cut to their fields at a character boundary, the rest zeroed.
    QByteArray encode() const;
    // Reads kSize bytes at data.
    static FtpSite decode(const char* data);

    bool operator==(const FtpSite&) const = default;
};

struct FtpSiteFileHeader {
    quint16 Magic = 0;
    quint16 Version = 0;
    quint32 HeaderSize = 0;
    quint32 Count = 0; // as stored; never trusted beyond the records the file really holds
    quint32 Reserved = 0;

    static constexpr int kSize = 16;
    QByteArray encode() const;
    static FtpSiteFileHeader decode(const char* data);
};

// Records always start at offset 16, where every writer of version 1 puts them. A HeaderSize other
// than 16 is damage of that field alone: it is kept in Header() as read, records are still read at
// 16 + 304 * i, and Append writes 16 back.
class FtpSiteFile {
public:
    static constexpr quint16 kMagic = 0x992F;
    static constexpr quint16 kVersion = 1;
    static constexpr int kFirstRecord = 16;

    enum OpenMode { ModeCreate, ModeOpen };
    enum : int { StateValid = 1, StateWrongMagic = -1, StateWrongVersion = -2 };

    // ModeCreate makes a new (or truncates an existing) file, mode 0600, with a fresh header; State 1.
    // ModeOpen opens an existing file for reading and writing, tightens its permissions to owner-only
    // and reads the header: State -1 for another magic or a header cut short, -2 for another version.
    // When the file cannot be opened, created or written, isOpen() is false and errorText() says why.
    FtpSiteFile(const QString& path, OpenMode mode);

    FtpSiteFile(const FtpSiteFile&) = delete;
    FtpSiteFile& operator=(const FtpSiteFile&) = delete;

    bool isOpen() const { return m_file.isOpen(); }
    QString errorText() const { return m_error; }
    const FtpSiteFileHeader& Header() const { return m_header; }
    int State() const { return m_state; }

    // Header().Count limited to the whole records the file holds; 0 unless State() is 1.
    int wholeRecordCount() const;

    // Writes the record after the last counted whole record, then the header with the count grown by
    // one, so a crash in between leaves the previous sites readable. False (and errorText()) when the
    // file is not open, its State is not 1 or a write fails.
    bool Append(const FtpSite& record);

    // Positions at the first record.
    bool SeekFirst();
    // Reads the record at the current position; false (record untouched) when fewer than 304 bytes remain.
    bool ReadNext(FtpSite& record);
    // Writes the record at the current position.
    bool WriteNext(const FtpSite& record);
    // Writes the header at offset 0 and keeps it as Header().
    bool WriteHeader(const FtpSiteFileHeader& header);

    // Every site that can be read, in file order; empty unless State() is 1.
    QList<FtpSite> readAllSites();

    // Replaces the file at path with exactly these sites, atomically and owner-only: the file shrinks to
    // them (a removed site's record, password included, is gone). The header keeps magic, version, header
    // size and reserved field as the file had them; records go at 16 as always.
    // Returns false and sets *error (when given) on failure.
    static bool saveSites(const QString& path, const QList<FtpSite>& sites, QString* error = nullptr);

    // The header of a new file holding count sites.
    static FtpSiteFileHeader freshHeader(quint32 count = 0);

private:
    void fail(const QString& what);

    QFile m_file;
    FtpSiteFileHeader m_header;
    int m_state = StateValid;
    QString m_error;
};
