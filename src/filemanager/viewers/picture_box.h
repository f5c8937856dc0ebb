#pragma once
// A scrolling box that shows one picture, fitted to the box or at a chosen scale. The scale is a
// percentage by which the picture is divided: the picture is drawn at size × 100 ÷ scale, so 100 is the
// real size, larger values shrink it and smaller values enlarge it.
#include "background_load.h"

#include <QAbstractScrollArea>

class PictureImage;
class QLabel;
struct DecodedPicture;

class PictureBox : public QAbstractScrollArea {
    Q_OBJECT
public:
    // The largest scale zooming out reaches: a thousand times smaller than the real size.
    static constexpr int kSmallestScale = 100'000;

    explicit PictureBox(QWidget* parent = nullptr);

    PictureImage* image() const { return m_image; }
    int scale() const { return m_scale; }
    bool autoFit() const { return m_autoFit; }
    // The text shown in place of a picture that cannot be shown (see PictureImage::message); empty when none.
    QString messageText() const;
    // Where the picture sits in the box's client area, before scrolling.
    QPoint imageOffset() const { return m_offset; }

    // Loads path unless it is the picture shown or loading already; then fits and shows it. The file is
    // read and decoded on the thread pool: meanwhile the previous picture is no longer shown, and a path
    // chosen later makes this one stale, never to show. A file of a kind that always loads (bitmap, JPEG,
    // GIF) is the current file at once; any other becomes current only when it has been read.
    void showPicture(const QString& path);
    // A picture is being read and decoded.
    bool isLoading() const { return m_loads.active(); }
    // The path chosen last: the one loading, else the current file.
    QString chosenPath() const;
    void setAutoFit(bool on);
    void setScale(int percent);
    // One step larger (scale - scale/3) or smaller (scale + scale/3); at scale 1 or 2 neither moves.
    void zoomIn();
    void zoomOut();

signals:
    // The load of path has ended: loaded as LoadPictureFile answers (see picture_loader.h).
    void pictureLoaded(const QString& path, bool loaded);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void startLoad(const QString& path);
    void pictureDecoded(const QString& path, DecodedPicture& decoded);
    void showCurrent();
    void fit();
    void applyScale();
    void updateScrollBars();
    void placeImage();

    PictureImage* m_image;
    QLabel* m_message;
    bool m_autoFit = true;
    int m_scale = 100;
    QPoint m_offset;
    QString m_loading; // the path being decoded
    QString m_pictureOf; // the path whose picture the image control holds
    BackgroundLoads m_loads;
};
