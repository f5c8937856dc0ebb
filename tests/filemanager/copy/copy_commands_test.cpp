// The copy and auto-update commands on real folders, with their dialogs driven as a person would.
#include "filemanager/copy/compare_criteria_dialog.h"
#include "filemanager/copy/copy_commands.h"
#include "filemanager/copy/copy_failures_dialog.h"
#include "filemanager/copy/copy_preview_dialog.h"
#include "storage/ini_file.h"
#include "support/modal_driver.h"
#include "support/test_support.h"
#include "ui/banner.h"
#include "util/native_name.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Sets both the access and the modification time to whole seconds, so the command's newer-or-older
// check sees exact values such as 1000000 against 2000000. AT_SYMLINK_NOFOLLOW stamps a link
// itself rather than its target. A failed ASSERT here only leaves this helper, and the calling
// test goes on.
void setModified(const QString& path, qint64 seconds)
{
    // Slot 0 is the access time and slot 1 the modification time; the nanoseconds are zero so no
    // sub-second part tips a comparison.
    const timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, nameToBytes(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Files whose names are bytes that QFile would not keep.
void writeRaw(const QByteArray& path, const QByteArray& data)
{
    // Opens with the raw bytes, so the name reaches the file system without being re-encoded.
    // O_TRUNC empties an existing file before the write.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // A short write is recorded as a failure, but the descriptor is still closed below.
    EXPECT_EQ(::write(fd, data.constData(), data.size()), data.size());
    ::close(fd);
}

// Counterpart of writeRaw for raw byte names. A file that cannot be opened yields "(missing)", so
// a comparison fails with a readable value instead of an empty one.
QByteArray readRaw(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return "(missing)";
    // A single read of at most 256 bytes, which is enough for the few bytes these tests write.
    char buffer[256];
    const auto n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    // A read error (negative count) becomes an empty array rather than a negative size.
    return QByteArray(buffer, n > 0 ? n : 0);
}

// Uses lstat, so a dangling symlink counts as present. Any stat failure, not only a missing entry,
// gives false.
bool exists(const QString& path)
{
    struct stat st;
    return ::lstat(nameToBytes(path).constData(), &st) == 0;
}

// Two real folders standing in for the panes, with the selections a person would make in them.
class TwoFolders : public CopyCommandHost {
public:
    // The left pane maps to the left temporary folder and every other side to the right one.
    QString paneFolder(PaneSide side) const override { return side == PaneSide::Left ? left.path() : right.path(); }
    // Builds full paths by joining the pane's folder with each selected name, in selection order.
    // The names are relative and may be folders, such as "dir" or "photos". An empty selection
    // gives an empty list.
    QStringList selectedPaths(PaneSide side) const override
    {
        const TestDir& dir = side == PaneSide::Left ? left : right;
        QStringList paths;
        for (const QString& name : side == PaneSide::Left ? leftSelection : rightSelection)
            paths.append(dir.path() + QLatin1Char('/') + name);
        return paths;
    }
    // Keeps each folder in the order the command reports it, so a plain copy can be checked for
    // recording source then target.
    void recordFolderUse(const QString& folder) override { history.append(folder); }
    // Logs each re-read request in order; tests compare this list to see which panes were
    // refreshed, and how many times.
    void rereadPane(PaneSide side) override { rereads.append(side); }
    // Dialogs open without a parent window.
    QWidget* dialogParent() const override { return nullptr; }

    // Each pane is its own temporary folder, removed with the fixture.
    TestDir left;
    TestDir right;
    // Names relative to the matching pane's folder; an empty list means nothing is selected on
    // that side.
    QStringList leftSelection;
    QStringList rightSelection;
    // Filled by recordFolderUse.
    QStringList history;
    // Filled by rereadPane.
    QList<PaneSide> rereads;
};

// Gives each test a separate home folder for the settings file and two fresh panes.
class CopyCommandsTest : public testing::Test {
protected:
    // The file does not exist until writeSettings or a command saving options creates it. Tests
    // use its absence to prove that nothing was written.
    QString settingsPath() const { return home.filePath(QStringLiteral("BROPTION.INI")); }
    // Prepends the [File] section header with CRLF line ends, so the keys the tests pass
    // (DefaultCompare, CompareType, CopyAnswer) are read from that section.
    void writeSettings(const QByteArray& fileSection) { writeBytes(settingsPath(), "[File]\r\n" + fileSection); }
    // A file on both sides: the same size, the left one newer unless told otherwise.
    void twin(const QString& name, const QByteArray& leftContent, const QByteArray& rightContent, qint64 leftTime,
        qint64 rightTime)
    {
        // createFile returns the new file's path, which is stamped at once so that the time set
        // here is the one the command compares.
        setModified(panes.left.createFile(name, leftContent), leftTime);
        setModified(panes.right.createFile(name, rightContent), rightTime);
    }

    // Kept apart from the panes so that copying never touches the settings file.
    TestDir home;
    TwoFolders panes;
};

using Step = ModalDriver::Step;

// Closes the dialog with ModalResult::Ok. The modal must be a QDialog, because a failed cast would
// be dereferenced.
Step pressOk()
{
    return [](QWidget* modal) { qobject_cast<QDialog*>(modal)->done(ModalResult::Ok); };
}

// The rows of the preview, each as "name direction".
QStringList previewRows(QWidget* modal)
{
    // EXPECT rather than ASSERT: a wrong dialog is reported, and the empty list returned below
    // lets the caller carry on and close it.
    auto* preview = qobject_cast<CopyPreviewDialog*>(modal);
    EXPECT_NE(preview, nullptr) << "expected the copy preview, got " << modal->metaObject()->className();
    QStringList rows;
    if (!preview)
        return rows;
    // Row text joins the name and direction columns, so "newer.txt" copied rightwards reads
    // "newer.txt 向右".
    for (int r = 0; r < preview->copyList()->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* row = preview->copyList()->topLevelItem(r);
        rows.append(row->text(CopyPreviewDialog::NameColumn) + QLatin1Char(' ')
            + row->text(CopyPreviewDialog::DirectionColumn));
    }
    return rows;
}

// No settings file exists, so the first step answers the compare question and the second reads the
// preview. The right pane is still re-read although nothing was copied.
TEST_F(CopyCommandsTest, EmptySelectionGivesAnEmptyPreviewAndCopiesNothing)
{
    panes.left.createFile(QStringLiteral("a.txt"), "a");
    CopyCommands commands(panes, settingsPath());
    // Starts non-empty so that the emptiness check below proves the preview was actually read.
    QStringList rows { QStringLiteral("not looked at") };
    {
        ModalDriver driver({ pressOk(), [&](QWidget* modal) {
                                rows = previewRows(modal);
                                pressOk()(modal);
                            } });
        // Nothing is selected on the left, since leftSelection was never set.
        commands.autoRight();
    }
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_TRUE(QDir(panes.right.path()).isEmpty());
    EXPECT_EQ(panes.rereads, QList<PaneSide> { PaneSide::Right });
}

// DefaultCompare=1 uses the stored flags without asking, and CompareType=1 selects newer-only.
// Equal times (1000000 both) and an older left file (1000000 against 2000000) are skipped. The
// newer left file (3000000) and the file missing on the right are copied.
TEST_F(CopyCommandsTest, PreviewLeavesOutTheEqualTwinAndTheOlderOneWithNewerOnly)
{
    writeSettings("DefaultCompare=1\r\nCompareType=1\r\n");
    twin(QStringLiteral("same.txt"), "xx", "xx", 1000000, 1000000);
    twin(QStringLiteral("older.txt"), "o1", "o2", 1000000, 2000000);
    twin(QStringLiteral("newer.txt"), "n1", "n2", 3000000, 2000000);
    panes.left.createFile(QStringLiteral("only.txt"), "only");
    panes.leftSelection = QStringList { "same.txt", "older.txt", "newer.txt", "only.txt" };
    CopyCommands commands(panes, settingsPath());
    QStringList rows;
    {
        ModalDriver driver([&](QWidget* modal) { // no compare question: the stored default is used
            rows = previewRows(modal);
            pressOk()(modal);
        });
        commands.autoRight();
    }
    // Sorted because the check below does not depend on the preview's row order.
    rows.sort();
    EXPECT_EQ(rows, (QStringList { "newer.txt 向右", "only.txt 向右" }));
    EXPECT_EQ(readBytes(panes.right.filePath("newer.txt")), "n1");
    // Left out of the plan, so the right file keeps its own content.
    EXPECT_EQ(readBytes(panes.right.filePath("older.txt")), "o2");
    EXPECT_EQ(readBytes(panes.right.filePath("only.txt")), "only");
}

// No settings file, so the criteria dialog opens with "newer" ticked by default. Unticking it
// leaves flags 0, which copies every selected file whatever its time or size.
TEST_F(CopyCommandsTest, NoCriteriaTickedCopiesEverySelectedFile)
{
    twin(QStringLiteral("same.txt"), "L1", "R1", 1000000, 1000000);
    twin(QStringLiteral("older.txt"), "L2", "R2", 1000000, 2000000);
    panes.leftSelection = QStringList { "same.txt", "older.txt" };
    CopyCommands commands(panes, settingsPath());
    {
        ModalDriver driver({ [](QWidget* modal) {
                                auto* criteria = qobject_cast<CompareCriteriaDialog*>(modal);
                                ASSERT_NE(criteria, nullptr);
                                EXPECT_TRUE(criteria->newerCheck()->isChecked());
                                criteria->newerCheck()->setChecked(false);
                                EXPECT_EQ(criteria->compareFlags(), 0);
                                criteria->done(ModalResult::Ok);
                            },
            pressOk() });
        commands.autoRight();
    }
    EXPECT_EQ(readBytes(panes.right.filePath("same.txt")), "L1");
    EXPECT_EQ(readBytes(panes.right.filePath("older.txt")), "L2");
    // saveDefaultCheck was never ticked, so the options file must still be absent.
    EXPECT_FALSE(exists(settingsPath())) << "nothing asked to be saved";
}

TEST_F(CopyCommandsTest, CriteriaClosedByItsBoxUseTheStoredFlagsAndTheUpdateGoesOn)
{
    // Stored: sizes only, and ask. The dialog would have said "newer", which copies the twin.
    writeSettings("DefaultCompare=0\r\nCompareType=2\r\n");
    // Stored CompareType=2 compares sizes only: "new" and "old" are both 3 bytes, so the twin
    // counts as equal and stays out even though the left one is newer.
    twin(QStringLiteral("twin.txt"), "new", "old", 3000000, 1000000);
    panes.left.createFile(QStringLiteral("missing.txt"), "m");
    panes.leftSelection = QStringList { "twin.txt", "missing.txt" };
    CopyCommands commands(panes, settingsPath());
    QStringList rows;
    {
        // The first step closes the criteria dialog by its window box rather than OK or Cancel;
        // the second step still finds the preview.
        ModalDriver driver({ [](QWidget* modal) { modal->close(); },
            [&](QWidget* modal) {
                rows = previewRows(modal);
                pressOk()(modal);
            } });
        commands.autoRight();
    }
    EXPECT_EQ(rows, QStringList { "missing.txt 向右" });
    EXPECT_EQ(readBytes(panes.right.filePath("twin.txt")), "old");
    EXPECT_EQ(readBytes(panes.right.filePath("missing.txt")), "m");
}

TEST_F(CopyCommandsTest, SavedCriteriaAreStoredAndNotAskedAgain)
{
    // With sizes only, "same" and "diff" are both 4 bytes, so nothing is copied. "longer" (6)
    // against "short" (5) differ, so that file is copied even though the left one is older.
    twin(QStringLiteral("twin.txt"), "same", "diff", 1000000, 3000000); // older but its size is the same
    twin(QStringLiteral("sized.txt"), "longer", "short", 1000000, 3000000);
    panes.leftSelection = QStringList { "twin.txt", "sized.txt" };
    CopyCommands commands(panes, settingsPath());
    {
        ModalDriver driver({ [](QWidget* modal) {
                                auto* criteria = qobject_cast<CompareCriteriaDialog*>(modal);
                                ASSERT_NE(criteria, nullptr);
                                criteria->newerCheck()->setChecked(false);
                                criteria->sizeCheck()->setChecked(true);
                                criteria->saveDefaultCheck()->setChecked(true);
                                criteria->done(ModalResult::Ok);
                            },
            pressOk() });
        commands.autoRight();
    }
    const IniFile ini(settingsPath());
    // Size alone was ticked, and it is stored as CompareType 2.
    EXPECT_EQ(ini.readInteger("File", "CompareType", -1), 2);
    EXPECT_TRUE(ini.readBool("File", "DefaultCompare", false));
    EXPECT_EQ(readBytes(panes.right.filePath("sized.txt")), "longer");
    EXPECT_EQ(readBytes(panes.right.filePath("twin.txt")), "diff");

    // The next update goes straight to the preview, with the saved flags; so does a new window.
    panes.left.createFile(QStringLiteral("sized.txt"), "longer still");
    // The object already used and a fresh one reading the same options file must both skip the
    // question, because the driver has only a preview step. Closing the preview copies nothing, so
    // the file shows again on the second pass.
    for (CopyCommands* next : { &commands, new CopyCommands(panes, settingsPath(), &commands) }) {
        QStringList rows;
        ModalDriver driver([&](QWidget* modal) {
            rows = previewRows(modal);
            modal->close();
        });
        next->autoRight();
        EXPECT_EQ(rows, QStringList { "sized.txt 向右" });
    }
}

TEST_F(CopyCommandsTest, DontAskAgainTurnsThePreviewOffAndCancelChangesNothing)
{
    // CopyAnswer=1 makes the preview appear, and the stored compare flags skip the question, so
    // the preview is the only dialog.
    writeSettings("DefaultCompare=1\r\nCompareType=1\r\nCopyAnswer=1\r\n");
    panes.left.createFile(QStringLiteral("a.txt"), "a");
    panes.leftSelection = QStringList { "a.txt" };
    // Snapshot of the options file, so a cancelled run can be shown to leave its bytes untouched.
    const QByteArray before = readBytes(settingsPath());
    CopyCommands commands(panes, settingsPath());
    {
        ModalDriver driver([](QWidget* modal) {
            auto* preview = qobject_cast<CopyPreviewDialog*>(modal);
            ASSERT_NE(preview, nullptr);
            EXPECT_FALSE(preview->dontAskCheck()->isChecked());
            preview->dontAskCheck()->setChecked(true);
            preview->reject(); // Cancel
        });
        commands.autoRight();
    }
    EXPECT_FALSE(exists(panes.right.filePath("a.txt")));
    // After Cancel the preview stays switched on, in memory as well as on disk.
    EXPECT_TRUE(commands.settings().copyAnswer);
    EXPECT_EQ(readBytes(settingsPath()), before);

    {
        ModalDriver driver([](QWidget* modal) {
            auto* preview = qobject_cast<CopyPreviewDialog*>(modal);
            ASSERT_NE(preview, nullptr);
            preview->dontAskCheck()->setChecked(true);
            preview->done(ModalResult::Ok);
        });
        commands.autoRight();
    }
    EXPECT_TRUE(exists(panes.right.filePath("a.txt")));
    // Only an OK with the box ticked turns the preview off and writes CopyAnswer as false.
    EXPECT_FALSE(IniFile(settingsPath()).readBool("File", "CopyAnswer", true));

    // No dialog at all now: a dialog would stay open and fail the test through the driver's watchdog.
    panes.left.createFile(QStringLiteral("b.txt"), "b");
    panes.leftSelection = QStringList { "b.txt" };
    // No driver is active here; this run needs to open no dialog at all.
    commands.autoRight();
    EXPECT_EQ(readBytes(panes.right.filePath("b.txt")), "b");
}

// No options file: the first step answers the compare question and the second ticks the preview's
// box and confirms.
TEST_F(CopyCommandsTest, DontAskAgainIsKeptInMemoryButNotWrittenWithoutAnOptionsFile)
{
    panes.left.createFile(QStringLiteral("a.txt"), "a");
    panes.leftSelection = QStringList { "a.txt" };
    CopyCommands commands(panes, settingsPath());
    ModalDriver driver({ pressOk(), [](QWidget* modal) {
                            qobject_cast<CopyPreviewDialog*>(modal)->dontAskCheck()->setChecked(true);
                            pressOk()(modal);
                        } });
    commands.autoRight();
    // The preview is turned off for this object even though there is no file to save it to.
    EXPECT_FALSE(commands.settings().copyAnswer);
    EXPECT_FALSE(exists(settingsPath()));
}

// Three selections give three rows, all preselected, with "dir" as one row that copies its
// contents along.
TEST_F(CopyCommandsTest, RowsLeftUnselectedAreNotCopied)
{
    writeSettings("DefaultCompare=1\r\nCompareType=1\r\n");
    panes.left.createFile(QStringLiteral("keep.txt"), "k");
    panes.left.createFile(QStringLiteral("skip.txt"), "s");
    panes.left.createFile(QStringLiteral("dir/inner.txt"), "i");
    panes.leftSelection = QStringList { "keep.txt", "skip.txt", "dir" };
    CopyCommands commands(panes, settingsPath());
    ModalDriver driver([](QWidget* modal) {
        auto* preview = qobject_cast<CopyPreviewDialog*>(modal);
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->copyList()->selectedItems().size(), 3);
        // Inverting with all rows selected leaves none selected.
        preview->invertSelection();
        EXPECT_TRUE(preview->copyList()->selectedItems().isEmpty());
        // Reselects everything and then drops only the skip.txt row, so OK copies the other two.
        preview->selectAll();
        for (QTreeWidgetItem* row : preview->copyList()->findItems("skip.txt", Qt::MatchExactly))
            row->setSelected(false);
        pressOk()(modal);
    });
    commands.autoRight();
    EXPECT_TRUE(exists(panes.right.filePath("keep.txt")));
    EXPECT_TRUE(exists(panes.right.filePath("dir/inner.txt")));
    EXPECT_FALSE(exists(panes.right.filePath("skip.txt")));
}

// Each file goes from the newer side to the older one. equal.txt has the same time on both sides
// (2000000), so it stays as it is on each side although the contents differ.
TEST_F(CopyCommandsTest, TwoWayUpdateCopiesEachNewerFileItsWayInOneRun)
{
    writeSettings("DefaultCompare=0\r\nCompareType=0\r\n"); // neither asked nor used by the two-way update
    twin(QStringLiteral("left-newer.txt"), "L", "l", 3000000, 1000000);
    twin(QStringLiteral("right-newer.txt"), "r", "R", 1000000, 3000000);
    twin(QStringLiteral("equal.txt"), "e", "E", 2000000, 2000000);
    panes.leftSelection = QStringList { "left-newer.txt", "right-newer.txt", "equal.txt" };
    panes.rightSelection = QStringList { "left-newer.txt", "right-newer.txt", "equal.txt" };
    CopyCommands commands(panes, settingsPath());
    QStringList rows;
    {
        ModalDriver driver([&](QWidget* modal) {
            rows = previewRows(modal);
            pressOk()(modal);
        });
        commands.autoBothWays();
    }
    EXPECT_EQ(rows, (QStringList { "left-newer.txt 向右", "right-newer.txt 向左" }));
    EXPECT_EQ(readBytes(panes.right.filePath("left-newer.txt")), "L");
    EXPECT_EQ(readBytes(panes.left.filePath("right-newer.txt")), "R");
    EXPECT_EQ(readBytes(panes.left.filePath("equal.txt")), "e");
    EXPECT_EQ(readBytes(panes.right.filePath("equal.txt")), "E");
    // Two files were copied; equal.txt does not count.
    EXPECT_EQ(commands.lastRun().done, 2);
    // Both panes are re-read, the left one first.
    EXPECT_EQ(panes.rereads, (QList<PaneSide> { PaneSide::Left, PaneSide::Right }));
}

// DefaultCompare=1 with CopyAnswer=0 means no dialog opens, so no driver is set up. The name's
// bytes are not valid UTF-8 and must arrive unchanged.
TEST_F(CopyCommandsTest, UpdateKeepsTheBytesOfANameThatIsNotUtf8)
{
    writeSettings("DefaultCompare=1\r\nCompareType=1\r\nCopyAnswer=0\r\n");
    const QByteArray name = "\xb2\xe2\xca\xd4.txt";
    writeRaw(nameToBytes(panes.left.path()) + '/' + name, "gbk");
    // nameFromBytes gives the pane name that nameToBytes turns back into the same bytes when the
    // command opens the file.
    panes.leftSelection = QStringList { nameFromBytes(name) };
    CopyCommands commands(panes, settingsPath());
    commands.autoRight();
    EXPECT_EQ(readRaw(nameToBytes(panes.right.path()) + '/' + name), "gbk");
    EXPECT_TRUE(commands.lastRun().ok());
    // QTemporaryDir cannot remove these names itself.
    ::unlink((nameToBytes(panes.left.path()) + '/' + name).constData());
    ::unlink((nameToBytes(panes.right.path()) + '/' + name).constData());
}

// A left folder named like a right file cannot be created on the target. The failure box shows the
// target path and a reason after a full-width colon, while the other selection is still copied.
TEST_F(CopyCommandsTest, FailuresAreShownWithTheItemAndTheReason)
{
    writeSettings("DefaultCompare=1\r\nCompareType=1\r\nCopyAnswer=0\r\n");
    panes.left.createFile(QStringLiteral("clash/inside.txt"), "i"); // a folder where the target has a file
    panes.right.createFile(QStringLiteral("clash"), "file");
    panes.left.createFile(QStringLiteral("fine.txt"), "f");
    panes.leftSelection = QStringList { "clash", "fine.txt" };
    CopyCommands commands(panes, settingsPath());
    QString message;
    QString lines;
    {
        ModalDriver driver([&](QWidget* modal) {
            auto* box = qobject_cast<CopyFailuresDialog*>(modal);
            ASSERT_NE(box, nullptr);
            message = box->banner()->message();
            lines = box->linesView()->toPlainText();
            box->done(ModalResult::Ok);
        });
        commands.autoRight();
    }
    EXPECT_EQ(message, "对不起！拷贝文件时出错！");
    EXPECT_TRUE(lines.contains(panes.right.filePath("clash"))) << lines.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("："))) << "no reason given: " << lines.toStdString();
    EXPECT_EQ(readBytes(panes.right.filePath("fine.txt")), "f");
    // The right file that blocked the folder is kept as it was.
    EXPECT_EQ(readBytes(panes.right.filePath("clash")), "file");
}

