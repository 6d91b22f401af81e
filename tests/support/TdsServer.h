#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport
{

// The loopback SQL Server stand-in (tests/support/tds_server.py) as a child
// process: it speaks TDS 7.4 on 127.0.0.1, serves a SQLite file as the schema
// "cdn" and writes one JSON object per request to its log.
class TdsServer
{
  public:
    struct Options {
        QString sqliteFile;
        QString user = QStringLiteral("sa");
        QString password;
        QString database = QStringLiteral("CDN_Firma");
        bool noEncryption = false; // PRELOGIN refuses encryption
        bool silent = false;       // accepts connections and never answers
        bool maxTexts = false;     // every text column of a result as NVARCHAR(MAX)
    };

    TdsServer() = default;
    ~TdsServer();
    TdsServer(const TdsServer &) = delete;
    TdsServer &operator=(const TdsServer &) = delete;

    // Starts the server (with a self-signed certificate made by openssl for
    // the TLS of the login) and waits for its port; false with errorText() set
    // when it does not come up.
    bool start(const Options &options);
    void stop();
    quint16 port() const { return m_port; }
    // "127.0.0.1,PORT", the server name the FreeTDS driver understands.
    QString serverName() const;
    QString errorText() const { return m_error; }

    // The requests logged so far, in order; kind filters on "kind" when given.
    QList<QJsonObject> log(const QString &kind = QString()) const;
    // The SQL texts sent: of batches and of the statement parameter of the
    // RPCs that carry one (sp_executesql, sp_prepare, sp_prepexec, sp_cursoropen).
    QStringList statementTexts() const;

  private:
    QProcess m_process;
    QString m_logPath;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace testsupport
