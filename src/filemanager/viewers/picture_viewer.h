#pragma once
// The picture viewer ("图片浏览"): shows one picture file and steps through the pictures of its folder, by
// hand or as a slide show, at a fitted or chosen scale. It is one of the preview dock's viewers (id 1).
#include <QStringList>
#include <QStyle>
#include <QTimer>
#include <QWidget>

class PictureBox;
class QAction;
class QToolBar;

class PictureViewer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kViewerId = 1;
    static constexpr int kSlideShowPeriodMs = 2000;

    explicit PictureViewer(QWidget* parent = nullptr);

    // Shows the file; when its folder is not the current one, that folder becomes current and its list of
    // pictures is read again.
    void ShowFile(const QString& path);
    // The last path whose picture was loaded.
    QString CurrentFileName() const;

    PictureBox* pictureBox() const { return m_box; }
    QString folder() const { return m_folder; }
    QStringList pictures() const { return m_pictures; }
    bool slideShowRunning() const { return m_slideShow; }
    int slideShowIndex() const { return m_slideIndex; }

    QAction* previousAction() const { return m_previous; }
    QAction* nextAction() const { return m_next; }
    QAction* slideShowAction() const { return m_slideShowAction; }
    QAction* realSizeAction() const { return m_realSize; }
    QAction* fitAction() const { return m_fit; }
    QAction* zoomInAction() const { return m_zoomIn; }
    QAction* zoomOutAction() const { return m_zoomOut; }

    void showPrevious();
    void showNext();
    void toggleSlideShow();

signals:
    // The window was closed; it is floating at (10,10)-(400,300) and hidden now.
    void closed(int viewerId);
    // The user minimised the window: it stays as it is and asks to be docked instead.
    void redockRequested(int viewerId);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QAction* addTool(const QString& caption, const QString& accelerator, QStyle::StandardPixmap icon);
    void readFolder();
    int currentIndex() const;
    void slideShowStep();
    void stopSlideShow();

    PictureBox* m_box;
    QToolBar* m_toolBar;
    QAction* m_previous;
    QAction* m_next;
    QAction* m_slideShowAction;
    QAction* m_realSize;
    QAction* m_fit;
    QAction* m_zoomIn;
    QAction* m_zoomOut;
    QString m_folder; // with a trailing "/"
    QStringList m_pictures; // full paths, in the folder's own order
    bool m_slideShow = false;
    int m_slideIndex = -1;
    QTimer m_slideTimer;
};
