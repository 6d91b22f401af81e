// Every context a text from outside is written into: one table, one row per
// rule and character class, the written text exactly as expected.

#include "text/Escape.h"

#include <QtTest>

namespace
{
// One value per escape function and quote choice, so that a single data table covers them all.
enum class Context {
    ScriptSingle,
    ScriptDouble,
    Json,
    HtmlText,
    HtmlAttribute,
    Xml,
    Cp1250ScriptSingle,
    Cp1250ScriptDouble,
    AsciiScript
};

// asciiScriptLiteral returns bytes, so they are read back as Latin-1 and compared as a QString
// like the others. The final return is reached only for a value outside the enum.
QString written(Context context, const QString &text)
{
    switch (context) {
    case Context::ScriptSingle:
        return escape::scriptLiteral(text, u'\'');
    case Context::ScriptDouble:
        return escape::scriptLiteral(text, u'"');
    case Context::Json:
        return escape::json(text);
    case Context::HtmlText:
        return escape::htmlText(text);
    case Context::HtmlAttribute:
        return escape::htmlAttribute(text);
    case Context::Xml:
        return escape::xml(text);
    case Context::Cp1250ScriptSingle:
        return escape::cp1250ScriptText(text, u'\'');
    case Context::Cp1250ScriptDouble:
        return escape::cp1250ScriptText(text, u'"');
    case Context::AsciiScript:
        return QString::fromLatin1(escape::asciiScriptLiteral(text));
    }
    return QString();
}
} // namespace

// Registers Context with the meta-type system, which QTest needs to use it as a data column.
Q_DECLARE_METATYPE(Context)

class TestEscape : public QObject
{
    Q_OBJECT
  private slots:
    void contexts_data()
    {
        QTest::addColumn<Context>("context");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The % sign and the Polish letters must pass through every context unchanged.
        const QString polish = QStringLiteral("Zażółć gęślą jaźń 50%");
        const QString separators = QString::fromUtf16(u"a\u2028b\u2029c");

        // The literal is wrapped in the quote it is given, and only that quote is
        // backslash-escaped.
        QTest::newRow("script: plain") << Context::ScriptSingle << polish << "'" + polish + "'";
        QTest::newRow("script: own quote") << Context::ScriptSingle << "O'Brien"
                                           << "'O\\'Brien'";
        QTest::newRow("script: other quote") << Context::ScriptSingle << "a\"b"
                                             << "'a\"b'";
        QTest::newRow("script: double quotes") << Context::ScriptDouble << "a\"b'c"
                                               << "\"a\\\"b'c\"";
        QTest::newRow("script: backslash") << Context::ScriptSingle << "C:\\x\\"
                                           << "'C:\\\\x\\\\'";
        QTest::newRow("script: line ends") << Context::ScriptSingle << "a\r\nb"
                                           << "'a\\r\\nb'";
        QTest::newRow("script: separators")
            << Context::ScriptSingle << separators << "'a\\u2028b\\u2029c'";
        // Every "</" becomes "<\/", not only the one before "script".
        QTest::newRow("script: end tag") << Context::ScriptSingle << "</script><b>1/2</b>"
                                         << "'<\\/script><b>1/2<\\/b>'";
        QTest::newRow("script: tab stays") << Context::ScriptSingle << "a\tb"
                                           << "'a\tb'";

        QTest::newRow("json: plain") << Context::Json << polish << "\"" + polish + "\"";
        QTest::newRow("json: quotes") << Context::Json << "a\"b'c"
                                      << "\"a\\\"b'c\"";
        QTest::newRow("json: backslash") << Context::Json << "a\\b"
                                         << "\"a\\\\b\"";
        QTest::newRow("json: controls") << Context::Json << "a\r\n\tb"
                                        << "\"a\\u000d\\u000a\\u0009b\"";
        QTest::newRow("json: separators") << Context::Json << separators << "\"a\\u2028b\\u2029c\"";
        QTest::newRow("json: end tag") << Context::Json << "</script>"
                                       << "\"<\\/script>\"";

        QTest::newRow("html text: plain") << Context::HtmlText << polish << polish;
        QTest::newRow("html text: markup") << Context::HtmlText << "<b>A&B</b>"
                                           << "&lt;b&gt;A&amp;B&lt;/b&gt;";
        QTest::newRow("html text: quotes stay") << Context::HtmlText << "\"O'B\""
                                                << "\"O'B\"";
        // & is always escaped, so an existing entity reference comes out as visible text.
        QTest::newRow("html text: reference stays text") << Context::HtmlText << "&lt;"
                                                         << "&amp;lt;";

        QTest::newRow("html attribute: plain") << Context::HtmlAttribute << polish << polish;
        // In an attribute both quote kinds are escaped as well, giving &quot; and &#39;.
        QTest::newRow("html attribute: all five")
            << Context::HtmlAttribute << "<a href=\"x\" t='y'>&"
            << "&lt;a href=&quot;x&quot; t=&#39;y&#39;&gt;&amp;";

        QTest::newRow("xml: plain") << Context::Xml << polish << polish;
        // The XML form escapes the same five characters, which also breaks up "]]>" and "<!--".
        QTest::newRow("xml: all five") << Context::Xml << "]]><!--\"'&"
                                       << "]]&gt;&lt;!--&quot;&#39;&amp;";

        // The cp1250 forms return the text without surrounding quotes.
        QTest::newRow("cp1250 script: Polish stays")
            << Context::Cp1250ScriptSingle << polish << polish;
        QTest::newRow("cp1250 script: own quote") << Context::Cp1250ScriptSingle << "O'B\"C"
                                                  << "O\\'B\"C";
        QTest::newRow("cp1250 script: double quote") << Context::Cp1250ScriptDouble << "O'B\"C"
                                                     << "O'B\\\"C";
        QTest::newRow("cp1250 script: markup") << Context::Cp1250ScriptSingle << "</script>]]>"
                                               << "\\x3C/script\\x3E]]\\x3E";
        QTest::newRow("cp1250 script: controls")
            << Context::Cp1250ScriptSingle << QString::fromUtf16(u"a\r\n\t\u007Fb")
            << "a\\r\\n\\u0009\\u007fb";
        QTest::newRow("cp1250 script: outside the code page")
            << Context::Cp1250ScriptSingle << QString::fromUtf16(u"€ ß \u0436 \u20AC")
            << QStringLiteral("€ ß \\u0436 €");
        QTest::newRow("cp1250 script: backslash") << Context::Cp1250ScriptSingle << "a\\b"
                                                  << "a\\\\b";

        // The literal is always double-quoted; /, {, }, &, = and ' pass through unchanged.
        QTest::newRow("ascii script: plain") << Context::AsciiScript << "https://a.b/{z}?x=1&y='2'"
                                             << "\"https://a.b/{z}?x=1&y='2'\"";
        QTest::newRow("ascii script: quote, backslash, tag")
            << Context::AsciiScript << "\"\\</script>"
            << "\"\\u0022\\u005c\\u003c/script>\"";
        QTest::newRow("ascii script: Polish and controls")
            << Context::AsciiScript << QString::fromUtf16(u"ł\n\u007f\u2028")
            << "\"\\u0142\\u000a\\u007f\\u2028\"";
    }
    void contexts()
    {
        QFETCH(Context, context);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(written(context, text), expected);
    }

