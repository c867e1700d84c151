/*
 * Runs the LogMiner pre-flight check in two stages. ReadPreflightFacts sends fixed queries through
 * the caller's PreflightQuery and stores each answer in a PreflightFacts. When a group of queries
 * throws, it records that group's error text instead; only the user-name query lets its exception
 * reach the caller. EvaluatePreflight then turns those facts into ordered items without touching
 * the server. Each item is Passed or Failed through Set, or Unknown through Unknown when its
 * source could not be read. DictionaryFolder and FolderAllowed decide whether the server may write
 * the dictionary file's folder.
 */
#include "logminer/Preflight.h"

#include "oracle/OraSql.h"

#include <QRegularExpression>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

QString ErrorText(const std::exception &e)
{
    // The message is decoded as UTF-8 and trimmed, so any trailing newline in the server text is
    // dropped.
    return QString::fromUtf8(e.what()).trimmed();
}

// A user name as a grant needs it: plain names as they are, others quoted.
QString Grantee(const QString &user)
{
    // The plain pattern accepts only upper-case names that start with a letter. "SCOTT" stays as
    // it is, while "scott" becomes "\"scott\"" and A"B becomes "\"AB\"", because inner double
    // quotes are removed before wrapping. An empty name yields the literal text "<user>".
    static const QRegularExpression plain(QStringLiteral("^[A-Z][A-Z0-9_$#]*$"));
    if (user.isEmpty())
        return QStringLiteral("<user>");
    return plain.match(user).hasMatch() ? user : QLatin1Char('"') + QString(user).replace(QLatin1Char('"'), QString()) + QLatin1Char('"');
}

// Server paths from Windows compare without letter case, others with it.
bool SameFolder(QString a, QString b)
{
    // Trailing slashes and backslashes are stripped from both sides, so "/u01/dict/" equals
    // "/u01/dict". Letter case is ignored only when a contains "\" or ":", so "D:\Dict" matches
    // "d:\dict\", but "/u01/Dict" does not match "/u01/dict".
    static const QRegularExpression trailing(QStringLiteral("[/\\\\]+$"));
    a = a.trimmed().remove(trailing);
    b = b.trimmed().remove(trailing);
    const bool windows = a.contains(QLatin1Char('\\')) || a.contains(QLatin1Char(':'));
    return a.compare(b, windows ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

PreflightItem Item(const char *key, const QString &title)
{
    // The state keeps the struct default, Unknown, until Set or Unknown overwrites it.
    PreflightItem item;
    item.key = QLatin1String(key);
    item.title = title;
    return item;
}

void Unknown(PreflightItem &item, const QString &what, const QString &error, const QString &fix)
{
    item.state = PreflightState::Unknown;
    item.detail = QStringLiteral("Not checked: %1 could not be read (%2).").arg(what, error);
    // The fix is kept even though the state is unknown, so the view can still offer the grant that
    // would make the source readable.
    item.fix = fix;
}

void Set(PreflightItem &item, bool passed, const QString &detail, const QString &fix)
{
    item.state = passed ? PreflightState::Passed : PreflightState::Failed;
    item.detail = detail;
    // A passing item always carries an empty fix.
    item.fix = passed ? QString() : fix;
}

} // namespace

QString DictionaryFolder(const QString &dictFile)
{
    // The cut falls at the last "/", "\" or ":". For example, "D:\logs\dict.ora" cuts at index 7,
    // giving "D:\logs\", which the loop trims to "D:\logs". "D:\dict.ora" gives "D:\", "/dict.ora"
    // gives "/", and "dict.ora" gives "".
    const qsizetype cut = std::max({dictFile.lastIndexOf(QLatin1Char('/')), dictFile.lastIndexOf(QLatin1Char('\\')),
                                    dictFile.lastIndexOf(QLatin1Char(':'))});
    if (cut < 0)
        return QString();
    QString folder = dictFile.left(cut + 1);
    // "D:\" and "/" stay whole: they are folders of their own.
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
           && !folder.endsWith(QLatin1String(":\\")) && !folder.endsWith(QLatin1String(":/")))
        folder.chop(1);
    return folder;
}

