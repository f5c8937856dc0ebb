#pragma once
// A scrolling box that shows one picture, fitted to the box or at a chosen scale. The scale is a
// percentage by which the picture is divided: the picture is drawn at size × 100 ÷ scale, so 100 is the
// real size, larger values shrink it and smaller values enlarge it.
#include <QAbstractScrollArea>

class PictureImage;
class QLabel;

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

    // Loads path unless it is the picture shown already; then fits and shows it.
    void showPicture(const QString& path);
    void setAutoFit(bool on);
    void setScale(int percent);
    // One step larger (scale - scale/3) or smaller (scale + scale/3); at scale 1 or 2 neither moves.
    void zoomIn();
    void zoomOut();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void fit();
    void applyScale();
    void updateScrollBars();
    void placeImage();

    PictureImage* m_image;
    QLabel* m_message;
    bool m_autoFit = true;
    int m_scale = 100;
    QPoint m_offset;
};
