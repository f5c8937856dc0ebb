/*
 * The tray monitor's main window: a task list above tabs of run records and log, with menus, a
 * toolbar and a tray menu over the same actions. MonitorModel holds the rows, log and records
 * shown here, and its signals refill or update the views, while the window pushes back row
 * selection and whether it is visible. Task loading waits for the first show. Log and records are
 * loaded only while the window is visible and are dropped whenever it hides to the tray or
 * minimises. The constructor starts monitoring and then queues a hide, so the program settles in
 * the tray.
 */
#include "monitor_window.h"

#include "about_box.h"
#include "engine/runner.h"
#include "monitor/model/schedule.h"
#include "ui/desktop.h"
#include "ui/task_dialog.h"
#include "ui/framed_dialog.h"
#include "util/gbk.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

namespace {
// The first maxBytes of a text as the tray shows it (GBK), cut at a character boundary.
QString cutToBytes(const QString& text, int maxBytes)
{
    const QByteArray bytes = toGbk(text);
    return fromGbk(QByteArrayView(bytes).first(gbkPrefixLength(bytes, maxBytes)));
}
} // namespace

MonitorWindow::MonitorWindow(MonitorModel::Clock clock, QWidget* parent)
    : QMainWindow(parent)
    , m_model([this](const BackupTask& task) { RunBackupTask(m_sink.get(), task); }, std::move(clock))
    , m_sink(std::make_unique<ModelSink>(&m_model))
{
    setWindowTitle(QStringLiteral("自动备份"));
    setWindowIcon(style()->standardIcon(QStyle::SP_DriveHDIcon));
    resize(708, 447);
    createActions();
    createMenusAndToolBar();
    createViews();
    createTray();

    // All connections are made before startMonitoring, so any monitoringChanged it emits reaches
    // the start and stop actions.
    connect(&m_model, &MonitorModel::rowsReset, this, &MonitorWindow::refillRows);
    connect(&m_model, &MonitorModel::rowChanged, this, &MonitorWindow::fillRow);
    connect(&m_model, &MonitorModel::lineAdded, m_logView, &QPlainTextEdit::appendPlainText);
    connect(&m_model, &MonitorModel::logReset, this, [this] {
        m_logView->setPlainText(m_model.logLines().join(QLatin1Char('\n')));
        m_logView->moveCursor(QTextCursor::End); // the newest lines are the ones to see
    });
    connect(&m_model, &MonitorModel::recordsChanged, this, &MonitorWindow::refillRecords);
    connect(&m_model, &MonitorModel::balloon, this, &MonitorWindow::ShowTrayBalloon);
    // A failed save is reported through this signal, and the save-log and clear-log actions show
    // the text it leaves.
    connect(&m_model, &MonitorModel::saveFailed, this, [this](const QString& text) { m_lastSaveError = text; });
    connect(&m_model, &MonitorModel::monitoringChanged, this, [this](bool on) {
        m_startMonitoringAction->setEnabled(!on);
        m_stopMonitoringAction->setEnabled(on);
    });

    m_model.startMonitoring();
    // Once the window has been shown and has loaded its lists, it goes to the tray.
    QMetaObject::invokeMethod(this, &MonitorWindow::hideToTray, Qt::QueuedConnection);
}

MonitorWindow::~MonitorWindow()
{
    // Runs still going end with the process; their events must not reach a model that is gone.
    m_model.disconnect();
}

