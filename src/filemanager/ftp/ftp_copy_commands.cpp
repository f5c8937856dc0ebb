/*
 * Turns the main window's copy and update commands into FTP transfers. Each public command first
 * calls prepare, which refuses outside folder mode, asks for the policy and sends TransferStarting
 * to the pane, then runs upload or download. Those collect the selected files, filter them in
 * update mode through newerOrMissing against the other side's listing, and start them as one
 * file-list run. Each selected folder then gets its own tree run, and settleAfterStart receives
 * whether any run started.
 */
#include "ftp_copy_commands.h"

#include "ftp_list_view.h"
#include "ftpsync/ftp_codes.h"
#include "ftpsync/ftp_local_file.h"
#include "ftpsync/ftp_synchroniser.h"
#include "ui/framed_dialog.h"
#include "ui/transfer_policy_dialog.h"
#include "util/native_name.h"

#include <sys/stat.h>

namespace {

// Asks for the policy of the transfer and opens the progress window; false (after saying why) while no
// site is connected.
bool prepare(FtpListView& pane, const QString& prompt)
{
    // In site-list mode there is no remote folder to transfer to or from.
    if (pane.mode() != FtpListView::Mode::Folder) {
        ShowOkBox(kConnectFirst);
        return false;
    }
    // The apply-to-all box means nothing here; a question closed without an answer is "overwrite".
    pane.setPolicy(AskTransferPolicy(prompt, pane.window()).policy);
    // The pane's own event handler gets TransferStarting before any run is started below.
    pane.handleFtpEvent({ Channel::Ftp, FtpCode::TransferStarting, 0, {} });
    return true;
}

QString fileNameOf(const QString& path)
{
    // With no slash, lastIndexOf gives -1, so the whole path is the name. "/a/b.txt" gives
    // "b.txt".
    return path.mid(path.lastIndexOf(u'/') + 1);
}

bool isSpecialName(const QString& name)
{
    return name == u"." || name == u"..";
}

struct LocalItem {
    QString path;
    bool folder = false;
    QDateTime modified;
};

// The selected local items as the folder holds them: a link is not a folder, whatever it points to.
QList<LocalItem> localItems(const QStringList& paths)
{
    QList<LocalItem> items;
    for (const QString& path : paths) {
        LocalItem item { path, false, {} };
        struct stat st { };
        // When lstat fails, folder stays false and modified stays invalid. Such a path is uploaded
        // as a file, and in update mode it is chosen only when the remote folder lacks its name.
        if (::lstat(nameToBytes(path).constData(), &st) == 0) {
            item.folder = S_ISDIR(st.st_mode);
            // Milliseconds since the epoch are built from seconds and nanoseconds. tv_nsec
            // 999999999 adds 999 ms.
            item.modified = QDateTime::fromMSecsSinceEpoch(
                qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, QTimeZone::systemTimeZone());
        }
        items.append(item);
    }
    return items;
}

// Uploads the files (all, or only those that pass the filter), then the folders one tree run each.
void upload(FtpListView& pane, const QStringList& localPaths, bool update)
{
    const QList<LocalItem> items = localItems(localPaths);
    QList<NamedTime> candidates;
    QStringList files;
    for (const LocalItem& item : items) {
        if (!item.folder) {
            files.append(item.path);
            candidates.append({ fileNameOf(item.path), item.modified });
        }
    }
    if (update) {
        QList<NamedTime> listed;
        for (const FtpListView::Entry& entry : pane.entries(false))
            listed.append({ entry.name, entry.modified });
        QStringList newer;
        // Indices into candidates match indices into files, because both lists were appended
        // together in the loop above.
        for (int index : newerOrMissing(candidates, listed))
            newer.append(files[index]);
        files = newer;
    }
    // The file-list run starts even with no file: it ends at once and the list is shown again.
    bool started = pane.uploadFilesHere(files);
    for (const LocalItem& item : items) {
        // The call comes before "|| started", so every folder's tree run is started even after an
        // earlier one has started.
        if (item.folder)
            started = (update ? pane.updateTreeHere(item.path) : pane.uploadTreeHere(item.path)) || started;
    }
    pane.settleAfterStart(started);
}

void download(FtpListView& pane, const QString& localFolder, bool update)
{
    const QList<FtpListView::Entry> selected = pane.entries(true);
    QList<NamedTime> candidates;
    QStringList remoteFiles;
    for (const FtpListView::Entry& entry : selected) {
        // Only files go into the file-list download. Folders are handled below, and entries of any
        // other kind are not transferred.
        if (entry.kind == FtpItemKind::File) {
            remoteFiles.append(joinFtpPath(pane.path(), entry.name));
            candidates.append({ entry.name, entry.modified });
        }
    }
    if (update) {
        QList<LocalFtpEntry> local;
        listLocalFolder(localFolder, local);
        QList<NamedTime> present;
        for (const LocalFtpEntry& entry : std::as_const(local)) {
            present.append({ entry.name,
                QDateTime::fromMSecsSinceEpoch(qint64(entry.modified.tv_sec) * 1000 + entry.modified.tv_nsec / 1000000,
                    QTimeZone::systemTimeZone()) });
        }
        QStringList newer;
        for (int index : newerOrMissing(candidates, present))
            newer.append(remoteFiles[index]);
        remoteFiles = newer;
    }
    bool started = false;
    // Unlike upload, no file-list run is started when no file remains.
    if (!remoteFiles.isEmpty())
        started = pane.downloadFilesTo(localFolder, remoteFiles);
    for (const FtpListView::Entry& entry : selected) {
        // "." and ".." name the current and parent folders, not items to download.
        if (entry.kind == FtpItemKind::Folder && !isSpecialName(entry.name))
            started
                = (update ? pane.updateTreeTo(localFolder, entry.name) : pane.downloadTreeTo(localFolder, entry.name))
                || started;
    }
    pane.settleAfterStart(started);
}

} // namespace

QList<int> newerOrMissing(const QList<NamedTime>& candidates, const QList<NamedTime>& others)
{
    QList<int> chosen;
    for (int i = 0; i < candidates.size(); ++i) {
        const NamedTime* match = nullptr;
        for (const NamedTime& other : others) {
            // Names match without regard to letter case. The first matching entry wins, so "A.TXT"
            // then "a.txt" among others compares against "A.TXT".
            if (other.name.compare(candidates[i].name, Qt::CaseInsensitive) == 0) {
                match = &other;
                break;
            }
        }
        // Example: a candidate modified at 10:00 against an entry at 09:00 is chosen; at the same
        // instant it is not. A candidate with an invalid time is chosen only when no name matches.
        if (!match || (candidates[i].modified.isValid() && candidates[i].modified > match->modified))
            chosen.append(i);
    }
    return chosen;
}

void ftpCopyToLeft(FtpListView& pane, const QString& localFolder)
{
    // Downloads use the download prompt and uploads the upload prompt. Nothing is transferred when
    // prepare refuses.
    if (prepare(pane, kDownloadPolicyPrompt))
        download(pane, localFolder, false);
}

void ftpCopyToRight(FtpListView& pane, const QStringList& localPaths)
{
    if (prepare(pane, kUploadPolicyPrompt))
        upload(pane, localPaths, false);
}

void ftpUpdateRight(FtpListView& pane, const QStringList& localPaths)
{
    if (prepare(pane, kUploadPolicyPrompt))
        upload(pane, localPaths, true);
}

void ftpUpdateLeft(FtpListView& pane, const QString& localFolder)
{
    if (prepare(pane, kDownloadPolicyPrompt))
        download(pane, localFolder, true);
}
