#pragma once

#include "map/MapTools.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace webmap
{

// Texts kept one after another in one array: each its byte count (4 bytes)
// and its UTF-8. packUtf8 appends one; unpackUtf8 reads the one at `at` and
// moves `at` past it.
void packUtf8(QByteArray &to, QByteArrayView utf8);
QByteArrayView unpackUtf8(const QByteArray &from, qint64 &at);

// The pins a run put on the map, in the order put, kept compactly: a list of
// 100,000 PlacedPin with their texts as QStrings would cost more memory than
// the map page itself. The numbers stand in a table, the texts (id, code,
// name, info window) one after another as UTF-8.
class PlacedPins
{
  public:
    PlacedPins() = default;
    PlacedPins(std::initializer_list<PlacedPin> pins);

    void append(const PlacedPin &pin);
    void clear();
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }

    int kind(qsizetype i) const { return m_entries[i].kind; }
    QString id(qsizetype i) const;
    QByteArrayView idUtf8(qsizetype i) const;
    // The pin, its texts decoded (the address fields stay empty).
    PlacedPin at(qsizetype i) const;
    double lat(qsizetype i) const { return m_entries[i].lat; }
    double lng(qsizetype i) const { return m_entries[i].lng; }
    // The code and the name as UTF-8, as they are kept.
    QByteArrayView codeUtf8(qsizetype i) const;
    QByteArrayView nameUtf8(qsizetype i) const;

  private:
    struct Entry {
        double lat;
        double lng;
        qint64 text; // where its texts begin in m_text
        int kind;
    };
    QList<Entry> m_entries;
    QByteArray m_text; // per pin: id, code, name, info, each its byte count (4 bytes) and UTF-8
};

} // namespace webmap
