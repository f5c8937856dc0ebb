#pragma once
// The zip viewer's list: the entries of one archive in seven columns, and the commands on them (open an
// archive, extract, add files and folders, delete entries, open an entry by double click).
#include "engine/zip_archive.h"

#include <QHash>
#include <QIcon>
#include <QTableWidget>

#include <atomic>
#include <functional>
#include <memory>

class QThread;
class ZipJob;

class ZipListView : public QTableWidget {
    Q_OBJECT
public:
    enum Column { NameColumn, SizeColumn, CompressedColumn, RatioColumn, DateColumn, TimeColumn, PathColumn };

    explicit ZipListView(QWidget* parent = nullptr);
    ~ZipListView() override; // stops a listing still running and waits for its thread

    // The archive shown (a lossless path), empty at start.
    QString archive() const { return m_archive; }
    // Whether extraction takes every entry rather than the selected ones.
    bool extractAll() const { return m_extractAll; }
    void setExtractAll(bool all) { m_extractAll = all; }
    // The last archive error shown to the user, 0 when none since the last command.
    int lastError() const { return m_lastError; }
    // The entry a row shows.
    const ZipArchiveEntry& entryOfRow(int row) const { return m_entries.at(row); }

    // Shows the entries of the archive (folder entries are not rows) and remembers its path. The archive is
    // read on a thread of its own and its rows come in parts; listed() follows. A later listing supersedes
    // one still running: only the newest archive is ever shown.
    void listArchive(const QString& path);
    // A listing is running or its rows are still coming.
    bool isListing() const { return m_listing; }
    // An archive is still being read on a thread, perhaps for a listing already superseded.
    bool isReadingArchive() const { return !m_listingThreads.isEmpty(); }
    // An extraction, addition or deletion is running: other commands wait for it to end.
    bool isBusy() const { return m_busy; }
    // Asks for an archive and shows it once the dialog has gone.
    void openArchiveDialog();
    // Adds one file (or link) under its bare name; without an archive shown, DefZip.zip (or the first free
    // numbered name) in the data folder becomes the archive.
    void addFile(const QString& file);
    // Adds a folder's files and links, named below the folder's own name.
    void addFolder(const QString& folder);
    // Asks for files and adds each under its bare name, then shows the archive again.
    void addFilesDialog();
    // Files dropped on the list: a single ".zip" is opened instead of added; folders are added with their
    // contents, files under their bare names.
    void addDropped(const QStringList& paths);
    // Asks once, deletes the selected entries on yes, and shows the archive again either way.
    void deleteEntries();
    // Extracts every entry or the selected ones into target, re-creating their folders; the files written.
    // With ask, confirms first and asks the paste's overwrite question for each file that would replace
    // one already there; without, existing files are kept.
    QStringList extractEntries(const QString& target, bool ask);
    // Proposes the archive's name as a folder beside it, asks for the target and extracts.
    void extractCommand();
    // Unpacks the row's entry alone into TMPZIP in the data folder (emptied first) and opens it from there.
    void openEntry(int row);

signals:
    // The listing of archive() is complete and shown, or has failed.
    void listed();
    // An extraction, addition or deletion began (true) or ended (false).
    void busyChanged(bool busy);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Runs work on a thread of its own (see runZipJob), marking the list busy meanwhile.
    void runJob(const QString& label, const std::function<void(ZipJob&)>& work);
    // The listing of a generation has been read on its thread.
    void listingArrived(quint64 generation, const ZipArchiveListing& listing);
    // Shows the next part of the arrived entries, and comes back for the rest after the events waiting.
    void showArrivedRows(quint64 generation);
    void endListing();
    void stopListingThreads();
    // Extracts the entries of the stored names (all when empty) into target; the files written.
    QStringList extractNames(const QList<QByteArray>& names, const QString& target, bool ask);
    void showArchiveError(int code);
    void showFailures(const QString& title, const QList<ZipItemFailure>& failures);
    void addItems(const QList<ZipAddition>& items, QList<ZipItemFailure> failures);
    void ensureArchive();
    QIcon iconOf(const QString& fileName);
    QList<int> selectedRowsInOrder() const;

    QString m_archive;
    bool m_extractAll = false;
    int m_lastError = 0;
    QList<ZipArchiveEntry> m_entries;
    bool m_busy = false;
    // The listing: each call of listArchive() is a new generation; what an older one reads is dropped.
    quint64 m_generation = 0;
    bool m_listing = false;
    std::shared_ptr<std::atomic<bool>> m_listingCancel;
    QList<QThread*> m_listingThreads; // still running, the newest last
    QList<ZipArchiveEntry> m_arrived; // listed entries not yet shown as rows
    qsizetype m_nextArrived = 0;
    QHash<QString, QIcon> m_iconCache; // by lower-case extension with its dot
};

// The target proposed for extracting an archive: its folder and its name up to the first "." ("pack.2008.zip"
// in /in proposes /in/pack/).
QString defaultExtractTarget(const QString& archivePath);
