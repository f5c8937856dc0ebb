// The local pane on real folders, shown on the offscreen platform.
#include "filemanager/panes/folder_combo.h"
#include "filemanager/panes/folder_model.h"
#include "pane_test_helpers.h"
#include "support/modal_driver.h"
#include "support/open_recorder.h"
#include "ui/file_urls.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>

namespace {
// A double click as the window system delivers it: press, release, then the double-click event.
void doubleClick(QWidget* widget, const QPoint& at)
{
    // Each event carries the same point twice, in widget coordinates and mapped to the screen
    // through mapToGlobal, so every event in the sequence reports one consistent position.
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    // The four events go in the order the window system delivers a double click. The row gets one
    // press and release before the double-click event and a final release after it.
    for (QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
             QEvent::MouseButtonRelease }) {
        // On a release no button is still held, so the buttons argument is NoButton. On press and
        // double-click the left button is held.
        QMouseEvent event(type, local, global, Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers at once, so each event is handled before the next one is built.
        QApplication::sendEvent(widget, &event);
    }
}

// The pane gets a fixed size and is shown, so the views lay out their rows on the offscreen
// platform. Only then do visualRect, indexAt and header positions give real coordinates.
struct ShownPane {
    ShownPane()
    {
        pane.resize(420, 300);
        pane.show();
    }
    LocalPane pane;
};
} // namespace

TEST(LocalPane, ListsEverythingFoldersFirstInNaturalOrder)
{
    TestDir dir;
    dir.createFile("a10.txt");
    dir.createFile("a2.txt");
    dir.createFile(".hidden");
    dir.createDir("zdir");
    ShownPane shown;
    ASSERT_TRUE(showFolder(shown.pane, dir.path()));
    // Folders come before files whatever their names. Among the files the dot name sorts first,
    // and a2 precedes a10 because digit runs compare as numbers.
    EXPECT_EQ(shown.pane.displayNames(), QStringList({ "zdir", ".hidden", "a2.txt", "a10.txt" }));
    EXPECT_EQ(shown.pane.folder(), dir.path());
    auto* model = shown.pane.model();
    QStringList captions;
    // Collects the display captions of the columns in order. The expected list has four entries,
    // so the model must expose exactly four columns.
    for (int column = 0; column < model->columnCount(); ++column)
        captions.append(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    EXPECT_EQ(captions, QStringList({ "名称", "大小", "类型", "修改日期" }));
    auto* report = qobject_cast<PaneReportView*>(shown.pane.view());
    ASSERT_NE(report, nullptr);
    // Default widths of the report view's four sections, in pixels, in column order.
    EXPECT_EQ(report->header()->sectionSize(0), 150);
    EXPECT_EQ(report->header()->sectionSize(1), 60);
    EXPECT_EQ(report->header()->sectionSize(2), 80);
    EXPECT_EQ(report->header()->sectionSize(3), 120);
    // A folder has no size; an empty file is 0 KB.
    EXPECT_EQ(model->index(0, 1).data().toString(), QString());
    EXPECT_EQ(model->index(2, 1).data().toString(), QStringLiteral("0 KB"));
    // A folder that does not exist is refused, and the pane keeps showing the folder it had.
    EXPECT_FALSE(shown.pane.setFolder(dir.filePath("missing")));
    EXPECT_EQ(shown.pane.folder(), dir.path());
}

TEST(LocalPane, SizeHeaderClickedTwiceSortsByNumberThenReverses)
{
    TestDir dir;
    dir.createDir("folder");
    dir.createFile("big.bin", QByteArray(2000000, 'x')); // "1,954 KB", before "3 KB" as text
    dir.createFile("mid.bin", QByteArray(3000, 'x'));
    dir.createFile("small.bin", QByteArray(100, 'x'));
    ShownPane shown;
    ASSERT_TRUE(showFolder(shown.pane, dir.path()));
    auto* report = qobject_cast<PaneReportView*>(shown.pane.view());
    ASSERT_NE(report, nullptr);
    QHeaderView* header = report->header();
    // Aims 10 pixels inside the size section, at the header's vertical middle.
    // sectionViewportPosition gives the section's left edge in viewport coordinates, which is
    // where mouseClick must aim.
    const QPoint sizeHeader(header->sectionViewportPosition(1) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader);
    // The first click sorts ascending by byte count with the sizeless folder leading. The second
    // click reverses the whole list, so the folder then trails.
    EXPECT_EQ(shown.pane.displayNames(), QStringList({ "folder", "small.bin", "mid.bin", "big.bin" }));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader);
    EXPECT_EQ(shown.pane.displayNames(), QStringList({ "big.bin", "mid.bin", "small.bin", "folder" }));
    // The order stays after a re-read that brings a new file.
    dir.createFile("huge.bin", QByteArray(3000000, 'x'));
    ASSERT_TRUE(rereadAndWait(shown.pane));
    // huge.bin, at 3,000,000 bytes, lands above big.bin, at 2,000,000, in the descending order
    // kept from the second click.
    EXPECT_EQ(shown.pane.displayNames(), QStringList({ "huge.bin", "big.bin", "mid.bin", "small.bin", "folder" }));
    // A file that grows moves to its new place, and the current item goes with it.
    ASSERT_TRUE(shown.pane.focusName("small.bin", false));
    // 4,000,000 bytes now exceeds huge.bin, so small.bin must move from fourth place to first.
    writeBytes(dir.filePath("small.bin"), QByteArray(4000000, 'x'));
    ASSERT_TRUE(rereadAndWait(shown.pane));
    EXPECT_EQ(shown.pane.displayNames(), QStringList({ "small.bin", "huge.bin", "big.bin", "mid.bin", "folder" }));
    EXPECT_EQ(shown.pane.focusedPath(), dir.filePath("small.bin"));
    // 4,000,000 / 1024 is 3906.25; rounded up to a whole kilobyte with a thousands separator, that
    // gives 3,907 KB.
    EXPECT_EQ(shown.pane.model()->index(0, 1).data().toString(), QStringLiteral("3,907 KB"));
}

