// The FTP client against a real server on 127.0.0.1.
#include "ftp_test_server.h"
#include "ftpsync/ftp_client.h"
#include "support/test_support.h"
#include "util/native_name.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimeZone>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Each test runs twice, since the bool parameter is passed to the server as noMlsd. With false the
// server offers MLSD; with true the client has to fall back to LIST. Every test gets a fresh
// server rooted at m_root and a client that is already logged in.
class FtpClientTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        FtpTestServerOptions options;
        options.noMlsd = GetParam();
        m_server = std::make_unique<FtpTestServer>(m_root.path(), options);
        // ASSERT in SetUp stops the test before its body runs, and a failed login streams the
        // client's own error text into the failure.
        ASSERT_TRUE(m_server->start());
        ASSERT_TRUE(
            m_client.connect(m_server->host(), m_server->port(), FtpTestServer::kUser, FtpTestServer::kPassword))
            << m_client.lastError().toStdString();
    }

    TestDir m_root; // the server's files
    TestDir m_local; // ours
    std::unique_ptr<FtpTestServer> m_server;
    // A 20 s time-out and no CA file, which is enough for the plain (non-TLS) test server.
    FtpClient m_client { FtpClientOptions { 20000, {} } };
};

// Returns a pointer into items, which is valid only while that list is left unchanged. Names are
// compared exactly, and the result is null when no entry matches.
const FtpListItem* findItem(const QList<FtpListItem>& items, const QString& name)
{
    for (const FtpListItem& item : items)
        if (item.name == name)
            return &item;
    return nullptr;
}

} // namespace

