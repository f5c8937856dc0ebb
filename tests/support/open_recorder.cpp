/*
 * Installs the recorder as the file URL handler for exactly its own lifetime.
 */
#include "support/open_recorder.h"

#include <QDesktopServices>

OpenRecorder::OpenRecorder()
{
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
}

OpenRecorder::~OpenRecorder()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}
