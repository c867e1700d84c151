/*
 * Keeps passwords in the system secret store through QtKeychain, or in a hash for tests, behind
 * the SecretStore interface. Each keychain call makes a self-deleting job, runs it with RunJob in
 * a local event loop bounded by kAnswerMs, and turns the outcome into a Result with Outcome, which
 * also sets or clears the last error text. CurrentSecretStore gives the store a test set, else one
 * keychain store made on first use.
 */
#include "platform/SecretStore.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

const QString kService = QStringLiteral("Tarnwick for Oracle");

SecretStore *g_store = nullptr;

// How long a call waits for the store. A secret service that does not
// answer would otherwise hold the program for D-Bus's own 25 seconds.
constexpr int kAnswerMs = 2000;

// What RunJob brings back; answered stays false when time ran out before the job finished.
struct JobOutcome
{
    bool answered = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

// Runs a keychain job in a local event loop, waiting at most kAnswerMs for
// its answer. A job that has not answered by then finishes on its own and
// frees itself; its late answer goes nowhere.
JobOutcome RunJob(QKeychain::Job *job)
{
    JobOutcome outcome;
    job->setAutoDelete(true);
    QEventLoop loop;
    // The loop is the connection's context, so the connection is dropped when RunJob returns and a
    // late finished signal cannot write into the outcome after it is gone.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&outcome, &loop](QKeychain::Job *done) {
        outcome.answered = true;
        outcome.error = done->error();
        outcome.errorString = done->errorString();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done))
            outcome.text = read->textData();
        loop.quit();
    });
    QTimer::singleShot(kAnswerMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    job->start();
    // A job that finishes inside start() has already called quit, which would not stop a later
    // exec; skipping exec avoids waiting out the whole timeout.
    if (!outcome.answered)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return outcome;
}

SecretStore::Result Outcome(const JobOutcome &job, QString *lastError)
{
    if (!job.answered) {
        *lastError = QStringLiteral("no answer within %1 seconds").arg(kAnswerMs / 1000);
        return SecretStore::Result::Unavailable;
    }
    switch (job.error) {
    case QKeychain::NoError:
        lastError->clear();
        return SecretStore::Result::Ok;
    case QKeychain::EntryNotFound:
        lastError->clear();
        return SecretStore::Result::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        *lastError = job.errorString;
        return SecretStore::Result::Unavailable;
    default:
        *lastError = job.errorString;
        return SecretStore::Result::Failed;
    }
}

} // namespace

SecretStore::Result KeychainSecretStore::Read(const QString &key, QString *secret)
{
    auto *job = new QKeychain::ReadPasswordJob(kService);
    job->setInsecureFallback(false);
    job->setKey(key);
    const JobOutcome outcome = RunJob(job);
    const Result result = Outcome(outcome, &m_lastError);
    // On any result but Ok, or with a null secret, the caller's string is left as it was.
    if (result == Result::Ok && secret)
        *secret = outcome.text;
    return result;
}

SecretStore::Result KeychainSecretStore::Write(const QString &key, const QString &secret)
{
    auto *job = new QKeychain::WritePasswordJob(kService);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(secret);
    return Outcome(RunJob(job), &m_lastError);
}

SecretStore::Result KeychainSecretStore::Remove(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(kService);
    job->setInsecureFallback(false);
    job->setKey(key);
    return Outcome(RunJob(job), &m_lastError);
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
    // Writing a key that is already present replaces its secret.
    m_secrets.insert(key, secret);
    return Result::Ok;
}

SecretStore::Result MemorySecretStore::Remove(const QString &key)
{
    // remove returns how many entries it dropped, so a missing key gives NotFound.
    return m_secrets.remove(key) ? Result::Ok : Result::NotFound;
}

SecretStore &CurrentSecretStore()
{
    static KeychainSecretStore keychain;
    return g_store ? *g_store : keychain;
}

void SetSecretStore(SecretStore *store) { g_store = store; }
