#pragma once

#include <QString>
#include <stdexcept>

namespace db
{

// An error reported by the database server or its driver. message() is the
// server's (or driver's) own text; it never contains a password.
class DatabaseError : public std::runtime_error
{
  public:
    explicit DatabaseError(const QString &message, const QString &details = QString())
        : std::runtime_error(message.toStdString()), m_message(message), m_details(details)
    {
    }
    QString message() const { return m_message; }
    QString details() const { return m_details; }

  private:
    QString m_message;
    QString m_details;
};

} // namespace db
