#pragma once
// The window of a delete to the trash: shown only when the delete lasts, with the entry being trashed,
// the count and "取消", which stops the delete after the entry in progress.
#include "trash_job.h"
#include "worker_job.h"

class TrashProgressDialog : public JobProgressDialog {
    Q_OBJECT
public:
    TrashProgressDialog(TrashJob* job, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    TrashJob* m_job;
};

// How long a delete runs before its window shows; a short one never shows it.
inline constexpr int kTrashDialogDelayMs = 300;

// Moves the paths to the trash on a worker thread while the window thread goes on answering, with the
// progress window once it lasts. Returns when the delete has ended. beforeEach, when given, is handed to
// the job (TrashJob::setBeforeEach). GUI thread.
TrashResult runTrash(QWidget* parent, const QStringList& paths, std::function<void(int)> beforeEach = {});
