#pragma once
// The main window's copy and auto-update commands while the right pane shows the FTP page: downloads of
// the FTP list's selection into the left pane's folder and uploads of the left pane's selection into the
// shown remote folder. Each asks for the conflict policy first, opens the progress window and hands the
// work to FTP workers through the list's starters. In site-list mode they only tell the user to connect.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class FtpListView;

inline const QString kUploadPolicyPrompt = QStringLiteral("请选择文件上传时文件重命名方式！");
inline const QString kDownloadPolicyPrompt = QStringLiteral("请选择文件下载时文件重命名方式！");
inline const QString kConnectFirst = QStringLiteral("对不起！请先连接FTP站点，再传输文件！");

// Copy to the left: the selected files and folders of the list into localFolder.
void ftpCopyToLeft(FtpListView& pane, const QString& localFolder);
// Copy to the right: the left pane's selected items (full local paths) into the shown folder.
void ftpCopyToRight(FtpListView& pane, const QStringList& localPaths);
// Auto-update to the right: the selected files that the shown folder lacks or holds older; folders as
// tree updates.
void ftpUpdateRight(FtpListView& pane, const QStringList& localPaths);
// Auto-update to the left: the list's selected files that localFolder lacks or holds older; folders as tree
// updates.
void ftpUpdateLeft(FtpListView& pane, const QString& localFolder);

// A name with its modification time.
struct NamedTime {
    QString name;
    QDateTime modified;
};

// Which candidates an auto update transfers, by index: those without an entry of the same name among
// others (letter case ignored; the first such entry counts) and those modified later than that entry.
QList<int> newerOrMissing(const QList<NamedTime>& candidates, const QList<NamedTime>& others);
