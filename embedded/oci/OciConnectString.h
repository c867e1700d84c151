#pragma once

// Which embedded instance a connect string names.

#include <QString>

namespace embOci {

// The SID behind a connect string: a bare SID or tnsnames.ora alias, an
// EZConnect text ("host:port/DEMO", "//host/DEMO") or a full descriptor
// "(DESCRIPTION=...(CONNECT_DATA=(SERVICE_NAME=DEMO)))" (or SID=DEMO).
// Aliases are looked up in tnsnames.ora of $TNS_ADMIN, then of
// $ORACLE_HOME/network/admin. Empty: $ORACLE_SID. An empty result means the
// string names nothing (ORA-12154).
QString ResolveConnectString(const QString &connect);

// The entry of an alias in tnsnames.ora text, empty when it has none.
QString TnsEntry(const QString &tnsnames, const QString &alias);

} // namespace embOci
