#include "picture_box.h"

#include "picture_image.h"
#include "picture_loader.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>

namespace {

// Reads a small picture of each format the decoders hand to Qt, once, on the window thread: a reader
// library whose per-thread state is first set up on a pool thread makes the sanitizer builds' leak
// checker crash at exit.
void warmUpImageReaders()
{
    static const bool loaded = [] {
        for (const char* format : { "jpeg", "bmp", "ico", "tiff", "tga" }) {
            QByteArray data;
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            QImage(8, 8, QImage::Format_RGB32).save(&buffer, format);
            buffer.close();
            buffer.open(QIODevice::ReadOnly);
            QImageReader(&buffer, format).read();
        }
        return true;
    }();
    Q_UNUSED(loaded);
}

} // namespace

PictureBox::PictureBox(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_image(new PictureImage(viewport()))
    , m_message(new QLabel(viewport()))
{
    warmUpImageReaders();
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
    const int kind = pictureKindOf(path);
    if (kind == 0 || path == m_loading)
        return; // not a picture the loader reads, or on its way already
    if (path == m_image->fileName() && path == m_pictureOf) {
        // Chosen again while another was loading: that one gives way and this one shows again.
        if (m_loads.active()) {
            m_loads.cancel();
            m_loading.clear();
            showCurrent();
        }
        return;
    }
    if (kind == 1 || kind == 2 || kind == 4) {
        // These always load (an unreadable file shows empty): the file is current now and the old picture
        // can go.
        m_image->setFileName(path);
        m_image->clearPicture();
        m_image->setMessage({});
        m_pictureOf.clear();
    }
    startLoad(path);
}

void PictureBox::startLoad(const QString& path)
{
    // The previous picture is no longer shown while this one decodes; it is kept only where a failed load
    // shows it again.
    m_image->hide();
    m_message->hide();
    m_loading = path;
    m_loads.start([path, this](const std::shared_ptr<LoadTicket>& ticket) {
        // Pool thread: `this` is only handed on to the step below, which runs only while the load is current.
        auto decoded = std::make_shared<DecodedPicture>(decodePictureFile(path));
        LoadTicket::post(ticket, [this, path, decoded] { pictureDecoded(path, *decoded); });
    });
}

void PictureBox::pictureDecoded(const QString& path, DecodedPicture& decoded)
{
    m_loads.finish();
    m_loading.clear();
    const bool loaded = decoded.loaded;
    if (loaded) {
        applyPicture(*m_image, std::move(decoded));
        m_image->setFileName(path);
        m_pictureOf = path;
    } else if (!m_image->fileName().isEmpty() && m_pictureOf != m_image->fileName()) {
        // The previous picture stays, but its load gave way to this one before it ended: load it again.
        startLoad(m_image->fileName());
        emit pictureLoaded(path, false);
        return;
    }
    showCurrent();
    emit pictureLoaded(path, loaded);
}

void PictureBox::showCurrent()
{
    m_message->setText(m_image->message());
    m_message->setGeometry(viewport()->rect());
    m_message->setVisible(!m_image->message().isEmpty());
    fit();
    m_image->show();
}

QString PictureBox::chosenPath() const
{
    return m_loading.isEmpty() ? m_image->fileName() : m_loading;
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
    m_image->setVisible(!isLoading()); // a picture on its way shows when it is decoded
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
