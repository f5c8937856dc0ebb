#include "worker_job.h"

#include "util/native_name.h"

#include <QEventLoop>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

namespace {
constexpr int kButtonHeight = 25;
}

WorkerJob::~WorkerJob()
{
    cancel();
    wait();
    delete m_thread;
}

void WorkerJob::start()
{
    if (m_thread)
        return;
    m_thread = QThread::create([this] {
        work();
        emit finished();
    });
    m_thread->start();
}

void WorkerJob::wait()
{
    if (m_thread)
        m_thread->wait();
}

JobProgressDialog::JobProgressDialog(WorkerJob* job, QWidget* parent)
    : FramedDialog(parent)
    , m_file(new QLabel(this))
    , m_bar(new QProgressBar(this))
    , m_count(new QLabel(this))
    , m_cancel(new QPushButton(QStringLiteral("取消"), this))
    , m_job(job)
{
    m_file->setTextFormat(Qt::PlainText);
    m_count->setTextFormat(Qt::PlainText);
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(false);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &JobProgressDialog::reject);
    // Progress shown to a person needs no more than a few steps a second, however often the job reports.
    m_poll.setInterval(100);
    connect(&m_poll, &QTimer::timeout, this, [this] { refresh(); });
    m_poll.start();
}

void JobProgressDialog::layOut()
{
    FramedDialog::layOut();
    const int w = width();
    m_file->setGeometry(12, kBannerHeight + 10, w - 24, 20);
    m_bar->setGeometry(12, kBannerHeight + 36, w - 24, 18);
    m_count->setGeometry(12, kBannerHeight + 60, w - 24, 20);
    m_cancel->setGeometry(w - 85, height() - kButtonHeight - 10, 75, kButtonHeight);
}

void JobProgressDialog::showItem(const QString& text)
{
    m_file->setText(QFontMetrics(m_file->font()).elidedText(printableName(text), Qt::ElideMiddle, m_file->width()));
}

void JobProgressDialog::reject()
{
    // Until the job has ended, closing means cancelling; the dialog goes when the job has ended.
    if (!m_ended) {
        m_job->cancel();
        refresh();
        return;
    }
    FramedDialog::reject();
}

void runWithDelayedDialog(WorkerJob& job, QWidget& dialog, int delayMs)
{
    dialog.setWindowModality(Qt::ApplicationModal);
    // Our own loop rather than exec(): the job may end while the dialog is still being shown, before exec()
    // would have started the loop that its end is meant to stop.
    bool ended = false;
    QEventLoop loop;
    QObject::connect(&job, &WorkerJob::finished, &loop, [&] {
        ended = true;
        loop.quit();
    });
    // A short job ends before its window would show.
    QTimer showLater;
    showLater.setSingleShot(true);
    QObject::connect(&showLater, &QTimer::timeout, &dialog, [&] {
        if (!ended)
            dialog.show();
    });
    job.start();
    showLater.start(delayMs);
    while (!ended)
        loop.exec();
    job.wait();
    dialog.hide();
}
