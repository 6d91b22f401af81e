#pragma once

#include "settings/SettingsFile.h"
#include "tools/AddressLookup.h"
#include "ui/Colors.h"
#include "ui/MainActions.h"

#include <QMainWindow>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class GlassButton;
class MapPartnersPanel;
class MapToolStrip;
class RoutePanel;
class TerritoryPanel;
class ReviewController;
class ReflectionImage;
class ReflectionLabel;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class DataSource;
class DbSearchEdit;
class Picture;
class QTabWidget;
class QTextEdit;
class QWebEnginePage;
class QWebEngineView;
namespace db
{
class Connection;
class Dataset;
} // namespace db
namespace session
{
class Session;
}
namespace webmap
{
class WebMapPage;
}
namespace tools
{
class AutoAddWalk;
enum class LookupOutcome;
} // namespace tools

// The address of the maker's web site, opened by the reflected pictures.
QString makerWebSite();

// The main window: four glass buttons over a page control with five pages
// whose tabs are hidden (tools, map, About, configuration, welcome).
class TForm1 : public QMainWindow, public MainActions
{
    Q_OBJECT
  public:
    // settingsPath: the settings file restored on first show and saved on close.
    TForm1(session::Session &session, const QString &settingsPath, QWidget *parent = nullptr);
    ~TForm1() override;

    // Top strip.
    GlassButton *AdvGlassButton1 = nullptr; // "Mapa"
    GlassButton *AdvGlassButton4 = nullptr; // "Szukaj"
    GlassButton *AdvGlassButton2 = nullptr; // "Konfiguracja"
    GlassButton *AdvGlassButton3 = nullptr; // "O Programie"
    Picture *Image1 = nullptr;
    ReflectionImage *AdvReflectionImage2 = nullptr;
    QPushButton *Button9 = nullptr; // hidden; carries the plot-all entry

    // Page area; the pages in page-index order.
    QWidget *Panel2 = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr; // tools
    QWidget *TabSheet2 = nullptr; // map
    QWidget *TabSheet3 = nullptr; // About
    QWidget *TabSheet4 = nullptr; // configuration
    QWidget *TabSheet5 = nullptr; // welcome

    // Tools tab.
    QPlainTextEdit *Memo1 = nullptr; // hidden; the connection parameter list
    QPushButton *Button7 = nullptr;  // "Znajdz i Dodaj"
    DbSearchEdit *edit6 = nullptr;   // its address
    QPushButton *Button16 = nullptr; // "Znajdz": the current partner
    DbSearchEdit *JvDBSearchEdit1 = nullptr;
    QPushButton *Button11 = nullptr; // "Znajdz": free text
    QLineEdit *Edit14 = nullptr;
    QLineEdit *Edit13 = nullptr;    // hidden; the point text read by the poll
    QPushButton *Button5 = nullptr; // "Automatycznie dodaj (beta)"
    QPushButton *Button4 = nullptr; // "Wyświetl wszystkich kontrahentów"
    QLineEdit *Edit1 = nullptr;     // hidden distance calculator: point 1
    QLineEdit *Edit2 = nullptr;
    QLineEdit *Edit3 = nullptr; // point 2
    QLineEdit *Edit4 = nullptr;
    QLineEdit *Edit5 = nullptr; // the distance in kilometres
    QPushButton *Button2 = nullptr;
    DataSource *ToolsSource = nullptr;      // JvDBSearchEdit1 on the legacy partner list
    QLabel *PartnerLabel = nullptr;         // the partner "Znajdz i Dodaj" stores for
    QLabel *ToolsStatus = nullptr;          // how the last lookup or the walk went
    QWebEngineView *ToolsBrowser = nullptr; // the lookup page and the static map
    QTimer *Timer1 = nullptr;               // the lookup poll, 1000 ms
    QTimer *Timer2 = nullptr;               // the automatic add, 5000 ms

