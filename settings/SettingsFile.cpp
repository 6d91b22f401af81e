/*
 * Reads and writes the INI-style settings file that holds the connection form's values in section
 * Form1, and keeps every other line as it was. readIni checks that the path is a regular file no
 * larger than maxFileSize, then loads it as decoded lines without line ends. sectionKeyValues
 * turns one section into a key map. restore copies that map into FormFields and fills empty
 * passwords from the credential store; save rebuilds the Form1 keys, hands the passwords to the
 * store and writes the file back in the encoding it was read in. Nothing is cached between calls:
 * each call reads the file from disk again.
 */
#include "settings/SettingsFile.h"
#include "db/SystemText.h"

#include "text/Cp1250.h"

#include "settings/CredentialStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace settings
{

namespace
{

// Also a middle part of every credential key, so renaming it makes passwords already in the store
// unreachable.
const QString sectionName = QStringLiteral("Form1");

// The stored text keys in their order.
const char *const textKeys[] = {"Edit7_Text",  "Edit8_Text",  "Edit9_Text",
                                "Edit10_Text", "Edit11_Text", "Edit12_Text"};
// Matched without regard to case when read and replaced, but always written with exactly this
// case.
const QString checkKey = QStringLiteral("CheckBox1_Checked");
const QString versionKey = QStringLiteral("FormVersion");

// The two passwords; save reaches them by textKeys indices 3 and 5, so they must stay at those
// places in textKeys.
bool isPasswordKey(const QString &key)
{
    return key == QLatin1String("Edit10_Text") || key == QLatin1String("Edit12_Text");
}

// i must be 0..5, in the order of textKeys; nothing checks the range.
QString *fieldFor(FormFields &f, int i)
{
    QString *const all[] = {&f.Edit7, &f.Edit8, &f.Edit9, &f.Edit10, &f.Edit11, &f.Edit12};
    return all[i];
}

// Takes the text between '[' and the first ']' of the trimmed line, e.g. "  [ Form1 ] ; x" gives
// "Form1"; any other line gives an empty name.
QString sectionOf(const QString &line)
{
    const QString t = line.trimmed();
    if (t.startsWith(QLatin1Char('[')) && t.contains(QLatin1Char(']')))
        return t.mid(1, t.indexOf(QLatin1Char(']')) - 1).trimmed();
    return QString();
}

// Uses the same test as sectionOf, so a line such as "[a" with no ']' counts as an ordinary line,
// not a header.
bool isSectionLine(const QString &line)
{
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char('[')) && t.contains(QLatin1Char(']'));
}

// Key of a "key=value" line (trimmed), empty for other lines.
QString keyOf(const QString &line)
{
    // eq <= 0 rejects lines with no '=' and lines that start with '='; after this, lines whose
    // trimmed text starts with ';' or '#' are dropped as comments even when they hold an '='.
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0 || isSectionLine(line))
        return QString();
    const QString t = line.trimmed();
    if (t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
        return QString();
    return line.left(eq).trimmed();
}

// Decoded lines without their line ends, plus the UTF-8 and UTF-8 BOM flags that save uses to
// write the file back in the same form.
struct IniText {
    QStringList lines;
    bool utf8 = false;
    bool bom = false;
};

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// False when the file is missing (no error) or cannot be read (*error set).
bool readIni(const QString &path, IniText *out, QString *error = nullptr)
{
    // A missing path returns false and leaves *error untouched, so restore reports "nothing
    // restored" and save starts from an empty file.
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // A pipe would block the program and a device may never end.
    if (!info.isFile()) {
        setError(error, QStringLiteral("Plik ustawień %1 nie jest zwykłym plikiem.")
                            .arg(QDir::toNativeSeparators(path)));
        return false;
    }
    const auto tooLarge = [&] {
        setError(error, QStringLiteral("Plik ustawień %1 jest za duży (ponad 1 MB).")
                            .arg(QDir::toNativeSeparators(path)));
        return false;
    };
    // Checking the size first avoids opening a huge file; the read below still takes at most
    // maxFileSize + 1 bytes, so a file that grew after this check is caught as well (1048577 bytes
    // read means too large).
    if (info.size() > SettingsFile::maxFileSize)
        return tooLarge();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("Nie można odczytać pliku ustawień %1: %2")
                            .arg(QDir::toNativeSeparators(path), db::fileErrorText(file)));
        return false;
    }
    QByteArray bytes = file.read(SettingsFile::maxFileSize + 1);
    if (bytes.size() > SettingsFile::maxFileSize)
        return tooLarge();
    // Taken from the raw bytes; for a UTF-16 file both this and utf8 end up false, so save writes
    // that file back as Windows-1250, or as UTF-8 when a character does not fit.
    out->bom = bytes.startsWith("\xEF\xBB\xBF");
    const QString text = decodeSettingsText(bytes, &out->utf8);
    // Splitting on '\n' and then dropping a trailing '\r' accepts both LF and CRLF files;
    // "a\r\nb\r\n" splits into "a\r", "b\r", "" and becomes "a", "b".
    out->lines = text.split(QLatin1Char('\n'));
    for (QString &l : out->lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    // Without this, every save would add one blank line at the end.
    if (!out->lines.isEmpty() && out->lines.last().isEmpty())
        out->lines.removeLast(); // the final line break
    return true;
}

