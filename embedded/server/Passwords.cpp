/*
 * Stores and checks user passwords in sys_user as salted PBKDF2-HMAC-SHA256 hashes. addUser and
 * setPassword both go through storeHash, which draws a fresh salt, derives the hash and writes
 * salt, hash (both base64) and iteration count. checkPassword reads those three back, derives
 * again with the row's salt and count, and compares. Every SQL call runs through Stmt, which
 * finalizes its statement when it leaves scope, also when a later step throws.
 */
#include "Passwords.h"
#include "Internal.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace emb {

namespace {

// Written into each row, so checkPassword derives with the row's own count and a change here
// leaves earlier hashes usable.
constexpr int kIterations = 4096;

// PBKDF2-HMAC-SHA256 (RFC 8018) with one 32-byte block, written over QtCore's HMAC.
QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password.toUtf8());
    mac.addData(salt);
    // The big-endian block index 1 that PBKDF2 appends to the salt for its first output block.
    mac.addData(QByteArray::fromHex("00000001"));
    QByteArray u = mac.result();
    QByteArray out = u;
    for (int i = 1; i < iterations; ++i) {
        // reset drops only the data and keeps the password as key, so each round computes
        // HMAC(password, previous U).
        mac.reset();
        mac.addData(u);
        u = mac.result();
        for (int k = 0; k < out.size(); ++k)
            out[k] = char(out[k] ^ u[k]);
    }
    return out;
}

struct Stmt
{
    sqlite3_stmt *s = nullptr;
    Stmt(sqlite3 *db, const char *sql)
    {
        const int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        if (rc != SQLITE_OK)
            throw sqliteError(db, rc);
    }
    ~Stmt() { sqlite3_finalize(s); }
    void text(int i, const QString &v)
    {
        const QByteArray u = v.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because u is freed when
        // this method returns.
        sqlite3_bind_text(s, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }
};

void storeHash(sqlite3 *db, const QString &name, const QString &password, bool insert)
{
    QByteArray salt(16, '\0');
    // Four 32-bit words fill exactly the 16 bytes, which base64 turns into 24 characters.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), 4);
    // An empty password gets a random one nobody knows: the account exists but cannot log on with a password.
    QString secret = password;
    if (secret.isEmpty()) {
        QByteArray random(24, '\0');
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), 6);
        secret = QString::fromLatin1(random.toBase64());
    }
    const QByteArray hash = derive(secret, salt, kIterations);
    // An UPDATE for a name with no row changes nothing and still ends in SQLITE_DONE, so
    // setPassword on an unknown user does not throw.
    Stmt st(db, insert ? "INSERT INTO sys_user(name, salt, hash, iterations, tablespace, created) VALUES(?1, ?2, ?3, ?4, 'USERS', datetime('now'))"
                       : "UPDATE sys_user SET salt = ?2, hash = ?3, iterations = ?4 WHERE name = ?1");
    st.text(1, name);
    st.text(2, QString::fromLatin1(salt.toBase64()));
    st.text(3, QString::fromLatin1(hash.toBase64()));
    sqlite3_bind_int(st.s, 4, kIterations);
    const int rc = sqlite3_step(st.s);
    if (rc != SQLITE_DONE)
        throw sqliteError(db, rc);
}

} // namespace

void addUser(sqlite3 *db, const QString &name, const QString &password, const QStringList &grants)
{
    storeHash(db, name, password, true);
    for (const QString &g : grants) {
        Stmt st(db, "INSERT OR IGNORE INTO sys_grant VALUES(?1, ?2)");
        st.text(1, name);
        st.text(2, g);
        const int rc = sqlite3_step(st.s);
        if (rc != SQLITE_DONE)
            throw sqliteError(db, rc);
    }
}

void setPassword(sqlite3 *db, const QString &name, const QString &password)
{
    storeHash(db, name, password, false);
}

bool checkPassword(sqlite3 *db, const QString &name, const QString &password)
{
    Stmt st(db, "SELECT salt, hash, iterations FROM sys_user WHERE name = ?1");
    st.text(1, name);
    const int rc = sqlite3_step(st.s);
    // No row for the name gives false without deriving anything.
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW)
        throw sqliteError(db, rc);
    const QByteArray salt = QByteArray::fromBase64(reinterpret_cast<const char *>(sqlite3_column_text(st.s, 0)));
    const QByteArray hash = QByteArray::fromBase64(reinterpret_cast<const char *>(sqlite3_column_text(st.s, 1)));
    const int iterations = sqlite3_column_int(st.s, 2);
    const QByteArray given = derive(password, salt, iterations);
    // Constant-time comparison: the time taken says nothing about how much matched.
    unsigned char diff = given.size() == hash.size() ? 0 : 1;
    for (int i = 0; i < qMin(given.size(), hash.size()); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ hash[i]);
    return diff == 0;
}

bool userExists(sqlite3 *db, const QString &name)
{
    Stmt st(db, "SELECT 1 FROM sys_user WHERE name = ?1");
    st.text(1, name);
    // Any other step result, an error included, reads as no such user.
    return sqlite3_step(st.s) == SQLITE_ROW;
}

} // namespace emb
