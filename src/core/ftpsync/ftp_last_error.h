#pragma once
#include <QString>

// Why a client's last operation failed, kept for lastError().
struct FtpLastError {
    QString error;

    // Keeps text as the reason; always false, so that a failing step can return it.
    bool fail(const QString& text)
    {
        error = text;
        return false;
    }
};
