// The zip viewer's window and list on Qt's offscreen platform, over real archives in temporary folders.
#include "filemanager/commands/transfer_dialog.h"
#include "filemanager/viewers/zip_extract_dialog.h"
#include "filemanager/viewers/zip_job.h"
#include "filemanager/viewers/zip_list_view.h"
#include "filemanager/viewers/zip_viewer.h"
#include "storage/data_folder.h"
#include "support/modal_driver.h"
#include "support/open_recorder.h"
#include "support/test_support.h"
#include "ui/banner.h"
#include "util/file_names.h"
#include "util/native_name.h"
#include "watchdog.h"
#include "zip_fixture.h"

#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Used as the last part of entry and file names, so the tests can check that listing, extracting
// and opening keep these exact bytes; files with this name are read back with readRaw and removed
// with DeleteFilesInTree.
const QByteArray kGbkName = "\xb2\xe2\xca\xd4.txt"; // "测试.txt" in GBK, without the UTF-8 flag

// Assumes the cell holds an item, so row and column must come from a listing that has finished.
QString textAt(const ZipListView& list, int row, int column)
{
    return list.item(row, column)->text();
}

// Waits until the list shows its archive in full (the listing runs on a thread of its own).
void waitListed(const ZipListView& list)
{
    // QTest::qWaitFor keeps processing events while it polls, so rows sent from the listing thread
    // reach the list during the wait. A timeout fails the assertion after 30 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list.isListing(); }, 30000));
}

// Joins each row's path and name with '|'. A root entry has an empty path, so it reads
// "|readme.txt". Folder entries such as "docs/" have no row of their own: the sample's four
// entries give three rows.
QStringList namesOf(const ZipListView& list)
{
    QStringList names;
    for (int row = 0; row < list.rowCount(); ++row)
        names.append(textAt(list, row, ZipListView::PathColumn) + u'|' + textAt(list, row, ZipListView::NameColumn));
    return names;
}

// A step that presses the button of a message box or dialog by its caption.
ModalDriver::Step press(const QString& caption)
{
    // The caption is captured by value, so the step outlives the string it was made from. A
    // missing button fails with the caption in the message instead of dereferencing null.
    return [caption](QWidget* w) {
        QAbstractButton* button = childWithText<QAbstractButton>(w, caption);
        ASSERT_NE(button, nullptr) << caption.toStdString();
        button->click();
    };
}

// A step that answers a message box with one of its standard buttons.
ModalDriver::Step answer(QMessageBox::StandardButton which)
{
    // The step must meet a QMessageBox that offers this standard button; any other widget fails
    // the assertion.
    return [which](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        box->button(which)->click();
    };
}

// A step that records a message box's text and closes it.
ModalDriver::Step readAndClose(QString* text)
{
    // The text is written through the pointer, so the QString must outlive the driver that runs
    // this step.
    return [text](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        *text = box->text();
        box->accept();
    };
}

// Mode 040755 makes "docs/" a folder entry. All entries are stored, not deflated, so the 1000-byte
// readme has equal original and compressed sizes.
QByteArray sampleArchive()
{
    return buildZip({
        { "readme.txt", QByteArray(1000, 'r') },
        { "docs/", "", false, 040755 },
        { "docs/guide.txt", "guide" },
        { "docs/" + kGbkName, "gbk" },
    });
}

