#pragma once
// The copy or move of a paste or a drop: a list of full paths into a target folder, on a thread of its
// own. Every file is written under a temporary name and renamed when complete (platform/file_copy.h), so
// a cancel or a failure never leaves part of a file under a final name. A move is a rename on the same
// file system; elsewhere a copy, after which the source is removed only when its copy is complete. An
// entry that already exists in the target is replaced only when the question says so; folders are merged.
// Each target folder is read once: a name not in it is claimed with a no-replace rename, so one that
// another program takes meanwhile is asked about like any other, never overwritten unasked.
#include "platform/file_copy.h"
#include "worker_job.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

enum class OverwriteAnswer { Overwrite, Skip, OverwriteAll, SkipAll, Cancel };

// Asked when a file or link would replace an existing file or link of the same name.
class OverwriteQuestion {
public:
    virtual ~OverwriteQuestion() = default;
    // Called on the transfer's thread with two full paths; returns once answered.
    virtual OverwriteAnswer askOverwrite(const QString& source, const QString& target) = 0;
};

struct TransferResult {
    ItemProblems problems; // every failed item with the reason
    int skipped = 0; // existing entries kept because the answer was to skip
    bool cancelled = false; // stopped by cancel() or by the question's Cancel
    bool ok() const { return problems.empty() && !cancelled; }
};

// The first source that is a folder holding targetFolder (or is it): a folder cannot go into itself.
// "" when there is none. Links are not folders here: they are copied as links.
QString folderIntoItself(const QStringList& sources, const QString& targetFolder);

// The name a copy gets in its own folder: "复件 " + name, then "复件 (2) " + name, ...; "" if none is free.
QString freeCopyName(const QString& folder, const QString& name);

class TransferJob : public WorkerJob {
    Q_OBJECT
public:
    // question may be nullptr: existing entries are then skipped.
    TransferJob(const QStringList& sources, const QString& targetFolder, bool move, OverwriteQuestion* question);
    ~TransferJob() override; // cancels and waits for the thread

    bool isMove() const { return m_move; }
    QString targetFolder() const { return m_target; }

    // Runs the transfer on the calling thread (start() runs it on one of its own) and returns its result,
    // also kept for result(). After cancel(), nothing new is started, and a file being written is broken
    // off within a few megabytes: its temporary is removed and what had its name in the target stays as it
    // was.
    TransferResult run();

    TransferResult result() const;

    struct Progress {
        QString currentFile; // full source path of the file last started
        qint64 bytesDone = 0;
        qint64 bytesTotal = 0; // of the files to be copied; 0 while counting or for renames
        int filesDone = 0;
    };
    // Any thread.
    Progress progress() const;

signals:
    // Emitted on the copying threads after each file copied in full.
    void fileCopied(const QString& source, qint64 bytes);

protected:
    void work() override { run(); }

private:
    class Observer;
    friend class Observer;
    struct Batch;
    // An entry to carry: its folder, its name, and its name in the target.
    struct Entry {
        QString from;
        QString name;
        QString toName;
    };

    void transferInto(const QList<Entry>& entries, const QString& toFolder, TransferResult& result);
    void settle(const Entry& entry, const QString& toFolder, Batch& batch, TransferResult& result);
    void mergeFolder(const QString& from, const QString& to, TransferResult& result);
    void add(Batch& batch, const Entry& entry, const QString& toFolder, bool replace, TransferResult& result);
    void flush(Batch& batch, TransferResult& result);
    bool mayReplace(const QString& source, const QString& target, Batch& batch, TransferResult& result);
    qint64 countBytes(const QByteArray& path);

    const QStringList m_sources;
    const QString m_target;
    const bool m_move;
    OverwriteQuestion* const m_question;
    std::unique_ptr<Observer> m_observer;
    OverwriteAnswer m_standing = OverwriteAnswer::Skip; // the "all" answer, once given
    bool m_hasStanding = false;
    QSet<QString> m_cleaned; // target folders already rid of a killed run's temporaries

    mutable QMutex m_mutex; // guards the fields below
    Progress m_progress;
    TransferResult m_result;
};
