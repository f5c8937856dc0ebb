#pragma once
// An FTP and SFTP client for one worker thread: one control connection (passive data connections, binary
// transfers) kept open and reused for every command of a run. It is a thin layer over libcurl, and
// ftp_client.cpp is the only file that includes curl's headers.
//
// How the connection is kept: one curl easy handle lives as long as the client, and curl keeps the
// logged-in control connection of a handle between transfers. Commands without a data transfer (MKD,
// RNFR/RNTO, DELE, RMD) travel as curl "quote" commands on that same connection. If the server closed an
// idle connection, curl logs in again on the next command; a connection that breaks during a command
// fails that command and every later one (the client counts as disconnected), so a run that lost its
// server ends quickly instead of waiting for a time-out per file.
//
// Remote paths: "/a/b" is absolute; a path without the leading "/" is relative to the folder the server
// put us in at login (never to a "current" folder, which this client does not keep). Names are the
// lossless name type (util/native_name.h): a name travels as exactly the bytes the server sent for it,
// valid UTF-8 or not. "OPTS UTF8 ON" is sent to servers that offer UTF8. A path holding CR, LF or NUL is
// refused before anything is sent.
//
// Files are never left short under their final name: an upload goes to a temporary name in the target
// folder and is renamed over the final name when complete (a server that refuses the rename gets a direct
// upload whose size is checked afterwards); a download goes to a temporary file beside the local target.
//
// TLS is chosen by the host text: "ftpes://host" is explicit TLS (AUTH TLS on the given port, control and
// data protected), "ftps://host" implicit TLS; "ftp://host" or a bare host name is plain FTP. The server's
// certificate and name are verified against the system's trusted certificates; a certificate that does
// not verify fails the connection like a wrong password does.
//
// "sftp://host" is SSH file transfer through the same client, with every operation and promise above
// (port 22 where the site says 0 or FTP's 21). The server's host key must be the one known_hosts holds
// for it: an unknown key and a changed key are refused, each with its own message that shows the key's
// fingerprint and how to accept it; nothing is ever added to known_hosts. The login offers the user's
// key (id_ed25519, id_ecdsa or id_rsa) and the SSH agent, then the stored password if there is one (the
// FTP page insists on a password, so a key-only site may store any text there). A command during which
// nothing moves for the time-out ends and counts as a lost connection, as curl has no reply time-out for
// SFTP. SFTP lists no more than "ls -l" lines, so listed times are to the minute in the server's clock;
// a download still gets the file's exact time, asked of the server.
//
// "s3://host[:port]" (HTTPS) and "s3+http://host[:port]" are S3 object stores, each operation mapped to
// S3 requests by S3Client (s3_client.h, which tells how paths, folders and times map).
//
// Passwords are handed to curl as options, never put into a URL, never logged; curl's verbose output is
// never turned on.
#include "ftpsync/ftp_listing.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

struct FtpClientOptions {
    // Connecting with login, each server reply and each stalled data transfer.
    int timeoutMs = 100000;
    // A PEM file of certificates trusted in addition to the system's (tests use their own CA).
    QString caFile;
    // The folder of known_hosts and the SSH keys for sftp://; empty for ~/.ssh.
    QString sshFolder;
    // The region requests to s3:// sites are signed for.
    QString s3Region = QStringLiteral("us-east-1");
    // Files larger than this go to s3:// sites as a multipart upload, in parts of s3PartSize sent over
    // s3Connections connections at once.
    qint64 s3MultipartThreshold = 64 * 1024 * 1024;
    qint64 s3PartSize = 16 * 1024 * 1024;
    int s3Connections = 4;
    // Keys asked for per listing page (the server's most is 1000); tests make it small to see paging.
    int s3ListPageSize = 1000;
};

enum class FtpGetResult { Ok, AlreadyExists, Failed };

// The modification time a download should give its local file.
struct FtpFileTime {
    QDateTime when; // a real instant; invalid when unknown
    bool exact = false; // false: ask the server (MDTM) and use `when` only when it does not answer
};

class FtpClient {
public:
    explicit FtpClient(FtpClientOptions options = {});
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // Connects and logs in; port 0 means the scheme's default (21, 990 for "ftps://", 22 for "sftp://",
    // which also takes 21 as 22; 443 for "s3://" and 80 for "s3+http://", which take 21 alike). On failure
    // the client stays disconnected and lastError() says why.
    bool connect(const QString& host, int port, const QString& user, const QString& password);
    void disconnect();
    bool isConnected() const;
    // Ends the command another thread is running in this client as soon as it can, without waiting for the
    // server, and makes every later command fail at once: for a program that is closing. Thread-safe.
    void abort();

    // True when the folder can be entered.
    bool changeDir(const QString& path);
    bool makeDir(const QString& path);
    // The folder's entries with their details (MLSD when the server offers it, else LIST), unsafe
    // names dropped.
    bool list(const QString& path, QList<FtpListItem>& items);
    // The same, with what the listing held besides its entries (unsafe names, unreadable lines).
    bool list(const QString& path, FtpListing& listing);
    // The folder's entries read so that a link shows as one where the server can say it: LIST even where
    // MLSD is offered, as servers that follow links in MLSD list a link to a folder as a folder. Whether
    // the listing could show them is listing.linksShown.
    bool listShowingLinks(const QString& path, FtpListing& listing);
    // Stores the local file (never through a symbolic link) under remotePath, replacing a file of that
    // name, with the local file's modification time where the server lets us set it (MFMT, or MDTM with
    // a time). With keepExistingAs, the server's existing remotePath is renamed to it just before the new
    // file takes its place. False when the server does not end up with the whole file.
    bool put(const QString& localPath, const QString& remotePath, const QString& keepExistingAs = {});
    // Fetches remotePath into a temporary file beside localPath, gives it the server's time and renames it
    // to localPath when complete. Without mayOverwrite an existing localPath gives AlreadyExists and is
    // left untouched. Complete means as many bytes as listedSize (the size a listing gave), else as the
    // server's SIZE says: a short body fails (Failed) and localPath stays as it was.
    FtpGetResult get(const QString& remotePath, const QString& localPath, bool mayOverwrite,
        const FtpFileTime& time = {}, qint64 listedSize = FtpListItem::kUnknownSize);
    // The size and time (UTC, invalid when the server does not say) of a remote file.
    bool stat(const QString& path, qint64& size, QDateTime& modified);
    bool rename(const QString& from, const QString& to);
    bool deleteFile(const QString& path);
    bool removeDir(const QString& path);

    // What went wrong with the last command that failed; never holds the password.
    QString lastError() const;
    // True after connect() found MLST among the server's features.
    bool usesMlsd() const;
    // True when the server offers a way to set a file's time (MFMT, or MDTM taking a time; SFTP always).
    bool setsRemoteTimes() const;
    // The folder of the login, absolute; "/" when the server did not say.
    QString entryPath() const;

    // Aborts the multipart uploads to an S3 site below folder that were begun before startedBefore and
    // never finished (a run that died leaves them, and the server keeps their parts): for a run to call
    // at its start. The number aborted, -1 on failure; 0 on FTP and SFTP, which have none.
    int abortStaleUploads(const QString& folder, const QDateTime& startedBefore);

private:
    bool readListing(const QString& path, FtpListing& listing, bool mlsd);

    struct Impl;
    std::unique_ptr<Impl> d;
};

// The version of the FTP library in use, such as "8.5.0".
QString ftpLibraryVersion();
