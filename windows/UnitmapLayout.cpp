// The main window's widgets and their placement: what the form designer
// held. The handlers are in Unitmap.cpp.

#include "windows/Unitmap.h"

#include "search/DataSource.h"
#include "windows/DbSearchEdit.h"
#include "windows/MapPartnersPanel.h"
#include "windows/MapToolStrip.h"
#include "windows/RoutePanel.h"

#include "ui/GlassButton.h"
#include "ui/Looks.h"
#include "ui/ReflectionImage.h"

#include "map/MapTools.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace
{
// The window's client area as laid out at design time; controls anchored to
// the right or bottom keep their distance to that edge.
constexpr int designClientWidth = 896;
// The designed client height. layoutCentral subtracts it from the live height to anchor Panel2's
// bottom edge. At the design size of 798 the panel keeps its designed height of 626, and each
// extra pixel of window height adds one to it.
constexpr int designClientHeight = 798;

// Places a label at (x, y) and sizes it to its text. The label is returned so a caller can read
// its right edge, as the NT check box does, where the system font may make the text wider than
// designed.
QLabel *makeLabel(const QString &text, QWidget *parent, int x, int y)
{
    auto *label = new QLabel(text, parent);
    label->move(x, y);
    label->adjustSize();
    return label;
}

// One legend row below the three pin kinds. The name goes into the row's object names
// ("LegendPicture_" and "LegendText_"), and a line break in the text gives a two-line label that
// makes the row taller.
struct LegendPicture {
    QString name;
    QPixmap picture;
    QString text;
};

// A pin of the legend's pictures, 14 x 16, at the given opacity.
QPixmap legendPin(const QString &svg, double opacity, const QSize &size = QSize(14, 16))
{
    // The pixmap is always 22 x 22, the legend's picture cell, and the pin is centred in it. The
    // default 14 x 16 pin starts at (4, 3); the 11 x 13 pin of the selected entry starts at (5.5,
    // 4.5).
    QPixmap pin(22, 22);
    pin.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter p(&pin);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity);
    renderer.render(&p, QRectF((22 - size.width()) / 2.0, (22 - size.height()) / 2.0, size.width(),
                               size.height()));
    return pin;
}

// The pictures of the legend beside the three kinds: what else a pin or a
// group of pins can look like on the map.
QList<LegendPicture> legendPictures()
{
    // The append order is the order of the rows from top to bottom in the legend built by
    // buildMapTab.
    QList<LegendPicture> pictures;
    pictures.append({QStringLiteral("approximate"),
                     legendPin(QStringLiteral(":/windows/images/marker_red.svg"), 0.55),
                     QStringLiteral("Położenie przybliżone")});
    // The office icon comes from the map page's own resources, so the legend draws the same
    // picture as the map. It is drawn 22 wide and 15 high, and its top of 3.5 centres it
    // vertically: (22 - 15) / 2.
    QSvgRenderer office(webmap::pageResource(QStringLiteral("icons/office_kvx.svg")));
    QPixmap officePicture(22, 22);
    officePicture.fill(Qt::transparent);
    {
        // The painter lives in its own block so it finishes painting before the pixmap is copied
        // into the list.
        QPainter p(&officePicture);
        p.setRenderHint(QPainter::Antialiasing);
        office.render(&p, QRectF(0, 3.5, 22, 15));
    }
    pictures.append({QStringLiteral("office"), officePicture, QStringLiteral("Biuro")});
    // A group: its count inside a ring cut by kind, as on the map.
    QPixmap group(22, 22);
    group.fill(Qt::transparent);
    {
        QPainter p(&group);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF ring(1.5, 1.5, 19, 19);
        const QColor kinds[] = {QColor(0xe5, 0x39, 0x35), QColor(0xfb, 0x8c, 0x00),
                                QColor(0x1e, 0x6f, 0xd9)};
        // The spans add up to 360 degrees, so the three slices close the ring.
        const int spans[] = {180, 120, 60};
        // In Qt, 90 degrees is the top of the circle, and a negative span runs clockwise; drawPie
        // takes sixteenths of a degree. The slices cover 90 to -90, then -90 to -210, then -210 to
        // -270, which ends back at the top.
        int start = 90;
        for (int k = 0; k < 3; ++k) {
            p.setPen(Qt::NoPen);
            p.setBrush(kinds[k]);
            p.drawPie(ring, start * 16, -spans[k] * 16);
            start -= spans[k];
        }
        // A white disc of 12 over the ring's middle leaves a band 3.5 wide, since 19 / 2 - 12 / 2
        // = 3.5, and the sample count stands on that disc.
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(5, 5, 12, 12));
        QFont f = p.font();
        f.setPixelSize(8);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(0x22, 0x22, 0x22));
        p.drawText(QRectF(5, 5, 12, 12), Qt::AlignCenter, QStringLiteral("12"));
    }
    pictures.append({QStringLiteral("group"), group,
                     QStringLiteral("Grupa: liczba pinezek,\npierścień wg kolorów")});
    // The selected pin is smaller than the default so that the cyan circle of diameter 18 fits
    // around it inside the 22-pixel cell. The 2.5-wide pen reaches from 0.75 to 21.25.
    QPixmap selected =
        legendPin(QStringLiteral(":/windows/images/marker_red.svg"), 1, QSize(11, 13));
    {
        QPainter p(&selected);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x00, 0xe5, 0xff), 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2, 2, 18, 18));
    }
    pictures.append({QStringLiteral("selected"), selected, QStringLiteral("Zaznaczony na liście")});
    return pictures;
}
} // namespace

