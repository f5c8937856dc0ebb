#pragma once
// One page of the web viewer: its browser view (owned by the page host), how far its load has come, the
// address a navigation last started for, and its title.
#include <QString>
#include <QtGlobal>

class QWebEngineView;

struct WebPage {
    QWebEngineView* view = nullptr;
    quint16 progress = 0; // 0-100
    QString address;
    QString title;
};
