// The client over SFTP ("sftp://") against a real OpenSSH server on 127.0.0.1: logins and host keys,
// then every operation the FTP client offers.
#include "ftp_test_server.h"
#include "ftpsync/ftp_client.h"
#include "ftpsync/ftp_synchroniser.h"
#include "ftpsync/ftp_workers.h"
#include "ssh_test_server.h"
#include "support/test_support.h"
#include "util/native_name.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimeZone>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Skips the current test with the reason the SSH test server gives when its programs are missing;
// the initializer keeps that text scoped to the check, and used inside SetUp it stops the test
// before any server is built.
#define SKIP_WITHOUT_SSHD()                                                                                            \
    if (const QString missing = SshTestServer::missingTools(); !missing.isEmpty())                                     \
    GTEST_SKIP() << missing.toStdString()

// Each test gets its own SSH server whose files live in a fresh m_root, plus a separate fresh
// folder for local files.
class SftpTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The skip comes first, so no server is constructed on a machine that cannot run one, and
        // m_server stays null for a skipped test.
        SKIP_WITHOUT_SSHD();
        m_server = std::make_unique<SshTestServer>(m_root.path());
        // A failed start is fatal in SetUp, so the test body never runs against a server that is
        // not listening.
        ASSERT_TRUE(m_server->start());
    }

    // A connected client; the password is empty, so the client's key logs in.
    std::unique_ptr<FtpClient> connected()
    {
        auto client = std::make_unique<FtpClient>(m_server->clientOptions());
        // This is EXPECT rather than ASSERT because a function that returns a value cannot use
        // ASSERT; the caller still gets the client, and its later checks fail if the login did not
        // work.
        EXPECT_TRUE(client->connect(m_server->host(), m_server->port(), m_server->user(), QString()))
            << client->lastError().toStdString();
        return client;
    }

    TestDir m_root; // the server's files
    TestDir m_local; // ours
    // Built in SetUp and serving m_root's path; tests reach the host, port, user and client folder
    // through it.
    std::unique_ptr<SshTestServer> m_server;
};

// Returns the first item with exactly this name, or nullptr when none matches; the pointer points
// into items and is only good while that list is left unchanged.
const FtpListItem* findItem(const QList<FtpListItem>& items, const QString& name)
{
    for (const FtpListItem& item : items)
        if (item.name == name)
            return &item;
    return nullptr;
}

