#pragma once

#include "app/SettingsFile.h"
#include "ui/Colors.h"
#include "ui/MainActions.h"

#include <QMainWindow>

class GlassButton;
class MapToolStrip;
class ReflectionImage;
class ReflectionLabel;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class Picture;
class QTabWidget;
class QTextEdit;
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

    // Map tab.
    QFrame *Panel1 = nullptr;
    MapToolStrip *MapTools1 = nullptr; // kinds shown, find on the map
    QWebEngineView *WebBrowser1 = nullptr;
    QGroupBox *GroupBox6 = nullptr;                 // legend
    ReflectionImage *AdvReflectionImage5 = nullptr; // blue: marker code 2
    ReflectionImage *AdvReflectionImage6 = nullptr; // amber: marker code 1
    ReflectionImage *AdvReflectionImage7 = nullptr; // red: marker code 0
    QFrame *Panel3 = nullptr;                       // cover panel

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
    void showKindCounts();
    void checkConnection();

    session::Session &m_session;
    QString m_settingsPath;
    webmap::WebMapPage *m_mapWindow = nullptr;
    QWidget *m_central = nullptr;
    bool m_restored = false;
    bool m_saved = false;
    bool m_takingParamsToConnect = false; // Button8Click runs for ADConnection1BeforeConnect
    int m_connectionCheck = 0;            // the trial connection whose outcome is shown
};

extern TForm1 *Form1;
