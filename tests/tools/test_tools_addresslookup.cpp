/*
 * Tests the address-lookup tool: the HTML page built for one lookup and its Windows-1250, CR LF
 * bytes on disk, how address and partner texts are escaped into the page's JavaScript literals,
 * turning exponent numbers into plain decimals, storing a looked-up point as attribute rows, and
 * opening, reading and moving in the legacy partner list. Before each test, init makes a fresh
 * SQLite schema file with two coordinate definitions, one legacy "N" definition, three partners
 * and a legacy "N" value on partner 2. The connection and dataset are built over that file. The
 * dataset is built from the connection's pointer, so cleanup resets it first.
 */
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "db/Statements.h"
#include "tests/support/DbTestSupport.h"
#include "tools/AddressLookup.h"
#include "tools/StaticMapExport.h"
#include "tools/ToolError.h"

#include <QtTest>
#include <memory>

using tools::AddressLookupPage;

// Registers LookupTexts so texts_data can use it as a column type and texts can fetch it.
Q_DECLARE_METATYPE(tools::LookupTexts)

namespace
{

// The whole page for the loader "file:///p/mapapi2.js?file=api&v=2&key=K",
// the pin "file:///p/mapfiles/kml/pal3/icon52.png" and serial 7; the texts
// are those of lookupAndAddTexts for the address "Szczecin, Wały Chrobrego 4"
// and the partner "K'1" at "Szczecin <Wały> & 4".
const char *const kExpectedPage =
    R"PAGE(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">
<html xmlns="http://www.w3.org/1999/xhtml">
<head>
<meta http-equiv="content-type" content="text/html; charset=windows-1250"/>
<meta name="zorvik-lookup" content="7"/>
<title>Przykład</title>
<!--skrypty-->
<script src="file:///p/mapapi2.js?file=api&amp;v=2&amp;key=K" type="text/javascript"></script>
</head>
<body onload="mapaStart()" onunload="GUnload()">
<script type="text/javascript">
<!--
// zmienne globalne
var geo;
var mapa;
function mapaStart() {
  if (GBrowserIsCompatible()) {
    mapa = new GMap2(document.getElementById("mapka"), {mapTypes: [G_NORMAL_MAP, G_SATELLITE_MAP, G_HYBRID_MAP]});
    mapa.setCenter(new GLatLng(53.429805, 14.537883), 15);
    // kontrolki mapy
    mapa.addControl(new GLargeMapControl());
    mapa.getMapTypes()[0].getName = function() { return "Mapa"; };
    mapa.getMapTypes()[1].getName = function() { return "Satelita"; };
    mapa.getMapTypes()[2].getName = function() { return "Hybryda"; };
    mapa.addControl(new GMapTypeControl());
    mapa.addControl(new GOverviewMapControl());
    mapa.addControl(new GScaleControl());
    // nowy obiekt do geokodowania
    geo = new GClientGeocoder();
    var adres='Szczecin, Wały Chrobrego 4';
    geo.getLatLng(adres, function(punkt) {
      // jeśli punkt nie istnieje, to adres nie został znaleziony
      if (!punkt) {
      } else {
        // centrujemy na znalezionym punkcie
        mapa.setCenter(punkt, 16);
        var ikona = new GIcon();
        ikona.image = "file:///p/mapfiles/kml/pal3/icon52.png";
        ikona.shadow = "";
        ikona.iconSize = new GSize(32, 32);
        ikona.iconAnchor = new GPoint(16, 16);
        ikona.infoWindowAnchor = new GPoint(16, 16);
        document.getElementById("edit1").value = punkt;
        // dodajemy w tym miejscu marker
        var marker = new GMarker(punkt, {icon: ikona, title: adres});
        mapa.addOverlay(marker);
        // i otwieramy dymek z adresem
        marker.openInfoWindowHtml('\x3Cstrong\x3EK1\x3C/strong\x3E\x3Cbr /\x3ESzczecin &lt;Wały&gt; &amp; 4','K1');
      }
    });
  }
}
//-->
</script>
<div id="mapka" style="width: 800px; height: 400px; border: 1px solid black; background: gray;"><!-- tu będzie mapa --></div>
<input id="edit1" size="40" value="Sprawdzam..." />
</body>
</html>
)PAGE";

