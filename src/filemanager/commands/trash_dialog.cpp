#include "trash_dialog.h"

#include "file_actions.h"
#include "ui/banner.h"
#include "util/native_name.h"

#include <QEventLoop>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {
constexpr int kButtonHeight = 25;
}

TrashProgressDialog::TrashProgressDialog(TrashJob* job, QWidget* parent)
    : FramedDialog(parent)
    , m_job(job)
    , m_file(new QLabel(this))
    , m_bar(new QProgressBar(this))
    , m_count(new QLabel(this))
    , m_cancel(new QPushButton(QStringLiteral("取消"), this))
{
    setWindowTitle(QStringLiteral("删除"));
    banner()->setMessage(QStringLiteral("正在放入回收站…"));
    m_file->setTextFormat(Qt::PlainText);
    m_count->setTextFormat(Qt::PlainText);
    m_bar->setTextVisible(false);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &TrashProgressDialog::reject);
    connect(job, &TrashJob::finished, this, [this] {
        m_finished = true;
        refresh();
    });
    // Progress shown to a person needs no more than a few steps a second.
    m_poll.setInterval(100);
    connect(&m_poll, &QTimer::timeout, this, &TrashProgressDialog::refresh);
    m_poll.start();
    setClientSize(440, 200);
    layOut();
    refresh();
}

void TrashProgressDialog::layOut()
{
    FramedDialog::layOut();
    const int w = width();
    m_file->setGeometry(12, kBannerHeight + 10, w - 24, 20);
    m_bar->setGeometry(12, kBannerHeight + 36, w - 24, 18);
    m_count->setGeometry(12, kBannerHeight + 60, w - 24, 20);
    m_cancel->setGeometry(w - 85, height() - kButtonHeight - 10, 75, kButtonHeight);
}

void TrashProgressDialog::refresh()
{
    const TrashJob::Progress p = m_job->progress();
    const QString name = p.currentPath.isEmpty() ? QString() : displayName(entryName(p.currentPath));
    m_file->setText(QFontMetrics(m_file->font()).elidedText(printableName(name), Qt::ElideMiddle, m_file->width()));
    m_bar->setRange(0, std::max(p.total, 1));
    m_bar->setValue(p.done);
    if (m_job->isCancelled() && !m_finished) {
        m_cancel->setEnabled(false);
        m_count->setText(QStringLiteral("正在取消，等待当前项目完成…"));
    } else {
        m_count->setText(QStringLiteral("%1 / %2 项").arg(p.done).arg(p.total));
    }
}

void TrashProgressDialog::reject()
{
    // Until the job has ended, closing means cancelling; the dialog goes when the job reports its end.
    if (!m_finished) {
        m_job->cancel();
        refresh();
        return;
    }
    FramedDialog::reject();
}

TrashResult runTrash(QWidget* parent, const QStringList& paths, std::function<void(int)> beforeEach)
{
    TrashJob job(paths);
    if (beforeEach)
        job.setBeforeEach(std::move(beforeEach));
    {
        TrashProgressDialog dialog(&job, parent);
        dialog.setWindowModality(Qt::ApplicationModal);
        bool ended = false;
        QEventLoop loop;
        QObject::connect(&job, &TrashJob::finished, &loop, [&] {
            ended = true;
            loop.quit();
        });
        QTimer showLater;
        showLater.setSingleShot(true);
        QObject::connect(&showLater, &QTimer::timeout, &dialog, [&] {
            if (!ended)
                dialog.show();
        });
        job.start();
        showLater.start(kTrashDialogDelayMs);
        // Our own loop rather than exec(), as for transfers: the job may end before the dialog shows.
        while (!ended)
            loop.exec();
        job.wait();
        dialog.hide();
    }
    return job.result();
}