// Builds the four glass buttons of the top strip from one table, then the backdrop and the logo at
// the right, and the hidden Button9. The two right buttons and both images are moved with the
// window's width by layoutCentral.
void TForm1::buildTopStrip(QWidget *central)
{
    // One row of the table. button points at the member that receives the new button, so the loop
    // can fill all four members.
    struct ButtonLook {
        GlassButton **button;
        const char *caption;
        const char *picture;
        QRect geometry;
        TColor outer;
        TColor glow;
        bool mapOrSearch;
    };
    const TColor glowBlue = 0xFFBD8D;
    const ButtonLook looks[] = {
        {&AdvGlassButton1, "Mapa", "btn_map", QRect(16, 8, 161, 129), clSkyBlue, clSkyBlue, true},
        {&AdvGlassButton4, "Szukaj", "btn_search", QRect(184, 8, 161, 129), clSkyBlue, clSkyBlue,
         true},
        {&AdvGlassButton2, "Konfiguracja", "btn_config", QRect(355, 8, 164, 129), clWhite, glowBlue,
         false},
        {&AdvGlassButton3, "O Programie", "btn_about", QRect(531, 8, 161, 129), clWhite, glowBlue,
         false},
    };
    for (const ButtonLook &s : looks) {
        auto *b = new GlassButton(QString::fromUtf8(s.caption), central);
        // The table lists the buttons in the order 1, 4, 2, 3, so the object name's number is
        // found by comparing the member pointer and not taken from the row's index.
        b->setObjectName(QStringLiteral("AdvGlassButton%1")
                             .arg(s.button == &AdvGlassButton1   ? 1
                                  : s.button == &AdvGlassButton4 ? 4
                                  : s.button == &AdvGlassButton2 ? 2
                                                                 : 3));
        b->setGeometry(s.geometry);
        b->setPicture(QStringLiteral(":/windows/images/%1.svg").arg(QLatin1String(s.picture)));
        b->BackColor = clBlack;
        b->ForeColor = clWhite;
        b->InnerBorderColor = clBlack;
        b->setShineColor(clWhite);
        b->CornerRadius = 10;
        b->setOuterBorderColor(s.outer);
        b->GlowColor = s.glow;
        // Only "Mapa" and "Szukaj" set mapOrSearch. They get a forced transparent background and a
        // focus rectangle, and they use sky blue for both the border and the glow.
        b->ForceTransparent = s.mapOrSearch;
        b->ShowFocusRect = s.mapOrSearch;
        // Reached by Tab, not taken by a click: a clicked button would keep its
        // focus frame on every page it leads to.
        b->setFocusPolicy(Qt::TabFocus);
        // All four buttons share one pair of enter and leave handlers; only the click handlers
        // differ.
        connect(b, &GlassButton::mouseEntered, this, &TForm1::AdvGlassButton1MouseEnter);
        connect(b, &GlassButton::mouseLeft, this, &TForm1::AdvGlassButton1MouseLeave);
        *s.button = b;
    }
    // The click handlers are connected after the loop, one per button, because the table holds no
    // handler.
    connect(AdvGlassButton1, &QAbstractButton::clicked, this, &TForm1::AdvGlassButton1Click);
    connect(AdvGlassButton4, &QAbstractButton::clicked, this, &TForm1::AdvGlassButton4Click);
    connect(AdvGlassButton2, &QAbstractButton::clicked, this, &TForm1::AdvGlassButton2Click);
    connect(AdvGlassButton3, &QAbstractButton::clicked, this, &TForm1::AdvGlassButton3Click);
    // Tab order: "Mapa", "Konfiguracja", "O Programie", then "Szukaj".
    setTabOrder(AdvGlassButton1, AdvGlassButton2);
    setTabOrder(AdvGlassButton2, AdvGlassButton3);
    setTabOrder(AdvGlassButton3, AdvGlassButton4);

    // The backdrop is created before the logo, so the logo, as the later sibling, is painted above
    // it. The logo at 716 sits inside the backdrop's span from 699 to 876.
    Image1 = new Picture(QStringLiteral(":/windows/images/backdrop.svg"), central);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(699, 8, 177, 137);
    AdvReflectionImage2 = new ReflectionImage(QStringLiteral(":/windows/images/logo.svg"), central);
    AdvReflectionImage2->setObjectName(QStringLiteral("AdvReflectionImage2"));
    AdvReflectionImage2->setGeometry(716, 8, 144, 121);
    // The tooltip and the click handler are the same on every logo-style image of the window:
    // here, on the about tab and on the welcome tab.
    AdvReflectionImage2->setToolTip(makerWebSite());
    connect(AdvReflectionImage2, &ReflectionImage::clicked, this,
            &TForm1::AdvReflectionImage2Click);

    // Created hidden; it sits within the "Mapa" button's area and is reachable only when code
    // shows it.
    Button9 = new QPushButton(QStringLiteral("Button9"), central);
    Button9->setObjectName(QStringLiteral("Button9"));
    Button9->setGeometry(16, 112, 75, 25);
    Button9->setVisible(false);
    connect(Button9, &QPushButton::clicked, this, &TForm1::Button9Click);
}

