#pragma once
// The boundary between brindle and its web module (libbrindle_web.so). Only the module links the web engine,
// so brindle starts without it; the web and document viewer windows load the module the first time they
// are needed and create their real viewer through the two functions below. Nothing here includes the
// engine's headers.
#include <QString>

class QWidget;

// A web or document viewer living in the web module.
class BrowserViewer {
public:
    virtual ~BrowserViewer() = default;
    // The viewer's widget, a child of the parent it was created with; it fills the viewer window. The viewer
    // lives as long as this widget: deleting the widget ends the viewer.
    virtual QWidget* widget() = 0;
    // Shows a local file (a lossless path, see util/native_name.h) or, for the web viewer, an address.
    virtual void showFile(const QString& path) = 0;
    // The viewer was moved into or out of the dock: it rebuilds its browser and shows what it showed.
    virtual void reattach() = 0;
    // Web viewer: on hides the address row.
    virtual void setCompactMode(bool on) { }
    // Web viewer: closes every page without opening a new one.
    virtual void closeAllPages() { }
    // Document viewer: lets go of the shown file (an empty browser), keeping the remembered path.
    virtual void releaseFile() { }
};

// The module's entry points, looked up by these names. Each returns a new viewer whose widget is a child of
// parent, or null when the viewer cannot be made.
extern "C" {
using BrowserViewerFactory = BrowserViewer* (*)(QWidget* parent);
}
inline constexpr char kCreateWebViewerSymbol[] = "brindleCreateWebViewer";
inline constexpr char kCreateDocumentViewerSymbol[] = "brindleCreateDocumentViewer";