TEST_F(CopyCommandsTest, UpdateIntoAFolderInsideTheSelectedFolderNeverNestsItself)
{
    // The right pane shows a folder inside the folder selected on the left: each update copies the rest
    // of the selected folder and never the target into itself, however often it runs.
    class TargetInside : public TwoFolders {
        // Only the right pane is overridden: it shows a folder nested three levels inside the
        // folder selected on the left.
        QString paneFolder(PaneSide side) const override
        {
            return side == PaneSide::Left ? left.path() : left.filePath(QStringLiteral("photos/a/backup"));
        }
    } inside;
    inside.left.createFile(QStringLiteral("photos/one.jpg"), "1");
    inside.left.createFile(QStringLiteral("photos/a/two.jpg"), "2");
    // The target exists before the first run, so the copy walks into it while it reads the source.
    inside.left.createDir(QStringLiteral("photos/a/backup"));
    inside.leftSelection = QStringList { "photos" };
    writeSettings("DefaultCompare=1\r\nCompareType=1\r\nCopyAnswer=0\r\n");
    CopyCommands commands(inside, settingsPath());
    const QString target = inside.left.filePath(QStringLiteral("photos/a/backup"));
    // Three runs check that repeating the update does not add a nested copy; the third run first
    // removes the copied "photos/a".
    for (int run = 0; run < 3; ++run) {
        if (run == 2) // a folder on the way to the target, gone from the copy: copied again, without the target
            ASSERT_TRUE(QDir(target + "/photos/a").removeRecursively());
        commands.autoRight();
        EXPECT_TRUE(commands.lastRun().ok()) << run << ": " << commands.lastRun().failures.join('\n').toStdString();
        QStringList copied;
        // Hidden entries are included so that a nested copy hidden by its name would also be
        // caught.
        QDirIterator it(target, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            copied.append(it.next().mid(target.size() + 1));
        copied.sort();
        EXPECT_EQ(copied.join(' ').toStdString(), "photos photos/a photos/a/two.jpg photos/one.jpg") << run;
    }
}

// Takes away the right to read every folder until restore(): when the tests run as root (who may read
// anything), every thread of the process acts as the user nobody, over the trees handed to nobody first.
class WithoutRootsRights {
public:
    explicit WithoutRootsRights(const QStringList& trees)
    {
        // Without root, the permission bits already bind, so nothing needs to change.
        if (::geteuid() != 0)
            return;
        constexpr uid_t nobody = 65534;
        for (const QString& tree : trees) {
            ::lchown(nameToBytes(tree).constData(), nobody, nobody);
            QDirIterator it(tree, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                QDirIterator::Subdirectories);
            while (it.hasNext())
                ::lchown(nameToBytes(it.next()).constData(), nobody, nobody);
        }
        // The group is changed first, because once the effective user is no longer root the group
        // cannot be set freely. m_dropped is true only when both calls succeed.
        m_dropped = ::setegid(nobody) == 0 && ::seteuid(nobody) == 0;
        EXPECT_TRUE(m_dropped);
    }
    // Restores the rights even when a failed ASSERT leaves the scope early.
    ~WithoutRootsRights() { restore(); }
    void restore()
    {
        // The user goes back to root first, since only root may then set the group back to 0.
        // Clearing m_dropped makes a second restore, such as the destructor's after an explicit
        // call, do nothing.
        if (m_dropped && (::seteuid(0) != 0 || ::setegid(0) != 0))
            ADD_FAILURE() << "could not become root again";
        m_dropped = false;
    }

private:
    // True only while the process acts as the other user.
    bool m_dropped = false;
};

// The failure box of a run: its message and its lines.
struct ShownFailures {
    QString message;
    QString lines;
    // The step captures this, so the object must outlive the driver that runs it; the tests
    // declare it before the driver's scope.
    Step read()
    {
        return [this](QWidget* modal) {
            auto* box = qobject_cast<CopyFailuresDialog*>(modal);
            ASSERT_NE(box, nullptr) << "expected the failure box, got " << modal->metaObject()->className();
            message = box->banner()->message();
            lines = box->linesView()->toPlainText();
            box->done(ModalResult::Ok);
        };
    }
};

// Mode 0300 lets the owner write and enter the folder but not list it. When run as root,
// WithoutRootsRights makes that limit apply.
TEST_F(CopyCommandsTest, UpdateIntoAFolderThatCouldNotBeListedCopiesNothingIntoItAndSaysSo)
{
    // The target's docs folder cannot be listed while the plan is made (a failing disk, a mount back a
    // moment later, a permission slip) and can be written again by the time the user confirms.
    writeSettings("DefaultCompare=1\r\nCompareType=1\r\n");
    twin(QStringLiteral("docs/report.txt"), "older", "newer", 1000000, 2000000);
    panes.left.createFile(QStringLiteral("docs/new.txt"), "n");
    panes.left.createFile(QStringLiteral("fine.txt"), "f");
    panes.leftSelection = QStringList { "docs", "fine.txt" };
    const QByteArray docs = nameToBytes(panes.right.filePath("docs"));
    // Only the right docs folder is made unlistable; the left one and the right pane's top folder
    // stay readable.
    ASSERT_EQ(::chmod(docs.constData(), 0300), 0);
    CopyCommands commands(panes, settingsPath());
    QStringList rows;
    ShownFailures failures;
    {
        WithoutRootsRights unprivileged({ panes.left.path(), panes.right.path() });
        ModalDriver driver({ [&](QWidget* modal) {
                                rows = previewRows(modal);
                                ::chmod(docs.constData(), 0755);
                                unprivileged.restore();
                                pressOk()(modal);
                            },
            failures.read() });
        commands.autoRight();
    }
    EXPECT_EQ(rows, QStringList { "fine.txt 向右" });
    EXPECT_EQ(failures.message, "对不起！拷贝文件时出错！");
    EXPECT_TRUE(failures.lines.contains(panes.right.filePath("docs/") + "：无法列出目录：Permission denied"))
        << failures.lines.toStdString();
    // Nothing is copied into the unlistable folder, though it could be written by then: report.txt
    // keeps its content and new.txt is not created.
    EXPECT_EQ(readBytes(panes.right.filePath("docs/report.txt")), "newer");
    EXPECT_FALSE(exists(panes.right.filePath("docs/new.txt")));
    EXPECT_EQ(readBytes(panes.right.filePath("fine.txt")), "f");
}

TEST_F(CopyCommandsTest, TwoWayUpdateWithASideThatCouldNotBeListedStillCopiesTheOtherWay)
{
    // The right side is newer for both files, so the only possible copies are leftwards.
    twin(QStringLiteral("x.txt"), "older", "newer", 1000000, 2000000);
    twin(QStringLiteral("y.txt"), "old y", "new y", 1000000, 2000000);
    panes.leftSelection = QStringList { "x.txt" };
    panes.rightSelection = QStringList { "y.txt" };
    const QByteArray right = nameToBytes(panes.right.path());
    // The right pane's own folder loses read permission, so that side's plan cannot be made.
    ASSERT_EQ(::chmod(right.constData(), 0300), 0);
    CopyCommands commands(panes, settingsPath());
    QStringList rows;
    ShownFailures failures;
    {
        WithoutRootsRights unprivileged({ panes.left.path(), panes.right.path() });
        ModalDriver driver({ [&](QWidget* modal) {
                                rows = previewRows(modal);
                                ::chmod(right.constData(), 0755);
                                unprivileged.restore();
                                pressOk()(modal);
                            },
            failures.read() });
        commands.autoBothWays();
    }
    // Only y.txt, selected on the right and newer there, is planned, and it is copied to the left.
    EXPECT_EQ(rows, QStringList { "y.txt 向左" });
    EXPECT_EQ(failures.message, "对不起！拷贝文件时出错！");
    EXPECT_TRUE(failures.lines.contains(panes.right.path() + "/：无法列出目录：Permission denied"))
        << failures.lines.toStdString();
    // The right copy of x.txt is left unchanged.
    EXPECT_EQ(readBytes(panes.right.filePath("x.txt")), "newer");
    EXPECT_EQ(readBytes(panes.left.filePath("y.txt")), "new y");
}

// Answers the modal dialogs of the given classes as they open, in order, and leaves any other alone (the
// transfer's progress dialog comes and goes by itself).
class DialogAnswers {
public:
    using Answer = std::pair<const char*, ModalDriver::Step>;
    // Takes pairs of class names and steps; each pair is used once, in the order given.
    explicit DialogAnswers(std::vector<Answer> answers)
        : m_answers(std::move(answers))
    {
        // Polls every 5 ms. It skips when there is no modal, when the modal is the one answered
        // last, when every answer is used, or when the modal is not of the next expected class,
        // which lets the progress dialog pass.
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == m_last || m_done == m_answers.size() || !modal->inherits(m_answers[m_done].first))
                return;
            m_last = modal;
            m_answers[m_done++].second(modal);
        });
        m_poll.start(5);
    }
    // Fails when a dialog the list expected never opened during the scope.
    ~DialogAnswers() { EXPECT_EQ(m_done, m_answers.size()) << "a dialog the test waited for never opened"; }

