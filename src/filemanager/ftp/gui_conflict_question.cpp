#include "gui_conflict_question.h"

#include "ui/transfer_policy_dialog.h"

#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QWaitCondition>
#include <QWidget>
#include <list>
#include <memory>

// Shared with the queued calls, so a question whose object is gone still finds its answer slot.
struct GuiConflictQuestion::State {
    struct Pending {
        bool answered = false;
        FtpPolicyAnswer answer;
    };
    QPointer<QWidget> dialogParent; // read on the GUI thread only
    QMutex mutex;
    QWaitCondition answered;
    bool cancelled = false;
    std::list<std::shared_ptr<Pending>> pending;
};

namespace {

FtpPolicyAnswer askOnThisThread(const QString& prompt, QWidget* dialogParent)
{
    const TransferPolicyAnswer answer = AskTransferPolicy(prompt, dialogParent);
    return { answer.policy, answer.applyToAll };
}

} // namespace

GuiConflictQuestion::GuiConflictQuestion(QWidget* dialogParent, QObject* parent)
    : QObject(parent)
    , m_state(std::make_shared<State>())
{
    m_state->dialogParent = dialogParent;
}

GuiConflictQuestion::~GuiConflictQuestion()
{
    cancelPending();
}

void GuiConflictQuestion::cancelPending()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->cancelled = true;
    for (const auto& pending : m_state->pending) {
        pending->answered = true;
        pending->answer = {};
    }
    m_state->pending.clear();
    m_state->answered.wakeAll();
}

int GuiConflictQuestion::waitingWorkers() const
{
    QMutexLocker lock(&m_state->mutex);
    return static_cast<int>(m_state->pending.size());
}

FtpPolicyAnswer GuiConflictQuestion::askTransferPolicy(const QString& prompt)
{
    if (QThread::currentThread() == thread()) {
        {
            QMutexLocker lock(&m_state->mutex);
            if (m_state->cancelled)
                return {};
        }
        return askOnThisThread(prompt, m_state->dialogParent);
    }

    // Worker thread: queue the question to the GUI thread and wait for its answer, or for cancelPending().
    // The wait holds its own share of the state: the question may be destroyed while this worker waits.
    const std::shared_ptr<State> state = m_state;
    auto pending = std::make_shared<State::Pending>();
    QMutexLocker lock(&state->mutex);
    if (state->cancelled)
        return {};
    state->pending.push_back(pending);
    QMetaObject::invokeMethod(
        this,
        [state, pending, prompt] {
            {
                QMutexLocker guiLock(&state->mutex);
                if (pending->answered)
                    return; // released by cancelPending() before it was shown
            }
            const FtpPolicyAnswer answer = askOnThisThread(prompt, state->dialogParent);
            QMutexLocker guiLock(&state->mutex);
            if (pending->answered)
                return; // cancelled while the dialog was open
            state->pending.remove(pending);
            pending->answer = answer;
            pending->answered = true;
            state->answered.wakeAll();
        },
        Qt::QueuedConnection);
    while (!pending->answered)
        state->answered.wait(&state->mutex);
    return pending->answer;
}
