/*
 * Checks how the db layer builds connection parameters and ODBC connection strings, and how it
 * reports connect and file failures as Polish messages. Server, database, login and password first
 * become key=value lines. Those lines then become an ODBC string in which every value is wrapped
 * in braces. Live cases use a local port that has just been closed, and SQLite files made by the
 * test support helpers. A Dataset bound to a Connection connects only when it opens, and new
 * parameters close both. Qt Test runs each private slot in turn, and each _data slot supplies rows
 * to the slot of the same name.
 */
#include "db/Connection.h"
#include "db/Coordinates.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "db/Statements.h"
#include "db/SystemText.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QtTest>

using db::Connection;
using db::DatabaseError;
using db::Dataset;

// Each slot is one self-contained case: the live ones build their own Connection, so no state is
// shared between slots.
class TestConnection : public QObject
{
    Q_OBJECT

  private slots:
    void button8Lines_data();
    void button8Lines();
    void odbcStringQuotesEveryValue_data();
    void odbcStringQuotesEveryValue();
    void refusedPortFails();
    void connectFailureLeads_data();
    void connectFailureLeads();
    void systemErrorsInPolish_data();
    void systemErrorsInPolish();
    void missingFileReasonInPolish();
    void missingSqliteFileIsNamedAndNotCreated();
    void connectsOnDemandWithFreshParameters();
    void polishLettersRoundTrip();
};

// Values are passed through as they are. The spaces around " SRV " stay, "=" and ";" inside the
// password stay, and an empty server gives the bare line "Server=". An NT login still keeps the
// User_Name and Password lines; only OSAuthent turns to Yes.
void TestConnection::button8Lines_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("nt");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("sql login") << "SRV\\OPTIMA"
                               << "tajne" << false
                               << QStringList{"DriverID=MSSQL2000", "Server=SRV\\OPTIMA",
                                              "Database=CDN_Firma", "User_Name=sa",
                                              "Password=tajne",     "OSAuthent=No"};
    QTest::newRow("nt login keeps the sql fields")
        << "SRV"
        << "tajne" << true
        << QStringList{"DriverID=MSSQL2000", "Server=SRV",     "Database=CDN_Firma",
                       "User_Name=sa",       "Password=tajne", "OSAuthent=Yes"};
    QTest::newRow("= in password, unchanged")
        << " SRV "
        << "a=b==c;" << false
        << QStringList{"DriverID=MSSQL2000", "Server= SRV ",     "Database=CDN_Firma",
                       "User_Name=sa",       "Password=a=b==c;", "OSAuthent=No"};
    QTest::newRow("empty server") << ""
                                  << "" << false
                                  << QStringList{
                                         "DriverID=MSSQL2000", "Server=",   "Database=CDN_Firma",
                                         "User_Name=sa",       "Password=", "OSAuthent=No"};
}

void TestConnection::button8Lines()
{
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(bool, nt);
    QFETCH(QStringList, lines);
    // The database and user are fixed here, so only server, password and the NT flag vary between
    // rows.
    const QStringList params = db::buildConnectionParams(server, QStringLiteral("CDN_Firma"),
                                                         QStringLiteral("sa"), password, nt);
    // QStringList comparison goes element by element, so the order of the six lines is checked as
    // well as their content.
    QCOMPARE(params, lines);
    // Everything after the first "=" is the value.
    QCOMPARE(Connection::paramValue(params, QStringLiteral("password")), password);
}

