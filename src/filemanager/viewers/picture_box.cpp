#include "picture_box.h"

#include "picture_image.h"
#include "picture_loader.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>

PictureBox::PictureBox(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_image(new PictureImage(viewport()))
    , m_message(new QLabel(viewport()))
{
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setForegroundRole(QPalette::BrightText);
    m_message->hide();
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::TabFocus);
    viewport()->setBackgroundRole(QPalette::Dark);
    connect(m_image, &PictureImage::zoomInClicked, this, &PictureBox::zoomIn);
    connect(m_image, &PictureImage::zoomOutClicked, this, &PictureBox::zoomOut);
}

void PictureBox::showPicture(const QString& path)
{
    if (path == m_image->fileName())
        return;
    if (LoadPictureFile(*m_image, path))
        m_image->setFileName(path);
    m_message->setText(m_image->message());
    m_message->setGeometry(viewport()->rect());
    m_message->setVisible(!m_image->message().isEmpty());
    fit();
    m_image->show();
}

QString PictureBox::messageText() const
{
    return m_message->isHidden() ? QString() : m_message->text();
}

void PictureBox::setAutoFit(bool on)
{
    m_autoFit = on;
    m_image->hide();
    m_image->move(0, 0);
    fit();
    m_image->show();
}

void PictureBox::setScale(int percent)
{
    if (percent == m_scale || percent <= 0)
        return;
    m_scale = percent;
    applyScale();
}

void PictureBox::zoomIn()
{
    m_scale -= m_scale / 3;
    applyScale();
}

void PictureBox::zoomOut()
{
    if (m_scale > kSmallestScale / 4 * 3)
        return; // the picture is a dot already; the next step would only overflow
    m_scale += m_scale / 3;
    applyScale();
}

void PictureBox::fit()
{
    // Measured without scroll bars: they go as soon as the fitted picture is in place.
    const QSize client = maximumViewportSize();
    const qint64 h = m_image->pictureSize().height();
    const qint64 w = m_image->pictureSize().width();
    const qint64 H = client.height();
    const qint64 W = client.width();
    // A box with no client area (a collapsed dock) has no fit: the picture keeps its real size.
    // Rounded up, so the fitted picture never overflows the box by a pixel and shows a scroll bar for it.
    if (m_autoFit && H > 0 && W > 0 && (h > H || w > W))
        m_scale = int(std::max((h * 100 + H - 1) / H, (w * 100 + W - 1) / W));
    else
        m_scale = 100;
    applyScale();
}

void PictureBox::applyScale()
{
    const QSize picture = m_image->pictureSize();
    const int height = int(std::min<qint64>(QWIDGETSIZE_MAX, qint64(picture.height()) * 100 / m_scale));
    const int width = int(std::min<qint64>(QWIDGETSIZE_MAX, qint64(picture.width()) * 100 / m_scale));
    m_image->resize(width, height);
    updateScrollBars();
    const QSize client = viewport()->size();
    m_offset = QPoint(width < client.width() ? (client.width() - width) / 2 : 0,
        height < client.height() ? (client.height() - height) / 2 : 0);
    placeImage();
}

void PictureBox::updateScrollBars()
{
    const QSize client = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, m_image->width() - client.width()));
    horizontalScrollBar()->setPageStep(client.width());
    verticalScrollBar()->setRange(0, std::max(0, m_image->height() - client.height()));
    verticalScrollBar()->setPageStep(client.height());
}

void PictureBox::placeImage()
{
    m_image->move(m_offset.x() - horizontalScrollBar()->value(), m_offset.y() - verticalScrollBar()->value());
}

void PictureBox::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    m_message->setGeometry(viewport()->rect());
    updateScrollBars();
    const QSize client = viewport()->size();
    if (m_image->height() < client.height()) {
        m_offset.setY((client.height() - m_image->height()) / 2);
    } else {
        verticalScrollBar()->setValue(0);
        m_offset.setY(0);
    }
    if (m_image->width() < client.width()) {
        m_offset.setX((client.width() - m_image->width()) / 2);
    } else {
        horizontalScrollBar()->setValue(0);
        m_offset.setX(0);
    }
    placeImage();
}

void PictureBox::scrollContentsBy(int, int)
{
    placeImage();
}
