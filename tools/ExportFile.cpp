/*
 * Writes a file whole or not at all through QSaveFile and turns its failures into Polish messages.
 * The byte-array overload wraps its data in a writer function; the function overload opens the
 * file, lets the caller write, then commits. Any failed step fills `error` and cancels the write.
 */
#include "tools/ExportFile.h"
#include "db/SystemText.h"

#include <QDir>
#include <QSaveFile>

namespace tools
{

namespace
{
QString reasonOf(const QSaveFile &file)
{
    QString reason;
    switch (file.error()) {
    case QFileDevice::PermissionsError:
        reason = QStringLiteral("brak uprawnień do zapisu w tym miejscu");
        break;
    case QFileDevice::OpenError:
        reason = QStringLiteral("nie można utworzyć pliku (czy folder istnieje i można w nim "
                                "zapisywać?)");
        break;
    case QFileDevice::WriteError:
    case QFileDevice::ResourceError:
        reason = QStringLiteral("błąd zapisu (czy na dysku jest miejsce?)");
        break;
    case QFileDevice::RenameError:
        reason = QStringLiteral("nie można zastąpić istniejącego pliku");
        break;
    default:
        reason = QStringLiteral("błąd zapisu");
        break;
    }
    const QString detail = db::fileErrorText(file);
    // The generic reason comes from the error code; the text from db::fileErrorText is appended in
    // brackets only when it is not empty.
    return detail.isEmpty() ? reason : reason + QStringLiteral(" (") + detail + QLatin1Char(')');
}
} // namespace

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    return writeFileAtomically(
        path, [&data](QIODevice &file) { return file.write(data) == data.size(); }, error);
}

bool writeFileAtomically(const QString &path, const std::function<bool(QIODevice &)> &write,
                         QString *error)
{
    QSaveFile file(path);
    auto fail = [&]() {
        if (error)
            *error = QStringLiteral("Nie można zapisać pliku %1: %2.")
                         .arg(QDir::toNativeSeparators(path), reasonOf(file));
        // Cancelling keeps commit from replacing the target, so an existing file stays as it was.
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail();
    if (!write(file))
        return fail();
    // The temporary file replaces the target only here; a failure at this point still leaves the
    // old file in place.
    if (!file.commit())
        return fail();
    return true;
}

} // namespace tools