    // Map tab.
    QFrame *Panel1 = nullptr;
    MapToolStrip *MapTools1 = nullptr; // kinds shown, find on the map
    RoutePanel *RoutePanel1 = nullptr; // the visit route beside the map (hidden at first)
    ReviewController *Review1 = nullptr; // the positions to review ("Do sprawdzenia")
    QWebEngineView *WebBrowser1 = nullptr;
    MapPartnersPanel *MapList1 = nullptr; // the partners in the map's view ("Lista")
    QGroupBox *GroupBox6 = nullptr;                 // legend
    ReflectionImage *AdvReflectionImage5 = nullptr; // blue: marker code 2
    ReflectionImage *AdvReflectionImage6 = nullptr; // amber: marker code 1
    ReflectionImage *AdvReflectionImage7 = nullptr; // red: marker code 0
    QLabel *MapNote = nullptr;                      // over the map: a stopped run
    QFrame *Panel3 = nullptr;                       // cover panel
    QProgressBar *ProgressBar1 = nullptr;           // hidden; the poll's count
    QPushButton *Button10 = nullptr;                // hidden; the save of a looked-up point
    QPushButton *Button6 = nullptr;                 // hidden; the REGON import
    QPushButton *ToolsBack = nullptr; // back to the tools tab, once it has been opened

    // About tab.
    ReflectionImage *AdvReflectionImage4 = nullptr;
    QLabel *AdvSmoothLabel1 = nullptr;
    QTextEdit *Memo3 = nullptr;

    // Configuration tab.
    QGroupBox *GroupBox3 = nullptr; // "Serwer SQL"
    QLineEdit *Edit7 = nullptr;     // server
    QGroupBox *GroupBox4 = nullptr; // "Baza SQL"
    QLineEdit *Edit8 = nullptr;     // database
    QGroupBox *GroupBox5 = nullptr; // "Logowanie"
    QCheckBox *CheckBox1 = nullptr; // NT login
    QGroupBox *GroupBox1 = nullptr; // "Logowanie SQL"
    QLineEdit *Edit11 = nullptr;    // SQL login
    QLineEdit *Edit12 = nullptr;    // SQL password
    QGroupBox *GroupBox2 = nullptr; // "Logowanie NT"
    QLineEdit *Edit9 = nullptr;     // NT user
    QLineEdit *Edit10 = nullptr;    // NT password
    QPushButton *Button8 = nullptr; // "Zaloguj"

    // Beside "Zaloguj": how its last trial connection went.
    QLabel *ConnectionLabel = nullptr;

    // Welcome tab.
    Picture *Image2 = nullptr;
    ReflectionImage *AdvReflectionImage1 = nullptr;
    ReflectionImage *AdvReflectionImage3 = nullptr;
    ReflectionLabel *AdvReflectionLabel1 = nullptr;

    // Data access: the session's connection and queries.
    db::Connection *ADConnection1 = nullptr;
    db::Dataset *ADQuery1 = nullptr;
    db::Dataset *Qinsert = nullptr;
    session::Session &session() const { return m_session; }
    // The interactive map page shown by WebBrowser1 (set by FormCreate).
    webmap::WebMapPage *MapWindow() const { return m_mapWindow; }

    // Settings.
    QString settingsPath() const { return m_settingsPath; }
    settings::FormFields storedFields() const;
    void setStoredFields(const settings::FormFields &fields);
    // Restores the stored values (done once, on the first show).
    void restoreSettings();
    // Writes the stored values (done on close).
    void saveSettings();
    bool settingsRestored() const { return m_restored; }

    // Finds or creates the coordinate attribute definitions (the session
    // keeps their ids AttrIdN and AttrIdE).
    void EnsureCoordinateAttributes();
    QString attrIdN() const;
    QString attrIdE() const;

    // The address lookup: 0 while no "Znajdz i Dodaj" is polled, else the
    // poll's count; the partner the last lookup was started for.
    int LookupCounter = 0;
    QString LookupPartnerId;
    // The decimal separator of the distance calculator (the system's).
    QChar DecimalSeparator;
    // The page the last lookup wrote: its address and its serial.
    QUrl lookupPageUrl() const { return m_lookupUrl; }
    quint64 lookupSerial() const { return m_lookupSerial; }

    // Writes the lookup page for the address and shows it; returns at once.
    // Throws when the page cannot be written.
    void wyszukajnamapie(const QString &address, const QString &label, const QString &infoHtml);
    // The partner a "Znajdz i Dodaj" started now would store for (chosen in
    // JvDBSearchEdit1, or the automatic add's partner); nothing before one is.
    std::optional<tools::ToolsPartner> lookupPartner() const { return m_partner; }
    // True while the automatic add walks its partners.
    bool walking() const { return m_walk != nullptr; }
    // Asks before a looked-up point is stored; true for "Tak" (tests replace it).
    std::function<bool(const QString &question)> ask;
    // Brings the tools tab to the front; from then on the map tab offers a
    // way back to it (a run started there shows the map tab).
    void showToolsTab();
    // Shows the note over the map (empty: hides it).
    void setMapNote(const QString &text);