TEST(ZipViewer, ListsEntriesOnceWithTheirFolderInSevenColumns)
{
    TestDir dir;
    const QString zip = dir.filePath(QStringLiteral("sample.zip"));
    writeBytes(zip, sampleArchive());
    ZipViewer viewer;
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("压缩文件浏览"));
    viewer.showFile(zip);
    const ZipListView& list = *viewer.list();
    waitListed(list);

    QStringList headers;
    for (int c = 0; c < list.columnCount(); ++c)
        headers.append(list.horizontalHeaderItem(c)->text());
    EXPECT_EQ(headers,
        (QStringList { QStringLiteral("文件名"), QStringLiteral("原大小"), QStringLiteral("压缩"),
            QStringLiteral("压缩率"), QStringLiteral("日期"), QStringLiteral("时间"), QStringLiteral("路径") }));
    // The folder entry gives no row, and the GBK bytes show as the readable name given in
    // kGbkName's comment.
    EXPECT_EQ(namesOf(list),
        (QStringList {
            QStringLiteral("|readme.txt"), QStringLiteral("docs|guide.txt"), QStringLiteral("docs|测试.txt") }));
    EXPECT_EQ(textAt(list, 0, ZipListView::SizeColumn), QStringLiteral("1000"));
    // A stored entry packs to its own size, so the ratio is 0%: 1000 bytes in, 1000 bytes out.
    EXPECT_EQ(textAt(list, 0, ZipListView::CompressedColumn), QStringLiteral("1000"));
    EXPECT_EQ(textAt(list, 0, ZipListView::RatioColumn), QStringLiteral("0%"));
    // buildZip writes the same DOS date and time into every entry, so these two columns are the
    // same on every row.
    EXPECT_EQ(textAt(list, 0, ZipListView::DateColumn), QStringLiteral("2021-03-04"));
    EXPECT_EQ(textAt(list, 0, ZipListView::TimeColumn), QStringLiteral("05:06:08"));
    EXPECT_EQ(list.archive(), zip);
}

TEST(ZipViewer, ExtractCommandProposesTheArchiveNameAndRecreatesFolders)
{
    // The proposal cuts the file name at its first dot: "pack.2008.zip" gives "/in/pack/", not
    // "/in/pack.2008/".
    EXPECT_EQ(defaultExtractTarget(QStringLiteral("/in/pack.2008.zip")), QStringLiteral("/in/pack/"));

    TestDir dir;
    // Declared after dir, so it is destroyed first and empties the folder of the non-UTF-8 name
    // before TestDir removes it.
    const RawNameCleanup cleanup { dir.path() };
    const QString zip = dir.filePath(QStringLiteral("sample.v2.zip"));
    writeBytes(zip, sampleArchive());
    ZipViewer viewer;
    viewer.showFile(zip);
    waitListed(*viewer.list());
    // Row 2 is the third file row, the one whose name is kGbkName.
    viewer.list()->selectRow(2); // docs/测试.txt alone

    QString proposed;
    // The steps answer modals in the order they appear: first the extract dialog, then the
    // confirmation that follows it.
    ModalDriver driver({
        [&](QWidget* w) {
            auto* dialog = qobject_cast<ZipExtractDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            proposed = dialog->pathEdit()->text();
            // Switches to extracting only the selection. The spaces around the path check that the
            // dialog trims its input before use.
            dialog->selectedButton()->setChecked(true);
            dialog->pathEdit()->setText(QStringLiteral("  ") + proposed + QStringLiteral("  "));
            dialog->okButton()->click();
        },
        press(QStringLiteral("是")),
    });
    viewer.extractAction()->trigger();
    EXPECT_EQ(proposed, dir.filePath(QStringLiteral("sample/")));
    // The folder part is turned into bytes and the raw entry name appended, because this path
    // cannot be formed as a QString.
    const QByteArray extracted = nameToBytes(dir.filePath(QStringLiteral("sample/docs/"))) + kGbkName;
    EXPECT_EQ(readRaw(extracted), "gbk");
    // Only the selected entry was extracted, so the readme is absent.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("sample/readme.txt"))));
    // Extracting a selection leaves the list in selection mode.
    EXPECT_FALSE(viewer.list()->extractAll());
}

