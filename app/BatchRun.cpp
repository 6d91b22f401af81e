#include "app/BatchRun.h"

#include "app/Messages.h"
#include "app/Startup.h"
#include "app/Unitmap.h"
#include "plot/UnitM2.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>

namespace {

// Log lines go out through the C library's buffer; a timer and the end of
// the run flush it, so that a long run shows its progress as it goes
// without one system call per partner.
void printOut(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

} // namespace

int runPlotAll(QApplication &app, const QString &settingsPath)
{
    Q_UNUSED(app);
    ui::StderrSink sink;
    ui::ScopedSink scoped(&sink);

    createWindows(settingsPath);
    bool started = false;
    QObject::connect(Form2, &TForm2::logLineAdded, Form2, &printOut);
    QObject::connect(Form2, &TForm2::runStarted, Form2, [&] { started = true; });

    QTimer flusher;
    QObject::connect(&flusher, &QTimer::timeout, [] { std::fflush(stdout); });
    flusher.start(250);

    Form1->show();
    QCoreApplication::processEvents();
    // A click on "Mapa": the first-run test, the attribute definitions and
    // the plot run, each error reported through the sink.
    Form1->AdvGlassButton1Click();

    BatchExit code;
    if (sink.anyError()) {
        code = BatchExit::Error;
    } else if (!started) {
        code = Form1->Edit7->text().isEmpty() ? BatchExit::FirstRun : BatchExit::Error;
    } else {
        printOut(QStringLiteral("Aktualnych: %1, Nowych: %2, Nie znalezionych: %3")
                     .arg(Form2->currentCount())
                     .arg(Form2->newCount())
                     .arg(Form2->notFoundCount()));
        code = Form2->notFoundCount() > 0 ? BatchExit::NotFound : BatchExit::Done;
    }
    std::fflush(stdout);
    Form1->close();
    destroyWindows();
    return int(code);
}