private:
    std::vector<Answer> m_answers;
    // Index of the next answer; it equals the list's size once all are used.
    size_t m_done = 0;
    // A QPointer becomes null when its dialog is destroyed, so a later dialog at the same address
    // is not taken for the old one.
    QPointer<QWidget> m_last;
    QTimer m_poll;
};

// A plain copy opens no dialog and copies exactly the selection, folders with their contents.
TEST_F(CopyCommandsTest, PlainCopyCopiesTheSelectionAndRecordsBothFolders)
{
    panes.left.createFile(QStringLiteral("a.txt"), "a");
    panes.left.createFile(QStringLiteral("dir/b.txt"), "b");
    panes.left.createFile(QStringLiteral("not-selected.txt"), "n");
    panes.leftSelection = QStringList { "a.txt", "dir" };
    CopyCommands commands(panes, settingsPath());
    commands.copyToRight();
    EXPECT_EQ(readBytes(panes.right.filePath("a.txt")), "a");
    EXPECT_EQ(readBytes(panes.right.filePath("dir/b.txt")), "b");
    EXPECT_FALSE(exists(panes.right.filePath("not-selected.txt")));
    // The source folder is recorded first, then the target.
    EXPECT_EQ(panes.history, (QStringList { panes.left.path(), panes.right.path() }));
    EXPECT_EQ(panes.rereads, QList<PaneSide> { PaneSide::Right });

    panes.right.createFile(QStringLiteral("c.txt"), "c");
    panes.rightSelection = QStringList { "c.txt" };
    commands.copyToLeft();
    EXPECT_EQ(readBytes(panes.left.filePath("c.txt")), "c");
}