    // The appending forms write what the returning ones do.
    void appendingForms()
    {
        // The text mixes markup, the single quote and CRLF, so every escaping path of both forms
        // is exercised.
        const QString text = QStringLiteral("<a href='x'>\r\n</a>");
        QString out = QStringLiteral(">");
        escape::appendScriptText(out, text, u'\'');
        // appendScriptText writes the literal's inside without its quotes, so mid(1).chopped(1)
        // strips the two quotes from scriptLiteral's result before comparing.
        QCOMPARE(out, QStringLiteral(">") + escape::scriptLiteral(text, u'\'').mid(1).chopped(1));
        // False as soon as any character would need escaping for the given quote. The double quote
        // and Polish letters stay plain inside a single-quoted literal.
        QVERIFY(!escape::isPlainScriptText(text, u'\''));
        QVERIFY(escape::isPlainScriptText(u"Zażółć \"x\"", u'\''));
        out = QStringLiteral(">");
        escape::appendHtmlText(out, text);
        QCOMPARE(out, QStringLiteral(">") + escape::htmlText(text));
    }

    void jsonDocumentInScript()
    {
        QCOMPARE(escape::jsonDocumentInScript(
                     QStringLiteral("[\"</script>\",\"<!--\",\"a\u2028b\u2029\"]").toUtf8()),
                 QByteArray("[\"<\\/script>\",\"<\\!--\",\"a\\u2028b\\u2029\"]"));
        // A document with nothing to escape is returned byte for byte.
        QCOMPARE(escape::jsonDocumentInScript("{\"a\":1}"), QByteArray("{\"a\":1}"));
    }
};

QTEST_APPLESS_MAIN(TestEscape)
#include "test_escape.moc"
