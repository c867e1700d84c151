#pragma once

#include <QHash>
#include <QString>

// Where passwords are kept: the operating system's secret store (Secret
// Service, Keychain, Credential Manager), never the settings file.
class SecretStore
{
public:
    enum class Result {
        Ok,          // done (a read found the secret)
        NotFound,    // a read or delete found no secret of that key
        Unavailable, // there is no secret store on this machine or session
        Failed       // the store refused (locked, denied, broken)
    };

    virtual ~SecretStore() = default;
    virtual Result Read(const QString &key, QString *secret) = 0;
    virtual Result Write(const QString &key, const QString &secret) = 0;
    virtual Result Remove(const QString &key) = 0;
    // The store's last error text, for messages.
    virtual QString LastError() const = 0;
};

// The OS secret store through QtKeychain, used synchronously: each call waits
// for its job in a local event loop. Secrets are filed under the service
// "Tarnwick for Oracle" and the given key.
class KeychainSecretStore : public SecretStore
{
public:
    Result Read(const QString &key, QString *secret) override;
    Result Write(const QString &key, const QString &secret) override;
    Result Remove(const QString &key) override;
    QString LastError() const override { return m_lastError; }

private:
    QString m_lastError;
};

// Secrets kept in memory for this run only (tests; no secret store).
class MemorySecretStore : public SecretStore
{
public:
    Result Read(const QString &key, QString *secret) override;
    Result Write(const QString &key, const QString &secret) override;
    Result Remove(const QString &key) override;
    QString LastError() const override { return {}; }

    const QHash<QString, QString> &Secrets() const { return m_secrets; }

private:
    QHash<QString, QString> m_secrets;
};

// The store in use: the OS secret store unless SetSecretStore replaced it.
SecretStore &CurrentSecretStore();
// Replaces the store (tests); nullptr goes back to the OS secret store. The
// caller keeps ownership and must reset before the object dies.
void SetSecretStore(SecretStore *store);
