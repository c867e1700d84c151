#pragma once

// Running SQL the way SQL*Plus users expect: logon strings, scripts split
// into statements, query output as tab-separated lines.

#include "server/Server.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace cli {

// A parsed logon: "user/password", "user/password as sysdba", "/ as sysdba".
struct Logon
{
    QString user;
    QString password;
    emb::Privilege privilege = emb::Privilege::None;
};

// Parses the logon words; false with an error text for a malformed logon.
bool parseLogon(const QStringList &words, Logon *logon, QString *error);

// Splits an SQL*Plus script into statements: SQL ends with ';' (or a line
// holding only '/'), a PL/SQL block with a line holding only '/'.
QStringList splitScript(const QString &script);

// Runs one statement on the session, printing rows to out and errors to err; true on success.
bool runStatement(emb::Session &session, const QString &sql, QTextStream &out, QTextStream &err);

} // namespace cli
