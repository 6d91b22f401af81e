// The list of the partners in the map's view: which rows a view holds, of
// the kinds and values shown, sorted by any column, handed out in pieces,
// and the export of all of them.
#include "map/PageChannel.h"
#include "mapview/ViewPartners.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace mapview;

namespace
{
// id and code are given the same text, so a row can be recognised by its code.
webmap::MapPartner partner(const QString &code, const QString &name, const QString &city, int kind,
                           double lat, double lng, int marker)
{
    webmap::MapPartner p;
    p.id = code;
    p.code = code;
    p.name = name;
    p.city = city;
    p.kind = kind;
    p.lat = lat;
    p.lng = lng;
    p.markerIndex = marker;
    return p;
}

// NOWHERE has no marker (-1) and sits at 0,0. It is in none of the expected row lists, and the
// name list sorted with no view set has only the other five.
QList<webmap::MapPartner> sample()
{
    return {partner("WAW2", QStringLiteral("Żaneta"), "Warszawa", 0, 52.23, 21.01, 1),
            partner("waw1", "Alfa", "Warszawa", 1, 52.25, 21.0, 2),
            partner("KRK", QStringLiteral("Łukasz"), QStringLiteral("Kraków"), 2, 50.06, 19.94, 3),
            partner("GDA", "Beta", QStringLiteral("Gdańsk"), 0, 54.35, 18.65, 4),
            partner("NOWHERE", "Bez pinezki", "Radom", 0, 0, 0, -1),
            partner("WAW10", "Gamma", "Warszawa", 0, 52.2, 21.1, 5)};
}

// Only the rows handed out so far are read, since rowCount() can be a single piece of the view.
QStringList column(const ViewPartnersModel &m, int c)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out.append(m.data(m.index(r, c)).toString());
    return out;
}
} // namespace

class TestViewPartners : public QObject
{
    Q_OBJECT
  private slots:
    // Each row gives a view's bounds as south, west, north and east, plus the codes expected in
    // it.
    void rowsOfAView_data()
    {
        QTest::addColumn<double>("south");
        QTest::addColumn<double>("west");
        QTest::addColumn<double>("north");
        QTest::addColumn<double>("east");
        QTest::addColumn<QStringList>("codes");
        // Codes sort naturally, ignoring case, so waw1 < WAW2 < WAW10 and the number 10 sorts
        // after 2.
        QTest::newRow("Poland") << 49.0 << 14.0 << 55.0 << 24.2
                                << QStringList{"GDA", "KRK", "waw1", "WAW2", "WAW10"};
        QTest::newRow("Warsaw") << 52.1 << 20.8 << 52.4 << 21.2
                                << QStringList{"waw1", "WAW2", "WAW10"};
        // WAW2 lies exactly on the south and west bounds and is kept, so the edges count as
        // inside. waw1 (21.0) and WAW10 (21.1) fall outside the longitudes.
        QTest::newRow("edge included") << 52.23 << 21.01 << 52.5 << 21.05 << QStringList{"WAW2"};
        QTest::newRow("the Baltic") << 55.5 << 15.0 << 57.0 << 20.0 << QStringList{};
        // West greater than east means the view crosses the date line: 170 to 180 and -180 to
        // -170, which holds no partner.
        QTest::newRow("across the date line, Poland outside")
            << -90.0 << 170.0 << 90.0 << -170.0 << QStringList{};
        // With west 18 and east -170, the view covers 18 to 180, so every placed partner is in it,
        // GDA at 18.65 included.
        QTest::newRow("across the date line, Poland inside")
            << -90.0 << 18.0 << 90.0 << -170.0
            << QStringList{"GDA", "KRK", "waw1", "WAW2", "WAW10"};
    }
    void rowsOfAView()
    {
        QFETCH(double, south);
        QFETCH(double, west);
        QFETCH(double, north);
        QFETCH(double, east);
        QFETCH(QStringList, codes);
        ViewPartnersModel m;
        // The tester checks the model's signals and row counts for consistency while the rows
        // change.
        QAbstractItemModelTester tester(&m);
        m.setPartners(sample());
        // The spy starts after setPartners, so it sees what setView emits. last() needs at least
        // one totalChanged, carrying the view's new total.
        QSignalSpy totals(&m, &ViewPartnersModel::totalChanged);
        m.setView({south, west, north, east});
        // Codes in natural order, letter case aside.
        QCOMPARE(column(m, ViewPartnersModel::CodeColumn), codes);
        QCOMPARE(m.total(), codes.size());
        QCOMPARE(totals.last().at(0).toInt(), codes.size());
    }

