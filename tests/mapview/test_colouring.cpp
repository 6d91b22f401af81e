// Colouring the map by a partner field: the fields offered and each
// partner's value read over the embedded database and over SQL Server (the
// FreeTDS driver against the TDS test server, which parses the T-SQL), and
// the colour classes made from the values.
#include "db/Connection.h"
#include "db/Coordinates.h"
#include "db/DbError.h"
#include "mapview/ColourScheme.h"
#include "mapview/PartnerFields.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/TdsServer.h"

#include <QtTest>
#include <memory>

using namespace mapview;

// Each test function builds its own SQLite file in m_file through makeDatabase, and reaches it
// either directly or through a TDS server that serves that same file; cleanup() drops both after
// every function and every data row.
class TestColouring : public QObject
{
    Q_OBJECT
    QString m_file;
    // Set only by the SQL Server data row, where it serves m_file over TDS and records each
    // statement text it parses; otherwise it stays null.
    std::unique_ptr<testsupport::TdsServer> m_server;
    // Made again by every connect() call; the fields and values under test are all read through
    // it.
    std::unique_ptr<db::Connection> m_connection;

    // A database with four partners (one of them neither customer nor
    // competitor), their groups, and two text attributes besides the
    // coordinates and a number attribute.
    void makeDatabase()
    {
        using testsupport::addPartner;
        // m_file is replaced here, so later sqliteExec and addPartner calls and the connection in
        // connect() all work on this newly made file.
        m_file = testsupport::createSchemaFile();
        // The two trailing flags give partners 10 to 13 the customer/competitor pairs (1,0),
        // (0,1), (1,1) and (0,0). Partner 13 is the one that is neither, and it never appears
        // among the values expected below.
        addPartner(m_file, 10, "ALFA", "Alfa", "00-001", QStringLiteral("Warszawa"), "Polna", "1",
                   1, 0);
        addPartner(m_file, 11, "BETA", "Beta", "30-001", QStringLiteral("Kraków"), "Rynek", "2", 0,
                   1);
        // The city carries blanks and a lower-case letter. The value read back is expected as
        // "kraków", trimmed but with its case kept; folding case is left to ColourScheme.
        addPartner(m_file, 12, "GAMMA", "Gamma", "30-002", QStringLiteral(" kraków "), "Długa", "3",
                   1, 1);
        addPartner(m_file, 13, "DOSTAWCA", "Dostawca", "80-001", QStringLiteral("Gdańsk"), "Leśna",
                   "4", 0, 0);
        // The string holds a single quote, a double quote, a semicolon, a comment marker and
        // markup. It must come back byte for byte as a value, and the SQL Server row also checks
        // that no value is placed inside the statement text.
        const QString hostile = QStringLiteral("O'Hara \"; drop table x; -- <b>");
        // Only partners 10 and 11 get a group. Partner 12's group stays unset and is expected to
        // read back as an empty string.
        testsupport::sqliteExec(m_file, "update kontrahenci set knt_grupa=? where knt_kntid=?",
                                {QStringLiteral("HURT"), 10});
        testsupport::sqliteExec(m_file, "update kontrahenci set knt_grupa=? where knt_kntid=?",
                                {hostile, 11});
        // Inserts a definition and returns its id by reading max(DeA_DeAId). This relies on the
        // newest row having the largest id.
        const auto define = [&](const QString &code, const QString &name, int kind, int format) {
            testsupport::sqliteExec(
                m_file,
                "insert into defatrybuty (DeA_Typ,DeA_Kod,DeA_Nazwa,DeA_Format) "
                "values (?,?,?,?)",
                {kind, code, name, format});
            return testsupport::sqliteRows(m_file, "select max(DeA_DeAId) from defatrybuty")
                .at(0)
                .at(0)
                .toInt();
        };
        // KVX_N has the same kind and format as BRANZA, yet the expected field list leaves it out,
        // because the class comment counts it with the coordinates. Its code must also never
        // appear in the server's statement texts.
        define(QStringLiteral("KVX_N"), QStringLiteral("Szerokość geograficzna"), 2, 1);
        const int branza = define(QStringLiteral("BRANZA"), QStringLiteral("Branża"), 2, 1);
        const int opiekun = define(QStringLiteral("OPIEKUN"), QStringLiteral("Opiekun"), 2, 1);
        // Format 2 (a number attribute) and, on the next line, kind 1 are both left out of the
        // expected fields. The only attributes offered are the two kind 2, format 1 ones besides
        // KVX_N.
        define(QStringLiteral("OBROT"), QStringLiteral("Obrót"), 2, 2);
        define(QStringLiteral("KOLOR"), QStringLiteral("Kolor towaru"), 1, 1);
        // Partner 10 gets two BRANZA rows. The value expected for it is "Budownictwo", from the
        // first of these rows.
        testsupport::addAttribute(m_file, branza, 10, QStringLiteral("Budownictwo"));
        testsupport::addAttribute(m_file, branza, 10, QStringLiteral("Drugi wpis"));
        testsupport::addAttribute(m_file, branza, 12, hostile);
        // The trailing 2 is passed for a different subject, so partner 11 ends up with no BRANZA
        // value even though its id matches.
        testsupport::addAttribute(m_file, branza, 11, QStringLiteral("Inny podmiot"), 2);
        testsupport::addAttribute(m_file, opiekun, 11, QStringLiteral("Nowak"));
    }

