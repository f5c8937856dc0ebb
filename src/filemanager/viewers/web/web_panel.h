#pragma once
// One browser filling a panel, the document viewer's page. The panel remembers the path or address it was
// last sent to; the browser itself can be thrown away and made again empty (recreate), which is how a
// viewer lets go of a file or starts afresh after being moved.
#include <QString>
#include <QUrl>
#include <QWidget>

class QWebEngineView;

class WebPanel : public QWidget {
    Q_OBJECT
public:
    // The numbered navigation commands a page host accepts.
    enum class Command { Home = 1, Back = 2, Forward = 3, Stop = 4, Refresh = 5 };

    explicit WebPanel(QWidget* parent = nullptr);

    QWebEngineView* view() const { return m_view; }
    // The path or address last sent to the panel; empty at start.
    QString path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }

    // Loads url in the browser.
    void load(const QUrl& url);
    // Shows a page of ours (a message in place of a document).
    void showPage(const QString& html);
    // Destroys the browser and makes a new, empty one. The remembered path stays.
    void recreate();
    // Home goes to the remembered path; the others act on the browser's history and loading.
    void runCommand(Command command);
    // Navigates to an address typed by a person, and remembers it.
    void navigate(const QString& address);

signals:
    // A browser was made (at start and by recreate).
    void viewCreated(QWebEngineView* view);

private:
    void createView();

    QWebEngineView* m_view = nullptr;
    QString m_path;
};
