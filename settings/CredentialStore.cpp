/*
 * Supplies credential storage behind one process-wide pointer: a store backed by the platform
 * keychain (through the Qt keychain library, when built with it), an in-memory store, or none.
 * credentialStore picks the platform store on first use unless an environment variable says off,
 * and setCredentialStore replaces that choice. The keychain store runs each job synchronously with
 * a timeout and, after a timeout or an unexpected error, stops trying for the rest of its life.
 */
#include "settings/CredentialStore.h"

#include <QEventLoop>
#include <QTimer>
#include <functional>

#ifdef ZORVIK_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace settings
{

namespace
{
const QString serviceName = QStringLiteral("Zorvik Kontrahentów");

// Set once the choice is made, so a store given to setCredentialStore, including null, is not
// replaced later.
bool storeChosen = false;
CredentialStore *currentStore = nullptr;

#ifdef ZORVIK_HAVE_KEYCHAIN
// Starts the job and runs events until it ends or the time is up. Returns the
// job's error, or nothing on timeout. The connections live only as long as
// this call (their context object is local), so a job that ends later (and
// then deletes itself) touches nothing of ours.
std::optional<QKeychain::Error> runJob(QKeychain::Job *job, int timeoutMs,
                                       const std::function<void(QKeychain::Job *)> &onSuccess)
{
    QObject context;
    QEventLoop loop;
    std::optional<QKeychain::Error> error;
    QObject::connect(job, &QKeychain::Job::finished, &context, [&](QKeychain::Job *j) {
        error = j->error();
        if (j->error() == QKeychain::NoError && onSuccess)
            onSuccess(j);
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &context, [&loop] { loop.quit(); });
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->start();
    // A job that finishes during start() has already set error, so the loop is skipped; otherwise
    // the loop runs until the job finishes or the timer quits it.
    if (!error)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return error;
}
#endif
} // namespace

KeychainStore::KeychainStore(int timeoutMs) : m_timeoutMs(timeoutMs) {}

std::optional<QString> KeychainStore::read(const QString &key)
{
#ifdef ZORVIK_HAVE_KEYCHAIN
    if (!m_reachable)
        return std::nullopt;
    auto *job = new QKeychain::ReadPasswordJob(serviceName);
    job->setKey(key);
    std::optional<QString> result;
    const auto error = runJob(job, m_timeoutMs, [&result](QKeychain::Job *j) {
        result = static_cast<QKeychain::ReadPasswordJob *>(j)->textData();
    });
    // A missing entry is a normal answer and keeps the keychain in use; a timeout or any other
    // error disables it for later calls.
    if (!error || (*error != QKeychain::NoError && *error != QKeychain::EntryNotFound))
        m_reachable = false;
    return result;
#else
    Q_UNUSED(key);
    return std::nullopt;
#endif
}

bool KeychainStore::write(const QString &key, const QString &value)
{
#ifdef ZORVIK_HAVE_KEYCHAIN
    if (!m_reachable)
        return false;
    auto *job = new QKeychain::WritePasswordJob(serviceName);
    job->setKey(key);
    job->setTextData(value);
    const auto error = runJob(job, m_timeoutMs, {});
    // Unlike read, a write has no harmless failure: any error or timeout disables the store.
    if (!error || *error != QKeychain::NoError) {
        m_reachable = false;
        return false;
    }
    return true;
#else
    Q_UNUSED(key);
    Q_UNUSED(value);
    return false;
#endif
}

std::optional<QString> MemoryStore::read(const QString &key)
{
    if (!available || !values.contains(key))
        return std::nullopt;
    return values.value(key);
}

bool MemoryStore::write(const QString &key, const QString &value)
{
    if (!available)
        return false;
    values.insert(key, value);
    return true;
}

CredentialStore *credentialStore()
{
    if (!storeChosen) {
        storeChosen = true;
#ifdef ZORVIK_HAVE_KEYCHAIN
        // Any value other than "off" (letter case ignored), including an unset variable, selects
        // the platform store; "off" leaves the store null.
        if (qEnvironmentVariable("ZORVIK_CREDENTIAL_STORE")
                .compare(QLatin1String("off"), Qt::CaseInsensitive) != 0) {
            static KeychainStore platformStore;
            currentStore = &platformStore;
        }
#endif
    }
    return currentStore;
}

void setCredentialStore(CredentialStore *store)
{
    storeChosen = true;
    currentStore = store;
}

} // namespace settings
