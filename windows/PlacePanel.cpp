/*
 * Runs the hand-placing window for one partner: it shows a review::HandPlacement, feeds it
 * geocoder answers and map clicks, and draws its candidates and proposed point on the web map
 * page. The constructor connects the address search, done through plot::CandidateSearch, to
 * m_placement, and turns on point picking on the page. The answerChanged and proposalChanged
 * signals of m_placement then redraw the status, list, point label and pins. endPicking is reached
 * from closeEvent or the destructor and undoes the picking once. save writes the proposal through
 * the session's connection and a provenance store, and emits placed when it succeeds.
 */
#include "windows/PlacePanel.h"

#include "db/Dataset.h"
#include "map/MapBridge.h"
#include "map/PageChannel.h"
#include "plot/CandidateSearch.h"
#include "session/Session.h"
#include "ui/Messages.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

PlacePanel::PlacePanel(session::Session &session, webmap::WebMapPage &page,
                       const review::Partner &partner, const QString &provenancePath,
                       QWidget *parent)
    : QDialog(parent), m_session(session), m_page(&page), m_provenancePath(provenancePath),
      m_placement(partner)
{
    setObjectName(QStringLiteral("PlacePanel"));
    setWindowTitle(QStringLiteral("Umieść kontrahenta %1").arg(partner.code));
    // Beside the map, which stays usable: a click on it proposes the point.
    setModal(false);
    // As a tool window, the panel stays above its parent.
    setWindowFlag(Qt::Tool);
    auto *layout = new QVBoxLayout(this);
    auto *who = new QLabel(this);
    who->setTextFormat(Qt::PlainText);
    who->setText(partner.code + QStringLiteral(" – ") + partner.name);
    layout->addWidget(who);

    auto *row = new QHBoxLayout;
    // The edit starts with the query the placement built from the partner.
    m_address = new QLineEdit(m_placement.query(), this);
    m_address->setObjectName(QStringLiteral("PlaceAddress"));
    m_search = new QPushButton(QStringLiteral("Szukaj"), this);
    m_search->setObjectName(QStringLiteral("PlaceSearch"));
    // With auto-default off, Enter in the address edit goes only through returnPressed and does
    // not also press a default button.
    m_search->setAutoDefault(false);
    row->addWidget(new QLabel(QStringLiteral("Adres:"), this));
    row->addWidget(m_address, 1);
    row->addWidget(m_search);
    layout->addLayout(row);

    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("PlaceCandidates"));
    // The list shows the placement's own candidate model, so a new answer refreshes it without
    // further code here.
    m_list->setModel(m_placement.candidates());
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setWordWrap(true);
    layout->addWidget(m_list, 1);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("PlaceStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    m_point = new QLabel(this);
    m_point->setObjectName(QStringLiteral("PlacePoint"));
    layout->addWidget(m_point);

    auto *buttons = new QDialogButtonBox(this);
    m_save = buttons->addButton(QStringLiteral("Zapisz"), QDialogButtonBox::AcceptRole);
    m_save->setObjectName(QStringLiteral("PlaceSave"));
    QPushButton *cancel =
        buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("PlaceCancel"));
    // Enter in the address asks again; it never stores.
    m_save->setAutoDefault(false);
    cancel->setAutoDefault(false);
    layout->addWidget(buttons);

    // The searcher is parented to the panel, so it is deleted with the panel.
    m_searcher = new plot::CandidateSearch(page, this);
    m_searcher->setIntervalMs(page.settings().geocodeIntervalMs);
    // qMax keeps the wait at no less than 1 ms when the setting is zero or negative.
    m_searcher->setWaitMs(qMax(page.settings().geocodeWaitMs, 1));

    connect(m_search, &QPushButton::clicked, this, &PlacePanel::search);
    connect(m_address, &QLineEdit::returnPressed, this, &PlacePanel::search);
    connect(m_searcher, &plot::CandidateSearch::answered, this,
            [this](review::CandidateAnswer answer, const QList<review::Candidate> &candidates) {
                m_placement.answered(answer, candidates);
            });
    connect(&m_placement, &review::HandPlacement::answerChanged, this, &PlacePanel::showAnswer);
    connect(&m_placement, &review::HandPlacement::proposalChanged, this, &PlacePanel::showProposal);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // The row check breaks a loop: showProposal sets the current index itself, and
                // choosing the same row again would emit proposalChanged and call showProposal
                // once more.
                if (current.isValid() && current.row() != m_placement.chosen())
                    m_placement.choose(current.row());
            });
    // Clicks reach the panel through the page bridge only while picking is on.
    connect(page.bridge(), &webmap::PageBridge::pointPickedOnMap, this,
            [this](double lat, double lng) {
                m_placement.pick({lat, lng});
            });
    // The panel closes only after a successful save; on failure it stays open with its proposal.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (save())
            close();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);

    // m_picking is set only after the script returns, so when the script fails, endPicking has
    // nothing to undo.
    ui::guard([&] {
        page.run(QStringLiteral("clearPlacing();setPointPicking(true)"));
        m_picking = true;
    });
    // These calls draw the starting state before any signal arrives.
    showAnswer();
    showProposal();
    resize(520, 360);
}

PlacePanel::~PlacePanel()
{
    // The destructor also ends picking, for a panel deleted without being closed.
    endPicking();
}