void MonitorWindow::createActions()
{
    // make takes either a member function or a lambda as handler, since connect accepts both.
    // Without toolText, the tool button uses the text Qt derives from the caption.
    const auto make = [this](const char* caption, const char* toolText, QStyle::StandardPixmap icon, auto handler) {
        auto* action = new QAction(style()->standardIcon(icon), QString::fromUtf8(caption), this);
        if (toolText)
            action->setIconText(QString::fromUtf8(toolText));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    m_addTaskAction = make("添加自动备份...[&A]", "添加备份", QStyle::SP_FileDialogNewFolder, &MonitorWindow::addTask);
    m_editTaskAction = make("修改备份...[&M]", nullptr, QStyle::SP_FileDialogDetailedView, &MonitorWindow::editTask);
    m_deleteTaskAction = make("删除备份设置[&D]", "删除备份", QStyle::SP_TrashIcon, &MonitorWindow::deleteTasks);
    m_exitAction = make("退出[&X]", nullptr, QStyle::SP_DialogCloseButton, [this] {
        // Set before close so that closeEvent accepts the close instead of hiding to the tray.
        m_quitting = true;
        close();
        QCoreApplication::quit();
    });
    m_startMonitoringAction
        = make("运行备份监控[&R]", "运行", QStyle::SP_MediaPlay, [this] { m_model.startMonitoring(); });
    m_stopMonitoringAction = make("停止监控[&S]", "停止", QStyle::SP_MediaStop, [this] { m_model.stopMonitoring(); });
    m_backUpNowAction = make("立刻备份[&B]", "立刻备份", QStyle::SP_BrowserReload, &MonitorWindow::backUpNow);
    // Asked for by the user: a failed save is shown there and then (the log gets its line as well).
    m_saveLogAction = make("保存日志[&L]", nullptr, QStyle::SP_DialogSaveButton, [this] {
        // m_lastSaveError holds the text that saveFailed left during this call.
        if (!m_model.SaveBackLog())
            ShowErrorBox(m_lastSaveError);
    });
    m_clearLogAction = make("清除日志[&C]", "清除日志", QStyle::SP_DialogResetButton, [this] {
        if (!m_model.clearLog())
            ShowErrorBox(m_lastSaveError);
    });
    m_clearRecordsAction
        = make("清除备份记录[&R]", nullptr, QStyle::SP_DialogDiscardButton, [this] { m_model.clearRecords(); });
    m_runBrindleAction = make("运行Brindle程序[&F]", "Brindle", QStyle::SP_ComputerIcon, &MonitorWindow::runBrindle);
    m_aboutAction = make("关于...[&A]", nullptr, QStyle::SP_MessageBoxInformation, &MonitorWindow::showAbout);
    // The constructor starts monitoring, so the start action begins disabled.
    m_startMonitoringAction->setEnabled(false);
}

void MonitorWindow::createMenusAndToolBar()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件[&F]"));
    file->addActions({ m_addTaskAction, m_editTaskAction, m_deleteTaskAction });
    file->addSeparator();
    file->addAction(m_exitAction);
    QMenu* run = menuBar()->addMenu(QStringLiteral("运行[&R]"));
    run->addActions({ m_startMonitoringAction, m_stopMonitoringAction, m_backUpNowAction });
    run->addSeparator();
    run->addActions({ m_saveLogAction, m_clearLogAction, m_clearRecordsAction });
    run->addSeparator();
    run->addAction(m_runBrindleAction);
    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助[&H]"));
    help->addAction(m_aboutAction);

    QToolBar* bar = addToolBar(QStringLiteral("工具栏"));
    bar->setObjectName(QStringLiteral("toolBar"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(24, 24));
    bar->addActions({ m_addTaskAction, m_deleteTaskAction });
    bar->addSeparator();
    bar->addActions({ m_stopMonitoringAction, m_startMonitoringAction, m_backUpNowAction });
    bar->addSeparator();
    bar->addActions({ m_clearLogAction, m_runBrindleAction });
    // Separators have widgets as well, so they are skipped to keep their narrow size.
    for (QAction* action : bar->actions()) {
        if (QWidget* button = bar->widgetForAction(action); button && !action->isSeparator())
            button->setMinimumSize(55, 52);
    }
}

void MonitorWindow::createViews()
{
    m_taskList = new QTreeWidget;
    m_taskList->setObjectName(QStringLiteral("taskList"));
    m_taskList->setRootIsDecorated(false);
    m_taskList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_taskList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_taskList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_taskList->setHeaderLabels({ QStringLiteral("ID"), QStringLiteral("源文件目录"), QStringLiteral("备份目标目录"),
        QStringLiteral("备份时间"), QStringLiteral("备份方式") });
    // There is one width for each of the five header columns, so the loop bound must follow the
    // header.
    const int widths[] = { 60, 200, 200, 70, 160 };
    for (int i = 0; i < 5; ++i)
        m_taskList->setColumnWidth(i, widths[i]);
    // Every selection change is copied to the model, row by row.
    connect(m_taskList, &QTreeWidget::itemSelectionChanged, this, &MonitorWindow::syncSelectionToModel);
    connect(m_taskList, &QTreeWidget::itemDoubleClicked, this, [this] {
        // A double-click opens the editor only when some row is selected.
        if (!m_taskList->selectedItems().isEmpty())
            editTask();
    });

    m_recordList = new QTreeWidget;
    m_recordList->setObjectName(QStringLiteral("recordList"));
    m_recordList->setRootIsDecorated(false);
    m_recordList->setHeaderLabels({ QStringLiteral("ID"), QStringLiteral("完成日期"), QStringLiteral("源文件目录"),
        QStringLiteral("目标文件目录") });
    m_recordList->setColumnWidth(0, 60);
    m_recordList->setColumnWidth(1, 170);
    m_recordList->setColumnWidth(2, 200);

    m_logView = new QPlainTextEdit;
    m_logView->setObjectName(QStringLiteral("logView"));
    m_logView->setReadOnly(true);
    m_logView->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_logView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->addTab(m_recordList, QStringLiteral("备份记录"));
    m_tabs->addTab(m_logView, QStringLiteral("日志"));

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(m_taskList);
    splitter->addWidget(m_tabs);
    // Extra height goes to the record and log tabs, and the task list starts at about 107 pixels.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({ 107, 300 });
    setCentralWidget(splitter);
}

void MonitorWindow::createTray()
{
    m_trayMenu = new QMenu(this);
    QAction* open = m_trayMenu->addAction(QStringLiteral("打开...[&O]"));
    connect(open, &QAction::triggered, this, &MonitorWindow::RestoreFromTray);
    m_trayMenu->addSeparator();
    // Tray entries trigger the main actions. A disabled start or stop action therefore ignores the
    // trigger, and exit still sets m_quitting.
    connect(m_trayMenu->addAction(QStringLiteral("运行备份监控[&R]")), &QAction::triggered, m_startMonitoringAction,
        &QAction::trigger);
    connect(m_trayMenu->addAction(QStringLiteral("停止监控[&S]")), &QAction::triggered, m_stopMonitoringAction,
        &QAction::trigger);
    m_trayMenu->addSeparator();
    connect(m_trayMenu->addAction(QStringLiteral("运行Brindle程序...[&F]")), &QAction::triggered, this,
        &MonitorWindow::runBrindle);
    m_trayMenu->addSeparator();
    connect(m_trayMenu->addAction(QStringLiteral("退出[&X]")), &QAction::triggered, m_exitAction, &QAction::trigger);

    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return; // no tray: minimising leaves a normal minimised window
    m_tray = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_DriveHDIcon), this);
    m_tray->setToolTip(QStringLiteral("文件自动备份"));
    m_tray->setContextMenu(m_trayMenu);
    // Only a plain click restores the window; other activations do not.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            RestoreFromTray();
    });
    m_tray->show();
}

