// The SQL Server connection through the real FreeTDS ODBC driver, against the
// loopback TDS server of tests/support (TLS in the login handshake, a SQLite
// file as the schema "cdn", a log of every request it receives).
#include "db/Connection.h"
#include "db/CoordinateStore.h"
#include "db/CoordinateCorrection.h"
#include "db/Coordinates.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "db/RowStream.h"
#include "db/Statements.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/TdsServer.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using db::Connection;
using db::DatabaseError;
using db::Dataset;
using db::Encryption;
using testsupport::TdsServer;

// Drives the program's Connection, Dataset, RowStream, grouped coordinate store and correction log
// through the FreeTDS ODBC driver against the loopback TDS server, then checks both the SQLite
// file behind the server and the server's request log. init() runs before each test. It builds a
// fresh schema file with partners 4711 and 4712 and the KVX_N and KVX_E definitions, a new server
// object, and a Connection set to the driver registered as "FreeTDS". startServer() then points
// that server at the file with per-test options, and cleanup() destroys the connection before the
// server. initTestCase() must run before any connection so the driver manager reads the test's own
// driver registrations; the Encryption metatype lets data-driven rows carry that enum.
Q_DECLARE_METATYPE(db::Encryption)

namespace
{

// Polish letters in both cases. It serves as a partner name, a password and a stored value, so
// every path such text takes is checked for arriving letter for letter.
const QString kPartnerName = QStringLiteral("Zażółć gęślą jaźń ZAŻÓŁĆ GĘŚLĄ JAŹŃ");

// Builds the parameters through the program's own buildConnectionParams on the fixture database
// CDN_Firma, so any quoting of user and password is the program's and not the test's.
QStringList params(const TdsServer &server, const QString &user, const QString &password)
{
    return db::buildConnectionParams(server.serverName(), QStringLiteral("CDN_Firma"), user,
                                     password, false);
}

// Every text of an error, as the user or a log could see it.
QString allText(const DatabaseError &e)
{
    // Joins message, details and what(), so a search for a password's letters covers every text
    // the exception carries.
    return e.message() + QLatin1Char('\n') + e.details() + QLatin1Char('\n') +
           QString::fromStdString(e.what());
}

} // namespace

class TestSqlServer : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loginValuesArriveUnchanged_data();
    void loginValuesArriveUnchanged();
    void wrongPasswordShowsServerMessage();
    void messagesKeepTheLettersOfAShortPassword_data();
    void messagesKeepTheLettersOfAShortPassword();
    void encryption_data();
    void encryption();
    void silentServerTimesOut();
    void silentServerCostsOneAttempt_data();
    void silentServerCostsOneAttempt();
    void boundValuesTravelAsParameters();
    void transactionsReachServer();
    void groupedStoresOverTheServer();
    void serverErrorLeavesConnectionUsable();
    void lostServerIsConnectedAfresh();
    void tsqlOnTheServer_data();
    void tsqlOnTheServer();
    void correctionAndUndo();
    void longTextsAreReadWhole_data();
    void longTextsAreReadWhole();
    void encryptionOfARenamedDriver_data();
    void encryptionOfARenamedDriver();

  private:
    // Starts the server on the fixture's database; fails the test when it cannot.
    bool startServer(TdsServer::Options options = {});
    // Path of the SQLite schema file that init() creates anew for every test; startServer() hands
    // it to the server.
    QString m_file;
    // DeA ids of KVX_N and KVX_E as addDefinition returned them; queries are compared against
    // their decimal text.
    int m_attrN = 0;
    int m_attrE = 0;
    std::unique_ptr<TdsServer> m_server;
    std::unique_ptr<Connection> m_connection;
};

// The options' sqliteFile is always overwritten with the fixture's file, so callers set only the
// behaviour options. On failure the server's error text goes to the test log, and the false result
// lets the caller's QVERIFY fail the test.
bool TestSqlServer::startServer(TdsServer::Options options)
{
    options.sqliteFile = m_file;
    if (!m_server->start(options)) {
        qWarning("%s", qPrintable(m_server->errorText()));
        return false;
    }
    return true;
}