// These are the inputs kExpectedPage was written for; the "&" signs of the loader appear as
// "&amp;" in the script's src attribute.
const QString loader = QStringLiteral("file:///p/mapapi2.js?file=api&v=2&key=K");
const QString icon = QStringLiteral("file:///p/mapfiles/kml/pal3/icon52.png");

} // namespace

class TestAddressLookup : public QObject
{
    Q_OBJECT
    QString m_path;
    // Ids of the KVX_N and KVX_E definitions, set in init and used both to store values and to
    // filter rows read back.
    int m_idN = 0;
    int m_idE = 0;
    std::unique_ptr<db::Connection> m_connection;
    std::unique_ptr<db::Dataset> m_query;

    // Returns (definition id, text) pairs for one partner, only for the two coordinate definitions
    // and in the rows' id order; the legacy "N" row of partner 2 is never included.
    QList<QStringList> attributeRows(int partner) const
    {
        return testsupport::sqliteRows(
            m_path,
            QStringLiteral("select KnA_DeAId, KnA_WartoscTxt from kntatrybuty where "
                           "KnA_PodmiotId = ? and KnA_DeAId in (?, ?) order by KnA_KnAId"),
            {partner, m_idN, m_idE});
    }

  private slots:
    void init()
    {
        m_path = testsupport::createSchemaFile();
        m_idN = testsupport::addDefinition(m_path, QStringLiteral("KVX_N"));
        m_idE = testsupport::addDefinition(m_path, QStringLiteral("KVX_E"));
        // The legacy "N" definition and partner 2's value under it are what the filter "N is null"
        // in the list tests removes.
        const int legacyN = testsupport::addDefinition(m_path, QStringLiteral("N"));
        // Partners 1 to 3 get codes P1 to P3, city Szczecin, street Polna and their id as the
        // number, so partner 3's address reads "Szczecin Polna 3" in moveToPartner.
        for (int id = 1; id <= 3; ++id)
            testsupport::addPartner(m_path, id, QStringLiteral("P%1").arg(id), QString(), QString(),
                                    QStringLiteral("Szczecin"), QStringLiteral("Polna"),
                                    QString::number(id), 1, 0);
        testsupport::addAttribute(m_path, legacyN, 2, QStringLiteral("53.4"));
        m_connection = std::make_unique<db::Connection>();
        m_connection->setParams(testsupport::sqliteParams(m_path));
        m_query = std::make_unique<db::Dataset>(m_connection.get());
    }
    void cleanup()
    {
        m_query.reset();
        m_connection.reset();
    }

    void pageText()
    {
        const tools::LookupTexts texts =
            tools::lookupAndAddTexts(QStringLiteral("Szczecin, Wały Chrobrego 4"),
                                     QStringLiteral("K'1"), QStringLiteral("Szczecin <Wały> & 4"));
        // Serial 7 becomes the content of the "zorvik-lookup" meta tag; the lines carry no line
        // ends, so joining with LF and adding a final LF must give kExpectedPage exactly.
        const QStringList lines = AddressLookupPage(loader, icon).lines(texts, 7);
        QCOMPARE(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'),
                 QString::fromUtf8(kExpectedPage));
        // On disk: CR LF after every line, Windows-1250 ("ł" is 0xB3).
        const QByteArray bytes = tools::StaticMapExport::fileContents(lines);
        QVERIFY(bytes.contains("<title>Przyk\xB3"
                               "ad</title>\r\n"));
        // One CR LF per line, and once every CR LF is removed no bare LF may remain.
        QCOMPARE(bytes.count("\r\n"), lines.size());
        QVERIFY(!QByteArray(bytes).replace("\r\n", "").contains('\n'));
    }

