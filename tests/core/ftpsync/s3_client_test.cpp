// The client on an S3 site ("s3+http://") against a real RADOS gateway on 127.0.0.1, started once for all the
// tests here: keys, every operation, paging, awkward names, multipart uploads and their clean-up.
#include "ftp_test_server.h"
#include "ftpsync/ftp_client.h"
#include "ftpsync/ftp_remote_delete.h"
#include "ftpsync/ftp_synchroniser.h"
#include "ftpsync/ftp_workers.h"
#include "s3_test_gateway.h"
#include "support/test_support.h"
#include "util/native_name.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <QTimeZone>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Shares one gateway across the whole suite through s_gateway; each test gets its own bucket, its
// own local scratch folder and a client already connected with the gateway's keys.
class S3ClientTest : public testing::Test {
protected:
    // With tools missing, s_gateway stays null and SetUp skips; when start() fails, the pointer is
    // reset to null so each test fails with a clear message instead of running against a
    // half-started cluster.
    static void SetUpTestSuite()
    {
        if (!S3TestGateway::missingTools().isEmpty())
            return;
        s_gateway = new S3TestGateway();
        if (!s_gateway->start()) {
            delete s_gateway;
            s_gateway = nullptr;
        }
    }

    static void TearDownTestSuite()
    {
        // Runs even when start failed, where deleting a null pointer does nothing.
        delete s_gateway; // stops every daemon
        s_gateway = nullptr;
    }