// The program's drivers are registered in a file of its own, read by the
// driver manager from the first connection on: FreeTDS under its own name,
// and again as "MSSQL" and (by its full path) as "SQL Server".
void TestSqlServer::initTestCase()
{
    // Static so the directory and its ini file outlive initTestCase() and stay in place for every
    // later test; a local QTemporaryDir would remove them on return.
    static QTemporaryDir iniDir;
    // Uses the system path of libtdsodbc.so when it exists, else the bare file name. The "SQL
    // Server" entry is registered by this full path, which the by-path row of
    // encryptionOfARenamedDriver relies on.
    const QString fullPath =
        QFileInfo::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so"))
            ? QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so")
            : QStringLiteral("libtdsodbc.so");
    QFile ini(iniDir.filePath(QStringLiteral("odbcinst.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[FreeTDS]\nDriver=libtdsodbc.so\n"
                             "[MSSQL]\nDescription=FreeTDS pod inną nazwą\nDriver=libtdsodbc.so\n"
                             "[SQL Server]\nDriver=%1\n")
                  .arg(fullPath)
                  .toUtf8());
    ini.close();
    // ODBCSYSINI points the driver manager at this directory for odbcinst.ini; it is set here,
    // before any test opens a connection.
    qputenv("ODBCSYSINI", QFile::encodeName(iniDir.path()));
}

void TestSqlServer::init()
{
    // A new file per test, so rows written by one test never reach another.
    m_file = testsupport::createSchemaFile();
    // The last two arguments are 1, 0 for 4711 and 0, 1 for 4712. legacyPartnerQuery accepts a
    // partner with either flag set, so it returns both partners.
    testsupport::addPartner(m_file, 4711, QStringLiteral("ŁÓDŹ-1"), kPartnerName,
                            QStringLiteral("90-001"), QStringLiteral("Łódź"),
                            QStringLiteral("Piotrkowska"), QStringLiteral("1"), 1, 0);
    testsupport::addPartner(m_file, 4712, QStringLiteral("KRK"), QStringLiteral("Kraków"),
                            QStringLiteral("30-001"), QStringLiteral("Kraków"),
                            QStringLiteral("Rynek"), QStringLiteral("2"), 0, 1);
    // These returned ids are the values the attribute id query must find in later tests.
    m_attrN = testsupport::addDefinition(m_file, QStringLiteral("KVX_N"));
    m_attrE = testsupport::addDefinition(m_file, QStringLiteral("KVX_E"));
    m_server = std::make_unique<TdsServer>();
    m_connection = std::make_unique<Connection>();
    // Every test but encryptionOfARenamedDriver keeps the registration under the driver's own
    // name.
    m_connection->setOdbcDriver(QStringLiteral("FreeTDS"));
    // A generous login time-out for a local server; the silent-server tests lower it.
    m_connection->setLoginTimeout(10);
}

void TestSqlServer::cleanup()
{
    // The connection goes first, so it is closed while its server still runs.
    m_connection.reset();
    m_server.reset();
}

// Each row puts connection-string delimiters (semicolons, braces, equals signs, outer blanks) or
// Polish letters into the password, and the last row puts them into the user name.
void TestSqlServer::loginValuesArriveUnchanged_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << "sa"
                           << "tajne";
    QTest::newRow("semicolon") << "sa"
                               << "Ab;c;";
    QTest::newRow("closing brace inside") << "sa"
                                          << "Ab}c";
    QTest::newRow("closing brace at the end") << "sa"
                                              << "Abc}";
    QTest::newRow("opening braces") << "sa"
                                    << "{Ab{c";
    QTest::newRow("equals signs") << "sa"
                                  << "a=b==c";
    QTest::newRow("blanks at the ends") << "sa"
                                        << "  tajne hasło  ";
    QTest::newRow("polish letters") << "sa" << kPartnerName;
    QTest::newRow("all at once") << "sa"
                                 << " {x;y=z}}w ż ";
    QTest::newRow("user name") << " Jan;{Kowalski}} Łódź "
                               << "hasło";
}

// The server is started expecting exactly these credentials, so a query result proves they
// matched. The login log then shows the values as the server decoded them.
void TestSqlServer::loginValuesArriveUnchanged()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    TdsServer::Options options;
    options.user = user;
    options.password = password;
    QVERIFY(startServer(options));
    m_connection->setParams(params(*m_server, user, password));
    Dataset query(m_connection.get());
    query.setSql(db::sql::attributeIdQuery());
    try {
        query.open();
    } catch (const DatabaseError &e) {
        QFAIL(qPrintable(e.message()));
    }
    QCOMPARE(query.fieldByName(QStringLiteral("idN")), QString::number(m_attrN));
    const QList<QJsonObject> logins = m_server->log(QStringLiteral("login"));
    // Exactly one login: no second attempt with altered values.
    QCOMPARE(logins.size(), 1);
    QCOMPARE(logins.first().value(QStringLiteral("user")).toString(), user);
    QCOMPARE(logins.first().value(QStringLiteral("password")).toString(), password);
}

