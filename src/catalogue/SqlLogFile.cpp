/*
 * Derives the SQL log path from the Logminer options in the settings store, with a file in the
 * program folder as the fallback.
 */
#include "catalogue/SqlLogFile.h"

#include "catalogue/ResStrs.h"
#include "catalogue/SettingsStore.h"
#include "platform/ProgramFolder.h"

QString DefaultSqlLogFile()
{
    return ProgramFolder() + ResStrs::sSqlLogFileName;
}

QString SqlLogFilePath()
{
    const QString stored = ReadRegString(ResStrs::sLogminerOptionsKey, ResStrs::sSQLLogValue);
    return stored.isEmpty() ? DefaultSqlLogFile() : stored;
}

QString SqlLogFileInUse()
{
    // When the switch is off, no path is looked up.
    if (!ReadRegBool(ResStrs::sLogminerOptionsKey, ResStrs::sUseSQLLogValue, false))
        return {};
    return SqlLogFilePath();
}
