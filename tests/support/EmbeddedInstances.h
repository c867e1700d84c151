#pragma once

#include "TestEnv.h"

#include <QString>

// Embedded instances for tests that reach a database through the access
// layer, made with the embedded server's command line in the test's own
// data folder.
namespace EmbeddedInstances {

struct Options
{
    QString version;     // e.g. "11.2.0.4.0"; empty: the server's default
    QString utlFileDir;  // empty: not set
};

// Creates the instance; on failure returns false and the reason.
bool Create(const TestEnv &env, const QString &sid, const Options &options = {}, QString *error = nullptr);

// Creates and seeds the DEMO instance of the quick start.
bool CreateDemo(const TestEnv &env, QString *error = nullptr);

// Accounts that AddTestUsers (EmbeddedUsers.h) gives an instance.
inline const QString kScottUser = QStringLiteral("SCOTT");
inline const QString kScottPassword = QStringLiteral("tiger");
inline const QString kSystemUser = QStringLiteral("SYSTEM");
inline const QString kSystemPassword = QStringLiteral("manager");
inline const QString kSysUser = QStringLiteral("SYS");
inline const QString kSysPassword = QStringLiteral("change_on_install");

} // namespace EmbeddedInstances
