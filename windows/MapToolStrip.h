#pragma once

#include "db/CoordinateCorrection.h"
#include "map/MapGeometry.h"
#include "map/MapTools.h"
#include "mapview/ColourScheme.h"
#include "mapview/PartnerFields.h"
#include "plot/PlotRun.h"
#include "review/Provenance.h"

#include <QFrame>
#include <QHash>
#include <QPoint>
#include <QPointer>
#include <array>
#include <functional>

class MapPartnersPanel;
class QComboBox;
class QCompleter;
class QGroupBox;
class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStringListModel;
class QToolButton;
namespace session
{
class Session;
}
namespace webmap
{
class WebMapPage;
}

// The slim strip above the map: which partner kinds show, and a search
// field that brings a placed partner into view with its info window open.
// It learns the partners from the shared query once a plot run has ended.
class MapToolStrip : public QFrame
{
    Q_OBJECT
  public:
    MapToolStrip(session::Session &session, QWidget *parent = nullptr);

    void setMapPage(webmap::WebMapPage *page);
    // The run whose pins the export writes (its own list, not the page's).
    void setPlotRun(const plot::PlotRun *run) { m_run = run; }

    QToolButton *kindButton(int code) const { return m_kinds.at(code); }
    QLineEdit *searchEdit() const { return m_search; }
    QPushButton *showButton() const { return m_show; }
    QToolButton *correctionButton() const { return m_correct; }
    QToolButton *undoButton() const { return m_undo; }
    QToolButton *exportButton() const { return m_export; }
    QToolButton *heatButton() const { return m_heat; }
    // Shows or hides the "Trasa" panel.
    QToolButton *routeButton() const { return m_route; }
    QToolButton *addToRouteButton() const { return m_addRoute; }
    // "Zaznacz": a rectangle or lasso on the map puts the pins inside on the route.
    QToolButton *selectButton() const { return m_select; }
    QComboBox *colourByBox() const { return m_colourBy; }
    QList<QToolButton *> valueButtons() const { return m_valueButtons; }
    // The legend of the values coloured by (placed by the window over the map).
    QGroupBox *valueLegend() const { return m_valueRow; }
    QToolButton *listButton() const { return m_list; }
    const mapview::ColourScheme &colourScheme() const { return m_scheme; }
    // A field list or values are being read for "Koloruj według".
    bool colouringBusy() const { return m_reading > 0; }
    // Whether the partner's pin is shown under the kinds and values chosen.
    bool partnerShown(const webmap::MapPartner &partner) const;
    // The list beside the map, kept in step with the map's view.
    void attachPartnerList(MapPartnersPanel *panel);
    QToolButton *territoriesButton() const { return m_territories; }
    const db::CorrectionLog &corrections() const { return m_log; }
    // "Do sprawdzenia (N)": opens the review list.
    QToolButton *reviewButton() const { return m_review; }
    // The count on the review button; -1 while the check is going.
    void setReviewCount(int count);
    // Brings the partner with this code into view with its info window
    // open; with `correct` the correction mode is turned on first. False
    // (with a message) when the partner has no pin.
    bool showPartnerCode(const QString &code, bool correct = false);
    // Puts the partner's pin at a position just stored for it.
    void movePartnerPin(const QString &code, double lat, double lng,
                        const QString &originLine = QString());
    // Gives a partner placed by hand its pin at once: its pin moves, or a
    // new one of its kind is put with the info window's HTML `description`.
    void placePartnerPin(const QString &id, double lat, double lng, const QString &description);

    // Asks the user a yes/no question (a question box unless tests answer).
    std::function<bool(const QString &question)> ask;
    // After a right click on the map: offers "Kontrahenci w promieniu…" and
    // asks for the distance in km; false when the user chose nothing.
    std::function<bool(double lat, double lng, double *km)> askRadius;
    // Adds the program's own entries (the route's start and end) to the
    // menu of a right click on the map.
    std::function<void(QMenu &menu, double lat, double lng)> extendMapMenu;
    // After a right click on a pin: offers "Dodaj do trasy"; true when chosen.
    std::function<bool(const webmap::MapPartner &partner)> askAddToRoute;
    // Shows the partners within the distance (a list window unless tests look).
    std::function<void(const QList<webmap::NearbyPartner> &list, double km)> showNearby;
    // The partners (ids) the map is filtered to beyond the kinds (an area),
    // or null: what Eksport… writes follows it.
    std::function<const QSet<QString> *()> shownOnly;

    // The partners within the distance (kinds shown only), as a CSV file.
    static QByteArray nearbyCsv(const QList<webmap::NearbyPartner> &list);
    const webmap::PartnerDirectory &directory() const { return m_directory; }
    webmap::KindCounts counts() const { return m_counts; }

