// tarnwick-embedded: the embedded server's command line, in SQL*Plus habits.

#include "SqlRunner.h"
#include "redo/Workload.h"
#include "server/Server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {

// A single stream over stdout, built on first use and shared by every command; help() flushes it
// explicitly before returning.
QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

// The matching stream over stderr; usage texts, error texts and workload progress all go here.
QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

// The commands and their arguments: --help lists them, a usage error repeats
// them.
void writeCommands(QTextStream &s)
{
    s << "  tarnwick-embedded create <SID> [--version <text>] [--utl-file-dir <dirs>]\n"
         "                           [--sys-password <pw>] [--system-password <pw>] [--members <n>]\n"
         "                           [--noarchivelog]\n"
         "  tarnwick-embedded sql <SID> <logon> [<statement> | -f <file>]\n"
         "      <logon>: user/password, user/password as sysdba, / as sysdba\n"
         "  tarnwick-embedded demo [--sys-password <pw>] [--system-password <pw>] [--scott-password <pw>] [--no-history]\n"
         "  tarnwick-embedded workload <SID> [--transactions <n>] [--days <n>] [--seed <n>] [--sessions <n>]\n"
         "                           [--rollback-share <0..1>] [--switch-interval <seconds>] [--logon user/password]...\n"
         "                           [--savepoint-share <0..1>] [--failed-statement-share <0..1>]\n"
         "                           [--line-break-share <0..1>] [--long-value-share <0..1>]\n"
         "      shares of transactions that roll back to a savepoint, that have a statement failing\n"
         "      on the primary key, of names with CR, LF or CR LF, of transactions changing a note of\n"
         "      nearly 4,000 characters in SCOTT.WORKLOAD_NOTES (created when missing); all 0 by default\n"
         "  tarnwick-embedded switch <SID>\n";
}

// Returns 2, which main and the commands hand back as the exit code, so a misused command line can
// be told apart from a command that ran and failed (exit 1).
int usage()
{
    err() << "usage:\n";
    writeCommands(err());
    err() << "  tarnwick-embedded --help | --version\n";
    err().flush();
    return 2;
}

// The options before the command, read as Qt's parser reads the main
// program's; everything from the command on belongs to the command
// ("create --version" is the instance's version, not the program's).
struct GlobalOptions
{
    QCommandLineParser parser;
    GlobalOptions()
    {
        parser.setApplicationDescription(
            QStringLiteral("The embedded Oracle-like server of Tarnwick for Oracle: creates instances in the user's "
                           "data folder, runs SQL and scripts on them, seeds the DEMO database and makes redo "
                           "history."));
        // From the first positional word on, everything stays positional: in "create ORCL
        // --version 19c" the "--version" reaches commandCreate instead of printing the program's
        // version.
        parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addPositionalArgument(QStringLiteral("command"),
                                     QStringLiteral("create, sql, demo, workload or switch, with its arguments "
                                                    "(see Commands)."),
                                     QStringLiteral("<command> [arguments]"));
    }
};

// Qt's generated text (description, --help, --version, the command argument) comes first, then the
// command list; returns 0.
int help(const QCommandLineParser &parser)
{
    out() << parser.helpText() << "\nCommands:\n";
    writeCommands(out());
    out().flush();
    return 0;
}

// The utl_file_dir folder inside an instance's own folder.
QString ownUtlFileDir(const QString &sid)
{
    // The SID is upper-cased before the lookup, so "orcl" and "ORCL" give the same folder, e.g.
    // folderOf("ORCL") + "/utl_file_dir" in native separators.
    return QDir::toNativeSeparators(emb::Instance::folderOf(sid.toUpper()) + QStringLiteral("/utl_file_dir"));
}

// The folder must exist before the server is asked to write into it.
void makeUtlFileDir(const QString &folder)
{
    // An empty value means the parameter is unset, and a value holding ',' or ';' is taken as a
    // list of folders, so in both cases nothing is created.
    if (!folder.isEmpty() && !folder.contains(QLatin1Char(',')) && !folder.contains(QLatin1Char(';')))
        QDir().mkpath(folder);
}

// Takes "--name value" options out of args; the rest stays in args.
QString takeOption(QStringList &args, const QString &name, const QString &fallback, bool *missingValue)
{
    // Only the first occurrence is taken; a repeated option leaves its second copy in args, where
    // the caller's count check rejects it. The flag is only ever set, never cleared, so callers
    // start it false and test it once after all their calls.
    const int at = int(args.indexOf(name));
    if (at < 0)
        return fallback;
    // E.g. args ["ORCL", "--members"]: at is 1 and at + 1 equals the size 2, so the flag is set,
    // the name is removed and the fallback is returned.
    if (at + 1 >= args.size()) {
        *missingValue = true;
        args.removeAt(at);
        return fallback;
    }
    // The next word is taken whatever it is, so "--version --members" makes "--members" the
    // version.
    const QString value = args.at(at + 1);
    args.remove(at, 2);
    return value;
}