QIcon MonitorWindow::rowIcon(int picture) const
{
    // CopyDone and RecordCopyDone share one icon, and any other picture value shows a folder.
    switch (picture) {
    case RowPicture::CopyDone:
    case RowPicture::RecordCopyDone:
        return style()->standardIcon(QStyle::SP_DialogApplyButton);
    case RowPicture::Running:
        return style()->standardIcon(QStyle::SP_BrowserReload);
    case RowPicture::Failed:
        return style()->standardIcon(QStyle::SP_MessageBoxCritical);
    case RowPicture::DeleteFailed:
        return style()->standardIcon(QStyle::SP_MessageBoxWarning);
    default:
        return style()->standardIcon(QStyle::SP_DirIcon);
    }
}

void MonitorWindow::fillRow(int row)
{
    QTreeWidgetItem* item = m_taskList->topLevelItem(row);
    // The view and the model rows can differ in count between a model change and the next refill,
    // so both are checked.
    if (!item || row >= m_model.rows().size())
        return;
    const TaskRow& r = m_model.rows()[row];
    item->setText(0, QString::number(r.task.TaskId));
    item->setText(1, r.task.sourceFolder);
    item->setText(2, r.task.destFolder);
    item->setText(3, scheduleKindText(r.task.ScheduleKind));
    item->setText(4, syncModeText(r.task.SyncMode));
    item->setIcon(0, rowIcon(r.picture));
}