// Builds the tools tab on TabSheet1 with absolute positions: lookup buttons with their edits, the
// automatic add and list-all buttons, the status labels, the hidden browser and distance
// calculator, and the two timers. The width-dependent pieces are resized by layoutToolsTab.
void TForm1::buildToolsTab()
{
    Memo1 = new QPlainTextEdit(TabSheet1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 8, 185, 89);
    Memo1->setVisible(false);

    // Creates a push button on TabSheet1 with its name, caption and geometry, and connects its
    // click to the given member handler. Buttons narrower than 100 get less horizontal padding.
    const auto button = [this](const QString &name, const QString &text, const QRect &geometry,
                               void (TForm1::*handler)()) {
        auto *b = new QPushButton(text, TabSheet1);
        b->setObjectName(name);
        b->setGeometry(geometry);
        // The narrow buttons keep their width; their captions need the room.
        if (geometry.width() < 100)
            b->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 2px; }"));
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    // Gives an edit its name, text and the shared 217 x 24 size at (x, y). It returns the same
    // pointer so the call can be assigned directly.
    const auto edit = [this](QLineEdit *e, const QString &name, const QString &text, int x, int y) {
        e->setObjectName(name);
        e->setText(text);
        e->setGeometry(x, y, 217, 24);
        return e;
    };
    // The address edits of the lookup buttons: plain edits that empty
    // themselves when they get the focus.
    Button7 = button(QStringLiteral("Button7"), QStringLiteral("Znajdz i Dodaj"),
                     QRect(8, 0, 97, 25), &TForm1::Button7Click);
    // The search edits are created first as DbSearchEdit and passed to edit as QLineEdit, since
    // edit only sets the common properties.
    edit6 = new DbSearchEdit(TabSheet1);
    edit(edit6, QStringLiteral("edit6"), QStringLiteral("edit6"), 112, 0);
    Button16 = button(QStringLiteral("Button16"), QStringLiteral("Znajdz"), QRect(8, 32, 97, 25),
                      &TForm1::Button16Click);
    JvDBSearchEdit1 = new DbSearchEdit(TabSheet1);
    edit(JvDBSearchEdit1, QStringLiteral("JvDBSearchEdit1"), QStringLiteral("edit6"), 112, 32);
    Button11 = button(QStringLiteral("Button11"), QStringLiteral("Znajdz"), QRect(8, 64, 97, 25),
                      &TForm1::Button11Click);
    Edit14 = edit(new QLineEdit(TabSheet1), QStringLiteral("Edit14"), QString(), 112, 64);
    // Edit13 stands at x 680, right of every visible control, and is hidden.
    Edit13 = edit(new QLineEdit(TabSheet1), QStringLiteral("Edit13"), QString(), 680, 64);
    Edit13->setVisible(false);
    Button5 = button(QStringLiteral("Button5"), QStringLiteral("Automatycznie dodaj (beta)"),
                     QRect(344, 0, 273, 25), &TForm1::Button5Click);
    Button4 = button(QStringLiteral("Button4"), QStringLiteral("Wyświetl wszystkich kontrahentów"),
                     QRect(344, 32, 273, 25), &TForm1::Button4Click);

    // Which partner "Znajdz i Dodaj" stores for, what the last lookup or the
    // automatic add came to, and the generated pages themselves, shown here
    // where the buttons are.
    PartnerLabel = new QLabel(TabSheet1);
    PartnerLabel->setObjectName(QStringLiteral("PartnerLabel"));
    // Plain text, so that a partner's name with markup characters is shown as typed rather than
    // read as rich text.
    PartnerLabel->setTextFormat(Qt::PlainText);
    PartnerLabel->setGeometry(344, 64, 273, 25);
    ToolsStatus = new QLabel(TabSheet1);
    ToolsStatus->setObjectName(QStringLiteral("ToolsStatus"));
    ToolsStatus->setTextFormat(Qt::PlainText);
    // Selectable, so the user can copy a lookup's result.
    ToolsStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ToolsStatus->setGeometry(8, 96, 609, 25);
    // Hidden at first. It takes the whole width below toolsBrowserTop, as set by layoutToolsTab.
    ToolsBrowser = new QWebEngineView(TabSheet1);
    ToolsBrowser->setObjectName(QStringLiteral("ToolsBrowser"));
    ToolsBrowser->setVisible(false);
    // The window receives the page's events through its eventFilter before the page handles them.
    TabSheet1->installEventFilter(this);

    // The distance calculator, never shown.
    const struct {
        // Points at the member to fill, so the loop below can create all five edits.
        QLineEdit **edit;
        const char *text;
    } distance[] = {{&Edit1, "52"}, {&Edit2, "20"}, {&Edit3, "54"}, {&Edit4, "21"}, {&Edit5, "0"}};
    int x = 8;
    for (const auto &d : distance) {
        *d.edit = new QLineEdit(QLatin1String(d.text), TabSheet1);
        (*d.edit)->setObjectName(QStringLiteral("Edit%1").arg(int(&d - distance) + 1));
        (*d.edit)->setGeometry(x, 104, 121, 24);
        (*d.edit)->setVisible(false);
        // Each edit is 121 wide with a 7-pixel gap, so the edits start at 8, 136, 264, 392 and
        // 520. The loop ends with x at 648, where Button2 follows.
        x += 128;
    }
    Button2 = button(QStringLiteral("Button2"), QStringLiteral("Button2"), QRect(x, 104, 75, 25),
                     &TForm1::Button2Click);
    Button2->setVisible(false);

    // The timers belong to the window and are not started here. Timer1 fires each second and
    // Timer2 every five seconds once a handler starts them.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(5000);
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
}

