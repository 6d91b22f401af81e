// The handlers of the tools tab: the address lookup with its poll and save,
// the automatic add, the static map export, the REGON import and the distance
// calculator. The work itself is done by the plain classes in tools/.

#include "windows/Unitmap.h"

#include "db/Coordinates.h"
#include "db/Dataset.h"
#include "map/CompatScript.h"
#include "map/MapBridge.h"
#include "search/DataSource.h"
#include "windows/DbSearchEdit.h"
#include "session/Session.h"
#include "tools/AddressLookup.h"
#include "tools/DistanceCalculator.h"
#include "tools/RegonImport.h"
#include "tools/StaticMapExport.h"
#include "tools/ToolError.h"
#include "ui/Messages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

namespace
{

// The folder the generated pages are written to, with their map script.
QString pageFolder()
{
    return QFileInfo(tools::lookupFilePath()).absolutePath();
}

// Writes the map script and the pin pictures beside the pages; returns the
// script's loader address.
QString writeMapScript(const webmap::MapSettings &settings)
{
    QString error;
    const QString loader = webmap::CompatScript(settings).write(pageFolder(), &error);
    if (loader.isEmpty())
        throw tools::ToolError(error);
    return loader;
}

} // namespace

void TForm1::showToolsTab()
{
    PageControl1->setCurrentWidget(TabSheet1);
}

bool TForm1::plotBusyForTools() const
{
    // The tools open the shared partner query with texts of their own; a
    // plot run in progress reads it row by row.
    if (!m_session.plotBusy())
        return false;
    ui::ShowMessage(QStringLiteral("Nanoszenie kontrahentów na mapę już trwa."));
    return true;
}

void TForm1::wyszukajnamapie(const QString &address, const QString &label, const QString &infoHtml)
{
    tools::openLegacyPartnerList(*ADQuery1);
    LookupPartnerId = ADQuery1->fieldByName(QStringLiteral("ID"));

    const QString path = tools::lookupFilePath();
    QFile::remove(path);
    const QString loader = writeMapScript(m_mapWindow->settings());
    const tools::AddressLookupPage page(
        loader, webmap::CompatScript::iconUrl(pageFolder(), QStringLiteral("kml/pal3/icon52.png")));
    const quint64 serial = m_lookupSerial + 1;
    tools::StaticMapExport::save(page.lines({address, label, infoHtml}, serial), path);
    m_lookupSerial = serial;

    m_lookupUrl = QUrl::fromLocalFile(path);
    m_mapWindow->loadUrl(m_lookupUrl);
    QCoreApplication::processEvents();
}

void TForm1::Button7Click()
{
    if (LookupCounter > 0)
        return;
    QCoreApplication::processEvents();
    // A step of the automatic add may have started a lookup meanwhile.
    if (LookupCounter > 0 || plotBusyForTools())
        return;
    LookupCounter = 1;
    const bool started = ui::guard([this] {
        tools::openLegacyPartnerList(*ADQuery1);
        setWindowTitle(ADQuery1->fieldByName(QStringLiteral("ADRES")));
        QCoreApplication::processEvents();
        const tools::LookupTexts texts =
            tools::lookupAndAddTexts(edit6->text(), ADQuery1->fieldByName(QStringLiteral("NAZWA")),
                                     ADQuery1->fieldByName(QStringLiteral("ADRES")));
        wyszukajnamapie(texts.address, texts.label, texts.infoHtml);
        m_pollSerial = m_lookupSerial;
        Timer1->start();
    });
    // A lookup that did not start leaves nothing to poll, and the buttons free.
    if (!started) {
        LookupCounter = 0;
        Timer1->stop();
    }
}

void TForm1::Button16Click()
{
    if (LookupCounter > 0)
        return;
    QCoreApplication::processEvents();
    if (LookupCounter > 0 || plotBusyForTools())
        return;
    ui::guard([this] {
        tools::openLegacyPartnerList(*ADQuery1);
        const tools::LookupTexts texts = tools::partnerLookupTexts(
            JvDBSearchEdit1->text(), ADQuery1->fieldByName(QStringLiteral("NAZWA")),
            ADQuery1->fieldByName(QStringLiteral("ADRES")));
        wyszukajnamapie(texts.address, texts.label, texts.infoHtml);
    });
}

void TForm1::Button11Click()
{
    if (LookupCounter > 0)
        return;
    QCoreApplication::processEvents();
    if (LookupCounter > 0 || plotBusyForTools())
        return;
    ui::guard([this] {
        const tools::LookupTexts texts = tools::freeTextLookupTexts(Edit14->text());
        wyszukajnamapie(texts.address, texts.label, texts.infoHtml);
    });
}

std::optional<QString> TForm1::readLookupAnswer()
{
    QWebEnginePage *page = m_mapWindow ? m_mapWindow->page() : nullptr;
    if (!page || m_mapWindow->renderProcessEnded() || page->isLoading() || m_lookupUrl.isEmpty() ||
        page->url() != m_lookupUrl)
        return std::nullopt;
    // The mark tells this lookup's page from an earlier one at the same address.
    const QString script =
        QStringLiteral("(function(){var m=document.querySelector('meta[name=\"%1\"]');"
                       "var e=document.getElementById('edit1');"
                       "return [m?String(m.getAttribute('content')):'',"
                       "e&&typeof e.value==='string'?e.value:null];})()")
            .arg(tools::AddressLookupPage::markName());
    auto answer = std::make_shared<QVariant>();
    auto delivered = std::make_shared<bool>(false);
    QEventLoop loop;
    QPointer<QEventLoop> loopRef(&loop);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    connect(page, &QObject::destroyed, &loop, &QEventLoop::quit);
    page->runJavaScript(script, [answer, delivered, loopRef](const QVariant &v) {
        *answer = v;
        *delivered = true;
        if (loopRef)
            loopRef->quit();
    });
    if (!*delivered)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    const QVariantList list = answer->toList();
    if (!*delivered || list.size() != 2 || list.at(0).toString() != QString::number(m_pollSerial) ||
        list.at(1).isNull())
        return std::nullopt;
    return list.at(1).toString();
}

