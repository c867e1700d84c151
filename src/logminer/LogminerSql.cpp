/*
 * Builds, from plain values, the SQL text and log lines the log explorer sends or shows: date
 * literals, the statements that add a log file, build a dictionary and start LogMiner with its
 * options, and the filtered select of the mined changes. It also checks filter input and whether
 * editor text is a query. Each function returns a new string: resource templates from ResStrs are
 * filled by FormatRes, and user values go in through QuotedSqlString. FilterProblem is meant to
 * pass a filter before FilterSqlLines turns it into lines.
 */
#include "LogminerSql.h"

#include "catalogue/ResStrs.h"
#include "oracle/OraSql.h"

#include <algorithm>
#include <utility>

// Pads 0 to 9 with a leading zero, so 7 gives "07" and 12 gives "12"; values above 99 pass
// unchanged.
QString TwoDigits(quint16 value)
{
    return value <= 9 ? QStringLiteral("0") + QString::number(value) : QString::number(value);
}

// Writes day.month.year hour:minute:second, so day 5 and month 3 start "05.03."; the year is not
// padded and milliseconds are dropped. The text is read back through the sOraDateFormat mask, so
// both have to agree.
QString FormatOraDate(const QDateTime &moment)
{
    const QDate d = moment.date();
    const QTime t = moment.time();
    const QString text = TwoDigits(quint16(d.day())) + QLatin1Char('.') + TwoDigits(quint16(d.month()))
        + QLatin1Char('.') + QString::number(d.year()) + QLatin1Char(' ')
        + TwoDigits(quint16(t.hour())) + QLatin1Char(':') + TwoDigits(quint16(t.minute()))
        + QLatin1Char(':') + TwoDigits(quint16(t.second()));
    return QStringLiteral("TO_DATE(") + QuotedSqlString(text) + QStringLiteral(", ")
        + QuotedSqlString(ResStrs::sOraDateFormat) + QLatin1Char(')');
}

// Without a filter, the whole redo or archived list is returned; with one, AtOrAfter picks the
// "From" template and any other bound picks "To", each filled with the one date literal.
QString AvailableLogsSql(bool redo, bool filtered, TimestampBound bound, const QDateTime &moment)
{
    using namespace ResStrs;
    if (!filtered)
        return redo ? sSqlRedoLogs : sSqlArchLogs;
    const bool from = bound == TimestampBound::AtOrAfter;
    const QString &templ = redo ? (from ? sSqlRedoLogsFrom : sSqlRedoLogsTo)
                                : (from ? sSqlArchLogsFrom : sSqlArchLogsTo);
    return FormatRes(templ, {FormatOraDate(moment)});
}

// Position 0 uses sLogmnrNew, so the first file starts a fresh list and every later file is added
// to it; MiningSteps passes the list index, so each run rebuilds the list.
QString AddLogfileSql(const QString &fileName, int position)
{
    using namespace ResStrs;
    return FormatRes(sSqlAddLogfile,
                     {QuotedSqlString(fileName), position == 0 ? sLogmnrNew : sLogmnrAddFile});
}

// The cut is the last backslash, slash or colon, or -1 when there is none, which gives an empty
// directory and the whole path as the name. Example: for "C:\dict\x.ora" the cut is 7, giving
// "x.ora" and "C:\dict\" with its trailing separator.
DictPathParts SplitDictPath(const QString &path)
{
    qsizetype cut = -1;
    for (QChar separator : {QLatin1Char('\\'), QLatin1Char('/'), QLatin1Char(':')})
        cut = std::max(cut, path.lastIndexOf(separator));
    return DictPathParts{path.mid(cut + 1), path.left(cut + 1)};
}

QString DictBuildSql(const QString &path)
{
    const DictPathParts parts = SplitDictPath(path);
    return FormatRes(ResStrs::sSqlDictBuild,
                     {QuotedSqlString(parts.fileName), QuotedSqlString(parts.directory)});
}