    void SetUp() override
    {
        // The skip comes before the null check, so a machine without the tools skips every test
        // instead of failing it.
        if (const QString missing = S3TestGateway::missingTools(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ASSERT_NE(s_gateway, nullptr) << "the gateway did not start";
        // A bucket per test, so that no test sees another's keys.
        const QString name = QString::fromLatin1(testing::UnitTest::GetInstance()->current_test_info()->name())
                                 .toLower()
                                 .replace(u'_', u'-');
        // The bucket takes the test's name lowercased, with '_' turned to '-' and cut to 50
        // characters, e.g. "RenameMovesTheFileWithItsTime" gives
        // "/t-renamemovesthefilewithitstime".
        m_bucket = QStringLiteral("/t-") + name.left(50);
        m_client = connected();
        // A path of one part names a bucket, so makeDir here creates the test's bucket.
        ASSERT_TRUE(m_client->makeDir(m_bucket)) << m_client->lastError().toStdString();
    }

    std::unique_ptr<FtpClient> connected(const FtpClientOptions& options)
    {
        auto client = std::make_unique<FtpClient>(options);
        // EXPECT rather than ASSERT, because the helper returns a value; a failed connect is
        // recorded and the client is still handed back.
        EXPECT_TRUE(client->connect(s_gateway->host(), 0, s_gateway->accessKey(), s_gateway->secretKey()))
            << client->lastError().toStdString();
        return client;
    }
    std::unique_ptr<FtpClient> connected() { return connected(s_gateway->clientOptions()); }

    // Builds a path inside the test's bucket, e.g. "dir/data.bin" gives "/t-<test>/dir/data.bin".
    QString remote(const QString& relative) const { return m_bucket + u'/' + relative; }

    // One request signed by the curl program, for what the client itself does not offer.
    static QByteArray curlRequest(const QStringList& args)
    {
        QProcess curl;
        // curl signs with SigV4 for region us-east-1 and service s3; the UNSIGNED-PAYLOAD header
        // leaves the body out of the signature.
        curl.start(QStringLiteral("curl"),
            QStringList { QStringLiteral("-sS"), QStringLiteral("--aws-sigv4"), QStringLiteral("aws:amz:us-east-1:s3"),
                QStringLiteral("--user"), s_gateway->accessKey() + u':' + s_gateway->secretKey(), QStringLiteral("-H"),
                QStringLiteral("x-amz-content-sha256: UNSIGNED-PAYLOAD") }
                + args);
        // Waits at most 60 s; only standard output comes back, and -sS keeps progress off it.
        EXPECT_TRUE(curl.waitForFinished(60000));
        return curl.readAllStandardOutput();
    }

    static S3TestGateway* s_gateway;
    TestDir m_local;
    QString m_bucket;
    std::unique_ptr<FtpClient> m_client;
};

S3TestGateway* S3ClientTest::s_gateway = nullptr;

// Seeded with the size, so the same size always gives the same bytes and a failure can be
// reproduced.
QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(static_cast<quint32>(size));
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>(generator.bounded(256));
    return data;
}

void setTime(const QString& path, time_t seconds, long nanos)
{
    // Sets the access time and the modification time alike, to the nanosecond.
    const timespec times[2] = { { seconds, nanos }, { seconds, nanos } };
    ASSERT_EQ(::utimensat(AT_FDCWD, nameToBytes(path).constData(), times, 0), 0);
}

timespec timeOf(const QString& path)
{
    struct stat st { };
    // On a failed stat the test records an error and the zeroed time comes back.
    EXPECT_EQ(::stat(nameToBytes(path).constData(), &st), 0);
    return st.st_mtim;
}

// Keeps the names of one kind only and sorts them, so comparisons do not depend on listing order.
QStringList names(const QList<FtpListItem>& items, FtpItemKind kind)
{
    QStringList found;
    for (const FtpListItem& item : items)
        if (item.kind == kind)
            found << item.name;
    found.sort();
    return found;
}

TEST_F(S3ClientTest, RoundTripKeepsBytesAndTheFilesTime)
{
    // 300 KiB of seeded random bytes.
    const QByteArray data = randomBytes(300 * 1024);
    const QString local = m_local.createFile(QStringLiteral("up/data.bin"), data);
    setTime(local, 1600000000, 123456789);
    ASSERT_TRUE(m_client->put(local, remote(QStringLiteral("dir/data.bin")))) << m_client->lastError().toStdString();

    qint64 size = -1;
    QDateTime modified;
    ASSERT_TRUE(m_client->stat(remote(QStringLiteral("dir/data.bin")), size, modified));
    EXPECT_EQ(size, data.size());
    // stat reports milliseconds, so the 123456789 ns set above come back as 1600000000123 ms.
    EXPECT_EQ(modified, QDateTime::fromMSecsSinceEpoch(1600000000123LL, QTimeZone::utc()));

    // The listing gives the size and when the object was stored.
    QList<FtpListItem> items;
    ASSERT_TRUE(m_client->list(remote(QStringLiteral("dir")), items)) << m_client->lastError().toStdString();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].name, QStringLiteral("data.bin"));
    EXPECT_EQ(items[0].size, data.size());
    // The listing's time is when the object was stored, so it lies within ten minutes of now, not
    // at the file's own time.
    EXPECT_LE(qAbs(items[0].modified.toDateTime(QTimeZone::utc()).secsTo(QDateTime::currentDateTimeUtc())), 600);

    const QString back = m_local.filePath(QStringLiteral("data.bin"));
    // A false third argument refuses to overwrite; back does not exist yet, so the download goes
    // ahead.
    ASSERT_EQ(m_client->get(remote(QStringLiteral("dir/data.bin")), back, false), FtpGetResult::Ok)
        << m_client->lastError().toStdString();
    EXPECT_EQ(readBytes(back), data);
    const timespec t = timeOf(back);
    EXPECT_EQ(t.tv_sec, 1600000000);
    // The local copy gets the stored time back in full nanoseconds, more precise than stat showed.
    EXPECT_EQ(t.tv_nsec, 123456789);
    // Without leave to overwrite, an existing local file stays as it is.
    writeBytes(back, "mine");
    EXPECT_EQ(m_client->get(remote(QStringLiteral("dir/data.bin")), back, false), FtpGetResult::AlreadyExists);
    EXPECT_EQ(readBytes(back), "mine");
    // Even with overwrite allowed, a missing key fails without touching the local file.
    EXPECT_EQ(m_client->get(remote(QStringLiteral("dir/missing.bin")), back, true), FtpGetResult::Failed);
    EXPECT_EQ(readBytes(back), "mine");
    EXPECT_TRUE(m_client->lastError().contains(QStringLiteral("404"))) << m_client->lastError().toStdString();

    // A replaced file can keep the old one under another name.
    const QString newer = m_local.createFile(QStringLiteral("up/newer.bin"), "second");
    // The third argument names where the object being replaced is kept.
    ASSERT_TRUE(m_client->put(newer, remote(QStringLiteral("dir/data.bin")), remote(QStringLiteral("dir/old.bin"))))
        << m_client->lastError().toStdString();
    ASSERT_EQ(m_client->get(remote(QStringLiteral("dir/old.bin")), back, true), FtpGetResult::Ok);
    EXPECT_EQ(readBytes(back), data);
    ASSERT_EQ(m_client->get(remote(QStringLiteral("dir/data.bin")), back, true), FtpGetResult::Ok);
    EXPECT_EQ(readBytes(back), "second");

    // Another S3 client reads the time we stored.
    if (QStandardPaths::findExecutable(QStringLiteral("rclone")).isEmpty())
        return;
    QProcess rclone;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    env.remove(QStringLiteral("AWS_CA_BUNDLE")); // rclone cannot load one into its own transport
    env.insert(QStringLiteral("RCLONE_CONFIG_GW_TYPE"), QStringLiteral("s3"));
    env.insert(QStringLiteral("RCLONE_CONFIG_GW_PROVIDER"), QStringLiteral("Ceph"));
    env.insert(QStringLiteral("RCLONE_CONFIG_GW_ACCESS_KEY_ID"), s_gateway->accessKey());
    env.insert(QStringLiteral("RCLONE_CONFIG_GW_SECRET_ACCESS_KEY"), s_gateway->secretKey());
    env.insert(QStringLiteral("RCLONE_CONFIG_GW_ENDPOINT"), s_gateway->endpoint());
    // Path style puts the bucket in the URL path, not in the host name.
    env.insert(QStringLiteral("RCLONE_CONFIG_GW_FORCE_PATH_STYLE"), QStringLiteral("true"));
    rclone.setProcessEnvironment(env);
    // mid(1) drops the leading '/' of the bucket; "gw:" is the remote defined by the
    // RCLONE_CONFIG_GW_* variables above.
    rclone.start(QStringLiteral("rclone"),
        { QStringLiteral("lsl"), QStringLiteral("gw:") + m_bucket.mid(1) + QStringLiteral("/dir/old.bin") });
    ASSERT_TRUE(rclone.waitForFinished(60000));
    // With TZ set to UTC, lsl prints the stored time 1600000000.123456789, which proves it went up
    // as metadata another client understands.
    EXPECT_TRUE(rclone.readAllStandardOutput().contains("2020-09-13 12:26:40.123456789"))
        << rclone.readAllStandardError().toStdString();
}

