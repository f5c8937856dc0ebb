/*
 * A widget that draws either a still image or the current frame of a GifPlayer it owns, stretched
 * over its own rectangle. Setting one kind of picture drops the other, so at most one is held. The
 * player's frameChanged repaints it, and mouse releases turn into zoom signals.
 */
#include "picture_image.h"

#include "gif_player.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

PictureImage::PictureImage(QWidget* parent)
    : QWidget(parent)
{
    setCursor(Qt::CrossCursor);
    hide();
}

PictureImage::~PictureImage() = default;

void PictureImage::setStill(const QImage& image)
{
    m_gif.reset();
    m_still = image;
    update();
}

GifPlayer* PictureImage::setGif(GifImage gif)
{
    m_still = {};
    // Assigning the new player destroys any earlier one, and that takes the earlier one off the
    // shared animation clock.
    m_gif = std::make_unique<GifPlayer>(std::move(gif));
    connect(m_gif.get(), &GifPlayer::frameChanged, this, qOverload<>(&QWidget::update));
    update();
    return m_gif.get();
}

void PictureImage::clearPicture()
{
    m_gif.reset();
    m_still = {};
    update();
}

bool PictureImage::isEmpty() const
{
    return !m_gif && m_still.isNull();
}

QSize PictureImage::pictureSize() const
{
    if (m_gif)
        return m_gif->gif().size();
    return m_still.size();
}

QImage PictureImage::currentImage() const
{
    return m_gif ? m_gif->currentImage() : m_still;
}

void PictureImage::paintEvent(QPaintEvent* event)
{
    const QImage image = currentImage();
    if (image.isNull() || width() <= 0 || height() <= 0)
        return;
    // Only the exposed part is drawn, so a picture enlarged fifty times costs no more than the window.
    const QRect target = event->rect();
    // These are image pixels per widget pixel. For an image 1000 wide shown 500 wide, sx is 2, so
    // an exposed strip at x 10 reads from image x 20.
    const double sx = double(image.width()) / width();
    const double sy = double(image.height()) / height();
    const QRectF source(target.x() * sx, target.y() * sy, target.width() * sx, target.height() * sy);
    QPainter painter(this);
    // Smoothing is used only when the picture is shrunk on either axis.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, sx > 1.0 || sy > 1.0);
    painter.drawImage(QRectF(target), image, source);
}

void PictureImage::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press makes this widget the one that receives the release.
    event->accept(); // the release that follows zooms
}

void PictureImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        emit zoomInClicked();
    else if (event->button() == Qt::LeftButton)
        emit zoomOutClicked();
}
