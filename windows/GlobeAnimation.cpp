/*
 * Paints an animated globe with turning meridians and a map pin that drops and bounces. While
 * animating, a 40 ms timer stores the elapsed milliseconds in m_phase and repaints. paintEvent
 * derives every moving part from m_phase, so timer jitter does not change the speed. Stopping
 * freezes the last frame.
 */
#include "windows/GlobeAnimation.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

GlobeAnimation::GlobeAnimation(QWidget *parent) : QWidget(parent)
{
    m_timer.setInterval(40);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_phase = m_clock.elapsed();
        update();
    });
    setMinimumHeight(160);
}

void GlobeAnimation::setAnimate(bool on)
{
    // A repeated call with the current state does nothing, so the clock is not restarted while the
    // animation runs.
    if (on == m_timer.isActive())
        return;
    if (on) {
        // The clock restarts on each start, and the phase counts again from zero at the first
        // tick.
        m_clock.start();
        m_timer.start();
    } else {
        m_timer.stop();
        update();
    }
}

void GlobeAnimation::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0x10, 0x10, 0x12));

    // The centre sits 8 px below the middle, leaving room for the pin above the sphere.
    const QPointF c(width() / 2.0, height() / 2.0 + 8);
    const qreal r = 56;
    const qreal t = m_phase / 1000.0;

    // The sphere.
    QRadialGradient sea(c - QPointF(r / 3, r / 3), r * 1.4);
    sea.setColorAt(0, QColor(0x4f, 0xa8, 0xe8));
    sea.setColorAt(1, QColor(0x0b, 0x3a, 0x6e));
    p.setPen(Qt::NoPen);
    p.setBrush(sea);
    p.drawEllipse(c, r, r);

    // Meridians that turn with time, and three parallels.
    p.save();
    QPainterPath clip;
    clip.addEllipse(c, r, r);
    p.setClipPath(clip);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 90), 1.2));
    for (int i = 0; i < 6; ++i) {
        // Each meridian turns at 0.6 rad/s, the six are π/6 apart, and each angle wraps into [0,
        // π). A meridian is an ellipse of half-width |r·cos a|; at a = π/3 that is 28 for r = 56.
        const qreal a = std::fmod(t * 0.6 + i * M_PI / 6, M_PI);
        const qreal w = r * std::cos(a);
        p.drawEllipse(c, std::abs(w), r);
    }
    for (int k = -1; k <= 1; ++k) {
        const qreal y = c.y() + k * r * 0.5;
        // Half the chord at height k·r/2: k = ±1 gives √(56² − 28²) ≈ 48.5, and k = 0 gives 56.
        const qreal half = std::sqrt(r * r - (k * r * 0.5) * (k * r * 0.5));
        p.drawLine(QPointF(c.x() - half, y), QPointF(c.x() + half, y));
    }
    p.restore();

    // A pin that drops and bounces on the globe.
    const qreal cycle = std::fmod(t, 1.6) / 1.6;
    // Each cycle lasts 1.6 s. In the first half the pin falls quadratically from 40 px to 0 (30 px
    // at a quarter of the cycle). In the second half it makes one hop of up to 6 px, peaking at
    // three quarters.
    const qreal drop = cycle < 0.5 ? (1 - std::pow(cycle / 0.5, 2)) * 40
                                   : std::abs(std::sin((cycle - 0.5) * 2 * M_PI)) * 6;
    const QPointF tip(c.x() + 8, c.y() - r * 0.35 - drop);
    QPainterPath pin;
    pin.moveTo(tip);
    // The two curves form a teardrop 34 px tall above the tip; the white dot sits 23 px above the
    // tip.
    pin.cubicTo(tip + QPointF(-14, -14), tip + QPointF(-12, -34), tip + QPointF(0, -34));
    pin.cubicTo(tip + QPointF(12, -34), tip + QPointF(14, -14), tip);
    p.setPen(QPen(QColor(0x7a, 0x12, 0x08), 1.2));
    p.setBrush(QColor(0xef, 0x63, 0x07));
    p.drawPath(pin);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(tip + QPointF(0, -23), 4.5, 4.5);
}
