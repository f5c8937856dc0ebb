#include "filemanager/panes/folder_combo.h"
#include "filemanager/panes/mount_list.h"
#include "support/test_support.h"

#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

void writeTable(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(text), text.size());
}

// A combo on a folder of its own, fed by a mount table the test writes.
struct ComboOnTable {
    QTemporaryDir dir;
    QString table = dir.filePath(QStringLiteral("mountinfo"));
    std::unique_ptr<MountList> mounts;
    FolderCombo combo;

    explicit ComboOnTable(const QByteArray& text)
    {
        writeTable(table, text);
        mounts = std::make_unique<MountList>(table, std::chrono::milliseconds(20));
        combo.setMountList(mounts.get());
        combo.setFolder(dir.path());
        combo.show();
    }
    bool offers(const QString& path) const { return combo.findData(path) >= 0; }
};

} // namespace

TEST(FolderCombo, OffersTheDeviceVolumesOfTheMountTableAndFollowsItsChangesWithoutTouchingThem)
{
    // None of these mount points exists here, so a list that asked the volumes would offer none of them.
    ComboOnTable c("30 1 8:1 / /media/usb\\040stick rw - ext4 /dev/sdb1 rw\n"
                   "31 1 7:1 / /snap/core rw - squashfs /dev/loop1 ro\n"
                   "32 1 0:5 / /run/user rw - tmpfs tmpfs rw\n"
                   "33 1 8:2 / /mnt/data rw shared:5 master:2 - xfs /dev/sdc1 rw\n"
                   "34 1 8:2 / /mnt/data rw - xfs /dev/sdc1 rw\n"
                   "not a mount line\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.offers(QStringLiteral("/media/usb stick")); }));
    EXPECT_TRUE(c.offers(QStringLiteral("/mnt/data")));
    EXPECT_FALSE(c.offers(QStringLiteral("/snap/core"))) << "snaps are left out";
    EXPECT_FALSE(c.offers(QStringLiteral("/run/user"))) << "so are file systems without a device";
    EXPECT_TRUE(c.offers(c.dir.path())) << "the current folder stays";
    const int mounted = c.combo.count();

    // A mount that comes and one that goes show in the drop-down without a navigation, and what the user
    // is typing stays.
    c.combo.setEditText(QStringLiteral("half typed"));
    writeTable(c.table, "33 1 8:2 / /mnt/data rw - xfs /dev/sdc1 rw\n35 1 8:3 / /mnt/new rw - ext4 /dev/sdd1 rw\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.offers(QStringLiteral("/mnt/new")); }));
    EXPECT_FALSE(c.offers(QStringLiteral("/media/usb stick")));
    EXPECT_EQ(c.combo.count(), mounted);
    EXPECT_EQ(c.combo.currentText(), QStringLiteral("half typed"));
}

TEST(FolderCombo, AChosenVolumeIsAskedOffTheWindowThreadAndOneThatKeepsSilentIsRefused)
{
    QTemporaryDir home;
    const QString present = home.filePath(QStringLiteral("present"));
    ASSERT_TRUE(QDir().mkpath(present));
    const QString missing = home.filePath(QStringLiteral("missing"));
    const QString hung = home.filePath(QStringLiteral("hung"));
    const QByteArray line = " rw - ext4 /dev/sdb1 rw\n";
    ComboOnTable c("40 1 8:1 / " + present.toUtf8() + line + "41 1 8:1 / " + missing.toUtf8() + line + "42 1 8:1 / "
        + hung.toUtf8() + line);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.offers(hung); }));

    struct Asked {
        QMutex mutex;
        QStringList paths;
        QSemaphore release;
    };
    const auto asked = std::make_shared<Asked>();
    // The hung volume answers yes, but only after the time limit, as a network mount that stopped answering
    // might; the window thread must not wait for it.
    c.combo.setVolumeCheck(
        [asked, hung](const QString& path) {
            {
                QMutexLocker lock(&asked->mutex);
                asked->paths << path;
            }
            if (path == hung) {
                asked->release.tryAcquire(1, 3000);
                return true; // too late: the volume counts as unusable by then
            }
            return QFileInfo(path).isDir();
        },
        std::chrono::milliseconds(300));
    QSignalSpy entered(&c.combo, &FolderCombo::pathEntered);
    const auto choose = [&](const QString& path) {
        entered.clear();
        emit c.combo.activated(c.combo.findData(path));
        return QTest::qWaitFor([&] { return entered.size() == 1; }, 5000);
    };

    const struct {
        QString path;
        QString entered; // empty: refused
    } cases[] = { { present, present }, { missing, {} }, { hung, {} }, { hung, {} }, { c.dir.path(), c.dir.path() } };
    for (const auto& k : cases) {
        ASSERT_TRUE(choose(k.path)) << k.path.toStdString();
        EXPECT_EQ(entered[0][0].toString(), c.combo.itemText(c.combo.findData(k.path)));
        EXPECT_EQ(entered[0][1].toString(), k.entered) << k.path.toStdString();
    }
    asked->release.release();
    QMutexLocker lock(&asked->mutex);
    EXPECT_EQ(asked->paths, QStringList({ present, missing, hung }))
        << "only the chosen volumes, never a folder, and a hung one once";
}
