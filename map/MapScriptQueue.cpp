#include "map/MapBridge.h"

#include "map/MapWebPage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <memory>

// The page's queue of script calls: calls wait while the page loads, go in
// batches (each call in a guard of its own, a failure reported with the call
// that failed), and the waits for them (flush, runAndWait, evaluate). The
// page's life (loading, the render process) is in MapBridge.cpp.

namespace webmap
{

namespace
{

const QLatin1String okMark("\x01ok");

// A script call as the page runs it: a failure is caught and handed back as a
// one-element list with its text; success ends with the mark. The try block
// stands at the top level, so declarations in the call stay global.
QString guarded(const QString &script)
{
    return QLatin1String("try{\n") + script + QLatin1String("\n;'\\x01ok'}catch(e){[String(e)]}");
}

QString callExcerpt(const QString &script)
{
    const int max = 120;
    QString s = script.simplified();
    return s.size() > max ? s.left(max) + QStringLiteral("…") : s;
}

} // namespace

void WebMapPage::sendWaiting()
{
    m_sendTimer.stop();
    if (!m_ready || !m_page || m_dead)
        return;
    while (!m_waiting.isEmpty()) {
        qsizetype n = 0, chars = 0;
        while (n < m_waiting.size() && n < maxBatchCalls && chars < maxBatchChars)
            chars += m_waiting.at(n++).size();
        const QStringList batch = m_waiting.mid(0, n);
        m_waiting.remove(0, n);
        if (batch.size() == 1)
            sendOne(batch.constFirst());
        else
            sendBatch(batch);
    }
}

void WebMapPage::noteFailure(const QVariant &answer, const QString &script)
{
    if (!m_error.isEmpty())
        return;
    QString why;
    if (answer.typeId() == QMetaType::QVariantList && !answer.toList().isEmpty())
        why = answer.toList().constLast().toString();
    else if (m_page)
        why = m_page->lastConsoleError();
    if (why.isEmpty())
        why = QStringLiteral("wywołanie nie powiodło się");
    m_error = QStringLiteral("Błąd skryptu strony mapy: %1 (wywołanie: %2)")
                  .arg(why, callExcerpt(script));
}

void WebMapPage::sendOne(const QString &script)
{
    ++m_inFlight;
    const quint64 generation = m_generation;
    QPointer<WebMapPage> self(this);
    m_page->runJavaScript(guarded(script), [self, generation, script](const QVariant &v) {
        if (!self || generation != self->m_generation)
            return;
        --self->m_inFlight;
        if (v.typeId() != QMetaType::QString || v.toString() != okMark)
            self->noteFailure(v, script);
    });
}

void WebMapPage::sendBatch(const QStringList &batch)
{
    // One script for many calls, each in its own guard at the top level. The
    // first call that throws ends the batch and is reported with its index.
    QString source;
    qsizetype size = 64;
    for (const QString &script : batch)
        size += script.size() + 96;
    source.reserve(size);
    source += QLatin1String("var zorvikBatchResult='\\x01ok';zorvikBatch:{\n");
    for (qsizetype i = 0; i < batch.size(); ++i) {
        source += QLatin1String("try{\n");
        source += batch.at(i);
        source += QLatin1String("\n}catch(e){zorvikBatchResult=[");
        source += QString::number(i);
        source += QLatin1String(",String(e)];break zorvikBatch}\n");
    }
    source += QLatin1String("}zorvikBatchResult");

    m_inFlight += int(batch.size());
    const quint64 generation = m_generation;
    QPointer<WebMapPage> self(this);
    m_page->runJavaScript(source, [self, generation, batch](const QVariant &v) {
        if (!self || generation != self->m_generation)
            return;
        self->m_inFlight -= int(batch.size());
        if (v.typeId() == QMetaType::QString && v.toString() == okMark)
            return;
        const QVariantList list = v.toList();
        if (v.typeId() == QMetaType::QVariantList && list.size() == 2) {
            self->noteFailure(v, batch.value(list.at(0).toInt()));
            return;
        }
        // The batch did not compile (one call has a syntax error), so none of
        // it ran: the calls go again one by one, and the faulty one reports.
        if (self->m_page)
            for (const QString &script : batch)
                self->sendOne(script);
    });
}

void WebMapPage::throwPendingError()
{
    if (!m_error.isEmpty()) {
        const QString e = std::exchange(m_error, QString());
        throw ScriptError(e.toStdString());
    }
}

void WebMapPage::run(const QString &script)
{
    throwPendingError();
    throwIfDead();
    m_waiting.append(script);
    if (!m_ready)
        return;
    if (m_waiting.size() >= maxBatchCalls)
        sendWaiting();
    else if (!m_sendTimer.isActive())
        m_sendTimer.start();
}

void WebMapPage::flush()
{
    throwIfDead();
    sendWaiting();
    QDeadlineTimer deadline(m_waitLimitMs);
    // The loop sleeps until the page reports; the timer wakes it now and then
    // to look at the clock. (processEvents with a time limit would not sleep
    // but spin, and take the processor from the page it waits for.)
    QTimer wake;
    wake.start(50);
    while (!m_ready || !m_waiting.isEmpty() || m_inFlight > 0) {
        throwIfDead();
        if (deadline.hasExpired()) {
            throw ScriptError(QStringLiteral("Strona mapy nie odpowiada od %1 s.")
                                  .arg(m_waitLimitMs / 1000)
                                  .toStdString());
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    throwPendingError();
}

int WebMapPage::queuedCalls() const
{
    return int(m_waiting.size()) + m_inFlight;
}

bool WebMapPage::runAndWait(const QString &script, QVariant *value)
{
    throwIfDead();
    struct Answer {
        bool delivered = false;
        QVariant value;
    };
    auto answer = std::make_shared<Answer>();
    QEventLoop loop;
    QPointer<QEventLoop> loopRef(&loop);
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(m_page, &QObject::destroyed, &loop, &QEventLoop::quit);
    connect(this, &WebMapPage::renderProcessTerminated, &loop, &QEventLoop::quit);
    m_page->runJavaScript(script, [answer, loopRef](const QVariant &v) {
        answer->delivered = true;
        answer->value = v;
        if (loopRef)
            loopRef->quit();
    });
    if (!answer->delivered) {
        limit.start(m_waitLimitMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    throwIfDead();
    *value = answer->value;
    return answer->delivered;
}

QVariant WebMapPage::evaluate(const QString &script)
{
    flush();
    QVariant value;
    const bool delivered = runAndWait(QLatin1String("try{[0,(\n") + script +
                                          QLatin1String("\n)]}catch(e){[1,String(e)]}"),
                                      &value);
    const QVariantList list = value.toList();
    if (!delivered || list.size() != 2)
        throw ScriptError(QStringLiteral("Błąd skryptu strony mapy (wywołanie: %1)")
                              .arg(callExcerpt(script))
                              .toStdString());
    if (list.at(0).toInt() != 0)
        throw ScriptError(QStringLiteral("Błąd skryptu strony mapy: %1 (wywołanie: %2)")
                              .arg(list.at(1).toString(), callExcerpt(script))
                              .toStdString());
    return list.at(1);
}

} // namespace webmap
