// The web module's entry points (browser_viewer.h), called by brindle when a web or document viewer window is
// first needed.
#include "browser_viewer.h"
#include "document_viewer.h"
#include "web_viewer.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOpenGLContext>

#include <unistd.h>

namespace {

// Called before the engine starts. Its browser processes will not start as root with their sandbox on, so
// for root (and only for root) it is switched off. Without a display (the offscreen platform) there is no
// OpenGL: pages are then drawn in software.
bool prepareEngine()
{
    // The engine draws with the process's shared OpenGL context, which brindle's module loader creates
    // before loading this module (a program linking the viewers directly gets it from the engine at its
    // start); without it the engine would crash.
    if (!QOpenGLContext::globalShareContext()) {
        qWarning("brindle: the web viewers need the shared OpenGL context made before the web module is loaded");
        return false;
    }
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The engine describes its set-up on standard error at every start; that is noise for a user.
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    if (QGuiApplication::platformName() == QLatin1String("offscreen") && !qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    return true;
}

} // namespace

extern "C" Q_DECL_EXPORT BrowserViewer* brindleCreateWebViewer(QWidget* parent)
{
    return prepareEngine() ? new WebViewer(parent) : nullptr;
}

extern "C" Q_DECL_EXPORT BrowserViewer* brindleCreateDocumentViewer(QWidget* parent)
{
    return prepareEngine() ? new DocumentViewer(parent) : nullptr;
}
