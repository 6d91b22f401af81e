/*
 * Routes every message and error the program shows through one sink that can be swapped out. With
 * no sink installed, BoxSink shows modal message boxes. StderrSink records each call the way
 * RecordingSink does and also prints a line to standard error. reportException rethrows an
 * exception_ptr and picks the display by the exception's type, and reportExceptionOffering adds a
 * leading-on button for database errors only.
 */
#include "ui/Messages.h"

#include "db/DbError.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

namespace ui {

namespace {
// The sink used whenever setSink has installed none or has been given nullptr.
BoxSink defaultSink;
MessageSink *currentSink = nullptr;

// Prefers the active modal widget, so a box raised from inside a dialog stays above that dialog.
// Otherwise it uses the active window, which may be null, and then the box has no parent.
QWidget *boxParent()
{
    return QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                             : QApplication::activeWindow();
}

void printLine(const QString &text)
{
    // Encoded as UTF-8 with a newline appended, then flushed, so each report reaches standard
    // error as it happens.
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
} // namespace

QString applicationTitle() { return QStringLiteral("Zorvik Kontrahentów by KVX"); }
QString versionText() { return QStringLiteral("Zorvik Kontrahentów by KVX v1.0.3"); }

void BoxSink::message(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, boxParent());
    box.exec();
}

void BoxSink::databaseError(const QString &message, const QString &details)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Błąd bazy danych"), message,
                    QMessageBox::Ok, boxParent());
    // Empty details add no details section to the box.
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.exec();
}

bool BoxSink::databaseErrorOffering(const QString &message, const QString &details,
                                    const QString &action)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Błąd bazy danych"), message,
                    QMessageBox::Ok, boxParent());
    if (!details.isEmpty())
        box.setDetailedText(details);
    // The extra button sits beside OK and is the default, so Enter chooses it. OK or closing the
    // box makes clickedButton differ from it and gives false.
    QPushButton *leadOn = box.addButton(action, QMessageBox::ActionRole);
    box.setDefaultButton(leadOn);
    box.exec();
    return box.clickedButton() == leadOn;
}

void BoxSink::error(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle(), message, QMessageBox::Ok,
                    boxParent());
    box.exec();
}

void StderrSink::message(const QString &text)
{
    // Records first, then prints. Plain messages print without a prefix, and database details are
    // not printed.
    RecordingSink::message(text);
    printLine(text);
}

void StderrSink::databaseError(const QString &message, const QString &details)
{
    RecordingSink::databaseError(message, details);
    printLine(QStringLiteral("Błąd bazy danych: ") + message);
}

void StderrSink::error(const QString &message)
{
    RecordingSink::error(message);
    printLine(QStringLiteral("Błąd: ") + message);
}

void setSink(MessageSink *sink) { currentSink = sink; }
MessageSink *sink() { return currentSink ? currentSink : &defaultSink; }

void ShowMessage(const QString &text) { sink()->message(text); }

void reportException(std::exception_ptr e)
{
    try {
        // The catch clauses are tried in order, so a DatabaseError is caught here first and its
        // details reach the sink.
        std::rethrow_exception(e);
    } catch (const db::DatabaseError &err) {
        sink()->databaseError(err.message(), err.details());
    } catch (const std::exception &err) {
        sink()->error(QString::fromUtf8(err.what()));
    } catch (...) {
        sink()->error(QStringLiteral("Nieznany błąd"));
    }
}

bool reportExceptionOffering(std::exception_ptr e, const QString &action)
{
    try {
        std::rethrow_exception(e);
    } catch (const db::DatabaseError &err) {
        return sink()->databaseErrorOffering(err.message(), err.details(), action);
    } catch (...) {
        // Every other exception is shown exactly as reportException shows it, and the function
        // then returns false.
        reportException(std::current_exception());
    }
    return false;
}

} // namespace ui
