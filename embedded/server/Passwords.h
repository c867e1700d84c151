#pragma once

// Users and their salted password hashes (PBKDF2-SHA256) in the dictionary.

#include <QString>
#include <QStringList>

struct sqlite3;

namespace emb {

// Adds a user with the given password (empty: no password can match) and roles/privileges.
void addUser(sqlite3 *db, const QString &name, const QString &password, const QStringList &grants);
// Replaces a user's password hash.
void setPassword(sqlite3 *db, const QString &name, const QString &password);
// True when the user exists and the password matches its hash.
bool checkPassword(sqlite3 *db, const QString &name, const QString &password);
// True when the user exists.
bool userExists(sqlite3 *db, const QString &name);

} // namespace emb