// Builds the map tab inside Panel1: the tool strip over the map browser, the route panel and
// partner list on the right, the legend, the note over the map and the hidden helpers. Any change
// in which side panel is shown, or in the strip's height, calls layoutMapTab to place everything
// again.
void TForm1::buildMapTab()
{
    Panel1 = new QFrame(TabSheet2);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    MapTools1 = new MapToolStrip(m_session, Panel1);
    WebBrowser1 = new QWebEngineView(Panel1);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    // Tab order runs through the strip's export, route and list buttons, then into the map.
    setTabOrder(MapTools1->exportButton(), MapTools1->routeButton());
    setTabOrder(MapTools1->routeButton(), MapTools1->listButton());
    RoutePanel1 = new RoutePanel(Panel1);
    RoutePanel1->setVisible(false);
    // Shows or hides the route panel, keeps the route button's check state in step and lays the
    // tab out again. The early return ends the loop this causes. For example, hideRequested calls
    // this with false, which hides the panel and unchecks the button. The button's toggled(false)
    // then calls this again, finds the panel already hidden and returns.
    auto showRoutePanel = [this](bool on) {
        if (RoutePanel1->isHidden() == !on)
            return;
        RoutePanel1->setVisible(on);
        MapTools1->routeButton()->setChecked(on);
        layoutMapTab();
    };
    connect(MapTools1->routeButton(), &QToolButton::toggled, this, showRoutePanel);
    connect(RoutePanel1, &RoutePanel::hideRequested, this,
            [showRoutePanel] { showRoutePanel(false); });
    // A request to add a partner opens the route panel first, so the partner appears in a visible
    // panel.
    connect(MapTools1, &MapToolStrip::addToRouteRequested, this,
            [this, showRoutePanel](const webmap::MapPartner &partner) {
                showRoutePanel(true);
                RoutePanel1->addPartner(partner);
            });
    // The strip calls this with its context menu and the clicked position. The coordinates are
    // captured by value, so each action still has them when it is chosen later.
    MapTools1->extendMapMenu = [this, showRoutePanel](QMenu &menu, double lat, double lng) {
        menu.addSeparator();
        menu.addAction(QStringLiteral("Zacznij tutaj"), this, [this, showRoutePanel, lat, lng] {
            showRoutePanel(true);
            RoutePanel1->setStartHere(lat, lng);
        });
        menu.addAction(QStringLiteral("Zakończ tutaj"), this, [this, showRoutePanel, lat, lng] {
            showRoutePanel(true);
            RoutePanel1->setEndHere(lat, lng);
        });
    };
    setTabOrder(MapTools1->listButton(), WebBrowser1);
    MapList1 = new MapPartnersPanel(Panel1);
    MapList1->hide();
    // The strip gets the list to fill; listToggled only shows or hides it and lays the tab out
    // again.
    MapTools1->attachPartnerList(MapList1);
    connect(MapTools1, &MapToolStrip::listToggled, this, [this](bool on) {
        MapList1->setVisible(on);
        layoutMapTab();
    });
    // The map and side panels start below the strip, so a change in the strip's height needs a new
    // layout.
    connect(MapTools1, &MapToolStrip::heightChanged, this, [this] { layoutMapTab(); });

    GroupBox6 = new QGroupBox(QStringLiteral("Legenda:"), Panel1);
    GroupBox6->setObjectName(QStringLiteral("GroupBox6"));
    // The bold 13-pixel font applies to the box's title; each label below sets the window font
    // back. The starting 145 x 121 is only a minimum width: the loops widen it, and its height is
    // set after the last row.
    QFont legendFont = windowFont();
    legendFont.setPixelSize(13);
    legendFont.setBold(true);
    GroupBox6->setFont(legendFont);
    GroupBox6->resize(145, 121);
    struct Row {
        ReflectionImage **image;
        const char *picture;
        const char *text;
        int top;
        int number;
    };
    // Rows 32 pixels apart. number names the image and its label, as AdvReflectionImage5 and
    // LegendLabel5.
    const Row rows[] = {
        {&AdvReflectionImage5, "marker_blue", "Konkurencja/Odbiorca", 24, 5},
        {&AdvReflectionImage6, "marker_orange", "Konkurencja", 56, 6},
        {&AdvReflectionImage7, "marker_red", "Odbiorca", 88, 7},
    };
    for (const Row &r : rows) {
        // The map's own pins, in their proportions: 17 x 20 above a reflection
        // of 6 (a narrower box would squeeze them).
        auto *image = new ReflectionImage(
            QStringLiteral(":/windows/images/%1.svg").arg(QLatin1String(r.picture)), GroupBox6);
        image->setObjectName(QStringLiteral("AdvReflectionImage%1").arg(r.number));
        image->setGeometry(6, r.top - 2, 18, 26);
        // A legend entry explains a pin; it leads nowhere.
        image->setCursor(Qt::ArrowCursor);
        auto *label = new QLabel(QString::fromUtf8(r.text), GroupBox6);
        label->setObjectName(QStringLiteral("LegendLabel%1").arg(r.number));
        label->setFont(windowFont());
        label->move(30, r.top + 3);
        label->adjustSize();
        // Wide enough for the labels also where this system's font is wider.
        GroupBox6->resize(qMax(GroupBox6->width(), label->geometry().right() + 8),
                          GroupBox6->height());
        *r.image = image;
    }
    // The other states a pin or a group of pins can show.
    int top = 120;
    for (const LegendPicture &entry : legendPictures()) {
        auto *picture = new QLabel(GroupBox6);
        picture->setObjectName(QStringLiteral("LegendPicture_%1").arg(entry.name));
        picture->setPixmap(entry.picture);
        picture->setGeometry(4, top, 22, 22);
        picture->setAlignment(Qt::AlignCenter);
        auto *label = new QLabel(entry.text, GroupBox6);
        label->setObjectName(QStringLiteral("LegendText_%1").arg(entry.name));
        label->setFont(windowFont());
        label->move(30, top + 3);
        label->adjustSize();
        GroupBox6->resize(qMax(GroupBox6->width(), label->geometry().right() + 8),
                          GroupBox6->height());
        top += qMax(26, label->height() + 8);
    }
    GroupBox6->resize(GroupBox6->width(), top + 4);

    // Over the map's top edge, where the user looks: what the map lacks.
    MapNote = new QLabel(Panel1);
    MapNote->setObjectName(QStringLiteral("MapNote"));
    MapNote->setStyleSheet(QStringLiteral("QLabel#MapNote { background: rgba(40, 40, 40, 225); "
                                          "color: #ffd54f; border: 1px solid #ffd54f; "
                                          "border-radius: 4px; padding: 6px 12px; }"));
    MapNote->hide();

    // Hidden helpers of the tools: the poll's count, the save it clicks and
    // the REGON import.
    ProgressBar1 = new QProgressBar(Panel1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(32, 264, 857, 57);
    ProgressBar1->setRange(1, 9);
    ProgressBar1->setValue(1);
    ProgressBar1->setVisible(false);
    Button10 = new QPushButton(QStringLiteral("Button10"), Panel1);
    Button10->setObjectName(QStringLiteral("Button10"));
    Button10->setGeometry(296, 420, 75, 25);
    Button10->setVisible(false);
    connect(Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
    Button6 = new QPushButton(QStringLiteral("Button6"), Panel1);
    Button6->setObjectName(QStringLiteral("Button6"));
    Button6->setGeometry(376, 420, 75, 25);
    Button6->setVisible(false);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);

    // adjustSize gives the button its height now, since layoutMapTab uses it to stand the button 8
    // pixels above the legend.
    ToolsBack = new QPushButton(QStringLiteral("Wróć do narzędzi"), Panel1);
    ToolsBack->setObjectName(QStringLiteral("ToolsBack"));
    ToolsBack->adjustSize();
    ToolsBack->setVisible(false);
    connect(ToolsBack, &QPushButton::clicked, this, &TForm1::showToolsTab);

    // The cover is raised above every sibling in Panel1 and fills its background, so while it is
    // shown it hides the map and the tools under it; layoutMapTab stretches it past Panel1's
    // edges.
    Panel3 = new QFrame(Panel1);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel3->setAutoFillBackground(true);
    Panel3->raise();

    // Both the tab page and Panel1 pass their events to the window's eventFilter first.
    TabSheet2->installEventFilter(this);
    Panel1->installEventFilter(this);
}

// Builds the about tab at fixed positions: the clickable picture, the title label and a read-only
// text of centred paragraphs.
void TForm1::buildAboutTab()
{
    AdvReflectionImage4 =
        new ReflectionImage(QStringLiteral(":/windows/images/about.svg"), TabSheet3);
    AdvReflectionImage4->setObjectName(QStringLiteral("AdvReflectionImage4"));
    AdvReflectionImage4->setGeometry(35, 28, 310, 525);
    AdvReflectionImage4->alignment = Qt::AlignLeft;
    AdvReflectionImage4->setToolTip(makerWebSite());
    connect(AdvReflectionImage4, &ReflectionImage::clicked, this,
            &TForm1::AdvReflectionImage2Click);

    AdvSmoothLabel1 = new QLabel(TabSheet3);
    AdvSmoothLabel1->setObjectName(QStringLiteral("AdvSmoothLabel1"));
    // The title's text is not set here, only its place and its 29-pixel font.
    AdvSmoothLabel1->setGeometry(240, 128, 601, 50);
    // The sans font of the rest of the window, not the serif of old.
    QFont titleFont = windowFont();
    titleFont.setPixelSize(29);
    AdvSmoothLabel1->setFont(titleFont);

    Memo3 = new QTextEdit(TabSheet3);
    Memo3->setObjectName(QStringLiteral("Memo3"));
    Memo3->setGeometry(224, 200, 609, 249);
    Memo3->setReadOnly(true);
    QFont memoFont = windowFont();
    memoFont.setPixelSize(15);
    Memo3->setFont(memoFont);
    const QStringList paragraphs = {
        QStringLiteral("KVX to niewielka firma programistyczna, która od lat tworzy "
                       "oprogramowanie dla przedsiębiorstw handlowych i usługowych."),
        QStringLiteral("Łączymy dane z systemów ERP z mapą: pokazujemy, gdzie są Twoi "
                       "odbiorcy i konkurencja, pomagamy planować trasy przedstawicieli "
                       "i oceniać zasięg sprzedaży."),
        QStringLiteral("Zorvik Kontrahentów jest jednym z naszych narzędzi. Chętnie "
                       "dopasujemy je do potrzeb Twojej firmy."),
        QStringLiteral("Zapraszamy na naszą stronę: ") + makerWebSite()};
    // Joining with a blank line gives each paragraph its own block, with an empty block between
    // each pair; four paragraphs make seven blocks, and the loop below centres every one of them.
    Memo3->setPlainText(paragraphs.join(QStringLiteral("\n\n")));
    for (QTextBlock b = Memo3->document()->begin(); b.isValid(); b = b.next()) {
        QTextCursor c(b);
        QTextBlockFormat f = b.blockFormat();
        f.setAlignment(Qt::AlignHCenter);
        c.setBlockFormat(f);
    }
}

// Builds the configuration tab: the group boxes are stacked by a vertical layout, while the
// controls inside them are placed by coordinates. The login button and the connection label share
// a row below, and a final stretch keeps everything at the top.
void TForm1::buildConfigurationTab()
{
    auto *layout = new QVBoxLayout(TabSheet4);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    GroupBox3 = new QGroupBox(QStringLiteral("Serwer SQL"), TabSheet4);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    // The controls inside the box are placed by coordinates, not by a layout, so its height in the
    // stack is given as a fixed value.
    GroupBox3->setFixedHeight(88);
    makeLabel(QStringLiteral("Serwer"), GroupBox3, 8, 15);
    Edit7 = new QLineEdit(GroupBox3);
    Edit7->setObjectName(QStringLiteral("Edit7"));
    // Wider than of old, so that the examples and a database file's path fit.
    Edit7->setGeometry(8, 32, 420, 24);
    Edit7->setPlaceholderText(
        QStringLiteral("np. SERWER\\OPTIMA albo sqlite:/ścieżka/plik.sqlite"));

    GroupBox4 = new QGroupBox(QStringLiteral("Baza SQL"), TabSheet4);
    GroupBox4->setObjectName(QStringLiteral("GroupBox4"));
    GroupBox4->setFixedHeight(64);
    makeLabel(QStringLiteral("Baza"), GroupBox4, 8, 12);
    Edit8 = new QLineEdit(GroupBox4);
    Edit8->setObjectName(QStringLiteral("Edit8"));
    Edit8->setGeometry(8, 27, 257, 24);

    GroupBox5 = new QGroupBox(QStringLiteral("Logowanie"), TabSheet4);
    GroupBox5->setObjectName(QStringLiteral("GroupBox5"));
    GroupBox5->setFixedHeight(168);
    QLabel *ntLabel = makeLabel(QStringLiteral("Logowanie NT:"), GroupBox5, 8, 18);
    CheckBox1 = new QCheckBox(GroupBox5);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    // Right of its label also where this system's font is wider.
    CheckBox1->setGeometry(qMax(88, ntLabel->geometry().right() + 6), 15, 20, 20);

    // The two login boxes sit inside "Logowanie", at 39 to 96 and 103 to 152, within its fixed
    // height of 168.
    GroupBox1 = new QGroupBox(QStringLiteral("Logowanie SQL"), GroupBox5);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 39, 649, 57);
    makeLabel(QStringLiteral("U:"), GroupBox1, 8, 24);
    Edit11 = new QLineEdit(QStringLiteral("sa"), GroupBox1);
    Edit11->setObjectName(QStringLiteral("Edit11"));
    Edit11->setGeometry(24, 20, 201, 24);
    makeLabel(QStringLiteral("P:"), GroupBox1, 232, 24);
    Edit12 = new QLineEdit(GroupBox1);
    Edit12->setObjectName(QStringLiteral("Edit12"));
    Edit12->setGeometry(248, 20, 137, 24);
    Edit12->setEchoMode(QLineEdit::Password);

    GroupBox2 = new QGroupBox(QStringLiteral("Logowanie NT"), GroupBox5);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(8, 103, 649, 49);
    makeLabel(QStringLiteral("U:"), GroupBox2, 8, 24);
    Edit9 = new QLineEdit(GroupBox2);
    Edit9->setObjectName(QStringLiteral("Edit9"));
    Edit9->setGeometry(24, 20, 201, 24);
    makeLabel(QStringLiteral("P:"), GroupBox2, 232, 24);
    Edit10 = new QLineEdit(GroupBox2);
    Edit10->setObjectName(QStringLiteral("Edit10"));
    Edit10->setGeometry(248, 20, 137, 24);
    Edit10->setEchoMode(QLineEdit::Password);

    // Created without a parent; adding it to the row, which sits inside TabSheet4's layout, makes
    // TabSheet4 its parent.
    Button8 = new QPushButton(QStringLiteral("Zaloguj"));
    Button8->setObjectName(QStringLiteral("Button8"));
    Button8->setFixedSize(305, 33);
    connect(Button8, &QPushButton::clicked, this, &TForm1::Button8Click);

    layout->addWidget(GroupBox3);
    layout->addWidget(GroupBox4);
    layout->addWidget(GroupBox5);
    layout->addSpacing(24);
    ConnectionLabel = new QLabel(TabSheet4);
    ConnectionLabel->setObjectName(QStringLiteral("ConnectionLabel"));
    ConnectionLabel->setWordWrap(true);
    ConnectionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The button keeps its fixed size, and the label takes the rest of the row's width, wrapping
    // long connection messages.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(12);
    row->addWidget(Button8);
    row->addWidget(ConnectionLabel, 1);
    layout->addLayout(row);
    layout->addStretch(1);

    // Tab order follows the form from top to bottom: server, database, the NT check box, SQL user
    // and password, NT user and password, then the login button.
    setTabOrder(Edit7, Edit8);
    setTabOrder(Edit8, CheckBox1);
    setTabOrder(CheckBox1, Edit11);
    setTabOrder(Edit11, Edit12);
    setTabOrder(Edit12, Edit9);
    setTabOrder(Edit9, Edit10);
    setTabOrder(Edit10, Button8);
}

