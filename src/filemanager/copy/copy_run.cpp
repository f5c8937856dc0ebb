#include "copy_run.h"

#include "util/native_name.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>

namespace {

// The reasons the engine posts for failed items, kept as lines.
class FailureSink : public ProgressSink {
public:
    explicit FailureSink(QStringList& failures)
        : m_failures(failures)
    {
    }
    void post(ProgressEvent event) override
    {
        if (event.code == BackupCode::ItemFailureReason) {
            m_failures.append(event.text);
            ++m_posted;
        }
    }
    int posted() const { return m_posted; }

private:
    QStringList& m_failures;
    int m_posted = 0;
};

// Leaves the folder (when it exists) out of what a copy into it walks, so a folder is never copied into
// itself when the target lies inside it.
void leaveOutFolder(const QString& folder, quint64& device, quint64& inode)
{
    struct stat st;
    if (::stat(nameToBytes(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        device = st.st_dev;
        inode = st.st_ino;
    }
}

} // namespace

// Stops the engine's copies once the run is cancelled, also inside a big file (whose temporary then goes and
// whose final name keeps what it held), and names the file being copied.
class CopyRun::Observer : public CopyObserver {
public:
    explicit Observer(CopyRun& run)
        : m_run(run)
    {
    }
    bool stopRequested() const override { return m_run.m_cancel; }
    bool stopInsideFiles() const override { return true; }
    void fileStarted(const QString& source) override
    {
        QMutexLocker lock(&m_run.m_mutex);
        m_run.m_currentFile = displayName(source);
    }
    void fileCopied(const QString& source, qint64) override { emit m_run.fileCopied(source); }

private:
    CopyRun& m_run;
};

CopyRun::CopyRun(QObject* parent)
    : QObject(parent)
{
}

void CopyRun::addStep(const QString& label, Step step)
{
    m_steps.push_back({ label, std::move(step) });
}

void CopyRun::addPlanSteps(CopyPlan& plan)
{
    for (CopyFolderPair& entry : plan) {
        CopyFolderPair* e = &entry;
        if (!entry.ListError.isEmpty())
            addStep(displayName(entry.ListErrorDir.isEmpty() ? entry.SourceDir : entry.ListErrorDir),
                [this, e](QStringList& failures) { return runPlanPiece(*e, nullptr, failures); });
        for (CopyItem& item : entry.Items) {
            if (item.State == CopyState::Skip || item.State == CopyState::DeleteOnly)
                continue;
            CopyItem* i = &item;
            addStep(
                displayName(item.Name), [this, e, i](QStringList& failures) { return runPlanPiece(*e, i, failures); });
        }
    }
}

// Runs one entry of a plan, holding one item or none, with the file manager's flags. Worker thread.
bool CopyRun::runPlanPiece(CopyFolderPair& entry, CopyItem* original, QStringList& failures)
{
    CopyPlan piece(1);
    CopyFolderPair& part = piece.front();
    part.Direction = entry.Direction;
    part.SourceDir = entry.SourceDir;
    part.DestDir = entry.DestDir;
    if (original)
        part.Items.push_back(*original);
    else {
        part.ListError = entry.ListError;
        part.ListErrorDir = entry.ListErrorDir;
    }

    CopyTaskContext context;
    const QString& updateTarget = m_updateTargets[entry.Direction ? 1 : 0];
    leaveOutFolder(
        updateTarget.isEmpty() ? entry.DestDir : updateTarget, context.leaveOutDevice, context.leaveOutInode);
    Observer observer(*this);
    context.observer = &observer;
    // Each item is its own step, so only the first step into a folder sweeps it for stale temporaries:
    // a sweep per item re-read the whole folder each time and made big copies quadratic.
    context.removeStaleTemporaries = !m_sweptFolders.contains(entry.DestDir);
    m_sweptFolders.insert(entry.DestDir);
    FailureSink sink(failures);
    const CopyPlanResult result = RunCopyPlan(&sink, 0, piece, kFileManagerCopyFlags, true, &context);
    if (original)
        original->CopyFailed = part.Items.front().CopyFailed;
    if (result.stopped) {
        failures.append(result.errors);
        return false;
    }
    // A copy stopped by cancel names no reason; one that failed without a reason gets one here.
    if (original && original->CopyFailed && sink.posted() == 0 && !m_cancel)
        failures.append(failureReasonText(entry.SourceDir + original->Name, QStringLiteral("源文件夹已无法打开")));
    return true;
}

QString CopyRun::currentLabel() const
{
    QMutexLocker lock(&m_mutex);
    if (!m_currentFile.isEmpty())
        return m_currentFile;
    return m_steps[static_cast<std::size_t>(m_current.load())].label;
}

void CopyRun::work(CopyRunResult& result)
{
    for (std::size_t k = 0; k < m_steps.size(); ++k) {
        if (m_cancel) {
            result.cancelled = true;
            return;
        }
        {
            QMutexLocker lock(&m_mutex);
            m_currentFile.clear();
            m_current = static_cast<int>(k);
        }
        const bool goOn = m_steps[k].step(result.failures);
        result.done = static_cast<int>(k) + 1;
        emit stepFinished(static_cast<int>(k));
        if (!goOn) {
            result.stopped = true;
            return;
        }
    }
    result.cancelled = m_cancel; // stopped inside the last step
}

CopyRunResult CopyRun::exec(QWidget* parent)
{
    CopyRunResult result;
    result.total = stepCount();
    m_cancel = false;
    m_current = 0;
    if (m_steps.empty())
        return result;

    QEventLoop loop;
    QThread* worker = QThread::create([this, &result] { work(result); });
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);

    QProgressDialog* progress = nullptr;
    QTimer refresh;
    if (parent) {
        progress = new QProgressDialog(parent);
        progress->setWindowTitle(QStringLiteral("复制"));
        progress->setWindowModality(Qt::WindowModal);
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        progress->setCancelButtonText(QStringLiteral("取消"));
        progress->setRange(0, result.total);
        progress->setMinimumDuration(300);
        progress->setMinimumWidth(360);
        connect(progress, &QProgressDialog::canceled, this, [this] { cancel(); });
        // The dialog follows the worker at most ten times a second.
        refresh.setInterval(100);
        connect(&refresh, &QTimer::timeout, progress, [this, progress] {
            progress->setLabelText(QStringLiteral("正在复制：") + currentLabel());
            progress->setValue(m_current);
        });
        progress->setLabelText(QStringLiteral("正在复制：") + m_steps.front().label);
        progress->setValue(0);
        refresh.start();
    }
    worker->start();
    if (!worker->isFinished())
        loop.exec();
    worker->wait();
    delete worker;
    refresh.stop();
    if (progress) {
        progress->close();
        delete progress;
    }
    return result;
}