bool takeFlag(QStringList &args, const QString &name)
{
    // Removes every copy of the flag; true if there was at least one.
    return args.removeAll(name) > 0;
}

void printError(const emb::DbError &e)
{
    err() << e.text() << '\n';
    err().flush();
}

// Options are taken out first, so they may stand before or after the SID; what remains must be the
// SID alone, and a leftover "--..." word (an unknown option) is a usage error.
int commandCreate(QStringList args)
{
    bool missing = false;
    emb::InstanceOptions o;
    // The struct's own default is the fallback, so an absent --version keeps it.
    o.version = takeOption(args, QStringLiteral("--version"), o.version, &missing);
    // Without the option the instance gets a utl_file_dir folder of its own,
    // so that a dictionary can be built into it at once; an empty value
    // leaves the parameter unset.
    const bool utlGiven = args.contains(QStringLiteral("--utl-file-dir"));
    // utlGiven must be read before this call removes the option; "--utl-file-dir ''" thus keeps an
    // empty value and the parameter unset.
    o.utlFileDir = takeOption(args, QStringLiteral("--utl-file-dir"), QString(), &missing);
    o.sysPassword = takeOption(args, QStringLiteral("--sys-password"), QString(), &missing);
    o.systemPassword = takeOption(args, QStringLiteral("--system-password"), QString(), &missing);
    o.archiveLogMode = !takeFlag(args, QStringLiteral("--noarchivelog"));
    // Members per online log group (mirrored redo logs).
    const QString members = takeOption(args, QStringLiteral("--members"), QString(), &missing);
    if (!members.isEmpty()) {
        bool ok = false;
        // "--members 0" or "--members two" ends in usage, exit 2.
        o.logMembers = members.toInt(&ok);
        if (!ok || o.logMembers < 1)
            return usage();
    }
    if (missing || args.size() != 1 || args.first().startsWith(QLatin1String("--")))
        return usage();
    o.sid = args.first();
    if (!utlGiven)
        o.utlFileDir = ownUtlFileDir(o.sid);
    try {
        const auto inst = emb::Instance::create(o);
        // The folder is made only once create has succeeded.
        makeUtlFileDir(o.utlFileDir);
        out() << "Instance " << inst->sid() << " created in " << QDir::toNativeSeparators(inst->folder()) << '\n';
        return 0;
    } catch (const emb::DbError &e) {
        printError(e);
        return 1;
    }
}

int commandSql(QStringList args)
{
    if (args.size() < 2)
        return usage();
    const QString sid = args.takeFirst();
    // The logon is the first word plus an optional "as sysdba"/"as sysoper".
    QStringList logonWords{args.takeFirst()};
    // Two words are taken only when at least two follow and the first is "as" in any case;
    // "scott/tiger as" leaves "as" to run as a statement.
    if (args.size() >= 2 && args.at(0).compare(QLatin1String("as"), Qt::CaseInsensitive) == 0) {
        logonWords << args.takeFirst() << args.takeFirst();
    }
    QStringList statements;
    if (!args.isEmpty() && args.first() == QLatin1String("-f")) {
        if (args.size() != 2)
            return usage();
        QFile file(args.at(1));
        if (!file.open(QIODevice::ReadOnly)) {
            err() << "cannot read script " << args.at(1) << ": " << file.errorString() << '\n';
            return 1;
        }
        statements = cli::splitScript(QString::fromUtf8(file.readAll()));
    } else if (args.size() == 1) {
        // A single-line statement without ';' gets one, so "select * from dual" splits into
        // exactly one statement; text that spans lines, such as a block ending in "/", is split as
        // given.
        statements = cli::splitScript(args.first().trimmed().endsWith(QLatin1Char(';')) || args.first().contains(QLatin1Char('\n'))
                                          ? args.first()
                                          : args.first() + QLatin1Char(';'));
        // When splitting yields nothing, e.g. a multi-line text without a terminator, the text
        // runs as one statement.
        if (statements.isEmpty())
            statements << args.first();
    } else if (args.isEmpty()) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return usage();
        statements = cli::splitScript(QString::fromUtf8(in.readAll()));
    } else {
        return usage();
    }
    cli::Logon logon;
    QString logonError;
    // The logon is checked only after the statements are read, so an unreadable script is reported
    // before a malformed logon.
    if (!cli::parseLogon(logonWords, &logon, &logonError)) {
        err() << logonError << '\n';
        return 1;
    }
    try {
        const auto inst = emb::Instance::open(sid);
        emb::ClientInfo client;
        client.program = QStringLiteral("tarnwick-embedded");
        auto session = inst->logon(logon.user, logon.password, logon.privilege, client);
        bool failed = false;
        // Every statement runs even after one fails; a single failure makes the exit code 1, yet
        // the commit below still keeps what succeeded.
        for (const QString &sql : statements)
            failed |= !cli::runStatement(*session, sql, out(), err());
        // Leaving commits, as SQL*Plus does on exit.
        session->commit();
        return failed ? 1 : 0;
    } catch (const emb::DbError &e) {
        printError(e);
        return 1;
    }
}

