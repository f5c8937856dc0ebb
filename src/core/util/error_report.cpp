/*
 * Keeps one reporter in a function-local static; reportError hands each text to it, or prints to
 * standard error while it is empty.
 */
#include "util/error_report.h"

#include <cstdio>

namespace {
ErrorReporter& currentReporter()
{
    static ErrorReporter reporter;
    return reporter;
}
} // namespace

void setErrorReporter(ErrorReporter reporter) { currentReporter() = std::move(reporter); }

void reportError(const QString& text)
{
    if (const auto& reporter = currentReporter()) {
        reporter(text);
        return;
    }
    std::fprintf(stderr, "错误: %s\n", text.toUtf8().constData());
}