TEST_F(S3ClientTest, ListingReadsEveryPageAndShowsFolders)
{
    FtpClientOptions options = s_gateway->clientOptions();
    options.s3ListPageSize = 4; // 25 files and 4 folders take eight pages
    auto client = connected(options);
    QStringList files;
    for (int i = 0; i < 25; ++i) {
        // Zero-padded names (f00 to f24) sort in creation order, so the list can be compared with
        // names()' sorted output.
        files << QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        const QString local = m_local.createFile(files.last(), QByteArray::number(i));
        ASSERT_TRUE(client->put(local, remote(QStringLiteral("many/") + files.last())));
    }
    const QString one = m_local.createFile(QStringLiteral("one"), "1");
    // sub2/deeper/y must show only sub2 in the listing of many, not deeper.
    for (const char* below : { "many/sub1/x", "many/sub2/deeper/y", "many/sub3/z" })
        ASSERT_TRUE(client->put(one, remote(QString::fromLatin1(below))));
    ASSERT_TRUE(client->makeDir(remote(QStringLiteral("many/empty")))) << client->lastError().toStdString();

    QList<FtpListItem> items;
    ASSERT_TRUE(client->list(remote(QStringLiteral("many")), items)) << client->lastError().toStdString();
    EXPECT_EQ(names(items, FtpItemKind::File), files);
    EXPECT_EQ(names(items, FtpItemKind::Folder),
        (QStringList {
            QStringLiteral("empty"), QStringLiteral("sub1"), QStringLiteral("sub2"), QStringLiteral("sub3") }));
    // An empty folder's marker is the folder, not a file in it.
    ASSERT_TRUE(client->list(remote(QStringLiteral("many/empty")), items));
    EXPECT_TRUE(items.isEmpty());

    // A folder that exists only as the prefix of a deeper key, and one that exists only as a
    // marker, both count as folders.
    EXPECT_TRUE(client->changeDir(remote(QStringLiteral("many/sub2"))));
    EXPECT_TRUE(client->changeDir(remote(QStringLiteral("many/empty"))));
    EXPECT_FALSE(client->changeDir(remote(QStringLiteral("many/none"))));
    // A bucket that is not there fails too.
    EXPECT_FALSE(client->changeDir(QStringLiteral("/no-such-bucket-here")));

    // The root holds the buckets.
    ASSERT_TRUE(client->list(QStringLiteral("/"), items));
    // The bucket appears at the root under its name without the leading '/'.
    EXPECT_TRUE(names(items, FtpItemKind::Folder).contains(m_bucket.mid(1)));
    EXPECT_FALSE(client->list(QStringLiteral("/no-such-bucket-here"), items));
}

