/*
 * Paints the glass button and keeps the hover and keyboard-focus state that the painting depends
 * on. Enter and leave events set m_hovered, emit mouseEntered or mouseLeft and repaint; the focus
 * events record whether focus came from the keyboard, which focusFrameShown combines with
 * ShowFocusRect. paintEvent draws in layers, with each later layer over the earlier ones: body,
 * glow, shine, picture, caption, borders, focus frame. The border-colour, shine-colour and picture
 * setters call update; the public colour fields do not, so a change to them shows only at the next
 * repaint.
 */
#include "ui/GlassButton.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

QFont glassCaptionFont()
{
    // The families are tried in this order and the first one present wins, ignoring case; when
    // none is present, "Sans Serif" stays.
    static const char *const families[] = {"Kristen ITC", "Comic Neue",  "Comic Sans MS",
                                           "Chilanka",    "DejaVu Sans", "Sans Serif"};
    const QStringList available = QFontDatabase::families();
    QString family = QStringLiteral("Sans Serif");
    for (const char *f : families)
        if (available.contains(QLatin1String(f), Qt::CaseInsensitive)) {
            family = QLatin1String(f);
            break;
        }
    QFont font(family);
    font.setPixelSize(19);
    font.setBold(true);
    return font;
}

GlassButton::GlassButton(const QString &caption, QWidget *parent) : QAbstractButton(parent)
{
    setText(caption);
    setFont(glassCaptionFont());
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the button as the mouse moves over it and off it.
    setAttribute(Qt::WA_Hover);
}

void GlassButton::setOuterBorderColor(TColor c)
{
    m_outerBorderColor = c;
    update();
}

void GlassButton::setShineColor(TColor c)
{
    m_shineColor = c;
    update();
}

void GlassButton::setPicture(const QString &svgPath)
{
    // The old renderer is deleted, and the new one is parented to the button. A file that fails to
    // load still leaves a renderer, which paintEvent skips through isValid.
    delete m_picture;
    m_picture = new QSvgRenderer(svgPath, this);
    update();
}

void GlassButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    QAbstractButton::enterEvent(event);
    emit mouseEntered(this);
    update();
}

void GlassButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    QAbstractButton::leaveEvent(event);
    emit mouseLeft(this);
    update();
}

void GlassButton::focusInEvent(QFocusEvent *event)
{
    // Only Tab, Backtab and shortcut focus count as keyboard focus; a click or a window's own
    // activation leaves the flag false.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason ||
                      event->reason() == Qt::BacktabFocusReason ||
                      event->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void GlassButton::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

void GlassButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    // The half-pixel inset puts the one-pixel outer line on pixel centres; the inner rectangle
    // sits 1.5 further in, inside the outer border.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QRectF inner = outer.adjusted(1.5, 1.5, -1.5, -1.5);
    const qreal r = CornerRadius;
    QPainterPath body;
    body.addRoundedRect(inner, r - 1, r - 1);

    // Body: the back colour, a little lighter towards the top.
    const QColor back = toQColor(BackColor);
    QLinearGradient bodyGrad(inner.topLeft(), inner.bottomLeft());
    // lighter() scales brightness, which leaves black as black, so a back colour with value under
    // 20 gets a fixed grey top instead.
    bodyGrad.setColorAt(0, back.value() < 20 ? QColor(34, 38, 44) : back.lighter(130));
    bodyGrad.setColorAt(1, back);
    p.fillPath(body, bodyGrad);

    // Glow from below while the mouse is over the button or it is pressed.
    if (m_hovered || isDown()) {
        QColor glow = toQColor(GlowColor);
        // The glow spreads from the middle of the bottom edge with a radius of 70% of the width
        // and fades to transparent. It is stronger when pressed (alpha 230 against 170) and
        // clipped to the rounded body.
        QRadialGradient g(QPointF(inner.center().x(), inner.bottom()), inner.width() * 0.7);
        glow.setAlpha(isDown() ? 230 : 170);
        g.setColorAt(0, glow);
        glow.setAlpha(0);
        g.setColorAt(1, glow);
        p.save();
        p.setClipPath(body);
        p.fillRect(inner, g);
        p.restore();
    }

    // Shine over the upper half.
    QColor shine = toQColor(m_shineColor);
    QPainterPath shinePath;
    // The shine covers the top 48% of the inner height, inset by one pixel, and is dimmer while
    // pressed.
    const QRectF shineRect(inner.left() + 1, inner.top() + 1, inner.width() - 2,
                           inner.height() * 0.48);
    shinePath.addRoundedRect(shineRect, r - 2, r - 2);
    QLinearGradient shineGrad(shineRect.topLeft(), shineRect.bottomLeft());
    shine.setAlpha(isDown() ? 40 : 80);
    shineGrad.setColorAt(0, shine);
    shine.setAlpha(12);
    shineGrad.setColorAt(1, shine);
    p.fillPath(shinePath, shineGrad);

    // Picture above the caption.
    const int captionHeight = fontMetrics().height();
    const int gap = 4;
    // The 64-pixel picture, the gap and the caption are centred as one block, never closer than 4
    // pixels to the top. For the default 129-pixel height and a 20-pixel caption: (129-64-4-20)/2
    // = 20. Pressing moves the picture down one pixel.
    const int top = qMax(4, (height() - 64 - gap - captionHeight) / 2);
    const QRectF pictureRect((width() - 64) / 2.0, top + (isDown() ? 1 : 0), 64, 64);
    if (m_picture && m_picture->isValid())
        m_picture->render(&p, pictureRect);

    // Caption in money green.
    p.setFont(font());
    p.setPen(toQColor(clMoneyGreen));
    const QRectF captionRect(0, pictureRect.bottom() + gap, width(), captionHeight);
    p.drawText(captionRect, Qt::AlignHCenter | Qt::AlignTop, text());

    // Borders.
    p.setBrush(Qt::NoBrush);
    // The inner border goes first, so the outer border's wider line lies over any overlap.
    p.setPen(QPen(toQColor(InnerBorderColor), 1));
    p.drawRoundedRect(inner, r - 1, r - 1);
    p.setPen(QPen(toQColor(m_outerBorderColor), 1.2));
    p.drawRoundedRect(outer, r, r);

    // The dotted frame is drawn 4 pixels inside the inner border, in the ForeColor.
    if (focusFrameShown()) {
        QPen pen(toQColor(ForeColor), 1, Qt::DotLine);
        p.setPen(pen);
        p.drawRoundedRect(inner.adjusted(4, 4, -4, -4), r - 4, r - 4);
    }
}
