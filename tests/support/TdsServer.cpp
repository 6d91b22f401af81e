/*
 * Runs tds_server.py as a child process under python3, with the options turned into command-line
 * flags and a log file placed in a fresh temporary folder, then reads the port the script prints
 * on its first output line. stop(), which the destructor also calls, ends the process by
 * terminating it and then killing it if needed. log() and statementTexts() reread the JSON-lines
 * log on each call, so they return whatever has been written up to that moment.
 */
#include "tests/support/TdsServer.h"

#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace testsupport
{

namespace
{

QString pythonProgram()
{
    // The Debian interpreter has python3-sqlglot; a python3 found first on
    // the PATH (a virtual environment, pyenv) may not.
    const QString debian = QStringLiteral("/usr/bin/python3");
    return QFileInfo::exists(debian) ? debian : QStringLiteral("python3");
}

} // namespace

TdsServer::~TdsServer()
{
    stop();
}

bool TdsServer::start(const Options &options)
{
    // Each start gets its own folder, so a log left by an earlier run is never read back.
    const QString dir = tempDir();
    m_logPath = dir + QStringLiteral("/requests.jsonl");
    QStringList args{QStringLiteral(ZORVIK_SOURCE_DIR "/tests/support/tds_server.py"),
                     QStringLiteral("--sqlite=") + options.sqliteFile,
                     QStringLiteral("--user=") + options.user,
                     QStringLiteral("--password=") + options.password,
                     QStringLiteral("--database=") + options.database,
                     QStringLiteral("--log=") + m_logPath};
    if (options.noEncryption)
        args << QStringLiteral("--no-encryption");
    if (options.silent)
        args << QStringLiteral("--silent");
    if (options.maxTexts)
        args << QStringLiteral("--max-texts");
    // The script's error output goes straight to the test's stderr, while standard output is kept
    // for reading the port line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(pythonProgram(), args);
    if (!m_process.waitForStarted()) {
        m_error = m_process.errorString();
        return false;
    }
    // The first line is "PORT n"; making the certificate takes a moment.
    QByteArray line;
    const QDeadlineTimer deadline(60000);
    // Waits up to 60 s in steps of at most 1 s, and gives up early once the process has stopped
    // running without printing a line.
    while (!m_process.canReadLine() && !deadline.hasExpired()) {
        if (!m_process.waitForReadyRead(1000) && m_process.state() != QProcess::Running)
            break;
    }
    // After a timeout this may be an empty or partial line, and the prefix check below then fails.
    line = m_process.readLine().trimmed();
    if (!line.startsWith("PORT ")) {
        m_error = QStringLiteral("server did not report its port: ") + QString::fromUtf8(line);
        stop();
        return false;
    }
    // "PORT 40123" gives "40123". toUShort returns 0 for text that is not a number or is out of
    // range, and start() then returns false.
    m_port = line.mid(5).toUShort();
    return m_port != 0;
}

void TdsServer::stop()
{
    // Returning early when no process is running lets stop() be called again, and lets the
    // destructor follow a failed start or an earlier stop().
    if (m_process.state() == QProcess::NotRunning)
        return;
    // A polite terminate comes first; kill is used only if the process has not finished within 5
    // s.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString TdsServer::serverName() const
{
    return QStringLiteral("127.0.0.1,%1").arg(m_port);
}

// A missing log file gives an empty list. A line that is not a JSON object becomes an empty
// object, which a kind filter drops but an empty kind keeps.
QList<QJsonObject> TdsServer::log(const QString &kind) const
{
    QList<QJsonObject> entries;
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    while (!file.atEnd()) {
        const QJsonObject entry = QJsonDocument::fromJson(file.readLine()).object();
        if (kind.isEmpty() || entry.value(QStringLiteral("kind")).toString() == kind)
            entries << entry;
    }
    return entries;
}

// Entries without an "sql" field, such as plain logins, add nothing to the list.
QStringList TdsServer::statementTexts() const
{
    QStringList texts;
    for (const QJsonObject &entry : log()) {
        if (entry.contains(QStringLiteral("sql")))
            texts << entry.value(QStringLiteral("sql")).toString();
    }
    return texts;
}

} // namespace testsupport