// Options come out in this table's fixed order, whatever order they were ticked in; with none
// ticked the text stays empty, which StartLogminerSql reads as "no options".
QString LogminerOptionsText(const LogminerOptionFlags &flags)
{
    using namespace ResStrs;
    const std::pair<bool, const QString &> table[] = {
        {flags.committedDataOnly, sOptCommittedDataOnly},
        {flags.skipCorruption, sOptSkipCorruption},
        {flags.ddlDictTracking, sOptDDLDictTracking},
        {flags.noDictResetOnSelect, sOptNoDictResetOnSelect},
        {flags.dictFromOnlineCatalog, sOptDictFromOnlineCatalog},
        {flags.dictFromRedoLogs, sOptDictFromRedoLogs},
    };
    QString text;
    for (const auto &[ticked, option] : table) {
        if (ticked)
            text += option;
    }
    text.chop(text.isEmpty() ? 0 : 1); // the "+" after the last option
    return text;
}

// One template for each of the four combinations of a dictionary file and an options text being
// present.
QString StartLogminerSql(const QString &dictFile, const QString &options)
{
    using namespace ResStrs;
    if (!dictFile.isEmpty() && !options.isEmpty())
        return FormatRes(sSqlStartLogmnrDictOptions, {QuotedSqlString(dictFile), options});
    if (!dictFile.isEmpty())
        return FormatRes(sSqlStartLogmnrDict, {QuotedSqlString(dictFile)});
    if (!options.isEmpty())
        return FormatRes(sSqlStartLogmnrOptions, {options});
    return sSqlStartLogmnr;
}

// Splits only at breaks followed by "ORA", so each error of a stack gets its own log line and
// other breaks stay inside it. Example: "ORA-1\nORA-2\ndetail" gives "ORA-1" and "ORA-2\ndetail";
// an empty message gives one empty line.
QStringList ErrorLogLines(const QString &message)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = message.indexOf(QLatin1Char('\n')); i >= 0;
         i = message.indexOf(QLatin1Char('\n'), i + 1)) {
        if (QStringView(message).mid(i + 1, 3) == QLatin1String("ORA")) {
            lines << message.mid(start, i - start);
            start = i + 1;
        }
    }
    lines << message.mid(start);
    return lines;
}

QStringList SessionLogHeader(const QString &now)
{
    const QString stars(61, QLatin1Char('*'));
    return {stars, QStringLiteral("  New logminer session started (") + now + QLatin1Char(')'), stars};
}

bool AnyFilterTicked(const ResultFilter &filter)
{
    return filter.user || filter.operation || filter.tablespace || filter.segment || filter.timestamp
        || filter.owner || filter.table || filter.xid || filter.scn;
}