// Uses lstat, so for a symbolic link it reads the link's own time rather than its target's. It
// yields whole seconds since the epoch, or -1 when the path cannot be read.
qint64 modifiedSeconds(const QString& path)
{
    struct stat st;
    return ::lstat(nameToBytes(path).constData(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

} // namespace

// Runs the same login and listing once with a plain known_hosts entry and once with a hashed one;
// the trace labels any failure with the kind's number.
TEST_F(SftpTest, KnownHostKeysLetTheKeyLogInPlainOrHashed)
{
    for (auto kind : { SshTestServer::KnownHosts::Plain, SshTestServer::KnownHosts::Hashed }) {
        SCOPED_TRACE(int(kind));
        m_server->writeKnownHosts(kind);
        auto client = connected();
        EXPECT_TRUE(client->isConnected());
        // Over SFTP the client reports that it can set modification times on the server.
        EXPECT_TRUE(client->setsRemoteTimes());
        QList<FtpListItem> items;
        EXPECT_TRUE(client->list(m_root.path(), items)) << client->lastError().toStdString();
    }
}

// Checks that an unknown key and a changed key are both refused, with messages a user can act on.
// The same client object then connects normally once known_hosts is right.
TEST_F(SftpTest, UnknownAndChangedHostKeysAreRefusedWithTheirFingerprint)
{
    const QString fingerprint = m_server->hostKeyFingerprint();
    ASSERT_TRUE(fingerprint.startsWith("SHA256:"));
    const QString knownHosts = m_server->clientFolder() + "/known_hosts";
    const QString port = QString::number(m_server->port());

    m_server->writeKnownHosts(SshTestServer::KnownHosts::Missing);
    // Snapshot of the known_hosts bytes, compared after the refused login to prove the client
    // appended nothing.
    const QByteArray before = readBytes(knownHosts);
    FtpClient client(m_server->clientOptions());
    EXPECT_FALSE(client.connect(m_server->host(), m_server->port(), m_server->user(), QString()));
    EXPECT_FALSE(client.isConnected());
    const QString unknown = client.lastError();
    EXPECT_TRUE(unknown.contains("host key is not known")) << unknown.toStdString();
    EXPECT_TRUE(unknown.contains("ED25519 key fingerprint is " + fingerprint)) << unknown.toStdString();
    // The message carries a ready ssh-keyscan command with this server's port and the client's own
    // known_hosts path.
    EXPECT_TRUE(unknown.contains("ssh-keyscan -p " + port + " 127.0.0.1 >> " + knownHosts)) << unknown.toStdString();
    EXPECT_EQ(readBytes(knownHosts), before); // never accepted by writing it down

    // known_hosts now names a different key for this host, which must read as a changed key rather
    // than an unknown one.
    m_server->writeKnownHosts(SshTestServer::KnownHosts::OtherKey);
    EXPECT_FALSE(client.connect(m_server->host(), m_server->port(), m_server->user(), QString()));
    const QString changed = client.lastError();
    EXPECT_TRUE(changed.contains("host key has changed")) << changed.toStdString();
    EXPECT_TRUE(changed.contains("may be intercepting")) << changed.toStdString();
    EXPECT_TRUE(changed.contains(fingerprint)) << changed.toStdString();
    // A host on a port other than 22 is stored as [host]:port, so the suggested removal command
    // quotes it in that form.
    EXPECT_TRUE(changed.contains("ssh-keygen -R '[127.0.0.1]:" + port + "'")) << changed.toStdString();

    // The same client's next connections owe nothing to those refusals.
    EXPECT_FALSE(client.connect("127.0.0.1", freePort(), "u", "p"));
    // A closed port gives a plain connection error that carries no host-key text left over from
    // the refusals above.
    EXPECT_FALSE(client.lastError().contains("host key")) << client.lastError().toStdString();
    m_server->writeKnownHosts(SshTestServer::KnownHosts::Plain);
    EXPECT_TRUE(client.connect(m_server->host(), m_server->port(), m_server->user(), QString()));
}

TEST_F(SftpTest, WithoutAKeyOrAPasswordTheLoginFails)
{
    // With the key file gone and no agent, the user has no way to prove who they are.
    m_server->removeClientKey();
    // An agent could still log in; this one has none.
    ScopedEnv noAgent("SSH_AUTH_SOCK");
    // The ScopedEnv saves the variable and restores it afterwards; this clears it for the duration
    // of the test.
    qunsetenv("SSH_AUTH_SOCK");
    FtpClient client(m_server->clientOptions());
    EXPECT_FALSE(client.connect(m_server->host(), m_server->port(), m_server->user(), QString()));
    EXPECT_TRUE(client.lastError().startsWith("connect: ")) << client.lastError().toStdString();
    // This server takes keys only: a password does not help, and is never shown.
    FtpClient withPassword(m_server->clientOptions());
    EXPECT_FALSE(withPassword.connect(m_server->host(), m_server->port(), m_server->user(), "s3cret-pw"));
    // The wrong password must not be echoed back in the error text.
    EXPECT_FALSE(withPassword.lastError().contains("s3cret-pw"));
}

// A site with a stored password and no key: the login of most hosted servers.
TEST(SftpPassword, AStoredPasswordLogsInCarriesATreeRunAndAWrongOneIsRefusedUnshown)
{
    // A separate server that accepts a password login rather than a key.
    if (const QString missing = PasswordSshServer::missingTools(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    ScopedEnv noAgent("SSH_AUTH_SOCK");
    qunsetenv("SSH_AUTH_SOCK");
    PasswordSshServer server;
    ASSERT_TRUE(server.start());
    TestDir remote;
    TestDir local;
    local.createFile("a.txt", "alpha");
    // A bigger file inside a subfolder, so the tree run has to create a folder and move more than
    // a few bytes.
    local.createFile("sub/b.bin", QByteArray(70000, 'b'));

    FtpClient client(server.clientOptions());
    ASSERT_TRUE(client.connect(server.host(), server.port(), server.user(), server.password()))
        << client.lastError().toStdString();
    EXPECT_TRUE(client.put(local.filePath("a.txt"), remote.filePath("a.txt"))) << client.lastError().toStdString();
    EXPECT_EQ(readBytes(remote.filePath("a.txt")), "alpha");
    client.disconnect();

    // A tree run as keepwell starts it, with the stored password.
    RecordingSink sink;
    // The same login details a synchronisation run takes, built from the password server.
    const ServerLogin login { server.host(), server.port(), server.user(), server.password(), server.clientOptions() };
    FtpTreeRunParams p = treeRunParams(login, &sink, FtpUpload, remote.filePath("tree"), local.path());
    // Zero is expected from the run; on failure the sink's recorded lines are printed to show why.
    EXPECT_EQ(RunFtpSync(p), 0) << lines(sink).join(u'\n').toStdString();
    EXPECT_EQ(readBytes(remote.filePath("tree/sub/b.bin")), QByteArray(70000, 'b'));

    const QString wrong = QStringLiteral("wrong-Z9k");
    // The client was disconnected above, so this is a fresh login attempt with the wrong password.
    EXPECT_FALSE(client.connect(server.host(), server.port(), server.user(), wrong));
    EXPECT_TRUE(client.lastError().startsWith("connect: ")) << client.lastError().toStdString();
    EXPECT_FALSE(client.lastError().contains(wrong));
    EXPECT_FALSE(client.lastError().contains(server.password()));
}

TEST_F(SftpTest, TheAgentLogsInWhenThereIsNoKeyFile)
{
    // Skips when the agent program is not installed at that path.
    if (::access("/usr/bin/ssh-agent", X_OK) != 0)
        GTEST_SKIP() << "ssh-agent is not installed (scripts/bootstrap installs openssh-client)";
    TestDir agentDir;
    const QString socket = agentDir.filePath("agent.sock");
    QProcess agent;
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -D keeps the agent in the foreground so QProcess owns it, and -a puts its socket inside the
    // test's own folder.
    agent.start("ssh-agent", { "-D", "-a", socket });
    ASSERT_TRUE(agent.waitForStarted());
    // Polls every 10 ms for up to 10000 ms until the agent has created its socket.
    for (int waited = 0; !QFileInfo::exists(socket) && waited < 10000; waited += 10)
        QThread::msleep(10);
    ASSERT_TRUE(QFileInfo::exists(socket));
    ScopedEnv sock("SSH_AUTH_SOCK", nameToBytes(socket));
    QProcess add;
    // Loads the server's client key into the agent; after this the key file can be removed.
    add.start("ssh-add", { "-q", m_server->clientFolder() + "/id_ed25519" });
    ASSERT_TRUE(add.waitForFinished());
    ASSERT_EQ(add.exitCode(), 0) << add.readAllStandardError().toStdString();
    // With the file gone, only the agent can supply the key for the login below.
    m_server->removeClientKey();

    auto client = connected();
    EXPECT_TRUE(client->isConnected());
    // The client is destroyed before the agent is killed, so the connection closes while the agent
    // is still running.
    client.reset();
    agent.kill();
    agent.waitForFinished();
}

// Port 0 and port 21 with an sftp scheme both become 22. An explicit port such as 1 is kept, even
// with an upper-case scheme and a trailing slash. A bare host with port 0 falls back to FTP's 21.
TEST(SftpConnect, PortZeroAndTheFtpPortMeanTheSshPort)
{
    // Nothing listens on 127.0.0.1:22 here, so the error names the port that was tried.
    struct Case {
        const char* host;
        int port;
        const char* tried;
    } cases[] = {
        { "sftp://127.0.0.1", 0, "port 22" },
        { "sftp://127.0.0.1", 21, "port 22" },
        { "SFTP://127.0.0.1/", 1, "port 1" },
        { "127.0.0.1", 0, "port 21" },
    };
    // The expected errors depend on nothing accepting connections on those ports.
    if (acceptsConnections(22) || acceptsConnections(21))
        GTEST_SKIP() << "something listens on port 21 or 22 here";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        SCOPED_TRACE(c.port);
        // The first option is the time-out in milliseconds, kept short so each refused case ends
        // quickly.
        FtpClient client(FtpClientOptions { 2000, {}, {} });
        EXPECT_FALSE(client.connect(c.host, c.port, "u", {}));
        EXPECT_TRUE(client.lastError().contains(c.tried)) << client.lastError().toStdString();
    }
    // A host text that would change what the URL means is refused before anything is sent.
    FtpClient client;
    // A user part and a path inside the host text are refused by host validation itself, before
    // any connection is made.
    EXPECT_FALSE(client.connect("sftp://u@127.0.0.1/etc", 22, "u", {}));
    EXPECT_EQ(client.lastError(), "the host name is not valid");
}

TEST_F(SftpTest, ListsWithSizesKindsAndTimes)
{
    m_root.createFile("pub/report 2024.txt", "12345");
    m_root.createFile("pub/empty");
    m_root.createDir("pub/sub folder");
    // A link to a folder must be listed as a link, not as a folder.
    ASSERT_EQ(::symlink("/etc", nameToBytes(m_root.filePath("pub/to-etc")).constData()), 0);
    const QDateTime stamp(QDate(2020, 1, 5), QTime(10, 20), QTimeZone::utc());
    setModified(m_root.filePath("pub/report 2024.txt"), stamp);

    auto client = connected();
    QList<FtpListItem> items;
    ASSERT_TRUE(client->list(m_root.filePath("pub"), items)) << client->lastError().toStdString();
    // Exactly the four entries created, so neither "." nor ".." is reported.
    ASSERT_EQ(items.size(), 4);
    const FtpListItem* file = findItem(items, "report 2024.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, FtpItemKind::File);
    EXPECT_EQ(file->size, 5);
    // The listing is only checked for the right day in the local zone, while stat below must
    // return the exact time.
    EXPECT_EQ(file->modified.toDateTime(QTimeZone::systemTimeZone()).date(), stamp.toLocalTime().date());
    ASSERT_TRUE(findItem(items, "sub folder"));
    EXPECT_EQ(findItem(items, "sub folder")->kind, FtpItemKind::Folder);
    ASSERT_TRUE(findItem(items, "to-etc"));
    EXPECT_EQ(findItem(items, "to-etc")->kind, FtpItemKind::Link);

    qint64 size = -1;
    QDateTime modified;
    ASSERT_TRUE(client->stat(m_root.filePath("pub/report 2024.txt"), size, modified));
    EXPECT_EQ(size, 5);
    EXPECT_EQ(modified, stamp);
    ASSERT_TRUE(client->stat(m_root.filePath("pub/empty"), size, modified));
    EXPECT_EQ(size, 0);

    EXPECT_TRUE(client->changeDir(m_root.filePath("pub")));
    EXPECT_FALSE(client->changeDir(m_root.filePath("missing")));
    EXPECT_FALSE(client->list(m_root.filePath("missing"), items));
    // Refused commands leave the session open for the next command.
    EXPECT_TRUE(client->isConnected()); // a refused command keeps the connection
}

TEST_F(SftpTest, PutGetRenameDeleteAndFoldersKeepTimesAndWholeFiles)
{
    // A name with a space and quotes, and 70003 bytes of content.
    const QString source = m_local.createFile("out/a \"file\".bin", QByteArray(70000, 'z') + "end");
    const QDateTime when(QDate(2021, 3, 4), QTime(5, 6, 7), QTimeZone::utc());
    setModified(source, when);
    auto client = connected();
    const QString up = m_root.filePath("up");
    ASSERT_TRUE(client->makeDir(up)) << client->lastError().toStdString();
    EXPECT_FALSE(client->makeDir(up)); // exists already
    ASSERT_TRUE(client->put(source, up + "/a \"file\".bin")) << client->lastError().toStdString();
    EXPECT_EQ(readBytes(up + "/a \"file\".bin"), readBytes(source));
    // The upload keeps the local file's modification time, to the second.
    EXPECT_EQ(modifiedSeconds(up + "/a \"file\".bin"), when.toSecsSinceEpoch());

    // put replaces a file of that name (SFTP's rename never does), and keeps the old one when asked.
    const QString small = m_local.createFile("out/small", "new");
    ASSERT_TRUE(client->put(small, up + "/a \"file\".bin")) << client->lastError().toStdString();
    EXPECT_EQ(readBytes(up + "/a \"file\".bin"), "new");
    const QString newer = m_local.createFile("out/newer", "newer");
    // The third argument names where the replaced file goes: the old content "new" moves to
    // kept.bin.
    ASSERT_TRUE(client->put(newer, up + "/a \"file\".bin", up + "/kept.bin")) << client->lastError().toStdString();
    EXPECT_EQ(readBytes(up + "/a \"file\".bin"), "newer");
    EXPECT_EQ(readBytes(up + "/kept.bin"), "new");
    // Hidden files are included, so a leftover temporary upload file would show up here.
    EXPECT_EQ(QDir(up).entryList(QDir::Files | QDir::Hidden), (QStringList { "a \"file\".bin", "kept.bin" }));

    // A download gets the server's exact time, and never writes over a file unasked.
    setModified(up + "/kept.bin", when);
    const QString target = m_local.filePath("in.bin");
    EXPECT_EQ(client->get(up + "/kept.bin", target, false), FtpGetResult::Ok);
    EXPECT_EQ(readBytes(target), "new");
    EXPECT_EQ(modifiedSeconds(target), when.toSecsSinceEpoch());
    writeBytes(target, "mine");
    // With overwrite false, an existing local file is left untouched and the result says so.
    EXPECT_EQ(client->get(up + "/kept.bin", target, false), FtpGetResult::AlreadyExists);
    EXPECT_EQ(readBytes(target), "mine");
    EXPECT_EQ(client->get(up + "/kept.bin", target, true), FtpGetResult::Ok);
    EXPECT_EQ(readBytes(target), "new");
    EXPECT_EQ(client->get(up + "/nothing-here", m_local.filePath("gone.bin"), false), FtpGetResult::Failed);
    // The failed download leaves no file behind, so in.bin is the only file in the folder.
    EXPECT_EQ(QDir(m_local.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "in.bin" });

    ASSERT_TRUE(client->rename(up + "/kept.bin", up + "/renamed.bin"));
    EXPECT_TRUE(QFileInfo::exists(up + "/renamed.bin"));
    EXPECT_FALSE(client->rename(up + "/kept.bin", up + "/x"));
    ASSERT_TRUE(client->deleteFile(up + "/renamed.bin"));
    ASSERT_TRUE(client->deleteFile(up + "/a \"file\".bin"));
    // A second delete of the same file fails because the file is already gone.
    EXPECT_FALSE(client->deleteFile(up + "/renamed.bin"));
    ASSERT_TRUE(client->removeDir(up)) << client->lastError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(up));

    // Line breaks in a path are refused before anything reaches the server.
    const QString keep = m_root.createFile("keep.txt", "k");
    // The line feed and the text after it would form a second command if passed through as they
    // are; the file must survive and the connection stay open.
    EXPECT_FALSE(client->deleteFile(m_root.filePath("x\nrm ") + keep));
    EXPECT_TRUE(QFileInfo::exists(keep));
    EXPECT_TRUE(client->isConnected());
}

TEST_F(SftpTest, NamesTravelAsTheirOwnBytes)
{
    // Raw bytes that are not valid UTF-8.
    const QByteArray gbk("\xb2\xe2\xca\xd4.txt"); // not UTF-8
    // The test relies on nameToBytes giving back exactly these bytes from this name.
    const QString name = nameFromBytes(gbk);
    const QString source = m_local.createFile("src/x", "bytes");
    auto client = connected();
    const QString folder = m_root.createDir("names");
    ASSERT_TRUE(client->put(source, folder + u'/' + name)) << client->lastError().toStdString();
    struct stat st;
    // stat on the raw bytes proves the server stored the name byte for byte.
    EXPECT_EQ(::stat((nameToBytes(folder) + '/' + gbk).constData(), &st), 0);

    QList<FtpListItem> items;
    ASSERT_TRUE(client->list(folder, items));
    ASSERT_EQ(items.size(), 1);
    // The listed name converts back to the same bytes, so a download can reuse it as it is.
    EXPECT_EQ(nameToBytes(items[0].name), gbk);
    const QString local = m_local.path() + u'/' + items[0].name;
    ASSERT_EQ(client->get(folder + u'/' + items[0].name, local, false), FtpGetResult::Ok);
    EXPECT_EQ(::stat((nameToBytes(m_local.path()) + '/' + gbk).constData(), &st), 0);
    EXPECT_TRUE(client->deleteFile(folder + u'/' + items[0].name));
    ::unlink((nameToBytes(m_local.path()) + '/' + gbk).constData()); // QDir cannot remove it
}

TEST_F(SftpTest, ALineFeedInsideANameForgesNoEntry)
{
    // The server sends such a name as it is, inside its "ls -l" line.
    const QString folder = m_root.createDir("evil");
    m_root.createFile("evil/good", "g");
    m_root.createFile("evil/forged", "f");
    // The file's name contains a line feed followed by text shaped like a whole listing line for
    // "forged".
    writeBytes(folder + "/x\n-rw-r--r--    1 root     root            5 Mar  1 10:00 forged", "evil");
    auto client = connected();
    FtpListing listing;
    ASSERT_TRUE(client->list(folder, listing)) << client->lastError().toStdString();
    QStringList names;
    for (const FtpListItem& item : listing.items)
        names << item.name;
    names.sort();
    // Only the real files appear: the odd name is not listed, and it produces no second "forged"
    // entry.
    EXPECT_EQ(names, (QStringList { "forged", "good" }));
    // The odd name is reported apart as unsafe instead.
    EXPECT_EQ(listing.unsafeNames.size(), 1);
    // The listing still counts as complete; on failure the first unreadable entry is shown.
    EXPECT_TRUE(listing.isComplete()) << listing.firstUnreadable.toStdString();
}

TEST_F(SftpTest, AServerThatStopsAnsweringTimesOut)
{
    const QString file = m_local.createFile("b.txt", "b");
    m_root.createFile("pub/a.txt", "a");
    for (const char* command : { "list", "put", "mkdir" }) {
        SCOPED_TRACE(command);
        // The first option is a 1000 ms time-out; each command gets a fresh client that has logged
        // in before the server freezes.
        FtpClient client(FtpClientOptions { 1000, {}, m_server->clientFolder() });
        ASSERT_TRUE(client.connect(m_server->host(), m_server->port(), m_server->user(), {}));
        m_server->freezeConnections(true);
        QElapsedTimer elapsed;
        elapsed.start();
        QList<FtpListItem> items;
        // Chooses the operation for this pass; all three must give up while the server is frozen.
        const bool ok = command == QByteArrayView("list") ? client.list(m_root.filePath("pub"), items)
            : command == QByteArrayView("put")            ? client.put(file, m_root.filePath("pub/b.txt"))
                                                          : client.makeDir(m_root.filePath("pub/new"));
        const qint64 took = elapsed.elapsed();
        // Unfreezes before the checks, so a failed check does not leave the server stuck for the
        // next pass.
        m_server->freezeConnections(false);
        EXPECT_FALSE(ok);
        // After a time-out the client drops the connection rather than waiting on it again.
        EXPECT_FALSE(client.isConnected()); // later commands fail at once
        EXPECT_LT(took, 4000); // gave up within a few seconds of its 1 s time-out
    }
}
