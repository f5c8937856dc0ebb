#pragma once
// The image control of the picture box: holds one picture (a still image or a playing GIF), the file it
// came from and its kind, and draws the picture stretched over its whole rectangle.
#include "gif_image.h"

#include <QImage>
#include <QString>
#include <QWidget>
#include <memory>

class GifPlayer;

class PictureImage : public QWidget {
    Q_OBJECT
public:
    explicit PictureImage(QWidget* parent = nullptr);
    ~PictureImage() override;

    // The last path shown: empty at start.
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& path) { m_fileName = path; }
    // The loader's kind for the file (0 before any).
    int kind() const { return m_kind; }
    void setKind(int kind) { m_kind = kind; }
    // Said in place of a picture that is not shown for a reason the user should know (a file over the
    // picture caps, or no regular file); empty otherwise.
    QString message() const { return m_message; }
    void setMessage(const QString& text) { m_message = text; }

    void setStill(const QImage& image);
    // Takes the GIF; the returned player belongs to this control until the next picture.
    GifPlayer* setGif(GifImage gif);
    void clearPicture();

    bool isEmpty() const;
    // The size of the picture (a GIF's logical screen size); empty for no picture.
    QSize pictureSize() const;
    // The image drawn now.
    QImage currentImage() const;
    GifPlayer* gifPlayer() const { return m_gif.get(); }

signals:
    // The right button released over the picture enlarges it, the left button shrinks it.
    void zoomInClicked();
    void zoomOutClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_fileName;
    int m_kind = 0;
    QString m_message;
    QImage m_still;
    std::unique_ptr<GifPlayer> m_gif;
};