TEST(LocalPane, DoubleClickEntersFoldersOpensFilesAndZipFolders)
{
    TestDir dir;
    // This folder has an archive-like name, and the pane hands it over to be opened instead of
    // entering it.
    dir.createDir("archive.zip");
    dir.createDir("sub");
    dir.createFile("note.txt", "x");
    ShownPane shown;
    // The recorder collects the URLs the pane hands over for opening; each check reads its last
    // entry.
    OpenRecorder recorder;
    ASSERT_TRUE(showFolder(shown.pane, dir.path()));
    QSignalSpy shellRun(&shown.pane, &LocalPane::shellRun);
    QWidget* viewport = shown.pane.view()->viewport();

    doubleClick(viewport, rowCentre(shown.pane, "archive.zip"));
    EXPECT_EQ(shown.pane.folder(), dir.path()) << "a .zip folder must not be entered";
    // The archive folder gives one open request, and shellRun stays at zero for it.
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(localPathOfUrl(recorder.opened.last()), dir.filePath("archive.zip"));
    EXPECT_EQ(shellRun.count(), 0);

    doubleClick(viewport, rowCentre(shown.pane, "note.txt"));
    ASSERT_EQ(recorder.opened.size(), 2);
    EXPECT_EQ(localPathOfUrl(recorder.opened.last()), dir.filePath("note.txt"));
    ASSERT_EQ(shellRun.count(), 1);
    // The first shellRun argument is the folder with a trailing slash; the second is the full path
    // of the opened file.
    EXPECT_EQ(shellRun.first().at(0).toString(), dir.path() + "/");
    EXPECT_EQ(shellRun.first().at(1).toString(), dir.filePath("note.txt"));

    // The spy is made before the double click so it catches the listing that follows. folder()
    // changes at once, while the listing arrives later, hence the wait.
    QSignalSpy filled(&shown.pane, &LocalPane::listFilled);
    doubleClick(viewport, rowCentre(shown.pane, "sub"));
    EXPECT_EQ(shown.pane.folder(), dir.filePath("sub"));
    ASSERT_TRUE(filled.wait(10000));
}

