#pragma once
// Drives modal dialogs from inside their own event loops: each time a modal window is shown, the next step
// runs on it (press a button, type, close it). A dialog shown again after a step (a dialog that reopens)
// counts as a new one. A watchdog ends any modal loop still open after the grace period and fails the
// test, so a dialog that ignores the test cannot hang it; a step whose dialog never opened fails the test
// when the driver goes out of scope.
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

class ModalDriver {
public:
    using Step = std::function<void(QWidget*)>;

    explicit ModalDriver(Step act, int graceMs = 10000)
        : ModalDriver(std::vector<Step> { std::move(act) }, graceMs)
    {
    }

    explicit ModalDriver(std::vector<Step> steps, int graceMs = 10000)
        : m_steps(std::move(steps))
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
        m_poll.start();
        m_watchdog.setSingleShot(true);
        m_watchdog.setInterval(graceMs);
        QObject::connect(&m_watchdog, &QTimer::timeout, [this] { giveUp(); });
        m_watchdog.start();
    }

    ~ModalDriver()
    {
        EXPECT_GE(m_done + m_mayGoUnused, m_steps.size()) << "a modal dialog the test waited for never opened";
    }

    // The last n steps may go unused: for a dialog that can close again before a poll sees it.
    void allowUnusedSteps(size_t n) { m_mayGoUnused = n; }

    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    // Every step ran on a modal window.
    bool acted() const { return m_done == m_steps.size(); }
    // How many steps ran.
    size_t steps() const { return m_done; }
    // The watchdog had to close a modal window the steps left open.
    bool timedOut() const { return m_timedOut; }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) {
            m_last.clear(); // the window we acted on has closed: a later showing of it is a new dialog
            return;
        }
        if (modal == m_last || m_done == m_steps.size())
            return;
        m_last = modal;
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            // A dialog that reopens straight away is never seen hidden: its end is what counts.
            QObject::connect(
                dialog, &QDialog::finished, &m_context,
                [this, dialog] {
                    if (m_last == dialog)
                        m_last.clear();
                },
                Qt::SingleShotConnection);
        }
        m_steps[m_done++](modal);
        if (m_done == m_steps.size())
            m_poll.stop();
    }

    void giveUp()
    {
        m_poll.stop();
        while (QWidget* modal = QApplication::activeModalWidget()) {
            m_timedOut = true;
            ADD_FAILURE() << "a modal dialog stayed open: " << modal->metaObject()->className();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->done(-1);
            else
                modal->close();
            if (QApplication::activeModalWidget() == modal)
                break;
        }
    }

    std::vector<Step> m_steps;
    size_t m_done = 0;
    size_t m_mayGoUnused = 0;
    QPointer<QWidget> m_last;
    QObject m_context; // ends the connections above with the driver
    QTimer m_poll;
    QTimer m_watchdog;
    bool m_timedOut = false;
};

// The first child of the given type whose text is `text` (a button by its caption).
template <typename Widget> Widget* childWithText(QWidget* parent, const QString& text)
{
    for (Widget* child : parent->findChildren<Widget*>()) {
        if (child->text() == text)
            return child;
    }
    return nullptr;
}
