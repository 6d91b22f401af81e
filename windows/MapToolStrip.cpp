/*
 * Builds the map's two-row tool strip and ties it to a webmap::WebMapPage: kind toggles, search
 * with completion, heat-map and correction switches, export, area selection for the route,
 * colouring by a field with a value legend, and the partner list beside the map. The page comes in
 * through setMapPage; it is queried with evaluate, which returns an answer, or sent scripts with
 * run, which is not waited for. m_directory, rebuilt by refreshAfterRun after each run, maps
 * marker indexes, codes and ids to partners and their positions. Colour fields and values are read
 * on worker threads over a twin connection, with a serial so a stale answer is dropped. Pin
 * corrections go to the database through m_log and are mirrored in m_moves for undo; both are
 * cleared when a run brings new markers.
 */
#include "windows/MapToolStrip.h"
#include "windows/MapPartnersPanel.h"
#include "windows/NearbyDialog.h"
#include "windows/Placement.h"

#include "db/Dataset.h"
#include "db/Statements.h"
#include "map/MapBridge.h"
#include "map/PageChannel.h"
#include "review/Provenance.h"
#include "session/Session.h"
#include "tools/ExportFile.h"
#include "tools/ExportMap.h"
#include "ui/Messages.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QCursor>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStringListModel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace
{
// A kind's button text and the name of its marker picture under :/windows/images. Entry k belongs
// to marker code k, for 0 up to partnerKindCount - 1.
struct KindLook {
    const char *text;
    const char *picture;
};
// By marker code, as the legend names them.
const char *const kindTips[webmap::partnerKindCount] = {"odbiorcy", "konkurencja",
                                                        "konkurencja i odbiorca"};
// In the same order as kindTips, so one code indexes both the button's look and its tooltip.
const KindLook kindLooks[webmap::partnerKindCount] = {
    {"Odbiorcy", "marker_red"},
    {"Konkurencja", "marker_orange"},
    {"Obie", "marker_blue"},
};

// The toggles of the strip look pressed when on and faded when off, not
// only framed differently.
const char *const toggleStyle =
    "QToolButton[zkToggle=\"true\"], QToolButton[zkSwitch=\"true\"] { padding: 2px 5px;"
    " border: 1px solid transparent; border-radius: 3px; }"
    "QToolButton[zkToggle=\"true\"]:checked, QToolButton[zkSwitch=\"true\"]:checked {"
    " background: #cfe2ff; border: 1px solid #3d7bd9; color: #0b2a5b; }"
    "QToolButton[zkToggle=\"true\"]:!checked { color: #8c8c8c; }"
    "QToolButton[zkToggle=\"true\"]:!checked:hover, QToolButton[zkSwitch=\"true\"]:!checked:hover"
    " { border: 1px solid #b8b8b8; }";

// A picture for a toggle's icon: as it is when on, pale and grey when off.
QIcon toggleIcon(const QPixmap &on)
{
    // Converted to ARGB32 so that pixel() and setPixel() carry each pixel's own alpha.
    QImage off = on.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < off.height(); ++y)
        for (int x = 0; x < off.width(); ++x) {
            const QRgb p = off.pixel(x, y);
            const int g = qGray(p);
            // Each pixel becomes its grey at 35% of its alpha: a fully opaque pixel gets alpha
            // 255*35/100 = 89, and a transparent one stays transparent.
            off.setPixel(x, y, qRgba(g, g, g, qAlpha(p) * 35 / 100));
        }
    QIcon icon;
    // QIcon's On and Off states follow the checked state of a checkable button, so an unchecked
    // toggle shows the faded picture.
    icon.addPixmap(on, QIcon::Normal, QIcon::On);
    icon.addPixmap(QPixmap::fromImage(off), QIcon::Normal, QIcon::Off);
    return icon;
}

QPixmap swatch(const QColor &colour)
{
    // A 14x14 transparent pixmap holding a 12-pixel circle inset by one pixel, filled with the
    // colour and outlined in a darker shade of it.
    QPixmap p(14, 14);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colour.darker(150));
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(1, 1, 12, 12));
    return p;
}

// The result of a worker read: the data, or the error text that readOnTwin fills from an
// exception.
struct FieldsRead {
    QList<mapview::ColourField> fields;
    QString error;
};
struct ValuesRead {
    QHash<QString, QString> values;
    QString error;
};

// Reading runs on a connection of its own, a twin of the program's, so a
// slow server does not hold up the window.
template <typename Result, typename Work>
Result readOnTwin(const mapview::ConnectionTwin &twin, Work work)
{
    // Result is default-constructed, so after an exception the data stays empty and only error is
    // set; callers test error, not the data.
    Result result;
    try {
        // A connection opened on the worker thread and set up from the twin. It lives only for
        // this read and is closed when the try block ends.
        db::Connection connection;
        twin.applyTo(connection);
        work(connection, result);
    } catch (const std::exception &e) {
        result.error = QString::fromUtf8(e.what());
    }
    return result;
}

} // namespace

