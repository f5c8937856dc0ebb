/*
 * Runs a file-list transfer on one connection: connect, read the target folder's names once for
 * uploads, then move each listed file in order, posting started, finished or failed per file and
 * stopping at the first failure. A name clash goes to the run's policy; without a fixed policy the
 * Question object is asked per file, and an apply-to-all answer fixes the policy for the rest.
 * Upload clashes are judged against the names read at the start, download clashes by the client
 * refusing to overwrite.
 */
#include "ftpsync/ftp_transfer.h"

#include "ftpsync/ftp_codes.h"
#include "ftpsync/ftp_local_file.h"
#include "ftpsync/ftp_policy.h"
#include "ftpsync/ftp_synchroniser.h"

#include <QDateTime>
#include <QSet>

#include <cstring>

namespace {

class TransferRun {
public:
    // Keeps a reference to the record, so the record must outlive the run; RunFtpTransfer builds
    // and runs the object within one call.
    explicit TransferRun(const FtpFileListRunParams& param)
        : m_param(param)
        , m_ftp(param.Options)
        , m_policy(param.Policy)
        , m_fixedRenameExisting(param.Policy == ftpRenameExisting)
    {
    }

    void run()
    {
        // A failed login posts the connect failure, the host's reason and the failed end, and no
        // file is tried.
        if (!m_ftp.connect(m_param.Host, m_param.Port, m_param.User, m_param.Password)) {
            postFtpNumber(m_param.Window, FtpCode::ConnectFailed, 0);
            postFailureReason(m_param.Window, Channel::Ftp, m_param.Host, m_ftp.lastError());
            m_ftp.disconnect();
            postFtpNumber(m_param.Window, FtpCode::TransferRunFailed, m_param.Mode);
            return;
        }
        const bool upload = m_param.Mode == FtpFileListRunParams::ModeUpload;
        bool whole = true;
        // Uploads need the clash names first; if the folder cannot be listed, one failure is
        // posted for the folder and no file is sent.
        if (upload && !readRemoteNames()) {
            postFtpText(m_param.Window, FtpCode::FileFailed, m_param.Folder);
            postFailureReason(m_param.Window, Channel::Ftp, m_param.Folder, m_ftp.lastError());
            whole = false;
        } else {
            for (const QString& file : m_param.Files) {
                postFtpText(m_param.Window, FtpCode::FileStarted, file);
                // Cleared per file, so a local reason from an earlier file never stands in for a
                // client-side one.
                m_localError.clear();
                const bool ok = upload ? uploadOne(file) : downloadOne(file);
                if (!ok) {
                    // A failed file ends the run; it is said so, with why, rather than ending as a success.
                    postFtpText(m_param.Window, FtpCode::FileFailed, file);
                    postFailureReason(
                        m_param.Window, Channel::Ftp, file, m_localError.isEmpty() ? m_ftp.lastError() : m_localError);
                    whole = false;
                    break;
                }
                postFtpText(m_param.Window, FtpCode::FileFinished, file);
            }
        }
        m_ftp.disconnect();
        // A run that ended short never closes with the words of a finished one.
        postFtpNumber(m_param.Window, whole ? FtpCode::TransferRunEnded : FtpCode::TransferRunFailed, m_param.Mode);
    }

private:
    // The names in the target folder, read once; files uploaded by this run do not join them.
    bool readRemoteNames()
    {
        QList<FtpListItem> items;
        if (!m_ftp.list(m_param.Folder, items))
            return false;
        for (const FtpListItem& item : std::as_const(items))
            m_remoteNames.insert(item.name.toCaseFolded());
        return true;
    }

    int policyFor(const QString& prompt)
    {
        // A valid fixed policy answers without asking. Without a Question object the answer is
        // rename-new for this file only, and an answer that is no valid policy falls back to
        // overwrite.
        if (isFtpPolicy(m_policy))
            return m_policy;
        FtpPolicyAnswer answer { ftpRenameNew, false };
        if (m_param.Question)
            answer = m_param.Question->askTransferPolicy(prompt);
        if (!isFtpPolicy(answer.policy))
            answer.policy = ftpOverwrite;
        if (answer.applyToAll)
            m_policy = answer.policy;
        return answer.policy;
    }

