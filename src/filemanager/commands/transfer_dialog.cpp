/*
 * Provides the windows of a transfer and the code that runs a TransferJob under them. runTransfer
 * builds a GuiOverwriteQuestion and the job, and runs the job with a TransferProgressDialog that
 * appears after a delay. Once that dialog is gone, it shows a ProblemListBox if anything failed.
 * The worker thread asks its overwrite questions through GuiOverwriteQuestion, which blocks the
 * worker while OverwriteQuestionBox runs modally on the GUI thread. The box maps the pressed
 * button back to an OverwriteAnswer. readableSize formats byte counts for these windows and for
 * the properties dialog.
 */
#include "transfer_dialog.h"

#include "file_actions.h"
#include "ui/banner.h"
#include "util/native_name.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <sys/stat.h>

namespace {
constexpr int kButtonHeight = 25;

QString shown(const QString& path)
{
    return printableName(displayName(path));
}

// "12.5 KB，2026-01-02 10:30" for a file; "" when it cannot be read.
QString fileFacts(const QString& path)
{
    struct stat st;
    if (::lstat(nameToBytes(path).constData(), &st) != 0)
        return {};
    // Only whole seconds are used, so the shown time drops any fraction.
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
    return readableSize(st.st_size) + QStringLiteral("，修改于 ")
        + modified.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}
} // namespace