MapToolStrip::MapToolStrip(session::Session &session, QWidget *parent)
    : QFrame(parent), m_session(session)
{
    setObjectName(QStringLiteral("MapToolStrip"));
    setFrameStyle(QFrame::NoFrame);
    // The style sheet keys on the zkToggle and zkSwitch properties set on the buttons below. Both
    // look pressed when checked, but only zkToggle buttons turn grey when off.
    setStyleSheet(QString::fromLatin1(toggleStyle));
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 3, 6, 3);
    rows->setSpacing(3);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    rows->addLayout(row);
    auto *showLabel = new QLabel(QStringLiteral("Widoczni:"), this);
    row->addWidget(showLabel);
    // One checkable button per marker kind, all on at start. m_kinds[code] is read back by
    // partnerShown, showTyped, showPartnerCode and exportShown.
    for (int code = 0; code < webmap::partnerKindCount; ++code) {
        auto *b = new QToolButton(this);
        b->setObjectName(QStringLiteral("MapKind%1").arg(code));
        b->setText(QString::fromUtf8(kindLooks[code].text));
        b->setProperty("zkToggle", true);
        b->setIcon(toggleIcon(QIcon(QStringLiteral(":/windows/images/%1.svg")
                                        .arg(QLatin1String(kindLooks[code].picture)))
                                  .pixmap(QSize(16, 16))));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setCheckable(true);
        b->setChecked(true);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setToolTip(
            QStringLiteral("Pokaż lub ukryj pinezki: %1").arg(QString::fromUtf8(kindTips[code])));
        // The code is captured by value, so each button reports its own kind.
        connect(b, &QToolButton::toggled, this, [this, code](bool on) { kindToggled(code, on); });
        row->addWidget(b);
        m_kinds[code] = b;
    }
    row->addSpacing(10);
    auto *findLabel = new QLabel(QStringLiteral("&Znajdź:"), this);
    row->addWidget(findLabel);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("MapSearch"));
    m_search->setPlaceholderText(QStringLiteral("kod lub nazwa kontrahenta"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumWidth(150);
    findLabel->setBuddy(m_search);
    m_completions = new QStringListModel(this);
    m_completer = new QCompleter(m_completions, this);
    // The list is chosen here (prefix of code or name); the completer only shows it.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_search->setCompleter(m_completer);
    // textEdited, not textChanged: only typing rebuilds the list, while setText from a chosen
    // completion does not start a new search.
    connect(m_search, &QLineEdit::textEdited, this, &MapToolStrip::updateCompletions);
    connect(m_search, &QLineEdit::returnPressed, this, &MapToolStrip::showTyped);
    // Choosing a completion puts its text in the edit and shows that partner, just as Enter would.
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
    m_addRoute = new QToolButton(this);
    m_addRoute->setObjectName(QStringLiteral("MapSearchAddRoute"));
    m_addRoute->setText(QStringLiteral("Do trasy"));
    m_addRoute->setAutoRaise(true);
    m_addRoute->setFocusPolicy(Qt::StrongFocus);
    m_addRoute->setToolTip(QStringLiteral("Dodaj wpisanego kontrahenta do trasy wizyt"));
    connect(m_addRoute, &QToolButton::clicked, this, &MapToolStrip::addTypedToRoute);
    row->addWidget(m_addRoute);
    row->addSpacing(10);
    m_heat = new QToolButton(this);
    m_heat->setObjectName(QStringLiteral("MapHeat"));
    m_heat->setText(QStringLiteral("Gęstość"));
    m_heat->setCheckable(true);
    m_heat->setProperty("zkSwitch", true);
    m_heat->setAutoRaise(true);
    m_heat->setFocusPolicy(Qt::StrongFocus);
    m_heat->setToolTip(QStringLiteral("Mapa cieplna odbiorców pokazanych rodzajów"));
    connect(m_heat, &QToolButton::toggled, this, &MapToolStrip::heatToggled);
    row->addWidget(m_heat);
    m_correct = new QToolButton(this);
    m_correct->setObjectName(QStringLiteral("MapCorrection"));
    m_correct->setText(QStringLiteral("Korekta"));
    m_correct->setCheckable(true);
    m_correct->setProperty("zkSwitch", true);
    m_correct->setAutoRaise(true);
    m_correct->setFocusPolicy(Qt::StrongFocus);
    m_correct->setToolTip(
        QStringLiteral("Korekta położenia: pinezki kontrahentów można przeciągnąć na "
                       "właściwe miejsce"));
    connect(m_correct, &QToolButton::toggled, this, &MapToolStrip::correctionToggled);
    row->addWidget(m_correct);
    m_undo = new QToolButton(this);
    m_undo->setObjectName(QStringLiteral("MapCorrectionUndo"));
    m_undo->setText(QStringLiteral("Cofnij"));
    m_undo->setAutoRaise(true);
    m_undo->setFocusPolicy(Qt::StrongFocus);
    // Starts disabled; updateUndo enables it once a correction can be undone.
    m_undo->setEnabled(false);
    connect(m_undo, &QToolButton::clicked, this, &MapToolStrip::undoCorrection);
    row->addWidget(m_undo);
    row->addSpacing(10);
    m_export = new QToolButton(this);
    m_export->setObjectName(QStringLiteral("MapExport"));
    m_export->setText(QStringLiteral("Eksport…"));
    m_export->setAutoRaise(true);
    m_export->setFocusPolicy(Qt::StrongFocus);
    m_export->setToolTip(
        QStringLiteral("Zapisz pokazane pinezki: CSV, GeoJSON, KML albo mapa HTML"));
    connect(m_export, &QToolButton::clicked, this, &MapToolStrip::exportClicked);
    row->addWidget(m_export);
    m_route = new QToolButton(this);
    m_route->setObjectName(QStringLiteral("MapRoute"));
    m_route->setText(QStringLiteral("Trasa"));
    m_route->setCheckable(true);
    m_route->setAutoRaise(true);
    m_route->setFocusPolicy(Qt::StrongFocus);
    m_route->setToolTip(QStringLiteral("Pokaż albo ukryj panel trasy wizyt"));
    m_select = new QToolButton(this);
    m_select->setObjectName(QStringLiteral("MapSelect"));
    m_select->setText(QStringLiteral("Zaznacz"));
    m_select->setCheckable(true);
    m_select->setAutoRaise(true);
    m_select->setFocusPolicy(Qt::StrongFocus);
    // InstantPopup: a click opens the menu of shapes. startSelection checks the button, and
    // shapeSelected unchecks it when the page reports the shape.
    m_select->setPopupMode(QToolButton::InstantPopup);
    m_select->setToolTip(QStringLiteral("Dodaj do trasy pinezki z obszaru zaznaczonego na mapie "
                                        "(Esc przerywa)"));
    auto *selectMenu = new QMenu(m_select);
    selectMenu->addAction(QStringLiteral("Prostokąt"), this,
                          [this] { startSelection(QStringLiteral("rect")); });
    selectMenu->addAction(QStringLiteral("Odręcznie (lasso)"), this,
                          [this] { startSelection(QStringLiteral("lasso")); });
    m_select->setMenu(selectMenu);
    m_territories = new QToolButton(this);
    m_territories->setObjectName(QStringLiteral("MapTerritories"));
    m_territories->setText(QStringLiteral("Obszary…"));
    m_territories->setAutoRaise(true);
    m_territories->setFocusPolicy(Qt::StrongFocus);
    m_territories->setToolTip(
        QStringLiteral("Obszary sprzedaży: kontrahenci w każdym obszarze, rysowanie obszarów"));
    connect(m_territories, &QToolButton::clicked, this, &MapToolStrip::territoriesRequested);
    m_review = new QToolButton(this);
    m_review->setObjectName(QStringLiteral("MapReview"));
    m_review->setAutoRaise(true);
    m_review->setFocusPolicy(Qt::StrongFocus);
    m_review->setToolTip(QStringLiteral("Położenia do sprawdzenia: adres zmieniony, daleko od "
                                        "miejscowości, wspólny punkt, przybliżone, poza krajem"));
    connect(m_review, &QToolButton::clicked, this, &MapToolStrip::reviewRequested);
    // Gives the review button its initial caption with a zero count.
    setReviewCount(0);
    row->addStretch(0);

    // The second row: what the pins are coloured by, the values with their
    // colours and counts (each a toggle), the list beside the map, and the
    // route, areas and review buttons.
    auto *second = new QHBoxLayout;
    second->setSpacing(6);
    rows->addLayout(second);
    buildColouring(second);
    second->addStretch(1);
    // The legend of the values lies over the map, beside the kinds' legend
    // (the window places it): up to eleven values do not fit in a row.
    m_valueRow = new QGroupBox(parent ? parent : this);
    m_valueRow->setObjectName(QStringLiteral("MapColourLegend"));
    m_valueLayout = new QVBoxLayout(m_valueRow);
    m_valueLayout->setContentsMargins(6, 4, 6, 6);
    m_valueLayout->setSpacing(0);
    m_valueRow->hide();
    m_list = new QToolButton(this);
    m_list->setObjectName(QStringLiteral("MapList"));
    m_list->setText(QStringLiteral("Lista kontrahentów"));
    m_list->setCheckable(true);
    m_list->setProperty("zkSwitch", true);
    m_list->setAutoRaise(true);
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->setToolTip(QStringLiteral("Lista kontrahentów widocznych na mapie, obok mapy"));
    connect(m_list, &QToolButton::toggled, this, &MapToolStrip::listToggled);
    second->addWidget(m_list);
    // The route, the areas and the review: each opens a panel or a list of
    // its own, so they stand in the second row, where the first row's
    // search edit keeps its room at the window's least width.
    second->addSpacing(10);
    second->addWidget(m_route);
    second->addWidget(m_select);
    second->addWidget(m_territories);
    second->addWidget(m_review);
    // The default asker is a context menu holding the nearby action plus whatever extendMapMenu
    // adds. It returns false unless that action is picked and the dialog accepted, and it
    // remembers the radius to offer the next time.
    askRadius = [this](double lat, double lng, double *km) {
        QMenu menu(this);
        QAction *nearby = menu.addAction(QStringLiteral("Kontrahenci w promieniu…"));
        if (extendMapMenu)
            extendMapMenu(menu, lat, lng);
        if (menu.exec(QCursor::pos()) != nearby)
            return false;
        bool ok = false;
        // The label sets the dialog's width, wide enough for its caption.
        QInputDialog dialog(window());
        dialog.setWindowTitle(QStringLiteral("Kontrahenci w promieniu"));
        dialog.setLabelText(QStringLiteral("Promień okręgu wokół wskazanego punktu [km]:"));
        dialog.setInputMode(QInputDialog::DoubleInput);
        // Radius from 0.1 to 20000 km, with one decimal.
        dialog.setDoubleRange(0.1, 20000);
        dialog.setDoubleDecimals(1);
        dialog.setDoubleValue(m_lastRadiusKm);
        ok = dialog.exec() == QDialog::Accepted;
        const double value = dialog.doubleValue();
        if (ok) {
            *km = value;
            m_lastRadiusKm = value;
        }
        return ok;
    };
    // The default is a one-item menu at the cursor; the answer is true only when that item is
    // chosen.
    askAddToRoute = [this](const webmap::MapPartner &partner) {
        QMenu menu(this);
        QAction *add = menu.addAction(QStringLiteral("Dodaj do trasy"));
        add->setToolTip(partner.code);
        return menu.exec(QCursor::pos()) == add;
    };
    showNearby = [this](const QList<webmap::NearbyPartner> &list, double km) {
        showNearbyWindow(list, km);
    };
    // A yes/no question with No as the default button, so Enter declines.
    ask = [this](const QString &question) {
        return QMessageBox::question(window(), ui::applicationTitle(), question,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    // Fixes the strip's height once both rows are built.
    updateHeight();
}

void MapToolStrip::updateHeight()
{
    // The layout is activated first so that sizeHint reflects the current contents.
    layout()->activate();
    const int h = sizeHint().height();
    // Acts only on a real change, so heightChanged is not emitted needlessly. setFixedHeight sets
    // both minimum and maximum, which is why the minimum is compared too.
    if (h != height() || minimumHeight() != h) {
        setFixedHeight(h);
        emit heightChanged();
    }
}

void MapToolStrip::buildColouring(QHBoxLayout *row)
{
    auto *label = new QLabel(QStringLiteral("&Koloruj według:"), this);
    row->addWidget(label);
    m_colourBy = new QComboBox(this);
    m_colourBy->setObjectName(QStringLiteral("MapColourBy"));
    m_colourBy->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_colourBy->setMaximumWidth(220);
    m_colourBy->setToolTip(QStringLiteral("Kolory pinezek: rodzaj kontrahenta, grupa, miasto "
                                          "albo atrybut kontrahenta"));
    m_colourBy->addItem(QStringLiteral("Rodzaj"));
    // m_fields runs parallel to the combo's items: item i of the combo is m_fields[i]. Entry 0 is
    // the kind colouring, which needs no database read.
    m_fields = {{mapview::FieldKind::Kind, {}, {}, QStringLiteral("Rodzaj")}};
    label->setBuddy(m_colourBy);
    // activated, not currentIndexChanged: only the user's choice starts a read, not the rebuild of
    // the list in loadColourFields.
    connect(m_colourBy, qOverload<int>(&QComboBox::activated), this,
            &MapToolStrip::colourChoiceMade);
    row->addWidget(m_colourBy);
    m_colourNote = new QLabel(this);
    m_colourNote->setObjectName(QStringLiteral("MapColourNote"));
    m_colourNote->hide();
    row->addWidget(m_colourNote);
}

void MapToolStrip::loadColourFields()
{
    // The twin is taken on the GUI thread; only this copy goes to the worker, which opens its own
    // connection from it.
    const mapview::ConnectionTwin twin = mapview::ConnectionTwin::of(*m_session.ADConnection1());
    auto *watcher = new QFutureWatcher<FieldsRead>(this);
    // m_reading counts reads in flight; each finished handler lowers it again.
    ++m_reading;
    connect(watcher, &QFutureWatcher<FieldsRead>::finished, this, [this, watcher] {
        // deleteLater, because the watcher is still emitting finished while this runs.
        watcher->deleteLater();
        --m_reading;
        const FieldsRead read = watcher->result();
        if (!read.error.isEmpty())
            return; // the choice keeps what it offered; the kinds always work
        // After the list is rebuilt, the current choice is found again by its text.
        const QString current = m_colourBy->currentText();
        m_fields = read.fields;
        m_colourBy->clear();
        for (const mapview::ColourField &f : std::as_const(m_fields))
            m_colourBy->addItem(f.label);
        // If the earlier field is still offered at index 2, it is selected and its values are read
        // again for the new markers. At index 0 it is the kind colouring, which needs nothing. If
        // it is gone, the combo goes back to index 0 and the pins return to the kind colours.
        const int again = m_colourBy->findText(current);
        m_colourBy->setCurrentIndex(again < 0 ? 0 : again);
        if (again > 0)
            colourChoiceMade(); // the new run's pins take the colours again
        else if (again < 0)
            colourBy(m_fields.value(0), {});
    });
    // The twin is captured by value, so the worker owns its copy.
    watcher->setFuture(QtConcurrent::run([twin] {
        return readOnTwin<FieldsRead>(
            twin, [](db::Connection &c, FieldsRead &r) { r.fields = mapview::colourFields(c); });
    }));
}

void MapToolStrip::colourChoiceMade()
{
    // The serial marks this request, and a later choice raises it. If field A is chosen (serial 5)
    // and then B (serial 6), A's handler sees 5 != 6 and returns, so only B's values are applied.
    const int serial = ++m_colourSerial;
    const mapview::ColourField field = m_fields.value(m_colourBy->currentIndex());
    // The kind colouring needs no read and applies at once.
    if (field.kind == mapview::FieldKind::Kind) {
        colourBy(field, {});
        return;
    }
    m_colourNote->setText(QStringLiteral("wczytywanie…"));
    m_colourNote->show();
    const mapview::ConnectionTwin twin = mapview::ConnectionTwin::of(*m_session.ADConnection1());
    auto *watcher = new QFutureWatcher<ValuesRead>(this);
    ++m_reading;
    // field is captured by value, so the handler still has the label and code if m_fields is
    // rebuilt meanwhile.
    connect(watcher, &QFutureWatcher<ValuesRead>::finished, this, [this, watcher, serial, field] {
        watcher->deleteLater();
        --m_reading;
        if (serial != m_colourSerial)
            return; // another choice came since
        m_colourNote->hide();
        const ValuesRead read = watcher->result();
        if (!read.error.isEmpty()) {
            ui::ShowMessage(QStringLiteral("Nie udało się odczytać wartości „%1”: %2")
                                .arg(field.label, read.error));
            // A failed read sends the choice back to the kinds, so the combo and the pins agree.
            m_colourBy->setCurrentIndex(0);
            colourBy(m_fields.value(0), {});
            return;
        }
        colourBy(field, read.values);
    });
    watcher->setFuture(QtConcurrent::run([twin, field] {
        // The inner lambda takes field by reference; it runs to the end inside readOnTwin, while
        // the outer lambda's copy is still alive.
        return readOnTwin<ValuesRead>(twin, [&field](db::Connection &c, ValuesRead &r) {
            r.values = mapview::fieldValues(c, field);
        });
    }));
}

void MapToolStrip::colourBy(const mapview::ColourField &field,
                            const QHash<QString, QString> &values)
{
    ui::guard([&] {
        // The kind colouring empties the scheme. Any other field builds value classes from each of
        // the m_markerCount markers' values, looked up through the directory's partners.
        if (field.kind == mapview::FieldKind::Kind)
            m_scheme.clear();
        else
            m_scheme.build(
                mapview::ColourScheme::markerValues(m_directory.partners(), m_markerCount, values));
        QList<int> counts;
        if (m_page) {
            // The page applies the scheme and answers with one count per class, counting only pins
            // of the kinds shown.
            for (const QVariant &v : m_page->evaluate(m_scheme.pageCall()).toList())
                counts.append(v.toInt());
            // When the heat map is on, it is set again after the colours change.
            if (m_heat->isChecked())
                webmap::MapTools(m_page).setHeatMap(true);
        }
        showValueLegend(counts);
        if (m_listPanel) {
            // The list's value column gets a short title from the field's label: the part after
            // the last ':' and before " (", trimmed, so "Atrybut: Branża (tekst)" gives "Branża".
            if (m_scheme.active())
                m_listPanel->model()->setValueColumn(field.label.section(QLatin1Char(':'), -1)
                                                         .section(QLatin1String(" ("), 0, 0)
                                                         .trimmed(),
                                                     [this](const webmap::MapPartner &p) {
                                                         return m_scheme.labelOfMarker(
                                                             p.markerIndex);
                                                     });
            else
                m_listPanel->model()->setValueColumn(
                    QStringLiteral("Rodzaj"),
                    [](const webmap::MapPartner &p) { return mapview::kindName(p.kind); });
        }
        shownChanged();
    });
}

void MapToolStrip::showValueLegend(const QList<int> &counts)
{
    // The old buttons are deleted and the layout emptied of its items before the legend is
    // rebuilt.
    qDeleteAll(m_valueButtons);
    m_valueButtons.clear();
    while (QLayoutItem *item = m_valueLayout->takeAt(0))
        delete item;
    if (m_scheme.active()) {
        const QList<mapview::ColourClass> &classes = m_scheme.classes();
        for (int k = 0; k < classes.size(); ++k) {
            auto *b = new QToolButton(m_valueRow);
            b->setObjectName(QStringLiteral("MapValue%1").arg(k));
            b->setProperty("zkToggle", true);
            b->setCheckable(true);
            b->setChecked(m_scheme.classShown(k));
            b->setAutoRaise(true);
            b->setFocusPolicy(Qt::StrongFocus);
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            b->setIcon(toggleIcon(swatch(QColor(classes[k].colour))));
            // The count of the kinds shown (the page's), text as plain text.
            const int count = k < counts.size() ? counts[k] : classes[k].count;
            QString text = classes[k].label;
            // '&' is doubled so the button shows it instead of turning the next letter into a
            // shortcut.
            text.replace(QLatin1Char('&'), QLatin1String("&&"));
            b->setText(QStringLiteral("%1 (%2)").arg(text).arg(count));
            b->setToolTip(classes[k].rest
                              ? QStringLiteral("Pozostałe wartości: pokaż lub ukryj pinezki")
                              : QStringLiteral("Pokaż lub ukryj pinezki o tej wartości"));
            connect(b, &QToolButton::toggled, this, [this, k](bool on) { valueToggled(k, on); });
            m_valueLayout->addWidget(b);
            m_valueButtons.append(b);
        }
        const mapview::ColourField field = m_fields.value(m_colourBy->currentIndex());
        // An attribute field with a code is titled by its code, and any other field by the combo's
        // text.
        m_valueRow->setTitle(field.kind == mapview::FieldKind::Attribute && !field.code.isEmpty()
                                 ? QStringLiteral("Kolory: %1").arg(field.code)
                                 : QStringLiteral("Kolory: %1").arg(m_colourBy->currentText()));
    }
    m_valueRow->setVisible(m_scheme.active());
    // adjustSize followed by heightChanged lets the window place the resized legend again.
    m_valueRow->adjustSize();
    emit heightChanged();
}

void MapToolStrip::valueToggled(int k, bool on)
{
    ui::guard([&] {
        // The scheme is changed first, so that partnerShown, which drives the list and the nearby
        // search, agrees with the page.
        m_scheme.setClassShown(k, on);
        if (m_page) {
            const QVariantList counts =
                m_page
                    ->evaluate(QStringLiteral("setClassShown(%1,%2)")
                                   .arg(k)
                                   .arg(on ? QLatin1String("true") : QLatin1String("false")))
                    .toList();
            if (m_heat->isChecked())
                webmap::MapTools(m_page).setHeatMap(true);
            Q_UNUSED(counts);
        }
        shownChanged();
    });
}

bool MapToolStrip::partnerShown(const webmap::MapPartner &partner) const
{
    // Shown only if the kind is within range, its kind's button is on, and its value class is
    // shown in the scheme. An out-of-range kind is never shown and never indexes m_kinds.
    return partner.kind >= 0 && partner.kind < webmap::partnerKindCount &&
           m_kinds[partner.kind]->isChecked() && m_scheme.markerShown(partner.markerIndex);
}

void MapToolStrip::attachPartnerList(MapPartnersPanel *panel)
{
    m_listPanel = panel;
    // The filter calls back into partnerShown, so each refresh of the model applies the toggles as
    // they stand at that moment.
    panel->model()->setShownFilter([this](const webmap::MapPartner &p) { return partnerShown(p); });
    panel->model()->setPartners(m_directory.partners());
    connect(panel, &MapPartnersPanel::partnerActivated, this, [this](int markerIndex) {
        ui::guard([&] {
            // Negative marker indexes, which belong to partners without a pin, are ignored.
            if (m_page && markerIndex >= 0)
                m_page->evaluate(QStringLiteral("openMarkerInfo(%1)").arg(markerIndex));
        });
    });
    connect(panel, &MapPartnersPanel::selectionChanged, this, [this](const QList<int> &markers) {
        if (!m_page)
            return;
        QStringList list;
        for (int m : markers)
            list.append(QString::number(m));
        // Not waited for: the list stays responsive while the page rings them.
        m_page->run(QStringLiteral("highlightMarkers([%1])").arg(list.join(QLatin1Char(','))));
    });
}

// The kinds or values shown changed: the list beside the map follows.
void MapToolStrip::shownChanged()
{
    // Nothing happens until a list panel is attached.
    if (m_listPanel)
        m_listPanel->model()->refresh();
}

void MapToolStrip::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    fitToWidth();
}

void MapToolStrip::fitToWidth()
{
    const auto style = [this](Qt::ToolButtonStyle s) {
        for (QToolButton *b : m_kinds)
            b->setToolButtonStyle(s);
        layout()->activate();
    };
    // Text beside the icons is tried first. Only if the laid-out minimum width is wider than the
    // strip are the kind buttons cut to icons. Each step activates the layout so that minimumSize
    // is up to date.
    style(Qt::ToolButtonTextBesideIcon);
    if (layout()->minimumSize().width() > width())
        style(Qt::ToolButtonIconOnly);
}

void MapToolStrip::setMapPage(webmap::WebMapPage *page)
{
    // Every connection from the old page's bridge to this strip is dropped before the new page is
    // taken, so a replaced page's signals no longer arrive.
    if (m_page)
        disconnect(m_page->bridge(), nullptr, this, nullptr);
    m_page = page;
    if (page) {
        connect(page->bridge(), &webmap::PageBridge::markerMoved, this,
                &MapToolStrip::markerDropped);
        connect(page->bridge(), &webmap::PageBridge::contextMenuOnMap, this,
                &MapToolStrip::nearbyRequested);
        connect(page->bridge(), &webmap::PageBridge::contextMenuOnMarker, this,
                &MapToolStrip::markerMenuRequested);
        connect(page->bridge(), &webmap::PageBridge::shapeSelected, this,
                &MapToolStrip::shapeSelected);
        // The list follows the map's visible bounds, given in the order south, west, north, east.
        connect(page->bridge(), &webmap::PageBridge::viewMoved, this,
                [this](double south, double west, double north, double east) {
                    if (m_listPanel)
                        m_listPanel->model()->setView({south, west, north, east});
                });
    }
}

void MapToolStrip::setCounts(const webmap::KindCounts &counts)
{
    m_counts = counts;
    emit countsChanged(counts);
}

void MapToolStrip::kindToggled(int code, bool on)
{
    ui::guard([&] {
        // With no page, the toggle changes only the button; the list and the counts are left as
        // they were.
        if (!m_page)
            return;
        webmap::MapTools mapTools(m_page);
        // setKindShown answers with the new kind counts, which go out through countsChanged.
        setCounts(mapTools.setKindShown(code, on));
        if (m_heat->isChecked())
            mapTools.setHeatMap(true);
        // The values' counts are of the kinds shown.
        if (m_scheme.active()) {
            // Hiding a kind changes how many pins of each value are shown, so the class counts are
            // read from the page again and the legend buttons are relabelled with them.
            QList<int> counts;
            for (const QVariant &v : m_page->evaluate(QStringLiteral("classCounts()")).toList())
                counts.append(v.toInt());
            for (int k = 0; k < m_valueButtons.size() && k < counts.size(); ++k) {
                QString text = m_scheme.classes().at(k).label;
                text.replace(QLatin1Char('&'), QLatin1String("&&"));
                m_valueButtons[k]->setText(QStringLiteral("%1 (%2)").arg(text).arg(counts[k]));
            }
        }
        shownChanged();
    });
}

void MapToolStrip::refreshAfterRun()
{
    ui::guard([&] {
        if (!m_page)
            return;
        webmap::MapTools mapTools(m_page);
        // Queued markers are placed first, so that markerPositions covers every pin of the run.
        m_page->placeQueuedMarkers();
        const QList<webmap::MarkerPosition> markers = mapTools.markerPositions();
        m_markerCount = markers.size();
        // The directory joins the plotted rows with the markers' positions. m_markerCount later
        // sizes the colour scheme's marker values.
        m_directory.build(tools::readPlotRows(m_session), markers);
        setCounts(mapTools.kindCounts());
        // The page has dropped the colours of the last run's markers.
        m_scheme.clear();
        showValueLegend({});
        if (m_listPanel) {
            m_listPanel->model()->setPartners(m_directory.partners());
            // The page's bounds must come as four numbers; anything else leaves the list's view as
            // it was.
            const QVariantList b = m_page->evaluate(QStringLiteral("viewBounds()")).toList();
            if (b.size() == 4)
                m_listPanel->model()->setView(
                    {b[0].toDouble(), b[1].toDouble(), b[2].toDouble(), b[3].toDouble()});
        }
        // Reads the colour fields on a worker; its handler applies the chosen field again to the
        // new markers.
        loadColourFields();
        // The markers are new: earlier corrections are no longer on this map.
        m_moves.clear();
        m_originLines.clear();
        m_log.clear();
        updateUndo();
        // Switches that are on are set on the page again, since its markers are new.
        if (m_correct->isChecked())
            mapTools.setCorrectionMode(true);
        if (m_heat->isChecked())
            mapTools.setHeatMap(true);
    });
}

void MapToolStrip::heatToggled(bool on)
{
    ui::guard([&] {
        if (m_page)
            webmap::MapTools(m_page).setHeatMap(on);
    });
}

void MapToolStrip::correctionToggled(bool on)
{
    ui::guard([&] {
        if (m_page)
            webmap::MapTools(m_page).setCorrectionMode(on);
    });
}

void MapToolStrip::updateUndo()
{
    // Enabled only when the log can undo and m_moves holds a pin position to go back to. The
    // tooltip names the code of the last logged change.
    m_undo->setEnabled(m_log.canUndo() && !m_moves.isEmpty());
    m_undo->setToolTip(
        m_log.canUndo()
            ? QStringLiteral("Cofnij poprawkę położenia kontrahenta %1").arg(m_log.last().code)
            : QString());
}

void MapToolStrip::markerDropped(int index, double lat, double lng)
{
    // This may run while another call waits for the page (the drop comes
    // over the channel whenever the event loop runs): nothing here waits
    // for the page, the pin's move is only queued.
    ui::guard([&] {
        if (!m_page)
            return;
        webmap::MapTools mapTools(m_page);
        const webmap::MapPartner *p = m_directory.byMarker(index);
        // A marker not in the directory is left where it was dropped, and the user is told only in
        // correction mode.
        if (!p) {
            if (m_correct->isChecked())
                ui::ShowMessage(QStringLiteral("Nie wiadomo, którego kontrahenta jest ta pinezka; "
                                               "naciśnij \"Mapa\" i spróbuj ponownie."));
            return;
        }
        const double oldLat = p->lat;
        const double oldLng = p->lng;
        // Outside correction mode, during a plot, or at an invalid position, the pin goes back to
        // the position the directory holds.
        if (!m_correct->isChecked() || m_session.plotBusy() ||
            !webmap::PageBridge::validPosition(lat, lng)) {
            mapTools.moveMarker(index, oldLat, oldLng);
            return;
        }
        // Six decimals, so 52.2296756 becomes "52.229676". These strings are stored, and the
        // directory and the pin take the same rounded values.
        const QString latitude = QString::number(lat, 'f', 6);
        const QString longitude = QString::number(lng, 'f', 6);
        const QString code = p->code;
        const QString id = p->id;
        // If the user declines, the pin goes back and nothing is written.
        if (!ask(QStringLiteral("Zapisać nowe położenie kontrahenta %1?").arg(code))) {
            mapTools.moveMarker(index, oldLat, oldLng);
            return;
        }
        review::Provenance origin;
        try {
            // The coordinate attributes are set up only when either of their ids is not known yet.
            if (m_session.AttrIdN().isEmpty() || m_session.AttrIdE().isEmpty())
                m_session.ensureCoordinateAttributes();
            db::Dataset query(m_session.ADConnection1());
            // Kept for the undo, which puts the origin back with the rows.
            origin = review::recordedOrigin(*m_session.ADConnection1(), id);
            m_log.apply(query, m_session.AttrIdN(), m_session.AttrIdE(), id, code, latitude,
                        longitude);
            review::recordStored(query, id, review::Source::HandCorrection, latitude, longitude);
        } catch (...) {
            mapTools.moveMarker(index, oldLat, oldLng);
            throw;
        }
        // m_moves keeps the old position and origin of each change, in the same order as m_log's
        // entries, for undoCorrection.
        m_moves.append({index, oldLat, oldLng, id, origin});
        m_directory.setMarkerPosition(index, latitude.toDouble(), longitude.toDouble());
        emit partnerMoved();
        // The pin moves to the rounded stored position, not the exact point where it was dropped.
        mapTools.moveMarker(index, latitude.toDouble(), longitude.toDouble());
        review::Provenance corrected;
        corrected.source = review::Source::HandCorrection;
        corrected.stored = QDateTime::currentDateTimeUtc();
        // The origin line records a hand correction made now, in UTC.
        sayOrigin(index, id, review::positionLine(corrected));
        updateUndo();
    });
}

void MapToolStrip::undoCorrection()
{
    ui::guard([&] {
        // Needs both a logged change and a recorded pin move.
        if (!m_log.canUndo() || m_moves.isEmpty())
            return;
        db::Dataset query(m_session.ADConnection1());
        try {
            m_log.undo(query);
        } catch (const db::ChangedMeanwhile &) {
            // Another writer's position stands; the pin is not moved to a
            // position the database no longer holds.
            m_moves.removeLast();
            updateUndo();
            throw;
        }
        // The pin follows the database at once; the origin record after it.
        const MarkerMove move = m_moves.takeLast();
        m_directory.setMarkerPosition(move.index, move.lat, move.lng);
        emit partnerMoved();
        if (m_page)
            webmap::MapTools(m_page).moveMarker(move.index, move.lat, move.lng);
        updateUndo();
        // The origin is restored after the pin moves, so the pin already follows the database even
        // if this step throws.
        review::restoreOrigin(*m_session.ADConnection1(), move.partnerId, move.origin);
        if (m_page)
            sayOrigin(move.index, move.partnerId, review::positionLine(move.origin));
    });
}

void MapToolStrip::updateCompletions(const QString &text)
{
    QStringList shown;
    // The directory picks the matches; the completer only shows them, and the popup opens only
    // when there is something to show.
    for (const webmap::MapPartner &p : m_directory.matching(text))
        shown.append(webmap::PartnerDirectory::displayText(p));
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
        const webmap::MapPartner *p = m_directory.find(text);
        if (!p) {
            ui::ShowMessage(QStringLiteral("Nie znaleziono kontrahenta „%1” wśród "
                                           "kontrahentów naniesionych na mapę.")
                                .arg(text));
            return;
        }
        // A negative marker index means the partner has no coordinates.
        if (p->markerIndex < 0) {
            ui::ShowMessage(QStringLiteral("Kontrahent %1 nie jest naniesiony na mapę (brak "
                                           "współrzędnych).")
                                .arg(p->code));
            return;
        }
        if (!m_page)
            return;
        // The kind is switched on first. setChecked emits toggled, which runs kindToggled and
        // updates the page and the counts.
        if (!m_kinds[p->kind]->isChecked())
            m_kinds[p->kind]->setChecked(true); // its pins are shown again
        // In the same way its value class is shown again if hidden; the size check keeps a class
        // with no legend button from being indexed.
        const int valueClass = m_scheme.classOfMarker(p->markerIndex);
        if (!m_scheme.classShown(valueClass) && valueClass < m_valueButtons.size())
            m_valueButtons[valueClass]->setChecked(true);
        webmap::MapTools(m_page).showMarker(p->markerIndex);
    });
}