// The FreeTDS rows end with TDS_Version, ClientCharset and an Encryption word taken from the enum:
// require, request or off. The second-driver row ends with Encrypt=yes instead. A trusted login
// replaces UID and PWD with Trusted_Connection=Yes.
void TestConnection::odbcStringQuotesEveryValue_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("nt");
    QTest::addColumn<int>("encryption");
    // Empty: the string is refused with a DatabaseError.
    QTest::addColumn<QString>("expected");
    const int require = int(db::Encryption::Require);
    QTest::newRow("plain") << "FreeTDS"
                           << "srv,1433"
                           << "pw" << false << require
                           << "DRIVER={FreeTDS};SERVER={srv,1433};DATABASE={db};UID={sa};PWD={pw};"
                              "TDS_Version=7.4;ClientCharset=UTF-8;Encryption=require;";
    // Under FreeTDS the password "{a}}b;c}" is wrapped unchanged, giving PWD={{a}}b;c}}, and is
    // accepted.
    QTest::newRow("FreeTDS keeps a brace as it is")
        << "FreeTDS"
        << "srv"
        << "{a}}b;c}" << false << int(db::Encryption::Request)
        << "DRIVER={FreeTDS};SERVER={srv};DATABASE={db};UID={sa};PWD={{a}}b;c}};"
           "TDS_Version=7.4;ClientCharset=UTF-8;Encryption=request;";
    // Both refused rows put a "}" in the password followed by more key=value text. The builder
    // rejects them rather than emit a string where that text could read as further keys.
    QTest::newRow("hostile password refused") << "FreeTDS"
                                              << "srv"
                                              << "x};UID={admin;a=b" << false << require << "";
    QTest::newRow("= after } refused") << "FreeTDS"
                                       << "srv"
                                       << "x} DRIVER={SQLite3} y" << false << require << "";
    // The ";" in the server name stays inside the braces, so it remains part of the SERVER value
    // instead of starting a new key.
    QTest::newRow("hostile server")
        << "FreeTDS"
        << "srv;Trusted_Connection=Yes"
        << "pw" << false << int(db::Encryption::Off)
        << "DRIVER={FreeTDS};SERVER={srv;Trusted_Connection=Yes};DATABASE={db};"
           "UID={sa};PWD={pw};TDS_Version=7.4;ClientCharset=UTF-8;Encryption=off;";
    QTest::newRow("trusted login") << "FreeTDS"
                                   << "srv"
                                   << "pw" << true << require
                                   << "DRIVER={FreeTDS};SERVER={srv};DATABASE={db};"
                                      "Trusted_Connection=Yes;"
                                      "TDS_Version=7.4;ClientCharset=UTF-8;Encryption=require;";
    // This driver gets the same kind of password that FreeTDS refuses, but with every "}" doubled.
    // The result is PWD={x}};UID={admin}, and the whole text stays one value.
    QTest::newRow("Microsoft driver doubles a brace")
        << "ODBC Driver 17 for SQL Server"
        << "srv"
        << "x};UID={admin" << false << require
        << "DRIVER={ODBC Driver 17 for SQL Server};SERVER={srv};DATABASE={db};UID={sa};"
           "PWD={x}};UID={admin};Encrypt=yes;";
}

void TestConnection::odbcStringQuotesEveryValue()
{
    QFETCH(QString, driver);
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(bool, nt);
    QFETCH(int, encryption);
    QFETCH(QString, expected);
    const QStringList params =
        db::buildConnectionParams(server, QStringLiteral("db"), QStringLiteral("sa"), password, nt);
    try {
        QCOMPARE(Connection::odbcConnectionString(driver, params, db::Encryption(encryption)),
                 expected);
        // This stops a row meant to throw from passing just because the builder returned an empty
        // string equal to the empty expectation.
        QVERIFY(!expected.isEmpty());
    } catch (const DatabaseError &e) {
        QVERIFY2(expected.isEmpty(), qPrintable(e.message()));
        // The refusal names the password field with "Hasło" but must never echo the password
        // itself.
        QVERIFY2(e.message().contains(QStringLiteral("Hasło")), qPrintable(e.message()));
        QVERIFY(!e.message().contains(password));
    }
}

// Listening on an ephemeral local port and then closing it gives a port where the connect is
// refused. The login timeout of 5 caps the wait if the refusal is slow.
void TestConnection::refusedPortFails()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    server.close(); // nothing listens there any more: the connection is refused

    // The password mixes ";", "}" and non-ASCII letters, and the test checks it appears in none of
    // message, details or what().
    const QString password = QStringLiteral("Tajne;}Hasło123");
    Connection connection;
    connection.setOdbcDriver(QStringLiteral("FreeTDS"));
    connection.setLoginTimeout(5);
    // The server is given as "host,port", the same comma form as "srv,1433" in the string tests.
    connection.setParams(db::buildConnectionParams(QStringLiteral("127.0.0.1,%1").arg(port),
                                                   QStringLiteral("CDN_Firma"),
                                                   QStringLiteral("sa"), password, false));
    // No explicit connect happens: opening the dataset is what triggers the connection, so the
    // failure surfaces from open().
    Dataset query(&connection);
    query.setSql(db::sql::legacyPartnerQuery());
    try {
        query.open();
        QFAIL("opening a query on an unreachable server succeeded");
    } catch (const DatabaseError &e) {
        // The driver's own text, which names FreeTDS, follows the lead sentence.
        QVERIFY2(e.message().contains(QLatin1String("FreeTDS")), qPrintable(e.message()));
        // A Polish sentence first, then the driver's own text.
        QVERIFY2(e.message().startsWith(
                     QStringLiteral("Nie można połączyć się z serwerem SQL „127.0.0.1,%1”. Sprawdź "
                                    "nazwę serwera i sieć w Konfiguracji.\n\n")
                         .arg(port)),
                 qPrintable(e.message()));
        QVERIFY(!e.message().contains(QLatin1String("Tajne")));
        QVERIFY(!e.details().contains(QLatin1String("Tajne")));
        QVERIFY(!QString::fromStdString(e.what()).contains(QLatin1String("Tajne")));
    }
    // A failed connect leaves neither the connection marked connected nor the dataset active, so a
    // later open will try again.
    QVERIFY(!connection.connected());
    QVERIFY(!query.active());
}