TEST(ZipViewer, ExtractingOverFilesAlreadyThereAsksThePasteQuestionForEach)
{
    TestDir dir;
    const RawNameCleanup cleanup { dir.path() };
    const QString zip = dir.filePath(QStringLiteral("sample.zip"));
    writeBytes(zip, sampleArchive());
    // Two of the three entries already exist in the target, so exactly two overwrite questions are
    // expected. The GBK file is new and raises none.
    const QString target = dir.createDir(QStringLiteral("sample"));
    dir.createFile(QStringLiteral("sample/readme.txt"), "old readme");
    dir.createFile(QStringLiteral("sample/docs/guide.txt"), "old guide");
    ZipViewer viewer;
    viewer.showFile(zip);
    waitListed(*viewer.list());

    QStringList asked;
    // asked is captured by reference and caption by value. Each step checks the five buttons in
    // their order, records the banner naming the file, then presses the given caption.
    const auto answerWith = [&](const QString& caption) -> ModalDriver::Step {
        return [&asked, caption](QWidget* w) {
            auto* box = qobject_cast<OverwriteQuestionBox*>(w);
            ASSERT_NE(box, nullptr) << w->metaObject()->className();
            QStringList captions;
            for (QPushButton* button : box->findChildren<QPushButton*>())
                captions.append(button->text());
            EXPECT_EQ(captions,
                (QStringList { QStringLiteral("覆盖"), QStringLiteral("跳过"), QStringLiteral("全部覆盖"),
                    QStringLiteral("全部跳过"), QStringLiteral("取消") }));
            asked.append(box->findChild<Banner*>()->message());
            press(caption)(w);
        };
    };
    // The order is: extract dialog, confirmation, then one question per existing file in archive
    // order, readme.txt before docs/guide.txt.
    ModalDriver driver({
        [&](QWidget* w) {
            auto* dialog = qobject_cast<ZipExtractDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            dialog->okButton()->click(); // all entries, into the proposed folder
        },
        press(QStringLiteral("是")),
        answerWith(QStringLiteral("跳过")),
        answerWith(QStringLiteral("覆盖")),
    });
    viewer.extractAction()->trigger();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("readme.txt"))) << asked[0].toStdString();
    EXPECT_TRUE(asked[1].contains(QStringLiteral("guide.txt"))) << asked[1].toStdString();
    // The skipped readme keeps its old bytes, while guide.txt, which was overwritten, now holds
    // the archive's data.
    EXPECT_EQ(readBytes(target + QStringLiteral("/readme.txt")), "old readme");
    EXPECT_EQ(readBytes(target + QStringLiteral("/docs/guide.txt")), "guide");
    EXPECT_EQ(readRaw(nameToBytes(target) + "/docs/" + kGbkName), "gbk");
}

TEST(ZipViewer, ExtractingAHostileArchiveReportsEveryRefusedEntry)
{
    TestDir dir;
    const QString target = dir.createDir(QStringLiteral("target"));
    const QString zip = dir.filePath(QStringLiteral("evil.zip"));
    writeBytes(zip,
        buildZip({ { "../evil.txt", "x" }, { "/tmp/abs-evil.txt", "x" }, { "link", "/etc", false, 0120777 },
            { "fine.txt", "fine" } }));
    ZipListView list;
    list.listArchive(zip);
    waitListed(list);
    // With extract-all set, extractEntries takes every entry without any rows being selected.
    list.setExtractAll(true);

    QString report;
    // The driver holds a single step, so the refusal report must be the only modal this extraction
    // raises.
    ModalDriver driver(readAndClose(&report));
    list.extractEntries(target, false);
    EXPECT_TRUE(report.contains(QStringLiteral("../evil.txt"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("/tmp/abs-evil.txt")));
    EXPECT_TRUE(report.contains(QStringLiteral("link：")));
    EXPECT_EQ(readBytes(target + QStringLiteral("/fine.txt")), "fine");
    // "../evil.txt" would have landed in the target's parent folder, which stays without it.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("evil.txt"))));
}

TEST(ZipViewer, DoubleClickUnpacksOnlyThatEntryIntoTmpzipAndOpensIt)
{
    TestDir dir;
    const QString zip = dir.filePath(QStringLiteral("sample.zip"));
    writeBytes(zip, sampleArchive());
    // A stale file placed under TMPZIP beforehand shows whether TMPZIP is emptied before the entry
    // is unpacked.
    const QString tmpzip = dataFolder() + QStringLiteral("/TMPZIP");
    QDir().mkpath(tmpzip + QStringLiteral("/old"));
    writeBytes(tmpzip + QStringLiteral("/old/stale.txt"), "stale");

    OpenRecorder recorder;
    ZipListView list;
    list.listArchive(zip);
    waitListed(list);
    // Row 2 is the kGbkName entry; only that entry is unpacked, so the other two files stay
    // absent.
    emit list.cellDoubleClicked(2, 0);

    EXPECT_FALSE(QFileInfo::exists(tmpzip + QStringLiteral("/old/stale.txt")));
    EXPECT_FALSE(QFileInfo::exists(tmpzip + QStringLiteral("/readme.txt")));
    EXPECT_FALSE(QFileInfo::exists(tmpzip + QStringLiteral("/docs/guide.txt")));
    ASSERT_EQ(recorder.opened.size(), 1);
    // The URL path is taken fully encoded and then percent-decoded, which gives back the raw name
    // bytes that a QString cannot carry.
    const QByteArray opened = QByteArray::fromPercentEncoding(recorder.opened[0].path(QUrl::FullyEncoded).toLatin1());
    EXPECT_EQ(opened, nameToBytes(tmpzip) + "/docs/" + kGbkName);
    EXPECT_EQ(readRaw(opened), "gbk");
    DeleteFilesInTree(tmpzip); // QTemporaryDir cannot remove names that are not UTF-8
    EXPECT_FALSE(list.extractAll()); // a later extract command still takes the selection
}

TEST(ZipViewer, DoubleClickNeverOpensWhatARefusedEntryNamesOutsideTmpzip)
{
    TestDir dir;
    const QString zip = dir.filePath(QStringLiteral("evil.zip"));
    // TMPZIP sits inside dataFolder(), so "../secret.txt" unpacked under TMPZIP would name
    // dataFolder()/secret.txt, the file written next.
    writeBytes(zip, buildZip({ { "../secret.txt", "from the archive" } }));
    writeBytes(dataFolder() + QStringLiteral("/secret.txt"), "a data file");

    OpenRecorder recorder;
    ZipListView list;
    list.listArchive(zip);
    waitListed(list);
    QString report;
    {
        // The driver lives only around openEntry, so the report it reads and closes is the one
        // this call raises.
        ModalDriver driver(readAndClose(&report));
        list.openEntry(0);
    }
    EXPECT_TRUE(recorder.opened.isEmpty()) << recorder.opened.value(0).toString().toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("../secret.txt")));
    // The data file keeps its content, so the refused entry was never written over it.
    EXPECT_EQ(readBytes(dataFolder() + QStringLiteral("/secret.txt")), "a data file");
}

