// settings.ini: layout, read rules, other sections, encodings, the read-only
// file and the passwords with and without a credential store.

#include "settings/CredentialStore.h"
#include "settings/SettingsFile.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTest>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(Q_OS_LINUX)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

using settings::FormFields;
using settings::SettingsFile;

Q_DECLARE_METATYPE(FormFields)

namespace
{
QByteArray readAll(const QString &path)
{
    QFile f(path);
    // Returns an empty array when the file cannot be opened, so a byte comparison fails rather
    // than aborting. The emptiness check in the size test also relies on this.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // QVERIFY returns only from this helper, so on failure the calling test records the failure
    // but keeps running.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

FormFields startValues()
{
    // Only Edit11 gets a start value. Restore cases compare against these values to show which
    // fields the file left untouched.
    FormFields f;
    f.Edit11 = QStringLiteral("sa");
    return f;
}

FormFields fields(const QString &e7, const QString &e8, const QString &e9, const QString &e10,
                  const QString &e11, const QString &e12, bool check)
{
    FormFields f;
    f.Edit7 = e7;
    f.Edit8 = e8;
    f.Edit9 = e9;
    f.Edit10 = e10;
    f.Edit11 = e11;
    f.Edit12 = e12;
    f.CheckBox1 = check;
    return f;
}

// The exact bytes the program writes for `f` (Windows-1250 text).
QByteArray layout(const QByteArray &e7, const QByteArray &e8, const QByteArray &e9,
                  const QByteArray &e10, const QByteArray &e11, const QByteArray &e12,
                  const char *check)
{
    // Fixed order: FormVersion is always written as 0, then Edit7 to Edit12, then CheckBox1, each
    // line ending in CRLF.
    return "[Form1]\r\nFormVersion=0\r\nEdit7_Text=" + e7 + "\r\nEdit8_Text=" + e8 +
           "\r\nEdit9_Text=" + e9 + "\r\nEdit10_Text=" + e10 + "\r\nEdit11_Text=" + e11 +
           "\r\nEdit12_Text=" + e12 + "\r\nCheckBox1_Checked=" + check + "\r\n";
}
} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
  private slots:
    void restore_data();
    void restore();
    void missingFileKeepsStartValuesAndFirstSaveWritesAllKeys();
    void roundTripExactBytes_data();
    void roundTripExactBytes();
    void otherSectionsAndKeysKept();
    void readOnlyFileLeftUnchanged();
    void formVersionBelowZeroIsWrittenAsZeroAgain();
    void utf8FileStaysUtf8();
    void characterOutsideWindows1250IsNotLost();
    void plainPasswordsMakeFileOwnerOnly();
    void storeTakesPasswordsAndFileKeepsEmptyKeys();
    void plainPasswordInFileMovesIntoStore();
    void failingStoreKeepsPlainText();
    void windows1250TableMatchesSystemCodec();
    void utf16FileIsReadAndWrittenAsWindows1250_data();
    void utf16FileIsReadAndWrittenAsWindows1250();
    void folderWithoutNewFilesStillSaves();
    void failedSaveSaysWhy();
    void onlyRegularFilesOfSensibleSizeAreRead_data();
    void onlyRegularFilesOfSensibleSizeAreRead();
};

