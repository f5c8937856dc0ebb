#include "zip_job.h"

#include "ui/banner.h"
#include "util/native_name.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include <climits>
#include <memory>

namespace {
constexpr int kButtonHeight = 25;
std::atomic<int> g_dialogDelayMs { ZipJob::kDefaultDialogDelayMs };
} // namespace

ZipJob::ZipJob(Work work)
    : m_work(std::move(work))
{
    m_hooks.cancelled = [this] { return m_cancel.load(); };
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

void ZipJob::start()
{
    m_thread = QThread::create([this] {
        m_work(*this);
        emit finished();
    });
    m_thread->start();
}

void ZipJob::wait()
{
    if (!m_thread)
        return;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

ZipJob::Progress ZipJob::progress() const
{
    QMutexLocker lock(&m_mutex);
    return m_progress;
}

void ZipJob::askOnWindowThread(QObject* context, const std::function<void()>& ask)
{
    m_asking = true;
    QMetaObject::invokeMethod(context, ask, Qt::BlockingQueuedConnection);
    m_asking = false;
}

ZipProgressDialog::ZipProgressDialog(ZipJob* job, const QString& label, QWidget* parent)
    : FramedDialog(parent)
    , m_job(job)
    , m_item(new QLabel(this))
    , m_bar(new QProgressBar(this))
    , m_state(new QLabel(this))
    , m_cancel(new QPushButton(QStringLiteral("取消"), this))
{
    setWindowTitle(QStringLiteral("压缩文件浏览"));
    banner()->setMessage(label);
    m_item->setTextFormat(Qt::PlainText);
    m_state->setTextFormat(Qt::PlainText);
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(false);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &ZipProgressDialog::reject);
    // Follows the job ten times a second, however often it reports.
    m_poll.setInterval(100);
    connect(&m_poll, &QTimer::timeout, this, &ZipProgressDialog::refresh);
    m_poll.start();
    setClientSize(440, 200);
    layOut();
    refresh();
}

void ZipProgressDialog::layOut()
{
    FramedDialog::layOut();
    const int w = width();
    m_item->setGeometry(12, kBannerHeight + 10, w - 24, 20);
    m_bar->setGeometry(12, kBannerHeight + 36, w - 24, 18);
    m_state->setGeometry(12, kBannerHeight + 60, w - 24, 20);
    m_cancel->setGeometry(w - 85, height() - kButtonHeight - 10, 75, kButtonHeight);
}

void ZipProgressDialog::refresh()
{
    const ZipJob::Progress p = m_job->progress();
    m_item->setText(QFontMetrics(m_item->font()).elidedText(printableName(p.item), Qt::ElideMiddle, m_item->width()));
    if (p.total > 0) {
        // In thousandths, so that byte totals past 2 GB fit the bar's int range.
        m_bar->setRange(0, 1000);
        m_bar->setValue(static_cast<int>(std::min<quint64>(p.done, p.total) * 1000 / p.total));
    }
    if (m_job->isCancelled() && !m_ended) {
        m_cancel->setEnabled(false);
        m_state->setText(QStringLiteral("正在取消…"));
    }
}

void ZipProgressDialog::reject()
{
    // Until the job has ended, closing means cancelling; the dialog goes when the job has ended.
    if (!m_ended) {
        m_job->cancel();
        refresh();
        return;
    }
    FramedDialog::reject();
}

void ZipProgressDialog::jobEnded()
{
    m_ended = true;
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
    job.wait();
    delay.stop();
    if (dialog) {
        dialog->jobEnded();
        dialog->hide();
    }
    QApplication::restoreOverrideCursor();
}