TEST(ZipViewer, DoubleClickOnAnEntryPastItsDeclaredSizeSaysSoAndOpensNothing)
{
    TestDir dir;
    const QString zip = dir.filePath(QStringLiteral("bomb.zip"));
    const QByteArray zeros(4'000'000, '\0');
    // The positional fields are name, data, UTF-8 flag, mode, bad CRC, extra, deflated stream and
    // declared size. The headers claim 1024 bytes, but the stream unpacks to 4,000,000, with its
    // CRC taken from the full zeros.
    writeBytes(zip, buildZip({ { "bomb.txt", zeros, false, 0100644, false, {}, rawDeflate(zeros), 1024 } }));

    OpenRecorder recorder;
    ZipListView list;
    list.listArchive(zip);
    waitListed(list);
    QString report;
    {
        ModalDriver driver(readAndClose(&report));
        list.openEntry(0);
    }
    EXPECT_TRUE(recorder.opened.isEmpty());
    EXPECT_TRUE(report.contains(QStringLiteral("bomb.txt：解压后的数据多于压缩文件中记载的大小")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("已停止解压缩")));
    // No partly written file is left in TMPZIP after the stop.
    EXPECT_FALSE(QFileInfo::exists(dataFolder() + QStringLiteral("/TMPZIP/bomb.txt")));
}

TEST(ZipViewer, AddingWithoutAnArchiveCreatesDefZipOrTheFirstFreeNumber)
{
    TestDir dir;
    const QString file = dir.createFile(QStringLiteral("note.txt"), "note");
    {
        // The first list lives in its own scope, so DefZip.zip exists but no list holds it when
        // the second add picks a name.
        ZipListView list;
        list.addFile(file);
        EXPECT_EQ(list.archive(), dataFolder() + QStringLiteral("/DefZip.zip"));
    }
    ZipListView second;
    second.addFile(file);
    // With DefZip.zip taken, the next name puts a number before the extension, starting from 0.
    EXPECT_EQ(second.archive(), dataFolder() + QStringLiteral("/DefZip0.zip"));
    second.listArchive(second.archive());
    waitListed(second);
    // The added file goes to the root of the archive, so its path column is empty.
    EXPECT_EQ(namesOf(second), QStringList { QStringLiteral("|note.txt") });
}