void MapToolStrip::startSelection(const QString &mode)
{
    ui::guard([&] {
        if (!m_page)
            return;
        m_select->setChecked(true);
        // Only "lasso" or "rect" reaches the script, and any other mode becomes "rect", so the
        // quoted text is always one of two fixed words.
        m_page->run(QStringLiteral("startShapeSelection('%1')")
                        .arg(mode == QLatin1String("lasso") ? QStringLiteral("lasso")
                                                            : QStringLiteral("rect")));
    });
}

void MapToolStrip::shapeSelected(const QList<int> &indices, bool cancelled)
{
    // Unchecked on every answer, cancelled or not.
    m_select->setChecked(false);
    if (cancelled)
        return;
    if (indices.isEmpty()) {
        ui::ShowMessage(QStringLiteral("W zaznaczonym obszarze nie ma pokazanych pinezek "
                                       "kontrahentów."));
        return;
    }
    // Markers not in the directory, such as the office, are skipped; each partner is sent to the
    // route on its own.
    for (int index : indices)
        if (const webmap::MapPartner *p = m_directory.byMarker(index))
            emit addToRouteRequested(*p);
}

void MapToolStrip::addTypedToRoute()
{
    const QString text = m_search->text().trimmed();
    if (text.isEmpty())
        return;
    // Unlike showTyped, this does not need a page, and it passes on a partner without a pin too.
    const webmap::MapPartner *p = m_directory.find(text);
    if (!p) {
        ui::ShowMessage(QStringLiteral("Nie znaleziono kontrahenta „%1” wśród kontrahentów "
                                       "naniesionych na mapę.")
                            .arg(text));
        return;
    }
    // A partner without a pin is refused by the route, which says why.
    emit addToRouteRequested(*p);
}

