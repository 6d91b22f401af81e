// CSV files as the exports write them, read back by a small reader of our
// own, and the all-or-nothing file writing with its Polish failure text.

#include "tools/ExportFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// Reads semicolon-separated cells with "..." quoting ("" inside for one quote).
QList<QStringList> readCsv(const QString &text)
{
    // Rows end only at CR LF outside quotes, so a row is returned only once its CR LF is read; a
    // lone CR or LF stays inside the cell as an ordinary character.
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Inside quotes, a doubled quote adds one quote and skips the second; a single quote
            // only ends the quoted part, so later characters still join the same cell.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"'))
                cell += c, ++i;
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                cell += c;
        } else if (c == QLatin1Char('"')) {
            // The opening quote itself is not kept, and quoting may start anywhere in a cell.
            quoted = true;
        } else if (c == QLatin1Char(';')) {
            row.append(cell), cell.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == '\n') {
            // Outside quotes CR LF closes both the cell and the row, while inside quotes it falls
            // through to the cell, which is how "ul. Polna\r\n5" reads back as one cell.
            row.append(cell), cell.clear();
            rows.append(row), row.clear();
            ++i;
        } else {
            cell += c;
        }
    }
    return rows;
}
} // namespace

class TestExportFile : public QObject
{
    Q_OBJECT
  private slots:
    void cellsReadBack_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("read");
        QTest::newRow("plain Polish") << QStringLiteral("Łódź Żółć") << QStringLiteral("Łódź Żółć");
        // Cells beginning with "=", "+", "-" or "@" are expected back with a leading apostrophe;
        // every other cell, markup included, must come back unchanged.
        QTest::newRow("formula") << "=HYPERLINK(\"x\")"
                                 << "'=HYPERLINK(\"x\")";
        QTest::newRow("plus") << "+48 12 345"
                              << "'+48 12 345";
        QTest::newRow("minus") << "-1+1"
                               << "'-1+1";
        QTest::newRow("at") << "@SUM(A1)"
                            << "'@SUM(A1)";
        QTest::newRow("semicolon and quote") << "a;\"b\""
                                             << "a;\"b\"";
        QTest::newRow("line break") << "ul. Polna\r\n5"
                                    << "ul. Polna\r\n5";
        QTest::newRow("markup stays text") << "<b>x</b>"
                                           << "<b>x</b>";
        QTest::newRow("empty") << ""
                               << "";
    }
    void cellsReadBack()
    {
        QFETCH(QString, cell);
        QFETCH(QString, read);
        // The trailing "end" cell shows that the tested cell neither swallows nor splits into its
        // neighbour.
        const QByteArray doc = tools::csvDocument({{"A", "B"}, {cell, "end"}});
        // The document starts with the three-byte UTF-8 byte order mark, which mid(3) strips
        // before decoding.
        QVERIFY(doc.startsWith("\xEF\xBB\xBF"));
        const QList<QStringList> rows = readCsv(QString::fromUtf8(doc.mid(3)));
        QCOMPARE(rows, (QList<QStringList>{{"A", "B"}, {read, "end"}}));
    }

    void writesWholeFileOrSaysWhy()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lista.csv"));
        QString error;
        // The second write replaces an existing file, and the directory listing then shows that no
        // extra file is left beside it.
        QVERIFY(tools::writeFileAtomically(path, "old", &error));
        QVERIFY(tools::writeFileAtomically(path, "new", &error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("new"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"lista.csv"});

        // The directory "brak" does not exist, so the write fails; the message starts with the
        // native-separator path, is followed by a reason, and no file appears.
        const QString missing = dir.filePath(QStringLiteral("brak/lista.csv"));
        QVERIFY(!tools::writeFileAtomically(missing, "x", &error));
        QVERIFY2(error.startsWith(QStringLiteral("Nie można zapisać pliku %1: ")
                                      .arg(QDir::toNativeSeparators(missing))),
                 qPrintable(error));
        QVERIFY(!QFile::exists(missing));
    }
};

QTEST_GUILESS_MAIN(TestExportFile)
#include "test_exportfile.moc"
