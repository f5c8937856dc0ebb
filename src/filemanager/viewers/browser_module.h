#pragma once
// Finds and loads the web module (libbrindle_web.so) on first use. It is looked for beside the program (the
// build tree puts it there), then where cmake --install puts it. The module stays loaded until the end.
#include "browser_viewer.h"

#include <QString>

namespace BrowserModule {

// The module's file name.
inline constexpr char kFileName[] = "libbrindle_web.so";

// Loads the module if it is not loaded yet and looks up a factory (kCreateWebViewerSymbol or
// kCreateDocumentViewerSymbol). Null with *error saying why when the module or the function is missing.
BrowserViewerFactory factory(const char* symbol, QString* error);

// True once the module has been loaded in this process.
bool isLoaded();

// Loads the module from this file instead of searching (tests, and a program that knows better). Only takes
// effect before the module is first loaded.
void setModuleFile(const QString& path);

} // namespace BrowserModule
