#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace settings
{

// A place for passwords outside the settings file: the platform's credential
// store, or whatever a test installs. Every call returns quickly: a store that
// does not answer in time counts as unavailable.
class CredentialStore
{
  public:
    virtual ~CredentialStore() = default;
    // The stored text, or nothing when the entry is missing or the store failed.
    virtual std::optional<QString> read(const QString &key) = 0;
    // True when the store has taken the value.
    virtual bool write(const QString &key, const QString &value) = 0;
};

// The platform's credential store through QtKeychain; each call waits at most
// timeoutMs. After the first failure to reach the store (no D-Bus session, no
// secret service, a call that does not end in time) it is not asked again in
// this run, so start-up and closing never wait on it more than once.
class KeychainStore : public CredentialStore
{
  public:
    explicit KeychainStore(int timeoutMs = 1500);
    std::optional<QString> read(const QString &key) override;
    bool write(const QString &key, const QString &value) override;
    bool reachable() const { return m_reachable; }

  private:
    int m_timeoutMs;
    bool m_reachable = true;
};

// Keeps values in memory; used by tests (and where a store can be switched off
// for good, a failing store: available = false).
class MemoryStore : public CredentialStore
{
  public:
    QHash<QString, QString> values;
    bool available = true;
    std::optional<QString> read(const QString &key) override;
    bool write(const QString &key, const QString &value) override;
};

// The store the program uses: the platform's when the program was built with
// QtKeychain and ZORVIK_CREDENTIAL_STORE is not "off", else none (nullptr).
CredentialStore *credentialStore();
// Replaces it (not owned); nullptr means no store: passwords stay in the file.
void setCredentialStore(CredentialStore *store);

} // namespace settings
