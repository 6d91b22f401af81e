// Builds a demo database for the embedded engine:
//   zorvik-demodb PATH [--partners N] [--without-coordinates N] [--fresh] [--seed N]
#include "db/DbError.h"
#include "db/DemoDatabase.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace
{

// Writes the text as UTF-8 plus a newline with fwrite, so percent signs and Polish letters pass
// through with no format handling.
void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zorvik-demodb"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Tworzy demonstracyjną bazę SQLite z kontrahentami (odbiorcy i konkurencja) "
                       "w polskich miastach."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("PATH"),
                                 QStringLiteral("Plik bazy do utworzenia (nie może istnieć)."));
    // With the default "300", value() returns that text when the option is absent, so the check
    // below covers the default too.
    const QCommandLineOption partners(QStringLiteral("partners"),
                                      QStringLiteral("Liczba kontrahentów (domyślnie 300)."),
                                      QStringLiteral("N"), QStringLiteral("300"));
    // This option has no default value, so when it is absent the field keeps whatever
    // db::demo::Options gives it. The 12% in the help text describes that default.
    const QCommandLineOption without(
        QStringLiteral("without-coordinates"),
        QStringLiteral("Ilu kontrahentów nie ma zapisanych współrzędnych "
                       "(domyślnie 12%)."),
        QStringLiteral("N"));
    const QCommandLineOption fresh(
        QStringLiteral("fresh"),
        QStringLiteral("Baza bez atrybutów KVX_N, KVX_E i bez zapisanych współrzędnych."));
    const QCommandLineOption seed(
        QStringLiteral("seed"),
        QStringLiteral("Ziarno generatora (ta sama baza dla tego samego ziarna)."),
        QStringLiteral("N"));
    parser.addOptions({partners, without, fresh, seed});
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    // Exactly one PATH is required. Otherwise the help text goes to stderr and exit code 2 marks a
    // usage error, as it does for every invalid option below.
    if (args.size() != 1) {
        print(stderr, parser.helpText());
        return 2;
    }
    db::demo::Options options;
    bool ok = true;
    options.partners = parser.value(partners).toInt(&ok);
    // Text that is not a number (toInt sets ok to false) is refused, and so is any count below 3.
    if (!ok || options.partners < 3) {
        print(stderr, QStringLiteral("--partners: podaj liczbę co najmniej 3"));
        return 2;
    }
    if (parser.isSet(without)) {
        options.withoutCoordinates = parser.value(without).toInt(&ok);
        if (!ok || options.withoutCoordinates < 0) {
            print(stderr, QStringLiteral("--without-coordinates: podaj liczbę nieujemną"));
            return 2;
        }
    }
    if (parser.isSet(seed)) {
        // The seed is read as an unsigned number, and any text that does not convert sets ok to
        // false.
        options.seed = parser.value(seed).toUInt(&ok);
        if (!ok) {
            print(stderr, QStringLiteral("--seed: podaj liczbę"));
            return 2;
        }
    }
    options.fresh = parser.isSet(fresh);

    // Only DatabaseError is caught; its message goes to stderr and the exit code is 1. On success,
    // one summary line with the counts goes to stdout.
    try {
        QElapsedTimer timer;
        // The timer starts just before build, so the printed milliseconds cover only building the
        // database and not option parsing.
        timer.start();
        const db::demo::Summary s = db::demo::build(args.first(), options);
        print(stdout,
              QStringLiteral("%1: %2 kontrahentów, %3 ze współrzędnymi, %4 bez, %5 ze starymi N/E, "
                             "%6 ze współrzędnymi w polu REGON (%7 ms)")
                  .arg(args.first())
                  .arg(s.partners)
                  .arg(s.withCoordinates)
                  .arg(s.withoutCoordinates)
                  .arg(s.legacy)
                  .arg(s.regon)
                  .arg(timer.elapsed()));
        return 0;
    } catch (const db::DatabaseError &e) {
        print(stderr, e.message());
        return 1;
    }
}
