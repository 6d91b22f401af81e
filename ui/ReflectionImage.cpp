/*
 * Draws SVG pictures and HTML text into widgets, two of them with a mirrored, fading reflection
 * underneath. Each reflecting widget paints its content into an offscreen image at physical pixel
 * size. paintReflected then copies that content and adds a flipped strip below it, faded by an
 * alpha gradient. ReflectionImage also turns a left press followed by a left release inside the
 * widget into clicked(). displayHtml rewrites the label's font tags before QTextDocument reads
 * them.
 */
#include "ui/ReflectionImage.h"

#include "ui/Looks.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QtMath>

void paintReflected(QPainter &painter, const QImage &source, const QRect &area, int height,
                    int startOpacity)
{
    // The content is copied unchanged first, so a non-positive height or an empty area leaves the
    // picture with no reflection.
    painter.drawImage(area.topLeft(), source, area);
    if (height <= 0 || area.isEmpty())
        return;
    // The last `height` rows of the picture, upside down, faded by an alpha mask.
    const int rows = qMin(height, area.height());
    // Takes the bottom `rows` rows of the area, flips them vertically, and converts them to
    // premultiplied ARGB so the mask below can scale their alpha. For example, an area 100 rows
    // high with height 80 copies its last 80 rows.
    QImage mirror = source.copy(area.left(), area.bottom() - rows + 1, area.width(), rows)
                        .mirrored(false, true)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter mask(&mirror);
        // DestinationIn keeps the mirror's pixels and multiplies their alpha by the gradient's
        // alpha. The gradient's colour plays no part.
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, 0, 0, rows);
        // Clamps the percentage to 0–100 and maps it to 0–255: 40 gives 102 and 30 gives 76.
        fade.setColorAt(0, QColor(0, 0, 0, qBound(0, startOpacity, 100) * 255 / 100));
        fade.setColorAt(1, QColor(0, 0, 0, 0));
        mask.fillRect(mirror.rect(), fade);
    }
    // The mirror starts on the first row below the area.
    painter.drawImage(QPoint(area.left(), area.bottom() + 1), mirror);
}

ReflectionImage::ReflectionImage(const QString &svgPath, QWidget *parent)
    : QWidget(parent), m_renderer(new QSvgRenderer(svgPath, this))
{
    setCursor(Qt::PointingHandCursor);
    // With a translucent background, only the pixels painted here cover what lies behind the
    // widget.
    setAttribute(Qt::WA_TranslucentBackground);
}

QRectF ReflectionImage::pictureRect() const
{
    // The reflection is capped at ReflectionSize and at a quarter of the height. A widget 200 high
    // gets 50, and one 400 high gets 80.
    const int reflection = qMin(ReflectionSize, height() / 4);
    const QRectF box(0, 0, width(), height() - reflection);
    QSizeF size = m_renderer->defaultSize();
    // An SVG with no default size is drawn over the whole box above the reflection.
    if (size.isEmpty())
        return box;
    // Scaled to fit with its aspect ratio kept and centred by default. AlignLeft or AlignRight
    // moves it to that edge.
    size.scale(box.size(), Qt::KeepAspectRatio);
    qreal x = box.left() + (box.width() - size.width()) / 2;
    if (alignment & Qt::AlignLeft)
        x = box.left();
    else if (alignment & Qt::AlignRight)
        x = box.right() - size.width();
    // The picture stands on the reflection.
    return QRectF(QPointF(x, box.bottom() - size.height()), size);
}