    void sortedByEveryColumnAndFiltered()
    {
        ViewPartnersModel m;
        QAbstractItemModelTester tester(&m);
        m.setPartners(sample());
        // Names sort by language, not code point, so Łukasz follows Gamma and Żaneta comes last.
        m.sort(ViewPartnersModel::NameColumn);
        QCOMPARE(column(m, ViewPartnersModel::NameColumn),
                 (QStringList{"Alfa", "Beta", "Gamma", QStringLiteral("Łukasz"),
                              QStringLiteral("Żaneta")}));
        m.sort(ViewPartnersModel::CityColumn, Qt::DescendingOrder);
        QCOMPARE(column(m, ViewPartnersModel::CityColumn).first(), QStringLiteral("Warszawa"));
        QCOMPARE(column(m, ViewPartnersModel::CityColumn).last(), QStringLiteral("Gdańsk"));
        // By default the value column holds the kind text: 0 gives Odbiorca (three partners), 1
        // gives Konkurencja, and 2 gives Odbiorca i konkurencja.
        m.sort(ViewPartnersModel::ValueColumn);
        QCOMPARE(column(m, ViewPartnersModel::ValueColumn),
                 (QStringList{"Konkurencja", "Odbiorca", "Odbiorca", "Odbiorca",
                              "Odbiorca i konkurencja"}));
        QCOMPARE(m.headerData(ViewPartnersModel::ValueColumn, Qt::Horizontal).toString(),
                 QStringLiteral("Rodzaj"));
        // Coloured by a value; the hidden kinds and values leave the list.
        m.setValueColumn(QStringLiteral("Miasto (kolor)"),
                         [](const webmap::MapPartner &p) { return p.city.left(3); });
        m.setShownFilter([](const webmap::MapPartner &p) { return p.kind != 0; });
        QCOMPARE(m.headerData(ViewPartnersModel::ValueColumn, Qt::Horizontal).toString(),
                 QStringLiteral("Miasto (kolor)"));
        QCOMPARE(column(m, ViewPartnersModel::ValueColumn),
                 (QStringList{QStringLiteral("Kra"), "War"}));
        // Row 0 after filtering and sorting is KRK, whose marker index is 3.
        QCOMPARE(m.partnerAt(0).markerIndex, 3);
        // The export has one header row followed by every shown row: 1 + 2 = 3. Coordinates are
        // written with six decimals.
        const QList<QStringList> rows = m.rowsForExport();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0), (QStringList{"Kod", "Nazwa", "Miasto", "Miasto (kolor)",
                                          QStringLiteral("Szerokość"), QStringLiteral("Długość")}));
        QCOMPARE(rows.at(1), (QStringList{"KRK", QStringLiteral("Łukasz"), QStringLiteral("Kraków"),
                                          QStringLiteral("Kra"), "50.060000", "19.940000"}));
    }

    // A hundred thousand partners in view: the first rows are handed out,
    // more as the list is scrolled; the total counts them all.
    void manyPartnersComeInPieces()
    {
        // The partners sit on a 500 × 200 grid: latitude 49.5 + (i%500)·0.01 and longitude 14.5 +
        // (i/500)·0.04. That spans 49.5–54.49 and 14.5–22.46, all inside the first view.
        QList<webmap::MapPartner> many;
        for (int i = 0; i < 100000; ++i)
            many.append(partner(QStringLiteral("K%1").arg(i, 6, 10, QLatin1Char('0')),
                                QStringLiteral("Firma %1").arg(i), "Miasto", i % 3,
                                49.5 + (i % 500) * 0.01, 14.5 + (i / 500) * 0.04, i + 1));
        ViewPartnersModel m;
        m.setPartners(many);
        m.setView({49, 14, 55, 24.5});
        QCOMPARE(m.total(), 100000);
        // Only one piece of rows is handed out until fetchMore is called, even though total()
        // counts all 100000.
        QCOMPARE(m.rowCount(), ViewPartnersModel::pieceRows);
        QVERIFY(m.canFetchMore({}));
        m.fetchMore({});
        QCOMPARE(m.rowCount(), 2 * ViewPartnersModel::pieceRows);
        // Row 999 is readable after two pieces, so pieceRows is at least 500.
        QCOMPARE(m.data(m.index(999, 0)).toString(), QStringLiteral("K000999"));
        // 51 rows of latitudes by 13 of longitudes.
        m.setView({49, 14, 50, 15});
        // Latitudes 49.50 to 50.00 give 51 values. Longitudes 14.50 to 14.98 in steps of 0.04 give
        // 13 values, since 15.02 is past the bound. That is 663 rows, more than one piece, so
        // pieceRows is below 663.
        QCOMPARE(m.total(), 51 * 13);
        QCOMPARE(m.rowCount(), ViewPartnersModel::pieceRows);
        m.fetchMore({});
        QCOMPARE(m.rowCount(), 51 * 13);
        QVERIFY(!m.canFetchMore({}));
        // Latitudes 49.50 to 49.60 give 11 values, and longitudes 14.50 and 14.54 give 2, since
        // 14.58 is past 14.55. The 22 rows fit in one piece, so all of them are handed out at
        // once.
        m.setView({49, 14, 49.6, 14.55});
        QCOMPARE(m.total(), 11 * 2);
        QCOMPARE(m.rowCount(), 22);
    }

    // The page's view as the bridge passes it on: longitudes beyond the
    // date line are wrapped, a view wider than the world is all of it, and
    // nonsense is dropped.
    void viewFromThePage_data()
    {
        QTest::addColumn<QList<double>>("sent");
        QTest::addColumn<QList<double>>("passed"); // empty: none
        // Each row gives the view sent by the page and the view expected on viewMoved. An empty
        // list means no signal is expected.
        QTest::newRow("Poland") << QList<double>{49, 14, 55, 24} << QList<double>{49, 14, 55, 24};
        // An east bound of 190 wraps to -170, which leaves west greater than east, a view across
        // the date line.
        QTest::newRow("across the date line")
            << QList<double>{-10, 170, 10, 190} << QList<double>{-10, 170, 10, -170};
        // A span wider than 360 degrees becomes the whole world, -180 to 180.
        QTest::newRow("wider than the world")
            << QList<double>{-85, -400, 85, 300} << QList<double>{-85, -180, 85, 180};
        // Latitudes beyond the poles are clamped to ±90.
        QTest::newRow("beyond the poles")
            << QList<double>{-95, 0, 95, 10} << QList<double>{-90, 0, 90, 10};
        // South above north, and NaN in the next row, are both dropped without emitting viewMoved.
        QTest::newRow("south above north") << QList<double>{50, 0, 40, 10} << QList<double>{};
        QTest::newRow("not a number") << QList<double>{qQNaN(), 0, 40, 10} << QList<double>{};
    }
    void viewFromThePage()
    {
        QFETCH(QList<double>, sent);
        QFETCH(QList<double>, passed);
        webmap::PageBridge bridge;
        QSignalSpy moved(&bridge, &webmap::PageBridge::viewMoved);
        // viewChanged is called directly, with the same four numbers the page would send.
        bridge.viewChanged(sent[0], sent[1], sent[2], sent[3]);
        if (passed.isEmpty()) {
            QCOMPARE(moved.count(), 0);
            return;
        }
        QCOMPARE(moved.count(), 1);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(moved.at(0).at(i).toDouble(), passed[i]);
        // The list takes it as it is.
        ViewBounds b{passed[0], passed[1], passed[2], passed[3]};
        // Longitude 175 is inside only for the date-line row (170 to -170) and the whole-world
        // row. It is outside Poland (14 to 24) and the polar row (0 to 10).
        QCOMPARE(b.contains(0, 175), sent[1] == 170 || sent[1] == -400);
    }
};

QTEST_MAIN(TestViewPartners)
#include "test_viewpartners.moc"