TEST(LocalPane, KeysGoUpEnterReadAgainAndAskForProperties)
{
    TestDir dir;
    dir.createDir("inner");
    dir.createFile("other.txt");
    ShownPane shown;
    // The test starts inside inner so that Backspace has a parent folder to go to.
    ASSERT_TRUE(showFolder(shown.pane, dir.filePath("inner")));
    QAbstractItemView* view = shown.pane.view();
    view->setFocus();

    // One spy serves every listing in this test. Each wait returns on the next emission after the
    // call.
    QSignalSpy filled(&shown.pane, &LocalPane::listFilled);
    // Backspace goes up one folder, and folder() already reports the parent before the listing
    // ends.
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(shown.pane.folder(), dir.path());
    ASSERT_TRUE(filled.wait(10000));
    // Back in the parent, the folder we came from is the current item.
    EXPECT_EQ(shown.pane.focusedPath(), dir.filePath("inner"));

    dir.createFile("new.txt");
    // F5 re-reads the same folder, which picks up new.txt made on disk after the last listing.
    QTest::keyClick(view, Qt::Key_F5);
    ASSERT_TRUE(filled.wait(10000));
    EXPECT_TRUE(shown.pane.displayNames().contains("new.txt"));

    // F2 opens the name editor. Escape goes to the widget holding focus, which is that editor, and
    // closes it without renaming.
    QTest::keyClick(view, Qt::Key_F2);
    ASSERT_TRUE(shown.pane.isEditing());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(shown.pane.isEditing());

    QSignalSpy commands(&shown.pane, &LocalPane::commandRequested);
    // Alt+Return only asks the window for properties, so the folder must not change, unlike with
    // the plain Return below.
    QTest::keyClick(view, Qt::Key_Return, Qt::AltModifier);
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands.first().at(0).value<PaneCommand>(), PaneCommand::Properties);
    EXPECT_EQ(shown.pane.folder(), dir.path());

    // Return acts on the current item, inner, which became current on the way up, and enters it.
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(shown.pane.folder(), dir.filePath("inner"));
    ASSERT_TRUE(filled.wait(10000));
}

TEST(LocalPane, DeleteKeyLeavesTheSelectionToTheWindowsQuestion)
{
    TestDir dir;
    dir.createFile("keep.txt");
    dir.createFile("gone.txt", "bye");
    ShownPane shown;
    ASSERT_TRUE(showFolder(shown.pane, dir.path()));
    // gone.txt is made current so that Delete has an item to act on.
    ASSERT_TRUE(shown.pane.focusName("gone.txt", false));
    shown.pane.view()->setFocus();
    QSignalSpy commands(&shown.pane, &LocalPane::commandRequested);
    QTest::keyClick(shown.pane.view(), Qt::Key_Delete);
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands.first().at(0).value<PaneCommand>(), PaneCommand::Delete);
    // The pane itself trashes nothing: the window asks first.
    EXPECT_EQ(readBytes(dir.filePath("gone.txt")), "bye");
}

