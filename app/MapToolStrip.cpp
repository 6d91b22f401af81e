/*
 * The slim strip above the map: one checkable button per partner kind shows or hides those pins,
 * and a search field with a completion list brings a placed partner into view. After a plot run,
 * refreshAfterRun places the page's queued markers, rebuilds the partner directory from the run's
 * rows and the page's marker positions, and publishes per-kind counts through countsChanged.
 * Toggles and refreshes do nothing until setMapPage has given a page, and showTyped stops just
 * short of the map; m_page is a QPointer, so a destroyed page reads as null.
 */
#include "app/MapToolStrip.h"

#include "db/Dataset.h"
#include "map/MapBridge.h"
#include "session/Session.h"
#include "ui/Messages.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QToolButton>

namespace
{
// The legend text and the SVG name under :/app/images for one marker code; kindLooks is indexed by
// that code.
struct KindLook {
    const char *text;
    const char *picture;
};
// By marker code, as the legend names them.
const KindLook kindLooks[webmap::partnerKindCount] = {
    {"Odbiorcy", "marker_red"},
    {"Konkurencja", "marker_orange"},
    {"Konkurencja/Odbiorca", "marker_blue"},
};

// Gives an empty list when there is no shared query, its SQL is empty, or the result lacks the
// knT_kod or ikona column; otherwise one entry per row, in the field order ID, code, acronym,
// icon, N, E.
QList<webmap::PlotRowEntry> readRows(session::Session &session)
{
    QList<webmap::PlotRowEntry> rows;
    db::Dataset *shared = session.ADQuery1();
    if (!shared || shared->sql().isEmpty())
        return rows;
    // A query of its own over the same text: the stored positions of the
    // partners found during the run are read back, and the shared query's
    // cursor is left alone.
    db::Dataset q(session.ADConnection1());
    q.setSql(shared->sql());
    q.open();
    if (!q.hasField(QStringLiteral("knT_kod")) || !q.hasField(QStringLiteral("ikona")))
        return rows;
    for (q.first(); !q.eof(); q.next()) {
        rows.append({q.fieldByName(QStringLiteral("ID")), q.fieldByName(QStringLiteral("knT_kod")),
                     q.fieldByName(QStringLiteral("knT_akronim")),
                     q.fieldByName(QStringLiteral("ikona")), q.fieldByName(QStringLiteral("KVX_N")),
                     q.fieldByName(QStringLiteral("KVX_E"))});
    }
    return rows;
}
} // namespace