TEST(ZipViewer, DeleteAsksOnceAndListsAgainWhateverTheAnswer)
{
    TestDir dir;
    const QString zip = dir.filePath(QStringLiteral("sample.zip"));
    writeBytes(zip, sampleArchive());
    ZipViewer viewer;
    viewer.showFile(zip);
    ZipListView& list = *viewer.list();
    waitListed(list);
    list.selectRow(0);
    // Rows 0 and 2 are selected together, which gives the count of 2 in the question.
    list.selectionModel()->select(list.model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    QString question;
    {
        // While the question is open the archive changes on disk: "No" still shows it as it is now.
        ModalDriver driver([&](QWidget* w) {
            // The archive is rewritten while the question is open, so the listing after "No" must
            // read the file as it is on disk now.
            question = qobject_cast<QMessageBox*>(w)->text();
            writeBytes(zip, buildZip({ { "only.txt", "1" } }));
            answer(QMessageBox::No)(w);
        });
        viewer.deleteAction()->trigger();
    }
    waitListed(list);
    EXPECT_EQ(question, QStringLiteral("你是否确认要将以下所选择的2个文件删除?"));
    // The list shows the rewritten archive and not the rows it had before.
    EXPECT_EQ(namesOf(list), QStringList { QStringLiteral("|only.txt") });

    // The sample is restored and the same two rows are selected for the "Yes" case.
    writeBytes(zip, sampleArchive());
    list.listArchive(zip);
    waitListed(list);
    list.selectRow(0);
    list.selectionModel()->select(list.model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    {
        ModalDriver driver(answer(QMessageBox::Yes));
        viewer.deleteAction()->trigger();
        // One step means the delete raised the question and no other modal.
        EXPECT_EQ(driver.steps(), 1u);
    }
    waitListed(list);
    // Rows 0 (readme.txt) and 2 (the GBK name) were deleted; guide.txt stays.
    EXPECT_EQ(namesOf(list), QStringList { QStringLiteral("docs|guide.txt") });
}

TEST(ZipViewer, TheSameArchiveErrorIsShownOnceUntilTheNextCommand)
{
    TestDir dir;
    const QString fake = dir.createFile(QStringLiteral("fake.zip"), "not an archive at all");
    ZipListView list;
    {
        ModalDriver driver([](QWidget* w) {
            EXPECT_EQ(w->findChild<Banner*>()->message(),
                QStringLiteral("zip 文件错误(19).请检查文件是否为ZIP文件或此文件属性为\"只读\"."));
            press(QStringLiteral("确定"))(w);
        });
        list.listArchive(fake);
        waitListed(list);
        list.listArchive(fake); // no second box: a second box would stay open and fail the driver
        waitListed(list);
        EXPECT_EQ(driver.steps(), 1u);
    }
    // The code of the last error stays available after the box has closed.
    EXPECT_EQ(list.lastError(), 19);
    // A command starts afresh: the same error is shown again.
    ModalDriver again(press(QStringLiteral("确定")));
    // Adding a folder counts as a new command, so the listing after it shows the same error again.
    // The driver expects exactly one box from these calls.
    list.addFolder(dir.createDir(QStringLiteral("empty")));
    list.listArchive(fake);
    waitListed(list);
    EXPECT_EQ(again.steps(), 1u);
}

TEST(ZipViewer, DroppedZipIsOpenedAndDroppedFilesAndFoldersAreAdded)
{
    TestDir dir;
    // The upper-case ".ZIP" extension is still taken as an archive to open rather than a file to
    // add.
    const QString zip = dir.filePath(QStringLiteral("sample.ZIP"));
    writeBytes(zip, sampleArchive());
    dir.createFile(QStringLiteral("folder/inner/a.txt"), "a");
    const QString noDot = dir.createFile(QStringLiteral("README"), "readme");
    ZipListView list;
    list.resize(400, 300);

    const auto drop = [&](const QStringList& paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &enter);
        // The viewport must accept the drag enter, or the drop that follows is not delivered.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &event);
        ASSERT_TRUE(event.isAccepted());
        // Dropping an archive or adding files starts a listing, so each drop waits for the rows.
        waitListed(list);
    };
    drop({ zip });
    EXPECT_EQ(list.archive(), zip);
    EXPECT_EQ(list.rowCount(), 3);

    // The folder is added with its inner structure as the path, and the file without a dot is
    // added, not opened. New rows come after the existing ones.
    drop({ dir.filePath(QStringLiteral("folder")), noDot });
    EXPECT_EQ(namesOf(list),
        (QStringList { QStringLiteral("|readme.txt"), QStringLiteral("docs|guide.txt"), QStringLiteral("docs|测试.txt"),
            QStringLiteral("folder/inner|a.txt"), QStringLiteral("|README") }));
}

TEST(ZipViewer, CloseFloatsAndHidesAndMinimiseAsksToDock)
{
    ZipViewer viewer;
    viewer.show();
    QSignalSpy closed(&viewer, &ZipViewer::closed);
    QSignalSpy redock(&viewer, &ZipViewer::redockRequested);
    // Minimising emits the redock request with the viewer's id and restores the window state
    // instead of staying minimised.
    viewer.setWindowState(Qt::WindowMinimized);
    ASSERT_EQ(redock.size(), 1);
    EXPECT_EQ(redock[0][0].toInt(), ZipViewer::kViewerId);
    EXPECT_FALSE(viewer.windowState() & Qt::WindowMinimized);
    viewer.close();
    ASSERT_EQ(closed.size(), 1);
    EXPECT_FALSE(viewer.isVisible());
    // Closing hides the window and puts it back at (10, 10) with a size of 390 × 290.
    EXPECT_EQ(viewer.geometry(), QRect(10, 10, 390, 290));
}

// An archive of many small entries under "many/", with the given entries first.
QByteArray manyEntries(int count, QList<FixtureEntry> first = {})
{
    // Entry i is "many/i.txt" holding its own number: i = 7 gives "many/7.txt" with content "7".
    // first is taken by value, so the caller's list is not changed.
    for (int i = 0; i < count; ++i)
        first.append({ "many/" + QByteArray::number(i) + ".txt", QByteArray::number(i) });
    return buildZip(first);
}

// The widest gap between the ticks of a timer on the window thread, while it lives.
class TickGaps {
public:
    // The timer only fires while the window thread runs its event loop, so a long stretch of work
    // on that thread shows up as a wide gap.
    TickGaps()
    {
        m_clock.start();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            // m_last starts at 0, so the first gap is measured from construction. Ticks at 40 ms
            // and 2600 ms, for example, give a widest gap of 2560 ms.
            m_widest = std::max(m_widest, now - m_last);
            m_last = now;
            ++m_ticks;
        });
        m_timer.start();
    }
    int ticks() const { return m_ticks; }
    qint64 widestMs() const { return m_widest; }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_widest = 0;
    int m_ticks = 0;
};

