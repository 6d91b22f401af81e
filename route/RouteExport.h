#pragma once

#include "route/RoutePlan.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace route
{

enum class PlanFormat { Unknown, Gpx, Csv, Pdf, Json };

// By the file name's extension (.gpx, .csv, .pdf, .json), any letter case.
PlanFormat planFormatOf(const QString &path);

// GPX 1.1: every stop as a wpt (name = code, desc = name, address and
// arrival), then one rte per day: the start, an rtept per stop in visit
// order, the place where the day ends.
QByteArray planGpx(const RoutePlan &plan);

// CSV as the other exports write it (UTF-8 with BOM, semicolons, formula
// cells neutralised): Dzień;Lp.;Kod;Nazwa;Adres;Przyjazd;Wyjazd;Km od
// poprzedniego.
QByteArray planCsv(const RoutePlan &plan);

// The plan to save and open later (a small JSON document).
QByteArray planJson(const RoutePlan &plan);
// Reads what planJson wrote; false and *error (Polish) when it is no plan.
// The times and kilometres are the saved ones; the matrix is great-circle,
// for re-timing after a change.
bool readPlanJson(const QByteArray &data, RoutePlan *plan, QString *error);

// A printable plan: a page per day with the day's picture (its line and
// numbered stops on a plain background) and its list. Needs a
// QGuiApplication.
QByteArray planPdf(const RoutePlan &plan);
// The page of one day as planPdf paints it (its first page), for a preview.
QImage planPagePreview(const RoutePlan &plan, int day, int width = 0);

// Writes the plan in the format of the extension, the whole file or nothing;
// false and *error (Polish, naming the file) on failure.
bool writePlanFile(const RoutePlan &plan, const QString &path, QString *error);

// The plan's summary line: "Przystanków: N, Dni: D, Kilometrów: K".
QString planSummary(const RoutePlan &plan);

} // namespace route