TEST_F(S3ClientTest, AwkwardNamesTravelIntact)
{
    // Each is a key the signature and the listing's XML must carry exactly.
    const QStringList awkward { QStringLiteral("with space"), QStringLiteral("a+b"), QStringLiteral("(x)*[y]"),
        QStringLiteral("中文名.txt"), QStringLiteral("100%"), QStringLiteral("q?a=b&c"),
        QStringLiteral("~tilde;,'\"<>") };
    const QString local = m_local.createFile(QStringLiteral("src"), "payload");
    for (const QString& name : awkward) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(m_client->put(local, remote(QStringLiteral("odd dir+/") + name)))
            << m_client->lastError().toStdString();
        // The same local file receives every name in turn; overwrite is true.
        const QString back = m_local.filePath(QStringLiteral("back"));
        ASSERT_EQ(m_client->get(remote(QStringLiteral("odd dir+/") + name), back, true), FtpGetResult::Ok)
            << m_client->lastError().toStdString();
        EXPECT_EQ(readBytes(back), "payload");
    }
    FtpListing listing;
    ASSERT_TRUE(m_client->list(remote(QStringLiteral("odd dir+")), listing)) << m_client->lastError().toStdString();
    QStringList expected = awkward;
    expected.sort();
    EXPECT_EQ(names(listing.items, FtpItemKind::File), expected);
    // The bucket holds only the folder, so none of the odd names leaked to its top level.
    ASSERT_TRUE(m_client->list(m_bucket, listing));
    EXPECT_EQ(names(listing.items, FtpItemKind::Folder), QStringList { QStringLiteral("odd dir+") });

    // S3 keys are UTF-8: a name with other bytes is refused before anything is sent, and says why.
    const QString raw = nameFromBytes("caf\xe9");
    EXPECT_FALSE(m_client->put(local, remote(raw)));
    EXPECT_TRUE(m_client->lastError().contains(QStringLiteral("not valid UTF-8")))
        << m_client->lastError().toStdString();
    // A refusal is a local error only and leaves the connection up.
    EXPECT_TRUE(m_client->isConnected());
    // A line break could split a request: refused with its own reason.
    EXPECT_FALSE(m_client->put(local, remote(QStringLiteral("two\nlines"))));
    EXPECT_TRUE(m_client->lastError().contains(QStringLiteral("line break"))) << m_client->lastError().toStdString();
    // Neither refused name reached the bucket.
    ASSERT_TRUE(m_client->list(m_bucket, listing));
    EXPECT_TRUE(names(listing.items, FtpItemKind::File).isEmpty());

    // A key that could not be a name here (an empty part, "..") is left out of the listing, not shown.
    for (const char* key : { "trap//x", "trap/../y", "trap/ok" })
        curlRequest({ QStringLiteral("--path-as-is"), QStringLiteral("-T"), local,
            s_gateway->endpoint() + m_bucket + u'/' + QString::fromLatin1(QByteArray(key).toPercentEncoding("/")) });
    ASSERT_TRUE(m_client->list(remote(QStringLiteral("trap")), listing));
    EXPECT_EQ(names(listing.items, FtpItemKind::File), QStringList { QStringLiteral("ok") });
    EXPECT_TRUE(names(listing.items, FtpItemKind::Folder).isEmpty());
    // The two keys left out are reported in unsafeNames rather than dropped silently.
    EXPECT_EQ(listing.unsafeNames.size(), 2);
    // A path of ours with ".." in it names that key too, never the one above it.
    const QString back = m_local.filePath(QStringLiteral("dots"));
    // The path goes to the server as written, so it reads the key "trap/../y" stored above.
    ASSERT_EQ(m_client->get(remote(QStringLiteral("trap/../y")), back, true), FtpGetResult::Ok)
        << m_client->lastError().toStdString();
    // The top-level y was never stored, which proves the ".." was not resolved.
    EXPECT_EQ(m_client->get(remote(QStringLiteral("y")), back, true), FtpGetResult::Failed);
}

