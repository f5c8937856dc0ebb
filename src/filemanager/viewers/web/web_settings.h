#pragma once
// The web viewer's two settings, in "WebViewer.ini" in the data folder, section [Web]: the home page (the
// first page a new viewer opens) and the address that heads the address list and that "联系我们" opens.
#include <QString>

struct WebSettings {
    static constexpr const char* kFileName = "WebViewer.ini";
    // Our local start page, built into the program; no network is needed to show it.
    static constexpr const char* kStartPage = "qrc:/web/start_page.html";
    static constexpr const char* kDefaultContactAddress = "https://www.example.org/";

    QString homePage = QString::fromLatin1(kStartPage);
    QString contactAddress = QString::fromLatin1(kDefaultContactAddress);

    // Reads the file; missing or empty keys keep the defaults.
    static WebSettings load();
    // Writes both keys; false with *error on failure.
    bool save(QString* error = nullptr) const;
    static QString filePath();
};