  signals:
    // The placed markers of each kind changed (after a run, or a toggle).
    void countsChanged(const webmap::KindCounts &counts);
    // A partner picked for the visit route (right click on its pin).
    void addToRouteRequested(const webmap::MapPartner &partner);
    // The strip's height or the values' legend changed: the window lays
    // them out anew.
    void heightChanged();
    // "Lista" was switched: the list beside the map is wanted or not.
    void listToggled(bool on);
    // "Obszary…": the sales areas' panel is wanted.
    void territoriesRequested();
    // A partner's pin was corrected (or the correction taken back).
    void partnerMoved();
    // The review button was clicked.
    void reviewRequested();

  public slots:
    // A right click on the index-th marker put.
    void markerMenuRequested(int index);
    // Reads the partners of the run just ended and the page's markers.
    void refreshAfterRun();
    // Shows the partner the search field names.
    void showTyped();
    // "Do trasy": the partner the search field names goes to the visit route.
    void addTypedToRoute();
    // Starts drawing a shape on the map ("rect" or "lasso").
    void startSelection(const QString &mode);
    // The pins inside the shape drawn (cancelled: Esc).
    void shapeSelected(const QList<int> &indices, bool cancelled);
    // A pin was dropped at a new place in the correction mode.
    void markerDropped(int index, double lat, double lng);
    // Takes back the last correction ("Cofnij").
    void undoCorrection();
    // A right click on the map at the position.
    void nearbyRequested(double lat, double lng);
    // Writes the pins shown now to the file, in the format of its extension;
    // false with a message on failure.
    bool exportShown(const QString &path);
    // "Eksport…": asks for the file, then exportShown().
    void exportClicked();

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    void buildColouring(QHBoxLayout *row);
    void loadColourFields();
    void colourChoiceMade();
    void colourBy(const mapview::ColourField &field, const QHash<QString, QString> &values);
    void showValueLegend(const QList<int> &counts);
    void valueToggled(int k, bool on);
    void shownChanged();
    void updateHeight();
    // The kinds' buttons show their pictures only where the strip is too
    // narrow for their texts too (the least window size, wide fonts).
    void fitToWidth();

    void kindToggled(int code, bool on);
    void updateCompletions(const QString &text);
    void setCounts(const webmap::KindCounts &counts);
    void correctionToggled(bool on);
    void heatToggled(bool on);
    void showNearbyWindow(const QList<webmap::NearbyPartner> &list, double km);
    void updateUndo();

    // Where each corrected marker stood before, last correction last.
    struct MarkerMove {
        int index;
        double lat;
        double lng;
        QString partnerId;
        review::Provenance origin; // the record before the correction
    };
    QList<MarkerMove> m_moves;
    // The origin lines said anew since the run, by partner id (for Eksport…).
    QHash<QString, QString> m_originLines;
    // Says a pin's origin anew: in its info window and in what Eksport… writes.
    void sayOrigin(int markerIndex, const QString &partnerId, const QString &line);
    db::CorrectionLog m_log;
    QToolButton *m_correct = nullptr;
    QToolButton *m_undo = nullptr;
    QToolButton *m_export = nullptr;
    QToolButton *m_territories = nullptr;
    QToolButton *m_heat = nullptr;
    QToolButton *m_route = nullptr;
    QToolButton *m_addRoute = nullptr;
    QToolButton *m_select = nullptr;
    QToolButton *m_review = nullptr;
    double m_lastRadiusKm = 10;
    QPoint m_circleAt; // where the radius list was asked for, on the screen

    session::Session &m_session;
    QPointer<webmap::WebMapPage> m_page;
    webmap::PartnerDirectory m_directory;
    const plot::PlotRun *m_run = nullptr;
    webmap::KindCounts m_counts{};
    std::array<QToolButton *, webmap::partnerKindCount> m_kinds{};
    QLineEdit *m_search = nullptr;
    QPushButton *m_show = nullptr;
    QCompleter *m_completer = nullptr;
    QStringListModel *m_completions = nullptr;

    QComboBox *m_colourBy = nullptr;
    QLabel *m_colourNote = nullptr;
    QGroupBox *m_valueRow = nullptr;
    QVBoxLayout *m_valueLayout = nullptr;
    QList<QToolButton *> m_valueButtons;
    QList<mapview::ColourField> m_fields;
    mapview::ColourScheme m_scheme;
    int m_markerCount = 0;
    int m_reading = 0;      // readings under way
    int m_colourSerial = 0; // the latest choice; older readings are dropped
    QToolButton *m_list = nullptr;
    QPointer<MapPartnersPanel> m_listPanel;
};
