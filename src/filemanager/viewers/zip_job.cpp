/*
 * Runs a ZipJob's work on its worker thread while runZipJob keeps the window thread's event loop
 * turning until the job's finished signal, showing a ZipProgressDialog only after dialogDelayMs.
 * The work reports through the hooks set in the constructor: progress goes into a mutex-guarded
 * record that the dialog polls through progress(), and cancellation is read through isCancelled.
 * Questions go through askOnWindowThread, whose isAsking flag holds the dialog back until they are
 * answered.
 */
#include "zip_job.h"

#include "ui/banner.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <climits>
#include <memory>

namespace {
// Shared by every job and readable from any thread; a value of 0 or less makes runZipJob show the
// dialog at once.
std::atomic<int> g_dialogDelayMs { ZipJob::kDefaultDialogDelayMs };
} // namespace

ZipJob::ZipJob(Work work)
    : m_work(std::move(work))
{
    m_hooks.cancelled = [this] { return isCancelled(); };
    m_hooks.progress = [this](const QString& item, quint64 done, quint64 total) {
        QMutexLocker lock(&m_mutex);
        m_progress = { item, done, total };
    };
}

ZipJob::~ZipJob()
{
    cancel();
    wait();
}

int ZipJob::dialogDelayMs()
{
    return g_dialogDelayMs.load();
}

void ZipJob::setDialogDelayMs(int ms)
{
    g_dialogDelayMs = ms;
}

ZipJob::Progress ZipJob::progress() const
{
    QMutexLocker lock(&m_mutex);
    return m_progress;
}

void ZipJob::askOnWindowThread(QObject* context, const std::function<void()>& ask)
{
    m_asking = true;
    // Blocks the calling thread until ask has run in context's thread, so it must be called from
    // the job's thread and never from context's own thread, where a blocking queued call cannot
    // return.
    QMetaObject::invokeMethod(context, ask, Qt::BlockingQueuedConnection);
    m_asking = false;
}

ZipProgressDialog::ZipProgressDialog(ZipJob* job, const QString& label, QWidget* parent)
    : JobProgressDialog(job, parent)
    , m_job(job)
{
    setWindowTitle(QStringLiteral("压缩文件浏览"));
    banner()->setMessage(label);
    setClientSize(440, 200);
    layOut();
    refresh();
}

void ZipProgressDialog::refresh()
{
    const ZipJob::Progress p = m_job->progress();
    showItem(p.item);
    // While total is 0 (unknown) the bar is left as it was. For example, 3,000,000,000 done of
    // 6,000,000,000 sets 500, and a done past total is clamped to 1000.
    if (p.total > 0) {
        // In thousandths, so that byte totals past 2 GB fit the bar's int range.
        m_bar->setRange(0, 1000);
        m_bar->setValue(static_cast<int>(std::min<quint64>(p.done, p.total) * 1000 / p.total));
    }
    if (m_job->isCancelled() && !hasEnded()) {
        m_cancel->setEnabled(false);
        m_count->setText(QStringLiteral("正在取消…"));
    }
}

void ZipProgressDialog::jobEnded()
{
    setEnded();
    m_poll.stop();
}

void runZipJob(QWidget* parent, const QString& label, const ZipJob::Work& work)
{
    QApplication::setOverrideCursor(Qt::BusyCursor); // still a pointer: "取消" can be clicked
    ZipJob job(work);
    std::unique_ptr<ZipProgressDialog> dialog;
    QTimer delay;
    delay.setSingleShot(true);
    const auto showDialog = [&] {
        // Never over a question the job is asking: it comes up once that is answered.
        if (job.isAsking()) {
            // Checked again every 100 ms until the question has been answered.
            delay.start(100);
            return;
        }
        dialog = std::make_unique<ZipProgressDialog>(&job, label, parent);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->show();
    };
    QObject::connect(&delay, &QTimer::timeout, showDialog);

    // Our own loop rather than the dialog's exec(): the job may end before the dialog is due at all.
    bool ended = false;
    QEventLoop loop;
    QObject::connect(&job, &ZipJob::finished, &loop, [&] {
        ended = true;
        loop.quit();
    });
    if (ZipJob::dialogDelayMs() <= 0)
        showDialog();
    else
        delay.start(ZipJob::dialogDelayMs());
    job.start();
    while (!ended)
        loop.exec();
    // Waits for the thread itself to end, so job is not destroyed while it runs; dialog, declared
    // after job, is destroyed before it.
    job.wait();
    delay.stop();
    if (dialog) {
        dialog->jobEnded();
        dialog->hide();
    }
    QApplication::restoreOverrideCursor();
}
