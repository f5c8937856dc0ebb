#pragma once
// FtpProgressWindow: the window that shows brindle's FTP transfers as they run. It is not modal: hiding it
// leaves the transfers running, and the FTP pane brings it back when a transfer starts or ends.
#include "engine/progress.h"

#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class Banner;
class CopyAnimation;

class FtpProgressWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 451;
    static constexpr int kHeight = 336;
    // Lines the memo keeps: a run of many thousand files drops its oldest lines instead of growing without end.
    static constexpr int kMaxLines = 5000;

    explicit FtpProgressWindow(QWidget* parent = nullptr);

    // A transfer is starting: empty memo, animation playing, "隐藏" on the button; shown and brought forward.
    void startShowing();
    // The last worker has ended: animation stopped, "关闭" on the button; shown and brought forward.
    void finishShowing();
    bool isFinished() const { return m_finished; }
    // Failed items since the transfer started showing; a run that ended short counts at least one.
    int failures() const { return m_shortRun ? qMax(m_failures, 1) : m_failures; }

    // Appends the event's progress line, if its code has one, and counts failures.
    void handleEvent(const ProgressEvent& e);

    QString memoText() const;
    QPushButton* hideButton() const { return m_hideButton; }
    Banner* banner() const { return m_banner; }
    CopyAnimation* animation() const { return m_animation; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onButton();
    void bringForward();

    Banner* m_banner;
    CopyAnimation* m_animation;
    QPlainTextEdit* m_memo;
    QPushButton* m_hideButton;
    bool m_finished = false;
    int m_failures = 0;
    bool m_shortRun = false;
};