bool FolderAllowed(const QString &folder, const QString &utlFileDir, const QStringList &directoryPaths)
{
    // An empty folder is never allowed, even when utl_file_dir is "*".
    if (folder.isEmpty())
        return false;
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    // Entries are split on "," or ";" with empty pieces skipped, then trimmed, and one pair of
    // enclosing single quotes is removed. So "'/u01/dict', /tmp" yields "/u01/dict" and "/tmp". A
    // "*" entry allows any folder.
    for (QString dir : utlFileDir.split(separators, Qt::SkipEmptyParts)) {
        dir = dir.trimmed();
        if (dir.size() > 1 && dir.startsWith(QLatin1Char('\'')) && dir.endsWith(QLatin1Char('\'')))
            dir = dir.mid(1, dir.size() - 2);
        if (dir == QLatin1String("*") || SameFolder(folder, dir))
            return true;
    }
    // Directory object paths are checked after utl_file_dir, using the same separator and case
    // rules.
    for (const QString &path : directoryPaths)
        if (SameFolder(folder, path))
            return true;
    return false;
}

PreflightFacts ReadPreflightFacts(const PreflightQuery &query, int majorVersion, bool createDictionary,
                                  const QString &dictFile)
{
    PreflightFacts f;
    f.majorVersion = majorVersion;
    f.createDictionary = createDictionary;
    f.dictFile = dictFile;
    // This query sits outside any try block, so its failure aborts the whole read. If no row comes
    // back, the nested value() calls give an empty name.
    f.user = query(QStringLiteral("select user from dual")).value(0).value(0);
    try {
        // SUPPLEMENTAL_LOG_DATA_ALL is only requested from version 10 on. Below that, row.value(3)
        // is out of range, so supplementalAll stays empty.
        const QString all = majorVersion >= 10 ? QStringLiteral(", supplemental_log_data_all") : QString();
        const QStringList row =
            query(QStringLiteral("select log_mode, supplemental_log_data_min, supplemental_log_data_pk%1 from v$database")
                      .arg(all))
                .value(0);
        f.logMode = row.value(0);
        f.supplementalMin = row.value(1);
        f.supplementalPk = row.value(2);
        f.supplementalAll = row.value(3);
    } catch (const std::exception &e) {
        f.databaseError = ErrorText(e);
    }
    try {
        for (const QStringList &row : query(QStringLiteral("select privilege from session_privs")))
            f.privileges << row.value(0);
    } catch (const std::exception &e) {
        f.privilegesError = ErrorText(e);
    }
    try {
        // A count above zero of EXECUTE grants on SYS.DBMS_LOGMNR sets the flag. If the query
        // throws, the flag stays false and tabPrivsError records the reason.
        f.executeOnLogmnr = query(QStringLiteral("select count(*) from all_tab_privs where table_schema = 'SYS'"
                                                 " and table_name = 'DBMS_LOGMNR' and privilege = 'EXECUTE'"))
                                .value(0)
                                .value(0)
                                .toInt()
                            > 0;
    } catch (const std::exception &e) {
        f.tabPrivsError = ErrorText(e);
    }
    // utl_file_dir and directory paths are read only when a dictionary file is to be built;
    // otherwise both stay empty and no dictionary item is produced.
    if (createDictionary) {
        try {
            f.utlFileDir = query(QStringLiteral("select value from v$parameter where name = 'utl_file_dir'")).value(0).value(0);
        } catch (const std::exception &e) {
            f.utlFileDirError = ErrorText(e);
        }
        // Directory objects are only listed from version 18. A refusal here leaves directoryPaths
        // empty and sets no error field.
        if (majorVersion >= 18) {
            try {
                for (const QStringList &row : query(QStringLiteral("select directory_path from all_directories")))
                    f.directoryPaths << row.value(0);
            } catch (const std::exception &) {
                // No directory the user can see: utl_file_dir alone decides.
            }
        }
    }
    return f;
}

