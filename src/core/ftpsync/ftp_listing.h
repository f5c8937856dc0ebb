#pragma once
// Parsing of FTP folder listings: MLSD lines, and LIST output in the Unix "ls -l" form (with and without
// the year) and the DOS/IIS form. The text comes from the server and is never trusted: entries whose
// names could leave their folder ("." and "..", or holding "/", "\", NUL, CR or LF) are dropped, so a
// download can only ever write inside its local folder.
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

enum class FtpItemKind { Folder = 0, File = 1, Link = 2 };

struct FtpListItem {
    QString name;
    qint64 size = 0;
    FtpItemKind kind = FtpItemKind::File;
    QDateTime modified; // UTC; invalid when the listing gave no usable date
    bool operator==(const FtpListItem&) const = default;
};

// True when a name taken from a server may be used as one component of a local or remote path.
bool isSafeFtpName(QStringView name);

// MLSD output (RFC 3659 facts, then a space and the name). Lines of type cdir and pdir are skipped.
QList<FtpListItem> parseMlsdListing(QByteArrayView data);

// LIST output, one entry a line, Unix or DOS form decided line by line; lines of neither form
// ("total 12", blank lines, messages) are skipped. Dates are taken as UTC. A Unix date without a year
// lies in the twelve months up to nowUtc (plus a day of clock skew).
QList<FtpListItem> parseListListing(QByteArrayView data, const QDateTime& nowUtc);