// Values of a section, keyed by the lower-case key (first occurrence of each
// key wins), as written after the "=".
QHash<QString, QString> sectionKeyValues(const QStringList &lines, const QString &section)
{
    // Lines before the first header are ignored; a section that appears twice adds keys from both
    // parts, but the first value of a key wins. The value is everything after the first '=' and is
    // not trimmed.
    QHash<QString, QString> values;
    bool inSection = false;
    for (const QString &line : lines) {
        if (isSectionLine(line)) {
            inSection = sectionOf(line).compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const QString key = keyOf(line);
        if (key.isEmpty())
            continue;
        const QString lower = key.toLower();
        if (!values.contains(lower))
            values.insert(lower, line.mid(line.indexOf(QLatin1Char('=')) + 1));
    }
    return values;
}

// keyOf gives an empty key for comments, blank lines and headers; no own key is empty, so save
// keeps those lines inside Form1.
bool isOwnKey(const QString &key)
{
    if (key.compare(versionKey, Qt::CaseInsensitive) == 0 ||
        key.compare(checkKey, Qt::CaseInsensitive) == 0)
        return true;
    for (const char *k : textKeys)
        if (key.compare(QLatin1String(k), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

QString decodeCp1250(const QByteArray &bytes)
{
    return cp1250::decode(bytes);
}

QByteArray encodeCp1250(const QString &text, bool *ok)
{
    return cp1250::encode(text, ok);
}

// Order of tests: a UTF-16 BOM, then UTF-8 when the body has a high byte or a UTF-8 BOM and
// decodes without error, else Windows-1250. Pure ASCII goes to Windows-1250 and reports utf8
// false. A BOM file with invalid UTF-8 also falls back to Windows-1250, with the BOM already
// removed.
QString decodeSettingsText(const QByteArray &bytes, bool *utf8)
{
    // Notepad's "Unicode" and "Unicode big endian".
    const bool utf16le = bytes.startsWith("\xFF\xFE");
    if (utf16le || bytes.startsWith("\xFE\xFF")) {
        if (utf8)
            *utf8 = false;
        QStringDecoder decoder(utf16le ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                               QStringDecoder::Flag::Stateless);
        return decoder(bytes.mid(2));
    }
    QByteArray body = bytes;
    const bool bom = body.startsWith("\xEF\xBB\xBF");
    if (bom)
        body.remove(0, 3);
    bool ascii = true;
    for (char c : body)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (!ascii || bom) {
        // Stateless decoding of the whole body, so hasError below covers every invalid sequence in
        // it, including one cut short at the end.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(body);
        if (!decoder.hasError()) {
            if (utf8)
                *utf8 = true;
            return text;
        }
    }
    if (utf8)
        *utf8 = false;
    return decodeCp1250(body);
}

// The store is only borrowed and may be nullptr; it must live as long as restore and save are
// called on this object.
SettingsFile::SettingsFile(const QString &path, CredentialStore *store)
    : m_path(path), m_store(store)
{
}

// Built from the absolute path, so two settings files in different folders keep separate
// passwords. A relative m_path is resolved against the current folder at call time.
QString SettingsFile::credentialKey(const QString &iniKey) const
{
    return QFileInfo(m_path).absoluteFilePath() + QLatin1Char('/') + sectionName +
           QLatin1Char('/') + iniKey;
}

// The words must match exactly, spaces included, but numbers are trimmed: " yes" fails, while " 1
// " and "-3" both give true.
bool SettingsFile::parseBool(const QString &text, bool *value)
{
    static const char *const trueWords[] = {"TRUE", "YES", "Y"};
    static const char *const falseWords[] = {"FALSE", "NO", "N"};
    for (const char *w : trueWords)
        if (text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0) {
            *value = true;
            return true;
        }
    for (const char *w : falseWords)
        if (text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0) {
            *value = false;
            return true;
        }
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    if (!ok)
        return false;
    *value = n != 0;
    return true;
}

// readIni gets no error pointer here, so an unreadable file gives the same empty result as a
// missing one.
QHash<QString, QString> SettingsFile::sectionValues(const QString &section) const
{
    IniText ini;
    if (!readIni(m_path, &ini))
        return {};
    QHash<QString, QString> values = sectionKeyValues(ini.lines, section);
    for (QString &v : values)
        v = v.trimmed();
    return values;
}

bool SettingsFile::restore(FormFields &fields, QString *error) const
{
    IniText ini;
    if (!readIni(m_path, &ini, error))
        return false;
    const QHash<QString, QString> values = sectionKeyValues(ini.lines, sectionName);

    bool ok = false;
    // A missing or non-numeric FormVersion leaves ok false and restoring goes on; only a number
    // below 0, such as "FormVersion=-1", stops it, with false and no error.
    const int version = values.value(versionKey.toLower()).trimmed().toInt(&ok);
    if (ok && version < 0)
        return false;

    // A field whose key is absent keeps the caller's value; a key that is present with an empty
    // value clears its field, unless it is a password that the store can supply.
    for (int i = 0; i < 6; ++i) {
        const QString key = QLatin1String(textKeys[i]);
        const auto it = values.constFind(key.toLower());
        if (it == values.constEnd())
            continue;
        // The value is used untrimmed, so spaces around a password survive, and a '=' inside it
        // stays: "Edit12_Text=a=b" gives "a=b".
        QString value = *it;
        // The store is asked only when the file's value is empty, so a password still written in
        // the file wins over the stored one; a failed read leaves the field empty.
        if (value.isEmpty() && isPasswordKey(key) && m_store) {
            if (const auto stored = m_store->read(credentialKey(key)))
                value = *stored;
        }
        *fieldFor(fields, i) = value;
    }
    const auto check = values.constFind(checkKey.toLower());
    if (check != values.constEnd()) {
        // A value that parseBool does not accept leaves CheckBox1 as it was, yet restore still
        // returns true.
        bool checked = false;
        if (parseBool(*check, &checked))
            fields.CheckBox1 = checked;
    }
    return true;
}

bool SettingsFile::save(const FormFields &fields, QString *error) const
{
    const QString shownPath = QDir::toNativeSeparators(m_path);
    QFileInfo info(m_path);
    // A read-only file stays as it is (the owner's write bit decides, also for root).
    if (info.isFile() && (!info.isWritable() || !(info.permissions() & QFile::WriteOwner)))
        return false;

    IniText ini;
    // A file that exists but cannot be read stops the save, so its other sections are never
    // replaced by a file holding only Form1.
    if (info.exists() && !readIni(m_path, &ini, error))
        return false;

    // The values as they go into the file; passwords the store has taken are
    // written empty.
    FormFields out = fields;
    bool plainPassword = false;
    // An empty password is offered to the store too. plainPassword is set only for a non-empty
    // password that the store did not take; that password then stays in the file.
    for (int i = 3; i < 6; i += 2) { // Edit10, Edit12
        const QString key = QLatin1String(textKeys[i]);
        QString *value = fieldFor(out, i);
        if (m_store && m_store->write(credentialKey(key), *value))
            value->clear();
        else if (!value->isEmpty())
            plainPassword = true;
    }

    QStringList section;
    // FormVersion is always written as 0, whatever the file held before.
    section << versionKey + QStringLiteral("=0");
    for (int i = 0; i < 6; ++i)
        section << QLatin1String(textKeys[i]) + QLatin1Char('=') + *fieldFor(out, i);
    section << checkKey + QLatin1Char('=') +
                   (out.CheckBox1 ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));

    // Our keys replace those of every "Form1" section; the first such section
    // gets them at its head; everything else stays where it was.
    QStringList lines;
    bool inSection = false;
    bool written = false;
    // Example: "[Baza]", "x=1", "[form1]", "Edit7_Text=a", "foo=b", "[Form1]",
    // "CheckBox1_Checked=1" becomes "[Baza]", "x=1", "[form1]", the new keys, "foo=b", "[Form1]".
    // Headers keep their case, and the second Form1 loses its own keys.
    for (const QString &line : std::as_const(ini.lines)) {
        if (isSectionLine(line)) {
            inSection = sectionOf(line).compare(sectionName, Qt::CaseInsensitive) == 0;
            lines << line;
            if (inSection && !written) {
                lines << section;
                written = true;
            }
            continue;
        }
        if (inSection && isOwnKey(keyOf(line)))
            continue;
        lines << line;
    }
    // With no Form1 section in the file, the section is added at the end of the file.
    if (!written) {
        lines << QLatin1Char('[') + sectionName + QLatin1Char(']');
        lines << section;
    }

    // Every line, the last one included, ends in CR LF, whatever line ends the file had before.
    QString text;
    for (const QString &line : std::as_const(lines))
        text += line + QStringLiteral("\r\n");

    QByteArray bytes;
    bool fits = true;
    // A Windows-1250 file that gets a character outside Windows-1250 is written as UTF-8 without a
    // BOM; the next read finds valid non-ASCII UTF-8 and keeps it as UTF-8. An ASCII-only UTF-8
    // file without a BOM is written as Windows-1250.
    if (!ini.utf8)
        bytes = encodeCp1250(text, &fits);
    if (ini.utf8 || !fits) // never lose a character Windows-1250 has no byte for
        bytes = (ini.bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8();

    const auto failed = [&](const QString &reason) {
        setError(error,
                 QStringLiteral("Nie można zapisać pliku ustawień %1: %2").arg(shownPath, reason));
        return false;
    };
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    QSaveFile file(m_path);
    file.setDirectWriteFallback(true);
    if (file.open(QIODevice::WriteOnly)) {
        // Limits the file to owner read and write only when a password is written in plain text.
        if (plainPassword)
            file.setPermissions(ownerOnly);
        // On a short write or a failed commit, the QSaveFile is destroyed without a commit, which
        // discards its new file and leaves the old one as it was.
        if (file.write(bytes) != bytes.size())
            return failed(db::fileErrorText(file));
        if (!file.commit())
            return failed(db::fileErrorText(file));
        return true;
    }
    // The safe way needs a new file beside this one. A writable file in a
    // folder that takes no new file (not even for root, as in an immutable
    // folder, where QSaveFile's own fallback does not step in) is written in
    // place.
    if (!info.isFile())
        return failed(db::fileErrorText(file));
    QFile inPlace(m_path);
    // Unlike the QSaveFile path, the file is truncated first, so a write that fails after this
    // point leaves the file cut short or partly written.
    if (!inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failed(db::fileErrorText(inPlace));
    if (plainPassword)
        inPlace.setPermissions(ownerOnly);
    if (inPlace.write(bytes) != bytes.size() || !inPlace.flush())
        return failed(db::fileErrorText(inPlace));
    return true;
}

} // namespace settings
