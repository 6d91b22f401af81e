#pragma once

#include <QFont>
#include <QStringList>

class QApplication;

// The first of the families that this system has, else the last one given.
QString availableFamily(const QStringList &preferred);
// A font of a family from the list, `pixels` high.
QFont pixelFont(const QStringList &preferred, int pixels, bool bold = false);

// The window font (MS Sans Serif, 11 px, or a similar one).
QFont windowFont();

// The dark skin of the whole application: Fusion, a dark palette and the
// style sheet from the resources.
void applyDarkSkin(QApplication &app);