void MapToolStrip::setReviewCount(int count)
{
    // A negative count shows "…" in place of a number.
    if (count < 0) {
        m_review->setText(QStringLiteral("Do sprawdzenia (…)"));
        return;
    }
    m_review->setText(QStringLiteral("Do sprawdzenia (%1)").arg(count));
}

bool MapToolStrip::showPartnerCode(const QString &code, bool correct)
{
    const webmap::MapPartner *found = nullptr;
    // The loop runs to the end, so of several partners with the code and a pin, the last one is
    // shown.
    for (const webmap::MapPartner &p : m_directory.partners())
        if (p.code == code && p.markerIndex >= 0)
            found = &p;
    if (!found || !m_page) {
        ui::ShowMessage(
            QStringLiteral("Kontrahent %1 nie ma pinezki na mapie; naciśnij „Mapa”.").arg(code));
        return false;
    }
    if (!m_kinds[found->kind]->isChecked())
        m_kinds[found->kind]->setChecked(true);
    // With correct set, correction mode is switched on through the button, so correctionToggled
    // tells the page.
    if (correct && !m_correct->isChecked())
        m_correct->setChecked(true);
    webmap::MapTools(m_page).showMarker(found->markerIndex);
    return true;
}

void MapToolStrip::sayOrigin(int markerIndex, const QString &partnerId, const QString &line)
{
    // m_originLines, keyed by partner id, feeds the export; the page's copy is set only when there
    // is a page.
    m_originLines.insert(partnerId, line);
    if (m_page)
        webmap::MapTools(m_page).setOriginLine(markerIndex, line);
}

