#include "windows/Unit3map.h"

#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Statements.h"
#include "windows/UnitM2.h"
#include "search/DataSource.h"
#include "windows/DbSearchEdit.h"
#include "session/Session.h"
#include "ui/MainActions.h"
#include "ui/Messages.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

TForm3 *Form3 = nullptr;

TForm3::TForm3(session::Session &session, MainActions *main, TForm2 *progress, QWidget *parent)
    : QDialog(parent), m_session(session), m_main(main), m_progress(progress)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Wyszukiwarka Kontrahentów"));
    // A tool window with a close button that cannot be resized.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(395, 150);
    // Modal to the main window only, so that the progress window of the run
    // that "Pokaż" starts can still be closed to stop it.
    setWindowModality(Qt::WindowModal);

    ADQuery1 = new db::Dataset(m_session.ADConnection1());
    ADQuery1->setSql(db::sql::finderQuery());
    DataSource1 = new DataSource(this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    DataSource1->setDataSet(ADQuery1);

    Label1 = new QLabel(QStringLiteral("Kod"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(8, 8);
    Label1->adjustSize();

    edit6 = new DbSearchEdit(this);
    edit6->setObjectName(QStringLiteral("edit6"));
    edit6->setGeometry(12, 24, 373, 21);
    edit6->setText(QStringLiteral("edit6"));
    edit6->setDataSource(DataSource1);
    edit6->setDataField(QStringLiteral("knt_kod"));
    edit6->setListField(QStringLiteral("knt_nazwa1"));

    Label2 = new QLabel(QStringLiteral("Nazwa"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(8, 48);
    Label2->adjustSize();

    JvDBSearchEdit1 = new DbSearchEdit(this);
    JvDBSearchEdit1->setObjectName(QStringLiteral("JvDBSearchEdit1"));
    JvDBSearchEdit1->setGeometry(12, 64, 373, 21);
    JvDBSearchEdit1->setText(QStringLiteral("edit6"));
    JvDBSearchEdit1->setDataSource(DataSource1);
    JvDBSearchEdit1->setDataField(QStringLiteral("knt_nazwa1"));

    Button1 = new QPushButton(QStringLiteral("Pokaż"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(16, 112, 75, 25);
    Button1->setAutoDefault(false);

    Button2 = new QPushButton(QStringLiteral("Anuluj"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(304, 112, 75, 25);
    Button2->setAutoDefault(false);

    // Tab order: the code edit, the name edit, "Pokaż", "Anuluj".
    setTabOrder(edit6, JvDBSearchEdit1);
    setTabOrder(JvDBSearchEdit1, Button1);
    setTabOrder(Button1, Button2);
    edit6->setFocus();

    connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm3::Button2Click);

    // The finder query closes together with the connection (for example on
    // "Zaloguj"); the next "Szukaj" reads the partners again.
    connect(m_session.ADConnection1(), &db::Connection::closed, this, [this] {
        if (ADQuery1->active()) {
            ADQuery1->close();
            DataSource1->notifyChanged();
        }
    });
}

TForm3::~TForm3()
{
    if (Form3 == this)
        Form3 = nullptr;
    delete ADQuery1;
}

void TForm3::openQuery()
{
    // An open query is not read again: the current row stays where it was.
    if (!ADQuery1->active()) {
        ADQuery1->open();
        DataSource1->notifyChanged();
    }
    edit6->showCurrentValue();
    JvDBSearchEdit1->showCurrentValue();
}

void TForm3::openAndShow()
{
    openQuery();
    // Centred over the main window.
    if (QWidget *mainWindow = m_main->window()) {
        create(); // so that the frame is known
        const QRect over = mainWindow->frameGeometry();
        const QSize frame = frameGeometry().size();
        move(over.center() - QPoint((frame.width() - 1) / 2, (frame.height() - 1) / 2));
    }
    exec();
}

void TForm3::Button1Click()
{
    ui::guard([this] {
        if (m_running)
            return; // the run started here is still working
        // Claimed before anything lets events run (the first-run test, a
        // notice), so that "Mapa" meanwhile is refused.
        session::PlotClaim claim(m_session);
        if (!claim.held()) {
            ui::ShowMessage(QStringLiteral(
                "Trwa nanoszenie kontrahentów na mapę. Poczekaj na jego zakończenie."));
            return;
        }
        // Typed text that matches no partner is not taken for the partner
        // that happens to be current.
        for (const DbSearchEdit *edit : {edit6, JvDBSearchEdit1}) {
            if (!edit->unmatchedText().isEmpty()) {
                ui::ShowMessage(
                    QStringLiteral("Nie znaleziono kontrahenta „%1”.").arg(edit->unmatchedText()));
                return;
            }
        }

        // The first-run test and the run pump events: neither button may act
        // until this handler has ended.
        m_running = true;
        Button1->setEnabled(false);
        Button2->setEnabled(false);
        struct Restore {
            TForm3 *form;
            ~Restore()
            {
                form->m_running = false;
                form->Button1->setEnabled(true);
                form->Button2->setEnabled(true);
            }
        } restore{this};

        if (!m_main->FirstRunTest())
            return; // the finder stays open
        m_session.ensureCoordinateAttributes();
        m_main->setCoverPanelVisible(false);
        QString contractorId;
        if (ADQuery1->active() && ADQuery1->recNo() >= 0)
            contractorId = ADQuery1->fieldByName(QStringLiteral("knt_kntid"));
        if (contractorId.isEmpty()) {
            ui::ShowMessage(QStringLiteral("Brak kontrahentów do pokazania."));
            return;
        }
        m_progress->PlotContractors(QStringLiteral("1"), contractorId);
        // The plot query leaves out a partner without any address: without
        // a word the map would just stay empty.
        for (const plot::Unplaced &u : m_progress->run()->unplaced())
            if (u.reason == plot::UnplacedReason::NoAddress)
                ui::ShowMessage(
                    QStringLiteral("Kontrahent %1 nie ma adresu ani położenia.").arg(u.code));
        m_running = false;
        reject();
    });
}

void TForm3::Button2Click()
{
    reject();
}

void TForm3::reject()
{
    if (m_running)
        return;
    QDialog::reject();
}
