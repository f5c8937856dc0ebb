#include "browser_module.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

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
