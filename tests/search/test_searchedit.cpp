// Two search edits bound to one query over a real SQLite database, as the
// finder uses them: prefix search, completion, letter case, Polish letters,
// no match, deleting, the other edit following.

#include "tests/support/MainWindowStandIn.h"

#include "db/Statement.h"
#include "search/DataSource.h"
#include "windows/DbSearchEdit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <memory>

namespace
{
// The window the edits live in: the code edit first, then the name edit.
struct Window : QWidget {
    DbSearchEdit *edit6 = new DbSearchEdit(this);
    DbSearchEdit *JvDBSearchEdit1 = new DbSearchEdit(this);
    QPushButton *Button1 = new QPushButton(QStringLiteral("Pokaż"), this);
    Window()
    {
        resize(395, 150);
        edit6->setGeometry(12, 24, 373, 21);
        JvDBSearchEdit1->setGeometry(12, 64, 373, 21);
        Button1->setGeometry(16, 112, 75, 25);
        setTabOrder(edit6, JvDBSearchEdit1);
        setTabOrder(JvDBSearchEdit1, Button1);
    }
};
} // namespace

using standin::Partner;

class TestSearchEdit : public QObject
{
    Q_OBJECT

  private:
    ui::RecordingSink sink;
    std::unique_ptr<ui::ScopedSink> scoped;
    std::unique_ptr<standin::Host> host;
    std::unique_ptr<db::Dataset> query;
    std::unique_ptr<DataSource> source;
    std::unique_ptr<Window> finder;
    QStringList ids;

    DbSearchEdit *edit(const QString &which)
    {
        return which == QLatin1String("kod") ? finder->edit6 : finder->JvDBSearchEdit1;
    }
    DbSearchEdit *otherEdit(const QString &which)
    {
        return which == QLatin1String("kod") ? finder->JvDBSearchEdit1 : finder->edit6;
    }
    QString currentId() { return query->fieldByName(QStringLiteral("knt_kntid")); }
    // Types keys into an edit; "\b" is Backspace.
    static void type(QLineEdit *e, const QString &keys)
    {
        for (const QChar c : keys) {
            if (c == QLatin1Char('\b'))
                QTest::keyClick(e, Qt::Key_Backspace);
            else if (c.unicode() < 128)
                QTest::keyClicks(e, QString(c));
            else // a Polish letter, as a keyboard layout delivers it
                QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }

  private slots:
    void initTestCase()
    {
        scoped = std::make_unique<ui::ScopedSink>(&sink);
        const QList<Partner> partners{
            {QStringLiteral("ABC01"), QStringLiteral("Alfa Budowa")},
            {QStringLiteral("abd02"), QStringLiteral("Beta Handel")},
            {QStringLiteral("ŁOSOŚ"), QStringLiteral("Łódzka Hurtownia"), 0, 1},
            {QStringLiteral("ABX99"), QStringLiteral("Ukryty Sp. z o.o."), 0, 0},
            {QStringLiteral("łata"), QStringLiteral("Żabka Sklep")},
            {QStringLiteral("ŻUK"), QStringLiteral("żółw Transport"), 1, 1},
            {QStringLiteral("KOW"), QStringLiteral("Kowalski Jan")},
            {QStringLiteral("ZET"), QStringLiteral("Zenon")},
        };
        const QString path = standin::createDatabase(partners);
        standin::DirectDb direct(path);
        ids = direct.column(QStringLiteral("select Knt_KntId from kontrahenci order by Knt_KntId"));
        host = std::make_unique<standin::Host>(path);
        query = std::make_unique<db::Dataset>(host->session.ADConnection1());
        const QStringList lines{
            QStringLiteral("select knt_kntid,knt_kod,knt_nazwa1"),
            QStringLiteral("from cdn.kontrahenci"),
            QStringLiteral("where (Knt_Rodzaj_Odbiorca=1 or Knt_Rodzaj_Konkurencja=1)")};
        query->setSql(db::Statement{lines, lines, {}});
        source = std::make_unique<DataSource>();
        source->setDataSet(query.get());

        finder = std::make_unique<Window>();
        finder->edit6->setText(QStringLiteral("edit6"));
        finder->edit6->setDataSource(source.get());
        finder->edit6->setDataField(QStringLiteral("knt_kod"));
        finder->JvDBSearchEdit1->setDataSource(source.get());
        finder->JvDBSearchEdit1->setDataField(QStringLiteral("knt_nazwa1"));
        // Bound to a closed query, an edit keeps its text.
        QCOMPARE(finder->edit6->text(), QStringLiteral("edit6"));
        query->open();
        source->notifyChanged();
        QCOMPARE(finder->edit6->text(), QStringLiteral("ABC01"));
        finder->show();
        finder->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(finder.get()));
    }

    void cleanupTestCase()
    {
        finder.reset();
        source.reset();
        query.reset();
        host.reset();
        QVERIFY(!sink.anyError());
    }

    void firstShowing()
    {
        // The code edit is first in tab order, so it has the focus and is
        // empty; the name edit agrees with it: no partner named yet.
        QTRY_COMPARE(QApplication::focusWidget(), finder->edit6);
        QCOMPARE(finder->edit6->text(), QString());
        QCOMPARE(finder->JvDBSearchEdit1->text(), QString());
        QCOMPARE(currentId(), ids.at(0));
    }

    void search_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("other");