// Each driver text picks its lead sentence. "Unknown host" points to server and network, "Login
// failed" to the login, "Cannot open database" to the database name, and "Can't open lib" to the
// OdbcDriver setting. The database row names CDN_X, the database passed in, not one parsed from
// the text.
void TestConnection::connectFailureLeads_data()
{
    QTest::addColumn<QString>("driverText");
    QTest::addColumn<QString>("lead");
    QTest::newRow("unknown host")
        << "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or does not "
           "exist; Unknown host machine name."
        << "Nie można połączyć się z serwerem SQL „SRV\\OPTIMA”. Sprawdź nazwę serwera i sieć w "
           "Konfiguracji.";
    QTest::newRow("login") << "[FreeTDS][SQL Server]Login failed for user 'sa'."
                           << "Serwer SQL „SRV\\OPTIMA” nie przyjął logowania. Sprawdź login i "
                              "hasło (albo logowanie Windows) w Konfiguracji.";
    QTest::newRow("database")
        << "[Microsoft][ODBC Driver 17 for SQL Server][SQL Server]Cannot open database "
           "\"CDN_X\" requested by the login. The login failed."
        << "Na serwerze SQL „SRV\\OPTIMA” nie można otworzyć bazy „CDN_X”. Sprawdź nazwę bazy w "
           "Konfiguracji.";
    QTest::newRow("driver") << "[unixODBC][Driver Manager]Can't open lib 'FreeTDS' : file not found"
                            << "Nie znaleziono sterownika ODBC do połączenia z serwerem SQL "
                               "„SRV\\OPTIMA”. Sprawdź ustawienie OdbcDriver i zainstalowane "
                               "sterowniki.";
}

void TestConnection::connectFailureLeads()
{
    QFETCH(QString, driverText);
    QFETCH(QString, lead);
    // The result is always the lead sentence, a blank line, then the driver text unchanged.
    QCOMPARE(
        db::connectFailureText(QStringLiteral("SRV\\OPTIMA"), QStringLiteral("CDN_X"), driverText),
        lead + QStringLiteral("\n\n") + driverText);
}

// Known system error texts map to fixed Polish phrases. Any other text, such as a reason already
// in Polish, is returned exactly as given.
void TestConnection::systemErrorsInPolish_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("polish");
    QTest::newRow("missing") << "No such file or directory"
                             << "nie ma takiego pliku ani folderu";
    QTest::newRow("permission") << "Permission denied"
                                << "brak uprawnień";
    QTest::newRow("full disk") << "No space left on device"
                               << "brak miejsca na dysku";
    QTest::newRow("read-only") << "Read-only file system"
                               << "system plików tylko do odczytu";
    QTest::newRow("folder") << "Is a directory"
                            << "to jest folder, nie plik";
    // Windows gives its reasons in the system's language already.
    QTest::newRow("other kept") << "Nie można odnaleźć określonego pliku."
                                << "Nie można odnaleźć określonego pliku.";
}

void TestConnection::systemErrorsInPolish()
{
    QFETCH(QString, system);
    QFETCH(QString, polish);
    // The match is on the whole text, so each row compares the complete output.
    QCOMPARE(db::systemErrorText(system), polish);
}

// Opening for writing inside a folder that does not exist fails. fileErrorText takes the reason
// from the QFile and maps it like systemErrorText does.
void TestConnection::missingFileReasonInPolish()
{
    QFile file(testsupport::tempDir() + QStringLiteral("/brak/plik.csv"));
    QVERIFY(!file.open(QIODevice::WriteOnly));
    QCOMPARE(db::fileErrorText(file), QStringLiteral("nie ma takiego pliku ani folderu"));
}

// The path contains a space and must appear whole in the message. The file must still be absent
// afterwards, so a failed open leaves no empty database behind.
void TestConnection::missingSqliteFileIsNamedAndNotCreated()
{
    const QString path = testsupport::tempDir() + QStringLiteral("/brak bazy.sqlite");
    Connection connection;
    connection.setParams(testsupport::sqliteParams(path));
    Dataset query(&connection);
    query.setSql(db::sql::attributeIdQuery());
    try {
        query.open();
        QFAIL("a missing database file opened");
    } catch (const DatabaseError &e) {
        QVERIFY2(e.message().contains(path), qPrintable(e.message()));
    }
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!connection.connected());
}

