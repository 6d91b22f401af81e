#pragma once

// Shared by the window tests: a database built by the test and a stand-in for
// the main window over a real connection.

#include "db/Connection.h"
#include "db/Coordinates.h"
#include "db/Dataset.h"
#include "session/Session.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/TestSupport.h"
#include "ui/MainActions.h"
#include "ui/Messages.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace standin
{

using testsupport::createDatabase;
using testsupport::Partner;

// Statements on the database file, beside the program's connection.
class DirectDb
{
  public:
    explicit DirectDb(const QString &path) : m_path(path) {}
    void exec(const QString &sql, const QVariantList &values = {})
    {
        testsupport::sqliteExec(m_path, sql, values);
    }
    QStringList column(const QString &sql)
    {
        QStringList values;
        for (const QStringList &row : testsupport::sqliteRows(m_path, sql))
            values << row.value(0);
        return values;
    }
    QString addPartner(const Partner &p) { return testsupport::addPartner(m_path, p); }

  private:
    QString m_path;
};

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
                serverName, database, QStringLiteral("sa"), password, false));
        };
    }

    QString serverName;
    QString database;
    QString password;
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
