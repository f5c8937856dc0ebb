/*
 * Lays out an up button, the folder combo and a stack with a report view and an icon view, which
 * share one FolderModel and one selection model, so either view shows the same rows and selection.
 * Navigation goes through setFolder, which normalises the path and opens it as a directory before
 * the model and the combo get it. The model lists asynchronously: afterFill then makes a
 * remembered raw name current, and rememberAnchor/restoreAnchor keep the top row in place across a
 * merge. Keys, context menu and drops arrive from the views through the PaneViewHost overrides,
 * and work on the selection is handed to the window as commandRequested.
 */
#include "filemanager/panes/local_pane.h"

#include "filemanager/panes/folder_combo.h"
#include "filemanager/panes/folder_model.h"
#include "platform/unique_fd.h"
#include "ui/desktop.h"
#include "ui/file_urls.h"
#include "util/native_name.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Starting header section widths, applied by column index in the constructor.
constexpr int kRememberedWidths[] = { 150, 60, 80, 120, 120 };

// Example: "/home/a/../b/" becomes "/home/b"; "/" stays "/", because the loop stops at one
// character.
QString normalFolder(const QString& path)
{
    QString clean = QDir::cleanPath(path);
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    return clean;
}

// Only absolute paths pass, and only if open() with O_DIRECTORY succeeds on the path's own bytes,
// so a file, a missing path or an unreadable folder all fail.
bool canOpenFolder(const QString& path)
{
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return false;
    UniqueFd fd(::open(nameToBytes(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid();
}

// Starts program with the one argument, detached (a grandchild, so nothing is left to reap), passing the
// argument's own bytes.
bool startDetached(const QByteArray& program, const QByteArray& argument)
{
    // argv points into the caller's byte arrays, which outlive the fork, so the child only has to
    // exec.
    const char* argv[] = { program.constData(), argument.constData(), nullptr };
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    // The child starts a new session and forks the grandchild that runs the program, then exits at
    // once, so the waitpid below returns quickly and the grandchild is left to another parent.
    if (child == 0) {
        ::setsid();
        if (::fork() == 0) {
            ::execvp(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // True only when the intermediate child exited with 0; whether the grandchild's exec worked is
    // not reported here.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

LocalPane::LocalPane(QWidget* parent)
    : QWidget(parent)
{
    m_model = new FolderModel(this);
    m_up = new QToolButton(this);
    m_up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    m_up->setToolTip(QStringLiteral("向上"));
    m_up->setAutoRaise(true);
    m_combo = new FolderCombo(this);
    m_stack = new QStackedWidget(this);
    m_report = new PaneReportView(this, m_stack);
    m_icons = new PaneIconView(this, m_stack);
    m_report->setModel(m_model);
    m_icons->setModel(m_model);
    // The icon view uses the report's selection model, so selection and current row survive a
    // change of view style and currentRow reads one model in either style.
    m_icons->setSelectionModel(m_report->selectionModel());
    m_stack->addWidget(m_report);
    m_stack->addWidget(m_icons);
    for (int column = 0; column < m_model->columnCount(); ++column)
        m_report->header()->resizeSection(column, kRememberedWidths[column]);
    m_report->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    connect(m_up, &QToolButton::clicked, this, &LocalPane::goUp);
    connect(m_combo, &FolderCombo::pathEntered, this, &LocalPane::navigateFromCombo);
    // sortState().column is signed and 1-based: -2 means the second column, descending, so the
    // indicator goes on section 1 with DescendingOrder.
    connect(m_report->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        m_model->clickColumn(column);
        const int sorted = m_model->sortState().column;
        m_report->header()->setSortIndicatorShown(true);
        m_report->header()->setSortIndicator(
            std::abs(sorted) - 1, sorted < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
    for (QAbstractItemView* view :
        { static_cast<QAbstractItemView*>(m_report), static_cast<QAbstractItemView*>(m_icons) }) {
        connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
            if (index.isValid())
                openRow(index.row(), true);
        });
        // A click chooses the focused item even when it does not move the focus.
        connect(view, &QAbstractItemView::clicked, this, &LocalPane::chooseFocused);
    }
    connect(m_model, &FolderModel::listFilled, this, &LocalPane::afterFill);
    connect(m_model, &FolderModel::aboutToMerge, this, &LocalPane::rememberAnchor);
    connect(m_model, &FolderModel::merged, this, &LocalPane::restoreAnchor);
    // Kept as a raw name so afterFill can make the renamed item current once the re-listing ends.
    connect(m_model, &FolderModel::renamed, this, [this](const QString& newName) { m_focusAfterFill = newName; });
    connect(m_model, &FolderModel::renameFailed, this, [](const QString& newName) {
        // Not from inside the editor's commit: the box gets an event loop of its own.
        QTimer::singleShot(
            0, [newName] { ShowErrorBox(QStringLiteral("Rename to %1 failed").arg(displayName(newName))); });
    });

    setFocusProxy(m_report);
    // Starts on the desktop folder; if that cannot be opened, the home folder is tried.
    const QString desktop = SpecialFolderPath(this, SpecialFolder::Desktop);
    if (!setFolder(desktop))
        setFolder(QDir::homePath());
}

LocalPane::~LocalPane() = default;

QString LocalPane::folder() const
{
    return m_model->folder();
}

bool LocalPane::setFolder(const QString& path)
{
    // The path is normalised before the probe, so the model and combo always get the form folder()
    // promises.
    const QString folder = normalFolder(path);
    if (!canOpenFolder(folder))
        return false;
    m_model->setFolder(folder);
    m_combo->setFolder(folder);
    return true;
}

// Example: "/home/user" gives slash 5, parent "/home", and "user" is focused after the fill;
// "/bin" gives slash 0, so the parent is "/". Nothing happens at the root.
void LocalPane::goUp()
{
    const QString current = folder();
    if (current.isEmpty() || current == QLatin1String("/"))
        return;
    const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash <= 0 ? QStringLiteral("/") : current.left(slash);
    if (setFolder(parent))
        m_focusAfterFill = current.mid(slash + 1);
}

void LocalPane::reread()
{
    m_model->reread();
}

bool LocalPane::isListing() const
{
    return m_model->isListing();
}

QStringList LocalPane::selectedPaths() const
{
    QList<int> rows;
    // selectedRows returns rows in the order they were selected; sorting gives list order.
    for (const QModelIndex& index : m_report->selectionModel()->selectedRows(0))
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    QStringList paths;
    for (int row : std::as_const(rows))
        paths.append(m_model->pathOf(row));
    return paths;
}

int LocalPane::currentRow() const
{
    // Read from the report's selection model, which both views share.
    const QModelIndex current = m_report->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

QString LocalPane::focusedPath() const
{
    const int row = currentRow();
    return row < 0 ? QString() : m_model->pathOf(row);
}

QStringList LocalPane::displayNames() const
{
    QStringList names;
    names.reserve(m_model->rowCount());
    for (int row = 0; row < m_model->rowCount(); ++row)
        names.append(m_model->data(m_model->index(row, 0), Qt::DisplayRole).toString());
    return names;
}

bool LocalPane::focusName(const QString& displayName, bool startEditing)
{
    // Looks up by display name, unlike afterFill and restoreAnchor, which look up by raw name.
    const int row = m_model->rowOfDisplayName(displayName);
    if (row < 0)
        return false;
    const QModelIndex index = m_model->index(row, 0);
    m_report->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view()->scrollTo(index);
    if (startEditing)
        view()->edit(index);
    return true;
}

void LocalPane::startRename()
{
    const int row = currentRow();
    if (row >= 0)
        view()->edit(m_model->index(row, 0));
}

bool LocalPane::isEditing() const
{
    return m_style == ViewStyle::Report ? m_report->isEditing() : m_icons->isEditing();
}

void LocalPane::selectAll()
{
    view()->selectAll();
}

void LocalPane::invertSelection()
{
    if (m_model->rowCount() == 0)
        return;
    // A range over column 0 with the Rows flag toggles whole rows; an empty list returns first
    // because row -1 has no index.
    const QItemSelection all(m_model->index(0, 0), m_model->index(m_model->rowCount() - 1, 0));
    m_report->selectionModel()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

void LocalPane::setViewStyle(ViewStyle style)
{
    m_style = style;
    const bool hadFocus = view()->hasFocus();
    if (style == ViewStyle::Report) {
        m_stack->setCurrentWidget(m_report);
    } else {
        m_icons->applyStyle(style);
        m_stack->setCurrentWidget(m_icons);
    }
    // The proxy follows the visible view, so focusing the pane focuses the view on show.
    setFocusProxy(view());
    if (hadFocus)
        view()->setFocus();
}

void LocalPane::setCutPaths(const QStringList& paths)
{
    QSet<QString> names;
    // Only direct children of the current folder are ghosted. Example: in "/home/u" the prefix is
    // "/home/u/"; "/home/u/a.txt" gives "a.txt", while "/home/u/d/x" is skipped because a slash
    // remains.
    const QString prefix = folder() == QLatin1String("/") ? folder() : folder() + QLatin1Char('/');
    for (const QString& path : paths) {
        if (path.startsWith(prefix) && !path.mid(prefix.size()).contains(QLatin1Char('/')))
            names.insert(path.mid(prefix.size()));
    }
    m_model->setCutNames(names);
}

QAbstractItemView* LocalPane::view() const
{
    return m_style == ViewStyle::Report ? static_cast<QAbstractItemView*>(m_report) : m_icons;
}

QWidget* LocalPane::upButton() const
{
    return m_up;
}

QString LocalPane::workDir() const
{
    // Always ends in "/", as shellRun requires.
    return folder() == QLatin1String("/") ? folder() : folder() + QLatin1Char('/');
}

void LocalPane::openRow(int row, bool byDoubleClick)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const PaneItem item = m_model->item(row);
    const QString path = m_model->pathOf(row);
    // A folder that setFolder cannot open is silently not entered.
    if (item.folder) {
        // A zip archive the system shows as a folder is opened by its application, not entered.
        if (byDoubleClick && item.name.toLower().endsWith(QLatin1String(".zip"))) {
            QDesktopServices::openUrl(localFileUrl(path));
            return;
        }
        setFolder(path);
        return;
    }
    QDesktopServices::openUrl(localFileUrl(path));
    // Only a double-click also emits shellRun; Enter and the menu's open do not.
    if (byDoubleClick)
        emit shellRun(workDir(), path);
}

void LocalPane::openWith(int row)
{
    // The dialog starts in /usr/bin; both names go to startDetached as raw bytes, and its result
    // is not checked.
    const QString program = QFileDialog::getOpenFileName(this, QStringLiteral("打开方式"), QStringLiteral("/usr/bin"));
    if (program.isEmpty())
        return;
    startDetached(nameToBytes(program), nameToBytes(m_model->pathOf(row)));
}

void LocalPane::navigateFromCombo(const QString& text, const QString& path)
{
    if (path == folder())
        return;
    // On failure the error shows the text as typed, and the combo goes back to its earlier text.
    if (path.isEmpty() || !setFolder(path)) {
        ShowErrorBox(QStringLiteral("Error setting path: \"%1\"").arg(text));
        m_combo->restoreText();
        return;
    }
    emit entered();
}

void LocalPane::afterFill()
{
    if (!m_focusAfterFill.isEmpty()) {
        const int row = m_model->rowOfName(m_focusAfterFill);
        // Cleared before use, so a later fill (a re-read, say) does not move the focus again.
        m_focusAfterFill.clear();
        if (row >= 0) {
            const QModelIndex index = m_model->index(row, 0);
            m_report->selectionModel()->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            view()->scrollTo(index);
        }
    }
    emit listFilled();
}

void LocalPane::rememberAnchor()
{
    // The item at the view's top-left corner; row 0 is not remembered, so a list scrolled to the
    // top stays at the top and shows items merged in above.
    const QModelIndex top = view()->indexAt(QPoint(2, 2));
    m_anchor = top.isValid() && top.row() > 0 ? m_model->item(top.row()).name : QString();
}

void LocalPane::restoreAnchor()
{
    if (m_anchor.isEmpty())
        return;
    const int row = m_model->rowOfName(m_anchor);
    m_anchor.clear();
    if (row >= 0)
        view()->scrollTo(m_model->index(row, 0), QAbstractItemView::PositionAtTop);
}

void LocalPane::chooseFocused()
{
    if (const QString path = focusedPath(); !path.isEmpty())
        emit fileChosen(path);
}

void LocalPane::paneKeyRelease(QAbstractItemView*, QKeyEvent* event)
{
    // A held key repeats as press and release pairs marked as repeats; only letting it go counts.
    if (event->isAutoRepeat())
        return;
    // Only arrow keys count; a release of other keys chooses nothing.
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        chooseFocused();
        break;
    default:
        break;
    }
}

bool LocalPane::paneKeyPress(QAbstractItemView*, QKeyEvent* event)
{
    // While an editor is open, false leaves every key to it; true below means the key was handled.
    if (isEditing())
        return false;
    const bool alt = event->modifiers() & Qt::AltModifier;
    switch (event->key()) {
    case Qt::Key_Backspace:
        goUp();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (alt)
            emit commandRequested(PaneCommand::Properties);
        else
            openRow(currentRow(), false);
        return true;
    case Qt::Key_Delete:
        // The window asks before anything goes to the trash, as the menu's delete does.
        emit commandRequested(PaneCommand::Delete);
        return true;
    case Qt::Key_F2:
        startRename();
        return true;
    case Qt::Key_F5:
        reread();
        return true;
    default:
        return false;
    }
}

void LocalPane::paneContextMenu(QAbstractItemView*, const QPoint& globalPos)
{
    showContextMenu(globalPos);
}

void LocalPane::showContextMenu(const QPoint& globalPos)
{
    const int row = currentRow();
    // No menu without both a current row and a selection; the menu acts on the current row's path.
    if (row < 0 || selectedPaths().isEmpty())
        return;
    const QString path = m_model->pathOf(row);
    QMenu menu(this);
    QAction* open = menu.addAction(QStringLiteral("打开"));
    QAction* openWith = menu.addAction(QStringLiteral("打开方式…"));
    menu.addSeparator();
    QAction* cut = menu.addAction(QStringLiteral("剪切"));
    QAction* copy = menu.addAction(QStringLiteral("复制"));
    QAction* paste = menu.addAction(QStringLiteral("粘贴"));
    menu.addSeparator();
    QAction* remove = menu.addAction(QStringLiteral("删除"));
    QAction* rename = menu.addAction(QStringLiteral("重命名"));
    menu.addSeparator();
    QAction* properties = menu.addAction(QStringLiteral("属性"));
    QAction* chosen = menu.exec(globalPos);
    if (chosen == open)
        openRow(row, false);
    else if (chosen == openWith)
        this->openWith(row);
    else if (chosen == cut)
        emit commandRequested(PaneCommand::Cut);
    else if (chosen == copy)
        emit commandRequested(PaneCommand::Copy);
    else if (chosen == paste)
        emit commandRequested(PaneCommand::Paste);
    else if (chosen == remove)
        emit commandRequested(PaneCommand::Delete);
    else if (chosen == rename)
        startRename();
    else if (chosen == properties)
        emit commandRequested(PaneCommand::Properties);
    // Emitted whatever the menu returned, even when nothing was chosen. Example: "/home/u/a.txt"
    // gives work folder "/home/u/".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    emit shellRun(path.left(slash + 1), path);
}

void LocalPane::paneDragMove(QAbstractItemView*, QDropEvent* event)
{
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    // Shift asks for a move, anything else a copy; the drag source must allow the chosen action,
    // or the drop is refused.
    const Qt::DropAction action = (event->modifiers() & Qt::ShiftModifier) ? Qt::MoveAction : Qt::CopyAction;
    if (!(event->possibleActions() & action)) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void LocalPane::paneDrop(QAbstractItemView* view, QDropEvent* event)
{
    const QStringList paths = localPathsOfUrls(event->mimeData()->urls());
    const Qt::DropAction action = (event->modifiers() & Qt::ShiftModifier) ? Qt::MoveAction : Qt::CopyAction;
    if (paths.isEmpty() || !(event->possibleActions() & action)) {
        event->ignore();
        return;
    }
    QString target = folder();
    const QModelIndex at = view->indexAt(event->position().toPoint());
    // Dropped on a folder row, the items go into that folder; elsewhere into the shown folder.
    if (at.isValid() && m_model->item(at.row()).folder)
        target = m_model->pathOf(at.row());
    if (paths.contains(target)) {
        event->ignore(); // a folder onto itself
        return;
    }
    event->setDropAction(action);
    event->accept();
    emit filesDropped(paths, target, action);
}

void LocalPane::paneFocusIn()
{
    emit entered();
}

void LocalPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Fixed layout: with width 400 the combo spans x 32 to 384, and the list fills everything
    // below y 28.
    m_up->setGeometry(4, 3, 24, 24);
    m_combo->setGeometry(32, 3, std::max(0, width() - 48), 22);
    m_stack->setGeometry(0, 28, width(), std::max(0, height() - 28));
}
