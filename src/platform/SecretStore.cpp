#include "platform/SecretStore.h"

#include <QEventLoop>

#include <qt6keychain/keychain.h>

namespace {

const QString kService = QStringLiteral("Tarnwick for Oracle");

SecretStore *g_store = nullptr;

// Runs a keychain job to its end in a local event loop.
void RunJob(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

SecretStore::Result Outcome(const QKeychain::Job &job, QString *lastError)
{
    switch (job.error()) {
    case QKeychain::NoError:
        lastError->clear();
        return SecretStore::Result::Ok;
    case QKeychain::EntryNotFound:
        lastError->clear();
        return SecretStore::Result::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        *lastError = job.errorString();
        return SecretStore::Result::Unavailable;
    default:
        *lastError = job.errorString();
        return SecretStore::Result::Failed;
    }
}

} // namespace

SecretStore::Result KeychainSecretStore::Read(const QString &key, QString *secret)
{
    QKeychain::ReadPasswordJob job(kService);
    job.setInsecureFallback(false);
    job.setKey(key);
    RunJob(job);
    const Result result = Outcome(job, &m_lastError);
    if (result == Result::Ok && secret)
        *secret = job.textData();
    return result;
}

SecretStore::Result KeychainSecretStore::Write(const QString &key, const QString &secret)
{
    QKeychain::WritePasswordJob job(kService);
    job.setInsecureFallback(false);
    job.setKey(key);
    job.setTextData(secret);
    RunJob(job);
    return Outcome(job, &m_lastError);
}

SecretStore::Result KeychainSecretStore::Remove(const QString &key)
{
    QKeychain::DeletePasswordJob job(kService);
    job.setInsecureFallback(false);
    job.setKey(key);
    RunJob(job);
    return Outcome(job, &m_lastError);
}

SecretStore::Result MemorySecretStore::Read(const QString &key, QString *secret)
{
    const auto it = m_secrets.constFind(key);
    if (it == m_secrets.constEnd())
        return Result::NotFound;
    if (secret)
        *secret = *it;
    return Result::Ok;
}

SecretStore::Result MemorySecretStore::Write(const QString &key, const QString &secret)
{
    m_secrets.insert(key, secret);
    return Result::Ok;
}

SecretStore::Result MemorySecretStore::Remove(const QString &key)
{
    return m_secrets.remove(key) ? Result::Ok : Result::NotFound;
}

SecretStore &CurrentSecretStore()
{
    static KeychainSecretStore keychain;
    return g_store ? *g_store : keychain;
}

void SetSecretStore(SecretStore *store) { g_store = store; }
