/*
 * Keeps placed pins compactly. Each pin has an entry (position, kind, text offset) in a table, and
 * its four texts lie in one shared byte array as length-prefixed UTF-8, in the order id, code,
 * name, info window. Readers start at the entry's offset and step past the fields in that same
 * order, so append and every reader must keep it. Address fields are not stored.
 */
#include "map/PlacedPins.h"

#include <QByteArrayView>

namespace webmap
{

void packUtf8(QByteArray &to, QByteArrayView utf8)
{
    // The byte count is written in four bytes, low byte first; e.g. 300 becomes 0x2C 0x01 0x00
    // 0x00.
    const quint32 size = quint32(utf8.size());
    for (int shift = 0; shift < 32; shift += 8)
        to.append(char((size >> shift) & 0xff));
    to.append(utf8);
}

QByteArrayView unpackUtf8(const QByteArray &from, qint64 &at)
{
    quint32 size = 0;
    for (int k = 0; k < 4; ++k)
        size |= quint32(uchar(from.at(qsizetype(at) + k))) << (8 * k);
    at += 4;
    // The view points into `from`'s bytes, so it is valid only while `from` is unchanged and
    // alive.
    const QByteArrayView text = QByteArrayView(from).sliced(qsizetype(at), qsizetype(size));
    at += size;
    return text;
}

namespace
{
void packText(QByteArray &to, const QString &text)
{
    packUtf8(to, text.toUtf8());
}

QString unpackText(const QByteArray &from, qint64 &at)
{
    return QString::fromUtf8(unpackUtf8(from, at));
}
} // namespace

PlacedPins::PlacedPins(std::initializer_list<PlacedPin> pins)
{
    for (const PlacedPin &p : pins)
        append(p);
}

void PlacedPins::append(const PlacedPin &pin)
{
    // The offset is taken before packing, so it points at this pin's id.
    m_entries.append({pin.lat, pin.lng, qint64(m_text.size()), pin.kind});
    packText(m_text, pin.id);
    packText(m_text, pin.code);
    packText(m_text, pin.name);
    packText(m_text, pin.infoHtml);
}

void PlacedPins::clear()
{
    m_entries.clear();
    // Squeezing gives the memory back; a plain clear may keep the capacity.
    m_entries.squeeze();
    m_text.clear();
    m_text.squeeze();
}

QString PlacedPins::id(qsizetype i) const
{
    qint64 at = m_entries[i].text;
    return unpackText(m_text, at);
}

QByteArrayView PlacedPins::idUtf8(qsizetype i) const
{
    qint64 at = m_entries[i].text;
    return unpackUtf8(m_text, at);
}

QByteArrayView PlacedPins::codeUtf8(qsizetype i) const
{
    qint64 at = m_entries[i].text;
    // The fields before the wanted one are read only to step past them.
    unpackUtf8(m_text, at); // the id
    return unpackUtf8(m_text, at);
}

QByteArrayView PlacedPins::nameUtf8(qsizetype i) const
{
    qint64 at = m_entries[i].text;
    unpackUtf8(m_text, at); // the id
    unpackUtf8(m_text, at); // the code
    return unpackUtf8(m_text, at);
}

PlacedPin PlacedPins::at(qsizetype i) const
{
    const Entry &e = m_entries[i];
    PlacedPin pin;
    qint64 at = e.text;
    pin.id = unpackText(m_text, at);
    pin.code = unpackText(m_text, at);
    pin.name = unpackText(m_text, at);
    pin.infoHtml = unpackText(m_text, at);
    pin.kind = e.kind;
    pin.lat = e.lat;
    pin.lng = e.lng;
    return pin;
}

} // namespace webmap