void TestSqlServer::wrongPasswordShowsServerMessage()
{
    TdsServer::Options options;
    options.password = QStringLiteral("Dobre");
    QVERIFY(startServer(options));
    // The semicolon and brace need quoting in a connection string, so a leak of the quoted form
    // would also be caught below.
    const QString password = QStringLiteral("Złe;}hasło");
    m_connection->setParams(params(*m_server, QStringLiteral("sa"), password));
    Dataset query(m_connection.get());
    query.setSql(db::sql::attributeIdQuery());
    try {
        query.open();
        // Reaching this line means the server accepted a password it was not started with.
        QFAIL("a wrong password logged in");
    } catch (const DatabaseError &e) {
        QVERIFY2(e.message().contains(QLatin1String("Login failed for user 'sa'.")),
                 qPrintable(e.message()));
        QVERIFY(!allText(e).contains(password));
        // No piece of it either (the Polish lead names the word "hasło").
        QVERIFY(!allText(e).contains(QStringLiteral("Złe")));
        QVERIFY(!allText(e).contains(QStringLiteral("}hasło")));
        // The program's own Polish lead comes first, followed by its advice to check login and
        // password.
        QVERIFY2(e.message().startsWith(QStringLiteral("Serwer SQL „")) &&
                     e.message().contains(QStringLiteral("nie przyjął logowania. Sprawdź login i "
                                                         "hasło")),
                 qPrintable(e.message()));
    }
    // A refused login leaves no open connection behind.
    QVERIFY(!m_connection->connected());
    // The password reached the server (and only there) as it was typed.
    const QList<QJsonObject> logins = m_server->log(QStringLiteral("login"));
    QCOMPARE(logins.size(), 1);
    // Only the wire saw the password, and it saw the password exactly as typed.
    QCOMPARE(logins.first().value(QStringLiteral("password")).toString(), password);
}

// The password is masked where it stands as a value, not wherever its
// letters occur in the server's message.
void TestSqlServer::messagesKeepTheLettersOfAShortPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    // With a one-letter password, or one that starts a word, the server's message must keep all
    // its letters.
    QTest::newRow("one letter") << "s"
                                << "Login failed for user 'sa'.";
    QTest::newRow("a letter of every word") << "i"
                                            << "Login failed for user 'sa'.";
    QTest::newRow("a word's beginning") << "Log"
                                        << "Login failed for user 'sa'.";
    // When the password equals the user name, the quoted 'sa' stands as a value equal to the
    // password and is replaced by ***.
    QTest::newRow("the user name, standing alone") << "sa"
                                                   << "Login failed for user '***'.";
}

void TestSqlServer::messagesKeepTheLettersOfAShortPassword()
{
    QFETCH(QString, password);
    QFETCH(QString, message);
    TdsServer::Options options;
    options.password = QStringLiteral("Dobre");
    QVERIFY(startServer(options));
    m_connection->setParams(params(*m_server, QStringLiteral("sa"), password));
    try {
        // Opened directly, without a Dataset, since only the exception text is checked.
        m_connection->open();
        QFAIL("a wrong password logged in");
    } catch (const DatabaseError &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
}

void TestSqlServer::encryption_data()
{
    QTest::addColumn<Encryption>("encryption");
    QTest::addColumn<bool>("serverRefuses");
    // What the server saw of the login: "on" (all encrypted), "login-only",
    // "off"; empty when no login arrived.
    QTest::addColumn<QString>("seen");
    // A refusing server under Require gets no login at all. Request falls back to an unencrypted
    // login when refused and encrypts only the login otherwise. Off never encrypts.
    QTest::newRow("require, server encrypts") << Encryption::Require << false << "on";
    QTest::newRow("require, server refuses") << Encryption::Require << true << "";
    QTest::newRow("request, server encrypts") << Encryption::Request << false << "login-only";
    QTest::newRow("request, server refuses") << Encryption::Request << true << "off";
    QTest::newRow("off") << Encryption::Off << false << "off";
}

void TestSqlServer::encryption()
{
    QFETCH(Encryption, encryption);
    QFETCH(bool, serverRefuses);
    QFETCH(QString, seen);
    TdsServer::Options options;
    options.password = QStringLiteral("Tajne;}hasło");
    // noEncryption makes the server refuse TLS in the login handshake.
    options.noEncryption = serverRefuses;
    QVERIFY(startServer(options));
    m_connection->setEncryption(encryption);
    m_connection->setParams(params(*m_server, QStringLiteral("sa"), options.password));
    Dataset query(m_connection.get());
    query.setSql(db::sql::attributeIdQuery());
    // An empty expected value marks the rows where connecting must fail before any login is sent.
    if (seen.isEmpty()) {
        try {
            query.open();
            QFAIL("connected without the encryption required");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("nie obsługuje szyfrowania")),
                     qPrintable(e.message()));
            QVERIFY(!allText(e).contains(QLatin1String("Tajne")));
        }
        // No login entry: the credentials were never sent over an unencrypted channel.
        QVERIFY(m_server->log(QStringLiteral("login")).isEmpty());
        return;
    }
    // Any other row must connect; an exception here fails the test.
    query.open();
    QCOMPARE(query.fieldByName(QStringLiteral("idE")), QString::number(m_attrE));
    const QList<QJsonObject> logins = m_server->log(QStringLiteral("login"));
    QCOMPARE(logins.size(), 1);
    // The server's record of how the login travelled must match the row.
    QCOMPARE(logins.first().value(QStringLiteral("encryption")).toString(), seen);
}

