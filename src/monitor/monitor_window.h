#pragma once
// MonitorWindow: keepwell's one window, a view over the monitor model, with its tray icon.
#include "engine/progress.h"
#include "monitor/model/monitor_model.h"

#include <QMainWindow>
#include <memory>

class QAction;
class QMenu;
class QPlainTextEdit;
class QSystemTrayIcon;
class QTabWidget;
class QTreeWidget;

class MonitorWindow : public QMainWindow {
    Q_OBJECT
public:
    // The model's clock and run starter may be replaced for tests; by default the real clock and runner.
    explicit MonitorWindow(MonitorModel::Clock clock = &QDateTime::currentDateTime, QWidget* parent = nullptr);
    ~MonitorWindow() override;

    MonitorModel& model() { return m_model; }
    ProgressSink& sink() { return *m_sink; }
    bool hasTray() const { return m_tray != nullptr; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }

    void RestoreFromTray();
    void ShowTrayBalloon(const QString& title, const QString& text);
    // Hides to the tray (or minimises where there is none), emptying the log and record views.
    void hideToTray();

    QAction *m_addTaskAction, *m_editTaskAction, *m_deleteTaskAction, *m_exitAction, *m_startMonitoringAction,
        *m_stopMonitoringAction, *m_backUpNowAction, *m_saveLogAction, *m_clearLogAction, *m_clearRecordsAction,
        *m_runBrindleAction, *m_aboutAction;
    QTreeWidget* m_taskList;
    QTabWidget* m_tabs;
    QTreeWidget* m_recordList;
    QPlainTextEdit* m_logView;
    QMenu* m_trayMenu;

    void addTask();
    void editTask();
    void deleteTasks();
    void backUpNow();
    void runBrindle();
    void showAbout();

    // The program file of brindle: beside this program first, then on the PATH; empty when missing.
    static QString brindleProgram();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void createActions();
    void createMenusAndToolBar();
    void createViews();
    void createTray();
    void fillRow(int row);
    void refillRows();
    void refillRecords();
    void syncSelectionToModel();
    QIcon rowIcon(int picture) const;

    MonitorModel m_model;
    std::unique_ptr<ProgressSink> m_sink;
    QSystemTrayIcon* m_tray = nullptr;
    bool m_firstShowDone = false;
    bool m_quitting = false;
    QString m_lastSaveError; // the reason of the model's last failed save
};