// The progress dialog of an archive operation comes up at once while it lives.
struct ProgressDialogAtOnce {
    // A delay of 0 makes even short operations show their dialog, which the tests need in order to
    // cancel it. The destructor restores the default so later tests are unaffected.
    ProgressDialogAtOnce() { ZipJob::setDialogDelayMs(0); }
    ~ProgressDialogAtOnce() { ZipJob::setDialogDelayMs(ZipJob::kDefaultDialogDelayMs); }
};

ZipProgressDialog* shownProgressDialog()
{
    // Returns the first visible progress dialog among the top-level widgets, or null when none is
    // showing.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<ZipProgressDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

TEST(ZipViewer, ABigArchiveListsAndExtractsWhileTheWindowThreadGoesOn)
{
    // Up to 300 seconds are allowed for the listing and the extraction together.
    const Watchdog watchdog(std::chrono::seconds(300), "listing and extracting a big archive");
    TestDir dir;
    const QString target = dir.createDir(QStringLiteral("target"));
    const QString zip = dir.filePath(QStringLiteral("big.zip"));
    // 48 MiB of zeros deflate to a small stream, so the archive file stays small while its first
    // entry is large to write.
    const QByteArray big(48 * 1024 * 1024, '\0');
    writeBytes(zip, manyEntries(10000, { { "big.bin", big, false, 0100644, false, {}, rawDeflate(big) } }));

    // The bound is far above a sound window thread's pauses; it only catches work done on that thread.
    const TickGaps gaps;
    ZipListView list;
    list.listArchive(zip);
    // listArchive returns at once: the listing is still running and no rows have arrived yet.
    EXPECT_TRUE(list.isListing());
    EXPECT_EQ(list.rowCount(), 0); // the rows come from the reading thread, in parts
    waitListed(list);
    // big.bin plus the 10000 small entries gives 10001 rows, the last being "9999.txt".
    ASSERT_EQ(list.rowCount(), 10001);
    EXPECT_EQ(textAt(list, 10000, ZipListView::NameColumn), QStringLiteral("9999.txt"));

    // Row 0 is big.bin. Extract-all is off, so only this row is extracted.
    list.selectRow(0);
    const int ticksBefore = gaps.ticks();
    const QStringList done = list.extractEntries(target, false);
    EXPECT_GT(gaps.ticks(), ticksBefore); // the timer went on while the file was written
    EXPECT_EQ(done, QStringList { target + QStringLiteral("/big.bin") });
    EXPECT_EQ(QFileInfo(target + QStringLiteral("/big.bin")).size(), big.size());
    // The dialog delay is the default here, and no progress dialog is left showing once the call
    // has returned.
    EXPECT_EQ(shownProgressDialog(), nullptr);
    EXPECT_LT(gaps.widestMs(), 3000);
}

TEST(ZipViewer, SwitchingArchivesMidListingShowsTheSecondOnly)
{
    TestDir dir;
    const QString first = dir.filePath(QStringLiteral("first.zip"));
    writeBytes(first, manyEntries(10000));
    const QString second = dir.filePath(QStringLiteral("second.zip"));
    writeBytes(second, sampleArchive());
    const QStringList secondNames { QStringLiteral("|readme.txt"), QStringLiteral("docs|guide.txt"),
        QStringLiteral("docs|测试.txt") };
    ZipListView list;
    QSignalSpy listed(&list, &ZipListView::listed);
    // Both the listing and the reading thread must be finished before processEvents delivers any
    // rows still queued, so stale rows from the first archive would show up in the check.
    const auto settled = [&] {
        // Until whatever the first listing still reads or shows has come and gone.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list.isListing() && !list.isReadingArchive(); }, 60000));
        QCoreApplication::processEvents();
    };

    // While the first archive is still being read.
    list.listArchive(first);
    // Called before the first read has finished; only one listed signal, for the second archive,
    // may follow.
    list.listArchive(second);
    settled();
    EXPECT_EQ(namesOf(list), secondNames);
    EXPECT_EQ(list.archive(), second);
    EXPECT_EQ(listed.size(), 1);

    // While the rows of the first are coming in.
    listed.clear();
    bool switched = false;
    // On the first rowsInserted of the first archive, the switch is queued rather than made inside
    // the model's signal. std::exchange makes it happen once.
    QObject::connect(list.model(), &QAbstractItemModel::rowsInserted, &list, [&] {
        if (!std::exchange(switched, true))
            QMetaObject::invokeMethod(
                &list, [&] { list.listArchive(second); }, Qt::QueuedConnection);
    });
    list.listArchive(first);
    settled();
    EXPECT_TRUE(switched);
    EXPECT_EQ(namesOf(list), secondNames);
    EXPECT_EQ(listed.size(), 1);
}

TEST(ZipViewer, CancellingAnExtractionStopsAtOnceAndLeavesNoTemporary)
{
    TestDir dir;
    const QString target = dir.createDir(QStringLiteral("target"));
    dir.createFile(QStringLiteral("target/a.txt"), "old a");
    const QString zip = dir.filePath(QStringLiteral("a.zip"));
    // a.txt already exists in the target, and big.bin is large enough that it cannot finish before
    // the cancel is noticed.
    writeBytes(zip, buildZip({ { "a.txt", "new a" }, { "big.bin", QByteArray(1024 * 1024, 'b') }, { "z.txt", "z" } }));
    ZipListView list;
    list.listArchive(zip);
    waitListed(list);
    list.setExtractAll(true);

    const ProgressDialogAtOnce atOnce;
    // The progress dialog and the question about a.txt come up in either order (the dialog may only be seen
    // once the question has gone); the extraction waits for the answer, so 取消 is clicked while it cannot
    // have gone further.
    QString banner;
    bool asked = false;
    const ModalDriver::Step progressOrQuestion = [&](QWidget* w) {
        if (auto* dialog = qobject_cast<ZipProgressDialog*>(w)) {
            banner = dialog->banner()->message();
            return;
        }
        ASSERT_NE(qobject_cast<OverwriteQuestionBox*>(w), nullptr) << w->metaObject()->className();
        asked = true;
        ZipProgressDialog* progress = shownProgressDialog();
        ASSERT_NE(progress, nullptr);
        banner = progress->banner()->message();
        // The cancel is clicked while the question is still open. Its button is disabled at once,
        // so a second cancel cannot follow.
        progress->cancelButton()->click();
        EXPECT_FALSE(progress->cancelButton()->isEnabled());
        // Answering the question lets a.txt be overwritten with "new a"; the extraction then stops
        // before big.bin.
        press(QStringLiteral("覆盖"))(w);
    };
    // The steps are: the confirmation, then the progress dialog and the overwrite question in
    // either order.
    ModalDriver driver({ press(QStringLiteral("是")), progressOrQuestion, progressOrQuestion });
    driver.allowUnusedSteps(1); // once cancelled, the dialog may close before the driver sees it again
    const QStringList done = list.extractEntries(target, true);
    EXPECT_TRUE(asked);
    EXPECT_EQ(banner, QStringLiteral("正在解压缩到：") + target);
    EXPECT_EQ(done, QStringList { target + QStringLiteral("/a.txt") });
    EXPECT_EQ(readBytes(target + QStringLiteral("/a.txt")), "new a");
    // The target holds only a.txt, with no partial big.bin and no temporary file beside it.
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
        QStringList { QStringLiteral("a.txt") });
    EXPECT_EQ(shownProgressDialog(), nullptr);
    EXPECT_FALSE(list.isBusy());
}

