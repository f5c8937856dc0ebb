#pragma once
// An FTP client for one worker thread: one control connection (passive data connections, binary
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
// put us in at login (never to a "current" folder, which this client does not keep). Names travel as
// UTF-8. A path holding CR, LF or NUL is refused before anything is sent.
//
// TLS is chosen by the host text: "ftpes://host" is explicit TLS (AUTH TLS on the given port, control and
// data protected), "ftps://host" implicit TLS; "ftp://host" or a bare host name is plain FTP. The server's
// certificate and name are verified against the system's trusted certificates; a certificate that does
// not verify fails the connection like a wrong password does.
//
// Passwords are handed to curl as options, never put into a URL, never logged; curl's verbose output is
// never turned on.
#include "ftpsync/ftp_listing.h"

#include <QList>
#include <QString>
#include <memory>

struct FtpClientOptions {
    // Connecting with login, each server reply and each stalled data transfer.
    int timeoutMs = 100000;
    // A PEM file of certificates trusted in addition to the system's (tests use their own CA).
    QString caFile;
};

enum class FtpGetResult { Ok, AlreadyExists, Failed };

class FtpClient {
public:
    explicit FtpClient(FtpClientOptions options = {});
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // Connects and logs in; port 0 means the scheme's default (21, or 990 for "ftps://"). On failure
    // the client stays disconnected and lastError() says why.
    bool connect(const QString& host, int port, const QString& user, const QString& password);
    void disconnect();
    bool isConnected() const;

    // True when the folder can be entered.
    bool changeDir(const QString& path);
    bool makeDir(const QString& path);
    // The folder's entries with their details (MLSD when the server offers it, else LIST), unsafe
    // names dropped.
    bool list(const QString& path, QList<FtpListItem>& items);
    // The same, with what the listing held besides its entries (unsafe names, unreadable lines).
    bool list(const QString& path, FtpListing& listing);
    // Stores the local file under remotePath, replacing a file of that name.
    bool put(const QString& localPath, const QString& remotePath);
    // Fetches remotePath into a temporary file beside localPath and renames it to localPath when
    // complete. Without mayOverwrite an existing localPath gives AlreadyExists and is left untouched.
    FtpGetResult get(const QString& remotePath, const QString& localPath, bool mayOverwrite);
    bool rename(const QString& from, const QString& to);
    bool deleteFile(const QString& path);
    bool removeDir(const QString& path);

    // What went wrong with the last command that failed; never holds the password.
    QString lastError() const;
    // True after connect() found MLST among the server's features.
    bool usesMlsd() const;
    // The folder of the login, absolute; "/" when the server did not say.
    QString entryPath() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