void MonitorWindow::refillRows()
{
    // Blocking the view's signals stops clear() and the new items from firing itemSelectionChanged
    // into syncSelectionToModel while the list is half built. The model's selection is then
    // cleared to match the empty view selection.
    const QSignalBlocker block(m_taskList);
    m_taskList->clear();
    for (int i = 0; i < m_model.rows().size(); ++i) {
        m_taskList->addTopLevelItem(new QTreeWidgetItem);
        fillRow(i);
    }
    m_model.clearSelection();
}

void MonitorWindow::refillRecords()
{
    m_recordList->clear();
    const QLocale locale;
    // A default QLocale follows the system locale for the short date.
    for (const RunRecord& r : m_model.records()) {
        auto* item = new QTreeWidgetItem(m_recordList);
        item->setText(0, QString::number(r.TaskId));
        // Qt's long time format carries the time zone; the record shows the plain clock time.
        item->setText(1,
            locale.toString(r.time.date(), QLocale::ShortFormat) + QLatin1Char(' ')
                + r.time.time().toString(QStringLiteral("H:mm:ss")));
        item->setText(2, r.sourceFolder);
        // Only copy results name a target folder; other results leave that column empty.
        if (r.result == RunRecord::ResultCopyDone || r.result == RunRecord::ResultCopyFailed)
            item->setText(3, r.destFolder);
        // Results other than the three listed take the CopyDone icon.
        const int picture = r.result == RunRecord::ResultCopyDone ? RowPicture::RecordCopyDone
            : r.result == RunRecord::ResultCopyFailed             ? RowPicture::Failed
            : r.result == RunRecord::ResultDeleteFailed           ? RowPicture::DeleteFailed
                                                                  : RowPicture::CopyDone;
        item->setIcon(0, rowIcon(picture));
    }
    // Only the date column is fitted to its text; the others keep their set widths.
    m_recordList->resizeColumnToContents(1);
}

void MonitorWindow::syncSelectionToModel()
{
    // Rows are matched by index, which holds while refillRows keeps one item per model row in
    // model order.
    for (int i = 0; i < m_taskList->topLevelItemCount(); ++i)
        m_model.setSelected(i, m_taskList->topLevelItem(i)->isSelected());
}

void MonitorWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Visibility is reported on every show, but the loads below run only on the first one.
    m_model.setWindowVisible(true);
    if (m_firstShowDone)
        return;
    m_firstShowDone = true;
    m_model.LoadTaskList([](const QString& question) { return ShowYesNoBox(question) == 6; });
    // A damaged task file is offered for deletion only once a copy of it is safe; without a copy it stays.
    if (const DamagedCopy& copy = m_model.lastDamagedCopy(); !copy.ok())
        ShowErrorBox(QStringLiteral("备份设置文件【%1】已损坏，无法另存副本，文件保持不变：%2")
                         .arg(MonitorModel::taskFilePath(), copy.error));
    m_model.LoadBackLog();
    m_model.LoadRecordList();
    // Schedules are checked only after the task list has been loaded.
    m_model.CheckSchedules();
}

void MonitorWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    m_model.setWindowVisible(false);
}

void MonitorWindow::closeEvent(QCloseEvent* event)
{
    // The tray icon is hidden first, so it goes away together with the window.
    if (m_quitting) {
        if (m_tray)
            m_tray->hide();
        event->accept();
        return;
    }
    // The close box only hides the window; the exit command ends the program.
    event->ignore();
    hideToTray();
}

void MonitorWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (isMinimized()) {
        // The hide is deferred through the event queue, so it runs after this state-change handler
        // returns.
        if (m_tray)
            QMetaObject::invokeMethod(this, &MonitorWindow::hideToTray, Qt::QueuedConnection);
        else {
            m_model.setWindowVisible(false);
            m_model.clearLogLines();
            m_model.clearRecordList();
        }
    } else if (!m_tray && static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) {
        m_model.setWindowVisible(true);
        m_model.LoadBackLog();
        m_model.LoadRecordList();
    }
}

void MonitorWindow::hideToTray()
{
    if (m_tray) {
        hide();
        m_model.setWindowVisible(false);
    } else if (!isMinimized()) {
        // Minimising triggers changeEvent, whose no-tray branch also reports the window hidden.
        showMinimized();
    }
    // Either way, the log and records are dropped while hidden. RestoreFromTray or the restore
    // branch of changeEvent loads them again.
    m_model.clearLogLines();
    m_model.clearRecordList();
}