QString readableSize(qint64 bytes)
{
    // Below 1024 the plain count is shown with digit grouping, so 1023 gives "1,023 字节".
    if (bytes < 1024)
        return QLocale(QLocale::English).toString(bytes) + QStringLiteral(" 字节");
    static const char* const units[] = { "KB", "MB", "GB", "TB", "PB" };
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // The value is divided by 1024 until it is below 1024 or PB is reached. For example,
    // 5,368,709,120 bytes become 5,242,880 KB, then 5120 MB, then 5 GB.
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    // Fewer decimals are shown as the value grows, keeping about three digits: 5 gives "5.00",
    // 12.5 gives "12.5" and 512.3 gives "512".
    const int decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
    return QString::number(value, 'f', decimals) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

TransferProgressDialog::TransferProgressDialog(TransferJob* job, QWidget* parent)
    : JobProgressDialog(job, parent)
    , m_job(job)
{
    const bool move = job->isMove();
    setWindowTitle(move ? QStringLiteral("移动") : QStringLiteral("复制"));
    banner()->setMessage(
        (move ? QStringLiteral("正在移动到：") : QStringLiteral("正在复制到：")) + shown(job->targetFolder()));
    // The dialog is marked ended before the last refresh, so that refresh no longer shows the
    // cancelling text.
    connect(job, &TransferJob::finished, this, [this] {
        setEnded();
        refresh();
    });
    setClientSize(440, 220);
    layOut();
    refresh();
}

void TransferProgressDialog::refresh()
{
    const TransferJob::Progress p = m_job->progress();
    // An empty currentFile clears the item line.
    showItem(p.currentFile.isEmpty() ? QString() : displayName(entryName(p.currentFile)));
    if (p.bytesTotal > 0) {
        // The bar counts in KB so that totals past 2 GB fit its int range.
        m_bar->setRange(0, static_cast<int>(std::min<qint64>(p.bytesTotal / 1024 + 1, INT_MAX)));
        m_bar->setValue(static_cast<int>(std::min<qint64>(p.bytesDone / 1024, INT_MAX)));
        m_count->setText(QStringLiteral("%1 / %2，%3 个文件")
                             .arg(readableSize(p.bytesDone), readableSize(p.bytesTotal))
                             .arg(p.filesDone));
    } else {
        m_count->setText(QStringLiteral("%1 个文件").arg(p.filesDone));
    }
    // While a cancel is pending, the byte text is replaced and the button is disabled, so it
    // cannot be pressed again.
    if (m_job->isCancelled() && !hasEnded()) {
        m_cancel->setEnabled(false);
        m_count->setText(QStringLiteral("正在取消，等待当前文件完成…"));
    }
}

namespace {
const QStringList kAnswerCaptions = { QStringLiteral("覆盖"), QStringLiteral("跳过"), QStringLiteral("全部覆盖"),
    QStringLiteral("全部跳过"), QStringLiteral("取消") };
// answer() subtracts this from the result to get an index into kAnswerCaptions. The captions must
// therefore follow the order of OverwriteAnswer.
constexpr int kFirstAnswerResult = 100;
} // namespace

OverwriteQuestionBox::OverwriteQuestionBox(const QString& source, const QString& target, QWidget* parent)
    : FramedDialog(parent)
    , m_details(new QLabel(this))
{
    setWindowTitle(QStringLiteral("确认文件替换"));
    banner()->setMessage(QStringLiteral("目标文件夹中已有“%1”。要用正在传送的文件替换它吗？")
                             .arg(printableName(displayName(entryName(target)))));
    m_details->setTextFormat(Qt::PlainText);
    // fileFacts gives "" for an entry that cannot be read; its line then ends after the colon.
    m_details->setText(QStringLiteral("现有的文件：%1\n传送的文件：%2").arg(fileFacts(target), fileFacts(source)));
    for (int i = 0; i < kAnswerCaptions.size(); ++i)
        m_buttons.append(addResultButton(kAnswerCaptions[i], kFirstAnswerResult + i));
    setClientSize(460, 190);
    layOut();
}

void OverwriteQuestionBox::layOut()
{
    FramedDialog::layOut();
    m_details->setGeometry(14, kBannerHeight + 8, width() - 28, 40);
    // Right-aligned in a row, "取消" rightmost.
    int left = width() - 10;
    // Buttons are placed from last to first, moving left, with 8 pixels between them. Captions
    // longer than two characters get 75 pixels and the others 60. So "取消" is 60 wide and ends 10
    // pixels from the right edge.
    for (auto it = m_buttons.rbegin(); it != m_buttons.rend(); ++it) {
        const int w = (*it)->text().size() > 2 ? 75 : 60;
        left -= w;
        (*it)->setGeometry(left, height() - kButtonHeight - 10, w, kButtonHeight);
        left -= 8;
    }
}

OverwriteAnswer OverwriteQuestionBox::answer() const
{
    const int index = result() - kFirstAnswerResult;
    // Any result outside the range of the buttons counts as Cancel.
    if (index < 0 || index > static_cast<int>(OverwriteAnswer::Cancel))
        return OverwriteAnswer::Cancel;
    return static_cast<OverwriteAnswer>(index);
}

OverwriteAnswer OverwriteQuestionBox::ask(const QString& source, const QString& target, QWidget* parent)
{
    OverwriteQuestionBox box(source, target, parent);
    box.exec();
    return box.answer();
}

ProblemListBox::ProblemListBox(const QString& heading, const ItemProblems& problems, QWidget* parent)
    : FramedDialog(parent)
    , m_list(new QPlainTextEdit(this))
    , m_ok(addResultButton(QStringLiteral("确定"), ModalResult::Ok))
{
    setWindowTitle(QStringLiteral("错误"));
    banner()->setMessage(heading);
    m_list->setReadOnly(true);
    m_list->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QStringList lines;
    for (const ItemProblem& p : problems)
        lines << (p.item.isEmpty() ? p.reason : shown(p.item) + QStringLiteral("：") + p.reason);
    m_list->setPlainText(lines.join(QLatin1Char('\n')));
    setClientSize(480, 300);
    layOut();
}

void ProblemListBox::layOut()
{
    FramedDialog::layOut();
    m_list->setGeometry(10, kBannerHeight + 6, width() - 20, height() - kBannerHeight - 60);
    m_ok->setGeometry(width() / 2 - 37, height() - kButtonHeight - 10, 75, kButtonHeight);
}

OverwriteAnswer GuiOverwriteQuestion::askOverwrite(const QString& source, const QString& target)
{
    // The lambda sets this on the GUI thread. BlockingQueuedConnection holds this thread until the
    // box has closed, so askOverwrite must be called from a thread other than m_context's.
    OverwriteAnswer answer = OverwriteAnswer::Cancel;
    // The worker waits here while the GUI thread shows the box.
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            // The progress window, not yet shown while the transfer was short, goes under the question.
            if (!m_context->isVisible())
                m_context->show();
            answer = OverwriteQuestionBox::ask(source, target, m_context);
        },
        Qt::BlockingQueuedConnection);
    return answer;
}

TransferResult runTransfer(QWidget* parent, const QStringList& sources, const QString& targetFolder, bool move)
{
    GuiOverwriteQuestion question;
    TransferJob job(sources, targetFolder, move, &question);
    {
        TransferProgressDialog dialog(&job, parent);
        question.setContext(&dialog);
        runWithDelayedDialog(job, dialog, kTransferDialogDelayMs);
    }
    const TransferResult result = job.result();
    // The problems are listed once for the whole run, also after a cancel.
    if (!result.problems.empty()) {
        ProblemListBox box(move ? QStringLiteral("移动时有些项目出错：") : QStringLiteral("复制时有些项目出错："),
            result.problems, parent);
        box.exec();
    }
    return result;
}
