#include "copy_animation.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

void drawFolder(QPainter& painter, const QRectF& body, bool open)
{
    const QColor edge(150, 110, 20);
    painter.setPen(QPen(edge, 1));
    // The tab, then the back and, for an open folder, a front flap tilted towards the viewer.
    painter.setBrush(QColor(236, 196, 90));
    painter.drawRoundedRect(QRectF(body.left(), body.top() - 5, body.width() * 0.4, 8), 2, 2);
    painter.drawRect(body);
    QLinearGradient front(body.topLeft(), body.bottomLeft());
    front.setColorAt(0, QColor(255, 226, 130));
    front.setColorAt(1, QColor(240, 190, 70));
    painter.setBrush(front);
    if (open) {
        QPolygonF flap;
        flap << QPointF(body.left() + 6, body.top() + 8) << QPointF(body.right() + 4, body.top() + 8)
             << QPointF(body.right(), body.bottom()) << QPointF(body.left(), body.bottom());
        painter.drawPolygon(flap);
    } else {
        painter.drawRect(body.adjusted(0, 4, 0, 0));
    }
}

void drawSheet(QPainter& painter, const QPointF& centre, qreal angle)
{
    painter.save();
    painter.translate(centre);
    painter.rotate(angle);
    const QRectF sheet(-7, -9, 14, 18);
    painter.setPen(QPen(QColor(90, 90, 90), 1));
    painter.setBrush(Qt::white);
    painter.drawRect(sheet);
    painter.setPen(QPen(QColor(120, 140, 200), 1));
    for (int line = 0; line < 4; ++line)
        painter.drawLine(QPointF(-4, -5 + 3.5 * line), QPointF(4, -5 + 3.5 * line));
    painter.restore();
}

} // namespace

CopyAnimation::CopyAnimation(QWidget* parent)
    : QWidget(parent)
{
    resize(kWidth, kHeight);
    m_timer.setInterval(kFrameMs);
    connect(&m_timer, &QTimer::timeout, this, &CopyAnimation::advance);
}

void CopyAnimation::start()
{
    m_frame = 0;
    m_timer.start();
    update();
}

void CopyAnimation::stop()
{
    m_timer.stop();
}

void CopyAnimation::advance()
{
    m_frame = (m_frame + 1) % kFrameCount;
    update();
}

void CopyAnimation::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF source(18, 26, 44, 28);
    const QRectF target(width() - 62, 26, 44, 28);
    drawFolder(painter, source, true);
    drawFolder(painter, target, true);

    // The sheet rises out of the source folder, flies over in an arc and drops into the target; the last
    // few frames show the folders alone, so the loop reads as one sheet after another.
    constexpr int flightFrames = kFrameCount - 5;
    if (m_frame < flightFrames) {
        const qreal t = qreal(m_frame) / (flightFrames - 1);
        const QPointF from(source.center().x(), source.top() + 4);
        const QPointF to(target.center().x(), target.top() + 4);
        const qreal x = from.x() + (to.x() - from.x()) * t;
        const qreal y = from.y() + (to.y() - from.y()) * t - 18 * std::sin(M_PI * t);
        drawSheet(painter, QPointF(x, y), -20 + 40 * t);
    }
}