TEST(LocalPane, NameThatIsNotUtf8IsShownReadablyAndRenamedInPlace)
{
    TestDir dir;
    const QByteArray raw("\xb2\xe2\xca\xd4.txt"); // GBK for 测试.txt
    // The raw helper creates the name as exactly these bytes on disk.
    createRawFile(dir.path(), raw, "content");
    ShownPane shown;
    ASSERT_TRUE(showFolder(shown.pane, dir.path()));
    ASSERT_EQ(shown.pane.displayNames(), QStringList({ QStringLiteral("测试.txt") }));
    ASSERT_TRUE(shown.pane.focusName(QStringLiteral("测试.txt"), false));
    // The focused path converts back to the exact bytes on disk, so any operation on it reaches
    // the file with the raw name.
    EXPECT_EQ(nameToBytes(shown.pane.focusedPath()), nameToBytes(dir.path()) + '/' + raw);

    shown.pane.startRename();
    ASSERT_TRUE(shown.pane.isEditing());
    auto* editor = shown.pane.view()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // The editor shows the readable form of the name, not the raw bytes.
    EXPECT_EQ(editor->text(), QStringLiteral("测试.txt"));
    editor->setText(QStringLiteral("已改名.txt"));
    QSignalSpy filled(&shown.pane, &LocalPane::listFilled);
    // Return commits the rename. The pane re-reads afterwards, so listFilled marks the end.
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(filled.wait(10000));
    // The old byte name is gone, and the content now sits under the new name.
    EXPECT_FALSE(rawExists(dir.path(), raw));
    EXPECT_EQ(readBytes(dir.filePath(QStringLiteral("已改名.txt"))), "content");
    EXPECT_EQ(shown.pane.displayNames(), QStringList({ QStringLiteral("已改名.txt") }));
    EXPECT_EQ(shown.pane.focusedPath(), dir.filePath(QStringLiteral("已改名.txt")));
}

TEST(LocalPane, RenameOntoAnExistingNameFailsWithAMessage)
{
    TestDir dir;
    dir.createFile("a.txt", "a");
    dir.createFile("b.txt", "b");
    ShownPane shown;
    ASSERT_TRUE(showFolder(shown.pane, dir.path()));
    // Passing true also starts the rename, so a line editor exists at once.
    ASSERT_TRUE(shown.pane.focusName("a.txt", true));
    auto* editor = shown.pane.view()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("b.txt");
    QString message;
    // The driver takes the next modal widget. It records the text if the widget is a message box,
    // or an empty string otherwise, and closes it so the test can go on.
    ModalDriver driver([&](QWidget* box) {
        message = qobject_cast<QMessageBox*>(box) ? qobject_cast<QMessageBox*>(box)->text() : QString();
        box->close();
    });
    QSignalSpy filled(&shown.pane, &LocalPane::listFilled);
    QTest::keyClick(editor, Qt::Key_Return);
    // Both must happen: the error box was handled and the pane re-read afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.acted() && filled.count() > 0; }, 10000));
    EXPECT_EQ(message, QStringLiteral("Rename to b.txt failed"));
    // Neither file changed, so nothing was overwritten by the failed rename.
    EXPECT_EQ(readBytes(dir.filePath("a.txt")), "a");
    EXPECT_EQ(readBytes(dir.filePath("b.txt")), "b");
    EXPECT_EQ(shown.pane.displayNames(), QStringList({ "a.txt", "b.txt" }));
}

