/*
 * Loads the ODBC driver manager once at run time and resolves six of its functions into one table
 * of function pointers that every call here shares. readText fetches one column of the current row
 * as two-byte characters through repeated SQLGetData calls, appending each piece until the driver
 * reports no more data, and turns a driver failure into a DatabaseError that carries the first
 * diagnostic record. driverLibrary opens its own ODBC 3 environment and walks the registered
 * drivers until one's description matches the given name. It returns the path from that driver's
 * Driver attribute and frees the environment afterwards. When the library or a needed function is
 * missing, available() is false, readText throws and driverLibrary returns an empty text.
 */
#include "db/OdbcApi.h"

#include "db/DbError.h"

#include <QLibrary>
#include <QMutex>
#include <QVarLengthArray>
#include <cstdint>

namespace db::odbc
{

namespace
{

// The ODBC types and constants used here, as the standard defines them.
using SqlReturn = short;
using SqlHandle = void *;
using SqlLen = std::intptr_t;
// sqlSuccessWithInfo is also what SQLGetData returns when a value was cut to fit the buffer, which
// readText uses to tell that more pieces follow.
constexpr SqlReturn sqlSuccess = 0;
constexpr SqlReturn sqlSuccessWithInfo = 1;
constexpr SqlReturn sqlNoData = 100;
// Asks the driver for wide characters, which are read into char16_t buffers below.
constexpr short sqlCWChar = -8;
constexpr SqlLen sqlNullData = -1;
// Indicator value meaning the driver does not know how many bytes are left.
constexpr SqlLen sqlNoTotal = -4;
constexpr short sqlHandleEnv = 1;
constexpr short sqlHandleStmt = 3;
constexpr int sqlAttrOdbcVersion = 200;
constexpr std::intptr_t sqlOvOdbc3 = 3;
constexpr unsigned short sqlFetchNext = 1;
constexpr unsigned short sqlFetchFirst = 2;

using GetData = SqlReturn (*)(SqlHandle, unsigned short, short, void *, SqlLen, SqlLen *);
using GetDiagRecW = SqlReturn (*)(short, SqlHandle, short, char16_t *, int *, char16_t *, short,
                                  short *);
using AllocHandle = SqlReturn (*)(short, SqlHandle, SqlHandle *);
using FreeHandle = SqlReturn (*)(short, SqlHandle);
using SetEnvAttr = SqlReturn (*)(SqlHandle, int, void *, int);
using DriversW = SqlReturn (*)(SqlHandle, unsigned short, char16_t *, short, short *, char16_t *,
                               short, short *);

// Each pointer stays null when the library or that one symbol could not be found, so every caller
// checks the ones it uses.
struct Api {
    GetData getData = nullptr;
    GetDiagRecW getDiagRec = nullptr;
    AllocHandle allocHandle = nullptr;
    FreeHandle freeHandle = nullptr;
    SetEnvAttr setEnvAttr = nullptr;
    DriversW drivers = nullptr;
};

// The table is built once by a function-local static, whose initialisation C++ makes thread-safe,
// so row streams on other threads share it. QLibrary does not unload the library when the object
// is destroyed, so the resolved pointers stay valid after the lambda returns.
const Api &api()
{
    static const Api loaded = [] {
        Api a;
#ifdef Q_OS_WIN
        QLibrary library(QStringLiteral("odbc32"));
#else
        // The versioned file name is tried first and the bare name only when that fails to load.
        QLibrary library(QStringLiteral("odbc"), 2);
        if (!library.load())
            library.setFileName(QStringLiteral("odbc"));
#endif
        // If no library loads, every pointer stays null.
        if (!library.load())
            return a;
        a.getData = reinterpret_cast<GetData>(library.resolve("SQLGetData"));
        a.getDiagRec = reinterpret_cast<GetDiagRecW>(library.resolve("SQLGetDiagRecW"));
        a.allocHandle = reinterpret_cast<AllocHandle>(library.resolve("SQLAllocHandle"));
        a.freeHandle = reinterpret_cast<FreeHandle>(library.resolve("SQLFreeHandle"));
        a.setEnvAttr = reinterpret_cast<SetEnvAttr>(library.resolve("SQLSetEnvAttr"));
        a.drivers = reinterpret_cast<DriversW>(library.resolve("SQLDriversW"));
        return a;
    }();
    return loaded;
}

// A length the driver told, within the buffer it was given.
qsizetype clamped(short length, qsizetype capacity)
{
    // A negative length becomes 0, and a length past the buffer is cut to its capacity. For
    // example, 1500 reported for a 1023-character buffer gives 1023, so the text conversion never
    // reads past the array.
    return length < 0 ? 0 : qMin(qsizetype(length), capacity);
}

// Reads only the first diagnostic record. The result is empty when the function is missing or when
// the call returns anything but plain success.
QString diagnostic(SqlHandle statement)
{
    if (!api().getDiagRec)
        return QString();
    char16_t state[6] = {};
    char16_t text[1024] = {};
    int native = 0;
    short length = 0;
    // 1023 of the 1024 slots are offered, leaving room for the terminator.
    if (api().getDiagRec(sqlHandleStmt, statement, 1, state, &native, text, 1023, &length) !=
        sqlSuccess)
        return QString();
    return QString::fromUtf16(text, clamped(length, 1023));
}

} // namespace

// Only SQLGetData is checked, since readText needs nothing else; driverLibrary checks its own four
// functions.
bool available()
{
    return api().getData != nullptr;
}

QString readText(const QVariant &statementHandle, int column, bool *isNull)
{
    *isNull = false;
    // The handle must hold a pointer-sized value. A missing driver manager or any other handle is
    // an error, never an empty text.
    if (!api().getData || !statementHandle.isValid() ||
        statementHandle.metaType().sizeOf() != int(sizeof(SqlHandle)))
        throw DatabaseError(QStringLiteral("Nie można odczytać tekstu z bazy danych: brak "
                                           "dostępu do sterownika ODBC."));
    const SqlHandle statement = *static_cast<const SqlHandle *>(statementHandle.constData());
    // Starts as an empty rather than a null text, so a zero-length value reads as empty while NULL
    // returns a null text below.
    QString text(QLatin1String(""));
    // Pieces of 8000 characters: most values come in one.
    QVarLengthArray<char16_t, 8001> buffer(8001);
    // 8001 characters × 2 = 16002 bytes offered on each call.
    const SqlLen bufferBytes = SqlLen(buffer.size() * sizeof(char16_t));
    while (true) {
        SqlLen indicator = 0;
        // SQLGetData numbers columns from 1. Each call on the same column continues where the
        // previous one stopped.
        const SqlReturn r = api().getData(statement, (unsigned short)(column + 1), sqlCWChar,
                                          buffer.data(), bufferBytes, &indicator);
        // No data after at least one piece means the value has been read whole.
        if (r == sqlNoData)
            break;
        if (r != sqlSuccess && r != sqlSuccessWithInfo) {
            throw DatabaseError(
                QStringLiteral("Nie można odczytać tekstu z bazy danych (kolumna %1): %2")
                    .arg(column + 1)
                    .arg(diagnostic(statement)));
        }
        // NULL is reported through the indicator on the first call, before any text is appended.
        if (indicator == sqlNullData) {
            *isNull = true;
            return QString();
        }
        // A full buffer less its terminator when more follows (or the length
        // is not told), else what is left.
        const qsizetype pieceChars = buffer.size() - 1;
        // A value of 20000 characters reports 40000 bytes, at least 16002, so 8000 are kept. The
        // next call reports 24000 left, so 8000 more are kept. The last returns plain success with
        // 8000 bytes, giving 4000 characters and ending the loop.
        const bool more =
            r == sqlSuccessWithInfo && (indicator == sqlNoTotal || indicator >= bufferBytes);
        // When the value was not cut, the indicator is the byte count written, halved to
        // characters.
        const qsizetype chars = more ? pieceChars : qsizetype(indicator / 2);
        // A length outside 0..8000 throws rather than reading outside the buffer.
        if (chars < 0 || chars > pieceChars)
            throw DatabaseError(
                QStringLiteral("Nie można odczytać tekstu z bazy danych (kolumna %1): sterownik "
                               "podał niewłaściwą długość.")
                    .arg(column + 1));
        text.append(QStringView(buffer.constData(), chars));
        if (!more)
            break;
    }
    return text;
}

QString driverLibrary(const QString &name)
{
    const Api &a = api();
    if (!a.allocHandle || !a.freeHandle || !a.setEnvAttr || !a.drivers)
        return QString();
    SqlHandle env = nullptr;
    if (a.allocHandle(sqlHandleEnv, nullptr, &env) != sqlSuccess || !env)
        return QString();
    // Declares ODBC 3 behaviour on the new environment before the driver list is read.
    a.setEnvAttr(env, sqlAttrOdbcVersion, reinterpret_cast<void *>(sqlOvOdbc3), 0);
    QString library;
    char16_t description[512];
    char16_t attributes[4096];
    // The first call asks for the first registered driver; every later call asks for the next one.
    unsigned short direction = sqlFetchFirst;
    while (true) {
        short descriptionLength = 0;
        short attributesLength = 0;
        const SqlReturn r = a.drivers(env, direction, description, 511, &descriptionLength,
                                      attributes, 4095, &attributesLength);
        direction = sqlFetchNext;
        // The loop ends on no-data, meaning no driver matched, or on any failure; both leave the
        // result empty.
        if (r != sqlSuccess && r != sqlSuccessWithInfo)
            break;
        const QString driver = QString::fromUtf16(description, clamped(descriptionLength, 511));
        // Names are compared case-insensitively; a driver with another name is skipped.
        if (driver.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // "Key=Value" pairs, each ended by a NUL, the list by another.
        const QString list = QString::fromUtf16(attributes, clamped(attributesLength, 4095));
        // The key is matched case-insensitively and its 7 characters are cut off, so
        // "Driver=libx.so" gives "libx.so". If several pairs match, the last one wins.
        for (const QString &pair : list.split(QChar(0), Qt::SkipEmptyParts)) {
            if (pair.startsWith(QLatin1String("Driver="), Qt::CaseInsensitive))
                library = pair.mid(7);
        }
        // Only the first matching driver is examined; without a Driver attribute the result stays
        // empty.
        break;
    }
    // Reached on every path once the environment was allocated, so it is always freed.
    a.freeHandle(sqlHandleEnv, env);
    return library;
}

} // namespace db::odbc