TEST_F(S3ClientTest, LargeFileGoesUpInPartsAndComesBackWhole)
{
    // Not a whole number of MiB, so the last part is short.
    const qint64 size = 100 * 1024 * 1024 + 12345;
    const QString local = m_local.filePath(QStringLiteral("big.bin"));
    {
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block = randomBytes(1024 * 1024);
        for (qint64 done = 0; done < size; done += block.size()) {
            block[0] = static_cast<char>(done >> 20); // no two mebibytes alike
            // The final write is cut to 12345 bytes: when done reaches 100 MiB, size - done leaves
            // exactly that.
            file.write(block.constData(), qMin<qint64>(block.size(), size - done));
        }
    }
    setTime(local, 1500000000, 500000000);
    ASSERT_TRUE(m_client->put(local, remote(QStringLiteral("big.bin")))) << m_client->lastError().toStdString();

    // The server made it of parts ("-N" in its ETag), and no upload is left open.
    const QByteArray head
        = curlRequest({ QStringLiteral("-I"), s_gateway->endpoint() + m_bucket + QStringLiteral("/big.bin") });
    // A multipart object's ETag ends in "-" and its part count; with the default options this file
    // is expected to take seven parts.
    EXPECT_TRUE(head.contains("-7\"")) << head.toStdString();
    // Listing ?uploads= shows multipart uploads still open; no <Upload> element means the upload
    // was completed.
    EXPECT_FALSE(curlRequest({ s_gateway->endpoint() + m_bucket + QStringLiteral("?uploads=") }).contains("<Upload>"));

    const QString back = m_local.filePath(QStringLiteral("back.bin"));
    ASSERT_EQ(m_client->get(remote(QStringLiteral("big.bin")), back, false), FtpGetResult::Ok)
        << m_client->lastError().toStdString();
    QFile a(local), b(back);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // Streams both files through SHA-256, so neither 100 MiB file is held whole in memory.
    QCryptographicHash ha(QCryptographicHash::Sha256), hb(QCryptographicHash::Sha256);
    ha.addData(&a);
    hb.addData(&b);
    EXPECT_EQ(b.size(), size);
    EXPECT_EQ(ha.result(), hb.result());
    EXPECT_EQ(timeOf(back).tv_sec, 1500000000);
    EXPECT_EQ(timeOf(back).tv_nsec, 500000000);
}

TEST_F(S3ClientTest, RefusedPartAbortsTheUpload)
{
    // Past its quota of 8 MiB the server refuses the upload (this gateway, as "InvalidPart" when it is
    // completed).
    const QString bucket = m_bucket.mid(1);
    ASSERT_TRUE(
        s_gateway->admin({ QStringLiteral("quota"), QStringLiteral("set"), QStringLiteral("--quota-scope=bucket"),
            QStringLiteral("--bucket=") + bucket, QStringLiteral("--max-size=8388608") }));
    ASSERT_TRUE(s_gateway->admin({ QStringLiteral("quota"), QStringLiteral("enable"),
        QStringLiteral("--quota-scope=bucket"), QStringLiteral("--bucket=") + bucket }));
    FtpClientOptions options = s_gateway->clientOptions();
    // The 20 MiB file crosses this threshold and goes up in parts, overrunning the 8 MiB quota.
    options.s3MultipartThreshold = 6 * 1024 * 1024;
    auto client = connected(options);
    const QString local = m_local.createLargeFile(QStringLiteral("big"), 20 * 1024 * 1024);
    EXPECT_FALSE(client->put(local, remote(QStringLiteral("big"))));
    // The failure carries the server's 4xx status.
    EXPECT_TRUE(client->lastError().contains(QStringLiteral("HTTP 4"))) << client->lastError().toStdString();
    // The refused upload has been aborted on the server, not left open.
    EXPECT_FALSE(curlRequest({ s_gateway->endpoint() + m_bucket + QStringLiteral("?uploads=") }).contains("<Upload>"));
    qint64 size = -1;
    QDateTime modified;
    // No object was created under the key.
    EXPECT_FALSE(client->stat(remote(QStringLiteral("big")), size, modified));
    // The client goes on working after it.
    const QString small = m_local.createFile(QStringLiteral("small"), "fits");
    EXPECT_TRUE(client->put(small, remote(QStringLiteral("small")))) << client->lastError().toStdString();
}

