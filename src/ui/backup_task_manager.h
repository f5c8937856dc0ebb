#pragma once
// The file manager's backup tasks: the manager dialog, a list of every task of the task file with add,
// change and delete, saved as a whole when confirmed; and the command that adds one task preset from the
// two panes. Both save through the task file's locked update, so a task another program adds meanwhile
// is kept.
#include "modal_dialog.h"
#include "storage/task_file.h"

#include <QList>
#include <QString>

class QPushButton;
class QTreeWidget;
class Banner;

class BackupTaskManager : public ModalDialog {
    Q_OBJECT
public:
    static constexpr int kInitialWidth = 682;
    static constexpr int kInitialHeight = 344;
    static constexpr int kBannerHeight = 60;

    explicit BackupTaskManager(QWidget* parent = nullptr);

    // Lists the tasks of the file at path, in file order. False when the file does not exist or cannot be
    // read in full (the tasks that could be read are listed).
    bool loadTasks(const QString& path);
    // Appends a row for the task. A task read from the file keeps its id as the row's origin.
    void addRow(const BackupTask& task);
    // Writes the rows to the file at path, renumbered 1 … n in row order, under the data-file lock. The
    // file's tasks are matched to the list by their records as loaded (every save renumbers, so an id read
    // at loading may name another task by now): rows left unchanged take the file's current record of
    // their task (dropped when another program deleted it), tasks deleted here go, and every other task of
    // the file (added or changed by another program since the list was loaded) follows the rows. False
    // with error when the file cannot be read (or is damaged) or written; it is then left as it was.
    bool saveTasks(const QString& path, QString* error = nullptr);

    // The tasks of the rows, in row order.
    QList<BackupTask> tasks() const;

    // The words of the schedule and mode columns.
    static QString scheduleWord(int scheduleKind);
    static QString modeWord(int syncMode);

    // The buttons' commands.
    void addTask();
    void modifyTask();
    void deleteTasks();

    Banner* banner() const { return m_banner; }
    QTreeWidget* taskList() const { return m_taskList; }
    QPushButton* modifyButton() const { return m_modifyButton; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* deleteButton() const { return m_deleteButton; }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row {
        BackupTask task;
        qsizetype loaded = -1; // its record in m_loaded; -1 for a row added here
        bool changed = false;
    };
    void showRow(int index);
    void layOut();

    Banner* m_banner;
    QTreeWidget* m_taskList;
    QPushButton* m_modifyButton;
    QPushButton* m_addButton;
    QPushButton* m_deleteButton;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
    QList<Row> m_rows; // one per list row, in the same order
    QList<BackupTask> m_loaded; // every record the list was loaded with, deleted rows too
};

// "backup.dat" in the data folder.
QString backupTaskFilePath();

// The manager command: the dialog over the task file at path; on confirm the list is saved (a failure to
// save is shown with its reason).
void manageBackupTasks(QWidget* parent, const QString& path = backupTaskFilePath());

// The add command: the task dialog preset with the two folders; on OK a valid task is added to the file at
// path. An invalid one is refused with a message and nothing is saved. Returns whether a task was added.
bool addBackupTask(QWidget* parent, const QString& sourceFolder, const QString& destFolder,
    const QString& path = backupTaskFilePath());

// The FTP site an upload task sends to, as the FTP page is connected to it.
struct UploadSite {
    QString host;
    int port = 0;
    QString user;
    QString password;
};

// The add command while the FTP page is connected: as addBackupTask, with the destination the remote
// folder on site, the site preset and the task set to upload.
bool addUploadTask(QWidget* parent, const QString& sourceFolder, const QString& remoteFolder, const UploadSite& site,
    const QString& path = backupTaskFilePath());
