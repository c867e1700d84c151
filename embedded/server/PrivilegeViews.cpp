#include "Internal.h"

#include <QSet>

// What a session may do, as a user reads it: session_roles, session_privs,
// all_tab_privs and all_directories. Grants are kept in sys_grant, roles and
// system privileges side by side; the names below tell them apart.

namespace emb {

namespace {

ColumnDesc text(const char *name, int size)
{
    ColumnDesc c;
    c.name = QLatin1String(name);
    c.type = OraType::Varchar2;
    c.byteSize = c.charSize = size;
    return c;
}

ColumnDesc number(const char *name)
{
    ColumnDesc c;
    c.name = QLatin1String(name);
    c.type = OraType::Number;
    c.byteSize = 22;
    c.scale = -127;
    return c;
}

// The predefined roles the server knows, each with the roles it holds.
const QHash<QString, QStringList> &roleRoles()
{
    static const QHash<QString, QStringList> roles{
        {QStringLiteral("CONNECT"), {}},
        {QStringLiteral("RESOURCE"), {}},
        {QStringLiteral("SELECT_CATALOG_ROLE"), {}},
        {QStringLiteral("EXECUTE_CATALOG_ROLE"), {}},
        {QStringLiteral("DELETE_CATALOG_ROLE"), {}},
        {QStringLiteral("DBA"), {QStringLiteral("SELECT_CATALOG_ROLE"), QStringLiteral("EXECUTE_CATALOG_ROLE"),
                                 QStringLiteral("DELETE_CATALOG_ROLE")}},
    };
    return roles;
}

// The system privileges a role brings (those the server has a use for).
QStringList rolePrivileges(const QString &role, int major)
{
    if (role == QLatin1String("CONNECT"))
        return {QStringLiteral("CREATE SESSION")};
    if (role == QLatin1String("RESOURCE"))
        return {QStringLiteral("CREATE TABLE"), QStringLiteral("CREATE SEQUENCE"), QStringLiteral("CREATE PROCEDURE"),
                QStringLiteral("CREATE TRIGGER"), QStringLiteral("CREATE TYPE")};
    if (role == QLatin1String("DBA")) {
        QStringList privs{QStringLiteral("CREATE SESSION"), QStringLiteral("ALTER SESSION"),
                          QStringLiteral("ALTER SYSTEM"), QStringLiteral("ALTER DATABASE"),
                          QStringLiteral("CREATE USER"), QStringLiteral("ALTER USER"), QStringLiteral("DROP USER"),
                          QStringLiteral("CREATE TABLE"), QStringLiteral("CREATE ANY TABLE"),
                          QStringLiteral("SELECT ANY TABLE"), QStringLiteral("SELECT ANY DICTIONARY"),
                          QStringLiteral("SELECT ANY TRANSACTION"), QStringLiteral("EXECUTE ANY PROCEDURE"),
                          QStringLiteral("CREATE ANY DIRECTORY"), QStringLiteral("GRANT ANY PRIVILEGE"),
                          QStringLiteral("GRANT ANY ROLE")};
        if (major >= 12)
            privs << QStringLiteral("LOGMINING");
        return privs;
    }
    return {};
}

// The roles the session has enabled: those granted, and the roles they hold.
QStringList sessionRoles(const Session &s)
{
    QStringList out;
    QStringList todo;
    for (const QString &granted : s.d()->roles)
        if (roleRoles().contains(granted))
            todo << granted;
    todo.sort();
    while (!todo.isEmpty()) {
        const QString role = todo.takeFirst();
        if (out.contains(role))
            continue;
        out << role;
        todo << roleRoles().value(role);
    }
    return out;
}

// A SYSDBA or SYSOPER logon holds every system privilege the server knows.
QStringList sessionPrivileges(const Session &s)
{
    const int major = s.instance()->majorVersion();
    QSet<QString> privs;
    for (const QString &granted : s.d()->roles)
        if (!roleRoles().contains(granted))
            privs.insert(granted);
    const QStringList roles = s.privilege() != Privilege::None ? QStringList{QStringLiteral("DBA")} : sessionRoles(s);
    for (const QString &role : roles)
        for (const QString &p : rolePrivileges(role, major))
            privs.insert(p);
    if (s.privilege() != Privilege::None)
        for (const QString &role : roleRoles().keys())
            for (const QString &p : rolePrivileges(role, major))
                privs.insert(p);
    // LOGMINING came with 12c; an older server has no such privilege to hold.
    if (major < 12)
        privs.remove(QStringLiteral("LOGMINING"));
    QStringList out(privs.begin(), privs.end());
    out.sort();
    return out;
}

struct ObjectGrant
{
    const char *role;
    const char *object;
    const char *privilege;
};

// The object grants of the catalogue roles that the log explorer relies on.
constexpr ObjectGrant kRoleGrants[] = {
    {"EXECUTE_CATALOG_ROLE", "DBMS_LOGMNR", "EXECUTE"},
    {"EXECUTE_CATALOG_ROLE", "DBMS_LOGMNR_D", "EXECUTE"},
    {"SELECT_CATALOG_ROLE", "V_$ARCHIVED_LOG", "SELECT"},
    {"SELECT_CATALOG_ROLE", "V_$DATABASE", "SELECT"},
    {"SELECT_CATALOG_ROLE", "V_$LOG", "SELECT"},
    {"SELECT_CATALOG_ROLE", "V_$LOGFILE", "SELECT"},
    {"SELECT_CATALOG_ROLE", "V_$LOGMNR_LOGS", "SELECT"},
    {"SELECT_CATALOG_ROLE", "V_$PARAMETER", "SELECT"},
};

} // namespace

void installPrivilegeViews(Extensions &ext)
{
    ViewProvider roles;
    roles.name = QStringLiteral("session_roles");
    roles.columns = {text("ROLE", 128)};
    roles.access = Access::Public;
    roles.refresh = [](Session &s, ViewRows &rows) {
        rows.clear();
        for (const QString &role : sessionRoles(s))
            rows.add({Value::text(role)});
    };
    ext.addView(roles);

    ViewProvider privs;
    privs.name = QStringLiteral("session_privs");
    privs.columns = {text("PRIVILEGE", 40)};
    privs.access = Access::Public;
    privs.refresh = [](Session &s, ViewRows &rows) {
        rows.clear();
        for (const QString &p : sessionPrivileges(s))
            rows.add({Value::text(p)});
    };
    ext.addView(privs);

    // Grants to the session's enabled roles, and every grant of SYS's
    // objects when the session is SYS itself (their owner).
    ViewProvider tabPrivs;
    tabPrivs.name = QStringLiteral("all_tab_privs");
    tabPrivs.columns = {text("GRANTOR", 128), text("GRANTEE", 128), text("TABLE_SCHEMA", 128),
                        text("TABLE_NAME", 128), text("PRIVILEGE", 40), text("GRANTABLE", 3),
                        text("HIERARCHY", 3), text("COMMON", 3), text("TYPE", 24), text("INHERITED", 3)};
    tabPrivs.access = Access::Public;
    tabPrivs.refresh = [](Session &s, ViewRows &rows) {
        rows.clear();
        const bool owner = s.username() == QLatin1String("SYS");
        const QStringList enabled = sessionRoles(s);
        for (const ObjectGrant &g : kRoleGrants) {
            if (!owner && !enabled.contains(QLatin1String(g.role)))
                continue;
            const QString object = QLatin1String(g.object);
            const bool package = object.startsWith(QLatin1String("DBMS_"));
            rows.add({Value::text(QStringLiteral("SYS")), Value::text(QLatin1String(g.role)),
                      Value::text(QStringLiteral("SYS")), Value::text(object), Value::text(QLatin1String(g.privilege)),
                      Value::text(QStringLiteral("NO")), Value::text(QStringLiteral("NO")),
                      Value::text(QStringLiteral("YES")),
                      Value::text(package ? QStringLiteral("PACKAGE") : QStringLiteral("VIEW")),
                      Value::text(QStringLiteral("NO"))});
        }
    };
    ext.addView(tabPrivs);

    // The server has no CREATE DIRECTORY: dictionary files go to utl_file_dir.
    ViewProvider directories;
    directories.name = QStringLiteral("all_directories");
    directories.columns = {text("OWNER", 128), text("DIRECTORY_NAME", 128), text("DIRECTORY_PATH", 4000),
                           number("ORIGIN_CON_ID")};
    directories.access = Access::Public;
    directories.refresh = [](Session &, ViewRows &rows) { rows.clear(); };
    ext.addView(directories);
}

} // namespace emb