TEST_F(S3ClientTest, AbortEndsAnUploadUnderWayAndTheNextRunClearsItsParts)
{
    FtpClientOptions options = s_gateway->clientOptions();
    // The next line sets that part size, and the threshold makes the file go multipart.
    options.s3Connections = 1; // 120 MiB in 5 MiB parts, one at a time: long enough to be caught under way
    options.s3PartSize = 5 * 1024 * 1024;
    options.s3MultipartThreshold = 6 * 1024 * 1024;
    auto client = connected(options);
    const QString local = m_local.createLargeFile(QStringLiteral("big"), 120 * 1024 * 1024);
    // Starts true, so a false after join proves put itself returned false.
    bool sent = true;
    std::thread upload([&] { sent = client->put(local, remote(QStringLiteral("big"))); });
    const QString uploads = s_gateway->endpoint() + m_bucket + QStringLiteral("?uploads=");
    QDeadlineTimer deadline(60000);
    // Polls the gateway every 20 ms for an open upload, for at most 60 s, then aborts regardless.
    while (!curlRequest({ uploads }).contains("<Upload>") && !deadline.hasExpired())
        QThread::msleep(20);
    // Called from this thread while put runs on the other.
    client->abort();
    upload.join();
    EXPECT_FALSE(sent);
    EXPECT_TRUE(client->lastError().contains(QStringLiteral("stopped"))) << client->lastError().toStdString();
    FtpListing listing;
    EXPECT_FALSE(client->list(m_bucket, listing)); // every later command fails at once

    // A stopped client cannot abort its upload on the server; the next run's clean-up does.
    auto next = connected();
    // A cutoff 60 s in the future makes the upload just begun count as stale; exactly one is
    // aborted.
    EXPECT_EQ(next->abortStaleUploads(m_bucket, QDateTime::currentDateTimeUtc().addSecs(60)), 1)
        << next->lastError().toStdString();
    EXPECT_FALSE(curlRequest({ uploads }).contains("<Upload>"));
    ASSERT_TRUE(next->list(m_bucket, listing));
    // The aborted upload left no object behind.
    EXPECT_TRUE(listing.items.isEmpty());
}

TEST_F(S3ClientTest, WrongSecretFailsAtOnceNamingTheSite)
{
    auto client = std::make_unique<FtpClient>(s_gateway->clientOptions());
    // A made-up secret, used to check that error texts never echo it.
    const QString secret = QStringLiteral("not-the-secret-5e1a");
    EXPECT_FALSE(client->connect(s_gateway->host(), 0, s_gateway->accessKey(), secret));
    EXPECT_FALSE(client->isConnected());
    const QString error = client->lastError();
    // The error names the host and port that refused.
    EXPECT_TRUE(error.contains(QStringLiteral("127.0.0.1:%1").arg(s_gateway->port()))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("refused the access key or the secret key"))) << error.toStdString();
    EXPECT_FALSE(error.contains(secret));
    FtpListing listing;
    // After a failed connect the client does not act as connected.
    EXPECT_FALSE(client->list(QStringLiteral("/"), listing));

    // An unknown key, and a host that is no valid name, fail the same way.
    EXPECT_FALSE(client->connect(s_gateway->host(), 0, QStringLiteral("NOSUCHKEY"), secret));
    EXPECT_TRUE(client->lastError().contains(QStringLiteral("refused"))) << client->lastError().toStdString();
    // A host with a space is refused, and its error does not echo the secret either.
    EXPECT_FALSE(client->connect(QStringLiteral("s3+http://bad host"), 0, s_gateway->accessKey(), secret));
    EXPECT_FALSE(client->lastError().contains(secret));
}

