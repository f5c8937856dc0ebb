#include "browser_module.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QOpenGLContext>
#include <QStringList>

// Qt's setter of the process's shared context, exported by QtGui without a public header (the web engine
// declares it the same way).
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace {

struct ModuleState {
    QString file; // set by setModuleFile
    QLibrary* library = nullptr; // kept for the process's lifetime once loaded
    QString failure; // why the last load failed
};

ModuleState& state()
{
    static ModuleState s;
    return s;
}

QOpenGLContext* ownShareContext = nullptr;

void deleteShareContext()
{
    if (QOpenGLContext::globalShareContext() == ownShareContext)
        qt_gl_set_global_share_context(nullptr);
    delete ownShareContext;
    ownShareContext = nullptr;
}

QtMessageHandler previousHandler = nullptr;

// Qt warns that the attribute belongs before the application; set here on purpose, that line is dropped.
void setShareAttributeQuietly()
{
    previousHandler
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
              if (!text.startsWith(QLatin1String("Attribute ")))
                  previousHandler(type, context, text);
          });
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(previousHandler);
}

// The engine draws with a context shared by every OpenGL user of the process. Qt makes one at start when
// Qt::AA_ShareOpenGLContexts is set before the application, but that loads the OpenGL driver (tens of MiB)
// into every start; brindle makes it here instead, once, just before the engine's library comes in. The
// attribute is what the engine's widgets look at when they make their own contexts.
void shareContextsForTheEngine()
{
    if (QOpenGLContext::globalShareContext())
        return;
    setShareAttributeQuietly();
    ownShareContext = new QOpenGLContext;
    ownShareContext->setFormat(QSurfaceFormat::defaultFormat());
    // Without a display (the offscreen platform) this fails and the engine draws in software; the
    // context must be there all the same.
    ownShareContext->create();
    qt_gl_set_global_share_context(ownShareContext);
    qAddPostRoutine(deleteShareContext);
}

QStringList candidates()
{
    if (!state().file.isEmpty())
        return { state().file };
    const QString here = QCoreApplication::applicationDirPath();
    const QString name = QString::fromLatin1(BrowserModule::kFileName);
    return {
        here + QLatin1Char('/') + name,
        here + QStringLiteral("/../") + QStringLiteral(BRINDLE_RELATIVE_MODULE_DIR) + QLatin1Char('/') + name,
        QStringLiteral(BRINDLE_INSTALLED_MODULE_DIR) + QLatin1Char('/') + name,
    };
}

QLibrary* load(QString* error)
{
    ModuleState& s = state();
    if (s.library)
        return s.library;
    QStringList reasons;
    for (const QString& path : candidates()) {
        if (!QFileInfo::exists(path)) {
            reasons.append(QStringLiteral("%1: not found").arg(path));
            continue;
        }
        shareContextsForTheEngine();
        auto* library = new QLibrary(path);
        // Unloading the engine in a running process is not supported by it: the module stays.
        library->setLoadHints(QLibrary::PreventUnloadHint);
        if (library->load()) {
            s.library = library;
            return library;
        }
        reasons.append(library->errorString());
        delete library;
    }
    *error = reasons.join(QLatin1Char('\n'));
    return nullptr;
}

} // namespace

namespace BrowserModule {

BrowserViewerFactory factory(const char* symbol, QString* error)
{
    QString reason;
    QLibrary* library = load(&reason);
    if (!library) {
        if (error)
            *error = reason;
        return nullptr;
    }
    auto function = reinterpret_cast<BrowserViewerFactory>(library->resolve(symbol));
    if (!function && error)
        *error = QStringLiteral("%1: %2").arg(library->fileName(), library->errorString());
    return function;
}

bool isLoaded()
{
    return state().library != nullptr;
}

void setModuleFile(const QString& path)
{
    if (!state().library)
        state().file = path;
}

} // namespace BrowserModule