// Cancelling at the overwrite question ends the copy with the copy-error box. The target keeps its
// old bytes and is still re-read. The second run picks the overwrite button and replaces the file.
TEST_F(CopyCommandsTest, PlainCopyAsksBeforeReplacingAndACancelledCopySaysSo)
{
    panes.left.createFile(QStringLiteral("a.txt"), "new");
    panes.right.createFile(QStringLiteral("a.txt"), "old");
    panes.leftSelection = QStringList { "a.txt" };
    CopyCommands commands(panes, settingsPath());
    QString message;
    {
        DialogAnswers answers(
            { { "OverwriteQuestionBox",
                  [](QWidget* modal) { childWithText<QPushButton>(modal, QStringLiteral("取消"))->click(); } },
                { "OkBox", [&](QWidget* modal) {
                     message = qobject_cast<FramedDialog*>(modal)->banner()->message();
                     qobject_cast<QDialog*>(modal)->done(ModalResult::Ok);
                 } } });
        commands.copyToRight();
    }
    EXPECT_EQ(message, "对不起！拷贝文件时出错！");
    EXPECT_EQ(readBytes(panes.right.filePath("a.txt")), "old");
    // The same check ensures the right pane was re-read exactly once.
    EXPECT_EQ(panes.rereads, QList<PaneSide> { PaneSide::Right }) << "the target is re-read anyway";

    {
        DialogAnswers answers({ { "OverwriteQuestionBox",
            [](QWidget* modal) { childWithText<QPushButton>(modal, QStringLiteral("覆盖"))->click(); } } });
        commands.copyToRight();
    }
    EXPECT_EQ(readBytes(panes.right.filePath("a.txt")), "new");
}