// Builds the welcome tab's pictures and caption label. Only their sizes are set here, not their
// positions; the page's events go to the window's eventFilter.
void TForm1::buildWelcomeTab()
{
    Image2 = new Picture(QStringLiteral(":/windows/images/welcome.svg"), TabSheet5);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->resize(638, 528);
    // The welcome picture gets a translucent background, so the page shows through where the
    // picture has none.
    Image2->setAttribute(Qt::WA_TranslucentBackground);

    AdvReflectionImage1 =
        new ReflectionImage(QStringLiteral(":/windows/images/logo.svg"), TabSheet5);
    AdvReflectionImage1->setObjectName(QStringLiteral("AdvReflectionImage1"));
    AdvReflectionImage1->resize(144, 137);
    AdvReflectionImage1->setToolTip(makerWebSite());
    connect(AdvReflectionImage1, &ReflectionImage::clicked, this,
            &TForm1::AdvReflectionImage2Click);

    AdvReflectionImage3 =
        new ReflectionImage(QStringLiteral(":/windows/images/welcome2.svg"), TabSheet5);
    AdvReflectionImage3->setObjectName(QStringLiteral("AdvReflectionImage3"));
    AdvReflectionImage3->resize(267, 177);
    AdvReflectionImage3->setToolTip(makerWebSite());
    connect(AdvReflectionImage3, &ReflectionImage::clicked, this,
            &TForm1::AdvReflectionImage2Click);

    AdvReflectionLabel1 = new ReflectionLabel(TabSheet5);
    AdvReflectionLabel1->setObjectName(QStringLiteral("AdvReflectionLabel1"));
    // Taller than the 40 pixels of old, so that the 16-point text and its
    // reflection both fit.
    AdvReflectionLabel1->resize(537, 56);
    // The glass caption font supplies the family and style, and the pixel size is then set to 16
    // on a copy, since font() returns the font as set.
    AdvReflectionLabel1->setFont(glassCaptionFont());
    QFont labelFont = AdvReflectionLabel1->font();
    labelFont.setPixelSize(16);
    AdvReflectionLabel1->setFont(labelFont);

    TabSheet5->installEventFilter(this);
}