void TestSettings::restore_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<FormFields>("expected");

    // Rows that restore nothing expect exactly the start values.
    const FormFields start = startValues();
    QTest::newRow("Polish letters, Windows-1250")
        << layout("SERWER\\OPTIMA", "Firma \xb3\xf3\x64\xbf", "Pawe\xb3", "\xa5\xe6\xea",
                  "Gra\xbfyna", "\xa3\xf3\x64\x9f", "FALSE")
        << fields(QStringLiteral("SERWER\\OPTIMA"), QStringLiteral("Firma łódż"),
                  QStringLiteral("Paweł"), QStringLiteral("Ąćę"), QStringLiteral("Grażyna"),
                  QStringLiteral("Łódź"), false);
    QTest::newRow("Polish letters, UTF-8")
        << QByteArray("[Form1]\r\nEdit7_Text=Zażółć gęślą jaźń\r\n")
        << fields(QStringLiteral("Zażółć gęślą jaźń"), {}, {}, {}, QStringLiteral("sa"), {}, false);
    QTest::newRow("; = , and \\ in a password, spaces kept")
        << layout("srv", "db", "", "", "sa", "a;b=c, d\\e ", "TRUE")
        << fields(QStringLiteral("srv"), QStringLiteral("db"), {}, {}, QStringLiteral("sa"),
                  QStringLiteral("a;b=c, d\\e "), true);
    QTest::newRow("LF line ends") << QByteArray("[Form1]\nEdit7_Text=s1\nCheckBox1_Checked=yes\n")
                                  << fields(QStringLiteral("s1"), {}, {}, {}, QStringLiteral("sa"),
                                            {}, true);
    QTest::newRow("missing keys keep start values")
        << QByteArray("[Form1]\r\nEdit8_Text=baza\r\n")
        << fields({}, QStringLiteral("baza"), {}, {}, QStringLiteral("sa"), {}, false);
    QTest::newRow("empty value empties the field")
        << QByteArray("[Form1]\r\nEdit11_Text=\r\n") << fields({}, {}, {}, {}, {}, {}, false);
    // A negative FormVersion makes restore ignore every key of the section.
    QTest::newRow("FormVersion=-1 restores nothing")
        << QByteArray("[Form1]\r\nFormVersion=-1\r\nEdit7_Text=srv\r\nCheckBox1_Checked=TRUE\r\n")
        << start;
    QTest::newRow("FormVersion=3 restores")
        << QByteArray("[Form1]\r\nFormVersion=3\r\nEdit7_Text=srv\r\n")
        << fields(QStringLiteral("srv"), {}, {}, {}, QStringLiteral("sa"), {}, false);
    // A matching key under another section header must not reach the fields.
    QTest::newRow("keys of other sections are not ours")
        << QByteArray("[Ustawienia]\r\nEdit7_Text=no\r\n[Form1]\r\nEdit8_Text=yes\r\n")
        << fields({}, QStringLiteral("yes"), {}, {}, QStringLiteral("sa"), {}, false);
    QTest::newRow("section and key names in any case")
        << QByteArray("[form1]\r\nedit7_text=srv\r\n")
        << fields(QStringLiteral("srv"), {}, {}, {}, QStringLiteral("sa"), {}, false);

    const struct {
        const char *value;
        // Expected box state when restoring onto an unchecked box. Values on neither the true nor
        // the false list leave the box unchanged, so they give false here.
        bool fromFalse;
        bool fromTrue;
    } checks[] = {{"TRUE", true, true},   {"true", true, true}, {"YES", true, true},
                  {"yes", true, true},    {"Y", true, true},    {"y", true, true},
                  {"1", true, true},      {"-7", true, true},   {"FALSE", false, false},
                  {"No", false, false},   {"n", false, false},  {"0", false, false},
                  {"maybe", false, true}, {"", false, true},    {"1.5", false, true}};
    // Adds one row per spelling. For example, "-7" ticks the box like "1", but "1.5" leaves it as
    // it was.
    for (const auto &c : checks) {
        const QByteArray file = QByteArray("[Form1]\r\nCheckBox1_Checked=") + c.value + "\r\n";
        FormFields expected = start;
        expected.CheckBox1 = c.fromFalse;
        QTest::addRow("check box '%s' from unchecked", c.value) << file << expected;
    }
}

