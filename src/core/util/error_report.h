#pragma once
// The one hook through which library code shows a message the user must see.
// A program with windows installs a reporter that shows a box; the default writes to standard error.
#include <QString>
#include <functional>

using ErrorReporter = std::function<void(const QString& text)>;

// Replaces the reporter (an empty function restores the default). Not thread-safe: set it at start-up.
void setErrorReporter(ErrorReporter reporter);
void reportError(const QString& text);