void MapToolStrip::movePartnerPin(const QString &code, double lat, double lng,
                                  const QString &originLine)
{
    if (!m_page)
        return;
    // Only the first partner with the code and a pin is moved; an empty originLine leaves the
    // stored line as it was.
    for (const webmap::MapPartner &p : m_directory.partners())
        if (p.code == code && p.markerIndex >= 0) {
            m_directory.setMarkerPosition(p.markerIndex, lat, lng);
            webmap::MapTools(m_page).moveMarker(p.markerIndex, lat, lng);
            if (!originLine.isEmpty())
                sayOrigin(p.markerIndex, p.id, originLine);
            return;
        }
}

void MapToolStrip::placePartnerPin(const QString &id, double lat, double lng,
                                   const QString &description)
{
    ui::guard([&] {
        if (!m_page)
            return;
        webmap::MapTools mapTools(m_page);
        const webmap::MapPartner *partner = m_directory.byId(id);
        // A partner that already has a pin only has it moved.
        if (partner && partner->markerIndex >= 0) {
            const int index = partner->markerIndex;
            m_directory.setMarkerPosition(index, lat, lng);
            mapTools.moveMarker(index, lat, lng);
            emit partnerMoved();
            return;
        }
        webmap::StoredMarker marker;
        marker.n = QString::number(lat, 'f', 6);
        marker.e = QString::number(lng, 'f', 6);
        // The new marker gets the partner's kind, or kind 0 when the id is not in the directory.
        marker.markerCode = QString::number(partner ? partner->kind : 0);
        marker.description = description;
        m_page->putMarkers({marker});
        m_page->sendMarkerInfos();
        // The new marker is the last in the page's array: a length of 40 gives index 39, and
        // m_markerCount becomes 40.
        const int index = m_page->evaluate(QStringLiteral("markersArray.length")).toInt() - 1;
        m_page->placeQueuedMarkers();
        // A length of 0 gives -1, and then nothing is recorded in the directory.
        if (index < 0)
            return;
        m_markerCount = index + 1;
        m_directory.setMarker(id, index, lat, lng);
        setCounts(mapTools.kindCounts());
        if (m_listPanel)
            m_listPanel->model()->setPartners(m_directory.partners());
        emit partnerMoved();
    });
}