TEST_F(S3ClientTest, HttpsSiteIsTrustedOnlyWithItsCertificate)
{
    FtpClientOptions options = s_gateway->clientOptions();
    // The gateway's TLS port serves this test certificate, so naming it as the CA makes the server
    // trusted.
    options.caFile = FtpTestServer::testCertificate();
    FtpClient client(options);
    ASSERT_TRUE(client.connect(s_gateway->tlsHost(), 0, s_gateway->accessKey(), s_gateway->secretKey()))
        << client.lastError().toStdString();
    const QString local = m_local.createFile(QStringLiteral("f"), "over tls");
    ASSERT_TRUE(client.put(local, remote(QStringLiteral("tls.txt")))) << client.lastError().toStdString();
    QList<FtpListItem> items;
    ASSERT_TRUE(client.list(m_bucket, items));
    EXPECT_EQ(names(items, FtpItemKind::File), QStringList { QStringLiteral("tls.txt") });

    // Without the certificate the server is not trusted, and nothing is sent.
    FtpClient untrusting(s_gateway->clientOptions());
    EXPECT_FALSE(untrusting.connect(s_gateway->tlsHost(), 0, s_gateway->accessKey(), s_gateway->secretKey()));
    EXPECT_FALSE(untrusting.lastError().contains(s_gateway->secretKey()));
    EXPECT_TRUE(untrusting.lastError().contains(QStringLiteral("certificate"))) << untrusting.lastError().toStdString();
    // s3:// never falls back to plain HTTP.
    EXPECT_FALSE(client.connect(
        QStringLiteral("s3://127.0.0.1"), s_gateway->port(), s_gateway->accessKey(), s_gateway->secretKey()));
}

TEST_F(S3ClientTest, DeletingAFolderLeavesItsNamesakeAlone)
{
    const QString one = m_local.createFile(QStringLiteral("one"), "1");
    // "ab/z" and "a.txt" share the prefix "a" but lie outside folder a.
    for (const char* key : { "a/x", "a/sub/y", "ab/z", "a.txt" })
        ASSERT_TRUE(m_client->put(one, remote(QString::fromLatin1(key))));
    // An empty folder's marker object must go with the folder.
    ASSERT_TRUE(m_client->makeDir(remote(QStringLiteral("a/emptied"))));

    EXPECT_FALSE(m_client->removeDir(remote(QStringLiteral("a"))));
    EXPECT_TRUE(m_client->lastError().contains(QStringLiteral("not empty"))) << m_client->lastError().toStdString();

    // Deletes everything below a, marker included, while leaving ab and a.txt.
    const FtpDeleteResult result = deleteRemoteEntry(*m_client, remote(QStringLiteral("a")));
    EXPECT_TRUE(result.ok) << result.item.toStdString() << ": " << result.reason.toStdString();
    QList<FtpListItem> items;
    ASSERT_TRUE(m_client->list(m_bucket, items));
    EXPECT_EQ(names(items, FtpItemKind::Folder), QStringList { QStringLiteral("ab") });
    EXPECT_EQ(names(items, FtpItemKind::File), QStringList { QStringLiteral("a.txt") });
    ASSERT_TRUE(m_client->list(remote(QStringLiteral("ab")), items));
    EXPECT_EQ(names(items, FtpItemKind::File), QStringList { QStringLiteral("z") });
}

TEST_F(S3ClientTest, RenameMovesTheFileWithItsTime)
{
    const QString local = m_local.createFile(QStringLiteral("f"), "contents");
    setTime(local, 1400000000, 0);
    ASSERT_TRUE(m_client->put(local, remote(QStringLiteral("from/f.txt"))));
    ASSERT_TRUE(m_client->rename(remote(QStringLiteral("from/f.txt")), remote(QStringLiteral("to/g.txt"))))
        << m_client->lastError().toStdString();
    qint64 size = -1;
    QDateTime modified;
    EXPECT_FALSE(m_client->stat(remote(QStringLiteral("from/f.txt")), size, modified));
    ASSERT_TRUE(m_client->stat(remote(QStringLiteral("to/g.txt")), size, modified));
    // Eight bytes of "contents".
    EXPECT_EQ(size, 8);
    // The file's own time moved with it, not the time of the rename.
    EXPECT_EQ(modified.toSecsSinceEpoch(), 1400000000);
    // The source is gone, so a second rename of it fails.
    EXPECT_FALSE(m_client->rename(remote(QStringLiteral("from/f.txt")), remote(QStringLiteral("to/h.txt"))));
}

