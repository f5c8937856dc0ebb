/*
 * Tests FreeFileName and DeleteFilesInTree against real temporary folders made by TestDir.
 * FreeFileName is expected to return head plus tail when that path is free. Otherwise it adds the
 * lowest free number from 0 to 99, or returns an empty string when all are taken. Any entry at a
 * path, even a folder or a dangling link, makes that name taken. DeleteFilesInTree must remove
 * every file and link below a folder without following links, keep all folders, and return false
 * on a bad argument or a failed deletion while still deleting the rest. The last test passes names
 * that are not UTF-8 through nameFromBytes and nameToBytes.
 */
#include "util/file_names.h"

#include "support/test_support.h"
#include "util/native_name.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool linkExists(const QString& path)
{
    // isSymLink stays true for a dangling link, while QFileInfo::exists follows the link and would
    // report false.
    return QFileInfo(path).isSymLink();
}

// Every entry below root, folders marked with a trailing "/", links included but not followed.
QStringList treeEntries(const QString& root)
{
    QStringList entries;
    QDir dir(root);
    const auto infos
        = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& info : infos) {
        // Links to folders are listed but not entered, so the loop link made in the delete test
        // cannot recurse forever.
        if (info.isDir() && !info.isSymLink()) {
            entries << info.fileName() + "/";
            for (const QString& inner : treeEntries(info.filePath()))
                entries << info.fileName() + "/" + inner;
        } else {
            entries << info.fileName();
        }
    }
    return entries;
}

} // namespace

TEST(FreeFileName, FirstUnusedNumberedName)
{
    TestDir dir;
    const QString head = dir.filePath("DefZip");
    const QString tail = QStringLiteral(".zip");

    EXPECT_EQ(FreeFileName(head, tail), head + tail);
    dir.createFile("DefZip.zip");
    // Numbering starts at 0 as soon as the bare name is taken.
    EXPECT_EQ(FreeFileName(head, tail), head + "0" + tail);
    dir.createFile("DefZip0.zip");
    EXPECT_EQ(FreeFileName(head, tail), head + "1" + tail);
    // A gap is reused before higher numbers.
    dir.createFile("DefZip2.zip");
    EXPECT_EQ(FreeFileName(head, tail), head + "1" + tail);
    // A folder or a dangling link occupies the name as well.
    dir.createDir("DefZip1.zip");
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dir.filePath("DefZip3.zip")));
    // 1 is taken by a folder, 2 by a file and 3 by a dangling link, so 4 is the first free number.
    EXPECT_EQ(FreeFileName(head, tail), head + "4" + tail);
}

TEST(FreeFileName, EmptyWhenAllHundredAreTaken)
{
    TestDir dir;
    dir.createFile("log.txt");
    // The bare name and numbers 0 to 98 are taken, so 99 is the only free name. Once it exists
    // too, the result is an empty QString.
    for (int n = 0; n <= 98; ++n)
        dir.createFile(QStringLiteral("log%1.txt").arg(n));
    EXPECT_EQ(FreeFileName(dir.filePath("log"), ".txt"), dir.filePath("log99.txt"));
    dir.createFile("log99.txt");
    EXPECT_EQ(FreeFileName(dir.filePath("log"), ".txt"), QString());
}

TEST(DeleteFilesInTree, DeletesFilesAndLinksButKeepsFoldersAndLinkTargets)
{
    TestDir outside;
    const QString outsideFile = outside.createFile("keep.txt", "precious");
    const QString outsideFolderFile = outside.createFile("folder/inner.txt", "precious too");

    TestDir tree;
    tree.createFile("a.txt", "a");
    tree.createFile(".hidden", "h");
    tree.createFile("sub/b.txt", "b");
    tree.createFile("sub/deep/c.bin", QByteArray(70000, 'c'));
    tree.createDir("empty");
    tree.createDir("sub/.dotfolder");
    tree.createFile("sub/.dotfolder/d", "d");
    // The read-only file must still go, since removing an entry depends on the folder's
    // permissions, not the file's.
    QFile::setPermissions(tree.filePath("a.txt"), QFileDevice::ReadOwner);
    ASSERT_TRUE(QFile::link(outsideFile, tree.filePath("sub/link-to-file")));
    ASSERT_TRUE(QFile::link(outside.filePath("folder"), tree.filePath("sub/deep/link-to-folder")));
    ASSERT_TRUE(QFile::link(tree.filePath("missing"), tree.filePath("dangling")));
    // A link back to an ancestor would loop forever if it were followed.
    ASSERT_TRUE(QFile::link(tree.path(), tree.filePath("sub/deep/loop")));

    EXPECT_TRUE(DeleteFilesInTree(tree.path() + "/"));

    // Only real folders remain, empty and dot-named ones included. Every file, hidden file and
    // link is gone, but the files the links pointed at are untouched.
    EXPECT_EQ(treeEntries(tree.path()), QStringList({ "empty/", "sub/", "sub/.dotfolder/", "sub/deep/" }));
    EXPECT_FALSE(linkExists(tree.filePath("sub/link-to-file")));
    EXPECT_EQ(readBytes(outsideFile), QByteArray("precious"));
    EXPECT_EQ(readBytes(outsideFolderFile), QByteArray("precious too"));
}