// Both listings are checked against one tree: a file with a known size and time, a folder with a
// space in its name, and a file with a non-ASCII name.
TEST_P(FtpClientTest, ListsFoldersWithDetails)
{
    // Whether the client picked MLSD must follow what the server offers.
    EXPECT_EQ(m_client.usesMlsd(), !GetParam());
    m_root.createFile("pub/report 2024.txt", "12345");
    m_root.createDir("pub/sub folder");
    m_root.createFile("pub/中文.txt", "x");
    const QDateTime stamp(QDate(2020, 1, 5), QTime(10, 20), QTimeZone::utc());
    QFile touched(m_root.filePath("pub/report 2024.txt"));
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    // A fixed UTC modification time lets both listing formats be compared against the same stamp.
    ASSERT_TRUE(touched.setFileTime(stamp, QFileDevice::FileModificationTime));
    touched.close();

    QList<FtpListItem> items;
    ASSERT_TRUE(m_client.list("/pub", items)) << m_client.lastError().toStdString();
    // Exactly three entries: the listing carries no "." or ".." items.
    ASSERT_EQ(items.size(), 3);
    const FtpListItem* file = findItem(items, "report 2024.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, FtpItemKind::File);
    // Five bytes, from the content "12345".
    EXPECT_EQ(file->size, 5);
    // LIST shows an old date without its time of day; the test server's clock is UTC.
    EXPECT_EQ(file->modified.toDateTime(QTimeZone::utc()),
        GetParam() ? QDateTime(stamp.date(), QTime(0, 0), QTimeZone::utc()) : stamp);
    ASSERT_TRUE(findItem(items, "sub folder"));
    EXPECT_EQ(findItem(items, "sub folder")->kind, FtpItemKind::Folder);
    EXPECT_TRUE(findItem(items, QString::fromUtf8("中文.txt")));

    // Relative paths start at the login folder, whatever was used before.
    ASSERT_TRUE(m_client.list("pub/sub folder", items));
    // The earlier three entries are gone, so list replaces the contents of items rather than
    // appending to them.
    EXPECT_TRUE(items.isEmpty());
    // A missing folder makes list return false.
    EXPECT_FALSE(m_client.list("/missing", items));
    EXPECT_TRUE(m_client.changeDir("/pub"));
    EXPECT_FALSE(m_client.changeDir("/missing"));
    EXPECT_TRUE(m_client.isConnected()); // a failed command keeps the connection
}

// Uploads, downloads, renames, deletes and folder changes are each checked against the server's
// files on disk.
TEST_P(FtpClientTest, PutGetRenameDeleteAndFolders)
{
    // 70000 bytes plus "end" gives 70003 bytes, so a cut-off or partial upload shows up in the
    // byte comparison.
    const QString source = m_local.createFile("out/a file.bin", QByteArray(70000, 'z') + "end");
    ASSERT_TRUE(m_client.makeDir("/up"));
    // A second makeDir on the same path reports failure.
    EXPECT_FALSE(m_client.makeDir("/up")); // exists already
    ASSERT_TRUE(m_client.put(source, "/up/a file.bin")) << m_client.lastError().toStdString();
    EXPECT_EQ(readBytes(m_root.filePath("up/a file.bin")), readBytes(source));

    // put replaces, never appends
    const QString small = m_local.createFile("out/small", "new");
    ASSERT_TRUE(m_client.put(small, "/up/a file.bin"));
    EXPECT_EQ(readBytes(m_root.filePath("up/a file.bin")), "new");

    const QString target = m_local.filePath("in.bin");
    // The third argument allows overwriting. With false, an existing target makes get report
    // AlreadyExists and leaves the file as it was.
    EXPECT_EQ(m_client.get("/up/a file.bin", target, false), FtpGetResult::Ok);
    EXPECT_EQ(readBytes(target), "new");
    writeBytes(target, "mine");
    EXPECT_EQ(m_client.get("/up/a file.bin", target, false), FtpGetResult::AlreadyExists);
    EXPECT_EQ(readBytes(target), "mine");
    // With true the local file is overwritten by the server's content.
    EXPECT_EQ(m_client.get("/up/a file.bin", target, true), FtpGetResult::Ok);
    EXPECT_EQ(readBytes(target), "new");

    // A failed download leaves neither a partial file nor a temporary one.
    EXPECT_EQ(m_client.get("/up/nothing-here", m_local.filePath("gone.bin"), false), FtpGetResult::Failed);
    EXPECT_FALSE(QFileInfo::exists(m_local.filePath("gone.bin")));
    // Hidden is included so that a dot-named temporary file would also be caught. QDir::Files
    // leaves out the "out" folder, so "in.bin" must be the only file.
    EXPECT_EQ(QDir(m_local.path()).entryList(QDir::Files | QDir::Hidden).join(u','), "in.bin");

    ASSERT_TRUE(m_client.rename("/up/a file.bin", "/up/renamed.bin"));
    EXPECT_TRUE(QFileInfo::exists(m_root.filePath("up/renamed.bin")));
    // Renaming a source that no longer exists fails.
    EXPECT_FALSE(m_client.rename("/up/a file.bin", "/up/x"));
    ASSERT_TRUE(m_client.deleteFile("/up/renamed.bin"));
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath("up/renamed.bin")));
    // /up is empty by now, because its only file was renamed and then deleted.
    ASSERT_TRUE(m_client.removeDir("/up"));
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath("up")));

    // Line breaks in a path are refused before anything reaches the server.
    m_root.createFile("keep.txt", "k");
    // keep.txt still existing afterwards shows that no injected DELE was carried out, and the
    // connection survives the refusal.
    EXPECT_FALSE(m_client.rename("/x\r\nDELE /keep.txt", "/y"));
    EXPECT_FALSE(m_client.deleteFile("/nothing\nDELE /keep.txt"));
    EXPECT_TRUE(QFileInfo::exists(m_root.filePath("keep.txt")));
    EXPECT_TRUE(m_client.isConnected());
}

// The instances are named "Mlsd" for false and "List" for true.
INSTANTIATE_TEST_SUITE_P(Listing, FtpClientTest, testing::Values(false, true),
    [](const testing::TestParamInfo<bool>& p) { return p.param ? "List" : "Mlsd"; });