// Keeps the top strip's right side and Panel2 in their designed distances to the client area's
// edges as the window is resized.
void TForm1::layoutCentral()
{
    const int w = m_central->width();
    const int h = m_central->height();
    // Anchored to the top right: the distance to the right edge stays.
    auto right = [w](QWidget *widget, int designLeft) {
        // x is the live width minus the designed distance to the right edge, and y is kept. For
        // example, at a width of 1096 AdvGlassButton2 (designed at 355) moves to 1096 - (896 -
        // 355) = 555.
        widget->move(w - (designClientWidth - designLeft), widget->y());
    };
    right(AdvGlassButton2, 355);
    right(AdvGlassButton3, 531);
    right(Image1, 699);
    right(AdvReflectionImage2, 716);
    // Anchored on all four sides, as far from the right edge as from the left.
    Panel2->setGeometry(16, 160, w - 2 * 16, h - (designClientHeight - 626));
}

namespace
{
// The top of the tools tab's browser, below the buttons and the labels.
constexpr int toolsBrowserTop = 128;
} // namespace

// Returns the size the tools tab's browser will have: the page's width, and its height minus
// toolsBrowserTop. If the page control has no current page, TabSheet1's own size is used.
QSize TForm1::toolsBrowserSize() const
{
    // The pages of the page control share one size, but only the page in
    // front is laid out: before the tools tab has been shown, the page in
    // front tells the size it will have.
    QWidget *page = PageControl1->currentWidget();
    const QSize pageSize = page ? page->size() : TabSheet1->size();
    return QSize(pageSize.width(), pageSize.height() - toolsBrowserTop);
}

