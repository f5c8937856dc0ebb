#pragma once
// The backup task file "backup.dat": a 20-byte header and fixed 1244-byte task records.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// One FTP site of a task (source site for downloads, destination site for uploads).
struct TaskFtpSite {
    QString host; // SS[128]
    QString user; // SS[31]
    QString password; // SS[15], stored as typed; never log or print it
    qint16 port = 0;
    bool operator==(const TaskFtpSite&) const = default;
};

// One backup task. A default-constructed record is the zeroed record; newTaskDefaults() gives the
// values a new task starts with in the task dialog.
struct BackupTask {
    static constexpr int kSize = 1244;
    // GBK bytes a folder field (SS[255]) can hold.
    static constexpr int kFolderBytes = 255;
    // GBK bytes the FTP site fields can hold: address SS[128], user SS[31], password SS[15].
    static constexpr int kHostBytes = 128;
    static constexpr int kUserBytes = 31;
    static constexpr int kPasswordBytes = 15;

    QString sourceFolder; // SS[255]; for FTP download the remote path
    QString destFolder; // SS[255]; for FTP upload the remote path
    qint16 ScheduleKind = 0; // 0 default, 1 every N minutes, 2 daily, 3 weekly, 4 manual, 5 custom
    qint16 CustomTime = 0; // weekday * 4096 + hour, weekday 1 = Sunday .. 7 = Saturday
    qint16 FilterFlags = 0; // FilterOlderThan | FilterNames | FilterCopyAll
    qint16 OlderThanDays = 0;
    QString NameFilter; // SS[255], "|"-separated wildcard patterns
    qint16 DeleteMode = 0; // 0 never, 1 older than DeleteDays, 2 at once
    qint16 DeleteDays = 0;
    qint16 SyncMode = 0; // 0 local, 1 FTP download, 2 FTP upload, 3 zip
    TaskFtpSite sourceSite;
    TaskFtpSite destSite;
    QString archiveName; // SS[63]
    qint16 ZipFlags = 0; // ZipNewArchiveEachRun | ZipDialogMark | ZipPasswordRequested
    quint8 KeepCount = 0;
    quint8 CompressLevel = 0; // 1 low, 2 medium, 3 high, 0 none chosen
    QString archivePassword; // SS[15], stored, never applied
    qint32 TaskId = 0;
    qint32 RunState = 0;
    qint16 AutoMinutes = 0;

    enum : qint16 { FilterOlderThan = 1, FilterNames = 2, FilterCopyAll = 4 };
    enum : qint16 { ZipNewArchiveEachRun = 1, ZipDialogMark = 2, ZipPasswordRequested = 4 };

    static BackupTask newTaskDefaults();

    // Exactly kSize bytes in the stored layout; texts are cut to their fields at a character boundary.
    QByteArray encode() const;
    // Reads kSize bytes at data.
    static BackupTask decode(const char* data);

    bool operator==(const BackupTask&) const = default;
};

class TaskFile {
public:
    static constexpr quint32 kMarker = 0x7E730003;
    static constexpr quint32 kMarkerV2 = 0x7E730002;
    static constexpr quint32 kMarkerV1 = 1;
    static constexpr int kHeaderSize = 20;

    enum OpenMode : int { OpenRead = 0, OpenWrite = 1, OpenReadWrite = 2, OpenCreate = 0xFFFF };

    // Reads the whole file into memory (or, with OpenCreate, writes a new empty file) and closes it.
    // When the file cannot be opened or created, isOpen() is false and errorText() says why.
    // OpenWrite reads nothing: the object then holds no tasks, a zero header and FormatStatus -1.
    TaskFile(const QString& fileName, int openMode);
    // Parses the bytes of a task file as the constructor does after reading it; fileName only names the
    // file in the damage() message. Touches no disk.
    static TaskFile fromBytes(const QByteArray& data, const QString& fileName = QStringLiteral("backup.dat"));
    TaskFile(TaskFile&&) = default;
    TaskFile& operator=(TaskFile&&) = default;

