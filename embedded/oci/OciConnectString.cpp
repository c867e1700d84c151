/*
 * Turns a connect string into the name of the instance to open. Empty text falls back to
 * ORACLE_SID, a descriptor in parentheses yields its SERVICE_NAME or SID, and EZConnect text
 * yields its service part. Any other word is looked up as an alias in tnsnames.ora, found through
 * TNS_ADMIN or ORACLE_HOME, and is otherwise used as the name itself. A domain after the first dot
 * is dropped in each case.
 */
#include "OciConnectString.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace embOci {

namespace {

// The service or SID a descriptor's CONNECT_DATA names; a service name's
// domain is not part of the instance's name.
QString SidOfDescriptor(const QString &descriptor)
{
    // Takes the first SERVICE_NAME or SID in the text, case-insensitively: "(SERVICE_NAME =
    // orcl.dom)" gives "orcl".
    static const QRegularExpression re(QStringLiteral("\\(\\s*(SERVICE_NAME|SID)\\s*=\\s*([^)\\s]+)\\s*\\)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(descriptor);
    if (!m.hasMatch())
        return QString();
    return m.captured(2).section(QLatin1Char('.'), 0, 0);
}

// The service part of an EZConnect text: [//]host[:port][/service][:server][/instance].
QString SidOfEzConnect(const QString &text)
{
    QString rest = text;
    if (rest.startsWith(QLatin1String("//")))
        rest = rest.mid(2);
    // For "//dbhost:1521/svc.dom:dedicated/inst?x=1" the query is dropped, then the text after the
    // first slash is cut at '/', ':' and '.', leaving "svc".
    rest = rest.section(QLatin1Char('?'), 0, 0);
    const int slash = int(rest.indexOf(QLatin1Char('/')));
    if (slash < 0)
        return QString();
    QString service = rest.mid(slash + 1).section(QLatin1Char('/'), 0, 0);
    service = service.section(QLatin1Char(':'), 0, 0);
    return service.section(QLatin1Char('.'), 0, 0).trimmed();
}

QString ReadTnsnames()
{
    QStringList folders;
    const QString tnsAdmin = qEnvironmentVariable("TNS_ADMIN");
    if (!tnsAdmin.isEmpty())
        folders << tnsAdmin;
    const QString home = qEnvironmentVariable("ORACLE_HOME");
    if (!home.isEmpty())
        folders << QDir(home).filePath(QStringLiteral("network/admin"));
    // TNS_ADMIN is tried before ORACLE_HOME/network/admin, and the first file that can be opened
    // wins.
    for (const QString &folder : folders) {
        QFile f(QDir(folder).filePath(QStringLiteral("tnsnames.ora")));
        if (f.open(QIODevice::ReadOnly))
            return QString::fromUtf8(f.readAll());
    }
    return QString();
}

} // namespace

QString TnsEntry(const QString &tnsnames, const QString &alias)
{
    QString text;
    for (const QString &line : tnsnames.split(QLatin1Char('\n')))
        text += line.section(QLatin1Char('#'), 0, 0) + QLatin1Char('\n');
    const QString wanted = alias.trimmed().toUpper();
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype eq = text.indexOf(QLatin1Char('='), i);
        if (eq < 0)
            break;
        // The text before '=' may list several comma-separated aliases for the same descriptor.
        const QStringList names = text.mid(i, eq - i).split(QLatin1Char(','), Qt::SkipEmptyParts);
        qsizetype j = eq + 1;
        while (j < n && text[j].isSpace())
            ++j;
        const qsizetype start = j;
        int depth = 0;
        // The descriptor runs to the parenthesis that closes its first one, so nested lists stay
        // inside it.
        for (; j < n; ++j) {
            if (text[j] == QLatin1Char('('))
                ++depth;
            else if (text[j] == QLatin1Char(')') && --depth == 0) {
                ++j;
                break;
            }
        }
        for (const QString &name : names) {
            const QString upper = name.trimmed().toUpper();
            // An alias matches in full or by its part before the first dot, so "SALES.DOM" in the
            // file matches "sales".
            if (upper == wanted || upper.section(QLatin1Char('.'), 0, 0) == wanted)
                return text.mid(start, j - start);
        }
        i = j;
    }
    return QString();
}

QString ResolveConnectString(const QString &connect)
{
    const QString text = connect.trimmed();
    if (text.isEmpty())
        return qEnvironmentVariable("ORACLE_SID").trimmed();
    // Descriptors are tested before '/', so a descriptor that contains a slash is never read as
    // EZConnect.
    if (text.startsWith(QLatin1Char('(')))
        return SidOfDescriptor(text);
    if (text.contains(QLatin1Char('/')))
        return SidOfEzConnect(text);
    const QString entry = TnsEntry(ReadTnsnames(), text);
    if (!entry.isEmpty())
        return SidOfDescriptor(entry);
    // A bare host:port names no service.
    if (text.contains(QLatin1Char(':')))
        return QString();
    return text;
}

} // namespace embOci
