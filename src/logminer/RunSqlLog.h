#pragma once

#include <QString>
#include <QStringList>

// The SQL log file of the mining run: every statement a run sends, after a
// separator line, kept across runs when the SQL log is switched on
// ("UseSQLLog" under the log explorer's options). Its place is the "SQLLog"
// setting, or "SQLLog.sql" in the program folder when that is empty.
class RunSqlLog
{
public:
    // The log as the settings say now.
    static RunSqlLog FromSettings();
    RunSqlLog(bool enabled, QString path) : m_enabled(enabled), m_path(std::move(path)) {}

    bool Enabled() const { return m_enabled; }
    const QString &Path() const { return m_path; }

    // The lines of the file when the log is on and the file exists, else
    // none. A file that exists but cannot be read is an error (EAppError):
    // a run must not start and then overwrite the record it could not read.
    QStringList Load() const;

    // Writes the lines over the file, one per line, when the log is switched
    // on at this moment (it is read again: the options may have changed
    // during the run). The file is replaced as a whole or not at all; a
    // failure is an error (EAppError) naming the file and the reason.
    void Save(const QStringList &lines) const;

private:
    bool m_enabled;
    QString m_path;
};