void TestSettings::restore()
{
    QFETCH(QByteArray, file);
    QFETCH(FormFields, expected);
    const QString path = testsupport::tempDir() + QStringLiteral("/settings.ini");
    writeAll(path, file);
    FormFields f = startValues();
    // Restore overlays the file onto f, so keys the file lacks keep their start values.
    SettingsFile(path).restore(f);
    QCOMPARE(f.Edit7, expected.Edit7);
    QCOMPARE(f.Edit8, expected.Edit8);
    QCOMPARE(f.Edit9, expected.Edit9);
    QCOMPARE(f.Edit10, expected.Edit10);
    QCOMPARE(f.Edit11, expected.Edit11);
    QCOMPARE(f.Edit12, expected.Edit12);
    QCOMPARE(f.CheckBox1, expected.CheckBox1);

    // A value that fits neither list keeps a ticked box ticked as well.
    if (file.contains("CheckBox1_Checked=maybe")) {
        FormFields ticked = startValues();
        ticked.CheckBox1 = true;
        SettingsFile(path).restore(ticked);
        QVERIFY(ticked.CheckBox1);
    }
}

void TestSettings::missingFileKeepsStartValuesAndFirstSaveWritesAllKeys()
{
    const QString path = testsupport::tempDir() + QStringLiteral("/settings.ini");
    FormFields f = startValues();
    // Requires that no settings.ini exists yet: restore reports failure and must leave every field
    // as it was.
    QVERIFY(!SettingsFile(path).restore(f));
    QVERIFY(f == startValues());
    QVERIFY(SettingsFile(path).save(f));
    // The first save writes every key, including empty ones, in the fixed layout.
    QCOMPARE(readAll(path), layout("", "", "", "", "sa", "", "FALSE"));
}

void TestSettings::roundTripExactBytes_data()
{
    QTest::addColumn<FormFields>("values");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("Polish letters as Windows-1250")
        << fields(QStringLiteral("Serwer-Łódź"), QStringLiteral("CDN_Żółw"), QStringLiteral("ń"),
                  QStringLiteral("ę"), QStringLiteral("Ścisły"), QStringLiteral("ąś"), true)
        << layout("Serwer-\xa3\xf3\x64\x9f", "CDN_\xaf\xf3\xb3w", "\xf1", "\xea", "\x8c\x63is\xb3y",
                  "\xb9\x9c", "TRUE");
    // Separators inside values, and a leading space, must be written verbatim and read back
    // unchanged.
    QTest::newRow("separators in values")
        << fields(QStringLiteral("a=b"), QStringLiteral("[x]"), QStringLiteral(";c"),
                  QStringLiteral("p=q;r"), QStringLiteral(" lead"), QStringLiteral("x\\y,z"), false)
        << layout("a=b", "[x]", ";c", "p=q;r", " lead", "x\\y,z", "FALSE");
}

void TestSettings::roundTripExactBytes()
{
    QFETCH(FormFields, values);
    QFETCH(QByteArray, bytes);
    const QString path = testsupport::tempDir() + QStringLiteral("/settings.ini");
    // Save must emit exactly the expected bytes, and restore must then give back equal fields.
    // Together these fix both the encoding and the separator handling.
    QVERIFY(SettingsFile(path).save(values));
    QCOMPARE(readAll(path), bytes);
    FormFields back = startValues();
    QVERIFY(SettingsFile(path).restore(back));
    QVERIFY(back == values);
}

void TestSettings::otherSectionsAndKeysKept()
{
    const QString path = testsupport::tempDir() + QStringLiteral("/settings.ini");
    // The input mixes a comment, a foreign section with a URL, blank lines, an unknown key inside
    // [Form1] and non-ASCII bytes in [Inna].
    writeAll(
        path,
        "; komentarz\r\n[Mapa]\r\nTileUrl=http://localhost:8080/{z}/{x}/{y}.png\r\n"
        "GeocodeWaitMs=500\r\n\r\n[Form1]\r\nFormVersion=0\r\nEdit7_Text=old\r\n"
        "Inne=zostaje\r\nCheckBox1_Checked=TRUE\r\n\r\n[Inna]\r\nKlucz=W\xb3\x61\x9c\x63iwy\r\n");
    QVERIFY(SettingsFile(path).save(fields(QStringLiteral("new"), QStringLiteral("db"), {}, {},
                                           QStringLiteral("sa"), {}, false)));
    // Everything outside the known [Form1] keys survives byte for byte. The known keys are
    // rewritten in layout order, and the unknown key Inne moves after them.
    QCOMPARE(readAll(path),
             QByteArray("; komentarz\r\n[Mapa]\r\nTileUrl=http://localhost:8080/{z}/{x}/{y}.png\r\n"
                        "GeocodeWaitMs=500\r\n\r\n") +
                 layout("new", "db", "", "", "sa", "", "FALSE") +
                 "Inne=zostaje\r\n\r\n[Inna]\r\nKlucz=W\xb3\x61\x9c\x63iwy\r\n");
}