void TestSqlServer::silentServerTimesOut()
{
    TdsServer::Options options;
    // silent makes the server accept the connection and never answer.
    options.silent = true;
    QVERIFY(startServer(options));
    const QString password = QStringLiteral("Tajne;}=Hasło123");
    // Two seconds bound the wait; the attempt must end in an error, not hang.
    m_connection->setLoginTimeout(2);
    m_connection->setParams(params(*m_server, QStringLiteral("sa"), password));
    Dataset query(m_connection.get());
    query.setSql(db::sql::attributeIdQuery());
    try {
        query.open();
        QFAIL("a server that never answers let the program in");
    } catch (const DatabaseError &e) {
        QVERIFY(!e.message().isEmpty());
        // Even a time-out error must not show the password.
        QVERIFY(!allText(e).contains(QLatin1String("Tajne")));
    }
    QVERIFY(!m_connection->connected());
}

// A server that accepts and never answers costs one attempt, bounded by the
// login time-out: no second connection (the question whether it offers
// encryption) after the time-out has passed.
void TestSqlServer::silentServerCostsOneAttempt_data()
{
    QTest::addColumn<Encryption>("encryption");
    QTest::newRow("require") << Encryption::Require;
    QTest::newRow("request") << Encryption::Request;
}

void TestSqlServer::silentServerCostsOneAttempt()
{
    QFETCH(Encryption, encryption);
    // Both encryption modes are run, since each could open a further connection to probe the
    // server.
    TdsServer::Options options;
    options.silent = true;
    QVERIFY(startServer(options));
    // One second keeps the test short while still expiring before any answer.
    m_connection->setLoginTimeout(1);
    m_connection->setEncryption(encryption);
    m_connection->setParams(params(*m_server, QStringLiteral("sa"), QStringLiteral("tajne")));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, m_connection->open());
    // accepted counts connections the server took; a second one would be a further attempt after
    // the time-out.
    QCOMPARE(m_server->log(QStringLiteral("accepted")).size(), 1);
}

