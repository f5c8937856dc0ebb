#pragma once
// The S3 side of FtpClient: a site whose host is "s3://HOST[:PORT]" (HTTPS, the certificate verified as for
// FTPS) or "s3+http://HOST[:PORT]" (plain HTTP) is an S3 object store, reached with path-style requests
// signed by libcurl (SigV4). FtpClient hands every operation of such a site to this class; nothing else
// uses it.
//
// Paths: "/" holds the buckets as folders, "/BUCKET/A/B" is the object "A/B" of BUCKET. A folder is the
// prefix "A/" of the keys below it, shown by ListObjectsV2 with the delimiter "/"; makeDir stores an empty
// "A/" marker so that an empty folder shows, and removeDir deletes it.
//
// Names are the lossless name type (util/native_name.h). S3 keys are UTF-8, so a name carrying bytes that
// are not UTF-8 cannot be stored: such a put fails with a message saying so, before anything is sent.
// Listings ask for URL-encoded keys (encoding-type=url), so that no key can upset the XML around it.
//
// Times: put stores the local file's modification time in X-Amz-Meta-Mtime (seconds since the epoch with
// a fraction, as rclone reads and writes it). stat() and get() read it back (else Last-Modified). A
// listing gives each object's Last-Modified, the moment it was stored: one request per thousand keys
// instead of a HEAD per object. A later upload run compares the local time with it and finds the copy
// newer than the file it was made from, so an unchanged file is not sent again.
//
// The secret key is handed to curl as an option for signing: it never goes into a URL, a log or an error.
#include "ftpsync/ftp_client.h"

#include <QDateTime>
#include <QString>
#include <atomic>
#include <memory>

class S3Client {
public:
    // aborted is the owning FtpClient's flag: once set, every request ends as soon as curl lets it.
    S3Client(const FtpClientOptions& options, const std::atomic<bool>* aborted);
    ~S3Client();
    S3Client(const S3Client&) = delete;
    S3Client& operator=(const S3Client&) = delete;

    // True when host names the S3 scheme ("s3://" or "s3+http://").
    static bool isS3Host(const QString& host);

    // Proves the keys with one signed request (listing the buckets); a wrong key fails at once.
    bool connect(const QString& host, int port, const QString& user, const QString& password);
    void disconnect();
    bool isConnected() const;

    bool changeDir(const QString& path);
    bool makeDir(const QString& path);
    bool list(const QString& path, FtpListing& listing);
    bool put(const QString& localPath, const QString& remotePath, const QString& keepExistingAs);
    FtpGetResult get(const QString& remotePath, const QString& localPath, bool mayOverwrite);
    bool stat(const QString& path, qint64& size, QDateTime& modified);
    bool rename(const QString& from, const QString& to);
    bool deleteFile(const QString& path);
    bool removeDir(const QString& path);
    // Aborts the unfinished multipart uploads below folder begun before startedBefore; the number aborted,
    // or -1 on failure.
    int abortStaleUploads(const QString& folder, const QDateTime& startedBefore);

    QString lastError() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
