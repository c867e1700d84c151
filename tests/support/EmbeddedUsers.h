#pragma once

// Gives a new embedded instance the accounts the access layer's tests log on
// with, through the access layer itself: OS authentication as SYSDBA (the
// instance belongs to the user running the test), then ordinary SQL.
// Header only: suites that link the access layer include it.

#include "EmbeddedInstances.h"

#include "oracle/OraQuery.h"
#include "oracle/OraSession.h"

namespace EmbeddedInstances {

inline void AddTestUsers(const QString &sid)
{
    OraSession sys;
    sys.Username = QStringLiteral("/");
    sys.Server = sid;
    sys.HomeName = QStringLiteral("Embedded");
    sys.ConnectMode = cmSysDBA;
    sys.setConnected(true);
    const QStringList statements{
        QStringLiteral("alter user sys identified by %1").arg(kSysPassword),
        QStringLiteral("alter user system identified by %1").arg(kSystemPassword),
        QStringLiteral("create user %1 identified by %2").arg(kScottUser, kScottPassword),
        QStringLiteral("grant connect, resource, select_catalog_role, execute_catalog_role to %1").arg(kScottUser)};
    for (const QString &sql : statements) {
        OraQuery q(&sys);
        q.SQL().setText(sql);
        q.Execute();
    }
}

} // namespace EmbeddedInstances