// Widens the status labels with the page, but never below their designed widths. For example, at a
// width of 1000, PartnerLabel becomes 1000 - 352 = 648 wide and ToolsStatus 984; the browser's
// height is clamped at 0 on a short page.
void TForm1::layoutToolsTab()
{
    const int w = TabSheet1->width();
    PartnerLabel->setGeometry(344, 64, qMax(273, w - 344 - 8), 25);
    ToolsStatus->setGeometry(8, 96, qMax(609, w - 16), 25);
    ToolsBrowser->setGeometry(0, toolsBrowserTop, w,
                              qMax(0, TabSheet1->height() - toolsBrowserTop));
}

// Fills TabSheet2 with Panel1 and lays out its contents. The strip goes across the top; below it,
// the map is followed on the right by the partner list and then the route panel, each only when
// shown. The legend stands at the bottom left, the note and the back button are placed against it,
// and the cover spans the whole panel.
void TForm1::layoutMapTab()
{
    Panel1->setGeometry(TabSheet2->rect());
    const QRect inner = Panel1->contentsRect();
    const int strip = MapTools1->height();
    MapTools1->setGeometry(inner.x(), inner.y(), inner.width(), strip);
    // The side panels, when shown, stand to the right of the map under the
    // strip: the route panel outermost, the list of the partners in view
    // beside it.
    const QRect below = inner.adjusted(0, strip, 0, 0);
    // For example, with 1200 pixels below the strip, the route panel takes 3/10, or 360, within
    // 300 to 460. The list takes a third, or 400, within 340 to 440, which leaves the map 440. The
    // list is counted only while isVisible, which is false whenever any ancestor is hidden; the
    // route panel is tested by its own hidden flag.
    const int side = RoutePanel1->isHidden() ? 0 : qBound(300, below.width() * 3 / 10, 460);
    const int list = MapList1->isVisible() ? qBound(340, inner.width() / 3, 440) : 0;
    WebBrowser1->setGeometry(below.adjusted(0, 0, -side - list, 0));
    if (side > 0)
        RoutePanel1->setGeometry(below.right() + 1 - side, below.y(), side, below.height());
    if (list > 0)
        MapList1->setGeometry(below.right() + 1 - side - list, below.y(), list, below.height());
    // The legend keeps its distance to the bottom edge; the values' legend,
    // when the pins are coloured by a field, stands beside it.
    GroupBox6->move(8, Panel1->height() - 5 - GroupBox6->height());
    QGroupBox *values = MapTools1->valueLegend();
    if (values->isVisible()) {
        // The value legend is at most 260 wide and at most the panel's height less the strip and
        // 100 pixels. It is bottom-aligned with the legend, 6 pixels right of it, and raised above
        // the map.
        const QSize size =
            values->sizeHint().boundedTo(QSize(260, Panel1->height() - MapTools1->height() - 100));
        values->setGeometry(GroupBox6->geometry().right() + 6, Panel1->height() - 5 - size.height(),
                            size.width(), size.height());
        values->raise();
    }
    MapNote->adjustSize();
    // The note is centred over the inner width, using the size adjustSize just gave it.
    MapNote->move(inner.x() + (inner.width() - MapNote->width()) / 2, inner.y() + strip + 10);
    // The cover panel overlaps the edges a little, as it was placed.
    Panel3->setGeometry(-7, -8, Panel1->width() + 12, Panel1->height() + 11);
    // Above the legend, below the map's zoom buttons.
    ToolsBack->move(8, GroupBox6->y() - 8 - ToolsBack->height());
}