void PlacePanel::endPicking()
{
    // With WA_DeleteOnClose, both closeEvent and the destructor run this, and the flag makes the
    // second call do nothing.
    if (!m_picking)
        return;
    m_picking = false;
    if (m_searcher)
        m_searcher->cancel();
    // m_page is a QPointer, so it is null once the page object is gone.
    if (m_page) {
        try {
            m_page->run(QStringLiteral("setPointPicking(false);clearPlacing()"));
        } catch (const webmap::ScriptError &) {
            // The page is gone, and its marks with it.
        }
    }
}

void PlacePanel::closeEvent(QCloseEvent *event)
{
    endPicking();
    QDialog::closeEvent(event);
}

void PlacePanel::search()
{
    // simplified() trims the text and collapses inner runs of spaces, so "  Rynek   1 " becomes
    // "Rynek 1" and a text of only spaces counts as empty.
    const QString text = m_address->text().simplified();
    if (text.isEmpty()) {
        m_status->setText(QStringLiteral("Wpisz adres albo wskaż miejsce na mapie."));
        return;
    }
    if (m_session.plotBusy()) {
        m_status->setText(QStringLiteral("Poczekaj na koniec nanoszenia."));
        return;
    }
    // A question already out is left to finish, without a message.
    if (m_searcher->busy())
        return;
    m_placement.setQuery(text);
    // The answer never comes at once: the question is only started here. A
    // question that cannot start (the page is gone) is a failure, so that
    // "Szukaj" does not stay disabled.
    const bool started = m_searcher->ask(text);
    m_placement.asking();
    if (!started)
        m_placement.answered(review::CandidateAnswer::Failed, {});
}

void PlacePanel::showAnswer()
{
    m_status->setText(m_placement.answerText());
    // Searching is disabled while an answer is awaited and enabled again for any other state.
    m_search->setEnabled(m_placement.answer() != review::CandidateAnswer::Asking);
    if (!m_page)
        return;
    // The second script argument is the panel's frame width plus 40 px: a frame 520 px wide gives
    // 560.
    ui::guard([&] {
        QStringList points;
        for (const review::Candidate &c : m_placement.candidates()->candidates())
            points << QStringLiteral("[%1,%2]")
                          .arg(c.position.latitude, 0, 'f', 7)
                          .arg(c.position.longitude, 0, 'f', 7);
        // Numbers only: the places' names stay in the list.
        // The panel stands on the right of the map (ReviewController).
        m_page->run(QStringLiteral("showPlacingCandidates([%1],%2)")
                        .arg(points.join(u','))
                        .arg(frameGeometry().width() + 40));
    });
    // The candidates' pins replace every mark: a point picked meanwhile
    // comes back.
    if (m_placement.proposal())
        showProposal();
}

void PlacePanel::showProposal()
{
    const std::optional<review::LatLon> p = m_placement.proposal();
    m_save->setEnabled(p.has_value());
    if (!p) {
        m_point->setText(QStringLiteral("Nie wskazano jeszcze miejsca."));
        return;
    }
    const QString at = QStringLiteral("%1, %2").arg(QString::number(p->latitude, 'f', 6),
                                                    QString::number(p->longitude, 'f', 6));
    m_point->setText(
        m_placement.chosen() >= 0
            ? QStringLiteral("Wybrane miejsce %1: %2").arg(m_placement.chosen() + 1).arg(at)
            : QStringLiteral("Wskazane na mapie: %1").arg(at));
    // When the point was picked on the map, chosen() is below zero, the index is invalid and the
    // list selection is cleared.
    const QModelIndex row = m_placement.candidates()->index(m_placement.chosen(), 0);
    if (row.isValid())
        m_list->setCurrentIndex(row);
    else
        m_list->clearSelection();
    // The page gets 7 decimals while the label shows 6.
    if (m_page)
        ui::guard([&] {
            m_page->run(QStringLiteral("showPlacingProposal(%1,%2)")
                            .arg(QString::number(p->latitude, 'f', 7),
                                 QString::number(p->longitude, 'f', 7)));
        });
}

bool PlacePanel::save()
{
    if (!m_placement.proposal())
        return false;
    if (m_session.plotBusy()) {
        ui::ShowMessage(QStringLiteral("Poczekaj na koniec nanoszenia."));
        return false;
    }
    bool saved = false;
    ui::guard([&] {
        // The coordinate attributes are ensured when either of their ids is still empty.
        if (m_session.AttrIdN().isEmpty() || m_session.AttrIdE().isEmpty())
            m_session.ensureCoordinateAttributes();
        db::Dataset query(m_session.ADConnection1());
        review::ProvenanceStore store(m_provenancePath,
                                      review::DatabaseKey::of(*m_session.ADConnection1()));
        bool recorded = false;
        // recorded reports whether the origin was written to the store; a position saved without
        // it brings a message naming the partner's code and the store's file.
        saved = m_placement.save(query, m_session.AttrIdN(), m_session.AttrIdE(), store, &recorded);
        if (saved && !recorded)
            ui::ShowMessage(review::originNotKeptText(m_placement.partner().code,
                                                      QDir::toNativeSeparators(m_provenancePath)));
    });
    // placed is emitted only after the guarded block, and only when the position was stored.
    if (saved)
        emit placed(m_placement.partner());
    return saved;
}
