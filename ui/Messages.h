#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <utility>

class QWidget;

// The program's message boxes and error displays in one place. Windows call
// ui::ShowMessage and run their handlers under ui::guard; tests and the batch
// mode install another sink so that nothing ever waits on a modal box.
namespace ui {

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // The plain message box: application title as caption, no icon, one OK button.
    virtual void message(const QString &text) = 0;
    // The data layer's error dialog: the server's message (never a password).
    virtual void databaseError(const QString &message, const QString &details) = 0;
    // The standard error box for every other error.
    virtual void error(const QString &message) = 0;
    // The data layer's error dialog with a button that leads on (`action`,
    // e.g. "Konfiguracja"); true when the user chose it.
    virtual bool databaseErrorOffering(const QString &message, const QString &details,
                                       const QString &action)
    {
        (void)action;
        databaseError(message, details);
        return false;
    }
};

// Modal boxes over the active window (the default).
class BoxSink : public MessageSink {
public:
    void message(const QString &text) override;
    void databaseError(const QString &message, const QString &details) override;
    void error(const QString &message) override;
    bool databaseErrorOffering(const QString &message, const QString &details,
                               const QString &action) override;
};

// Keeps everything it is given; used by tests.
class RecordingSink : public MessageSink {
public:
    QStringList messages;
    QStringList databaseErrors;
    QStringList errors;
    void message(const QString &text) override { messages << text; }
    void databaseError(const QString &message, const QString &) override { databaseErrors << message; }
    void error(const QString &message) override { errors << message; }
    // The buttons offered beside errors; chooseOffered: the answer given.
    QStringList offered;
    bool chooseOffered = false;
    bool databaseErrorOffering(const QString &message, const QString &details,
                               const QString &action) override
    {
        databaseError(message, details);
        offered << action;
        return chooseOffered;
    }
    bool anyError() const { return !databaseErrors.isEmpty() || !errors.isEmpty(); }
    void clear()
    {
        messages.clear();
        databaseErrors.clear();
        errors.clear();
        offered.clear();
    }
};

// Writes to standard error and records; used by the batch mode.
class StderrSink : public RecordingSink {
public:
    void message(const QString &text) override;
    void databaseError(const QString &message, const QString &details) override;
    void error(const QString &message) override;
};

// Installs a sink (not owned); nullptr restores the modal boxes.
void setSink(MessageSink *sink);
MessageSink *sink();

// Installs a sink for the lifetime of the object.
class ScopedSink {
public:
    explicit ScopedSink(MessageSink *s) : m_prev(sink()) { setSink(s); }
    ~ScopedSink() { setSink(m_prev); }
    ScopedSink(const ScopedSink &) = delete;
    ScopedSink &operator=(const ScopedSink &) = delete;

private:
    MessageSink *m_prev;
};

QString applicationTitle(); // "Zorvik Kontrahentów by KVX"
QString versionText();      // "Zorvik Kontrahentów by KVX v1.0.3"

void ShowMessage(const QString &text);

// Sends a database error to the display with a button that leads on; true
// when the user chose it. Any other exception is shown as reportException does.
bool reportExceptionOffering(std::exception_ptr e, const QString &action);

// Sends an exception to the display that fits it.
void reportException(std::exception_ptr e);

// Runs a handler; any exception goes to reportException and never crosses the
// event loop. Returns true when the handler ended without an exception.
template <typename F> bool guard(F &&handler) noexcept
{
    try {
        std::forward<F>(handler)();
        return true;
    } catch (...) {
        reportException(std::current_exception());
        return false;
    }
}

} // namespace ui
