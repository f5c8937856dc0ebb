/*
 * Runs a non-modal tool window made of a banner, a copy animation, a read-only log and one button.
 * startShowing resets the log and the failure state for a new transfer, handleEvent appends lines
 * and counts failures as events arrive, and finishShowing stops the animation and picks the banner
 * hint from failures(). The button only hides the window while the transfer runs and clears and
 * closes it once finishShowing has run.
 */
#include "ftp_progress_window.h"

#include "copy_animation.h"
#include "ftp_progress_texts.h"
#include "ui/banner.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

namespace {
// Banner hints: transfer running, all ended cleanly, ended with failures.
const QString kRunningHint = QStringLiteral("程序在后台进行文件传输，你可以进行其他操作.");
const QString kFinishedHint = QStringLiteral("文件传输全部结束，请关闭");
const QString kFailedHint = QStringLiteral("文件传输结束，但有传输出错，请查看记录后关闭");
} // namespace

FtpProgressWindow::FtpProgressWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool)
{
    setWindowTitle(QStringLiteral("传输进度"));

    m_banner = new Banner(this);
    m_banner->setMessage(kRunningHint);

    m_animation = new CopyAnimation(this);

    m_memo = new QPlainTextEdit(this);
    m_memo->setReadOnly(true);
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Past this many lines the oldest ones are dropped.
    m_memo->setMaximumBlockCount(kMaxLines);

    m_hideButton = new QPushButton(QStringLiteral("隐藏[&H]"), this);
    connect(m_hideButton, &QPushButton::clicked, this, &FtpProgressWindow::onButton);

    resize(kWidth, kHeight);
}

void FtpProgressWindow::startShowing()
{
    m_memo->clear();
    m_animation->start();
    // Clearing these keeps an earlier transfer's failures out of this transfer's banner hint.
    m_finished = false;
    m_failures = 0;
    m_shortRun = false;
    m_hideButton->setText(QStringLiteral("隐藏"));
    m_banner->setMessage(kRunningHint);
    bringForward();
}

void FtpProgressWindow::finishShowing()
{
    m_animation->stop();
    m_hideButton->setText(QStringLiteral("关闭"));
    // failures() counts a run that ended short as at least one, so such a run always gets the
    // failed hint.
    m_banner->setMessage(failures() > 0 ? kFailedHint : kFinishedHint);
    bringForward();
    m_finished = true;
}

void FtpProgressWindow::handleEvent(const ProgressEvent& e)
{
    if (isFtpFailure(e))
        ++m_failures;
    if (isFtpShortRun(e))
        m_shortRun = true;
    const QString line = ftpProgressLine(e);
    if (!line.isEmpty())
        m_memo->appendPlainText(line);
}

QString FtpProgressWindow::memoText() const
{
    return m_memo->toPlainText();
}

void FtpProgressWindow::onButton()
{
    // Hiding keeps the log and counts, so the window shows the same history when brought back.
    if (!m_finished) {
        hide(); // the transfers go on
        return;
    }
    // Only after finishing is the log cleared before closing.
    m_memo->clear();
    close();
}

void FtpProgressWindow::bringForward()
{
    // A visible window is still raised and activated so it comes in front.
    if (isHidden())
        show();
    raise();
    activateWindow();
}

void FtpProgressWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    m_banner->setGeometry(0, 0, w, 60);
    m_animation->move(10, 60);
    // The log starts at y 122, under the banner and the animation, and ends 40 pixels above the
    // bottom; with height 336 it is 174 tall.
    m_memo->setGeometry(2, 122, w - 4, h - 162);
    // The button sits 10 from the right and 8 from the bottom: with width 451 and height 336 it
    // sits at x 361, y 306.
    m_hideButton->setGeometry(w - 90, h - 30, 80, 22);
}