void TestSqlServer::boundValuesTravelAsParameters()
{
    QVERIFY(startServer());
    // The server's default options are used, so this login always succeeds.
    m_connection->setParams(params(*m_server, QStringLiteral("sa"), QString()));
    const QString n = QString::number(m_attrN);
    const QString e = QString::number(m_attrE);
    Dataset query(m_connection.get());
    // Written through bound values...
    query.setSql(db::sql::plainCoordinateInsert(n, e, QStringLiteral("4711"), kPartnerName,
                                                QStringLiteral("ąę")));
    query.execSql();
    // Both rows hold their texts exactly. Ordered by value, kPartnerName sorts before "ąę".
    QCOMPARE(testsupport::sqliteRows(
                 m_file, QStringLiteral("select KnA_WartoscTxt from kntatrybuty order by 1")),
             (QList<QStringList>{{kPartnerName}, {QStringLiteral("ąę")}}));
    // ...and read back through them and through the program's partner query.
    query.setSql(db::sql::partnerCoordinateRowsQuery(n, e, QStringLiteral("4711")));
    query.open();
    // Two rows: the N and E rows of partner 4711.
    QCOMPARE(query.recordCount(), 2);
    QCOMPARE(query.fieldByName(QStringLiteral("KnA_WartoscTxt")), kPartnerName);
    query.setSql(db::sql::legacyPartnerQuery());
    query.open();
    QCOMPARE(query.recordCount(), 2);
    QCOMPARE(query.fieldByName(QStringLiteral("knt_miasto")), QStringLiteral("Łódź"));
    // ADRES joins city, street and house number with blanks, trimmed at the ends.
    QCOMPARE(query.fieldByName(QStringLiteral("ADRES")), QStringLiteral("Łódź Piotrkowska 1"));
    // The tools tab's partner: code, name and stored position, for the bound id.
    query.setSql(db::sql::toolsPartnerQuery(QStringLiteral("4711")));
    query.open();
    QCOMPARE(query.recordCount(), 1);
    // NAZWA is the partner code and NAZWA1 its name, as the fixture wrote them.
    QCOMPARE(query.fieldByName(QStringLiteral("NAZWA")), QStringLiteral("ŁÓDŹ-1"));
    QCOMPARE(query.fieldByName(QStringLiteral("NAZWA1")), kPartnerName);
    QCOMPARE(query.fieldByName(QStringLiteral("KVX_N")), kPartnerName);
    QCOMPARE(query.fieldByName(QStringLiteral("KVX_E")), QStringLiteral("ąę"));

    // The id went as an 8-byte integer parameter; no statement text holds it.
    // Qt's ODBC driver binds a QString to FreeTDS as UTF-8 VARCHAR (it turns
    // its wide-character binding off for FreeTDS), which the driver converts
    // to the server's code page: the text arrives whole as VARCHAR.
    const QStringList texts = m_server->statementTexts();
    // The partner id appears as the third named parameter in exactly one statement text.
    QVERIFY(texts.filter(QStringLiteral("kna_podmiotid = @P3")).size() == 1);
    // No statement text holds the id's digits, so the id was never spliced in.
    for (const QString &text : texts)
        QVERIFY2(!text.contains(QLatin1String("4711")), qPrintable(text));
    QStringList types;
    // Collects the wire type of every RPC parameter carrying 4711 (with its size) or kPartnerName.
    // After duplicates are removed and the list is sorted, exactly these two types may remain, one
    // per kind of value.
    for (const QJsonObject &rpc : m_server->log(QStringLiteral("rpc"))) {
        for (const QJsonValue &param : rpc.value(QStringLiteral("params")).toArray()) {
            const QJsonObject p = param.toObject();
            if (p.value(QStringLiteral("value")).toVariant() == QVariant(4711))
                types << p.value(QStringLiteral("type")).toString() +
                             QString::number(p.value(QStringLiteral("size")).toInt());
            if (p.value(QStringLiteral("value")).toString() == kPartnerName)
                types << p.value(QStringLiteral("type")).toString();
        }
    }
    types.removeDuplicates();
    types.sort();
    QCOMPARE(types, (QStringList{QStringLiteral("BIGVARCHAR"), QStringLiteral("INTN8")}));
}

void TestSqlServer::transactionsReachServer()
{
    QVERIFY(startServer());
    m_connection->setParams(params(*m_server, QStringLiteral("sa"), QString()));
    // Opened here because the transaction is begun on database() before any statement has run.
    m_connection->open();
    const QString count = QStringLiteral("select count(*) from kntatrybuty");
    Dataset insert(m_connection.get());
    insert.setSql(db::sql::plainCoordinateInsert(QString::number(m_attrN), QString::number(m_attrE),
                                                 QStringLiteral("4712"), QStringLiteral("50.06"),
                                                 QStringLiteral("19.94")));
    QSqlDatabase db = m_connection->database();
    QVERIFY(db.transaction());
    insert.execSql();
    QVERIFY(db.rollback());
    // The rollback leaves no rows. The commit later keeps both rows of the two-statement batch,
    // hence 2.
    QCOMPARE(testsupport::sqliteRows(m_file, count), (QList<QStringList>{{QStringLiteral("0")}}));
    QVERIFY(db.transaction());
    insert.execSql();
    QVERIFY(db.commit());
    QCOMPARE(testsupport::sqliteRows(m_file, count), (QList<QStringList>{{QStringLiteral("2")}}));

    QStringList events;
    for (const QJsonObject &entry : m_server->log(QStringLiteral("tm")))
        events << entry.value(QStringLiteral("event")).toString();
    // The first transaction-manager event must be the begin; rollback and commit only have to
    // appear somewhere in the log.
    QCOMPARE(events.first(), QStringLiteral("begin"));
    QVERIFY2(events.contains(QStringLiteral("rollback")), qPrintable(events.join(' ')));
    QVERIFY2(events.contains(QStringLiteral("commit")), qPrintable(events.join(' ')));
}

