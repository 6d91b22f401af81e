// The automatic add's walk: each partner once, in order, one at a time;
// partners with a stored position passed over; the summary.

#include "tools/AutoAddWalk.h"

#include <QtTest>

using tools::AutoAddWalk;
using tools::LookupOutcome;
using tools::ToolsPartner;

namespace
{
// Ids count up from "1" in the order of the codes, each address is "Adres " plus the code, and no
// partner has a stored position.
QList<ToolsPartner> partners(const QStringList &codes)
{
    QList<ToolsPartner> list;
    int id = 0;
    for (const QString &code : codes)
        list << ToolsPartner{QString::number(++id), code, QString(),
                             QStringLiteral("Adres ") + code, false};
    return list;
}
} // namespace

class TestAutoAdd : public QObject
{
    Q_OBJECT
  private slots:
    // In order, each once; the next only after the previous one's outcome.
    void eachOnceInOrder()
    {
        AutoAddWalk walk(partners({"A", "B", "C"}));
        QCOMPARE(walk.total(), 3);
        QStringList seen;
        // Predicate for "no partner has a stored position", so nobody is passed over.
        const auto none = [](const ToolsPartner &) { return false; };
        // next returns nothing while an outcome is awaited or when all partners are done, which
        // ends the loop after the last record.
        while (const auto partner = walk.next(none)) {
            seen << partner->code;
            QCOMPARE(walk.position(), int(seen.size()));
            QVERIFY(walk.waitingForOutcome());
            // A second next before record returns nothing and leaves the position as it was.
            QVERIFY(!walk.next(none)); // still waiting: nobody is dropped
            QVERIFY(!walk.finished());
            walk.record(LookupOutcome::Stored);
        }
        QCOMPARE(seen, (QStringList{"A", "B", "C"}));
        QVERIFY(walk.finished());
        QVERIFY(!walk.next(none));
        QCOMPARE(walk.summary(), QStringLiteral("Dodano: 3, Nie znaleziono: 0"));
    }

    // Partners with a stored position are passed over when their turn comes.
    void passesOverStoredPositions()
    {
        AutoAddWalk walk(partners({"A", "B", "C", "D"}));
        const auto stored = [](const ToolsPartner &p) {
            return p.code == QLatin1String("A") || p.code == QLatin1String("C");
        };
        QStringList asked;
        // Logs each partner asked about, showing that A is asked and passed over before B is
        // handed out, and C before D, each once.
        const auto hasPosition = [&](const ToolsPartner &p) {
            asked << p.code;
            return stored(p);
        };
        QCOMPARE(walk.next(hasPosition)->code, QStringLiteral("B"));
        walk.record(LookupOutcome::NotFound);
        QCOMPARE(walk.next(hasPosition)->code, QStringLiteral("D"));
        walk.record(LookupOutcome::Stored);
        QVERIFY(!walk.next(hasPosition));
        QVERIFY(walk.finished());
        QCOMPARE(asked, (QStringList{"A", "B", "C", "D"}));
        // The passed-over part appears in the summary only here, where the count is not zero.
        QCOMPARE(walk.passedOver(), 2);
        QCOMPARE(walk.summary(),
                 QStringLiteral("Dodano: 1, Nie znaleziono: 1, Pominięto (mają już położenie): 2"));
    }

    void summary_data()
    {
        // Outcomes are held as ints and cast back to LookupOutcome in summary().
        QTest::addColumn<QList<int>>("outcomes");
        QTest::addColumn<QString>("summary");
        QTest::newRow("nothing") << QList<int>{} << "Dodano: 0, Nie znaleziono: 0";
        QTest::newRow("found and not")
            << QList<int>{int(LookupOutcome::Stored), int(LookupOutcome::NotFound),
                          int(LookupOutcome::Stored)}
            << "Dodano: 2, Nie znaleziono: 1";
        // Unreachable counts under "Nie znaleziono" and is also counted in brackets: one
        // Unreachable and one NotFound give 2, with 1 in brackets.
        QTest::newRow("geocoder silent")
            << QList<int>{int(LookupOutcome::Unreachable), int(LookupOutcome::NotFound)}
            << "Dodano: 0, Nie znaleziono: 2 (usługa geokodowania nie odpowiedziała: 1)";
        // NotStored counts in neither of the first two figures and adds its own "Nie zapisano"
        // part.
        QTest::newRow("not stored") << QList<int>{int(LookupOutcome::NotStored)}
                                    << "Dodano: 0, Nie znaleziono: 0, Nie zapisano: 1";
    }
    void summary()
    {
        QFETCH(QList<int>, outcomes);
        QFETCH(QString, summary);
        QStringList codes;
        for (int i = 0; i < outcomes.size(); ++i)
            codes << QString::number(i);
        AutoAddWalk walk(partners(codes));
        for (const int outcome : outcomes) {
            // An empty predicate passes over no one here: every call returns a partner.
            QVERIFY(walk.next({}));
            walk.record(LookupOutcome(outcome));
        }
        QVERIFY(!walk.next({}));
        QVERIFY(walk.finished());
        QCOMPARE(walk.summary(), summary);
    }

    void outcomeTexts()
    {
        QCOMPARE(tools::lookupOutcomeText(LookupOutcome::NotFound, QStringLiteral("Polna 1")),
                 QStringLiteral("Nie znaleziono adresu „Polna 1”."));
        // An address of only blanks gives the "no address" text instead of quoting it.
        QCOMPARE(tools::lookupOutcomeText(LookupOutcome::NotFound, QStringLiteral(" ")),
                 QStringLiteral("Brak adresu do wyszukania."));
        QCOMPARE(tools::lookupOutcomeText(LookupOutcome::Unreachable, QStringLiteral("Polna 1")),
                 QStringLiteral("Usługa geokodowania nie odpowiada."));
    }
};

QTEST_GUILESS_MAIN(TestAutoAdd)
#include "test_tools_autoadd.moc"
