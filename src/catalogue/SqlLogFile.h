#pragma once

#include <QString>

// Where the SQL log file lives. The options dialog names it, shows it and
// deletes it; the mining run reads and writes it. Both take the path from
// here, so the dialog always shows the file the run writes.

// "SQLLog.sql" in the program folder: the file used while no path is stored.
QString DefaultSqlLogFile();

// The stored "SQLLog" path, or the default file when none (or an empty one)
// is stored; whether the log is switched on plays no part.
QString SqlLogFilePath();

// The SQL log file of the next mining run as the settings say: empty when
// "UseSQLLog" is off, else the stored "SQLLog" path, or the default file
// when none (or an empty one) is stored.
QString SqlLogFileInUse();
