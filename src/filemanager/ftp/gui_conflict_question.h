#pragma once
// GuiConflictQuestion: puts a file-list run's conflict question to the user on the GUI thread while the
// worker that met the conflict waits for the answer.
#include "ftpsync/ftp_question.h"

#include <QObject>
#include <memory>

class QWidget;

class GuiConflictQuestion : public QObject, public FtpConflictQuestion {
    Q_OBJECT
public:
    // On the GUI thread; the question's dialog opens over dialogParent.
    explicit GuiConflictQuestion(QWidget* dialogParent = nullptr, QObject* parent = nullptr);
    // Releases every waiting worker as cancelPending() does. The question must still outlive the runs that
    // were given it: a released run may come to another conflicting file.
    ~GuiConflictQuestion() override;

    // On a worker thread: shows the question on the GUI thread and waits until it is answered. On the GUI
    // thread itself: asks directly. After cancelPending(): policy 0 and applyToAll false at once.
    FtpPolicyAnswer askTransferPolicy(const QString& prompt) override;

    // Answers every waiting worker with policy 0 and applyToAll false, and every later question the same
    // way without asking. Call it before the GUI thread waits for the workers, or that wait never ends.
    void cancelPending();

    // Workers waiting for an answer now (any thread).
    int waitingWorkers() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
