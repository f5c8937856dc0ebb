#pragma once
// What a screenshot tool that shows web pages sets before its QApplication: the engine's sandbox cannot start
// for root, offscreen pages draw in software, and the engine needs the shared OpenGL context (a tool shows
// pages at once, so it asks for it at start; brindle makes it only when its web module is first loaded).
#include <QCoreApplication>

#include <unistd.h>

inline void prepareEngineTool()
{
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QT_QUICK_BACKEND", "software");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
