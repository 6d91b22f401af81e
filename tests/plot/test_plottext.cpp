/*
 * Tests the text-building functions of plot and the statement built by db::sql::plotQuery. Every
 * check compares a complete output string. Covered outputs are the address forms and their
 * variants for the map page, the script calls codeAddress3 and codeAddress2, the HTML description,
 * log lines, parsed page answers, the check of stored positions, the CSV of unplaced partners and
 * the note for a stopped run. Most rows start from the alfa helper and change only the fields
 * under test. Each data-driven pair declares its columns in the _data method and fetches them by
 * name, in the same types, in the matching slot.
 */
#include "db/Statements.h"
#include "plot/PlotText.h"

#include <QtTest>

using plot::AddressForm;
using plot::LogEvent;
using plot::PlotRow;

namespace
{
// Builds a fully filled PlotRow with fixed values. Latitude and longitude stay empty unless given,
// because workedExample uses a row with a position for codeAddress3 and rows without one for
// codeAddress2.
PlotRow alfa(const QString &lat = QString(), const QString &lon = QString())
{
    PlotRow r;
    r.id = QStringLiteral("7");
    r.code = QStringLiteral("K1");
    r.acronym = QStringLiteral("(K1) Alfa");
    r.postal = QStringLiteral("00-001");
    r.street = QStringLiteral("Polna 5");
    r.city = QStringLiteral("Warszawa");
    r.icon = QStringLiteral("0");
    r.latitude = lat;
    r.longitude = lon;
    return r;
}
} // namespace

class PlotTextTest : public QObject
{
    Q_OBJECT
  private slots:
    // The expected strings trace the address forms. Form 1 is "postal, street, city", form 2 drops
    // the street, and form 3 keeps only the postal code. The address is a double-quoted text
    // inside apostrophes. The description joins the acronym, "city postal" and the street with
    // <BR>, all in double quotes. codeAddress3 puts latitude and longitude before the icon, and
    // the last argument comes back unchanged as the final quoted value.
    void workedExample()
    {
        const QString desc =
            QStringLiteral("\"Kontrahent:<BR>(K1) Alfa<BR>Warszawa 00-001<BR>Polna 5\"");
        QCOMPARE(plot::codeAddress3Call(alfa("52.1", "21.0"), "010000"),
                 QStringLiteral("codeAddress3('\"00-001, Polna 5, Warszawa\"',") + desc +
                     QStringLiteral(",\"52.1\",\"21.0\",\"0\",\"010000\")"));
        QCOMPARE(plot::codeAddress2Call(alfa(), 1, "010000"),
                 QStringLiteral("codeAddress2('\"00-001, Polna 5, Warszawa\"',") + desc +
                     QStringLiteral(",\"0\",\"010000\")"));
        QCOMPARE(plot::codeAddress2Call(alfa(), 2, "010000"),
                 QStringLiteral("codeAddress2('\"00-001, Warszawa\"',") + desc +
                     QStringLiteral(",\"0\",\"010000\")"));
        QCOMPARE(plot::codeAddress2Call(alfa(), 3, "010000"),
                 QStringLiteral("codeAddress2('\"00-001\"',") + desc +
                     QStringLiteral(",\"0\",\"010000\")"));
    }

    // Each row gives odd input and three expected renderings. fullAddress is what address returns:
    // apostrophes removed, double quotes and line breaks kept. sentAddress is what addressSent
    // returns: CR and LF each become a space, so "\r\n" turns into two spaces. descriptionText has
    // apostrophes and double quotes removed and markup characters written as entities. For
    // example, "Polna & 5" appears in the description as "Polna &amp; 5" but unchanged in both
    // addresses.
    void hostileRows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("street");
        QTest::addColumn<QString>("city");
        QTest::addColumn<QString>("fullAddress");
        QTest::addColumn<QString>("sentAddress");
        QTest::addColumn<QString>("descriptionText");