TEST(FtpClientConnect, WrongPasswordAndBadHostFail)
{
    TestDir root;
    FtpTestServer server(root.path());
    ASSERT_TRUE(server.start());
    // clientOptions() carries the time-out and, for TLS servers only, the CA file.
    FtpClient client(server.clientOptions());
    EXPECT_FALSE(client.connect(server.host(), server.port(), FtpTestServer::kUser, "wrong"));
    EXPECT_FALSE(client.isConnected());
    // The error text must not echo the password that was tried.
    EXPECT_FALSE(client.lastError().contains("wrong"));
    QList<FtpListItem> items;
    // Without a connection, commands fail instead of reaching the server.
    EXPECT_FALSE(client.list("/", items));

    // Text that would change what the address means is no host.
    EXPECT_FALSE(client.connect("user@127.0.0.1", server.port(), FtpTestServer::kUser, FtpTestServer::kPassword));
    EXPECT_FALSE(client.connect("127.0.0.1/x", server.port(), FtpTestServer::kUser, FtpTestServer::kPassword));
    EXPECT_TRUE(client.connect("ftp://127.0.0.1", server.port(), FtpTestServer::kUser, FtpTestServer::kPassword));
}

TEST(FtpClientConnect, AsksForUtf8NamesWhereOfferedAndSendsNameBytesUnchanged)
{
    TestDir root, local, scratch;
    FtpTestServerOptions options;
    // The server writes each command it receives to this file, one per line.
    options.commandLog = scratch.filePath("commands.log");
    FtpTestServer server(root.path(), options);
    ASSERT_TRUE(server.start());
    FtpClient client(server.clientOptions());
    ASSERT_TRUE(client.connect(server.host(), server.port(), server.user(), server.password()));
    // A GBK name ("报告") goes out as its bytes, not as U+FFFD or re-encoded text.
    const QByteArray bytes = "\xb1\xa8\xb8\xe6";
    // The path is built from raw bytes, so the name on disk is exactly those bytes with no text
    // conversion.
    const QByteArray path = nameToBytes(root.path()) + '/' + bytes;
    // POSIX open creates the file straight from the byte path, without going through Qt's name
    // encoding.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // nameFromBytes turns the bytes into a QString that the client sends back out as the same
    // bytes.
    EXPECT_TRUE(client.deleteFile(u'/' + nameFromBytes(bytes))) << client.lastError().toStdString();
    // A non-zero access() result means the file is gone, so the DELE reached the right name.
    EXPECT_NE(::access(path.constData(), F_OK), 0);
    client.disconnect();
    const QByteArray log = readBytes(options.commandLog);
    const QList<QByteArray> commands = log.split('\n');
    // The split lines must include the UTF-8 request and the DELE carrying the raw name bytes.
    EXPECT_TRUE(commands.contains("OPTS UTF8 ON")) << log.toStdString();
    EXPECT_TRUE(commands.contains("DELE /" + bytes)) << log.toStdString();
    // The password must never appear in the command log.
    EXPECT_FALSE(log.contains(FtpTestServer::kPassword));
}

TEST(FtpClientConnect, ServerThatNeverAnswersTimesOut)
{
    // Accepts connections (the kernel does) but never sends a greeting.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes the handshake for queued connections even though accept is never
    // called, so the client connects and then hears nothing.
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t length = sizeof address;
    // The address was bound with port 0, and getsockname reads back the port the kernel picked.
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);

    // A 500 ms time-out (curl counts whole seconds for replies) gives up within a few seconds, not 100.
    FtpClient client(FtpClientOptions { 500, {} });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(client.connect("127.0.0.1", ntohs(address.sin_port), "u", "p"));
    // Under 3000 ms, which is well short of a default-length wait.
    EXPECT_LT(elapsed.elapsed(), 3000);
    ::close(fd);
}

// Each operation gets a connected client, then the server is frozen while that operation runs.
TEST(FtpClientConnect, ServerThatStopsAnsweringTimesOut)
{
    TestDir root, local;
    root.createFile("pub/a.txt", "a");
    const QString file = local.createFile("b.txt", "b");
    FtpTestServer server(root.path());
    ASSERT_TRUE(server.start());
    for (const char* command : { "list", "put", "get" }) {
        SCOPED_TRACE(command);
        // A 1 s time-out, so a hang shows up as a measured overrun.
        FtpClient client(FtpClientOptions { 1000, {} });
        ASSERT_TRUE(client.connect(server.host(), server.port(), server.user(), server.password()));
        // Freezing stops the server process but keeps its sockets open, so the client meets
        // silence rather than a closed connection.
        server.freeze(true);
        QElapsedTimer elapsed;
        elapsed.start();
        QList<FtpListItem> items;
        // The operation is chosen by name; get is allowed to overwrite, so only the time-out can
        // make it fail.
        const bool ok = command == QByteArrayView("list") ? client.list("/pub", items)
            : command == QByteArrayView("put")
            ? client.put(file, "/pub/b.txt")
            : client.get("/pub/a.txt", local.filePath("a.txt"), true) == FtpGetResult::Ok;
        const qint64 took = elapsed.elapsed();
        // The server is resumed before the checks so that the next round and the teardown find it
        // running.
        server.freeze(false);
        EXPECT_FALSE(ok);
        // Gave up within a few seconds of its 1 s time-out.
        EXPECT_LT(took, 4000);
    }
}