// An empty selection shows the copy-error box, copies nothing and still re-reads the target.
TEST_F(CopyCommandsTest, PlainCopyWithNothingSelectedSaysSo)
{
    panes.left.createFile(QStringLiteral("a.txt"), "a");
    CopyCommands commands(panes, settingsPath());
    QString message;
    {
        ModalDriver driver([&](QWidget* modal) {
            message = qobject_cast<FramedDialog*>(modal)->banner()->message();
            qobject_cast<QDialog*>(modal)->done(ModalResult::Ok);
        });
        commands.copyToRight();
    }
    EXPECT_EQ(message, "对不起！拷贝文件时出错！");
    EXPECT_TRUE(QDir(panes.right.path()).isEmpty());
    EXPECT_EQ(panes.rereads, QList<PaneSide> { PaneSide::Right });
}

// A second click while a command still runs (here: while its preview is open, before anything is copied)
// is refused with a message instead of starting a second run beside the first.
TEST_F(CopyCommandsTest, ASecondCommandWhileOneRunsIsRefused)
{
    // CopyAnswer=1 with stored flags makes the preview the first and only dialog of the first run.
    writeSettings("DefaultCompare=1\r\nCompareType=1\r\nCopyAnswer=1\r\n");
    panes.left.createFile(QStringLiteral("a.txt"), "a");
    panes.leftSelection = QStringList { "a.txt" };
    CopyCommands commands(panes, settingsPath());
    // Each command in turn is tried as the second click while autoRight waits in its preview.
    const std::vector<std::pair<const char*, void (CopyCommands::*)()>> seconds {
        { "copyToRight", &CopyCommands::copyToRight },
        { "autoRight", &CopyCommands::autoRight },
        { "autoBothWays", &CopyCommands::autoBothWays },
    };
    // The steps run in this order: the first run's preview schedules the second command; the
    // refusal box is read and closed; then the preview, active again, is cancelled so that nothing
    // is copied.
    for (const auto& [name, second] : seconds) {
        SCOPED_TRACE(name);
        QString message;
        // The init-capture copies the binding into the lambda.
        const Step clickAgainDuringPreview = [&, second = second](QWidget* modal) {
            ASSERT_NE(qobject_cast<CopyPreviewDialog*>(modal), nullptr);
            // singleShot(0) lets the step return first; the second command then runs from the
            // preview's event loop while the first command is still waiting.
            QTimer::singleShot(0, &commands, [&commands, second] { (commands.*second)(); });
        };
        const Step readMessage = [&](QWidget* modal) {
            auto* box = qobject_cast<FramedDialog*>(modal);
            // Falls back to the class name, so a wrong dialog shows up in the failure output.
            message = box && box->banner() ? box->banner()->message() : QString(modal->metaObject()->className());
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->done(ModalResult::Ok);
        };
        const Step cancelPreview = [](QWidget* modal) {
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        };
        {
            ModalDriver driver({ clickAgainDuringPreview, readMessage, cancelPreview }, 3000);
            commands.autoRight();
        }
        EXPECT_EQ(message, "对不起！上一个拷贝还没有结束，请稍后再试！");
        EXPECT_TRUE(QDir(panes.right.path()).isEmpty()) << "no second run copied anything";
    }

    // Once the first command has ended, the next one runs.
    commands.copyToRight();
    EXPECT_EQ(readBytes(panes.right.filePath("a.txt")), "a");
}

