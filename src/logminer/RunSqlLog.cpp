/*
 * Loads and saves the mining run's SQL log as a list of lines. FromSettings takes the switch and
 * the path from the settings. Load reads the file's UTF-8 text and splits it into lines with
 * TextLines, and Save writes it back whole with WriteWholeFile. Both throw EAppError for a path
 * that IsRegularFileOrAbsent rejects.
 */
#include "logminer/RunSqlLog.h"

#include "catalogue/ResStrs.h"
#include "catalogue/SettingsStore.h"
#include "catalogue/SqlLogFile.h"
#include "logminer/ScriptText.h"
#include "platform/ErrorGuard.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>

namespace {

bool SqlLogSwitchedOn()
{
    return ReadRegBool(ResStrs::sLogminerOptionsKey, ResStrs::sUseSQLLogValue, false);
}

} // namespace

RunSqlLog RunSqlLog::FromSettings()
{
    return RunSqlLog(SqlLogSwitchedOn(), SqlLogFilePath());
}

QStringList RunSqlLog::Load() const
{
    // A log that is off, or has no file yet, gives an empty list, so a first run starts from
    // nothing.
    if (!m_enabled || !QFile::exists(m_path))
        return {};
    if (!IsRegularFileOrAbsent(m_path))
        throw EAppError(QStringLiteral("Cannot read the SQL log file %1: it is not a regular file")
                            .arg(QDir::toNativeSeparators(m_path)));
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw EAppError(QStringLiteral("Cannot read the SQL log file %1: %2")
                            .arg(QDir::toNativeSeparators(m_path), file.errorString()));
    return TextLines(QString::fromUtf8(file.readAll()));
}

void RunSqlLog::Save(const QStringList &lines) const
{
    // Rereads the switch instead of using m_enabled, so turning the log off during a run stops
    // this write.
    if (!SqlLogSwitchedOn())
        return;
    if (!IsRegularFileOrAbsent(m_path))
        throw EAppError(QStringLiteral("Cannot write the SQL log file %1: it is not a regular file")
                            .arg(QDir::toNativeSeparators(m_path)));
    // Every line, the last one too, ends with a break, and TextLines drops the empty piece after a
    // final break, so Load gives back what Save wrote: {"a","b"} becomes "a\nb\n" and reads back
    // as {"a","b"}.
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += line.toUtf8();
        bytes += '\n';
    }
    QString error;
    if (!WriteWholeFile(m_path, bytes, &error))
        throw EAppError(QStringLiteral("Cannot write the SQL log file %1: %2")
                            .arg(QDir::toNativeSeparators(m_path), error));
}