    // Each text stands in its literal, escaped for it (and the partner's
    // texts for the info window's HTML first).
    void texts_data()
    {
        QTest::addColumn<tools::LookupTexts>("texts");
        QTest::addColumn<QString>("adresLine");
        QTest::addColumn<QString>("infoLine");

        // lookupAndAddTexts drops the apostrophe from the partner name, "A'B" becoming "AB", while
        // the address keeps its apostrophe escaped as \' and the partner's address is used as is.
        QTest::newRow("znajdz i dodaj: apostrophes removed")
            << tools::lookupAndAddTexts("O'Brien 1", "A'B", "Łódź, Piotrkowska 1")
            << "var adres='O\\'Brien 1';"
            << "marker.openInfoWindowHtml('\\x3Cstrong\\x3EAB\\x3C/strong\\x3E\\x3Cbr "
               "/\\x3EŁódź, Piotrkowska 1','AB');";
        // For partnerLookupTexts, a backslash is doubled, "<" and ">" become \x3C and \x3E so
        // "</script>" cannot close the script block, the name's apostrophe becomes &#39; in the
        // HTML and \' in the title, and the newline becomes \n.
        QTest::newRow("znajdz: partner's texts kept, escaped")
            << tools::partnerLookupTexts("a\\b</script>", "A'B", "x\ny")
            << "var adres='a\\\\b\\x3C/script\\x3E';"
            << "marker.openInfoWindowHtml('\\x3Cstrong\\x3EA&#39;B\\x3C/strong\\x3E\\x3Cbr "
               "/\\x3Ex\\ny','A\\'B');";
        // Free text gets the fixed title "Wyszukany adres"; "&", "<" and ">" are HTML-escaped only
        // in the info window, while the adres literal escapes just "<" and ">".
        QTest::newRow("free text")
            << tools::freeTextLookupTexts("Kraków & <okolice>")
            << "var adres='Kraków & \\x3Cokolice\\x3E';"
            << "marker.openInfoWindowHtml('\\x3Cstrong\\x3EWyszukany adres\\x3C/strong\\x3E\\x3Cbr "
               "/\\x3EKraków &amp; &lt;okolice&gt;','Wyszukany adres');";
    }
    void texts()
    {
        QFETCH(tools::LookupTexts, texts);
        QFETCH(QString, adresLine);
        QFETCH(QString, infoLine);
        const QStringList lines = AddressLookupPage(loader, icon).lines(texts, 1);
        // Lines are matched whole, including their indentation in the page: four blanks for the
        // adres line and eight for the info window line; on failure the whole page is printed.
        QVERIFY2(lines.contains(QStringLiteral("    ") + adresLine), qPrintable(lines.join('\n')));
        QVERIFY2(lines.contains(QStringLiteral("        ") + infoLine),
                 qPrintable(lines.join('\n')));
    }