TEST(CopyPreview, TimesAreTheMachinesLocalTime)
{
    // 2008-12-31 16:30 UTC, a file written just before a new year in one zone and just after it in another.
    const FileTime written = fileTimeFromUnix(1230741000, 0);
    // One group with one item is enough to give the preview one row to format.
    CopyPlan plan(1);
    plan.front().SourceDir = QStringLiteral("/from/");
    plan.front().DestDir = QStringLiteral("/to/");
    plan.front().Items.push_back({});
    plan.front().Items.front().Name = QStringLiteral("a.txt");
    plan.front().Items.front().Time = written;
    // POSIX TZ names the offset west of UTC. The shown text uses no leading zeros on month, day or
    // hour, with two spaces before the time.
    const struct {
        const char* zone;
        const char* shown;
    } cases[] = {
        { "UTC0", "2008/12/31  16:30" },
        { "CST-8", "2009/1/1  0:30" },
        { "EST5", "2008/12/31  11:30" },
        { "NPT-5:45", "2008/12/31  22:15" },
    };
    for (const auto& c : cases) {
        // ScopedEnv sets TZ for one pass only; tzset makes the C library read it again before the
        // times are formatted.
        ScopedEnv zone("TZ", c.zone);
        ::tzset();
        CopyPreviewDialog preview;
        preview.fillFromPlan(plan);
        ASSERT_EQ(preview.copyList()->topLevelItemCount(), 1);
        // The row's time text must follow the TZ set for this pass.
        EXPECT_EQ(preview.copyList()->topLevelItem(0)->text(CopyPreviewDialog::TimeColumn), c.shown) << c.zone;
    }
    ::tzset();
    // Runs after ScopedEnv has restored TZ, so later tests use the usual zone. A value whose high
    // 32 bits are zero formats as an empty string.
    EXPECT_EQ(CopyPreviewDialog::timeText(0x00000000ffffffffULL), QString()) << "a time with no high half";
}

TEST_F(CopyCommandsTest, TwoWayUpdateTowardsFtpOnlyShowsTheMessage)
{
    // Only rightShowsFtp is overridden, so the right pane reports an FTP location.
    class FtpShown : public TwoFolders {
        bool rightShowsFtp() const override { return true; }
    } ftp;
    ftp.left.createFile(QStringLiteral("a.txt"), "a");
    ftp.leftSelection = QStringList { "a.txt" };
    CopyCommands commands(ftp, settingsPath());
    QString message;
    {
        ModalDriver driver([&](QWidget* modal) {
            message = qobject_cast<FramedDialog*>(modal)->banner()->message();
            qobject_cast<QDialog*>(modal)->done(ModalResult::Ok);
        });
        // The two-way update is refused with its message before anything is copied, and no pane is
        // re-read.
        commands.autoBothWays();
    }
    EXPECT_EQ(message, "对不起！暂不支持FTP双向自动同步功能！");
    EXPECT_FALSE(exists(ftp.right.filePath("a.txt")));
    EXPECT_TRUE(ftp.rereads.isEmpty());
}

} // namespace