        // Each case starts on the first partner with an emptied edit. The
        // other edit shows the partner found, or nothing while the text
        // names none.
        QTest::newRow("one letter") << "kod"
                                    << "a"
                                    << "ABC01"
                                    << "BC01" << 1 << 0 << "Alfa Budowa";
        QTest::newRow("more letters") << "kod"
                                      << "abd"
                                      << "abd02"
                                      << "02" << 3 << 1 << "Beta Handel";
        QTest::newRow("case ignored") << "nazwa"
                                      << "KOWAL"
                                      << "Kowalski Jan"
                                      << "ski Jan" << 5 << 6 << "KOW";
        QTest::newRow("whole value typed") << "kod"
                                           << "kow"
                                           << "KOW"
                                           << "" << 3 << 6 << "Kowalski Jan";
        QTest::newRow("ł finds Ł") << "kod"
                                   << "łos"
                                   << "ŁOSOŚ"
                                   << "OŚ" << 3 << 2 << "Łódzka Hurtownia";
        QTest::newRow("Ł finds ł") << "kod"
                                   << "ŁA"
                                   << "łata"
                                   << "ta" << 2 << 4 << "Żabka Sklep";
        QTest::newRow("Ż, first in order") << "nazwa"
                                           << "Ż"
                                           << "Żabka Sklep"
                                           << "abka Sklep" << 1 << 4 << "łata";
        QTest::newRow("żó") << "nazwa"
                            << "ŻÓ"
                            << "żółw Transport"
                            << "łw Transport" << 2 << 5 << "ŻUK";
        QTest::newRow("ż in code") << "kod"
                                   << "żu"
                                   << "ŻUK"
                                   << "K" << 2 << 5 << "żółw Transport";
        QTest::newRow("no match at all") << "kod"
                                         << "q"
                                         << "q"
                                         << "" << 1 << 0 << "";
        QTest::newRow("no match after a match") << "kod"
                                                << "kowq"
                                                << "KOWq"
                                                << "" << 4 << 6 << "";
        QTest::newRow("partner that is neither customer nor competitor") << "kod"
                                                                         << "abx"
                                                                         << "ABx"
                                                                         << "" << 3 << 0 << "";
        QTest::newRow("name that is not listed") << "nazwa"
                                                 << "ukr"
                                                 << "ukr"
                                                 << "" << 3 << 0 << "";
        QTest::newRow("backspace removes the completion") << "kod"
                                                          << "abd\b"
                                                          << "abd"
                                                          << "" << 3 << 1 << "Beta Handel";
        QTest::newRow("backspace goes back to the first match") << "kod"
                                                                << "abd\b\b"
                                                                << "ab"
                                                                << "" << 2 << 0 << "Alfa Budowa";
        QTest::newRow("typing on after backspace") << "kod"
                                                   << "abd\b\bd"
                                                   << "abd02"
                                                   << "02" << 3 << 1 << "Beta Handel";
    }

    void search()
    {
        QFETCH(QString, field);
        QFETCH(QString, keys);
        QFETCH(QString, text);
        QFETCH(QString, selected);
        QFETCH(int, cursor);
        QFETCH(int, row);
        QFETCH(QString, other);

        source->moveTo(0);
        DbSearchEdit *e = edit(field);
        e->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(e->hasFocus());
        QCOMPARE(e->text(), QString()); // emptied on receiving the focus

        type(e, keys);
        QCOMPARE(e->text(), text);
        QCOMPARE(e->selectedText(), selected);
        QCOMPARE(e->cursorPosition(), cursor);
        QCOMPARE(currentId(), ids.at(row));
        QCOMPARE(otherEdit(field)->text(), other);

        // Entering the other edit empties it, and this one agrees (nothing),
        // unless the text typed matches no row: that stays, marked.
        const bool matches =
            source->currentValue(e->dataField()).startsWith(text, Qt::CaseInsensitive);
        QCOMPARE(e->property("noMatch").toBool(), !matches);
        otherEdit(field)->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(otherEdit(field)->hasFocus());
        QCOMPARE(otherEdit(field)->text(), QString());
        QCOMPARE(e->text(), matches ? QString() : text);
        QCOMPARE(e->property("noMatch").toBool(), !matches);
        QVERIFY(!e->matchList()->popup()->isVisible());
        QCOMPARE(currentId(), ids.at(row));
    }

    void tabMovesThroughTheEdits()
    {
        source->moveTo(5); // KOW
        finder->edit6->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(finder->edit6->hasFocus());
        QCOMPARE(finder->edit6->text(), QString());
        QTest::keyClick(finder->edit6, Qt::Key_Tab);
        QTRY_VERIFY(finder->JvDBSearchEdit1->hasFocus());
        // The edit entered is emptied; the other one agrees.
        QCOMPARE(finder->JvDBSearchEdit1->text(), QString());
        QCOMPARE(finder->edit6->text(), QString());
        QTest::keyClick(finder->JvDBSearchEdit1, Qt::Key_Backtab);
        QTRY_VERIFY(finder->edit6->hasFocus());
        QCOMPARE(finder->JvDBSearchEdit1->text(), QString());
        // Past the edits without typing: both name the current partner.
        QTest::keyClick(finder->edit6, Qt::Key_Tab);
        QTest::keyClick(finder->JvDBSearchEdit1, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), finder->Button1);
        QCOMPARE(finder->edit6->text(), QStringLiteral("KOW"));
        QCOMPARE(finder->JvDBSearchEdit1->text(), QStringLiteral("Kowalski Jan"));
    }
};

QTEST_MAIN(TestSearchEdit)
#include "test_searchedit.moc"
