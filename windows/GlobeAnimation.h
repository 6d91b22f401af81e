#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

// The progress window's animation: a turning globe with a pin that drops
// onto it, painted, about 160 x 160 pixels, drawn centred.
class GlobeAnimation : public QWidget
{
    Q_OBJECT
  public:
    explicit GlobeAnimation(QWidget *parent = nullptr);

    void setAnimate(bool on);
    bool animate() const { return m_timer.isActive(); }

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_phase = 0;
};
