/*
 * Turns the program's arguments into a CommandLine value: mode flags, file paths, and an error
 * text when the arguments cannot be used. Parsing stops at the first problem found, with
 * line.error set and the other fields possibly unfilled. The job options are mutually exclusive,
 * and options taking a file are checked for an empty value, their required partner option and an
 * accepted extension. helpText gives the matching usage text.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // The option descriptions are left empty because helpText supplies the whole usage text. "?"
    // and "help-all" are simply more names for help.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("?"), QStringLiteral("help"),
                                   QStringLiteral("help-all")},
                                  QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    const QCommandLineOption plotAll(QStringLiteral("plot-all"), QString());
    const QCommandLineOption importRegon(QStringLiteral("import-regon"), QString());
    const QCommandLineOption tools(QStringLiteral("tools"), QString());
    const QCommandLineOption settings(QStringLiteral("settings"), QString(),
                                      QStringLiteral("PLIK"));
    const QCommandLineOption unplaced(QStringLiteral("unplaced"), QString(),
                                      QStringLiteral("PLIK"));
    const QCommandLineOption exportTo(QStringLiteral("export"), QString(), QStringLiteral("PLIK"));
    const QCommandLineOption planRoute(QStringLiteral("plan-route"), QString(),
                                       QStringLiteral("KODY"));
    const QCommandLineOption out(QStringLiteral("out"), QString(), QStringLiteral("PLIK"));
    const QCommandLineOption territories(QStringLiteral("territories"), QString(),
                                         QStringLiteral("PLIK"));
    const QCommandLineOption review(QStringLiteral("review"), QString(), QStringLiteral("PLIK"));
    parser.addOptions({help, version, plotAll, importRegon, tools, settings, unplaced, exportTo,
                       planRoute, out, territories, review});

    CommandLine line;
    // parse, unlike process, never prints or exits; the first element of `arguments` is taken as
    // the program name and skipped.
    if (!parser.parse(arguments)) {
        // Only the first unknown option is reported. A one-letter name gets a single dash and a
        // longer one gets two: "x" gives "-x" and "foo" gives "--foo".
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString name = unknown.constFirst();
            line.error =
                QStringLiteral("Nieznana opcja: %1%2")
                    .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
        } else {
            // An option with a value came last without it.
            const QString last = arguments.isEmpty() ? QString() : arguments.constLast();
            line.error =
                QStringLiteral("Opcja %1 wymaga nazwy pliku.")
                    .arg(last == QLatin1String("--unplaced") || last == QLatin1String("--export") ||
                                 last == QLatin1String("--plan-route") ||
                                 last == QLatin1String("--out") ||
                                 last == QLatin1String("--territories") ||
                                 last == QLatin1String("--review")
                             ? last
                             : QStringLiteral("--settings"));
        }
        return line;
    }
    // No positional arguments are taken; the first one is named in the error.
    if (!parser.positionalArguments().isEmpty()) {
        line.error = QStringLiteral("Nieoczekiwany argument: %1")
                         .arg(parser.positionalArguments().constFirst());
        return line;
    }
    line.help = parser.isSet(help);
    line.version = parser.isSet(version);
    line.plotAll = parser.isSet(plotAll);
    line.importRegon = parser.isSet(importRegon);
    line.tools = parser.isSet(tools);
    line.planRoute = parser.isSet(planRoute);
    // When --plan-route is not set, the value is empty and the path stays empty.
    line.codesPath = parser.value(planRoute);
    const bool territoriesSet = parser.isSet(territories);
    line.review = parser.isSet(review);
    line.reviewPath = parser.value(review);
    // Each job option counts one, and two or more together are refused: "--plot-all --review
    // x.csv" sums to 2.
    if (int(line.plotAll) + int(line.importRegon) + int(line.tools) + int(line.planRoute) +
            int(territoriesSet) + int(line.review) >
        1) {
        line.error = QStringLiteral("Opcje --plot-all, --import-regon, --tools, --plan-route, "
                                    "--territories i --review wykluczają się.");
        return line;
    }
    // An empty value is still possible through the "--review=" form, which is why it is checked
    // here.
    if (line.review && line.reviewPath.isEmpty()) {
        line.error = QStringLiteral("Opcja --review wymaga nazwy pliku.");
        return line;
    }
    if (territoriesSet) {
        line.territoriesPath = parser.value(territories);
        if (line.territoriesPath.isEmpty()) {
            line.error = QStringLiteral("Opcja --territories wymaga nazwy pliku.");
            return line;
        }
        // The extension test ignores case: "obszary.CSV" is accepted and "obszary.txt" is refused.
        if (!line.territoriesPath.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
            line.error = QStringLiteral("Opcja --territories zapisuje plik CSV: podaj nazwę "
                                        "z rozszerzeniem .csv (%1).")
                             .arg(line.territoriesPath);
            return line;
        }
    }
    if (line.planRoute && line.codesPath.isEmpty()) {
        line.error = QStringLiteral("Opcja --plan-route wymaga nazwy pliku.");
        return line;
    }
    if (parser.isSet(out)) {
        line.outPath = parser.value(out);
        // The extension is the text after the last dot, lowercased: "plan.GPX" gives "gpx".
        // Without a dot, section returns the whole name, so "gpx" alone would match the list; the
        // contains('.') test below refuses it.
        const QString ext = line.outPath.section(QLatin1Char('.'), -1).toLower();
        // The checks run in order: an empty value first, then the missing --plan-route, then the
        // format.
        if (line.outPath.isEmpty())
            line.error = QStringLiteral("Opcja --out wymaga nazwy pliku.");
        else if (!line.planRoute)
            line.error = QStringLiteral("Opcja --out działa tylko razem z --plan-route.");
        else if (!line.outPath.contains(QLatin1Char('.')) ||
                 !QStringList{"gpx", "csv", "pdf", "json"}.contains(ext))
            line.error = QStringLiteral("Nieznany format pliku %1: wybierz rozszerzenie .gpx, "
                                        ".csv, .pdf albo .json.")
                             .arg(line.outPath);
        if (!line.error.isEmpty())
            return line;
    }
    // settingsGiven tells an explicit --settings apart from the default; an explicitly given empty
    // value is an error.
    line.settingsGiven = parser.isSet(settings);
    line.settingsPath = parser.value(settings);
    // The unplaced path is taken as given, without an extension check or a tie to --plot-all here.
    line.unplacedPath = parser.value(unplaced);
    if (line.settingsGiven && line.settingsPath.isEmpty())
        line.error = QStringLiteral("Opcja --settings wymaga nazwy pliku.");
    if (parser.isSet(exportTo)) {
        line.exportPath = parser.value(exportTo);
        // The accepted extensions are csv, geojson, json, kml, html and htm, matched after
        // lowercasing.
        const QString ext = line.exportPath.section(QLatin1Char('.'), -1).toLower();
        if (line.exportPath.isEmpty())
            line.error = QStringLiteral("Opcja --export wymaga nazwy pliku.");
        else if (!line.plotAll)
            line.error = QStringLiteral("Opcja --export działa tylko razem z --plot-all.");
        else if (!line.exportPath.contains(QLatin1Char('.')) ||
                 !QStringList{"csv", "geojson", "json", "kml", "html", "htm"}.contains(ext))
            line.error = QStringLiteral("Nieznany format pliku %1: wybierz rozszerzenie .csv, "
                                        ".geojson, .kml albo .html.")
                             .arg(line.exportPath);
    }
    return line;
}

// Fixed usage text, not generated from the parser. It has to be kept in step with the options and
// checks in parseCommandLine and with the exit codes of the batch jobs.
QString helpText()
{
    return QStringLiteral(
        "Użycie: zorvik [opcje]\n"
        "Zorvik Kontrahentów by KVX v1.0.3: kontrahenci z bazy Optima na mapie.\n"
        "\n"
        "Opcje:\n"
        "  --settings PLIK  Używa pliku PLIK zamiast settings.ini obok programu.\n"
        "  --plot-all       Nanosi wszystkich kontrahentów na mapę jak przycisk \"Mapa\",\n"
        "                   bez okien; wypisuje dziennik i na końcu podsumowanie\n"
        "                   \"Aktualnych: A, Nowych: N, Nie znalezionych: F\".\n"
        "                   Kod wyjścia: 0 wszyscy znalezieni, 1 ktoś nie znaleziony,\n"
        "                   2 błąd (opis na standardowym wyjściu błędów),\n"
        "                   3 brak ustawień połączenia lub pliku ustawień.\n"
        "  --unplaced PLIK  Z --plot-all: zapisuje do PLIKU (CSV) listę kontrahentów\n"
        "                   bez znacznika na mapie wraz z powodem.\n"
        "  --import-regon   Importuje współrzędne wpisane w pole REGON kontrahentów\n"
        "                   (np. \"N51.1 E17.0\") jako atrybuty KVX_N i KVX_E, bez okien;\n"
        "                   wypisuje \"Zaimportowano: I, Pominięto: S\".\n"
        "                   Kod wyjścia: 0 gotowe, 2 błąd (opis na standardowym\n"
        "                   wyjściu błędów).\n"
        "  --territories PLIK.csv\n"
        "                   Zapisuje do PLIKU (CSV) wszystkich kontrahentów z położeniem\n"
        "                   wraz z obszarem sprzedaży, do którego należą (plik obszarów\n"
        "                   z ustawienia [Mapa] TerritoriesFile), bez okien; wypisuje\n"
        "                   \"NAZWA: N\" dla każdego obszaru i na końcu\n"
        "                   \"Poza obszarami: M\". Kod wyjścia: 0 gotowe, 2 błąd.\n"
        "  --review PLIK    Sprawdza położenia naniesionych kontrahentów (adres zmieniony,\n"
        "                   daleko od miejscowości, wspólny punkt, przybliżone, poza\n"
        "                   krajem) i zapisuje listę do PLIKU (CSV), bez okien;\n"
        "                   wypisuje \"Do sprawdzenia: N\". Kod wyjścia: 0 nic do\n"
        "                   sprawdzenia, 1 są pozycje do sprawdzenia, 2 błąd.\n"
        "  --tools          Otwiera okno programu na karcie narzędzi (wyszukiwanie\n"
        "                   adresu, automatyczne dodawanie, mapa statyczna, import\n"
        "                   z pola REGON).\n"
        "  --export PLIK    Razem z --plot-all: po nanoszeniu zapisuje pinezki do pliku;\n"
        "                   format według rozszerzenia: .csv, .geojson, .kml, .html.\n"
        "  --plan-route KODY\n"
        "                   Układa trasę wizyt u kontrahentów o kodach z pliku KODY\n"
        "                   (jeden kod w wierszu, UTF-8 albo Windows-1250) według\n"
        "                   sekcji [Trasy] ustawień, bez okien; wypisuje przystanki\n"
        "                   (\"DZIEŃ n. k. KOD nazwa, adres, GG:MM\") i na końcu\n"
        "                   \"Przystanków: N, Dni: D, Kilometrów: K\".\n"
        "                   Kod wyjścia: 0 gotowe, 1 ktoś bez położenia (pominięty),\n"
        "                   2 nieznany kod lub inny błąd.\n"
        "  --out PLIK       Razem z --plan-route: zapisuje plan do pliku; format według\n"
        "                   rozszerzenia: .gpx, .csv, .pdf, .json.\n"
        "  -v, --version    Wypisuje wersję programu.\n"
        "  -h, --help       Wypisuje ten opis.\n"
        "\n"
        "Bez ekranu (zadanie harmonogramu) --plot-all, --import-regon, --plan-route,\n"
        "--territories i --review działają na platformie offscreen.\n"
        "Uruchomiony jako root wymaga zmiennej środowiskowej QTWEBENGINE_DISABLE_SANDBOX=1.\n");
}
