#pragma once
// The zip viewer window ("压缩文件浏览"): a tool bar over the archive's list. It is one of the preview dock's
// viewers (id 5): closing it floats and hides it and says so; minimising it asks to be docked again.
#include <QMainWindow>

class QAction;
class ZipListView;

class ZipViewer : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kViewerId = 5;

    explicit ZipViewer(QWidget* parent = nullptr);

    // Shows the archive at path (a lossless path).
    void showFile(const QString& path);

    ZipListView* list() const { return m_list; }
    QAction* extractAction() const { return m_extract; }
    QAction* openAction() const { return m_open; }
    QAction* addAction() const { return m_add; }
    QAction* deleteAction() const { return m_delete; }

signals:
    // The window was closed; it is floating at (10,10)-(400,300) and hidden now.
    void closed(int viewerId);
    // The user minimised the window: it stays as it is and asks to be docked instead.
    void redockRequested(int viewerId);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ZipListView* m_list;
    QAction* m_extract;
    QAction* m_open;
    QAction* m_add;
    QAction* m_delete;
};
