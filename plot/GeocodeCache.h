#pragma once

#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QString>

namespace plot
{

// The geocoder's answers remembered between runs, per address form as sent:
// found (with the position) or not found, and when. A SQLite file of its own
// in the user's application-data folder, never the company database. Every
// answer is written in a transaction of its own, so a crash loses at most
// the answer being written. The file is marked as this program's (SQLite's
// application_id); any other file (a folder, another program's file or
// database) is left untouched and the answers are remembered for this run
// only, as they are while another program holds the file. Only a cache of
// ours that SQLite finds damaged is renamed aside, with its journal, and a
// fresh one started. notice() says what happened.
class GeocodeCache
{
  public:
    struct Entry {
        bool known = false;
        bool found = false;
        QString latitude;
        QString longitude;
        QDateTime answered; // UTC
    };

    explicit GeocodeCache(const QString &path);
    ~GeocodeCache();
    GeocodeCache(const GeocodeCache &) = delete;
    GeocodeCache &operator=(const GeocodeCache &) = delete;

    // geocode-cache.sqlite in the user's application-data folder.
    static QString defaultPath();

    QString path() const { return m_path; }
    // False when the file could not be opened (answers then last this run).
    bool isOpen() const { return m_open; }
    // What opening had to do or why no file is used (a damaged file set
    // aside, a foreign or busy file left), for the user; empty when nothing.
    QString notice() const { return m_notice; }

    Entry lookup(const QString &address) const;
    // Every found answer, address form -> (latitude, longitude), read in one
    // go: for questions asked of every partner of a run.
    QHash<QString, QPair<QString, QString>> foundPositions() const;
    void rememberFound(const QString &address, const QString &latitude, const QString &longitude,
                       const QDateTime &when = QDateTime::currentDateTimeUtc());
    void rememberNotFound(const QString &address,
                          const QDateTime &when = QDateTime::currentDateTimeUtc());

  private:
    enum class Opening { Open, Foreign, Busy, Damaged, Failed };
    Opening openFile();
    bool setAside();
    void closeFile();
    void remember(const QString &address, const Entry &entry);

    QString m_path;
    QString m_connection;
    bool m_open = false;
    QString m_notice;
    // Answers of this run when no file is open.
    QHash<QString, Entry> *m_memory = nullptr;
};

} // namespace plot
