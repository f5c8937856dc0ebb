#pragma once
// Drives a modal dialog from inside its own event loop: once a modal window is shown, `act` runs on it
// (press a button, type, close it). A watchdog ends any modal loop still open after a long grace period,
// so a dialog that ignores the test fails the test instead of hanging it.
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class ModalDriver {
public:
    explicit ModalDriver(std::function<void(QWidget*)> act, int graceMs = 20000)
        : m_act(std::move(act))
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
        m_poll.start();
        m_watchdog.setSingleShot(true);
        m_watchdog.setInterval(graceMs);
        QObject::connect(&m_watchdog, &QTimer::timeout, [this] { giveUp(); });
        m_watchdog.start();
    }

    // The action ran on a modal window.
    bool acted() const { return m_acted; }
    // The watchdog had to close a modal window the action left open.
    bool timedOut() const { return m_timedOut; }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || m_acted)
            return;
        m_poll.stop();
        m_acted = true;
        m_act(modal);
    }

    void giveUp()
    {
        m_poll.stop();
        while (QWidget* modal = QApplication::activeModalWidget()) {
            m_timedOut = true;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->done(-1);
            else
                modal->close();
            if (QApplication::activeModalWidget() == modal)
                break;
        }
    }

    std::function<void(QWidget*)> m_act;
    QTimer m_poll;
    QTimer m_watchdog;
    bool m_acted = false;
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