// Grouped stores speak T-SQL savepoints: a partner whose rows the server
// refuses is rolled back alone, the others of its group are committed.
void TestSqlServer::groupedStoresOverTheServer()
{
    QVERIFY(startServer());
    m_connection->setParams(params(*m_server, QStringLiteral("sa"), QString()));
    m_connection->open();
    // 4711's longitude row is refused by the server's own table.
    testsupport::sqliteExec(
        m_file, QStringLiteral("create trigger refuse before insert on kntatrybuty when "
                               "new.KnA_DeAId = %1 and new.KnA_PodmiotId = 4711 "
                               "begin select raise(abort, 'odmowa zapisu'); end")
                    .arg(m_attrE));
    {
        db::GroupedCoordinateStore store(*m_connection, QString::number(m_attrN),
                                         QString::number(m_attrE));
        // The refused partner throws on its own store call.
        QVERIFY_THROWS_EXCEPTION(
            DatabaseError,
            store.store(QStringLiteral("4711"), QStringLiteral("51.7"), QStringLiteral("19.4")));
        // The failure costs only that partner; the group stays usable for the next one.
        QVERIFY(!store.groupLost());
        store.store(QStringLiteral("4712"), QStringLiteral("50.06"), QStringLiteral("19.94"));
        store.commit();
        // Only 4712 counts as committed.
        QCOMPARE(store.committed(), 1);
    }
    // No 4711 row remains, not even its N row. 4712's N row sorts first by definition id.
    QCOMPARE(testsupport::sqliteRows(
                 m_file, QStringLiteral("select KnA_PodmiotId, KnA_WartoscTxt from kntatrybuty "
                                        "order by KnA_PodmiotId, KnA_DeAId")),
             (QList<QStringList>{{"4712", "50.06"}, {"4712", "19.94"}}));
}

void TestSqlServer::serverErrorLeavesConnectionUsable()
{
    QVERIFY(startServer());
    m_connection->setParams(params(*m_server, QStringLiteral("sa"), QString()));
    Dataset query(m_connection.get());
    // A hand-built statement with T-SQL text, one placeholder and one bound value, naming a table
    // that does not exist.
    db::Statement bad;
    bad.tsql = QStringList{QStringLiteral("select * from cdn.nie_ma_takiej where id = ?")};
    bad.values = {4711};
    query.setSql(bad);
    try {
        query.open();
        QFAIL("a missing table was read");
    } catch (const DatabaseError &e) {
        // The server's error text is passed on in the message.
        QVERIFY2(e.message().contains(QLatin1String("Invalid object name")),
                 qPrintable(e.message()));
    }
    // A statement error keeps the connection open.
    QVERIFY(m_connection->connected());
    query.setSql(db::sql::attributeIdQuery());
    query.open();
    QCOMPARE(query.fieldByName(QStringLiteral("idN")), QString::number(m_attrN));
    // Still one login: the second query ran on the same session.
    QCOMPARE(m_server->log(QStringLiteral("login")).size(), 1);
}

// A server that went away fails the statement; the connection is then closed,
// so the next statement connects again (here to the server started anew).
void TestSqlServer::lostServerIsConnectedAfresh()
{
    QVERIFY(startServer());
    // Sets the parameters at every connect from the current m_server, so a reconnect reaches
    // whichever server is running then.
    m_connection->beforeConnect = [&] {
        m_connection->setParams(params(*m_server, QStringLiteral("sa"), QString()));
    };
    Dataset query(m_connection.get());
    query.setSql(db::sql::attributeIdQuery());
    query.open();
    query.close();
    QVERIFY(m_connection->connected());
    // The server goes away while the connection still counts as open.
    m_server->stop();
    // The statement fails against the stopped server, and the connection is closed.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, query.open());
    QVERIFY(!m_connection->connected());

    // A new server object; startServer() gives it the same file, so the query finds the same id.
    m_server = std::make_unique<TdsServer>();
    QVERIFY(startServer());
    // No explicit open: the dataset connects again by itself.
    query.open();
    QCOMPARE(query.fieldByName(QStringLiteral("idN")), QString::number(m_attrN));
    QVERIFY(m_connection->connected());
}