    bool isOpen() const { return m_open; }
    QString errorText() const { return m_error; }
    // 0 when the file was read or converted, -1 when its marker is unknown (or its header is unusable:
    // cut short, or a record size other than its layout's).
    int FormatStatus() const { return m_formatStatus; }
    // Set when the file read is not whole: an unknown marker, an unusable header, a count that is negative
    // or more than the file holds (the whole records are kept), or bytes after the last record. Says what
    // was found, e.g. "backup.dat: header says 3 tasks, file holds 1 whole task". A damaged file is never
    // written over (updateTaskFile refuses it); keep a copy aside before replacing it.
    std::optional<QString> damage() const { return m_damage; }

    int TaskCount() const { return static_cast<int>(m_tasks.size()); }
    // nullptr when the index is outside the list.
    const BackupTask* GetTask(int index) const;
    BackupTask* GetTask(int index);
    const QList<BackupTask>& tasks() const { return m_tasks; }

    // Appends a copy with the next id and RunState 0; returns the new count. Returns -1 and adds nothing
    // when the last issued id is already the largest i32 (only a damaged header gets there).
    int AddTask(const BackupTask& task);
    // Appends a copy unchanged; returns the new count. The last issued id is raised to the task's id
    // when it lags behind, so AddTask never issues an id that is in the list.
    int AddTaskKeepId(const BackupTask& task);
    void ClearTasks();
    // Writes the current layout atomically, mode 0600. On failure returns false, sets errorText() and
    // leaves an existing file unchanged.
    bool SaveToFile(const QString& fileName);
    // The whole file in the current layout, as SaveToFile writes it.
    QByteArray toBytes() const;

    qint32 lastIssuedId() const { return m_lastId; }
    quint32 reservedField() const { return m_reserved; }

private:
    TaskFile() = default;
    void readFrom(const QByteArray& data, const QString& displayName);

    QList<BackupTask> m_tasks;
    qint32 m_lastId = 0;
    quint32 m_reserved = 0;
    int m_formatStatus = 0;
    bool m_open = false;
    QString m_error;
    std::optional<QString> m_damage;
};

// One read-modify-write of the task file at path, under the data-file lock of its folder for the whole
// cycle: reads the file as it is now (a missing file is a new, empty one), lets edit change the list, and
// writes it back whole. A file that cannot be read or is damaged is refused and left untouched. edit
// returns an error text to abort without writing. Returns the error text, or nullopt when the file was
// written.
std::optional<QString> updateTaskFile(
    const QString& path, const std::function<std::optional<QString>(TaskFile&)>& edit);

// Finding a task read earlier in the file as it is now. Every save of the file manager's task list renumbers
// the tasks, so an id read earlier may name another task by then; the record itself tells the task.
// True when two records hold the same task as stored, whatever their ids and run states.
bool isSameStoredTask(const BackupTask& a, const BackupTask& b);
// The index in tasks of the task read earlier as loaded: the same record under the same id, else the same
// record under another id; -1 when it is gone. Indexes set in claimed (when given) are passed over.
qsizetype findStoredTask(
    const QList<BackupTask>& tasks, const BackupTask& loaded, const QList<bool>* claimed = nullptr);

// Checks shared by every place that makes a task (the task dialogs, the command line).
// True when text can be kept in a task-file text field of maxBytes and read back unchanged: not cut, and
// no bytes of a file name that are not UTF-8 and would read back as other characters.
bool canStoreTaskText(const QString& text, int maxBytes = BackupTask::kFolderBytes);
// True when two local folders are the same folder: equal once cleaned ("/a/b/" is "/a/b"), or, when both
// exist, the same folder on disk (through a link, for instance). A folder inside the other is not the same.
bool isSameFolder(const QString& a, const QString& b);