TEST_F(S3ClientTest, StaleMultipartUploadsAreAborted)
{
    const QString base = s_gateway->endpoint() + m_bucket;
    // POST ?uploads= begins a multipart upload; the reply must carry its UploadId.
    for (const char* key : { "run/dead.bin", "run/deeper/dead2.bin", "other/live.bin", "runner/x" })
        ASSERT_TRUE(curlRequest({ QStringLiteral("-X"), QStringLiteral("POST"),
                                    base + u'/' + QString::fromLatin1(key) + QStringLiteral("?uploads=") })
                        .contains("<UploadId>"));
    // Only uploads begun before the given moment count as stale.
    const QDateTime past = QDateTime::currentDateTimeUtc().addSecs(-3600);
    // None began an hour ago, so nothing is stale.
    EXPECT_EQ(m_client->abortStaleUploads(remote(QStringLiteral("run")), past), 0);
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(60);
    // Only run/dead.bin and run/deeper/dead2.bin lie under run; runner/x shares the prefix but not
    // the folder.
    EXPECT_EQ(m_client->abortStaleUploads(remote(QStringLiteral("run")), later), 2)
        << m_client->lastError().toStdString();
    const QByteArray left = curlRequest({ base + QStringLiteral("?uploads=") });
    EXPECT_FALSE(left.contains("dead")) << left.toStdString();
    EXPECT_TRUE(left.contains("other/live.bin"));
    EXPECT_TRUE(left.contains("runner/x"));
    // The rest of the bucket still holds two uploads, other/live.bin and runner/x.
    EXPECT_EQ(m_client->abortStaleUploads(m_bucket, later), 2);

    FtpClient ftpOnly;
    // A default client, not connected to any S3 site, aborts nothing.
    EXPECT_EQ(ftpOnly.abortStaleUploads(QStringLiteral("/x"), later), 0);
}

TEST_F(S3ClientTest, TreeRunsUploadOnceAndBringTheFilesBackWithTheirTimes)
{
    // Three days old, so the stored copies are newer than the source files.
    const QDateTime when = QDateTime::currentDateTime().addDays(-3);
    // Each file holds its own relative path as contents.
    for (const char* name : { "a.txt", "sub/b.txt", "sub/deeper/c.txt", "中文/d.txt" })
        setModified(m_local.createFile(QStringLiteral("src/") + QString::fromUtf8(name), name), when);
    const ServerLogin login { s_gateway->host(), 0, s_gateway->accessKey(), s_gateway->secretKey(),
        s_gateway->clientOptions() };
    // Runs one synchronisation of the bucket's "up" folder in the given direction, expects it to
    // return 0, and returns the sink's recorded texts of kind 2, sorted.
    auto runTree = [&](int direction, const QString& local, int compareFlags) {
        RecordingSink sink;
        FtpTreeRunParams p = treeRunParams(login, &sink, direction, remote(QStringLiteral("up")), local);
        p.CompareFlags = compareFlags;
        EXPECT_EQ(RunFtpSync(p), 0) << lines(sink).join(u'\n').toStdString();
        QStringList sent = textsOf(sink, 2);
        sent.sort();
        return sent;
    };
    const QString source = m_local.filePath(QStringLiteral("src"));
    EXPECT_EQ(runTree(FtpUpload, source, 3),
        (QStringList {
            QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt"), QStringLiteral("d.txt") }));
    // The stored copies are newer than the files they came from and of the same size: nothing goes again.
    EXPECT_EQ(runTree(FtpUpload, source, 3), QStringList());

    const QString copy = m_local.filePath(QStringLiteral("copy"));
    // The download brings back all four files.
    EXPECT_EQ(runTree(FtpDownload, copy, 0).size(), 4);
    EXPECT_EQ(filesBelow(copy), filesBelow(source));
    EXPECT_EQ(readBytes(copy + QStringLiteral("/sub/deeper/c.txt")), "sub/deeper/c.txt");
    // The time stored with the upload reaches the downloaded copy, even under a folder named in
    // Chinese.
    EXPECT_EQ(timeOf(copy + QStringLiteral("/中文/d.txt")).tv_sec, when.toSecsSinceEpoch());
}

} // namespace
