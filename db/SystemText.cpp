/*
 * Turns English texts from the system and the database driver into Polish sentences for the
 * program's messages. systemErrorText trims the text and compares it, ignoring case, with a fixed
 * table of strerror texts. It returns the Polish wording on a match and the trimmed text
 * otherwise. fileErrorText only passes a file's errorString through it. connectFailureText picks
 * one lead sentence from keywords in the driver's text and adds that text after a blank line.
 */
#include "db/SystemText.h"

#include <QFileDevice>

namespace db
{

QString systemErrorText(const QString &systemText)
{
    // strerror's texts, as Qt passes them on (POSIX systems).
    static const struct {
        const char *english;
        const char *polish;
    } reasons[] = {
        {"No such file or directory", "nie ma takiego pliku ani folderu"},
        {"Permission denied", "brak uprawnień"},
        {"Operation not permitted", "operacja niedozwolona"},
        {"No space left on device", "brak miejsca na dysku"},
        {"Disk quota exceeded", "przekroczony przydział miejsca na dysku"},
        {"Read-only file system", "system plików tylko do odczytu"},
        {"Is a directory", "to jest folder, nie plik"},
        {"Not a directory", "część ścieżki nie jest folderem"},
        {"File exists", "plik już istnieje"},
        {"File name too long", "za długa nazwa pliku"},
        {"Too many open files", "za dużo otwartych plików"},
        {"Input/output error", "błąd wejścia/wyjścia"},
        {"Device or resource busy", "urządzenie lub zasób jest zajęty"},
        {"Text file busy", "plik jest w użyciu"},
        {"No such device", "nie ma takiego urządzenia"},
        {"Unknown error", "nieznany błąd"},
    };
    // Trimming lets a text with stray spaces or a trailing newline still match. An unknown text
    // comes back trimmed, and an empty text comes back empty, since no table entry is empty.
    const QString text = systemText.trimmed();
    for (const auto &r : reasons)
        if (text.compare(QLatin1String(r.english), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(r.polish);
    return text;
}

QString fileErrorText(const QFileDevice &file)
{
    return systemErrorText(file.errorString());
}

QString connectFailureText(const QString &server, const QString &database,
                           const QString &driverText)
{
    // A case-insensitive substring test on the driver's text, so an error number such as 4060
    // matches wherever it appears in a longer message.
    const auto says = [&driverText](const char *text) {
        return driverText.contains(QLatin1String(text), Qt::CaseInsensitive);
    };
    // lead is left as the generic server-and-network sentence when no keyword group matches, which
    // includes an empty driver text.
    QString lead;
    // A database that cannot be opened ends in "The login failed." too.
    if (says("Cannot open database") || says("4060"))
        lead = QStringLiteral("Na serwerze SQL „%1” nie można otworzyć bazy „%2”. Sprawdź nazwę "
                              "bazy w Konfiguracji.")
                   .arg(server, database);
    else if (says("Login failed") || says("18456"))
        lead = QStringLiteral("Serwer SQL „%1” nie przyjął logowania. Sprawdź login i hasło "
                              "(albo logowanie Windows) w Konfiguracji.")
                   .arg(server);
    else if (says("Data source name not found") || says("Can't open lib") ||
             says("driver not loaded"))
        lead = QStringLiteral("Nie znaleziono sterownika ODBC do połączenia z serwerem SQL „%1”. "
                              "Sprawdź ustawienie OdbcDriver i zainstalowane sterowniki.")
                   .arg(server);
    else
        lead = QStringLiteral("Nie można połączyć się z serwerem SQL „%1”. Sprawdź nazwę serwera "
                              "i sieć w Konfiguracji.")
                   .arg(server);
    // A blank driver text leaves just the lead. Otherwise the trimmed text follows after one empty
    // line, as lead + "\n\n" + detail.
    const QString detail = driverText.trimmed();
    return detail.isEmpty() ? lead : lead + QStringLiteral("\n\n") + detail;
}

} // namespace db
