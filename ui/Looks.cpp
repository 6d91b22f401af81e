/*
 * Picks fonts from lists of preferred families and gives the whole application its dark look.
 * availableFamily returns the first listed family that the system has, and pixelFont builds a
 * sized font from it. applyDarkSkin sets the Fusion style, then a dark palette with orange
 * highlights and grey disabled text, and finally a style sheet loaded from the resources.
 */
#include "ui/Looks.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

// The first family present wins, ignoring case. When none is present, the last entry is returned
// anyway, so callers put a generic family last; an empty list gives the empty name.
QString availableFamily(const QStringList &preferred)
{
    const QStringList families = QFontDatabase::families();
    for (const QString &f : preferred)
        if (families.contains(f, Qt::CaseInsensitive))
            return f;
    return preferred.isEmpty() ? QString() : preferred.last();
}

QFont pixelFont(const QStringList &preferred, int pixels, bool bold)
{
    QFont font(availableFamily(preferred));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFont windowFont()
{
    // 11 pixels, not bold; the generic "Sans Serif" stands last as the fallback.
    return pixelFont({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Sans Serif")},
                     11);
}

void applyDarkSkin(QApplication &app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QPalette p;
    const QColor window(30, 32, 36);
    const QColor base(18, 19, 22);
    const QColor text(222, 226, 230);
    const QColor disabledText(112, 118, 126);
    const QColor highlight(239, 99, 7); // the orange of the hover border
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(36, 39, 44));
    p.setColor(QPalette::ToolTipBase, QColor(45, 48, 54));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(44, 47, 53));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(70, 74, 82));
    p.setColor(QPalette::Midlight, QColor(56, 60, 67));
    p.setColor(QPalette::Mid, QColor(38, 41, 46));
    p.setColor(QPalette::Dark, QColor(12, 13, 15));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(166, 202, 240));
    p.setColor(QPalette::LinkVisited, QColor(141, 189, 255));
    // Disabled text of every kind turns grey, and the disabled Base takes the window colour, so a
    // disabled entry field blends into its window.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    app.setPalette(p);

    // Registers the "ui" resource so that the ":/ui/dark.qss" path can be found. If the file
    // cannot be opened, no style sheet is set and only the palette applies.
    Q_INIT_RESOURCE(ui);
    QFile qss(QStringLiteral(":/ui/dark.qss"));
    if (qss.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(qss.readAll()));
}