// The first file has only KVX_N, while the second has BRANZA before KVX_N. idN therefore reads "1"
// from the first and "2" from the second, which shows which file each open used.
void TestConnection::connectsOnDemandWithFreshParameters()
{
    const QString first = testsupport::createSchemaFile();
    const QString second = testsupport::createSchemaFile();
    testsupport::addDefinition(first, QStringLiteral("KVX_N"));
    testsupport::addDefinition(second, QStringLiteral("BRANZA"));
    testsupport::addDefinition(second, QStringLiteral("KVX_N"));

    Connection connection;
    QString server = QStringLiteral("sqlite:") + first;
    int attempts = 0;
    // beforeConnect runs each time a connection is about to be made. It captures server by
    // reference, so reassigning server changes what the next connect uses.
    connection.beforeConnect = [&] {
        ++attempts;
        connection.setParams(
            db::buildConnectionParams(server, QString(), QString(), QString(), false));
    };
    Dataset query(&connection);
    query.setSql(db::sql::attributeIdQuery());
    QVERIFY(!connection.connected());
    query.open();
    QCOMPARE(attempts, 1);
    QVERIFY(connection.connected());
    QCOMPARE(connection.dialect(), db::Dialect::Sqlite);
    QCOMPARE(query.fieldByName(QStringLiteral("idN")), QStringLiteral("1"));

    // New parameters close the connection (and its datasets); the next
    // dataset that needs it reconnects with parameters built just before.
    server = QStringLiteral("sqlite:") + second;
    // setParams closes the connection. At reconnect, beforeConnect still runs and builds
    // parameters from the updated server, as attempts reaching 2 shows.
    connection.setParams(testsupport::sqliteParams(second));
    QVERIFY(!connection.connected());
    QVERIFY(!query.active());
    query.open();
    QCOMPARE(attempts, 2);
    QCOMPARE(query.fieldByName(QStringLiteral("idN")), QStringLiteral("2"));
}

// Polish letters go in through the test helpers and through the program's own statements, then are
// read back through a Dataset and straight from the file.
void TestConnection::polishLettersRoundTrip()
{
    const QString path = testsupport::createSchemaFile();
    const QString text = QStringLiteral("Zażółć gęślą jaźń ZAŻÓŁĆ GĘŚLĄ JAŹŃ");
    // Partner 7 is written with the code ŁÓDŹ-1 and the town Łódź, which the legacy query returns
    // as NAZWA and knt_miasto.
    testsupport::addPartner(path, 7, QStringLiteral("ŁÓDŹ-1"), text, QStringLiteral("90-001"),
                            QStringLiteral("Łódź"), QStringLiteral("Piotrkowska"),
                            QStringLiteral("1"), 1, 0);
    const int n = testsupport::addDefinition(path, QStringLiteral("N"));
    const int e = testsupport::addDefinition(path, QStringLiteral("E"));

    Connection connection;
    connection.setParams(testsupport::sqliteParams(path));
    Dataset query(&connection);
    // Read through the program's query...
    query.setSql(db::sql::legacyPartnerQuery());
    query.open();
    QCOMPARE(query.fieldByName(QStringLiteral("knt_miasto")), QStringLiteral("Łódź"));
    QCOMPARE(query.fieldByName(QStringLiteral("NAZWA")), QStringLiteral("ŁÓDŹ-1"));
    // ...and written through bound values and through the statement texts.
    query.setSql(db::sql::plainCoordinateInsert(QString::number(n), QString::number(e),
                                                QStringLiteral("7"), text, QStringLiteral("ąę")));
    query.execSql();
    // "order by 1" sorts by value. "Zażółć…" begins with plain 'Z', whose byte is lower than the
    // first UTF-8 byte of 'ą', so the full text comes first and "ąę" second.
    QCOMPARE(testsupport::sqliteRows(
                 path, QStringLiteral("select KnA_WartoscTxt from kntatrybuty order by 1")),
             (QList<QStringList>{{text}, {QStringLiteral("ąę")}}));
    // Opening this insert returns the new definition's id in idN. That id is then used to read the
    // stored name from the file and compare the Polish text.
    query.setSql(db::sql::attributeDefinitionInsert(true, false));
    query.open();
    QCOMPARE(testsupport::sqliteRows(
                 path, QStringLiteral("select DeA_Nazwa from defatrybuty where DeA_DeAId=?"),
                 {query.fieldByName(QStringLiteral("idN"))}),
             (QList<QStringList>{{QStringLiteral("Szerokość geograficzna")}}));
}

// QTEST_MAIN supplies main(), and the moc include is needed because the Q_OBJECT class is declared
// in this .cpp.
QTEST_MAIN(TestConnection)
#include "test_connection.moc"
