#pragma once

#include "ui/Colors.h"

#include <QAbstractButton>
#include <QIcon>

class QSvgRenderer;

// A large glass button: a rounded dark body with a shine over its upper half,
// a glow from below while the mouse is over it or it is pressed, an outer and
// an inner border, a picture above the caption.
class GlassButton : public QAbstractButton
{
    Q_OBJECT
  public:
    explicit GlassButton(const QString &caption, QWidget *parent = nullptr);

    TColor BackColor = clBlack;
    TColor ForeColor = clWhite;
    TColor InnerBorderColor = clBlack;
    TColor GlowColor = clSkyBlue;
    int CornerRadius = 10;
    bool ShowFocusRect = false;
    bool ForceTransparent = false;

    TColor OuterBorderColor() const { return m_outerBorderColor; }
    void setOuterBorderColor(TColor c);
    TColor ShineColor() const { return m_shineColor; }
    void setShineColor(TColor c);

    // A picture from the resources, drawn 64 x 64 above the caption.
    void setPicture(const QString &svgPath);
    bool hovered() const { return m_hovered; }
    // The dotted focus frame (ShowFocusRect) is drawn only while the button
    // has a focus it got from the keyboard, never after a click or when a
    // window hands its focus back.
    bool focusFrameShown() const { return ShowFocusRect && hasFocus() && m_keyboardFocus; }

    QSize sizeHint() const override { return QSize(161, 129); }

  signals:
    void mouseEntered(GlassButton *sender);
    void mouseLeft(GlassButton *sender);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

  private:
    TColor m_outerBorderColor = clWhite;
    TColor m_shineColor = clWhite;
    QSvgRenderer *m_picture = nullptr;
    bool m_hovered = false;
    bool m_keyboardFocus = false;
};

// The caption font of the glass buttons: Kristen ITC 19 px bold, or the most
// similar font this system has.
QFont glassCaptionFont();