void TestSqlServer::tsqlOnTheServer_data()
{
    // A batch sent as it is; the first value of the last result, or the
    // start of the server's error message.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    // TOP, bracketed names and + as text concatenation; the outer blanks are trimmed away.
    QTest::newRow("top, brackets, text +")
        << "select top 1 rtrim(ltrim(' ' + [knt_miasto] + ' ' + knt_ulica + ' ')) from "
           "[CDN].[Kontrahenci] order by knt_kntid"
        << "Łódź Piotrkowska";
    // Two statements in one batch, separated only by a newline. The count comes from the second
    // result.
    QTest::newRow("statements on lines of one batch")
        << "insert cdn.defatrybuty (DeA_Typ, DeA_Kod, DeA_TS_Mod) values (2, 'A', GETDATE()), "
           "(2, 'B', GETDATE())\nselect count(*) from cdn.defatrybuty where DeA_TS_Mod is not null"
        << "2";
    // Expected errors are matched against the start of the server's message text.
    QTest::newRow("sub-select of two rows")
        << "select (select knt_kod from cdn.kontrahenci) \"KOD\""
        << "Subquery returned more than 1 value.";
    QTest::newRow("text + number") << "select knt_miasto + 1 from cdn.kontrahenci"
                                   << "Conversion failed when converting";
    // Text that is no valid statement must come back as a syntax error.
    QTest::newRow("not translatable") << "select from where"
                                      << "Incorrect syntax";
}

void TestSqlServer::tsqlOnTheServer()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    QVERIFY(startServer());
    m_connection->setParams(params(*m_server, QStringLiteral("sa"), QString()));
    m_connection->open();
    QSqlQuery query(m_connection->database());
    query.setForwardOnly(true);
    // A failed batch is judged by the server's own error text.
    if (!query.exec(sql)) {
        QVERIFY2(query.lastError().databaseText().contains(expected),
                 qPrintable(query.lastError().databaseText()));
    } else {
        // Skips results that are not selects, such as the insert's row count, until the select's
        // result is current.
        while (!query.isSelect() && query.nextResult()) {
        }
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), expected);
    }
    // The connection stays usable.
    QVERIFY(query.exec(QStringLiteral("select count(*) from cdn.kontrahenci")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 2);
}

// A hand correction and its undo: the rows are read locked (a hint the
// server must take) in the transaction that writes them.
void TestSqlServer::correctionAndUndo()
{
    QVERIFY(startServer());
    m_connection->setParams(params(*m_server, QStringLiteral("sa"), QString()));
    // Starting values for 4712, which apply replaces and undo must restore.
    testsupport::addAttribute(m_file, m_attrN, 4712, QStringLiteral("50.06"));
    testsupport::addAttribute(m_file, m_attrE, 4712, QStringLiteral("19.94"));
    const QString rows = QStringLiteral(
        "select KnA_WartoscTxt from kntatrybuty where KnA_PodmiotId=4712 order by KnA_DeAId");
    Dataset query(m_connection.get());
    db::CorrectionLog log;
    // apply writes the new position for 4712 in one transaction. The UPDLOCK hint in the statement
    // texts shows the rows were read locked.
    log.apply(query, QString::number(m_attrN), QString::number(m_attrE), QStringLiteral("4712"),
              QStringLiteral("KRK"), QStringLiteral("50.1"), QStringLiteral("20.0"));
    QCOMPARE(testsupport::sqliteRows(m_file, rows), (QList<QStringList>{{"50.1"}, {"20.0"}}));
    QVERIFY(m_server->statementTexts().join(' ').contains(QStringLiteral("UPDLOCK")));
    // undo puts back the values apply replaced.
    log.undo(query);
    QCOMPARE(testsupport::sqliteRows(m_file, rows), (QList<QStringList>{{"50.06"}, {"19.94"}}));

    log.apply(query, QString::number(m_attrN), QString::number(m_attrE), QStringLiteral("4712"),
              QStringLiteral("KRK"), QStringLiteral("50.1"), QStringLiteral("20.0"));
    // A change made behind the log's back to the N row.
    testsupport::sqliteExec(m_file,
                            QStringLiteral("update kntatrybuty set KnA_WartoscTxt='49' "
                                           "where KnA_PodmiotId=4712 and KnA_DeAId=?"),
                            {m_attrN});
    // undo refuses with ChangedMeanwhile and leaves both rows as they are, the unchanged E row
    // included.
    QVERIFY_THROWS_EXCEPTION(db::ChangedMeanwhile, log.undo(query));
    QCOMPARE(testsupport::sqliteRows(m_file, rows), (QList<QStringList>{{"49"}, {"20.0"}}));
}

