#pragma once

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
// short geocoding wait; `extra` is appended as it is (more sections).
QString writeBatchSettings(const QString &server, const QString &geocoderUrl,
                           const QString &password = QString(),
                           const QString &database = QStringLiteral("baza"),
                           const QString &extra = QString());

BatchResult runBatch(const QString &binary, const QString &settingsPath,
                     const QStringList &moreArguments = {});

} // namespace testsupport
