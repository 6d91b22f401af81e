#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace settings
{

class CredentialStore;

// The seven stored values of the configuration page.
struct FormFields {
    QString Edit7;          // server name
    QString Edit8;          // database name
    QString Edit9;          // NT user name
    QString Edit10;         // NT password
    QString Edit11;         // SQL login name
    QString Edit12;         // SQL login password
    bool CheckBox1 = false; // NT login

    bool operator==(const FormFields &o) const
    {
        return Edit7 == o.Edit7 && Edit8 == o.Edit8 && Edit9 == o.Edit9 && Edit10 == o.Edit10 &&
               Edit11 == o.Edit11 && Edit12 == o.Edit12 && CheckBox1 == o.CheckBox1;
    }
};

// settings.ini: section "Form1" with FormVersion=0, Edit7_Text .. Edit12_Text
// and CheckBox1_Checked=TRUE/FALSE in that order; values written as they are,
// CR LF line ends, Windows-1250 text (UTF-8 files are read too and stay UTF-8;
// UTF-16 files with a byte order mark, as Notepad saves "Unicode", are read
// and written back as Windows-1250). Every other section and key of the file
// is kept as it was. Only a regular file of at most maxFileSize bytes is
// read: a pipe or a device never reaches the reader.
//
// The two passwords go to the credential store when one is given and takes
// them; the file then holds the keys with an empty value. A password found in
// the file is still read (and moves into the store at the next save). Without
// a store the passwords stay in the file, which is then readable by its owner
// only.
class SettingsFile
{
  public:
    explicit SettingsFile(const QString &path, CredentialStore *store = nullptr);

    QString path() const { return m_path; }

    static constexpr qint64 maxFileSize = 1024 * 1024;

    // Sets the fields whose keys are present and readable; keeps the others.
    // Nothing is restored when FormVersion is below 0. Returns true when the
    // file was there and restoring was allowed. A file that is there but
    // cannot be read (not a regular file, too large, no access) sets *error
    // to a sentence in Polish naming the file; a missing file is no error.
    bool restore(FormFields &fields, QString *error = nullptr) const;
    // Writes the section "Form1": atomically through a file beside it, or in
    // place when the folder takes no new file. A read-only file is left
    // unchanged and returns false without an error; any other failure
    // returns false and sets *error to a sentence in Polish naming the file.
    bool save(const FormFields &fields, QString *error = nullptr) const;

    // The values of another section (read-only sections such as [Mapa] and
    // [Baza]), keyed by the lower-case key, trimmed; empty when the file or
    // the section is missing.
    QHash<QString, QString> sectionValues(const QString &section) const;

    // The key under which a password is kept in the credential store.
    QString credentialKey(const QString &iniKey) const;

    // Reading of a stored check box value: TRUE/YES/Y, FALSE/NO/N in any case,
    // a whole number (0 unchecked); false when the text fits none of them.
    static bool parseBool(const QString &text, bool *value);

  private:
    QString m_path;
    CredentialStore *m_store;
};

// Windows-1250 <-> text. encodeCp1250 sets *ok to false when a character has
// no Windows-1250 byte (it is written as '?').
QString decodeCp1250(const QByteArray &bytes);
QByteArray encodeCp1250(const QString &text, bool *ok = nullptr);
// The text of a settings file: UTF-16 when it starts with a UTF-16 byte order
// mark, UTF-8 when the bytes are valid UTF-8 (a BOM is dropped), Windows-1250
// otherwise. *utf8 tells whether it was UTF-8 (pure ASCII: false).
QString decodeSettingsText(const QByteArray &bytes, bool *utf8 = nullptr);

} // namespace settings
