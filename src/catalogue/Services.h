#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class OraQuery;
class TDBItem;

// The one road by which SQL reaches a database: every statement and query
// runs on a catalogue entry's session. Statements commit when they succeed
// (the access layer's default); nothing here commits or rolls back itself.
//
// Given no entry (a window whose database has left the catalogue) the
// operations that would use a session raise EAppError (MissingEntryMessage)
// without touching any session.

// Runs one statement. With a log list, appends the separator line and the
// statement before running it, so a failing statement is logged as well.
void ExecStatement(TDBItem *item, const QString &sql, QStringList *sqlLog = nullptr);

// A new query bound to the entry's session, not opened, owned by the caller.
std::unique_ptr<OraQuery> CreateQuery(TDBItem *item, const QString &sql = QString());

// A new open query, owned by the caller; an open error goes to the caller.
std::unique_ptr<OraQuery> OpenQuery(TDBItem *item, const QString &sql);

// The server's major version: the digits of v$instance's version before its
// first point.
int GetServerVersion(TDBItem *item);

// The stored "DictFile" value of the entry's database when there is one
// (blanks count), else the one the entry keeps (TDBItem::DictFile), otherwise
// the server's utl_file_dir; empty when none can be had. Never fails.
QString GetDictDirectory(TDBItem *item);

// The stored "DictFile" value of the entry's database, or empty text.
QString StoredDictFile(TDBItem *item);

// The server's utl_file_dir parameter; empty when it cannot be had. Never
// fails.
QString UtlFileDir(TDBItem *item);

// The proposed dictionary file: the file remembered for the database when
// there is one (blanks do not count); otherwise "qk_dict.txt" in the first
// directory of the server's utl_file_dir, so that the server can write it;
// only with neither, folder + "qk_dict.txt".
QString GetDictFileName(TDBItem *item, const QString &folder);

// The rule for a utl_file_dir text: its first directory (Oracle separates
// several with "," or ";") joined to "qk_dict.txt" with that directory's own
// separator (the last of "/" and "\" that it uses, "\" when it uses none;
// no second one when it already ends in it); folder + "qk_dict.txt" when the
// text names no directory.
QString DictFileNameFor(const QString &dictDirectory, const QString &folder);

QString MissingEntryMessage();