TEST(ZipViewer, CancellingAnAddLeavesTheArchiveAsItWas)
{
    TestDir dir;
    const QString zip = dir.filePath(QStringLiteral("sample.zip"));
    writeBytes(zip, sampleArchive());
    // Data that does not compress, so the add lasts long after its dialog has come up.
    QByteArray noise(64 * 1024 * 1024, '\0');
    // A fixed seed gives the same noise on every run. fillRange takes a count of quint32 words,
    // hence size / 4.
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    const QString file = dir.createFile(QStringLiteral("noise.bin"), noise);
    // The file on disk holds the noise, so the buffer's memory is released before the add.
    noise.clear();
    ZipViewer viewer;
    viewer.showFile(zip);
    ZipListView& list = *viewer.list();
    waitListed(list);

    const ProgressDialogAtOnce atOnce;
    bool actionsOffMeanwhile = false;
    {
        ModalDriver driver([&](QWidget* w) {
            auto* dialog = qobject_cast<ZipProgressDialog*>(w);
            ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
            EXPECT_EQ(dialog->banner()->message(), QStringLiteral("正在添加到：") + zip);
            // The add and extract actions are disabled while the add runs, and are expected to
            // come back afterwards.
            actionsOffMeanwhile = !viewer.addAction()->isEnabled() && !viewer.extractAction()->isEnabled();
            dialog->cancelButton()->click();
        });
        list.addFile(file);
    }
    EXPECT_TRUE(actionsOffMeanwhile);
    EXPECT_TRUE(viewer.addAction()->isEnabled());
    // The archive bytes equal the sample again, so the cancelled add left nothing of its partial
    // work in the file.
    EXPECT_EQ(readBytes(zip), sampleArchive());
    // Only the two original files remain in the folder, so no temporary archive is left beside
    // sample.zip.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
        (QStringList { QStringLiteral("noise.bin"), QStringLiteral("sample.zip") }));
    EXPECT_EQ(list.lastError(), 0); // a cancel is no archive error
}

} // namespace