void TForm1::Timer1Timer()
{
    // The read waits for the page with events running; a tick that comes
    // meanwhile is not a second read.
    if (m_pollReading)
        return;
    ++LookupCounter;
    ProgressBar1->setValue(qMin(LookupCounter, ProgressBar1->maximum()));
    // Nothing is read while a plot run has the browser and the shared query.
    if (!m_session.plotBusy()) {
        m_pollReading = true;
        const std::optional<QString> answer = readLookupAnswer();
        m_pollReading = false;
        if (answer && *answer != tools::AddressLookupPage::waitingText()) {
            LookupCounter = 0;
            Timer1->stop();
            Edit13->setText(*answer);
            Button10->click();
        }
    }
    if (LookupCounter > 8) {
        LookupCounter = 0;
        Timer1->stop();
    }
}

void TForm1::Button10Click()
{
    ui::guard([this] {
        if (m_session.AttrIdN().isEmpty() || m_session.AttrIdE().isEmpty())
            m_session.ensureCoordinateAttributes();
        tools::storeLookedUpPoint(*Qinsert, m_session.AttrIdN(), m_session.AttrIdE(),
                                  LookupPartnerId, Edit13->text());
        // The list is read again on the row it was on, so that the automatic
        // add goes on from there.
        if (!m_session.plotBusy() && ADQuery1->active() &&
            tools::holdsLegacyPartnerList(*ADQuery1)) {
            const int row = ADQuery1->recNo();
            ADQuery1->refresh();
            if (row >= 0 && row < ADQuery1->recordCount())
                ADQuery1->moveTo(row);
        }
    });
}

void TForm1::Button5Click()
{
    ui::guard([this] {
        if (plotBusyForTools())
            return;
        tools::openLegacyPartnerList(*ADQuery1);
        ADQuery1->setFilter(QStringLiteral("N is null"));
        ADQuery1->setFiltered(true);
        ADQuery1->first();
        if (Timer2->isActive())
            Timer2->stop();
        else
            Timer2->start();
    });
}

void TForm1::Timer2Timer()
{
    ui::guard([this] {
        if (m_session.plotBusy())
            return;
        tools::openLegacyPartnerList(*ADQuery1);
        ADQuery1->next();
        // Each partner is looked up at its own address.
        edit6->setText(ADQuery1->fieldByName(QStringLiteral("ADRES")));
        Button7->click();
    });
}

void TForm1::Button4Click()
{
    ui::guard([this] {
        if (plotBusyForTools())
            return;
        const webmap::MapSettings &settings = m_mapWindow->settings();
        const QString loader = writeMapScript(settings);
        // The page adds the query to the script's address itself.
        const QString key =
            settings.apiV2Key.isEmpty() ? webmap::CompatScript::defaultKey() : settings.apiV2Key;
        const QString query =
            QStringLiteral("file=api&v=2&key=") + QString::fromLatin1(QUrl::toPercentEncoding(key));
        tools::StaticMapOptions options;
        options.loaderAddress = loader.left(loader.size() - query.size() - 1);
        options.apiKey = key;
        options.pinAddress = webmap::CompatScript::iconUrl(pageFolder(), QString());
        const tools::StaticMapPage page = tools::StaticMapExport(options).build(
            *ADQuery1, WebBrowser1->width(), WebBrowser1->height());
        const QString path = tools::lookupFilePath();
        tools::StaticMapExport::save(page.lines, path);

        // Shown once the browser has loaded it (bounded by the page's wait limit).
        QWebEnginePage *browser = m_mapWindow->page();
        auto finished = std::make_shared<bool>(false);
        QEventLoop loop;
        QPointer<QEventLoop> loopRef(&loop);
        const QMetaObject::Connection done =
            connect(browser, &QWebEnginePage::loadFinished, this, [finished, loopRef](bool) {
                *finished = true;
                if (loopRef)
                    loopRef->quit();
            });
        QTimer::singleShot(m_mapWindow->waitLimitMs(), &loop, &QEventLoop::quit);
        m_mapWindow->loadUrl(QUrl::fromLocalFile(path));
        if (!*finished)
            loop.exec();
        disconnect(done);
        Panel3->setVisible(false);
    });
}

void TForm1::Button6Click()
{
    ui::guard([this] {
        if (plotBusyForTools())
            return;
        if (m_session.AttrIdN().isEmpty() || m_session.AttrIdE().isEmpty())
            m_session.ensureCoordinateAttributes();
        db::AttributeIds ids{m_session.AttrIdN(), m_session.AttrIdE()};
        tools::importRegonCoordinates(*ADQuery1, *Qinsert, ids, m_session.notice);
    });
}

void TForm1::Button2Click()
{
    ui::guard([this] {
        Edit5->setText(tools::distanceText(Edit1->text(), Edit2->text(), Edit3->text(),
                                           Edit4->text(), DecimalSeparator));
    });
}