void MonitorWindow::RestoreFromTray()
{
    showNormal();
    raise();
    activateWindow();
    // The window counts as visible before the log and records are reloaded.
    m_model.setWindowVisible(true);
    m_model.LoadBackLog();
    m_model.LoadRecordList();
}

void MonitorWindow::ShowTrayBalloon(const QString& title, const QString& text)
{
    // Without a tray icon the balloon is dropped. Title and text are cut to 63 and 255 GBK bytes
    // and shown for 1000 ms.
    if (m_tray)
        m_tray->showMessage(cutToBytes(title, 63), cutToBytes(text, 255), QSystemTrayIcon::Information, 1000);
}

void MonitorWindow::addTask()
{
    TaskDialog dialog(this);
    if (dialog.exec() != ModalResult::Ok)
        return;
    // The required entries first: an empty form is told what it lacks, not that a number is wrong.
    if (!dialog.ValidateTask()) {
        ShowOkBox(QStringLiteral("对不起!你必须输入有效的原文件路径和有效的目标文件路径！"));
        return;
    }
    BackupTask task;
    QString error;
    if (!dialog.SaveToTask(task, &error)) {
        ShowErrorBox(error);
        return;
    }
    // addTask returns 0 when the model could not add the task, and error then holds the reason.
    if (m_model.addTask(task, &error) == 0) {
        ShowErrorBox(error);
        return;
    }
    if (m_model.rows().isEmpty())
        ShowOkBox(QStringLiteral("没有发现备份设置文件."));
}

void MonitorWindow::editTask()
{
    // The topmost selected row, whatever order the rows were selected in.
    int row = -1;
    for (int i = 0; i < m_taskList->topLevelItemCount() && row < 0; ++i) {
        if (m_taskList->topLevelItem(i)->isSelected())
            row = i;
    }
    if (row < 0 || row >= m_model.rows().size()) {
        ShowOkBox(QStringLiteral("对不起!请在列表中选择需要修改的备份项目。"));
        return;
    }
    const qint32 taskId = m_model.rows()[row].task.TaskId;
    TaskDialog dialog(this);
    dialog.LoadFromTask(m_model.rows()[row].task);
    // Until the entries pass, the dialog comes back with the page and the reason the failed check left.
    while (dialog.exec() == ModalResult::Ok) {
        // A failed check reopens the dialog, and cancelling ends the loop with nothing saved.
        if (!dialog.ValidateTask())
            continue;
        // The list may have changed under the dialog (a run, a reload): find the task again by its id.
        row = m_model.rowOfTask(taskId);
        // If the task was removed in the meantime, the edit ends silently.
        if (row < 0)
            return;
        // The dialog writes into a copy of the task as the model holds it now, and that copy
        // replaces the row.
        BackupTask task = m_model.rows()[row].task;
        QString error;
        if (!dialog.SaveToTask(task, &error)) {
            ShowErrorBox(error);
            // A conversion error reopens the same dialog, but a failed modify ends the edit.
            continue;
        }
        if (!m_model.modifyTask(row, task, &error))
            ShowErrorBox(error);
        return;
    }
}

void MonitorWindow::deleteTasks()
{
    // The model acts on its own selection flags, so they are refreshed from the view first.
    syncSelectionToModel();
    QString error;
    if (!m_model.deleteSelectedTasks(&error))
        ShowErrorBox(error);
}

void MonitorWindow::backUpNow()
{
    // This does the same refresh as deleteTasks, because runNow works on the model's selection.
    syncSelectionToModel();
    m_model.runNow();
}

QString MonitorWindow::brindleProgram()
{
    // The search order is: next to this program, then the sibling folder, then PATH. An empty
    // result means none was found.
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/brindle");
    if (QFileInfo(beside).isExecutable())
        return beside;
    // Our build places the two programs in sibling folders.
    const QString sibling
        = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../filemanager/brindle"));
    if (QFileInfo(sibling).isExecutable())
        return sibling;
    return QStandardPaths::findExecutable(QStringLiteral("brindle"));
}

void MonitorWindow::runBrindle()
{
    const QString program = brindleProgram();
    if (!program.isEmpty())
        QProcess::startDetached(program, {}); // a missing program is not reported
}

void MonitorWindow::showAbout()
{
    AboutBox about(this);
    about.exec();
}