QByteArray MapToolStrip::nearbyCsv(const QList<webmap::NearbyPartner> &list)
{
    return NearbyDialog::csv(list);
}

void MapToolStrip::nearbyRequested(double lat, double lng)
{
    // The right click that asked is the circle's centre on the screen.
    m_circleAt = QCursor::pos();
    ui::guard([&] {
        double km = 0;
        // Stops if there is no page, the menu or dialog is dismissed, or the radius is not
        // positive; !(km > 0) also stops on NaN.
        if (!m_page || !askRadius(lat, lng, &km) || !(km > 0))
            return;
        // Only partners that pass partnerShown are counted, so hidden kinds and values are left
        // out.
        const QList<webmap::NearbyPartner> list =
            webmap::partnersWithin(m_directory.partners(), lat, lng, km,
                                   [this](const webmap::MapPartner &p) { return partnerShown(p); });
        // The page draws the circle from the centre at 7 decimals and the radius in km at 3.
        m_page->run(QStringLiteral("showNearbyCircle(%1,%2,%3)")
                        .arg(QString::number(lat, 'f', 7), QString::number(lng, 'f', 7),
                             QString::number(km, 'f', 3)));
        showNearby(list, km);
    });
}

void MapToolStrip::markerMenuRequested(int index)
{
    const webmap::MapPartner *partner = m_directory.byMarker(index);
    if (!partner)
        return; // the office, or a marker of a run not read yet
    // A copy, so the partner given to the signal does not depend on the directory after the menu's
    // own event loop has run.
    const webmap::MapPartner picked = *partner;
    if (askAddToRoute && askAddToRoute(picked))
        emit addToRouteRequested(picked);
}

