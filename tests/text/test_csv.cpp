// The program's CSV writer, cell by cell and as a whole file.

#include "text/Csv.h"

#include <QtTest>

class TestCsv : public QObject
{
    Q_OBJECT
  private slots:
    // Four rules appear here. A leading =, +, - or @ gets an apostrophe in front. A cell
    // containing ;, ", CR or LF is wrapped in quotes with each inner quote doubled. A tab or a
    // blank before the sign triggers neither rule. When both apply, the apostrophe comes first and
    // then the whole cell is quoted, e.g. -a;b gives "'-a;b".
    void cells_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cell");
        QTest::newRow("plain Polish") << QStringLiteral("Łódź Żółć") << QStringLiteral("Łódź Żółć");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("formula") << "=1+1"
                                 << "'=1+1";
        QTest::newRow("plus") << "+48 12 345"
                              << "'+48 12 345";
        QTest::newRow("minus") << "-1"
                               << "'-1";
        QTest::newRow("at") << "@SUM(A1)"
                            << "'@SUM(A1)";
        QTest::newRow("sign later") << "A=1"
                                    << "A=1";
        QTest::newRow("blank before formula") << " =1"
                                              << " =1";
        // Left as it is, because the first character is an apostrophe rather than a sign.
        QTest::newRow("apostrophe first") << "'=1"
                                          << "'=1";
        QTest::newRow("semicolon") << "a;b"
                                   << "\"a;b\"";
        QTest::newRow("quote") << "\"a\""
                               << "\"\"\"a\"\"\"";
        QTest::newRow("LF") << "a\nb"
                            << "\"a\nb\"";
        QTest::newRow("CR") << "a\rb"
                            << "\"a\rb\"";
        QTest::newRow("formula and quote") << "=HYPERLINK(\"x\")"
                                           << "\"'=HYPERLINK(\"\"x\"\")\"";
        QTest::newRow("formula and semicolon") << "-a;b"
                                               << "\"'-a;b\"";
        QTest::newRow("tab stays") << "a\tb"
                                   << "a\tb";
    }
    // The byte form must append exactly the same cell as csv::cell() after what is already in the
    // buffer ("x;"), adding no separator of its own.
    void cells()
    {
        QFETCH(QString, text);
        QFETCH(QString, cell);
        QCOMPARE(csv::cell(text), cell);
        QByteArray utf8("x;");
        csv::appendCell(utf8, text.toUtf8());
        QCOMPARE(utf8, "x;" + cell.toUtf8());
    }

    // An empty document is just the UTF-8 byte order mark. Cells are joined by ';', each row ends
    // in CRLF, and an empty row gives a bare CRLF.
    void document()
    {
        QCOMPARE(csv::document({}), QByteArray("\xEF\xBB\xBF"));
        QCOMPARE(csv::document({{"Kod", "Nazwa"}, {"=K1", "Żółw; s.c."}, {}}),
                 QByteArray("\xEF\xBB\xBF") +
                     QStringLiteral("Kod;Nazwa\r\n'=K1;\"Żółw; s.c.\"\r\n\r\n").toUtf8());
    }
};

QTEST_APPLESS_MAIN(TestCsv)
#include "test_csv.moc"
