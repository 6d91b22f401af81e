#pragma once

#include <QString>
#include <stdexcept>

namespace tools
{

// An error of a tool that is not the database's: a file that cannot be
// written, a text that is not a number. message() is the text to show.
class ToolError : public std::runtime_error
{
  public:
    explicit ToolError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString message() const { return m_message; }

  private:
    QString m_message;
};

} // namespace tools