    // MainActions.
    bool FirstRunTest() override;
    void setCoverPanelVisible(bool visible) override;
    QWidget *window() override { return this; }

    void setVisible(bool visible) override;

  signals:
    // The window has been closed (and the settings saved).
    void closed();
    // The trial connection of "Zaloguj" has ended; `text` is what the label shows.
    void connectionChecked(bool ok, const QString &text);

  public slots:
    void FormCreate();
    void FormShow();
    void AdvGlassButton1Click();
    void Button9Click();
    void AdvGlassButton4Click();
    void AdvGlassButton2Click();
    void AdvGlassButton3Click();
    void AdvGlassButton1MouseEnter(GlassButton *Sender);
    void AdvGlassButton1MouseLeave(GlassButton *Sender);
    void TabSheet5Resize();
    void AdvReflectionImage2Click();
    void Button8Click();
    void ADConnection1BeforeConnect();
    void Button7Click();
    void Button16Click();
    void Button11Click();
    void Timer1Timer();
    void Button10Click();
    void Button5Click();
    void Timer2Timer();
    void Button4Click();
    void Button6Click();
    void Button2Click();

    // The sales areas' panel ("Obszary…" in the map strip), made on first use.
    TerritoryPanel *territoryPanel();
    void showTerritoryPanel();

  protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void buildTopStrip(QWidget *central);
    void buildToolsTab();
    void buildMapTab();
    void buildAboutTab();
    void buildConfigurationTab();
    void buildWelcomeTab();
    void layoutCentral();
    void layoutMapTab();
    void layoutToolsTab();
    // The size of the tools tab's browser, also before the tab has been laid out.
    QSize toolsBrowserSize() const;
    // Loads a generated page into the tools tab's browser and shows it.
    void showToolsPage(const QUrl &url);
    void showKindCounts();
    void checkConnection();
    // Refuses a tool that would take the shared query from a plot run.
    bool plotBusyForTools() const;
    // The answer of the page the polled lookup wrote, or nothing when the
    // browser shows another page (or an earlier one) or it cannot be read.
    std::optional<QString> readLookupAnswer(quint64 serial);
    // The partner list on the tools tab: the legacy list, on the chosen partner.
    void openToolsList();
    void onToolsRowChanged();
    void showLookupPartner();
    // Starts "Znajdz i Dodaj" for the chosen partner; false when it could not.
    bool startLookupAndAdd(bool byWalk);
    void lookupEnded(tools::LookupOutcome outcome);
    void finishWalk(bool stopped);
    void watchTick();

    session::Session &m_session;
    QString m_settingsPath;
    webmap::WebMapPage *m_mapWindow = nullptr;
    QWebEnginePage *m_toolsPage = nullptr; // shown by ToolsBrowser
    QWidget *m_central = nullptr;
    bool m_restored = false;
    bool m_saved = false;
    bool m_takingParamsToConnect = false; // Button8Click runs for ADConnection1BeforeConnect
    int m_connectionCheck = 0;            // the trial connection whose outcome is shown
    quint64 m_lookupSerial = 0;           // of the last lookup page written
    quint64 m_pollSerial = 0;             // of the page the poll reads
    QUrl m_lookupUrl;                     // where the lookup pages are shown from
    bool m_pollReading = false;           // a poll tick is reading the page
    std::optional<tools::ToolsPartner> m_partner; // chosen on the tab
    tools::ToolsPartner m_lookupPartner;          // the polled lookup's partner
    QString m_lookupAddress;                      // and its address
    bool m_lookupByWalk = false;                  // started by the automatic add
    bool m_pointStored = false;                   // the last save stored the point
    QString m_geocodeStatus;                      // the page's geocoder, as last read
    std::unique_ptr<tools::AutoAddWalk> m_walk;
    std::unique_ptr<db::Dataset> m_partnerQuery; // a partner's name and position
    QTimer *m_watch = nullptr;                   // the "Znajdz" lookups' outcome
    int m_watchTicks = 0;
    TerritoryPanel *m_territoryPanel = nullptr;
};

extern TForm1 *Form1;
