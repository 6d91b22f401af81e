// The handlers of the tools tab: the address lookup with its poll and save,
// the automatic add, the static map export, the REGON import and the distance
// calculator. The work itself is done by the plain classes in tools/.

#include "windows/Unitmap.h"

#include "db/Coordinates.h"
#include "db/Dataset.h"
#include "map/CompatScript.h"
#include "map/MapBridge.h"
#include "search/DataSource.h"
#include "session/Session.h"
#include "tools/AddressLookup.h"
#include "tools/AutoAddWalk.h"
#include "tools/DistanceCalculator.h"
#include "tools/RegonImport.h"
#include "tools/StaticMapExport.h"
#include "tools/ToolError.h"
#include "ui/Messages.h"
#include "windows/DbSearchEdit.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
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
    // No glass button leads to the tools tab: who has opened it gets back
    // to it from the map.
    ToolsBack->setVisible(true);
    ToolsBack->raise();
}

void TForm1::showToolsPage(const QUrl &url)
{
    ToolsBrowser->setVisible(true);
    m_toolsPage->load(url);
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

namespace
{
QString noPartnerText()
{
    return QStringLiteral("Najpierw wybierz kontrahenta: wpisz początek jego kodu w polu obok "
                          "pierwszego przycisku „Znajdz”.");
}
} // namespace

void TForm1::openToolsList()
{
    const bool held = ADQuery1->active() && tools::holdsLegacyPartnerList(*ADQuery1);
    tools::openLegacyPartnerList(*ADQuery1);
    if (held)
        return;
    // Opened again (after a plot run, say): back on the chosen partner.
    if (m_partner)
        tools::moveToPartner(*ADQuery1, m_partner->id);
    ToolsSource->notifyChanged();
}

void TForm1::onToolsRowChanged()
{
    if (m_session.plotBusy())
        return;
    const std::optional<tools::ToolsPartner> current = tools::currentListPartner(*ADQuery1);
    // A list that is closed or holds another text changes nobody's choice.
    if (!current || (m_partner && m_partner->id == current->id))
        return;
    m_partner = current;
    ui::guard([this] {
        const tools::ToolsPartner details = tools::readToolsPartner(*m_partnerQuery, m_partner->id);
        m_partner->name = details.name;
        m_partner->hasPosition = details.hasPosition;
    });
    // The partner's own address is what is looked up, unless the user
    // types another.
    if (!m_walk)
        edit6->setText(m_partner->address);
    showLookupPartner();
}

void TForm1::showLookupPartner()
{
    const QString text =
        m_partner ? QStringLiteral("Kontrahent: ") + tools::partnerLine(*m_partner)
                  : QStringLiteral("Kontrahent: nie wybrano (wpisz początek kodu w polu obok "
                                   "pierwszego „Znajdz”)");
    PartnerLabel->setText(text);
    PartnerLabel->setToolTip(text);
}

void TForm1::wyszukajnamapie(const QString &address, const QString &label, const QString &infoHtml)
{
    LookupPartnerId = m_partner ? m_partner->id : QString();

    const QString path = tools::lookupFilePath();
    QFile::remove(path);
    const QString loader = writeMapScript(m_mapWindow->settings());
    const tools::AddressLookupPage page(
        loader, webmap::CompatScript::iconUrl(pageFolder(), QStringLiteral("kml/pal3/icon52.png")));
    const quint64 serial = m_lookupSerial + 1;
    tools::StaticMapExport::save(page.lines({address, label, infoHtml}, serial), path);
    m_lookupSerial = serial;

    m_lookupUrl = QUrl::fromLocalFile(path);
    showToolsPage(m_lookupUrl);
    QCoreApplication::processEvents();
}

bool TForm1::startLookupAndAdd(bool byWalk)
{
    // Taken now: the choice may change while events run below.
    const tools::ToolsPartner partner = *m_partner;
    LookupCounter = 1;
    m_watch->stop();
    const bool started = ui::guard([this, &partner, byWalk] {
        setWindowTitle(partner.address);
        QCoreApplication::processEvents();
        const tools::LookupTexts texts =
            tools::lookupAndAddTexts(edit6->text(), partner.code, partner.address);
        wyszukajnamapie(texts.address, texts.label, texts.infoHtml);
        LookupPartnerId = partner.id;
        m_lookupPartner = partner;
        m_lookupAddress = texts.address;
        m_lookupByWalk = byWalk;
        m_geocodeStatus.clear();
        m_pollSerial = m_lookupSerial;
        if (!byWalk)
            ToolsStatus->setText(QStringLiteral("Szukam adresu „%1” dla kontrahenta %2…")
                                     .arg(texts.address, partner.code));
        Timer1->start();
    });
    // A lookup that did not start leaves nothing to poll, and the buttons free.
    if (!started) {
        LookupCounter = 0;
        Timer1->stop();
    }
    return started;
}

void TForm1::Button7Click()
{
    if (LookupCounter > 0)
        return;
    QCoreApplication::processEvents();
    // A step of the automatic add may have started a lookup meanwhile.
    if (LookupCounter > 0 || plotBusyForTools())
        return;
    if (m_walk) {
        ToolsStatus->setText(QStringLiteral("Trwa automatyczne dodawanie; zatrzymaj je przyciskiem "
                                            "„Automatycznie dodaj (beta)”."));
        return;
    }
    if (!m_partner) {
        ui::ShowMessage(noPartnerText());
        return;
    }
    if (edit6->text().trimmed().isEmpty()) {
        ui::ShowMessage(QStringLiteral("Wpisz adres do wyszukania w polu obok przycisku "
                                       "„Znajdz i Dodaj”."));
        return;
    }
    startLookupAndAdd(false);
}

void TForm1::Button16Click()
{
    if (LookupCounter > 0)
        return;
    QCoreApplication::processEvents();
    if (LookupCounter > 0 || plotBusyForTools())
        return;
    if (!m_partner) {
        ui::ShowMessage(noPartnerText());
        return;
    }
    ui::guard([this] {
        // The chosen partner's own address, labelled with its code.
        const tools::LookupTexts texts =
            tools::partnerLookupTexts(m_partner->address, m_partner->code, m_partner->address);
        wyszukajnamapie(texts.address, texts.label, texts.infoHtml);
        m_lookupAddress = texts.address;
        m_watchTicks = 0;
        m_watch->start();
        ToolsStatus->setText(QStringLiteral("Szukam adresu „%1”…").arg(texts.address));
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
        m_lookupAddress = texts.address;
        m_watchTicks = 0;
        m_watch->start();
        ToolsStatus->setText(QStringLiteral("Szukam adresu „%1”…").arg(texts.address));
    });
}

std::optional<QString> TForm1::readLookupAnswer(quint64 serial)
{
    QWebEnginePage *page = m_toolsPage;
    if (!page || page->isLoading() || m_lookupUrl.isEmpty() || page->url() != m_lookupUrl)
        return std::nullopt;
    // The mark tells this lookup's page from an earlier one at the same address.
    const QString script =
        QStringLiteral("(function(){var m=document.querySelector('meta[name=\"%1\"]');"
                       "var e=document.getElementById('edit1');"
                       "var g=typeof GClientGeocoder==='function'?GClientGeocoder.lastStatus:'';"
                       "return [m?String(m.getAttribute('content')):'',"
                       "e&&typeof e.value==='string'?e.value:null,String(g||'')];})()")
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
    if (!*delivered || list.size() != 3 || list.at(0).toString() != QString::number(serial))
        return std::nullopt;
    m_geocodeStatus = list.at(2).toString();
    if (list.at(1).isNull())
        return std::nullopt;
    return list.at(1).toString();
}

namespace
{
// How a lookup that found nothing ended, by what its page last said.
tools::LookupOutcome givenUpOutcome(const QString &geocodeStatus)
{
    return geocodeStatus == QLatin1String("failed") || geocodeStatus == QLatin1String("pending")
               ? tools::LookupOutcome::Unreachable
               : tools::LookupOutcome::NotFound;
}
} // namespace

void TForm1::Timer1Timer()
{
    // Every tick counts, also one that comes while the previous read still
    // waits for the page: the lookup is given up after about eight seconds
    // however slowly the page answers. Such a tick does not read a second
    // time; the waiting read decides when it ends.
    ++LookupCounter;
    ProgressBar1->setValue(qMin(LookupCounter, ProgressBar1->maximum()));
    if (m_pollReading)
        return;
    const quint64 polled = m_pollSerial;
    // Nothing is read while a plot run has the browser and the shared query.
    if (!m_session.plotBusy()) {
        m_pollReading = true;
        const std::optional<QString> answer = readLookupAnswer(polled);
        m_pollReading = false;
        // Ended while the read waited.
        if (LookupCounter == 0 || m_pollSerial != polled)
            return;
        if (answer && *answer != tools::AddressLookupPage::waitingText()) {
            LookupCounter = 0;
            Timer1->stop();
            Edit13->setText(*answer);
            // A lookup started by hand stores only after the user says so.
            if (!m_lookupByWalk && !ask(QStringLiteral("Zapisać położenie dla kontrahenta %1?")
                                            .arg(m_lookupPartner.code))) {
                lookupEnded(tools::LookupOutcome::NotStored);
                return;
            }
            m_pointStored = false;
            Button10->click();
            lookupEnded(m_pointStored ? tools::LookupOutcome::Stored
                                      : tools::LookupOutcome::NotStored);
            return;
        }
    }
    if (LookupCounter > 8) {
        LookupCounter = 0;
        Timer1->stop();
        lookupEnded(givenUpOutcome(m_geocodeStatus));
    }
}

void TForm1::lookupEnded(tools::LookupOutcome outcome)
{
    const QString code = m_lookupPartner.code;
    QString text;
    switch (outcome) {
    case tools::LookupOutcome::Stored:
        text = QStringLiteral("Zapisano położenie kontrahenta %1: %2.").arg(code, Edit13->text());
        break;
    case tools::LookupOutcome::NotStored:
        text = QStringLiteral("Nie zapisano położenia kontrahenta %1.").arg(code);
        break;
    default:
        text = tools::lookupOutcomeText(outcome, m_lookupAddress);
        break;
    }
    ToolsStatus->setText(text);
    if (!m_lookupByWalk || !m_walk)
        return;
    m_lookupByWalk = false;
    m_walk->record(outcome);
    ToolsStatus->setText(QStringLiteral("Automatyczne dodawanie: %1 z %2 (%3): %4")
                             .arg(m_walk->position())
                             .arg(m_walk->total())
                             .arg(code, text));
    // The last partner's turn is over: the walk ends now, not at the next step.
    if (m_walk->position() >= m_walk->total())
        finishWalk(false);
}

void TForm1::watchTick()
{
    // The outcome of a "Znajdz" lookup, which is not polled: the page is
    // read as the poll reads it, and nothing is stored.
    if (m_pollReading || LookupCounter > 0) {
        if (LookupCounter > 0)
            m_watch->stop();
        return;
    }
    ++m_watchTicks;
    m_pollReading = true;
    const quint64 serial = m_lookupSerial;
    const std::optional<QString> answer = readLookupAnswer(serial);
    m_pollReading = false;
    if (!m_watch->isActive() || serial != m_lookupSerial)
        return;
    if (answer && *answer != tools::AddressLookupPage::waitingText()) {
        m_watch->stop();
        ToolsStatus->setText(
            QStringLiteral("Znaleziono adres „%1”: %2.").arg(m_lookupAddress, *answer));
        return;
    }
    if (m_watchTicks >= 8) {
        m_watch->stop();
        ToolsStatus->setText(
            tools::lookupOutcomeText(givenUpOutcome(m_geocodeStatus), m_lookupAddress));
    }
}

void TForm1::Button10Click()
{
    m_pointStored = ui::guard([this] {
        if (m_session.AttrIdN().isEmpty() || m_session.AttrIdE().isEmpty())
            m_session.ensureCoordinateAttributes();
        tools::storeLookedUpPoint(*Qinsert, m_session.AttrIdN(), m_session.AttrIdE(),
                                  LookupPartnerId, Edit13->text());
        // The list is read again on the partner it was on, so that the tab
        // and the automatic add go on from there.
        if (!m_session.plotBusy() && ADQuery1->active() &&
            tools::holdsLegacyPartnerList(*ADQuery1)) {
            const QString id = tools::currentListPartner(*ADQuery1)
                                   ? tools::currentListPartner(*ADQuery1)->id
                                   : QString();
            ADQuery1->refresh();
            tools::moveToPartner(*ADQuery1, id);
            ToolsSource->notifyChanged();
        }
    });
    if (m_pointStored && m_partner && m_partner->id == LookupPartnerId)
        m_partner->hasPosition = true;
}

void TForm1::Button5Click()
{
    if (m_walk) {
        finishWalk(true);
        return;
    }
    ui::guard([this] {
        if (plotBusyForTools())
            return;
        openToolsList();
        ADQuery1->setFilter(QStringLiteral("N is null"));
        ADQuery1->setFiltered(true);
        // Every partner of the filtered list once, in its order.
        QList<tools::ToolsPartner> partners;
        for (ADQuery1->first(); !ADQuery1->eof(); ADQuery1->next())
            if (const auto partner = tools::currentListPartner(*ADQuery1))
                partners << *partner;
        ADQuery1->first();
        m_walk = std::make_unique<tools::AutoAddWalk>(partners);
        ToolsStatus->setText(
            QStringLiteral("Automatyczne dodawanie: %1 kontrahentów bez położenia…")
                .arg(partners.size()));
        Timer2->start();
        // The first partner at once; the next ones at the steps.
        Timer2Timer();
    });
}

void TForm1::Timer2Timer()
{
    if (!m_walk) {
        Timer2->stop();
        return;
    }
    const bool ok = ui::guard([this] {
        // Each step waits for the previous lookup to end.
        if (m_session.plotBusy() || LookupCounter > 0 || m_walk->waitingForOutcome())
            return;
        tools::ToolsPartner details;
        const std::optional<tools::ToolsPartner> partner =
            m_walk->next([this, &details](const tools::ToolsPartner &p) {
                details = tools::readToolsPartner(*m_partnerQuery, p.id);
                return details.hasPosition;
            });
        if (!partner) {
            finishWalk(false);
            return;
        }
        openToolsList();
        tools::moveToPartner(*ADQuery1, partner->id);
        m_partner = *partner;
        m_partner->name = details.name;
        ToolsSource->notifyChanged();
        showLookupPartner();
        // Each partner is looked up at its own address; without one there is
        // nothing to ask the geocoder.
        edit6->setText(partner->address);
        if (partner->address.trimmed().isEmpty()) {
            m_lookupPartner = *partner;
            m_lookupAddress.clear();
            m_lookupByWalk = true;
            lookupEnded(tools::LookupOutcome::NotFound);
            return;
        }
        ToolsStatus->setText(QStringLiteral("Automatyczne dodawanie: %1 z %2 (%3)…")
                                 .arg(m_walk->position())
                                 .arg(m_walk->total())
                                 .arg(partner->code));
        if (!startLookupAndAdd(true)) {
            m_walk->record(tools::LookupOutcome::NotStored);
            finishWalk(true);
        }
    });
    if (!ok)
        finishWalk(true);
}

void TForm1::finishWalk(bool stopped)
{
    if (!m_walk)
        return;
    Timer2->stop();
    const QString summary = (stopped ? QStringLiteral("Automatyczne dodawanie przerwane. ")
                                     : QStringLiteral("Automatyczne dodawanie zakończone. ")) +
                            m_walk->summary();
    m_walk.reset();
    // A lookup of the walk still polled ends with it.
    if (m_lookupByWalk) {
        m_lookupByWalk = false;
        LookupCounter = 0;
        Timer1->stop();
    }
    ToolsStatus->setText(summary);
    // The filter goes with the walk (a plot run switches it off itself).
    if (m_session.plotBusy())
        return;
    ADQuery1->setFiltered(false);
    ui::guard([this] {
        if (ADQuery1->active() && tools::holdsLegacyPartnerList(*ADQuery1)) {
            if (m_partner)
                tools::moveToPartner(*ADQuery1, m_partner->id);
            ToolsSource->notifyChanged();
        }
    });
}

void TForm1::Button4Click()
{
    ui::guard([this] {
        if (plotBusyForTools())
            return;
        // After a plot run the shared query holds the run's text (or is
        // closed): the export reads the legacy partner list, with its filter.
        tools::openLegacyPartnerList(*ADQuery1);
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
        // The map fills the browser it is shown in, also before that has
        // been laid out; never smaller than a usable map.
        const QSize area = toolsBrowserSize();
        const tools::StaticMapPage page = tools::StaticMapExport(options).build(
            *ADQuery1, qMax(area.width(), 450), qMax(area.height(), 350));
        const QString path = tools::lookupFilePath();
        tools::StaticMapExport::save(page.lines, path);

        // Shown once the browser has loaded it (bounded by the page's wait limit).
        auto finished = std::make_shared<bool>(false);
        QEventLoop loop;
        QPointer<QEventLoop> loopRef(&loop);
        const QMetaObject::Connection done =
            connect(m_toolsPage, &QWebEnginePage::loadFinished, this, [finished, loopRef](bool) {
                *finished = true;
                if (loopRef)
                    loopRef->quit();
            });
        QTimer::singleShot(m_mapWindow->waitLimitMs(), &loop, &QEventLoop::quit);
        showToolsPage(QUrl::fromLocalFile(path));
        if (!*finished)
            loop.exec();
        disconnect(done);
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