// Seeds a week of redo history through the redo module's workload.
int seedHistory(const QString &sid, const QList<emb::redo::WorkloadLogon> &logons)
{
    // Turns the workload's result into an exit code: 1 with its error text, 0 with its summary.
    const emb::redo::WorkloadResult r = emb::redo::seedDemoHistory(sid, logons);
    if (!r.ok) {
        err() << r.error << '\n';
        return 1;
    }
    out() << r.summary() << '\n';
    return 0;
}

// Defaults are change_on_install, manager and tiger; an existing DEMO instance is left untouched
// and the command still succeeds.
int commandDemo(QStringList args)
{
    bool missing = false;
    const QString sysPw = takeOption(args, QStringLiteral("--sys-password"), QStringLiteral("change_on_install"), &missing);
    const QString systemPw = takeOption(args, QStringLiteral("--system-password"), QStringLiteral("manager"), &missing);
    const QString scottPw = takeOption(args, QStringLiteral("--scott-password"), QStringLiteral("tiger"), &missing);
    const bool history = !takeFlag(args, QStringLiteral("--no-history"));
    if (missing || !args.isEmpty())
        return usage();
    // Matches the quoting of the create user statement below: a double quote would end the quoted
    // identifier early.
    if (scottPw.isEmpty() || scottPw.contains(QLatin1Char('"'))) {
        err() << "the SCOTT password must be non-empty and hold no double quote\n";
        return 1;
    }
    const QString sid = QStringLiteral("DEMO");
    if (emb::Instance::exists(sid)) {
        out() << "Instance DEMO already exists; nothing to do.\n";
        return 0;
    }
    std::shared_ptr<emb::Instance> inst;
    try {
        emb::InstanceOptions o;
        o.sid = sid;
        o.sysPassword = sysPw;
        o.systemPassword = systemPw;
        // The database is older than the demo tables (dated a week and an hour
        // back) and the week of history after them, so its logs' times run
        // forward from its creation.
        o.createdAt = QDateTime::currentDateTime().addDays(-7).addSecs(-2 * 3600);
        o.utlFileDir = ownUtlFileDir(sid);
        inst = emb::Instance::create(o);
        makeUtlFileDir(o.utlFileDir);
        {
            // The block keeps the SYSTEM session to the setup steps, and their work is committed
            // before the history is seeded.
            auto system = inst->logon(QStringLiteral("SYSTEM"), systemPw);
            // As a DBA prepares a database for LogMiner: updates then log the key that finds their row.
            system->execute(QStringLiteral("alter database add supplemental log data"));
            system->execute(QStringLiteral("alter database add supplemental log data (primary key) columns"));
            // The password goes in as a quoted identifier, so its text is taken literally.
            system->execute(QStringLiteral("create user scott identified by \"%1\"").arg(scottPw));
            system->execute(QStringLiteral("grant connect, resource to scott"));
            emb::redo::createDemoTables(*system);
            system->commit();
        }
        if (history) {
            // Seeds history through SCOTT and SYSTEM; a failure becomes a DbError so that the
            // catch below removes the unfinished instance.
            const int rc = seedHistory(sid, {{QStringLiteral("SCOTT"), scottPw}, {QStringLiteral("SYSTEM"), systemPw}});
            if (rc != 0)
                throw emb::DbError(1501, QStringLiteral("CREATE DATABASE failed: the demo history could not be written"));
        }
        out() << "Instance DEMO created and seeded; SCOTT's schema holds EMP, DEPT, BONUS and SALGRADE.\n";
        return 0;
    } catch (const emb::DbError &e) {
        printError(e);
        // A half-made DEMO would make the next run do nothing: take it away.
        const QString folder = inst ? inst->folder() : QString();
        inst.reset();
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
        return 1;
    }
}

