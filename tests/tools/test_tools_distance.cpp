/*
 * Tests distanceText, which turns four coordinate texts and a decimal separator into a distance
 * text or refuses with the text of the first bad box, and floatToText, which formats a double with
 * fifteen significant digits. The four texts are the latitude and longitude of a first point, then
 * of a second. Expected figures come from the code's own calculation: swapping the points changes
 * the result, so the order matters. The distance cases run once for each separator. Refusals are
 * checked by catching ToolError and comparing its message.
 */
#include "tools/DistanceCalculator.h"
#include "tools/ToolError.h"

#include <QtTest>

class TestDistance : public QObject
{
    Q_OBJECT

  private slots:
    void distance_data();
    void distance();
    void refused_data();
    void refused();
    void generalFormat_data();
    void generalFormat();
};

// Each case in both separators: the texts are written with a point here.
void TestDistance::distance_data()
{
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QString>("expected");
    struct Case {
        const char *name;
        QStringList edits;
        QString expected;
    };
    // Each case is written with a point; the loop below runs it once with "," and once with "." as
    // the separator.
    const QList<Case> cases = {
        {"initial texts", {"52", "20", "54", "21"}, "232.948876495343"},
        {"points swapped", {"54", "21", "52", "20"}, "232.054857424984"},
        {"equal points", {"52", "20", "52", "20"}, "0"},
        {"one degree on the equator", {"0", "0", "0", "1"}, "111.319490793274"},
        {"one degree at 52 N", {"52", "20", "52", "21"}, "68.5351219342878"},
        {"fractions, signs, blanks, exponent",
         {" 52.5", "+20.25 ", "-0.5e1", "2.1E+1"},
         "6401.07250302466"},
    };
    // The point is swapped for the separator in both inputs and expected text, giving rows such as
    // "initial texts, ','" expecting "232,948876495343".
    for (const QChar separator : {QChar(u','), QChar(u'.')}) {
        for (const Case &c : cases) {
            QStringList edits;
            for (const QString &e : c.edits)
                edits << QString(e).replace(u'.', separator);
            QTest::addRow("%s, '%c'", c.name, separator.toLatin1())
                << separator << edits << QString(c.expected).replace(u'.', separator);
        }
    }
}

void TestDistance::distance()
{
    QFETCH(QChar, separator);
    QFETCH(QStringList, edits);
    QFETCH(QString, expected);
    QCOMPARE(tools::distanceText(edits[0], edits[1], edits[2], edits[3], separator), expected);
}

void TestDistance::refused_data()
{
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QString>("message");
    // The expected message quotes the offending box verbatim, so an empty or blank box gives an
    // empty or blank quote.
    const auto row = [](const char *name, QChar separator, const QStringList &edits,
                        const char *bad) {
        QTest::newRow(name) << separator << edits
                            << QStringLiteral("'%1' is not a valid floating point value")
                                   .arg(QString::fromUtf8(bad));
    };
    row("point where the comma is the separator", u',', {"52.5", "20", "54", "21"}, "52.5");
    row("comma where the point is the separator", u'.', {"52", "20,5", "54", "21"}, "20,5");
    row("empty", u',', {"52", "20", "", "21"}, "");
    row("blanks only", u',', {"52", "20", "54", "  "}, "  ");
    // A blank inside a number is refused, although leading and trailing blanks are accepted in the
    // distance cases.
    row("thousands separator", u',', {"1 052", "20", "54", "21"}, "1 052");
    row("two separators", u',', {"52,5,1", "20", "54", "21"}, "52,5,1");
    row("exponent without digits", u',', {"52e", "20", "54", "21"}, "52e");
    row("letters", u',', {"N52", "20", "54", "21"}, "N52");
    row("infinity spelled out", u'.', {"inf", "20", "54", "21"}, "inf");
    // Boxes are checked in order, so "x" in the second box is reported even though the third is
    // also bad.
    row("first bad box is the one reported", u',', {"52", "x", "y", "21"}, "x");
}

void TestDistance::refused()
{
    QFETCH(QChar, separator);
    QFETCH(QStringList, edits);
    QFETCH(QString, message);
    try {
        tools::distanceText(edits[0], edits[1], edits[2], edits[3], separator);
        // Reaching this line means the texts were accepted, which fails the row.
        QFAIL("accepted");
    } catch (const tools::ToolError &e) {
        QCOMPARE(e.message(), message);
    }
}

// Fifteen significant digits, fixed notation between 0.00001 and 1E15.
void TestDistance::generalFormat_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    // With "," as the separator: 0.1 + 0.2 rounds to "0,3" at fifteen digits, 0.0000015 lies below
    // 0.00001 and so gets an exponent, and a sixteen-digit whole number rounds to
    // "1,23456789012346E15".
    QTest::newRow("whole") << 100.0 << "100";
    QTest::newRow("negative fraction") << -2.5 << "-2,5";
    QTest::newRow("rounded to 15 digits") << 0.1 + 0.2 << "0,3";
    QTest::newRow("small, fixed") << 0.00001 << "0,00001";
    QTest::newRow("smaller, exponent") << 0.0000015 << "1,5E-6";
    QTest::newRow("15 digits before the separator") << 123456789012345.0 << "123456789012345";
    QTest::newRow("16 digits, exponent") << 1234567890123456.0 << "1,23456789012346E15";
}

void TestDistance::generalFormat()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(tools::floatToText(value, u','), expected);
}

// No QCoreApplication is created, since these functions need none.
QTEST_APPLESS_MAIN(TestDistance)
#include "test_tools_distance.moc"
