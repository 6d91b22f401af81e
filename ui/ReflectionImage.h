#pragma once

#include <QWidget>

class QSvgRenderer;
class QTextDocument;

// A picture with a mirrored, fading reflection below it. The reflection takes
// the lower part of the widget (ReflectionSize pixels at most, a quarter of the
// height at most) and starts at ReflectionOpacityStart percent opacity.
// A click emits clicked().
class ReflectionImage : public QWidget
{
    Q_OBJECT
  public:
    explicit ReflectionImage(const QString &svgPath, QWidget *parent = nullptr);

    int ReflectionOpacityStart = 40;
    int ReflectionSize = 80;
    Qt::Alignment alignment = Qt::AlignCenter;

    // The part of the widget the picture is drawn in (above the reflection).
    QRectF pictureRect() const;

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    QSvgRenderer *m_renderer;
    bool m_pressed = false;
};

// A plain picture drawn from an SVG file, scaled to the widget with its
// proportions kept, centred.
class Picture : public QWidget
{
    Q_OBJECT
  public:
    explicit Picture(const QString &svgPath, QWidget *parent = nullptr);

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QSvgRenderer *m_renderer;
};

// A label showing HTML text with a reflection below it.
class ReflectionLabel : public QWidget
{
    Q_OBJECT
  public:
    explicit ReflectionLabel(QWidget *parent = nullptr);

    int ReflectionOpacityStart = 30;
    int ReflectionSize = 20;

    void setHTMLText(const QString &html);
    QString HTMLText() const { return m_html; }

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QString m_html;
};

// The label's HTML as Qt's rich text reads it: font sizes in points, font
// faces this system lacks replaced by fallbackFamily.
QString displayHtml(const QString &html, const QString &fallbackFamily);

// Paints `source` (an image of the widget's size with the picture in
// `area`) and below `area` its mirror image, fading from `startOpacity`
// percent to nothing over `height` pixels.
void paintReflected(QPainter &painter, const QImage &source, const QRect &area, int height,
                    int startOpacity);