    // The save: the point text split and checked, then exactly one row per
    // definition; a refused save leaves the rows as they were.
    // The digits stay as written; only the point moves.
    void plainDecimal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        QTest::newRow("no exponent: unchanged") << "53.4000"
                                                << "53.4000";
        // The point is moved by the exponent: "1e-7" gives 0.0000001, "+4.5E+1" loses its sign and
        // gives 45, "12.e-1" gives 1.2, a zero drops its minus, and "3e-99999" collapses to "0".
        QTest::newRow("small") << "1e-7"
                               << "0.0000001";
        QTest::newRow("negative with digits") << "-1.25e-6"
                                              << "-0.00000125";
        QTest::newRow("plus sign, capital E") << "+4.5E+1"
                                              << "45";
        QTest::newRow("point at the end") << "12.e-1"
                                          << "1.2";
        QTest::newRow("zero keeps no sign") << "-0e5"
                                            << "0";
        QTest::newRow("far below the zero line") << "3e-99999"
                                                 << "0";
    }
    void plainDecimal()
    {
        QFETCH(QString, text);
        QFETCH(QString, plain);
        QCOMPARE(tools::plainDecimal(text), plain);
    }

    void save_data()
    {
        // before holds values stored for partner 1 ahead of the save; an empty stored list means
        // the save must be refused.
        QTest::addColumn<QStringList>("before"); // N and E values present ("" for none)
        QTest::addColumn<QString>("point");
        QTest::addColumn<bool>("emptyIds");
        QTest::addColumn<QStringList>("stored"); // N and E; empty: refused

        const QString point = QStringLiteral("(53.429805, 14.537883)");
        const QStringList found{"53.429805", "14.537883"};
        const QStringList none{"", ""};
        QTest::newRow("both rows new") << none << point << false << found;
        QTest::newRow("both present") << QStringList{"1", "2"} << point << false << found;
        // Only the E row exists here; afterwards there must still be exactly one row per
        // definition, holding the new values.
        QTest::newRow("latitude missing") << QStringList{"", "2"} << point << false << found;
        // Plain decimals, as the plot run stores them.
        QTest::newRow("negative, exponent")
            << none << "(-33.8, 1e-7)" << false << QStringList{"-33.8", "0.0000001"};
        QTest::newRow("exponents with points")
            << none << "(-1.5e-5, 1.4537883E+1)" << false << QStringList{"-0.000015", "14.537883"};
        QTest::newRow("exponent of a whole number")
            << none << "(5e1, 25E-2)" << false << QStringList{"50", "0.25"};
        // Refusals: no comma, non-numbers, latitude 91 out of range, a blank after the opening
        // parenthesis, the page's waiting text "Sprawdzam...", an empty text and empty definition
        // ids.
        QTest::newRow("no comma") << none << "(53.4 14.5)" << false << QStringList();
        QTest::newRow("not numbers")
            << QStringList{"1", "2"} << "(abc, def)" << false << QStringList();
        QTest::newRow("out of range") << none << "(91, 14.5)" << false << QStringList();
        QTest::newRow("blank inside") << none << "( 53.4, 14.5)" << false << QStringList();
        QTest::newRow("waiting text") << none << "Sprawdzam..." << false << QStringList();
        QTest::newRow("empty") << none << "" << false << QStringList();
        QTest::newRow("empty ids") << none << point << true << QStringList();
    }
    void save()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, point);
        QFETCH(bool, emptyIds);
        QFETCH(QStringList, stored);

        const int partner = 1;
        if (!before.at(0).isEmpty())
            testsupport::addAttribute(m_path, m_idN, partner, before.at(0));
        if (!before.at(1).isEmpty())
            testsupport::addAttribute(m_path, m_idE, partner, before.at(1));
        // Snapshot taken after the pre-stored rows, so a refused save can be compared with it.
        const QList<QStringList> rowsBefore = attributeRows(partner);

        const QString idN = emptyIds ? QString() : QString::number(m_idN);
        const QString idE = emptyIds ? QString() : QString::number(m_idE);
        bool refused = false;
        // ToolError and DatabaseError both count as a refusal; any other exception propagates and
        // fails the test.
        try {
            tools::storeLookedUpPoint(*m_query, idN, idE, QString::number(partner), point);
        } catch (const tools::ToolError &) {
            refused = true;
        } catch (const db::DatabaseError &) {
            refused = true;
        }
        QCOMPARE(refused, stored.isEmpty());
        if (refused) {
            QCOMPARE(attributeRows(partner), rowsBefore);
            return;
        }
        // Exactly two rows means no definition gained a second row; values are then gathered in N,
        // E order whatever the row order.
        QCOMPARE(attributeRows(partner).size(), 2);
        QStringList values;
        for (const int id : {m_idN, m_idE})
            for (const QStringList &row : attributeRows(partner))
                if (row.at(0) == QString::number(id))
                    values << row.at(1);
        QCOMPARE(values, stored);
    }

    // The legacy partner list is opened with its own text when it is closed
    // or holds another; its filter stays.
    void legacyPartnerList_data()
    {
        QTest::addColumn<bool>("otherText");
        QTest::addColumn<bool>("open");
        QTest::newRow("closed") << false << false;
        QTest::newRow("open") << false << true;
        QTest::newRow("other text, open") << true << true;
        QTest::newRow("other text, closed") << true << false;
    }
    void legacyPartnerList()
    {
        QFETCH(bool, otherText);
        QFETCH(bool, open);
        // With otherText the dataset holds the regon query, so openLegacyPartnerList has to
        // replace the text while keeping the filter set just after.
        m_query->setSql(otherText ? db::sql::regonQuery() : db::sql::legacyPartnerQuery());
        m_query->setFilter(QStringLiteral("N is null"));
        m_query->setFiltered(true);
        if (open)
            m_query->open();
        tools::openLegacyPartnerList(*m_query);
        QVERIFY(m_query->active());
        QVERIFY(tools::holdsLegacyPartnerList(*m_query));
        QVERIFY(m_query->filtered());
        QCOMPARE(m_query->filter(), QStringLiteral("N is null"));
        // Partner 2 has a legacy "N": the filtered list is 1 and 3.
        QStringList ids;
        // Walks the whole filtered list; partner 2 is missing because it has a legacy "N".
        for (m_query->first(); !m_query->eof(); m_query->next())
            ids << m_query->fieldByName(QStringLiteral("ID"));
        QCOMPARE(ids, (QStringList{"1", "3"}));
    }

    // A partner's code, name and whether both stored coordinates are there.
    void toolsPartner_data()
    {
        // Values are stored for partner 3; a longitude of a single blank must count as missing.
        QTest::addColumn<QStringList>("stored"); // KVX_N and KVX_E ("" for none)
        QTest::addColumn<bool>("hasPosition");
        QTest::newRow("none") << QStringList{"", ""} << false;
        QTest::newRow("latitude only") << QStringList{"53.4", ""} << false;
        QTest::newRow("blank longitude") << QStringList{"53.4", " "} << false;
        QTest::newRow("both") << QStringList{"53.4", "14.5"} << true;
    }
    void toolsPartner()
    {
        QFETCH(QStringList, stored);
        QFETCH(bool, hasPosition);
        if (!stored.at(0).isEmpty())
            testsupport::addAttribute(m_path, m_idN, 3, stored.at(0));
        if (!stored.at(1).isEmpty())
            testsupport::addAttribute(m_path, m_idE, 3, stored.at(1));
        // The name is written straight into kontrahenci so the value readToolsPartner returns can
        // be compared with a known text.
        testsupport::sqliteExec(m_path,
                                QStringLiteral("update kontrahenci set knt_nazwa1 = ? where "
                                               "knt_kntid = 3"),
                                {QStringLiteral("Trzecia sp. z o.o.")});
        const tools::ToolsPartner partner = tools::readToolsPartner(*m_query, QStringLiteral("3"));
        QCOMPARE(partner.id, QStringLiteral("3"));
        QCOMPARE(partner.code, QStringLiteral("P3"));
        QCOMPARE(partner.name, QStringLiteral("Trzecia sp. z o.o."));
        QCOMPARE(partner.hasPosition, hasPosition);
        // An id with no partner row raises DatabaseError.
        QVERIFY_THROWS_EXCEPTION(db::DatabaseError,
                                 tools::readToolsPartner(*m_query, QStringLiteral("99")));
    }

    // The list moves to a partner it shows; to one it does not show it stays.
    void moveToPartner()
    {
        m_query->setSql(db::sql::legacyPartnerQuery());
        m_query->setFilter(QStringLiteral("N is null"));
        m_query->setFiltered(true);
        m_query->open();
        // moveToPartner reports success and leaves the list on partner 3, whose id and address
        // currentListPartner then reads from the current row.
        QVERIFY(tools::moveToPartner(*m_query, QStringLiteral("3")));
        QCOMPARE(tools::currentListPartner(*m_query)->id, QStringLiteral("3"));
        QCOMPARE(tools::currentListPartner(*m_query)->address, QStringLiteral("Szczecin Polna 3"));
        m_query->first();
        // After first() the list is on partner 1; moving to the filtered-out partner 2 fails and
        // the list stays on partner 1.
        QVERIFY(!tools::moveToPartner(*m_query, QStringLiteral("2"))); // filtered out
        QCOMPARE(tools::currentListPartner(*m_query)->id, QStringLiteral("1"));
        // Once the dataset holds the regon query, currentListPartner returns nothing.
        m_query->setSql(db::sql::regonQuery());
        m_query->open();
        QVERIFY(!tools::currentListPartner(*m_query));
    }
};

QTEST_GUILESS_MAIN(TestAddressLookup)
#include "test_tools_addresslookup.moc"
