#pragma once
// The zip viewer's list: the entries of one archive in seven columns, and the commands on them (open an
// archive, extract, add files and folders, delete entries, open an entry by double click).
#include "engine/zip_archive.h"

#include <QHash>
#include <QIcon>
#include <QTableWidget>

class ZipListView : public QTableWidget {
    Q_OBJECT
public:
    enum Column { NameColumn, SizeColumn, CompressedColumn, RatioColumn, DateColumn, TimeColumn, PathColumn };

    explicit ZipListView(QWidget* parent = nullptr);

    // The archive shown (a lossless path), empty at start.
    QString archive() const { return m_archive; }
    // Whether extraction takes every entry rather than the selected ones.
    bool extractAll() const { return m_extractAll; }
    void setExtractAll(bool all) { m_extractAll = all; }
    // The last archive error shown to the user, 0 when none since the last command.
    int lastError() const { return m_lastError; }
    // The entry a row shows.
    const ZipArchiveEntry& entryOfRow(int row) const { return m_entries.at(row); }

    // Shows the entries of the archive (folder entries are not rows) and remembers its path.
    void listArchive(const QString& path);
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

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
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
    QHash<QString, QIcon> m_iconCache; // by lower-case extension with its dot
};

// The target proposed for extracting an archive: its folder and its name up to the first "." ("pack.2008.zip"
// in /in proposes /in/pack/).
QString defaultExtractTarget(const QString& archivePath);