// A text column that arrives as NVARCHAR(MAX) (a long value, or a server
// that widens a column) is read whole, by the plot query's reader and by a
// dataset alike.
void TestSqlServer::longTextsAreReadWhole_data()
{
    QTest::addColumn<bool>("maxTexts");
    QTest::addColumn<QString>("street");
    // Without maxTexts, only these long values make the column arrive as NVARCHAR(MAX).
    QTest::newRow("5000 characters") << false << QString(5000, u'ż');
    QTest::newRow("just over the limit") << false << QString(4001, u'a');
    // With maxTexts the server widens the column, so even a short or empty value takes that path.
    QTest::newRow("widened column, short value") << true << QStringLiteral("Piotrkowska");
    // The empty value must come back empty, not null.
    QTest::newRow("widened column, empty value") << true << QString(QLatin1String(""));
    QTest::newRow("widened column, 70000 characters") << true << QString(70000, u'ł');
}

void TestSqlServer::longTextsAreReadWhole()
{
    QFETCH(bool, maxTexts);
    QFETCH(QString, street);
    // 4711's street is changed in the file before the server starts.
    testsupport::sqliteExec(
        m_file, QStringLiteral("update kontrahenci set Knt_Ulica=? where Knt_KntId=4711"),
        {street});
    TdsServer::Options options;
    options.maxTexts = maxTexts;
    QVERIFY(startServer(options));
    m_connection->setParams(params(*m_server, QStringLiteral("sa"), QString()));
    // A statement without bound values.
    const db::Statement statement{
        {QStringLiteral("select knt_ulica, knt_miasto, knt_kntid from cdn.kontrahenci "
                        "order by knt_kntid")},
        {},
        {}};

    {
        // Scoped, so the stream is gone before the dataset reads the same statement.
        db::RowStream rows(m_connection.get());
        rows.open(statement);
        QVERIFY(rows.next());
        // The sizes are compared first, so a cut text shows up as a length difference.
        QCOMPARE(rows.value(0).size(), street.size());
        QCOMPARE(rows.value(0), street);
        // Even the empty value must not read as null.
        QVERIFY(!rows.value(0).isNull());
        QCOMPARE(rows.value(1), QStringLiteral("Łódź"));
        // Ids come back as text.
        QCOMPARE(rows.value(2), QStringLiteral("4711"));
        QVERIFY(rows.next());
        QCOMPARE(rows.value(0), QStringLiteral("Rynek"));
        // Exactly two partners, 4711 first.
        QVERIFY(!rows.next());
    }

    Dataset dataset(m_connection.get());
    dataset.setSql(statement);
    dataset.open();
    // The dataset must read the long value whole as well.
    QCOMPARE(dataset.fieldByName(QStringLiteral("knt_ulica")).size(), street.size());
    QCOMPARE(dataset.fieldByName(QStringLiteral("knt_ulica")), street);
    QCOMPARE(dataset.fieldByName(QStringLiteral("knt_miasto")), QStringLiteral("Łódź"));
}

// FreeTDS registered under another name still gets its own encryption
// keyword: the driver is told by its library, not its name.
void TestSqlServer::encryptionOfARenamedDriver_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("serverRefuses");
    // Registered in initTestCase(): by file name, and by full path.
    QTest::newRow("MSSQL, server refuses") << "MSSQL" << true;
    QTest::newRow("MSSQL, server encrypts") << "MSSQL" << false;
    // Only the refusing case is run for the registration made by full path.
    QTest::newRow("SQL Server by path, server refuses") << "SQL Server" << true;
}

void TestSqlServer::encryptionOfARenamedDriver()
{
    QFETCH(QString, name);
    QFETCH(bool, serverRefuses);
    TdsServer::Options options;
    options.password = QStringLiteral("Tajne;hasło");
    options.noEncryption = serverRefuses;
    QVERIFY(startServer(options));
    m_connection->setOdbcDriver(name);
    m_connection->setEncryption(Encryption::Require);
    m_connection->setParams(params(*m_server, QStringLiteral("sa"), options.password));
    // The built connection string already carries FreeTDS's own keyword for requiring encryption
    // under either registered name.
    QVERIFY(Connection::odbcConnectionString(name, m_connection->params())
                .contains(QStringLiteral("Encryption=require")));
    if (serverRefuses) {
        // Required encryption refused: connecting fails before any login.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, m_connection->open());
        QVERIFY(m_server->log(QStringLiteral("login")).isEmpty());
        return;
    }
    m_connection->open();
    const QList<QJsonObject> logins = m_server->log(QStringLiteral("login"));
    QCOMPARE(logins.size(), 1);
    // The login was fully encrypted.
    QCOMPARE(logins.first().value(QStringLiteral("encryption")).toString(), QStringLiteral("on"));
}

QTEST_MAIN(TestSqlServer)
#include "test_sqlserver.moc"
