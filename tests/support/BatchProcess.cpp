/*
 * Writes a settings file for the program and runs the program in a child process, with the
 * offscreen platform and any changes to its environment. runProgram waits in a local event loop
 * instead of blocking, so servers of the test that live in this process keep answering the child.
 * The loop ends when the child finishes, fails to start or run, or after two minutes. The exit
 * code, standard output and standard error are then collected into a BatchResult. runBatch only
 * puts the settings file and --plot-all in front of the further arguments.
 */
#include "tests/support/BatchProcess.h"

#include "tests/support/TestSupport.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

namespace testsupport
{

QString writeBatchSettings(const QString &server, const QString &geocoderUrl,
                           const QString &password, const QString &database, const QString &extra)
{
    // The file name is fixed inside tempDir(), so a second call within the same folder overwrites
    // the earlier settings.
    const QString path = tempDir() + QStringLiteral("/settings.ini");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write settings");
    f.write(QStringLiteral("[Form1]\r\nFormVersion=0\r\nEdit7_Text=%1\r\nEdit8_Text=%5\r\n"
                           "Edit11_Text=sa\r\nEdit12_Text=%2\r\nCheckBox1_Checked=FALSE\r\n"
                           "[Mapa]\r\nGeocoderUrl=%3\r\nTileUrl=%4\r\nGeocodeWaitMs=5000\r\n"
                           "GeocodeIntervalMs=0\r\nRetryNotFoundDays=0\r\nGeocodeCacheFile=%6\r\n")
                .arg(server, password, geocoderUrl,
                     geocoderUrl.section(QLatin1Char('/'), 0, 2) +
                         QStringLiteral("/tiles/{z}/{x}/{y}.png"),
                     database, tempDir() + QStringLiteral("/geocode-cache.sqlite"))
                .toUtf8() +
            extra.toUtf8());
    return path;
}

BatchResult runProgram(const QString &binary, const QStringList &arguments,
                       const Environment &environment)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZORVIK_CREDENTIAL_STORE"), QStringLiteral("off"));
    // An empty value removes the variable from the child's environment instead of setting it to an
    // empty string.
    for (auto it = environment.begin(); it != environment.end(); ++it) {
        if (it.value().isEmpty())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    p.setProcessEnvironment(env);
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // Whichever of finished, errorOccurred or this two-minute timer comes first ends the wait.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    p.start(binary, arguments);
    loop.exec();
    BatchResult r;
    // Only a child that has stopped and exited normally reports its exit code; a crash, a failed
    // start or a timeout all give -1.
    r.exitCode = p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit
                     ? p.exitCode()
                     : -1;
    // A child still running after the timeout is killed and reaped before its output is read, so
    // partial output is still returned.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

BatchResult runBatch(const QString &binary, const QString &settingsPath,
                     const QStringList &moreArguments, const Environment &environment)
{
    return runProgram(
        binary,
        QStringList{QStringLiteral("--settings"), settingsPath, QStringLiteral("--plot-all")} +
            moreArguments,
        environment);
}

} // namespace testsupport
