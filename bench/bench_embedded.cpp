// Throughput of the embedded server's statement path: literal and bound
// inserts, updates by key, a full fetch, with and without the redo sink.
// Prints one line per figure; run it from the build folder.

#include "server/Server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

using namespace emb;

namespace {

// Pads the label to 52 characters and gives the rate as count * 1000 / ms, so 20000 ops in 400 ms
// prints 50000 ops/s. A run measured at 0 ms prints a rate of 0 instead of dividing by zero.
void report(const char *what, qint64 count, qint64 ms)
{
    std::printf("%-52s %8lld ops %8lld ms %10.0f ops/s\n", what, static_cast<long long>(count), static_cast<long long>(ms),
                ms > 0 ? count * 1000.0 / ms : 0.0);
    std::fflush(stdout);
}

// The phases depend on one another in order. Literal inserts use ids 0..rows-1 and bound inserts
// use rows..2*rows-1. The updates then touch the first range, the fetch reads all 2*rows rows, and
// the point queries look up ids 0..rows/10-1.
void runSuite(const QString &sid, bool withRedo, int rows)
{
    InstanceOptions o;
    o.sid = sid;
    auto inst = Instance::create(o);
    // The "redo off" run clears the instance's redo sink before any statement, so both runs
    // execute the same SQL and differ only in the sink.
    if (!withRedo)
        inst->setRedoSink(nullptr);
    auto s = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    s->execute(QStringLiteral("create table bench (id number(9) primary key, name varchar2(40), amount number(10,2), created date)"));
    const char *suffix = withRedo ? " (redo on)" : " (redo off)";

    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rows; ++i) {
        s->execute(QStringLiteral("insert into bench values (%1, 'name %1', %2, sysdate)").arg(i).arg(i * 0.25));
        // True at i = 99, 199, …, so a commit falls after every 100th row. The commit after the
        // loop covers a last partial batch when rows is not a multiple of 100.
        if (i % 100 == 99)
            s->commit();
    }
    s->commit();
    report(qPrintable(QStringLiteral("insert, literal SQL, commit every 100") + QLatin1String(suffix)), rows, t.elapsed());

    t.restart();
    // Prepared once and reused. Only the three bind values change per row, and sysdate stays in
    // the SQL.
    auto ins = s->prepare(QStringLiteral("insert into bench values (:id, :name, :amount, sysdate)"));
    // The ids start where the literal inserts stopped, so they never collide with the primary key
    // of rows already inserted.
    for (int i = rows; i < 2 * rows; ++i) {
        ins->bind(QStringLiteral("id"), Value::integer(i));
        ins->bind(QStringLiteral("name"), Value::text(QStringLiteral("bound %1").arg(i)));
        ins->bind(QStringLiteral("amount"), Value::real(i * 0.5));
        ins->execute();
        if (i % 100 == 99)
            s->commit();
    }
    s->commit();
    report(qPrintable(QStringLiteral("insert, bound, commit every 100") + QLatin1String(suffix)), rows, t.elapsed());

    t.restart();
    for (int i = 0; i < rows; ++i) {
        s->execute(QStringLiteral("update bench set amount = amount + 1 where id = %1").arg(i));
        if (i % 100 == 99)
            s->commit();
    }
    s->commit();
    report(qPrintable(QStringLiteral("update by key, literal SQL") + QLatin1String(suffix)), rows, t.elapsed());

    t.restart();
    auto q = s->prepare(QStringLiteral("select id, name, amount, created from bench order by id"));
    q->execute();
    qint64 fetched = 0;
    qint64 chars = 0;
    while (q->fetch()) {
        ++fetched;
        // Four columns, matching the select list. The summed lengths make each text conversion's
        // result used, and the check after the last phase reports when nothing came back.
        for (int c = 0; c < 4; ++c)
            chars += q->text(c).size();
    }
    report(qPrintable(QStringLiteral("fetch, all columns as text") + QLatin1String(suffix)), fetched, t.elapsed());

    t.restart();
    // A tenth as many queries as rows, for example 2000 at the default 20000. Each one is prepared
    // anew with its id spliced into the text, so each pays its own preparation.
    for (int i = 0; i < rows / 10; ++i) {
        auto st = s->prepare(QStringLiteral("select to_char(created, 'DD.MM.YYYY'), nvl(name, 'x') from bench where id = %1").arg(i));
        st->execute();
        st->fetch();
    }
    report(qPrintable(QStringLiteral("point query with functions, literal SQL") + QLatin1String(suffix)), rows / 10, t.elapsed());
    if (chars == 0)
        std::printf("no data fetched\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Both instances are made under this temporary folder, which QTemporaryDir removes when main
    // returns.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    // A non-numeric argument converts to 0, and every phase then runs with no rows.
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;
    try {
        // Separate sids give each suite a fresh instance: redo off first, then on. Only DbError is
        // caught here.
        runSuite(QStringLiteral("BENCHOFF"), false, rows);
        runSuite(QStringLiteral("BENCHON"), true, rows);
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