// Text without a comma is kept whole and untrimmed as one name, and blank text gives none. With
// commas, parts are trimmed, and empty and repeated names are dropped in first-seen order: "A,
// ,B,A" gives A and B.
QStringList OperationNames(const QString &text)
{
    if (!text.contains(QLatin1Char(',')))
        return text.trimmed().isEmpty() ? QStringList() : QStringList{text};
    QStringList names;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

namespace {

// Digits 0 to 9 only: no sign, spaces or decimal point, and empty text fails.
bool IsWholeNumber(const QString &text)
{
    if (text.isEmpty())
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

QString EmptyBoxText(const QString &caption)
{
    return QStringLiteral("\"%1\" is ticked but has no value: choose or type one, or untick the box.").arg(caption);
}

// A whole number stands as a number, so change numbers compare by value;
// anything else (refused by FilterProblem before it gets here) stays a
// literal and can never end the clause.
QString ScnLiteral(const QString &text)
{
    const QString trimmed = text.trimmed();
    return IsWholeNumber(trimmed) ? trimmed : QuotedSqlString(trimmed);
}

} // namespace

// Returns only the first problem found, checking the operation, then the boxes in this table's
// order, then the SCN; an empty string means the filter can be turned into SQL. One SCN end is
// enough, but any end that is given must be digits only.
QString FilterProblem(const ResultFilter &filter)
{
    const std::pair<bool, std::pair<const QString &, const char *>> valued[] = {
        {filter.user, {filter.userName, "Username"}},
        {filter.tablespace, {filter.tablespaceName, "Tablespace"}},
        {filter.segment, {filter.segmentName, "Segment type"}},
        {filter.owner, {filter.ownerName, "Owner"}},
        {filter.table, {filter.tableName, "Table"}},
        {filter.xid, {filter.xidValue, "Transaction (XID)"}},
    };
    if (filter.operation && OperationNames(filter.operationName).isEmpty())
        return EmptyBoxText(QStringLiteral("Operation"));
    for (const auto &[ticked, value] : valued) {
        if (ticked && value.first.trimmed().isEmpty())
            return EmptyBoxText(QLatin1String(value.second));
    }
    if (filter.scn) {
        const QString from = filter.scnFrom.trimmed();
        const QString to = filter.scnTo.trimmed();
        if (from.isEmpty() && to.isEmpty())
            return EmptyBoxText(QStringLiteral("SCN"));
        for (const QString &end : {from, to}) {
            if (!end.isEmpty() && !IsWholeNumber(end))
                return QStringLiteral("The SCN \"%1\" is not a whole number: type digits only.").arg(end);
        }
    }
    return QString();
}

// With nothing ticked, the plain contents select is returned. Otherwise, each ticked box adds one
// "and" line after the where template.
QStringList FilterSqlLines(const ResultFilter &filter)
{
    if (!AnyFilterTicked(filter))
        return {ResStrs::sSqlContents};
    QStringList lines{ResStrs::sSqlContentsWhere};
    if (filter.user)
        lines << QStringLiteral("and username = ") + QuotedSqlString(filter.userName);
    if (filter.operation) {
        const QStringList names = OperationNames(filter.operationName);
        // Zero or one name compares with "=" against the operation text as typed; two or more
        // become an "in" list of the cleaned names.
        if (names.size() <= 1) {
            lines << QStringLiteral("and operation = ") + QuotedSqlString(filter.operationName);
        } else {
            QStringList literals;
            for (const QString &name : names)
                literals << QuotedSqlString(name);
            lines << QStringLiteral("and operation in (") + literals.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
    }
    if (filter.tablespace)
        lines << QStringLiteral("and table_space = ") + QuotedSqlString(filter.tablespaceName);
    if (filter.segment)
        lines << QStringLiteral("and seg_name = ") + QuotedSqlString(filter.segmentName);
    // "between" keeps both ends, so rows at exactly the from or to second are included.
    if (filter.timestamp)
        lines << QStringLiteral("and timestamp between ") + FormatOraDate(filter.from)
                + QStringLiteral(" and ") + FormatOraDate(filter.to);
    if (filter.owner)
        lines << QStringLiteral("and seg_owner = ") + QuotedSqlString(filter.ownerName);
    if (filter.table)
        lines << QStringLiteral("and table_name = ") + QuotedSqlString(filter.tableName);
    if (filter.xid)
        lines << QStringLiteral("and xid = ") + QuotedSqlString(filter.xidValue.trimmed());
    if (filter.scn && !filter.scnFrom.trimmed().isEmpty())
        lines << QStringLiteral("and scn >= ") + ScnLiteral(filter.scnFrom);
    if (filter.scn && !filter.scnTo.trimmed().isEmpty())
        lines << QStringLiteral("and scn <= ") + ScnLiteral(filter.scnTo);
    return lines;
}

// Removes trailing semicolons and the spaces around them, repeating until none is left, so "select
// 1 ;; " becomes "select 1".
QString ResultSubquery(const QString &resultSql)
{
    QString sql = resultSql.trimmed();
    while (sql.endsWith(QLatin1Char(';')))
        sql = sql.chopped(1).trimmed();
    return sql;
}

bool IsQueryText(const QString &sql)
{
    qsizetype at = 0;
    const qsizetype size = sql.size();
    while (at < size) {
        const QChar c = sql.at(at);
        if (c.isSpace() || c == QLatin1Char('(')) {
            ++at;
        } else if (sql.mid(at, 2) == QLatin1String("--")) {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), at);
            at = end < 0 ? size : end + 1;
        } else if (sql.mid(at, 2) == QLatin1String("/*")) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), at + 2);
            if (end < 0)
                return false;
            at = end + 2;
        } else {
            break;
        }
    }
    qsizetype end = at;
    // A word runs over letters, digits, "_", "$" and "#"; only "select" or "with", in any case,
    // passes.
    while (end < size && (sql.at(end).isLetterOrNumber() || sql.at(end) == QLatin1Char('_')
                          || sql.at(end) == QLatin1Char('$') || sql.at(end) == QLatin1Char('#')))
        ++end;
    const QStringView word = QStringView(sql).mid(at, end - at);
    return word.compare(QLatin1String("select"), Qt::CaseInsensitive) == 0
        || word.compare(QLatin1String("with"), Qt::CaseInsensitive) == 0;
}
