#pragma once

// Shared by the window tests: a database built by the test and a stand-in for
// the main window over a real connection.

#include "db/Connection.h"
#include "db/Coordinates.h"
#include "db/Dataset.h"
#include "db/DemoDatabase.h"
#include "session/Session.h"
#include "tests/support/TestSupport.h"
#include "ui/MainActions.h"
#include "ui/Messages.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <QWidget>
#include <stdexcept>

namespace standin
{

struct Partner {
    QString code;
    QString name;
    int customer = 1;
    int competitor = 0;
    QString postal = QStringLiteral("00-001");
    QString street = QStringLiteral("Marszałkowska");
    QString houseNo = QStringLiteral("1");
    QString city = QStringLiteral("Warszawa");
};

// Runs statements on the database file directly (not through the program's connection).
class DirectDb
{
  public:
    explicit DirectDb(const QString &path)
        : m_name(QStringLiteral("direct-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
    }
    ~DirectDb()
    {
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    DirectDb(const DirectDb &) = delete;
    DirectDb &operator=(const DirectDb &) = delete;

    void exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        if (!q.prepare(sql))
            throw std::runtime_error(q.lastError().text().toStdString());
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec())
            throw std::runtime_error(q.lastError().text().toStdString());
    }
    void createSchema()
    {
        QSqlDatabase database = QSqlDatabase::database(m_name);
        db::demo::createSchema(database);
    }
    QStringList column(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        if (!q.exec(sql))
            throw std::runtime_error(q.lastError().text().toStdString());
        QStringList values;
        while (q.next())
            values << q.value(0).toString();
        return values;
    }
    // Adds a partner; returns its knt_kntid as text.
    QString addPartner(const Partner &p)
    {
        exec(QStringLiteral("insert into kontrahenci (Knt_Kod, Knt_Nazwa1, Knt_Rodzaj_Odbiorca, "
                            "Knt_Rodzaj_Konkurencja, Knt_KodPocztowy, Knt_Ulica, Knt_NrDomu, "
                            "Knt_Miasto) values (?,?,?,?,?,?,?,?)"),
             {p.code, p.name, p.customer, p.competitor, p.postal, p.street, p.houseNo, p.city});
        return column(QStringLiteral("select max(Knt_KntId) from kontrahenci")).value(0);
    }

  private:
    QString m_name;
};

// A fresh database file with the program's three tables; the partners are
// added in order.
inline QString createDatabase(const QList<Partner> &partners)
{
    const QString path = testsupport::tempDir() + QStringLiteral("/optima.db");
    DirectDb db(path);
    db.createSchema();
    for (const Partner &p : partners)
        db.addPartner(p);
    return path;
}

// What the finder and the progress window use of the main window: its
// first-run test, cover panel and frame, over a real session on the file.
class Host : public MainActions
{
  public:
    explicit Host(const QString &dbPath)
    {
        window_.resize(1000, 700);
        serverName = QStringLiteral("sqlite:") + dbPath;
        session.notice = [](const QString &text) { ui::ShowMessage(text); };
        // The parameters are built just before every connection attempt.
        session.ADConnection1()->beforeConnect = [this] {
            session.ADConnection1()->setParams(db::buildConnectionParams(
                serverName, QString(), QStringLiteral("sa"), QString(), false));
        };
    }

    QString serverName;
    int firstRunTests = 0;
    bool busyDuringFirstRunTest = false; // the run was claimed when the test pumped events
    bool coverVisible = false;
    bool configurationShown = false;
    QWidget window_;
    session::Session session;

    bool FirstRunTest() override
    {
        ++firstRunTests;
        busyDuringFirstRunTest = session.plotBusy();
        coverVisible = true;
        QCoreApplication::processEvents();
        if (serverName.isEmpty()) {
            ui::ShowMessage(QStringLiteral(
                "Wykryto pierwsze uruchomienie programu, ustaw dane do połączenia SQL"));
            configurationShown = true;
            return false;
        }
        return true;
    }
    void setCoverPanelVisible(bool visible) override { coverVisible = visible; }
    QWidget *window() override { return &window_; }
};

} // namespace standin
