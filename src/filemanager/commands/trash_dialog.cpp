/*
 * Fills the trash progress window from the job's progress snapshot and runs a delete with it.
 * runTrash keeps the job and its dialog on the stack and lets runWithDelayedDialog start the job
 * and handle events. The dialog's poll calls refresh(), and the job's finished signal marks the
 * dialog ended, so that closing it then closes it.
 */
#include "trash_dialog.h"

#include "file_actions.h"
#include "ui/banner.h"
#include "util/native_name.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

TrashProgressDialog::TrashProgressDialog(TrashJob* job, QWidget* parent)
    : JobProgressDialog(job, parent)
    , m_job(job)
{
    setWindowTitle(QStringLiteral("删除"));
    banner()->setMessage(QStringLiteral("正在放入回收站…"));
    connect(job, &TrashJob::finished, this, [this] {
        setEnded();
        refresh();
    });
    setClientSize(440, 200);
    layOut();
    refresh();
}

void TrashProgressDialog::refresh()
{
    const TrashJob::Progress p = m_job->progress();
    showItem(p.currentPath.isEmpty() ? QString() : displayName(entryName(p.currentPath)));
    // The maximum is at least 1, so an empty list (total 0) gives a 0..1 bar instead of the busy
    // bar that a 0..0 range shows.
    m_bar->setRange(0, std::max(p.total, 1));
    m_bar->setValue(p.done);
    // Once cancelled but not yet ended, the button is disabled and the count line says the entry
    // in progress is being finished.
    if (m_job->isCancelled() && !hasEnded()) {
        m_cancel->setEnabled(false);
        m_count->setText(QStringLiteral("正在取消，等待当前项目完成…"));
    } else {
        m_count->setText(QStringLiteral("%1 / %2 项").arg(p.done).arg(p.total));
    }
}

TrashResult runTrash(QWidget* parent, const QStringList& paths, std::function<void(int)> beforeEach)
{
    TrashJob job(paths);
    if (beforeEach)
        job.setBeforeEach(std::move(beforeEach));
    {
        // The dialog has its own scope, so it is destroyed before result() is read, while the job
        // outlives it.
        TrashProgressDialog dialog(&job, parent);
        runWithDelayedDialog(job, dialog, kTrashDialogDelayMs);
    }
    return job.result();
}