    // With sqlServer false, the connection opens m_file directly. With true, a TDS server is
    // started on m_file and the FreeTDS ODBC driver connects to it, so the SQL sent is the T-SQL
    // form parsed by that server.
    void connect(bool sqlServer)
    {
        m_connection = std::make_unique<db::Connection>();
        if (sqlServer) {
            m_server = std::make_unique<testsupport::TdsServer>();
            testsupport::TdsServer::Options options;
            options.sqliteFile = m_file;
            QVERIFY2(m_server->start(options), qPrintable(m_server->errorText()));
            m_connection->setOdbcDriver(QStringLiteral("FreeTDS"));
            m_connection->setLoginTimeout(10);
            // The server name comes from the running TDS server. The database name "CDN_Firma",
            // the user "sa", an empty password and false are passed as they stand.
            m_connection->setParams(
                db::buildConnectionParams(m_server->serverName(), QStringLiteral("CDN_Firma"),
                                          QStringLiteral("sa"), QString(), false));
        } else {
            m_connection->setParams(testsupport::sqliteParams(m_file));
        }
    }

  private slots:
    // The connection is dropped before the server, so it closes while the server is still there to
    // answer.
    void cleanup()
    {
        m_connection.reset();
        m_server.reset();
    }

    // Both rows run the same checks, so the embedded and the SQL Server paths must give equal
    // fields and equal values.
    void fieldsAndValues_data()
    {
        QTest::addColumn<bool>("sqlServer");
        QTest::newRow("embedded database") << false;
        QTest::newRow("SQL Server") << true;
    }
    void fieldsAndValues()
    {
        QFETCH(bool, sqlServer);
        makeDatabase();
        connect(sqlServer);
        // The test indexes the fields by position, so their order matters: kind, group, city, then
        // the attributes in the order they were defined.
        const QList<ColourField> fields = colourFields(*m_connection);
        QStringList labels;
        for (const ColourField &f : fields)
            labels.append(f.label);
        // Only the partners' own text attributes, by name.
        QCOMPARE(labels, (QStringList{"Rodzaj", "Grupa", "Miasto",
                                      QStringLiteral("Atrybut: Branża (BRANZA)"),
                                      "Atrybut: Opiekun (OPIEKUN)"}));
        // This is the same text that makeDatabase stored for partner 11's group and for partner
        // 12's BRANZA.
        const QString hostile = QStringLiteral("O'Hara \"; drop table x; -- <b>");
        // A partner's first row of an attribute; another subject's rows are not his.
        QCOMPARE(fieldValues(*m_connection, fields.at(3)),
                 (QHash<QString, QString>{{"10", "Budownictwo"}, {"12", hostile}}));
        // Only partner 11 has an OPIEKUN row, so the hash has a single entry.
        QCOMPARE(fieldValues(*m_connection, fields.at(4)),
                 (QHash<QString, QString>{{"11", "Nowak"}}));
        // Customers and competitors only.
        QCOMPARE(fieldValues(*m_connection, fields.at(1)),
                 (QHash<QString, QString>{{"10", "HURT"}, {"11", hostile}, {"12", ""}}));
        // Partner 12's " kraków " comes back trimmed but not case-folded. Partner 13 is missing
        // from both hashes because it is neither customer nor competitor.
        QCOMPARE(fieldValues(*m_connection, fields.at(2)),
                 (QHash<QString, QString>{{"10", QStringLiteral("Warszawa")},
                                          {"11", QStringLiteral("Kraków")},
                                          {"12", QStringLiteral("kraków")}}));
        // Reading values for the kind field gives an empty hash.
        QVERIFY(fieldValues(*m_connection, fields.at(0)).isEmpty());
        // The table is still there.
        QCOMPARE(testsupport::sqliteRows(m_file, "select count(*) from kontrahenci").at(0).at(0),
                 QStringLiteral("4"));
        // Only the TDS server records statement texts, so these checks apply to that row alone.
        if (sqlServer) {
            // The server parsed the T-SQL texts, and the values travelled
            // as parameters, not inside them.
            const QString texts = m_server->statementTexts().join(QLatin1Char('\n'));
            // The attribute table is reached with the cdn. prefix, and the attribute id follows
            // "where kna_deaid = " as a bound parameter, not as a literal.
            QVERIFY(texts.contains(QLatin1String("from cdn.defatrybuty")));
            QVERIFY(texts.contains(QLatin1String("where kna_deaid = ")));
            // Neither an attribute code nor a stored value may appear in any statement text.
            QVERIFY(!texts.contains(QLatin1String("KVX_N")));
            QVERIFY(!texts.contains(QLatin1String("Budownictwo")));
        }
    }

