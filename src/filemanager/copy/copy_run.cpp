#include "copy_run.h"

#include "platform/file_ops.h"
#include "storage/task_file.h"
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

QString nameOfPath(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

// Runs one entry of a plan, holding one item or none, with the file manager's flags.
bool runPlanPiece(DQFCopyDirData& entry, DQFCopyItemsData* original, QStringList& failures)
{
    DQFCopyPlan piece(1);
    DQFCopyDirData& part = piece.front();
    part.Direction = entry.Direction;
    part.SourceDir = entry.SourceDir;
    part.DestDir = entry.DestDir;
    if (original)
        part.Items.push_back(*original);
    else
        part.ListError = entry.ListError;

    CopyTaskContext context;
    leaveOutFolder(entry.DestDir, context.leaveOutDevice, context.leaveOutInode);
    FailureSink sink(failures);
    const CopyPlanResult result = CopyPlan(&sink, 0, piece, kFileManagerCopyFlags, true, &context);
    if (original)
        original->CopyFailed = part.Items.front().CopyFailed;
    if (result.stopped) {
        failures.append(result.errors);
        return false;
    }
    if (original && original->CopyFailed && sink.posted() == 0)
        failures.append(failureReasonText(entry.SourceDir + original->Name, QStringLiteral("源文件夹已无法打开")));
    return true;
}

} // namespace

CopyRun::CopyRun(QObject* parent)
    : QObject(parent)
{
}

void CopyRun::addStep(const QString& label, Step step)
{
    m_steps.push_back({ label, std::move(step) });
}

void CopyRun::addPlanSteps(DQFCopyPlan& plan)
{
    for (DQFCopyDirData& entry : plan) {
        DQFCopyDirData* e = &entry;
        if (!entry.ListError.isEmpty())
            addStep(displayName(entry.SourceDir),
                [e](QStringList& failures) { return runPlanPiece(*e, nullptr, failures); });
        for (DQFCopyItemsData& item : entry.Items) {
            if (item.State == CopyState::Skip || item.State == CopyState::DeleteOnly)
                continue;
            DQFCopyItemsData* i = &item;
            addStep(displayName(item.Name), [e, i](QStringList& failures) { return runPlanPiece(*e, i, failures); });
        }
    }
}

void CopyRun::addPlainCopySteps(const QStringList& paths, const QString& targetFolder)
{
    for (const QString& path : paths) {
        addStep(displayName(nameOfPath(path)), [path, targetFolder](QStringList& failures) {
            const QString name = nameOfPath(path);
            const QString folder = path.left(path.size() - name.size());
            if (isSameFolder(folder, targetFolder)) {
                failures.append(failureReasonText(path, QStringLiteral("源文件夹和目标文件夹相同")));
                return true;
            }
            CopyOptions options;
            leaveOutFolder(targetFolder, options.leaveOutDevice, options.leaveOutInode);
            const FileOpResult op
                = runFileOp(FileOp::Copy, folder, { name }, targetFolder, kFileManagerCopyFlags, options);
            for (const ItemProblem& problem : op.problems)
                failures.append(failureReasonText(problem.item, problem.reason));
            if (!op.ok && op.problems.empty())
                failures.append(failureReasonText(path, QStringLiteral("复制失败")));
            return true;
        });
    }
}

void CopyRun::work(CopyRunResult& result)
{
    for (std::size_t k = 0; k < m_steps.size(); ++k) {
        if (m_cancel) {
            result.cancelled = true;
            return;
        }
        m_current = static_cast<int>(k);
        const bool goOn = m_steps[k].step(result.failures);
        result.done = static_cast<int>(k) + 1;
        emit stepFinished(static_cast<int>(k));
        if (!goOn) {
            result.stopped = true;
            return;
        }
    }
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
            const int current = m_current;
            progress->setLabelText(QStringLiteral("正在复制：") + m_steps[current].label);
            progress->setValue(current);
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