TEST(FtpClientTls, ExplicitTlsVerifiesTheCertificate)
{
    TestDir root;
    root.createFile("secret.txt", "over tls");
    FtpTestServerOptions options;
    options.tls = true;
    FtpTestServer server(root.path(), options);
    ASSERT_TRUE(server.start());

    // clientOptions() names the shared test certificate as the CA file.
    FtpClient trusted(server.clientOptions());
    ASSERT_TRUE(trusted.connect(server.host(), server.port(), FtpTestServer::kUser, FtpTestServer::kPassword))
        << trusted.lastError().toStdString();
    TestDir local;
    EXPECT_EQ(trusted.get("/secret.txt", local.filePath("s.txt"), false), FtpGetResult::Ok)
        << trusted.lastError().toStdString();
    EXPECT_EQ(readBytes(local.filePath("s.txt")), "over tls");
    // An upload over TLS works as well as the download.
    EXPECT_TRUE(trusted.put(local.filePath("s.txt"), "/back.txt"));
    EXPECT_EQ(readBytes(root.filePath("back.txt")), "over tls");

    // Without the test certificate among the trusted ones, the connection fails like a bad login.
    FtpClient untrusted(FtpClientOptions { 20000, {} });
    EXPECT_FALSE(untrusted.connect(server.host(), server.port(), FtpTestServer::kUser, FtpTestServer::kPassword));
    EXPECT_FALSE(untrusted.isConnected());

    // The server demands TLS; a plain client gets nowhere either.
    FtpClient plain(FtpClientOptions { 20000, {} });
    // A bare address with no TLS scheme prefix.
    EXPECT_FALSE(plain.connect("127.0.0.1", server.port(), FtpTestServer::kUser, FtpTestServer::kPassword));
}

TEST(FtpClientTls, ImplicitTlsAgainstVsftpdVerifiesTheCertificate)
{
    TestDir root, local, other;
    root.createFile("secret.txt", "over implicit tls");
    FtpTestServerOptions options;
    options.vsftpd = true;
    options.implicitTls = true;
    FtpTestServer server(root.path(), options);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.host().startsWith("ftps://"));

    FtpClient trusted(server.clientOptions());
    ASSERT_TRUE(trusted.connect(server.host(), server.port(), server.user(), server.password()))
        << trusted.lastError().toStdString();
    // The paths are relative because vsftpd's login folder is the served root.
    EXPECT_EQ(trusted.get("secret.txt", local.filePath("s.txt"), false), FtpGetResult::Ok)
        << trusted.lastError().toStdString();
    EXPECT_EQ(readBytes(local.filePath("s.txt")), "over implicit tls");
    EXPECT_TRUE(trusted.put(local.filePath("s.txt"), "back.txt")) << trusted.lastError().toStdString();
    EXPECT_EQ(readBytes(root.filePath("back.txt")), "over implicit tls");

    // Trusting another self-signed certificate instead: the server's does not verify.
    const QString otherCert = other.filePath("cert.pem");
    // A fresh self-signed pair with the same subject, which is still not the certificate the
    // server uses.
    FtpTestServer::makeCertificate(otherCert, other.filePath("key.pem"));
    FtpClientOptions wrong = server.clientOptions();
    wrong.caFile = otherCert;
    FtpClient untrusted(wrong);
    EXPECT_FALSE(untrusted.connect(server.host(), server.port(), server.user(), server.password()));
    EXPECT_FALSE(untrusted.isConnected());
}
