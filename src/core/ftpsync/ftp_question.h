#pragma once
// The per-file conflict question of a file-list run. The worker calls it and waits; the GUI answers on
// its own thread (tests answer it directly).
#include <QString>

struct FtpPolicyAnswer {
    int policy = 0; // ftpOverwrite, ftpRenameExisting or ftpRenameNew
    bool applyToAll = false; // the answer becomes the policy for the rest of the run
};

class FtpConflictQuestion {
public:
    virtual ~FtpConflictQuestion() = default;
    // Called on the worker thread with the prompt to show; returns once the user has answered.
    // A question closed without an answer gives policy 0 and applyToAll false.
    virtual FtpPolicyAnswer askTransferPolicy(const QString& prompt) = 0;
};
