// GetElementAttribute on documents of our own, shown in a plain browser.

#include "map/MapBridge.h"
#include "tests/map/MapTestUtil.h"

#include <QWebEnginePage>
#include <QWebEngineView>

using namespace webmap;

// All slots share one view, created in initTestCase() and deleted in cleanupTestCase(). Each slot
// loads its own document into it through show() before calling GetElementAttribute().
class TestElementAttribute : public QObject
{
    Q_OBJECT
    QWebEngineView *view = nullptr;

    // The load is awaited through loadFinished, and the connection is removed afterwards. Without
    // that, a later load would write to the finished call's local flag. mimeType lets a slot load
    // a non-HTML document.
    void show(const QByteArray &content, const QString &mimeType = QStringLiteral("text/html"))
    {
        bool loaded = false;
        auto c = connect(view->page(), &QWebEnginePage::loadFinished, this,
                         [&](bool) { loaded = true; });
        view->setContent(content, mimeType);
        QVERIFY(maptest::waitFor([&] { return loaded; }));
        disconnect(c);
    }

  private slots:
    void initTestCase()
    {
        view = new QWebEngineView;
        view->resize(400, 300);
    }
    void cleanupTestCase() { delete view; }

    void values_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QString>("expected");
        // In this markup the tag is written in upper case and the id in lower case.
        const QByteArray page = "<html><body><INPUT type=hidden id=result value='52.1:21'>"
                                "<div id=box data-kind='firma'></div></body></html>";
        // These rows show that the tag matches in either case, the id matches only in its exact
        // case, and a missing tag gives an empty string rather than an error.
        QTest::newRow("lower-case tag") << page << "input"
                                        << "result"
                                        << "value"
                                        << "52.1:21";
        QTest::newRow("upper-case tag") << page << "INPUT"
                                        << "result"
                                        << "value"
                                        << "52.1:21";
        QTest::newRow("id differs in case") << page << "input"
                                            << "Result"
                                            << "value"
                                            << "";
        QTest::newRow("no such tag") << page << "textarea"
                                     << "result"
                                     << "value"
                                     << "";
        QTest::newRow("other attribute") << page << "div"
                                         << "box"
                                         << "data-kind"
                                         << "firma";
        // When two elements match, the value of the last one in the document is returned.
        QTest::newRow("last match wins")
            << QByteArray("<html><body><input id=result value=first><p>x</p>"
                          "<input id=result value=second></body></html>")
            << "input"
            << "result"
            << "value"
            << "second";
        // The script changes the value after parsing, and the expected result is that changed
        // value, not the empty value in the markup.
        QTest::newRow("value set by script")
            << QByteArray("<html><body><input type=hidden id=result value=''>"
                          "<script>document.getElementById('result').value='ERROR \"a\"'</script>"
                          "</body></html>")
            << "input"
            << "result"
            << "value"
            << "ERROR \"a\"";
        // An element found only in the head is not matched, so the result is empty.
        QTest::newRow("only in the body")
            << QByteArray("<html><head><meta id=m content=c></head><body></body></html>") << "meta"
            << "m"
            << "content"
            << "";
    }
    void values()
    {
        QFETCH(QByteArray, html);
        QFETCH(QString, tag);
        QFETCH(QString, id);
        QFETCH(QString, attribute);
        QFETCH(QString, expected);
        show(html);
        QCOMPARE(GetElementAttribute(view->page(), tag, id, attribute), expected);
    }

    // An element that matches but lacks the attribute raises ScriptError, whose message names the
    // attribute.
    void matchingElementWithoutAttribute()
    {
        show("<html><body><div id=result>x</div></body></html>");
        try {
            GetElementAttribute(view->page(), QStringLiteral("div"), QStringLiteral("result"),
                                QStringLiteral("value"));
            QFAIL("no error raised");
        } catch (const ScriptError &e) {
            QVERIFY(QString::fromUtf8(e.what()).contains(QLatin1String("value")));
        }
    }

    void documentWithoutBody()
    {
        show("<html><body><input id=result value=1></body></html>");
        // The body is removed by script, and the call waits for that script to finish before
        // GetElementAttribute() runs.
        bool done = false;
        view->page()->runJavaScript(QStringLiteral("document.body.remove()"),
                                    [&](const QVariant &) { done = true; });
        QVERIFY(maptest::waitFor([&] { return done; }));
        try {
            GetElementAttribute(view->page(), QStringLiteral("input"), QStringLiteral("result"),
                                QStringLiteral("value"));
            QFAIL("no error raised");
        } catch (const ScriptError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Can't find <body> element"));
        }
    }

    // An SVG document raises ScriptError with a message of its own.
    void notAnHtmlDocument()
    {
        show("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect id='result' "
             "width='5' height='5'/></svg>",
             QStringLiteral("image/svg+xml"));
        try {
            GetElementAttribute(view->page(), QStringLiteral("rect"), QStringLiteral("result"),
                                QStringLiteral("width"));
            QFAIL("no error raised");
        } catch (const ScriptError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Invalid HTML document"));
        }
    }
};

MAP_TEST_MAIN(TestElementAttribute)
#include "test_map_elementattribute.moc"