void MapToolStrip::showNearbyWindow(const QList<webmap::NearbyPartner> &list, double km)
{
    auto *dialog = new NearbyDialog(list, km, window());
    connect(dialog, &NearbyDialog::partnerChosen, this, [this](int markerIndex) {
        ui::guard([&] {
            if (m_page)
                webmap::MapTools(m_page).showMarker(markerIndex);
        });
    });
    connect(dialog, &NearbyDialog::addToRoute, this,
            [this](const QList<webmap::MapPartner> &partners) {
                for (const webmap::MapPartner &p : partners)
                    emit addToRouteRequested(p);
            });
    // Beside the circle it lists, not over it.
    dialog->winId(); // so that the frame is known where the system tells it
    // The larger of the frame and the client size, in case the frame is not yet known.
    const QSize frame = dialog->frameGeometry().size().expandedTo(dialog->size());
    const QRect area = window()->geometry();
    // Placed within the window's area, beside the right-click point saved in nearbyRequested.
    dialog->move(placeAside(area, frame, m_circleAt));
    dialog->show();
}

bool MapToolStrip::exportShown(const QString &path)
{
    bool written = false;
    ui::guard([&] {
        if (!m_page)
            return;
        // Which kinds are on, indexed by marker code.
        std::array<bool, webmap::partnerKindCount> shown{};
        for (int k = 0; k < webmap::partnerKindCount; ++k)
            shown[size_t(k)] = m_kinds[size_t(k)]->isChecked();
        // The directory (and its corrections) belongs to the last finished
        // run; during a run the pins placed so far stand where they were put.
        static const webmap::PlacedPins none;
        // The run's placed pins, or none. The directory is passed only once the run has finished,
        // and the shownOnly filter is passed when one is set.
        tools::ShownPins pins(m_run ? m_run->placedPins() : none, shown,
                              m_run && !m_run->running() ? &m_directory : nullptr,
                              shownOnly ? shownOnly() : nullptr);
        pins.setOriginLines(&m_originLines);
        // Addresses are read from the session for CSV only.
        if (tools::exportFormatOf(path) == tools::ExportFormat::Csv)
            pins.readAddresses(m_session);
        QString error;
        written = tools::exportPins(path, pins, m_page->settings().tileUrl, &error);
        // Shows either the saved-file text with the partner count or the error.
        ui::ShowMessage(written ? tools::savedFileText(path, tools::partnerCount(pins)) : error);
    });
    return written;
}

void MapToolStrip::exportClicked()
{
    QString filter;
    const QString path = QFileDialog::getSaveFileName(
        window(), QStringLiteral("Eksport pokazanych kontrahentów"),
        QStringLiteral("kontrahenci.csv"),
        QStringLiteral("CSV (*.csv);;GeoJSON (*.geojson);;KML (*.kml);;Mapa HTML (*.html)"),
        &filter);
    // An empty path means the dialog was cancelled. The format is taken from the path's extension
    // in exportShown.
    if (!path.isEmpty())
        exportShown(path);
}