        QTest::newRow("apostrophes") << "O'Brien"
                                     << "Ul. D'Arc 1"
                                     << "Ko'ło"
                                     << "\"00-001, Ul. DArc 1, Koło\""
                                     << "\"00-001, Ul. DArc 1, Koło\""
                                     << "Kontrahent:<BR>(K1) OBrien<BR>Koło 00-001<BR>Ul. DArc 1";
        // The double quotes stay in both address forms but vanish from the description, in the
        // name ("Alfa S.A.") and in the street ("Polna 5") alike.
        QTest::newRow("double quotes") << "\"Alfa\" S.A."
                                       << "Polna \"5\""
                                       << "Łódź"
                                       << "\"00-001, Polna \"5\", Łódź\""
                                       << "\"00-001, Polna \"5\", Łódź\""
                                       << "Kontrahent:<BR>(K1) Alfa S.A.<BR>Łódź 00-001<BR>Polna 5";
        QTest::newRow("line breaks") << "Alfa"
                                     << "Polna\r\n5"
                                     << "Gdańsk"
                                     << "\"00-001, Polna\r\n5, Gdańsk\""
                                     << "\"00-001, Polna  5, Gdańsk\""
                                     << "Kontrahent:<BR>(K1) Alfa<BR>Gdańsk 00-001<BR>Polna\r\n5";
        // Percent signs and backslashes pass through every form unchanged, so none of the
        // functions treats them as format or escape characters.
        QTest::newRow("percent and backslash")
            << "100% \\ Alfa"
            << "Polna 5\\"
            << "Kraków %s"
            << "\"00-001, Polna 5\\, Kraków %s\""
            << "\"00-001, Polna 5\\, Kraków %s\""
            << "Kontrahent:<BR>(K1) 100% \\ Alfa<BR>Kraków %s 00-001<BR>Polna 5\\";
        QTest::newRow("markup") << "<img src=x onerror=alert(1)>"
                                << "Polna & 5"
                                << "Wrocław"
                                << "\"00-001, Polna & 5, Wrocław\""
                                << "\"00-001, Polna & 5, Wrocław\""
                                << "Kontrahent:<BR>(K1) &lt;img src=x onerror=alert(1)&gt;<BR>"
                                   "Wrocław 00-001<BR>Polna &amp; 5";
    }

    // Only the acronym, street and city are replaced, so every other part of the output matches
    // workedExample. The log line for LogEvent::Current is expected to embed the same text that
    // address returns in the full form.
    void hostileRows()
    {
        QFETCH(QString, name);
        QFETCH(QString, street);
        QFETCH(QString, city);
        QFETCH(QString, fullAddress);
        QFETCH(QString, sentAddress);
        QFETCH(QString, descriptionText);
        PlotRow r = alfa();
        r.acronym = QStringLiteral("(K1) ") + name;
        r.street = street;
        r.city = city;
        QCOMPARE(plot::address(r, AddressForm::Full), fullAddress);
        QCOMPARE(plot::addressSent(r, AddressForm::Full), sentAddress);
        QCOMPARE(plot::description(r), descriptionText);
        QCOMPARE(plot::logLine(LogEvent::Current, 0, r),
                 QStringLiteral("AKTUALNY(K1): ") + fullAddress);
        // Whatever the data, the call stays one call: no apostrophe ends the
        // address literal early and no line break splits the script.
        const QString call = plot::codeAddress2Call(r, 1, "010000");
        QVERIFY(!call.contains(QLatin1Char('\r')));
        QVERIFY(!call.contains(QLatin1Char('\n')));
        // A call ending with the icon and last argument as in workedExample shows that nothing in
        // the data shifted or cut the argument list.
        QVERIFY(call.endsWith(QStringLiteral(",\"0\",\"010000\")")));
    }

    // The prefix word depends on the event: AKTUALNY, NOWY or BŁAD. Attempts 0 and 1 add no
    // dashes, while attempt n from 2 up adds n-1 dashes and a space, e.g. attempt 3 gives "--
    // NOWY(". After the word come the code in parentheses, a colon and the full address.
    void logLines_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<QString>("line");
        const QString tail = QStringLiteral("K1): \"00-001, Polna 5, Warszawa\"");
        // The event column is declared as int, so the enum is stored as int here and turned back
        // with LogEvent(event) in logLines.
        QTest::newRow("current") << int(LogEvent::Current) << 0 << "AKTUALNY(" + tail;
        QTest::newRow("found 1") << int(LogEvent::Found) << 1 << "NOWY(" + tail;
        QTest::newRow("found 2") << int(LogEvent::Found) << 2 << "- NOWY(" + tail;
        QTest::newRow("found 3") << int(LogEvent::Found) << 3 << "-- NOWY(" + tail;
        QTest::newRow("error 1") << int(LogEvent::NotFound) << 1 << "BŁAD(" + tail;
        QTest::newRow("error 2") << int(LogEvent::NotFound) << 2 << "- BŁAD(" + tail;
        QTest::newRow("error 3") << int(LogEvent::NotFound) << 3 << "-- BŁAD(" + tail;
    }

    void logLines()
    {
        QFETCH(int, event);
        QFETCH(int, attempt);
        QFETCH(QString, line);
        QCOMPARE(plot::logLine(LogEvent(event), attempt, alfa()), line);
    }

    // The page answers "lat:lon", and each part is cut to 14 characters: "50.12345678901234"
    // becomes "50.12345678901". Anything starting with ERROR counts as not found, even "ERRORx".
    // Text without a colon, an empty text and any exponent form also count as not found, and their
    // coordinates stay empty.
    void answers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("lat");
        QTest::addColumn<QString>("lon");
        QTest::newRow("plain") << "52.2296756:21.0122287" << true << "52.2296756"
                               << "21.0122287";
        QTest::newRow("cut to 14") << "50.12345678901234:19.5" << true << "50.12345678901"
                                   << "19.5";
        QTest::newRow("negative") << "40.4:-3.7" << true << "40.4"
                                  << "-3.7";
        QTest::newRow("error") << "ERROR \"00-001\"" << false << ""
                               << "";
        QTest::newRow("ERRORS too") << "ERRORx" << false << ""
                                    << "";
        QTest::newRow("empty") << "" << false << ""
                               << "";
        QTest::newRow("no colon") << "52.1" << false << ""
                                  << "";
        // The page writes plain decimals only; an exponent form cut to the
        // stored length would be another number.
        QTest::newRow("exponent") << "5.1234567890123e1:19.5" << false << ""
                                  << "";
        QTest::newRow("short exponent") << "1e1:19.5" << false << ""
                                        << "";
    }

    void answers()
    {
        QFETCH(QString, text);
        QFETCH(bool, found);
        QFETCH(QString, lat);
        QFETCH(QString, lon);
        const plot::Answer a = plot::parseAnswer(text);
        QCOMPARE(a.found, found);
        QCOMPARE(a.latitude, lat);
        QCOMPARE(a.longitude, lon);
    }

    // The page puts no marker where its own test of the texts fails; the run
    // lists exactly those partners.
    void storedPositions_data()
    {
        // isStoredPosition accepts blanks around the text, a sign, an exponent and a bare leading
        // point. It rejects a decimal comma, a lone point, a cut exponent, words, values that do
        // not fit a finite double, and positions past the poles or the date line. The bounds ±90
        // and ±180 are inclusive.
        QTest::addColumn<QString>("lat");
        QTest::addColumn<QString>("lon");
        QTest::addColumn<bool>("number");
        QTest::newRow("plain") << "52.2296756"
                               << "21.0122287" << true;
        QTest::newRow("signs and blanks") << " -3.7 "
                                          << "+40" << true;
        QTest::newRow("exponent, bare point") << "5.2e1"
                                              << ".5" << true;
        QTest::newRow("no longitude") << "52.1"
                                      << "" << false;
        QTest::newRow("comma") << "52,1"
                               << "21" << false;
        QTest::newRow("point only") << "."
                                    << "21" << false;
        QTest::newRow("cut exponent") << "5e"
                                      << "21" << false;
        QTest::newRow("not finite") << "1e999"
                                    << "21" << false;
        // Four hundred nines overflow a double and are rejected. Four hundred ones after "0." only
        // lose precision, so the next row is accepted.
        QTest::newRow("digits past the largest double") << QString(400, u'9') << "21" << false;
        QTest::newRow("many digits after the point")
            << QLatin1String("0.") + QString(400, u'1') << "21" << true;
        QTest::newRow("words") << "N52"
                               << "E21" << false;
        QTest::newRow("the poles and the date line") << "-90"
                                                     << "180" << true;
        QTest::newRow("latitude off the globe") << "95"
                                                << "20" << false;
        QTest::newRow("longitude off the globe") << "52"
                                                 << "-180.5" << false;
        // 1e308 is a finite double but lies far off the globe, so the range check rejects it. The
        // 309-digit row is the same number written out in full.
        QTest::newRow("largest double") << "1e308"
                                        << "1e308" << false;
        QTest::newRow("309 digits") << QLatin1String("1") + QString(308, u'0') << "21" << false;
        // Just at and just past the limits, read without conversion.
        QTest::newRow("pole with zeros") << "90.000"
                                         << "-180.0" << true;
        QTest::newRow("past the pole by a little") << "90.0000001"
                                                   << "21" << false;
        QTest::newRow("past the date line by a little") << "52"
                                                        << "180.01" << false;
        // Leading zeros do not change the value: -89.9 and 179.99 are inside the bounds.
        QTest::newRow("leading zeros") << "-089.9"
                                       << "0179.99" << true;
        // 9.0e1 is exactly 90 and -1.8E2 exactly -180, so exponent forms are held to the same
        // inclusive bounds.
        QTest::newRow("exponent at the limit") << "9.0e1"
                                               << "-1.8E2" << true;
    }
    void storedPositions()
    {
        QFETCH(QString, lat);
        QFETCH(QString, lon);
        QFETCH(bool, number);
        QCOMPARE(plot::isStoredPosition(lat, lon), number);
    }

    // Fields are separated by semicolons. A field with a semicolon or line break is wrapped in
    // double quotes, and inner double quotes are doubled, so "a" becomes """a""". A code starting
    // with =, + , - or @ gets a leading apostrophe, placed inside the quotes when quoting is also
    // needed. NoAddress is written as "brak adresu".
    void csvFields_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << "K1"
                               << "K1;A;00-001;Łódź;\"\"\"a\"\"\";brak adresu";
        QTest::newRow("semicolon") << "K;1"
                                   << "\"K;1\";A;00-001;Łódź;\"\"\"a\"\"\";brak adresu";
        QTest::newRow("line break") << "K\n1"
                                    << "\"K\n1\";A;00-001;Łódź;\"\"\"a\"\"\";brak adresu";
        // Codes that a spreadsheet would run as formulas stay text.
        QTest::newRow("formula") << "=1+1"
                                 << "'=1+1;A;00-001;Łódź;\"\"\"a\"\"\";brak adresu";
        QTest::newRow("plus") << "+48"
                              << "'+48;A;00-001;Łódź;\"\"\"a\"\"\";brak adresu";
        QTest::newRow("minus") << "-K1"
                               << "'-K1;A;00-001;Łódź;\"\"\"a\"\"\";brak adresu";
        QTest::newRow("at and semicolon") << "@K;1"
                                          << "\"'@K;1\";A;00-001;Łódź;\"\"\"a\"\"\";brak adresu";
    }
    // The file starts with a byte order mark, three bytes in UTF-8, then the header and CRLF line
    // ends. mid(3) drops those bytes, and section 1 picks the first data line.
    void csvFields()
    {
        QFETCH(QString, code);
        QFETCH(QString, line);
        plot::Unplaced u;
        u.code = code;
        u.acronym = QStringLiteral("(K1) A");
        u.name = QStringLiteral("A");
        u.postal = QStringLiteral("00-001");
        u.city = QStringLiteral("Łódź");
        u.street = QStringLiteral("\"a\"");
        u.reason = plot::UnplacedReason::NoAddress;
        const QByteArray csv = plot::unplacedCsv({u});
        QVERIFY(csv.startsWith(
            QStringLiteral("\xFEFFKod;Nazwa;Kod pocztowy;Miejscowość;Ulica;Powód\r\n").toUtf8()));
        QCOMPARE(QString::fromUtf8(csv.mid(3)).section(QStringLiteral("\r\n"), 1, 1), line);
    }

    // A total of -1 selects the wording without a total, "po N kontrahentach". A known total gives
    // "N z M kontrahentów". The noun follows Polish number agreement: a total of 1 gives
    // "kontrahenta", and one done with no total gives "kontrahencie".
    void stoppedRunNotes_data()
    {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("note");
        const QString goOn = QStringLiteral("; kliknij Mapa, aby dokończyć.");
        QTest::newRow("many") << 52 << 297 << "Przerwano: 52 z 297 kontrahentów" + goOn;
        QTest::newRow("none of one") << 0 << 1 << "Przerwano: 0 z 1 kontrahenta" + goOn;
        QTest::newRow("not all read") << 52 << -1 << "Przerwano po 52 kontrahentach" + goOn;
        QTest::newRow("one, not all read") << 1 << -1 << "Przerwano po 1 kontrahencie" + goOn;
    }
    void stoppedRunNotes()
    {
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(QString, note);
        QCOMPARE(plot::stoppedRunNote(done, total), note);
    }

    // With an empty id the statement has 21 T-SQL lines and binds nothing. With id "42" one more
    // line, " and knt_kntid=?", goes just before the closing order by, and 42 is bound as a
    // qlonglong. The SQLite text keeps the same number of lines. An empty or non-numeric id throws
    // std::invalid_argument, so the id only ever reaches the query as a bound number.
    void plotQueryLines()
    {
        const db::Statement all = db::sql::plotQuery("0", QString());
        QCOMPARE(all.tsql.size(), 21);
        QCOMPARE(all.tsql.at(1), QStringLiteral(" ,0 , 0,  "));
        QCOMPARE(all.tsql.at(6),
                 QStringLiteral(" select 2 as lp,knt_kntid \"ID\",knt_kod,'('+knt_kod+') '+"
                                "knt_nazwa1 as knT_akronim, knt_kodpocztowy as KnT_KodP,"
                                "Knt_Ulica +' '+ Knt_NrDomu as KnT_Ulica,KnT_Miasto "));
        QCOMPARE(all.tsql.at(11),
                 QStringLiteral(" (select top 1 kna_wartosctxt from cdn.kntatrybuty   "));
        QCOMPARE(all.tsql.at(16), QStringLiteral(" where kna_podmiotid=knt_kntid and "
                                                 "kna_podmiottyp=1) \"KVX_E\"  "));
        // This line drops partners whose composed address has only the separators, i.e. postal
        // code, street and city all empty.
        QCOMPARE(all.tsql.at(19), QStringLiteral(" and '\"'+knt_kodpocztowy+', '+KnT_Ulica+', "
                                                 "'+KnT_Miasto+'\"' <>'\", , \"' "));
        QCOMPARE(all.tsql.last(), QStringLiteral(" order by lp,knt_kod "));
        QVERIFY(all.values.isEmpty());

        const db::Statement one = db::sql::plotQuery("1", "42");
        QCOMPARE(one.tsql.size(), 22);
        QCOMPARE(one.tsql.at(20), QStringLiteral(" and knt_kntid=?"));
        QCOMPARE(one.values, QVariantList{qlonglong(42)});
        QCOMPARE(one.sqlite.size(), 22);

        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, db::sql::plotQuery("1", ""));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, db::sql::plotQuery("1", "1 or 1=1"));
    }
};

// Only string functions are tested here, so no application object is needed.
QTEST_APPLESS_MAIN(PlotTextTest)
#include "test_plottext.moc"