QList<PreflightItem> EvaluatePreflight(const PreflightFacts &f)
{
    // Items come in this order: the three database checks, execute_logmnr, select_any_transaction,
    // logmining (12 and later only), then dictionary (only when createDictionary). That gives
    // between 5 and 7 items.
    QList<PreflightItem> items;
    const QString user = Grantee(f.user);
    const QString catalogFix = QStringLiteral("GRANT SELECT_CATALOG_ROLE TO %1;").arg(user);

    PreflightItem archive = Item("archivelog", QStringLiteral("Archive log mode"));
    PreflightItem minimal = Item("supplemental_min", QStringLiteral("Minimal supplemental logging"));
    PreflightItem pk = Item("supplemental_pk", QStringLiteral("Primary-key supplemental logging"));
    // One failed v$database read marks all three logging items Unknown with the same catalog-role
    // fix.
    if (!f.databaseError.isEmpty()) {
        for (PreflightItem *item : {&archive, &minimal, &pk})
            Unknown(*item, QStringLiteral("v$database"), f.databaseError, catalogFix);
    } else {
        Set(archive, f.logMode == QLatin1String("ARCHIVELOG"),
            f.logMode == QLatin1String("ARCHIVELOG")
                ? QStringLiteral("LOG_MODE is ARCHIVELOG: filled online logs are archived.")
                : QStringLiteral("LOG_MODE is %1: filled online logs are overwritten without an archive, so only "
                                 "the online logs can be mined.")
                      .arg(f.logMode),
            QStringLiteral("-- as SYSDBA; the database restarts\nSHUTDOWN IMMEDIATE\nSTARTUP MOUNT\n"
                           "ALTER DATABASE ARCHIVELOG;\nALTER DATABASE OPEN;"));
        // Minimal logging counts as on for either YES or IMPLICIT.
        const bool minimalOn = f.supplementalMin == QLatin1String("YES") || f.supplementalMin == QLatin1String("IMPLICIT");
        Set(minimal, minimalOn,
            QStringLiteral("SUPPLEMENTAL_LOG_DATA_MIN is %1%2").arg(f.supplementalMin,
                minimalOn ? QStringLiteral(".")
                          : QStringLiteral(": LogMiner cannot tell chained rows, and updates lack what identifies the row.")),
            QStringLiteral("ALTER DATABASE ADD SUPPLEMENTAL LOG DATA;"));
        // The key check also passes when SUPPLEMENTAL_LOG_DATA_ALL is YES. The detail prints "-"
        // in place of an empty ALL value, as happens before version 10.
        const bool pkOn = f.supplementalPk == QLatin1String("YES") || f.supplementalAll == QLatin1String("YES");
        Set(pk, pkOn,
            pkOn ? QStringLiteral("SUPPLEMENTAL_LOG_DATA_PK is %1, SUPPLEMENTAL_LOG_DATA_ALL is %2.")
                       .arg(f.supplementalPk, f.supplementalAll.isEmpty() ? QStringLiteral("-") : f.supplementalAll)
                 : QStringLiteral("SUPPLEMENTAL_LOG_DATA_PK is %1: undo statements find updated rows by ROWID "
                                  "only, not by their key.")
                       .arg(f.supplementalPk),
            QStringLiteral("ALTER DATABASE ADD SUPPLEMENTAL LOG DATA (PRIMARY KEY) COLUMNS;"));
    }
    items << archive << minimal << pk;

    // has() compares exact privilege names against the session_privs rows; it is always false when
    // that read failed.
    const auto has = [&](const char *privilege) { return f.privileges.contains(QLatin1String(privilege)); };
    PreflightItem execute = Item("execute_logmnr", QStringLiteral("EXECUTE on DBMS_LOGMNR"));
    // Unknown only when both sources failed; otherwise whichever answered decides. If
    // session_privs failed but all_tab_privs counted a grant, the item passes. If only
    // all_tab_privs failed, executeOnLogmnr is false and EXECUTE ANY PROCEDURE alone decides.
    if (!f.privilegesError.isEmpty() && !f.tabPrivsError.isEmpty()) {
        Unknown(execute, QStringLiteral("all_tab_privs"), f.tabPrivsError,
                QStringLiteral("GRANT EXECUTE_CATALOG_ROLE TO %1;").arg(user));
    } else {
        const bool any = has("EXECUTE ANY PROCEDURE");
        Set(execute, f.executeOnLogmnr || any,
            f.executeOnLogmnr ? QStringLiteral("%1 may execute SYS.DBMS_LOGMNR.").arg(user)
            : any             ? QStringLiteral("%1 holds EXECUTE ANY PROCEDURE.").arg(user)
                              : QStringLiteral("%1 may not execute SYS.DBMS_LOGMNR or SYS.DBMS_LOGMNR_D.").arg(user),
            QStringLiteral("GRANT EXECUTE_CATALOG_ROLE TO %1;").arg(user));
    }
    items << execute;

    QList<std::pair<const char *, const char *>> privileges{{"select_any_transaction", "SELECT ANY TRANSACTION"}};
    // LOGMINING is checked only from version 12.
    if (f.majorVersion >= 12)
        privileges.append(std::pair<const char *, const char *>{"logmining", "LOGMINING"});
    for (const auto &[key, privilege] : privileges) {
        PreflightItem item = Item(key, QLatin1String(privilege));
        const QString name = QLatin1String(privilege);
        // Each privilege item is Unknown when session_privs failed, and its fix is still the grant
        // of that privilege.
        if (!f.privilegesError.isEmpty())
            Unknown(item, QStringLiteral("session_privs"), f.privilegesError,
                    QStringLiteral("GRANT %1 TO %2;").arg(name, user));
        else
            Set(item, has(privilege),
                has(privilege) ? QStringLiteral("%1 holds %2.").arg(user, name)
                               : QStringLiteral("%1 does not hold %2: v$logmnr_contents stays closed to it.").arg(user, name),
                QStringLiteral("GRANT %1 TO %2;").arg(name, user));
        items << item;
    }

    if (f.createDictionary) {
        PreflightItem dict = Item("dictionary", QStringLiteral("Dictionary file location"));
        const QString folder = DictionaryFolder(f.dictFile);
        const QString quoted = QuotedSqlString(folder);
        // Version 21 and later fails before the folder is looked at, whatever utl_file_dir or
        // directory objects say.
        if (f.majorVersion >= 21) {
            Set(dict, false, QStringLiteral("Oracle %1 has no flat-file dictionary (desupported from 21c).").arg(f.majorVersion),
                QStringLiteral("-- untick \"Create dictionary\" and tick \"Dict from online catalog\""));
        } else if (folder.isEmpty()) {
            Set(dict, false, QStringLiteral("The dictionary file name \"%1\" names no server folder.").arg(f.dictFile),
                QStringLiteral("-- give the full server path of the dictionary file"));
        } else if (!f.utlFileDirError.isEmpty()) {
            Unknown(dict, QStringLiteral("utl_file_dir"), f.utlFileDirError, catalogFix);
        } else {
            const bool allowed = FolderAllowed(folder, f.utlFileDir, f.directoryPaths);
            // The folder is appended to the current value after a comma. For example, "/tmp" plus
            // "/u01/dict" gives "/tmp,/u01/dict"; with no current value, just "/u01/dict".
            const QString utlValue = f.utlFileDir.trimmed().isEmpty() ? folder : f.utlFileDir.trimmed() + QLatin1Char(',') + folder;
            QString fix = QStringLiteral("-- static parameter: takes effect after a restart\n"
                                         "ALTER SYSTEM SET utl_file_dir = %1 SCOPE = SPFILE;")
                              .arg(QuotedSqlString(utlValue));
            // From version 18 the CREATE DIRECTORY statement is placed before the utl_file_dir
            // statement in the same fix text.
            if (f.majorVersion >= 18)
                fix = QStringLiteral("-- from 18c on a directory object replaces utl_file_dir\n"
                                     "CREATE OR REPLACE DIRECTORY LOGMNR_DICT_DIR AS %1;\n%2")
                          .arg(quoted, fix);
            // On failure the detail states either that utl_file_dir is unset or that its trimmed
            // value does not list the folder.
            Set(dict, allowed,
                allowed ? QStringLiteral("The server may write into %1.").arg(folder)
                        : f.utlFileDir.trimmed().isEmpty()
                            ? QStringLiteral("utl_file_dir is not set: the dictionary build fails (ORA-01308).")
                            : QStringLiteral("utl_file_dir (%1) does not list %2.").arg(f.utlFileDir.trimmed(), folder),
                fix);
        }
        items << dict;
    }
    return items;
}