MapToolStrip::MapToolStrip(session::Session &session, QWidget *parent)
    : QFrame(parent), m_session(session)
{
    setObjectName(QStringLiteral("MapToolStrip"));
    setFrameStyle(QFrame::NoFrame);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(6);
    auto *showLabel = new QLabel(QStringLiteral("Pokaż:"), this);
    row->addWidget(showLabel);
    // Every button starts checked, matching a map with all kinds shown; the lambda captures `code`
    // by value so each button reports its own kind.
    for (int code = 0; code < webmap::partnerKindCount; ++code) {
        auto *b = new QToolButton(this);
        b->setObjectName(QStringLiteral("MapKind%1").arg(code));
        b->setText(QString::fromUtf8(kindLooks[code].text));
        b->setIcon(QIcon(
            QStringLiteral(":/app/images/%1.svg").arg(QLatin1String(kindLooks[code].picture))));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setCheckable(true);
        b->setChecked(true);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setToolTip(QStringLiteral("Pokaż lub ukryj te pinezki na mapie"));
        connect(b, &QToolButton::toggled, this, [this, code](bool on) { kindToggled(code, on); });
        row->addWidget(b);
        m_kinds[code] = b;
    }
    row->addSpacing(16);
    auto *findLabel = new QLabel(QStringLiteral("&Znajdź na mapie:"), this);
    row->addWidget(findLabel);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("MapSearch"));
    m_search->setPlaceholderText(QStringLiteral("kod lub nazwa kontrahenta"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumWidth(220);
    findLabel->setBuddy(m_search);
    m_completions = new QStringListModel(this);
    m_completer = new QCompleter(m_completions, this);
    // The list is chosen here (prefix of code or name); the completer only shows it.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_search->setCompleter(m_completer);
    connect(m_search, &QLineEdit::textEdited, this, &MapToolStrip::updateCompletions);
    connect(m_search, &QLineEdit::returnPressed, this, &MapToolStrip::showTyped);
    connect(m_completer, qOverload<const QString &>(&QCompleter::activated), this,
            [this](const QString &text) {
                m_search->setText(text);
                showTyped();
            });
    row->addWidget(m_search, 1);
    m_show = new QPushButton(QStringLiteral("Pokaż"), this);
    m_show->setObjectName(QStringLiteral("MapSearchShow"));
    m_show->setToolTip(QStringLiteral("Pokaż kontrahenta na mapie"));
    connect(m_show, &QPushButton::clicked, this, &MapToolStrip::showTyped);
    row->addWidget(m_show);
    row->addStretch(0);
    // Fixing the height to the laid-out hint keeps the strip from growing when the map area is
    // resized.
    setFixedHeight(sizeHint().height());
}

void MapToolStrip::setMapPage(webmap::WebMapPage *page)
{
    m_page = page;
}

void MapToolStrip::setCounts(const webmap::KindCounts &counts)
{
    m_counts = counts;
    emit countsChanged(counts);
}

void MapToolStrip::kindToggled(int code, bool on)
{
    ui::guard([&] {
        if (!m_page)
            return;
        webmap::MapTools tools(m_page);
        // setKindShown returns the counts after the change, which are stored and emitted.
        setCounts(tools.setKindShown(code, on));
    });
}

void MapToolStrip::refreshAfterRun()
{
    ui::guard([&] {
        if (!m_page)
            return;
        webmap::MapTools tools(m_page);
        // Queued markers are placed first so that markerPositions, read next, already includes
        // them.
        m_page->placeQueuedMarkers();
        // The directory pairs each row with its marker position; a row without a marker keeps a
        // negative markerIndex, which showTyped reports.
        m_directory.build(readRows(m_session), tools.markerPositions());
        setCounts(tools.kindCounts());
    });
}

void MapToolStrip::updateCompletions(const QString &text)
{
    QStringList shown;
    for (const webmap::MapPartner &p : m_directory.matching(text))
        shown.append(webmap::PartnerDirectory::displayText(p));
    // An empty match list leaves the popup closed, and no popup opens for it.
    m_completions->setStringList(shown);
    if (!shown.isEmpty())
        m_completer->complete();
}

void MapToolStrip::showTyped()
{
    ui::guard([&] {
        const QString text = m_search->text().trimmed();
        if (text.isEmpty())
            return;
        // Three outcomes: no match (message), a match without a marker (message with its code), or
        // a placed marker shown.
        const webmap::MapPartner *p = m_directory.find(text);
        if (!p) {
            ui::ShowMessage(QStringLiteral("Nie znaleziono kontrahenta „%1” wśród "
                                           "kontrahentów naniesionych na mapę.")
                                .arg(text));
            return;
        }
        if (p->markerIndex < 0) {
            ui::ShowMessage(QStringLiteral("Kontrahent %1 nie jest naniesiony na mapę (brak "
                                           "współrzędnych).")
                                .arg(p->code));
            return;
        }
        // Both messages above are shown even when no page is set; only the map step needs m_page.
        if (!m_page)
            return;
        // Checking a hidden kind's button emits toggled, so kindToggled shows those pins again
        // before showMarker opens this one.
        if (!m_kinds[p->kind]->isChecked())
            m_kinds[p->kind]->setChecked(true); // its pins are shown again
        webmap::MapTools(m_page).showMarker(p->markerIndex);
    });
}
