/*
 * A widget that paints a tiled background or a plain colour, a picture at the top left, the
 * message wrapped into lines, and a sunken frame. layoutBannerText works out the lines on each
 * paint from the current width. The setters store a value and repaint. postBannerText queues a
 * BannerTextEvent, which event() turns into setMessage or a plain repaint.
 */
#include "banner.h"

#include "dialog_font.h"
#include "drawing.h"
#include "ui_resources.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QTextBoundaryFinder>

namespace {
constexpr int kPhotoBottom = 42; // lines whose top stays within this run beside the picture
constexpr int kBesidePhotoX = 44;
constexpr int kBelowPhotoX = 4;
} // namespace

QList<BannerLine> layoutBannerText(const QString& text, const QFontMetrics& metrics, int width)
{
    // Text from the first NUL character on is not shown.
    const qsizetype zero = text.indexOf(QChar(0));
    const QString said = zero < 0 ? text : text.left(zero);
    const int lineHeight = metrics.height() + 6;

    QList<BannerLine> lines;
    QString line;
    int drawn = 0;
    auto besidePhoto = [&] { return drawn * lineHeight <= kPhotoBottom; };
    auto finishLine = [&] {
        lines.append({ line, besidePhoto() ? kBesidePhotoX : kBelowPhotoX, drawn * lineHeight + 4 });
        ++drawn;
        line.clear();
    };

    // Grapheme boundaries keep surrogate pairs and combining marks with their character.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, said);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        line += QStringView(said).mid(start, end - start);
        start = end;
        const int limit = besidePhoto() ? width - 52 : width - 12;
        // The check runs after each grapheme is appended, so a line may reach the limit, and words
        // are split wherever the width runs out.
        if (metrics.horizontalAdvance(line) + 8 >= limit)
            finishLine();
    }
    if (!line.isEmpty())
        finishLine();
    return lines;
}

Banner::Banner(QWidget* parent)
    : QWidget(parent)
    , m_color(QGuiApplication::palette().color(QPalette::Active, QPalette::Base))
    , m_align(new EdgeAlign(this))
{
    initUiResources();
    setFont(dialogFont());
    m_photo = QPixmap(QStringLiteral(":/brindle_ui/face1.png"));
    m_background = QPixmap(QStringLiteral(":/brindle_ui/back1.png"));
}

void Banner::setMessage(const QString& text)
{
    // Setting the same text again does not repaint.
    if (text == m_message)
        return;
    m_message = text;
    update();
}

void Banner::setPhoto(const QPixmap& photo)
{
    m_photo = photo.copy();
    update();
}

void Banner::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void Banner::setBackground(const QPixmap& back)
{
    m_background = back.copy();
    update();
}

QList<BannerLine> Banner::lines() const
{
    return layoutBannerText(m_message, fontMetrics(), width());
}

bool Banner::event(QEvent* event)
{
    if (event->type() == kSetTextEvent) {
        auto* textEvent = static_cast<BannerTextEvent*>(event);
        // An event that does not replace the text only repaints; the event is consumed either way.
        if (textEvent->replace())
            setMessage(textEvent->text());
        update();
        return true;
    }
    return QWidget::event(event);
}

void Banner::paintEvent(QPaintEvent*)
{
    QPainter canvas(this);
    canvas.setFont(font());
    const int w = width();
    const int h = height();

    if (m_background.width() > 0 && m_background.height() > 0)
        TileBitmap(canvas, m_background, 2, 2, w - 4, h - 4);
    else
        canvas.fillRect(QRect(2, 2, w - 5, h - 5), m_color);

    if (!m_photo.isNull())
        DrawTransparentBitmap(canvas, 4, 4, m_photo.toImage().pixelColor(0, 0), m_photo);

    canvas.setPen(palette().color(QPalette::WindowText));
    canvas.setBackgroundMode(Qt::TransparentMode);
    const int lineHeight = fontMetrics().height();
    for (const BannerLine& line : lines()) {
        canvas.drawText(QRect(line.x, line.y, w, lineHeight),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, line.text);
    }

    DrawSunkenFrame(canvas, 0, 0, w - 1, h - 1);
}

void Banner::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update();
}

void postBannerText(Banner* banner, const QString& text, bool replace)
{
    // postEvent queues the event and Qt takes ownership of it, delivering it later on the banner's
    // thread.
    QCoreApplication::postEvent(banner, new BannerTextEvent(text, replace));
}
