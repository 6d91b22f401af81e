#pragma once

#include <QDialog>

class MainActions;
class TForm2;
namespace session
{
class Session;
}
class QLabel;
class QPushButton;
class DbSearchEdit;
class DataSource;
namespace db
{
class Dataset;
}

// The partner finder: pick one partner by code or name and show it alone.
class TForm3 : public QDialog
{
    Q_OBJECT
  public:
    TForm3(session::Session &session, MainActions *main, TForm2 *progress,
           QWidget *parent = nullptr);
    ~TForm3() override;

    // "Szukaj": opens the finder query once (never re-read while open) and
    // shows the window modally. Errors of opening go to the caller.
    void openAndShow();
    // The first half of openAndShow: opens the finder query unless it is open
    // and shows the current row in both edits.
    void openQuery();

    // The finder query, on the main window's connection.
    db::Dataset *ADQuery1 = nullptr;
    // Links ADQuery1 to the two search edits.
    DataSource *DataSource1 = nullptr;
    QLabel *Label1 = nullptr;
    DbSearchEdit *edit6 = nullptr;
    QLabel *Label2 = nullptr;
    DbSearchEdit *JvDBSearchEdit1 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;

  public slots:
    void Button1Click();
    void Button2Click();
    // Closes the finder, except while a plot run started by "Pokaż" works:
    // the finder then closes when the run has ended.
    void reject() override;

  private:
    session::Session &m_session;
    MainActions *m_main;
    TForm2 *m_progress;
    bool m_running = false; // a plot run started by "Pokaż" is working
};

extern TForm3 *Form3;