// All numbers pass through the number lambda as doubles and are then truncated to the field's
// type; e.g. "--days 1.5" gives spanSeconds 129600.
int commandWorkload(QStringList args)
{
    bool missing = false;
    emb::redo::WorkloadOptions o;
    bool ok = true;
    // A missing or empty value returns the fallback unchecked; a non-numeric or negative value
    // clears ok, which leads to usage after all options are taken.
    auto number = [&](const char *name, double fallback) {
        const QString text = takeOption(args, QLatin1String(name), QString(), &missing);
        if (text.isEmpty())
            return fallback;
        bool good = false;
        const double v = text.toDouble(&good);
        ok &= good && v >= 0;
        return v;
    };
    o.transactions = int(number("--transactions", o.transactions));
    const double days = number("--days", 0);
    o.seed = quint32(number("--seed", o.seed));
    o.sessions = int(number("--sessions", o.sessions));
    o.rollbackShare = number("--rollback-share", o.rollbackShare);
    o.switchIntervalSeconds = qint64(number("--switch-interval", 0));
    o.savepointShare = number("--savepoint-share", 0);
    o.failedStatementShare = number("--failed-statement-share", 0);
    o.lineBreakShare = number("--line-break-share", 0);
    o.longValueShare = number("--long-value-share", 0);
    o.spanSeconds = qint64(days * 86400);
    // --logon may repeat: each pass takes the first copy until none is left. Only user and
    // password are kept, so a privilege is never passed to the workload.
    while (args.contains(QStringLiteral("--logon"))) {
        cli::Logon logon;
        QString error;
        const QString text = takeOption(args, QStringLiteral("--logon"), QString(), &missing);
        // A trailing "--logon" with no value gives empty text and ends here with exit 1, not in
        // usage.
        if (text.isEmpty() || !cli::parseLogon({text}, &logon, &error)) {
            err() << (error.isEmpty() ? QStringLiteral("--logon needs user/password") : error) << '\n';
            return 1;
        }
        o.logons << emb::redo::WorkloadLogon{logon.user, logon.password};
    }
    // Negative shares were already rejected by number, so this bounds each share to 0..1.
    const bool shareTooHigh = o.rollbackShare > 1 || o.savepointShare > 1 || o.failedStatementShare > 1
        || o.lineBreakShare > 1 || o.longValueShare > 1;
    if (missing || !ok || args.size() != 1 || shareTooHigh)
        return usage();
    // Each report starts with "\r" and so overwrites the same stderr line; the newline after the
    // run ends that line.
    o.progress = [](int done, int total) {
        err() << "\r" << done << "/" << total;
        err().flush();
    };
    // After all options are taken, the one word left is the SID.
    const emb::redo::WorkloadResult r = emb::redo::runWorkload(args.first(), o);
    err() << '\n';
    if (!r.ok) {
        err() << r.error << '\n';
        return 1;
    }
    out() << r.summary() << '\n';
    return 0;
}

int commandSwitch(QStringList args)
{
    if (args.size() != 1)
        return usage();
    try {
        const auto inst = emb::Instance::open(args.first());
        // Operating-system logon "/" with no password as SYSDBA, as for "/ as sysdba".
        auto session = inst->logon(QStringLiteral("/"), QString(), emb::Privilege::SysDba);
        session->execute(QStringLiteral("alter system switch logfile"));
        // The same confirmation SQL*Plus prints for this statement.
        out() << "System altered.\n";
        return 0;
    } catch (const emb::DbError &e) {
        printError(e);
        return 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick-embedded"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    GlobalOptions options;
    // An unknown option before the command, e.g. "--foo create", fails here and prints Qt's error
    // before the usage text.
    if (!options.parser.parse(app.arguments())) {
        err() << options.parser.errorText() << '\n';
        return usage();
    }
    // The CLI takes none of Qt's own options, so --help-all has nothing to add.
    if (options.parser.isSet(QStringLiteral("help")) || options.parser.isSet(QStringLiteral("help-all")))
        return help(options.parser);
    // Reports the name and the version set above; this is only reached for --version placed before
    // any command.
    if (options.parser.isSet(QStringLiteral("version"))) {
        out() << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion() << '\n';
        return 0;
    }
    QStringList args = options.parser.positionalArguments();
    if (args.isEmpty())
        return usage();
    // The first positional word picks the command; each command receives a copy of the words that
    // follow it.
    const QString command = args.takeFirst();
    if (command == QLatin1String("create"))
        return commandCreate(args);
    if (command == QLatin1String("sql"))
        return commandSql(args);
    if (command == QLatin1String("demo"))
        return commandDemo(args);
    if (command == QLatin1String("workload"))
        return commandWorkload(args);
    if (command == QLatin1String("switch"))
        return commandSwitch(args);
    // An unknown command name is a usage error, exit 2.
    return usage();
}
