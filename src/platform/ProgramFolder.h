#pragma once

#include <QString>

// The folder where the program keeps and proposes the files it writes
// locally (the SQL log file, the options dialog's starting folder, the local
// dictionary proposal), with a trailing separator in the platform's own
// form.
//
// On Windows that is the folder of the program's executable. Elsewhere an
// installed program's folder is not writable, so it is the per-user data
// folder (QStandardPaths::AppDataLocation), created on first use. Every
// caller goes through here, so the options dialog shows the file the mining
// run writes.
QString ProgramFolder();