TEST(DeleteFilesInTree, FolderGivenThroughALinkIsEmptied)
{
    TestDir tree;
    tree.createFile("real/x.txt", "x");
    ASSERT_TRUE(QFile::link(tree.filePath("real"), tree.filePath("alias")));

    // The link is resolved for the root only: the real folder is emptied, and both the folder and
    // the link stay.
    EXPECT_TRUE(DeleteFilesInTree(tree.filePath("alias")));
    EXPECT_TRUE(QFileInfo(tree.filePath("real")).isDir());
    EXPECT_FALSE(QFileInfo::exists(tree.filePath("real/x.txt")));
    EXPECT_TRUE(linkExists(tree.filePath("alias")));
}

namespace {

// Runs DeleteFilesInTree as an unprivileged user when the tests run as root, who may delete from any
// folder: a forked child owning the tree drops to "nobody" first.
bool deleteFilesWithoutPrivileges(const QString& folder)
{
    if (::geteuid() != 0)
        return DeleteFilesInTree(folder);
    constexpr uid_t nobody = 65534;
    // lchown changes the links themselves rather than their targets, so files outside the tree
    // keep their owner.
    EXPECT_EQ(::chown(QFile::encodeName(folder).constData(), nobody, nobody), 0);
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        EXPECT_EQ(::lchown(QFile::encodeName(it.next()).constData(), nobody, nobody), 0);
    // The test forks because setuid cannot be undone, so the test process itself keeps root for
    // the steps after this call.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is dropped first, since after setuid the process can no longer change it. Exit
        // code 2 tells a failed drop apart from a failed deletion.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(2);
        ::_exit(DeleteFilesInTree(folder) ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "could not drop privileges";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(DeleteFilesInTree, ReportsWhatCouldNotBeDeletedAndGoesOn)
{
    // An empty path, a missing path and a plain file are all rejected, and the plain file is left
    // in place.
    EXPECT_FALSE(DeleteFilesInTree(QString()));
    TestDir tree;
    EXPECT_FALSE(DeleteFilesInTree(tree.filePath("missing")));
    EXPECT_FALSE(DeleteFilesInTree(tree.createFile("plain.txt")));
    EXPECT_TRUE(QFileInfo::exists(tree.filePath("plain.txt")));

    tree.createFile("locked/stays.txt", "s");
    tree.createFile("open/goes.txt", "g");
    tree.createFile("z.txt", "z");
    // Without write permission the locked folder's file cannot be unlinked. The run then reports
    // false but still deletes the other files.
    ASSERT_TRUE(QFile::setPermissions(tree.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    EXPECT_FALSE(deleteFilesWithoutPrivileges(tree.path()));
    EXPECT_TRUE(QFileInfo::exists(tree.filePath("locked/stays.txt")));
    EXPECT_FALSE(QFileInfo::exists(tree.filePath("open/goes.txt")));
    EXPECT_FALSE(QFileInfo::exists(tree.filePath("z.txt")));
    // The file that was refused as an argument goes in this run, because it lies inside the tree.
    EXPECT_FALSE(QFileInfo::exists(tree.filePath("plain.txt")));

    // Let the temporary folder clean up after itself.
    QFile::setPermissions(
        tree.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(FileNames, NamesThatAreNotUtf8KeepTheirBytes)
{
    TestDir dir;
    const QByteArray base = QFile::encodeName(dir.path());
    // A folder named by a stray byte, holding a file named in GBK ("备份").
    ASSERT_EQ(::mkdir((base + "/raw\xff").constData(), 0755), 0);
    // The file is made with raw system calls so that its name keeps exactly these bytes.
    const QByteArray file = base + "/raw\xff/\xb1\xb8\xb7\xdd.txt";
    ASSERT_EQ(::close(::open(file.constData(), O_WRONLY | O_CREAT, 0644)), 0);

    // Taken names are seen through their bytes, so the free name is a new one.
    const QString head = nameFromBytes(base + "/raw\xff/\xb1\xb8\xb7\xdd");
    // FreeFileName must see the existing file through its bytes, so it returns the number 0 and
    // the bytes survive the round trip.
    EXPECT_EQ(nameToBytes(FreeFileName(head, ".txt")),
        base
            + "/raw\xff/\xb1\xb8\xb7\xdd"
              "0.txt");

    // Deleting through a folder name that is not UTF-8 removes the file and keeps the folder.
    EXPECT_TRUE(DeleteFilesInTree(nameFromBytes(base + "/raw\xff")));
    EXPECT_NE(::access(file.constData(), F_OK), 0);
    EXPECT_EQ(::access((base + "/raw\xff").constData(), F_OK), 0);
}