TEST(LocalPane, RereadKeepsSelectionCurrentItemAndScrollPlace)
{
    TestDir dir;
    // Three-digit zero padding makes text order match numeric order, so each fNNN sits at row NNN
    // before the change.
    for (int i = 0; i < 200; ++i)
        dir.createFile(QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0')));
    dir.createFile("zz-old.txt");
    ShownPane shown;
    ASSERT_TRUE(showFolder(shown.pane, dir.path()));
    QAbstractItemView* view = shown.pane.view();
    auto* model = shown.pane.model();
    // f150 becomes current and selected. Then f151 is added to the selection and made current
    // without touching the selection, which gives two selected rows with f151 current.
    ASSERT_TRUE(shown.pane.focusName("f150.txt", false));
    view->selectionModel()->select(model->index(151, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->setCurrentIndex(model->index(151, 0), QItemSelectionModel::NoUpdate);
    // Row 120 at the top of the viewport is the scroll place the re-read must keep.
    view->scrollTo(model->index(120, 0), QAbstractItemView::PositionAtTop);
    ASSERT_EQ(view->indexAt(QPoint(2, 2)).data().toString(), "f120.txt");

    // Another program adds a file that sorts first and removes one: the rows move, the names stay.
    dir.createFile("a-new.txt");
    ASSERT_TRUE(QFile::remove(dir.filePath("zz-old.txt")));
    // The spies tell an incremental update from a model reset, and the test rules the reset out.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removes(model, &QAbstractItemModel::rowsRemoved);
    ASSERT_TRUE(rereadAndWait(shown.pane));
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserts.count(), 1);
    // rowsInserted carries parent, first and last rows. Both being 0 means one row was inserted at
    // the top, where a-new.txt sorts.
    EXPECT_EQ(inserts.first().at(1).toInt(), 0);
    EXPECT_EQ(inserts.first().at(2).toInt(), 0);
    // The single removal is zz-old.txt at the end of the list.
    EXPECT_EQ(removes.count(), 1);
    EXPECT_EQ(shown.pane.selectedPaths(), QStringList({ dir.filePath("f150.txt"), dir.filePath("f151.txt") }));
    EXPECT_EQ(shown.pane.focusedPath(), dir.filePath("f151.txt"));
    // Every f row moved down by one, yet f120 is still the row at the viewport's top left.
    EXPECT_EQ(view->indexAt(QPoint(2, 2)).data().toString(), "f120.txt");
}

TEST(LocalPane, ViewStylesShareSelectionAndColumnWidths)
{
    TestDir dir;
    dir.createFile("one.txt");
    dir.createFile("two.txt");
    ShownPane shown;
    ASSERT_TRUE(showFolder(shown.pane, dir.path()));
    auto* report = qobject_cast<PaneReportView*>(shown.pane.view());
    ASSERT_NE(report, nullptr);
    // A hand-set width of 222, to check that the report header keeps it across view switches.
    report->header()->resizeSection(0, 222);
    ASSERT_TRUE(shown.pane.focusName("two.txt", false));
    // The three other styles all show a list view, and the same selection carries through each
    // switch.
    for (ViewStyle style : { ViewStyle::LargeIcons, ViewStyle::SmallIcons, ViewStyle::List }) {
        shown.pane.setViewStyle(style);
        EXPECT_NE(qobject_cast<QListView*>(shown.pane.view()), nullptr);
        EXPECT_TRUE(shown.pane.view()->isVisible());
        EXPECT_EQ(shown.pane.selectedPaths(), QStringList({ dir.filePath("two.txt") }));
    }
    // With two.txt selected among two rows, inverting leaves one.txt alone selected.
    shown.pane.invertSelection();
    EXPECT_EQ(shown.pane.selectedPaths(), QStringList({ dir.filePath("one.txt") }));
    shown.pane.setViewStyle(ViewStyle::Report);
    // Going back to Report gives the same view object, so its header still has the 222 width.
    EXPECT_EQ(shown.pane.view(), report);
    EXPECT_EQ(report->header()->sectionSize(0), 222);
    EXPECT_EQ(shown.pane.selectedPaths(), QStringList({ dir.filePath("one.txt") }));

    // Cut items are ghosted until the next re-read.
    shown.pane.setCutPaths({ dir.filePath("one.txt") });
    auto* model = shown.pane.model();
    // Row 0 is one.txt and row 1 is two.txt; only the cut row has a foreground value.
    EXPECT_TRUE(model->index(0, 0).data(Qt::ForegroundRole).isValid());
    EXPECT_FALSE(model->index(1, 0).data(Qt::ForegroundRole).isValid());
    ASSERT_TRUE(rereadAndWait(shown.pane));
    EXPECT_FALSE(model->index(0, 0).data(Qt::ForegroundRole).isValid());
}

TEST(LocalPane, ASlowListingShowsAnEarlyPartThenTheWhole)
{
    TestDir dir;
    for (int i = 0; i < 1000; ++i)
        dir.createFile(QStringLiteral("n%1").arg(i));
    // The threshold is a static FolderLister setting, so it is saved here and restored once the
    // listing ends.
    const int saved = FolderLister::partialAfterMs();
    FolderLister::setPartialAfterMs(0); // every listing counts as slow
    ShownPane shown;
    int rowsAtFirstInsert = -1;
    // Records the row count at the first insertion only. A value between 0 and 1000 shows an early
    // part came before the whole.
    QObject::connect(shown.pane.model(), &QAbstractItemModel::rowsInserted, [&] {
        if (rowsAtFirstInsert < 0)
            rowsAtFirstInsert = shown.pane.model()->rowCount();
    });
    QSignalSpy filled(&shown.pane, &LocalPane::listFilled);
    ASSERT_TRUE(shown.pane.setFolder(dir.path()));
    ASSERT_TRUE(filled.wait(10000));
    FolderLister::setPartialAfterMs(saved);
    EXPECT_GT(rowsAtFirstInsert, 0);
    EXPECT_LT(rowsAtFirstInsert, 1000);
    EXPECT_EQ(shown.pane.model()->rowCount(), 1000);
    // Even with an early part shown, listFilled comes only once, at the end.
    EXPECT_EQ(filled.count(), 1);
    // Natural order puts n2 right after n1, not n10.
    EXPECT_EQ(shown.pane.displayNames().mid(0, 3), QStringList({ "n0", "n1", "n2" }));
}

TEST(LocalPane, ComboNavigatesOrShowsThePathErrorAndStays)
{
    TestDir dir;
    dir.createDir("target");
    ShownPane shown;
    ASSERT_TRUE(showFolder(shown.pane, dir.path()));
    FolderCombo* combo = shown.pane.combo();
    EXPECT_EQ(combo->maxVisibleItems(), 15);
    // findData looks up the folder stored as item data. The drop-down therefore holds the current
    // folder and its ancestors up to the root.
    EXPECT_GE(combo->findData(dir.path()), 0) << "the current folder is in the drop-down";
    EXPECT_GE(combo->findData(QStringLiteral("/")), 0) << "so are its ancestors";

    QString message;
    {
        // The block limits the driver's lifetime to this one step.
        ModalDriver driver([&](QWidget* box) {
            message = qobject_cast<QMessageBox*>(box) ? qobject_cast<QMessageBox*>(box)->text() : QString();
            box->close();
        });
        // Enter on a missing folder shows an error box. The pane stays where it was, and the
        // combo's text returns to the current folder.
        combo->setEditText(dir.filePath("no such folder"));
        QTest::keyClick(combo, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return driver.acted(); }, 10000));
    }
    EXPECT_EQ(message, QStringLiteral("Error setting path: \"%1\"").arg(dir.filePath("no such folder")));
    EXPECT_EQ(shown.pane.folder(), dir.path());
    EXPECT_EQ(combo->currentText(), dir.path());

    QSignalSpy entered(&shown.pane, &LocalPane::entered);
    QSignalSpy filled(&shown.pane, &LocalPane::listFilled);
    // A relative name is taken against the current folder, so target leads into the child folder
    // and emits entered once.
    combo->setEditText("target");
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(shown.pane.folder(), dir.filePath("target"));
    EXPECT_EQ(entered.count(), 1);
    ASSERT_TRUE(filled.wait(10000));
}