    bool uploadOne(const QString& localPath)
    {
        const QString name = localPath.mid(localPath.lastIndexOf(u'/') + 1); // a name of bytes, kept whole
        const QString target = joinFtpPath(m_param.Folder, name);
        // Names compare case-folded, so "A.txt" on the server clashes with a local "a.txt".
        if (m_policy == ftpOverwrite || !m_remoteNames.contains(name.toCaseFolded()))
            return m_ftp.put(localPath, target);
        const int policy
            = policyFor(QStringLiteral("远程主机已存在文件【") + target + QStringLiteral("】，请选择传输方式！"));
        // A stamped name is built for every clash, though only the two rename policies use it.
        const FtpStampFormat format = m_fixedRenameExisting ? FtpStampFormat::ShortMinutes : FtpStampFormat::Seconds;
        const QString stamped = joinFtpPath(m_param.Folder, StampedName(name, QDateTime::currentDateTime(), format));
        switch (policy) {
        case ftpRenameExisting:
            // The old server file is moved aside first; if the put then fails, it stays under the
            // stamped name.
            return m_ftp.rename(target, stamped) && m_ftp.put(localPath, target);
        case ftpRenameNew:
            return m_ftp.put(localPath, stamped);
        default:
            return m_ftp.put(localPath, target);
        }
    }

    bool downloadOne(const QString& remotePath)
    {
        const qsizetype slash = remotePath.lastIndexOf(u'/');
        const QString name = slash < 0 ? remotePath : remotePath.mid(slash + 1);
        // Only the last path part names the local file: "/pub/a/b.txt" becomes b.txt in the target
        // folder.
        if (!isSafeFtpName(name)) {
            // never write outside the target folder
            m_localError = QStringLiteral("名称不能用作文件名");
            return false;
        }
        const QString target = joinFtpPath(m_param.Folder, name);
        // The first try never overwrites: any result but AlreadyExists is final, and only a clash
        // reaches the policy.
        const FtpGetResult first = m_ftp.get(remotePath, target, false);
        if (first != FtpGetResult::AlreadyExists)
            return first == FtpGetResult::Ok;
        const int policy
            = policyFor(QStringLiteral("本机已存在文件【") + target + QStringLiteral("】，请选择传输方式！"));
        const QString stamped = joinFtpPath(m_param.Folder, StampedName(name, QDateTime::currentDateTime()));
        switch (policy) {
        case ftpRenameExisting: {
            int error = 0;
            // The local file is moved aside without replacing anything, and errno's text becomes
            // the reason.
            if (!renameLocalNoReplace(target, stamped, &error)) {
                m_localError = QStringLiteral("本地文件改名失败：") + QString::fromLocal8Bit(std::strerror(error));
                return false;
            }
            if (m_ftp.get(remotePath, target, false) == FtpGetResult::Ok)
                return true;
            // The file that was there keeps its name when the new one did not arrive.
            renameLocalNoReplace(stamped, target);
            return false;
        }
        case ftpRenameNew:
            return m_ftp.get(remotePath, stamped, false) == FtpGetResult::Ok;
        // Overwrite: this second get may replace the local file.
        default:
            return m_ftp.get(remotePath, target, true) == FtpGetResult::Ok;
        }
    }

    const FtpFileListRunParams& m_param;
    FtpClient m_ftp;
    int m_policy;
    const bool m_fixedRenameExisting; // policy 1 chosen before the run: the short-minute stamp
    QSet<QString> m_remoteNames; // case-folded
    QString m_localError; // why the current file failed on this side; empty when the client knows why
};

} // namespace

void RunFtpTransfer(const FtpFileListRunParams& param)
{
    TransferRun(param).run();
}
