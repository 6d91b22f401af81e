#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The program run as a scheduled job runs it: its own process with
// --plot-all, while this process keeps its event loop running (so loopback
// servers of the test keep answering).
namespace testsupport
{

struct BatchResult {
    int exitCode = -1; // -1: crashed or did not end in time
    QString out;
    QString err;
};

// A settings file with [Form1] (server, database, SQL login) and [Mapa]
// pointing the geocoder and the tiles at the given loopback address, with a
// short geocoding wait, no pause between requests and a geocoding cache of the
// test's own that remembers no failure; `extra` is appended as it is (more sections).
QString writeBatchSettings(const QString &server, const QString &geocoderUrl,
                           const QString &password = QString(),
                           const QString &database = QStringLiteral("baza"),
                           const QString &extra = QString());

// Changes to the program's environment: a name with an empty value is removed.
using Environment = QHash<QString, QString>;

// Runs the program with the arguments (the platform offscreen, no credential
// store); gives up after two minutes.
BatchResult runProgram(const QString &binary, const QStringList &arguments,
                       const Environment &environment = {});
// --settings FILE --plot-all, then the further arguments.
BatchResult runBatch(const QString &binary, const QString &settingsPath,
                     const QStringList &moreArguments = {}, const Environment &environment = {});

} // namespace testsupport