void ReflectionImage::paintEvent(QPaintEvent *)
{
    const qreal dpr = devicePixelRatioF();
    QImage image(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    // Pixel ratio 1 makes the image's coordinates physical pixels; scale(dpr) below then maps
    // logical coordinates onto them.
    image.setDevicePixelRatio(1);
    image.fill(Qt::transparent);
    const QRectF pic = pictureRect();
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        m_renderer->render(&p, pic);
    }
    // Rounded outward (floor for the origin, ceil for the size) so antialiased edges are not cut
    // off. With dpr 1.5, a left edge of 10.3 becomes 15.
    const QRect area(qFloor(pic.left() * dpr), qFloor(pic.top() * dpr), qCeil(pic.width() * dpr),
                     qCeil(pic.height() * dpr));
    // Uses the same cap as pictureRect, then is converted to physical pixels for paintReflected.
    const int reflection = qMin(ReflectionSize, height() / 4);
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        paintReflected(p, image, area.intersected(image.rect()), int(reflection * dpr),
                       ReflectionOpacityStart);
    }
    // Giving the result its pixel ratio back makes drawImage cover the widget at its logical size.
    out.setDevicePixelRatio(dpr);
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), out);
}

void ReflectionImage::mousePressEvent(QMouseEvent *event)
{
    // Remembers only a left-button press; a press of any other button clears it.
    m_pressed = event->button() == Qt::LeftButton;
}

void ReflectionImage::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs the press and the release both on the left button and the release inside the
    // widget, so dragging out before releasing cancels it.
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        emit clicked();
}

Picture::Picture(const QString &svgPath, QWidget *parent)
    : QWidget(parent), m_renderer(new QSvgRenderer(svgPath, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void Picture::paintEvent(QPaintEvent *)
{
    QSizeF size = m_renderer->defaultSize();
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_renderer->render(
        &p, QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

QString displayHtml(const QString &html, const QString &fallbackFamily)
{
    // <FONT size="16"> means 16 points here; Qt reads size as 1 to 7.
    static const QRegularExpression size(QStringLiteral("<font\\s+size=\"(\\d+)\""),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression face(QStringLiteral("<font\\s+face=\"([^\"]*)\""),
                                         QRegularExpression::CaseInsensitiveOption);
    QString out = html;
    out.replace(size, QStringLiteral("<font style=\"font-size:\\1pt\""));
    QRegularExpressionMatchIterator it = face.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Keeps the named family when this system has it. Otherwise availableFamily returns the
        // last family given, the fallback.
        const QString family = availableFamily({m.captured(1), fallbackFamily});
        // Replaces every identical tag at once, so a later match of the same tag finds nothing
        // left to change.
        out.replace(m.captured(0), QStringLiteral("<font face=\"%1\"").arg(family));
    }
    return out;
}

ReflectionLabel::ReflectionLabel(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void ReflectionLabel::setHTMLText(const QString &html)
{
    m_html = html;
    update();
}

void ReflectionLabel::paintEvent(QPaintEvent *)
{
    const qreal dpr = devicePixelRatioF();
    // The label's reflection may take up to half the height. A label 40 high with ReflectionSize
    // 20 gets 20 rows of reflection and 20 of text.
    const int reflection = qMin(ReflectionSize, height() / 2);
    const int textHeight = height() - reflection;
    QImage image(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QTextDocument doc;
    doc.setDefaultFont(font());
    doc.setDocumentMargin(0);
    // Colours the text from the palette's WindowText unless the HTML sets its own colour.
    doc.setDefaultStyleSheet(
        QStringLiteral("body { color: %1; }").arg(palette().color(QPalette::WindowText).name()));
    doc.setHtml(QStringLiteral("<body>") + displayHtml(m_html, font().family()) +
                QStringLiteral("</body>"));
    // Wraps the text at the widget's width, so doc.size() gives the height of the wrapped text.
    doc.setTextWidth(width());
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(dpr, dpr);
        // The text stands on the reflection.
        const qreal top = qMax<qreal>(0, textHeight - doc.size().height());
        p.translate(0, top);
        // The clip ends at the bottom of the text band. Text taller than the band starts at top 0
        // and is cut off there.
        doc.drawContents(&p, QRectF(0, 0, width(), textHeight - top));
    }
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        // The reflected area is the whole text band, so the mirror starts right under the text
        // band.
        paintReflected(p, image, QRect(0, 0, image.width(), int(textHeight * dpr)),
                       int(reflection * dpr), ReflectionOpacityStart);
    }
    out.setDevicePixelRatio(dpr);
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), out);
}