TEST(LocalPane, DragCarriesRawBytesAndDropsNameTheirTarget)
{
    TestDir dir;
    const QByteArray raw("\xb2\xe2\xca\xd4.txt");
    createRawFile(dir.path(), raw);
    dir.createDir("box");
    ShownPane shown;
    ASSERT_TRUE(showFolder(shown.pane, dir.path()));
    auto* model = shown.pane.model();
    // The expected path is built from bytes, so it keeps the non-UTF-8 name exactly as the pane
    // reports it.
    const QString rawPath = nameFromBytes(nameToBytes(dir.path()) + '/' + raw);
    const int rawRow = model->rowOfName(nameFromBytes(raw));
    ASSERT_GE(rawRow, 0);
    // Two cells of the same row yield one URL: the drag data holds one entry per row.
    std::unique_ptr<QMimeData> drag(model->mimeData({ model->index(rawRow, 0), model->index(rawRow, 1) }));
    ASSERT_TRUE(drag);
    ASSERT_EQ(drag->urls().size(), 1);
    // The URL percent-encodes the raw name bytes, so the escapes at its end are those bytes.
    EXPECT_TRUE(drag->urls().first().toEncoded().endsWith("/%B2%E2%CA%D4.txt"))
        << drag->urls().first().toEncoded().toStdString();
    EXPECT_EQ(localPathsOfUrls(drag->urls()), QStringList({ rawPath }));

    QSignalSpy dropped(&shown.pane, &LocalPane::filesDropped);
    QWidget* viewport = shown.pane.view()->viewport();
    // Each case gives a drop point, the modifiers, the folder the drop should name and the action
    // expected. Dropping on the box row names that folder; Shift turns copy into move; a point
    // near the bottom, below the rows, names the pane's own folder.
    const struct {
        QPoint at;
        Qt::KeyboardModifiers modifiers;
        QString target;
        Qt::DropAction action;
    } cases[] = {
        { rowCentre(shown.pane, "box"), Qt::NoModifier, dir.filePath("box"), Qt::CopyAction },
        { rowCentre(shown.pane, "box"), Qt::ShiftModifier, dir.filePath("box"), Qt::MoveAction },
        { QPoint(20, viewport->height() - 5), Qt::NoModifier, dir.path(), Qt::CopyAction },
    };
    for (const auto& c : cases) {
        dropped.clear();
        // Qt hands a drop only to the widget that accepted the drag's entry.
        QDragEnterEvent enter(c.at, Qt::CopyAction | Qt::MoveAction, drag.get(), Qt::LeftButton, c.modifiers);
        QApplication::sendEvent(viewport, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(c.at, Qt::CopyAction | Qt::MoveAction, drag.get(), Qt::LeftButton, c.modifiers);
        QApplication::sendEvent(viewport, &drop);
        ASSERT_EQ(dropped.count(), 1) << c.target.toStdString();
        EXPECT_EQ(dropped.first().at(0).toStringList(), QStringList({ rawPath }));
        EXPECT_EQ(dropped.first().at(1).toString(), c.target);
        EXPECT_EQ(dropped.first().at(2).value<Qt::DropAction>(), c.action);
    }
    ::unlink(nameToBytes(rawPath).constData()); // QTemporaryDir cannot remove a name that is not UTF-8
}

TEST(LocalPane, ContextMenuOffersTheCommandsThenReportsTheRun)
{
    TestDir dir;
    dir.createFile("item.txt");
    ShownPane shown;
    ASSERT_TRUE(showFolder(shown.pane, dir.path()));
    ASSERT_TRUE(shown.pane.focusName("item.txt", false));
    QSignalSpy commands(&shown.pane, &LocalPane::commandRequested);
    QSignalSpy shellRun(&shown.pane, &LocalPane::shellRun);
    QStringList captions;
    // showContextMenu returns only after the menu closes, so the menu is driven from a zero-delay
    // timer that fires inside its loop.
    QTimer::singleShot(0, [&] {
        // Waits for the popup to appear. If none appears, the lambda returns and the caption check
        // below fails.
        QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                captions.append(action->text());
        }
        // The copy entry is made active by its text, and Return then triggers it.
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("复制"))
                menu->setActiveAction(action);
        }
        QTest::keyClick(menu, Qt::Key_Return);
    });
    shown.pane.showContextMenu(shown.pane.mapToGlobal(QPoint(50, 50)));
    // Eight entries in this order, with the separators left out.
    EXPECT_EQ(captions, QStringList({ "打开", "打开方式…", "剪切", "复制", "粘贴", "删除", "重命名", "属性" }));
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands.first().at(0).value<PaneCommand>(), PaneCommand::Copy);
    // Choosing the entry also reports a shellRun whose second argument is the item's path.
    ASSERT_EQ(shellRun.count(), 1);
    EXPECT_EQ(shellRun.first().at(1).toString(), dir.filePath("item.txt"));
}