void TestSettings::readOnlyFileLeftUnchanged()
{
    const QString path = testsupport::tempDir() + QStringLiteral("/settings.ini");
    const QByteArray before = layout("keep", "", "", "", "sa", "", "FALSE");
    writeAll(path, before);
    // Makes the file read-only for everyone before the save attempt.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QString error;
    QVERIFY(!SettingsFile(path).save(fields(QStringLiteral("changed"), {}, {}, {}, {}, {}, true),
                                     &error));
    QVERIFY(error.isEmpty()); // the documented way to keep a file as it is
    QCOMPARE(readAll(path), before);
    // QFile::permissions reports the User bits for whoever runs the test, for example root, so
    // they are masked out and only the owner, group and other bits are compared.
    const auto userBits = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    QCOMPARE(QFile::permissions(path) & ~userBits,
             QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
}

void TestSettings::formVersionBelowZeroIsWrittenAsZeroAgain()
{
    const QString path = testsupport::tempDir() + QStringLiteral("/settings.ini");
    // The file carries a negative FormVersion, so restore ignores Edit7 and the later save writes
    // FormVersion=0 with the start values.
    writeAll(path, "[Form1]\r\nFormVersion=-1\r\nEdit7_Text=srv\r\n");
    FormFields f = startValues();
    SettingsFile(path).restore(f);
    QVERIFY(f == startValues());
    QVERIFY(SettingsFile(path).save(f));
    QCOMPARE(readAll(path), layout("", "", "", "", "sa", "", "FALSE"));
}

void TestSettings::utf8FileStaysUtf8()
{
    const QString path = testsupport::tempDir() + QStringLiteral("/settings.ini");
    // The UTF-8 bytes come straight from the source literals. The expected output keeps both the
    // foreign section and the saved Edit7 value in UTF-8.
    writeAll(path, "[Mapa]\r\nOpis=Mapa Łodzi\r\n[Form1]\r\nEdit7_Text=Łódź\r\n");
    FormFields f = startValues();
    SettingsFile(path).restore(f);
    QCOMPARE(f.Edit7, QStringLiteral("Łódź"));
    QVERIFY(SettingsFile(path).save(f));
    QCOMPARE(readAll(path), QByteArray("[Mapa]\r\nOpis=Mapa Łodzi\r\n") +
                                layout("Łódź", "", "", "", "sa", "", "FALSE"));
}

void TestSettings::characterOutsideWindows1250IsNotLost()
{
    const QString path = testsupport::tempDir() + QStringLiteral("/settings.ini");
    // Cyrillic text has no Windows-1250 form (see the encodeCp1250 check below). Saving and
    // restoring must still give back both strings unchanged.
    const FormFields values = fields(QStringLiteral("Київ"), QStringLiteral("Łódź"), {}, {},
                                     QStringLiteral("sa"), {}, false);
    QVERIFY(SettingsFile(path).save(values));
    FormFields back = startValues();
    SettingsFile(path).restore(back);
    QVERIFY(back == values);
}

void TestSettings::plainPasswordsMakeFileOwnerOnly()
{
    const QString path = testsupport::tempDir() + QStringLiteral("/settings.ini");
    // With no credential store, the passwords are written into the file as plain text.
    QVERIFY(SettingsFile(path, nullptr)
                .save(fields(QStringLiteral("srv"), {}, {}, {}, QStringLiteral("sa"),
                             QStringLiteral("tajne"), false)));
    QCOMPARE(readAll(path), layout("srv", "", "", "", "sa", "tajne", "FALSE"));
    // With the current-user bits masked, only owner read and write may remain: nothing for group
    // or other, and no execute bit.
    QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
}

void TestSettings::storeTakesPasswordsAndFileKeepsEmptyKeys()
{
    const QString path = testsupport::tempDir() + QStringLiteral("/settings.ini");
    settings::MemoryStore store;
    // The same SettingsFile object saves and restores, so credentialKey gives the keys it uses in
    // the store.
    SettingsFile file(path, &store);
    const FormFields values =
        fields(QStringLiteral("srv"), QStringLiteral("db"), QStringLiteral("jan"),
               QStringLiteral("nt;pass"), QStringLiteral("sa"), QStringLiteral("sql=pass"), false);
    QVERIFY(file.save(values));
    // Edit10 and Edit12 are written as empty keys, and their values go to the store. Edit9 stays
    // in the file.
    QCOMPARE(readAll(path), layout("srv", "db", "jan", "", "sa", "", "FALSE"));
    QCOMPARE(store.values.value(file.credentialKey(QStringLiteral("Edit10_Text"))),
             QStringLiteral("nt;pass"));
    QCOMPARE(store.values.value(file.credentialKey(QStringLiteral("Edit12_Text"))),
             QStringLiteral("sql=pass"));
    FormFields back = startValues();
    QVERIFY(file.restore(back));
    QVERIFY(back == values);

    // Clearing a password clears it in the store too.
    FormFields cleared = values;
    cleared.Edit12.clear();
    QVERIFY(file.save(cleared));
    FormFields again = startValues();
    // A non-empty start value proves that restore overwrote Edit12 with the cleared password
    // rather than skipping it.
    again.Edit12 = QStringLiteral("start");
    file.restore(again);
    QCOMPARE(again.Edit12, QString());
}

void TestSettings::plainPasswordInFileMovesIntoStore()
{
    const QString path = testsupport::tempDir() + QStringLiteral("/settings.ini");
    writeAll(path, layout("srv", "", "", "stare", "sa", "haslo", "FALSE"));
    settings::MemoryStore store;
    SettingsFile file(path, &store);
    FormFields f = startValues();
    // Plain passwords already in the file are still read when a store is present.
    QVERIFY(file.restore(f));
    QCOMPARE(f.Edit10, QStringLiteral("stare"));
    QCOMPARE(f.Edit12, QStringLiteral("haslo"));
    // Saving moves them out of the file, leaving empty keys, and into the store.
    QVERIFY(file.save(f));
    QCOMPARE(readAll(path), layout("srv", "", "", "", "sa", "", "FALSE"));
    QCOMPARE(store.values.value(file.credentialKey(QStringLiteral("Edit12_Text"))),
             QStringLiteral("haslo"));
}

void TestSettings::failingStoreKeepsPlainText()
{
    const QString path = testsupport::tempDir() + QStringLiteral("/settings.ini");
    settings::MemoryStore store;
    // A store marked unavailable makes save fall back to plain text, and save must still report
    // success.
    store.available = false;
    QVERIFY(SettingsFile(path, &store)
                .save(fields(QStringLiteral("srv"), {}, {}, {}, QStringLiteral("sa"),
                             QStringLiteral("p"), false)));
    QCOMPARE(readAll(path), layout("srv", "", "", "", "sa", "p", "FALSE"));
    // The plain-text fallback must also leave the file unreadable by group and other.
    QCOMPARE(QFile::permissions(path) & (QFile::ReadOther | QFile::ReadGroup),
             QFileDevice::Permissions());
    FormFields back = startValues();
    SettingsFile(path, &store).restore(back);
    QCOMPARE(back.Edit12, QStringLiteral("p"));
}

void TestSettings::windows1250TableMatchesSystemCodec()
{
    QStringDecoder system("windows-1250");
    // Skipped on Qt builds without this codec, because there is nothing to compare against.
    if (!system.isValid())
        QSKIP("this Qt has no Windows-1250 codec to compare with");
    QByteArray all;
    // Every byte value 0 to 255 is decoded, then re-encoded, and must come back as the same 256
    // bytes with ok set.
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = system(all);
    QCOMPARE(settings::decodeCp1250(all), text);
    bool ok = false;
    QCOMPARE(settings::encodeCp1250(text, &ok), all);
    QVERIFY(ok);
    // Text with no Windows-1250 form must clear ok.
    settings::encodeCp1250(QStringLiteral("Київ"), &ok);
    QVERIFY(!ok);
}

void TestSettings::utf16FileIsReadAndWrittenAsWindows1250_data()
{
    QTest::addColumn<bool>("littleEndian");
    QTest::newRow("Notepad's Unicode (UTF-16 LE)") << true;
    QTest::newRow("Unicode big endian (UTF-16 BE)") << false;
}

void TestSettings::utf16FileIsReadAndWrittenAsWindows1250()
{
    QFETCH(bool, littleEndian);
    const QString path = testsupport::tempDir() + QStringLiteral("/settings.ini");
    const QString text = QStringLiteral("[Mapa]\r\nTileUrl=http://kafelki/{z}/{x}/{y}.png\r\n"
                                        "[Form1]\r\nEdit7_Text=Łódź\r\nEdit8_Text=Firma\r\n");
    QByteArray bytes;
    // Writes a 0xFEFF byte order mark first, then each UTF-16 unit in the chosen byte order. For
    // example, '[' (0x005B) becomes 5B 00 in little endian and 00 5B in big endian.
    for (const QChar c : QChar(0xFEFF) + text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        bytes.append(littleEndian ? lo : hi).append(littleEndian ? hi : lo);
    }
    writeAll(path, bytes);

    FormFields f = startValues();
    QVERIFY(SettingsFile(path).restore(f));
    QCOMPARE(f.Edit7, QStringLiteral("Łódź"));
    QCOMPARE(f.Edit8, QStringLiteral("Firma"));
    // The lookup uses the lower-case key "tileurl" against "TileUrl" in the file, so sectionValues
    // must return lower-cased keys.
    QCOMPARE(SettingsFile(path).sectionValues(QStringLiteral("Mapa")).value("tileurl"),
             QStringLiteral("http://kafelki/{z}/{x}/{y}.png"));
    QVERIFY(SettingsFile(path).save(f));
    // After a save, the whole file, including the foreign section, is written as single-byte
    // Windows-1250 with no byte order mark.
    QCOMPARE(readAll(path), QByteArray("[Mapa]\r\nTileUrl=http://kafelki/{z}/{x}/{y}.png\r\n") +
                                layout("\xa3\xf3\x64\x9f", "Firma", "", "", "sa", "", "FALSE"));
}

namespace
{
// Makes a folder take no new files, also for root (an immutable folder);
// undone on destruction. ok() is false where neither works.
class ClosedFolder
{
  public:
    // Root ignores permission bits, so on Linux, when running as root, the folder gets the
    // immutable attribute instead.
    explicit ClosedFolder(const QString &path) : m_path(path)
    {
#if defined(Q_OS_LINUX)
        if (geteuid() == 0) {
            m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            // Short-circuiting makes the flag set happen only if the open and the flag read both
            // succeeded. The comma operator adds the immutable bit before the set call.
            m_ok = m_fd >= 0 && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_IMMUTABLE_FL, ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0);
            return;
        }
#endif
        // Otherwise the owner keeps read and list access but loses write access, which blocks new
        // entries in the folder.
        m_ok = QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    }
    ~ClosedFolder()
    {
#if defined(Q_OS_LINUX)
        // A non-negative descriptor means the immutable path was taken, so the attribute is
        // cleared and the descriptor closed. Otherwise write access for the owner is restored.
        if (m_fd >= 0) {
            int flags = 0;
            if (::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
            }
            ::close(m_fd);
            return;
        }
#endif
        // Restoring write access lets the temporary folder be cleaned up afterwards.
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool ok() const
    {
        return m_ok;
    }

  private:
    QString m_path;
    // Stays -1 unless the root path opened the folder; the destructor uses this to choose which
    // setting to undo.
    int m_fd = -1;
    bool m_ok = false;
};
} // namespace

void TestSettings::folderWithoutNewFilesStillSaves()
{
    const QString dir = testsupport::tempDir() + QStringLiteral("/closed");
    QVERIFY(QDir().mkpath(dir));
    const QString path = dir + QStringLiteral("/settings.ini");
    writeAll(path,
             "[Mapa]\r\nGeocodeWaitMs=500\r\n" + layout("old", "", "", "", "sa", "", "FALSE"));
    // The file is written before the folder is closed, so the file itself stays writable.
    ClosedFolder closed(dir);
    if (!closed.ok())
        QSKIP("this file system cannot close a folder to new files");
    // Confirms the folder really refuses new files, so the save below must succeed without
    // creating any file next to settings.ini.
    QVERIFY(!QFile(dir + QStringLiteral("/probe")).open(QIODevice::WriteOnly));

    QString error;
    // On failure, the error text from save is printed as the reason.
    QVERIFY2(
        SettingsFile(path).save(
            fields(QStringLiteral("new"), {}, {}, {}, QStringLiteral("sa"), {}, false), &error),
        qPrintable(error));
    QCOMPARE(readAll(path),
             "[Mapa]\r\nGeocodeWaitMs=500\r\n" + layout("new", "", "", "", "sa", "", "FALSE"));
}

void TestSettings::failedSaveSaysWhy()
{
    // The subdirectory "brak" is never created, so the save cannot open the file.
    const QString path = testsupport::tempDir() + QStringLiteral("/brak/settings.ini");
    QString error;
    QVERIFY(!SettingsFile(path).save(startValues(), &error));
    QVERIFY2(error.startsWith(QStringLiteral("Nie można zapisać pliku ustawień ")),
             qPrintable(error));
    // The message must name the path with native separators.
    QVERIFY(error.contains(QDir::toNativeSeparators(path)));
}

void TestSettings::onlyRegularFilesOfSensibleSizeAreRead_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    const QString big = testsupport::tempDir() + QStringLiteral("/big.ini");
    writeAll(big,
             "[Form1]\r\nEdit7_Text=srv\r\n" + QByteArray(int(SettingsFile::maxFileSize), ';'));
    QTest::newRow("over 1 MB") << big << "jest za duży";
#if defined(Q_OS_UNIX)
    const QString fifo = testsupport::tempDir() + QStringLiteral("/pipe.ini");
    // Opening a FIFO for reading blocks until a writer appears, and /dev/zero never ends, so both
    // must be rejected from their file type alone.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QTest::newRow("a pipe") << fifo << "nie jest zwykłym plikiem";
    QTest::newRow("a device") << "/dev/zero"
                              << "nie jest zwykłym plikiem";
#endif
}

void TestSettings::onlyRegularFilesOfSensibleSizeAreRead()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    // Only a regular file is read beforehand. Reading the pipe or the device here would block or
    // never finish.
    const QByteArray before = QFileInfo(path).isFile() ? readAll(path) : QByteArray();
    FormFields f = startValues();
    QString error;
    QVERIFY(!SettingsFile(path).restore(f, &error));
    QVERIFY(f == startValues());
    QVERIFY2(error.contains(path) && error.contains(reason), qPrintable(error));
    // A rejected file must give no section values either.
    QVERIFY(SettingsFile(path).sectionValues(QStringLiteral("Mapa")).isEmpty());
    error.clear();
    // Save must refuse the same paths, for the same reason.
    QVERIFY(!SettingsFile(path).save(f, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    // Only the oversized file has contents to compare, and the refused save must leave them
    // intact.
    if (!before.isEmpty())
        QCOMPARE(readAll(path), before);
}

// Creates a QCoreApplication-based main with no GUI. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