    // A database made before groups existed says so in the error.
    void databaseWithoutGroups()
    {
        makeDatabase();
        // Dropping knt_grupa gives a database with no group column. Reading the group field must
        // then throw db::DatabaseError rather than return empty values.
        testsupport::sqliteExec(m_file, "alter table kontrahenci drop column knt_grupa");
        connect(false);
        // The field is built in place with FieldKind::Group and the label "Grupa", so this does
        // not depend on colourFields.
        QVERIFY_THROWS_EXCEPTION(db::DatabaseError,
                                 fieldValues(*m_connection, {FieldKind::Group, {}, {}, "Grupa"}));
    }

    // Each row gives one value per marker index, the expected classes as "label:count" in class
    // order, and each marker's expected class index, with -1 for no class.
    void classesFromValues_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("classes"); // label:count
        QTest::addColumn<QList<int>>("ofMarkers");
        // A null QString marks a marker with no partner, which gets class -1. An empty or blank
        // string is a partner without a value, which falls into "(brak)".
        const QString office; // null: no partner
        // "Kraków", " kraków" and "Kraków  " fold into one class of 3, and "" and "  " form
        // "(brak)" with 2. Ordered by count, these become classes 0, 1 and 2 (Warszawa), which
        // gives {-1,0,0,2,1,0,1}.
        QTest::newRow("few values, case and blanks folded, empty is (brak)")
            << QStringList{office, "Kraków", " kraków", "Warszawa", "", "Kraków  ", "  "}
            << QStringList{"Kraków:3", "(brak):2", "Warszawa:1"}
            << QList<int>{-1, 0, 0, 2, 1, 0, 1};
        // V0 gets 13 markers and V11 gets 2. V10 (3 markers) and V11 (2) fall outside the ten
        // largest and share class 10, "inne", with 3+2=5.
        QStringList many;
        QList<int> manyClasses;
        // Values V0..V11 with 13-k partners each: the ten most common own a
        // colour, V10 and V11 share inne.
        for (int k = 0; k < 12; ++k)
            for (int n = 0; n < 13 - k; ++n) {
                many.append(QStringLiteral("V%1").arg(k));
                manyClasses.append(qMin(k, 10));
            }
        QStringList manyExpected;
        for (int k = 0; k < 10; ++k)
            manyExpected.append(QStringLiteral("V%1:%2").arg(k).arg(13 - k));
        manyExpected.append(QStringLiteral("inne:5"));
        QTest::newRow("twelve values: ten and inne") << many << manyExpected << manyClasses;
        // All four counts are 1, so the order comes from the names. Łódź sorting before Zabrze
        // shows the comparison is not by code point. The marker classes follow from the positions:
        // Żory 3, Łódź 1, Zabrze 2, Ełk 0.
        QTest::newRow("equal counts by name")
            << QStringList{"Żory", "Łódź", "Zabrze", "Ełk"}
            << QStringList{QStringLiteral("Ełk:1"), QStringLiteral("Łódź:1"), "Zabrze:1",
                           QStringLiteral("Żory:1")}
            << QList<int>{3, 1, 2, 0};
    }
    void classesFromValues()
    {
        QFETCH(QStringList, values);
        QFETCH(QStringList, classes);
        QFETCH(QList<int>, ofMarkers);
        ColourScheme scheme;
        scheme.build(values);
        QStringList got;
        QSet<QString> colours;
        // Every class colour must be a lower-case #rrggbb string.
        for (const ColourClass &c : scheme.classes()) {
            got.append(QStringLiteral("%1:%2").arg(c.label).arg(c.count));
            colours.insert(c.colour);
            QVERIFY(
                QRegularExpression(QStringLiteral("^#[0-9a-f]{6}$")).match(c.colour).hasMatch());
        }
        QCOMPARE(got, classes);
        // The set of colours is as large as the list of classes, so no two classes share a colour.
        QCOMPARE(colours.size(), classes.size());
        QList<int> of;
        // classOfMarker is asked for every input index, the null office entry included.
        for (int i = 0; i < values.size(); ++i)
            of.append(scheme.classOfMarker(i));
        QCOMPARE(of, ofMarkers);
    }

    void hiddenClassesAndThePageCall()
    {
        ColourScheme scheme;
        // Before any build the scheme is inactive, and the page call clears the colouring by
        // passing null.
        QVERIFY(!scheme.active());
        QCOMPARE(scheme.pageCall(), QStringLiteral("setColouring(null)"));
        // Here "b" (count 2) becomes class 0 and the quoted text (count 1) becomes class 1. In the
        // page call, each single quote of that label is escaped with a backslash, and the null
        // office entry becomes -1.
        scheme.build(
            {QString(), QStringLiteral("a'); alert('x"), QStringLiteral("b"), QStringLiteral("b")});
        QCOMPARE(scheme.pageCall(),
                 QStringLiteral("setColouring(['b','a\\'); alert(\\'x'],['#4e79a7','#59a14f'],"
                                "[-1,1,0,0])"));
        QVERIFY(scheme.markerShown(1));
        // Hiding class 1 hides only marker 1. Marker 2 is in class 0, and the office marker has no
        // class, so both stay shown.
        scheme.setClassShown(1, false);
        QVERIFY(!scheme.markerShown(1));
        QVERIFY(scheme.markerShown(2));
        QVERIFY(scheme.markerShown(0)); // the office
        QCOMPARE(scheme.labelOfMarker(2), QStringLiteral("b"));
    }

    // markerValues places each partner's value at its markerIndex in a list of the given size, and
    // skips partners whose index is -1.
    void markerValuesFromPartners()
    {
        webmap::MapPartner a, b, c;
        a.id = "10", a.markerIndex = 2;
        b.id = "11", b.markerIndex = 1;
        c.id = "12", c.markerIndex = -1;
        // Partner a gets "HURT" at index 2. Partner b has no entry, so index 1 gets a non-null
        // empty string. Partner c's "DETAL" is dropped with its -1 index. Indexes 0 and 3 have no
        // partner and stay null.
        const QStringList values =
            ColourScheme::markerValues({a, b, c}, 4, {{"10", "HURT"}, {"12", "DETAL"}});
        QCOMPARE(values.size(), 4);
        QVERIFY(values.at(0).isNull());             // the office
        QCOMPARE(values.at(1), QStringLiteral("")); // no value
        QVERIFY(!values.at(1).isNull());
        QCOMPARE(values.at(2), QStringLiteral("HURT"));
        QVERIFY(values.at(3).isNull());
    }
};

QTEST_MAIN(TestColouring)
#include "test_colouring.moc"
