#pragma once
// Banner: the banner across the top of every dialog, a small picture and a hint text wrapped by characters.
#include "edge_align.h"

#include <QColor>
#include <QEvent>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QFontMetrics;

// One wrapped line of banner text and the top-left point it is drawn at.
struct BannerLine {
    QString text;
    int x = 0;
    int y = 0;
    bool operator==(const BannerLine&) const = default;
};

// Wraps text for a banner of the given width, one character (never part of one) at a time: a line ends as
// soon as its width plus 8 reaches the limit, which is width - 52 for lines beside the picture (while
// lines * line height <= 42, drawn at x = 44) and width - 12 below it (drawn at x = 4). The line height is
// the font's height plus 6. Text after a zero character is ignored.
QList<BannerLine> layoutBannerText(const QString& text, const QFontMetrics& metrics, int width);

class Banner : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString message READ message WRITE setMessage)
    Q_PROPERTY(QPixmap photo READ photo WRITE setPhoto)
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(QPixmap back READ back WRITE setBackground)

public:
    // The event that replaces the text from elsewhere (see postBannerText).
    static constexpr QEvent::Type kSetTextEvent = QEvent::Type(0x9003);

    explicit Banner(QWidget* parent = nullptr);

    QString message() const { return m_message; }
    // Replaces the text only when it differs, then repaints.
    void setMessage(const QString& text);
    QPixmap photo() const { return m_photo; }
    void setPhoto(const QPixmap& photo);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QPixmap back() const { return m_background; }
    void setBackground(const QPixmap& back);
    Anchor align() const { return m_align->align(); }
    void setAlign(Anchor align) { m_align->setAlign(align); }

    // The text as it is wrapped at the current width and font.
    QList<BannerLine> lines() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_message;
    QPixmap m_photo;
    QColor m_color;
    QPixmap m_background;
    EdgeAlign* m_align;
};

// Carries a banner text by value, so the sender's text need not outlive the call.
class BannerTextEvent : public QEvent {
public:
    BannerTextEvent(const QString& text, bool replace)
        : QEvent(Banner::kSetTextEvent)
        , m_text(text)
        , m_replace(replace)
    {
    }
    QString text() const { return m_text; }
    bool replace() const { return m_replace; }

private:
    QString m_text;
    bool m_replace;
};

// Queues a text for the banner; with replace the banner takes it as its text, and it repaints either way.
// Handled on the banner's own thread; may be called from any thread while the banner exists.
void postBannerText(Banner* banner, const QString& text, bool replace = true);
