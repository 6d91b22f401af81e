#pragma once

#include "db/Coordinates.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace db
{
class Dataset;
}

namespace tools
{

// The coordinates read from a REGON field, as the texts to store.
struct RegonCoordinates {
    QString latitude;
    QString longitude;
};

// What an import did: rows stored, and rows skipped (no coordinates in the
// REGON text, or the database refused them).
struct RegonImportResult {
    int imported = 0;
    int skipped = 0;
};

// The one line a batch run prints: "Zaimportowano: I, Pominięto: S".
QString regonImportSummary(const RegonImportResult &result);

// The REGON text cut into pieces the way the original platform's string
// extraction cuts with "E" as the only separator: a piece ends at every "E",
// CR or LF and at the end of the text (or a NUL character); CR and LF at the
// start of a piece are skipped; empty pieces are dropped; a ' or " starts a
// quoted stretch, kept in the piece, up to the next mark of the same kind, in
// which "E" does not cut. Case matters: the caller upper-cases first.
QStringList regonPieces(const QString &text);

// The coordinates in a REGON text "N<latitude><one separator>E<longitude>",
// in any case, or nothing. The latitude is the first piece without its "N"
// and without its last character when that is not a digit (the separator);
// the longitude is the second piece; later pieces are ignored. Blanks around
// either number are dropped, and both must be decimal numbers with a point,
// the latitude within -90..90 and the longitude within -180..180.
std::optional<RegonCoordinates> parseRegonCoordinates(const QString &regon);

// A REGON text longer than this is no typed position (a real one has 9 or 14
// digits, a typed position some 25 characters): skipped unread.
constexpr int maxRegonLength = 1000;

// The import of coordinates typed into the partners' REGON fields. The
// partner query ADQuery1 is given the REGON query (and keeps that text
// afterwards, closed); its rows are read once, front to back, on its
// connection, and each row with coordinates is stored as the partner's KVX_N
// and KVX_E rows, one row per definition, updated when present, so a second
// import adds nothing. The stores are committed in groups, each partner's
// pair both or neither (db::GroupedCoordinateStore). When `ids` is empty,
// the definitions are found or created first (through `Qinsert`), and
// `notice` gets the text to show before they are created; `ids` keeps what
// was found. A row that fails is skipped without a word. Throws
// db::DatabaseError when the query cannot be opened, the definitions cannot
// be found, or a group of stores cannot be committed.
RegonImportResult importRegonCoordinates(db::Dataset &ADQuery1, db::Dataset &Qinsert,
                                         db::AttributeIds &ids,
                                         const std::function<void(const QString &)> &notice);

} // namespace tools
