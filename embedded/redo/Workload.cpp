/*
 * Generates reproducible DML traffic on the scott demo tables to fill an instance's redo logs.
 * createDemoTables builds and loads the tables on a back-dated clock. runWorkload opens the
 * instance, logs on several sessions with their statements prepared once, and runs a seeded loop
 * of transactions that insert, update and delete rows, optionally on a simulated clock spread over
 * a time span with periodic log switches. EmpPool tracks the employee numbers the run owns, so
 * updates and deletes hit existing rows. The pool and the notes list are snapshotted and restored
 * whenever a transaction or savepoint is rolled back, which keeps them in step with the database.
 */
#include "Workload.h"

#include "RedoLog.h"
#include "RedoModule.h"

#include "server/Server.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <memory>
#include <vector>

namespace emb::redo {

namespace {

// Sixteen names, matching rng.bounded(16) wherever one is drawn; several hold apostrophes.
const char *const kNames[] = {"ADAMS", "O'NEIL", "D'ARCY", "NGUYEN", "MUELLER", "O'HARA", "LI", "GARCIA",
                              "KOWALSKI", "ROSSI", "SATO", "DUBOIS", "O'BRIEN", "SILVA", "HANSEN", "IVANOV"};
// Names with a line break inside, as pasted from a mail or a spreadsheet cell (at most 10 characters).
const char *const kBrokenNames[] = {"ANN\nLEE", "BO\rYANG", "CY\r\nDOE", "O'\r\nNEIL"};
// Table sizes match the bounds drawn against them: 5 phrases, 3 breaks and 7 locations, while
// kMachines and kPrograms have 6 entries each and are indexed by session number modulo 6.
const char *const kNotePhrases[] = {"the clerk's ledger ", "O'HARE \"gate 7\" ", "carried forward ", "see page ", "totals: "};
const char *const kNoteBreaks[] = {"\n", "\r", "\r\n"};
// kJobs[rng.bounded(4)] never picks PRESIDENT, so only bonus rows, which draw from all five, carry
// it.
const char *const kJobs[] = {"CLERK", "SALESMAN", "MANAGER", "ANALYST", "PRESIDENT"};
const char *const kLocs[] = {"NEW YORK", "DALLAS", "CHICAGO", "BOSTON", "O'HARE", "ST. JOHN'S", "LAKE 'X'"};
const char *const kMachines[] = {"ws-accounts", "ws-sales", "app01", "batch02", "laptop-jd", "ws-hr"};
const char *const kPrograms[] = {"sqlplus@ws-accounts (TNS V1-V3)", "JDBC Thin Client", "payroll.exe",
                                 "batch_loader", "SQL Developer", "hr_portal"};

// One logged-on session per worker, with its statements prepared once and rebound for each use;
// the three note statements stay null unless the run uses long values.
struct Worker
{
    std::unique_ptr<Session> session;
    std::unique_ptr<Statement> insEmp;
    std::unique_ptr<Statement> updSal;
    std::unique_ptr<Statement> updJob;
    std::unique_ptr<Statement> updHire;
    std::unique_ptr<Statement> delEmp;
    std::unique_ptr<Statement> raiseDept;
    std::unique_ptr<Statement> insBonus;
    std::unique_ptr<Statement> delBonus;
    std::unique_ptr<Statement> updDept;
    std::unique_ptr<Statement> updGrade;
    std::unique_ptr<Statement> keepJob;   // assigns a column its own value beside a real change
    std::unique_ptr<Statement> keepGrade; // changes nothing, on a table without a key
    std::unique_ptr<Statement> failIns;   // two rows, the second on a number in use
    std::unique_ptr<Statement> insNote;
    std::unique_ptr<Statement> updNote;
    std::unique_ptr<Statement> delNote;
};

void prepareAll(Worker &w)
{
    Session &s = *w.session;
    w.insEmp = s.prepare(QStringLiteral("insert into scott.emp (empno, ename, job, mgr, hiredate, sal, comm, deptno)"
                                        " values (:1, :2, :3, :4, :5, :6, :7, :8)"));
    w.updSal = s.prepare(QStringLiteral("update scott.emp set sal = :1, comm = :2 where empno = :3"));
    w.updJob = s.prepare(QStringLiteral("update scott.emp set job = :1, mgr = :2 where empno = :3"));
    w.updHire = s.prepare(QStringLiteral("update scott.emp set hiredate = :1 where empno = :2"));
    w.delEmp = s.prepare(QStringLiteral("delete from scott.emp where empno = :1"));
    w.raiseDept = s.prepare(QStringLiteral("update scott.emp set sal = sal + 1 where deptno = :1 and empno between :2 and :3"));
    w.insBonus = s.prepare(QStringLiteral("insert into scott.bonus (ename, job, sal, comm) values (:1, :2, :3, :4)"));
    w.delBonus = s.prepare(QStringLiteral("delete from scott.bonus where ename = :1"));
    w.updDept = s.prepare(QStringLiteral("update scott.dept set loc = :1 where deptno = :2"));
    w.updGrade = s.prepare(QStringLiteral("update scott.salgrade set hisal = :1 where grade = :2"));
    w.keepJob = s.prepare(QStringLiteral("update scott.emp set job = job, sal = :1 where empno = :2"));
    w.keepGrade = s.prepare(QStringLiteral("update scott.salgrade set losal = losal, hisal = hisal where grade = :1"));
    // :2 appears in both branches of the union, so both rows get the same name; :1 and :3 supply
    // the two employee numbers.
    w.failIns = s.prepare(QStringLiteral("insert into scott.emp (empno, ename, job, sal, deptno)"
                                         " select :1, :2, 'CLERK', 1000, 10 from dual"
                                         " union all select :3, :2, 'CLERK', 1000, 10 from dual"));
}

void prepareNotes(Worker &w)
{
    Session &s = *w.session;
    w.insNote = s.prepare(QStringLiteral("insert into scott.workload_notes (id, note) values (:1, :2)"));
    w.updNote = s.prepare(QStringLiteral("update scott.workload_notes set note = :1 where id = :2"));
    w.delNote = s.prepare(QStringLiteral("delete from scott.workload_notes where id = :1"));
}

// The notes present, the table created first when it is missing.
QList<int> presentNotes(Session &s)
{
    // Error 942 is taken as the table missing: the table is created and an empty list returned;
    // any other error propagates.
    std::unique_ptr<Statement> q;
    try {
        q = s.prepare(QStringLiteral("select id from scott.workload_notes"));
        q->execute();
    } catch (const DbError &e) {
        if (e.code() != 942)
            throw;
        s.execute(QStringLiteral("create table scott.workload_notes (id number primary key, note varchar2(4000))"));
        return {};
    }
    QList<int> out;
    while (q->fetch())
        out << int(q->value(0).toInt());
    return out;
}

// With lineBreakShare 0.03, about 3 calls in 100 return one of the four broken names and the rest
// one of the sixteen plain ones.
Value nameValue(QRandomGenerator &rng, double lineBreakShare)
{
    // No draw at all when the option is off, so the traffic of a seed stays what it was.
    if (lineBreakShare > 0 && rng.generateDouble() < lineBreakShare)
        return Value::text(QString::fromLatin1(kBrokenNames[rng.bounded(4)]));
    return Value::text(QString::fromLatin1(kNames[rng.bounded(16)]));
}

// A note just under the column's 4,000 bytes: its statements pass them.
QString longNote(QRandomGenerator &rng, int id, bool lineBreaks)
{
    // The target length is 3960 to 3999 characters. Phrases are appended, each followed by a line
    // break one time in four, until the target is reached; the surplus is then cut, e.g. "Note 12:
    // the clerk's ledger ..." trimmed to 3975.
    const int length = 3960 + rng.bounded(40);
    QString note = QStringLiteral("Note %1: ").arg(id);
    while (note.size() < length) {
        note += QString::fromLatin1(kNotePhrases[rng.bounded(5)]);
        if (lineBreaks && rng.bounded(4) == 0)
            note += QString::fromLatin1(kNoteBreaks[rng.bounded(3)]);
    }
    note.truncate(length);
    return note;
}

// Inserts, rewrites or deletes one note; returns the rows changed.
qint64 changeNote(Worker &w, QRandomGenerator &rng, QList<int> &notes, int &nextNote, bool lineBreaks)
{
    // With no notes known the only choice is an insert; otherwise insert, update and delete are
    // equally likely.
    const int pick = notes.isEmpty() ? 0 : rng.bounded(3);
    if (pick == 0) {
        // Ids come from nextNote, which runWorkload sets one past the highest id present.
        const int id = nextNote++;
        w.insNote->bind(QStringLiteral("1"), Value::integer(id));
        w.insNote->bind(QStringLiteral("2"), Value::text(longNote(rng, id, lineBreaks)));
        w.insNote->execute();
        notes << id;
        return w.insNote->rowCount();
    }
    const int id = notes[rng.bounded(int(notes.size()))];
    if (pick == 1) {
        w.updNote->bind(QStringLiteral("1"), Value::text(longNote(rng, id, lineBreaks)));
        w.updNote->bind(QStringLiteral("2"), Value::integer(id));
        w.updNote->execute();
        return w.updNote->rowCount();
    }
    w.delNote->bind(QStringLiteral("1"), Value::integer(id));
    w.delNote->execute();
    notes.removeOne(id);
    return w.delNote->rowCount();
}

Value money(QRandomGenerator &rng, int lo, int hi)
{
    // bounded excludes the upper bound, so money(rng, 800, 5000) yields 800.00 to 4999.99 in steps
    // of 0.01.
    return Value::real(double(rng.bounded(lo * 100, hi * 100)) / 100.0);
}

// Employee numbers the workload owns: 1000..6999, away from the demo rows.
class EmpPool
{
public:
    // Numbers outside 1000..6999, such as the demo rows 7369..7934, are dropped, so pickUsed never
    // returns them.
    explicit EmpPool(const std::vector<int> &present)
    {
        for (int n : present)
            if (n >= 1000 && n < 7000)
                m_used.push_back(n);
        // m_set mirrors m_used for contains(); every mutator keeps both in step.
        m_set = QSet<int>(m_used.begin(), m_used.end());
    }
    size_t size() const { return m_used.size(); }
    bool empty() const { return m_used.empty(); }
    // Requires a non-empty pool; the loop calls it only when the pool has numbers.
    int pickUsed(QRandomGenerator &rng) const { return m_used[size_t(rng.bounded(int(m_used.size())))]; }
    int next()
    {
        // The cursor starts at 999, so the first call gives 1000, and it wraps from 6999 back to
        // 1000. The 6000 steps cover the whole range once, so -1 means every number is used.
        // next() does not reserve the number: callers add it after a successful insert.
        for (int i = 0; i < 6000; ++i) {
            m_cursor = m_cursor >= 6999 ? 1000 : m_cursor + 1;
            if (!contains(m_cursor))
                return m_cursor;
        }
        return -1;
    }
    void add(int n) { m_used.push_back(n); m_set.insert(n); }
    void remove(int n)
    {
        // std::erase removes every copy of n, not only the first.
        std::erase(m_used, n);
        m_set.remove(n);
    }
    bool contains(int n) const { return m_set.contains(n); }
    std::vector<int> snapshot() const { return m_used; }
    void restore(std::vector<int> used)
    {
        m_used = std::move(used);
        m_set = QSet<int>(m_used.begin(), m_used.end());
    }

private:
    std::vector<int> m_used;
    QSet<int> m_set;
    int m_cursor = 999;
};

// Inserts an employee under the first free number from `empno` on. Another
// workload on the same instance draws from the same numbers, and its commits
// are not in this run's pool: a number it took since (ORA-00001) is marked
// used here and the next one is tried. False when the pool is exhausted.
bool insertFreshEmp(Statement &insert, int empno, EmpPool &pool)
{
    // Only :1 is bound here; the caller binds the other columns beforehand. On error 1 the number
    // is marked used and the next free one is tried, up to 6000 times or until next() gives -1.
    for (int tries = 0; tries < 6000 && empno >= 0; ++tries) {
        insert.bind(QStringLiteral("1"), Value::integer(empno));
        try {
            insert.execute();
            pool.add(empno);
            return true;
        } catch (const DbError &e) {
            if (e.code() != 1)
                throw;
        }
        pool.add(empno);
        empno = pool.next();
    }
    return false;
}

std::vector<int> presentEmpnos(Session &s)
{
    std::vector<int> out;
    // Returns every empno, demo rows included; EmpPool does the filtering.
    auto q = s.prepare(QStringLiteral("select empno from scott.emp"));
    q->execute();
    while (q->fetch())
        out.push_back(int(q->value(0).toInt()));
    return out;
}

} // namespace

QString WorkloadResult::summary() const
{
    QString text = QStringLiteral("%1 transactions committed, %2 rolled back, %3 row changes, %4 log switches, SCN %5 to %6, %7 ms")
                       .arg(committed)
                       .arg(rolledBack)
                       .arg(changes)
                       .arg(logSwitches)
                       .arg(firstScn)
                       .arg(lastScn)
                       .arg(elapsedMs);
    // The second clause appears only after a savepoint rollback or a failed statement, so plain
    // runs keep the short summary.
    if (savepointRollbacks > 0 || failedStatements > 0)
        text += QStringLiteral(", %1 rollbacks to a savepoint, %2 failed statements, %3 compensating changes")
                    .arg(savepointRollbacks)
                    .arg(failedStatements)
                    .arg(compensations);
    return text;
}

void createDemoTables(Session &dba)
{
    const std::shared_ptr<Instance> inst = dba.instance();
    // The clock is frozen one hour before now minus seven days, so the DDL and rows get times
    // before a demoWeek run's start. RestoreClock calls setClock({}) on every exit, exceptions
    // included.
    const QDateTime at = inst->now().addDays(-7).addSecs(-3600);
    inst->setClock([at] { return at; });
    struct RestoreClock
    {
        Instance *inst;
        ~RestoreClock() { inst->setClock({}); }
    } restore{inst.get()};

    static const char *const ddl[] = {
        "create table scott.dept (deptno number(2) constraint pk_dept primary key, dname varchar2(14), loc varchar2(13))",
        "create table scott.emp (empno number(4) constraint pk_emp primary key, ename varchar2(10), job varchar2(9),"
        " mgr number(4), hiredate date, sal number(7,2), comm number(7,2),"
        " deptno number(2) constraint fk_deptno references scott.dept)",
        "create table scott.bonus (ename varchar2(10), job varchar2(9), sal number, comm number)",
        "create table scott.salgrade (grade number, losal number, hisal number)",
    };
    for (const char *d : ddl)
        dba.execute(QString::fromLatin1(d));
    static const char *const depts[] = {"10, 'ACCOUNTING', 'NEW YORK'", "20, 'RESEARCH', 'DALLAS'",
                                        "30, 'SALES', 'CHICAGO'", "40, 'OPERATIONS', 'BOSTON'"};
    for (const char *d : depts)
        dba.execute(QStringLiteral("insert into scott.dept values (%1)").arg(QLatin1String(d)));
    static const char *const emps[] = {
        "7369, 'SMITH', 'CLERK', 7902, '17-12-1980', 800, NULL, 20",
        "7499, 'ALLEN', 'SALESMAN', 7698, '20-02-1981', 1600, 300, 30",
        "7521, 'WARD', 'SALESMAN', 7698, '22-02-1981', 1250, 500, 30",
        "7566, 'JONES', 'MANAGER', 7839, '02-04-1981', 2975, NULL, 20",
        "7654, 'MARTIN', 'SALESMAN', 7698, '28-09-1981', 1250, 1400, 30",
        "7698, 'BLAKE', 'MANAGER', 7839, '01-05-1981', 2850, NULL, 30",
        "7782, 'CLARK', 'MANAGER', 7839, '09-06-1981', 2450, NULL, 10",
        "7788, 'SCOTT', 'ANALYST', 7566, '19-04-1987', 3000, NULL, 20",
        "7839, 'KING', 'PRESIDENT', NULL, '17-11-1981', 5000, NULL, 10",
        "7844, 'TURNER', 'SALESMAN', 7698, '08-09-1981', 1500, 0, 30",
        "7876, 'ADAMS', 'CLERK', 7788, '23-05-1987', 1100, NULL, 20",
        "7900, 'JAMES', 'CLERK', 7698, '03-12-1981', 950, NULL, 30",
        "7902, 'FORD', 'ANALYST', 7566, '03-12-1981', 3000, NULL, 20",
        "7934, 'MILLER', 'CLERK', 7782, '23-01-1982', 1300, NULL, 10",
    };
    for (const char *e : emps) {
        QString v = QString::fromLatin1(e);
        // Rewrites each quoted DD-MM-YYYY literal as a to_date call, e.g. '17-12-1980' becomes
        // to_date('17-12-1980', 'DD-MM-YYYY').
        static const QRegularExpression date(QStringLiteral("'(\\d\\d-\\d\\d-\\d{4})'"));
        v.replace(date, QStringLiteral("to_date('\\1', 'DD-MM-YYYY')"));
        dba.execute(QStringLiteral("insert into scott.emp values (%1)").arg(v));
    }
    static const char *const grades[] = {"1, 700, 1200", "2, 1201, 1400", "3, 1401, 2000", "4, 2001, 3000", "5, 3001, 9999"};
    for (const char *g : grades)
        dba.execute(QStringLiteral("insert into scott.salgrade values (%1)").arg(QLatin1String(g)));
    // All the inserts are committed together at the end.
    dba.commit();
}

WorkloadOptions WorkloadOptions::demoWeek(const QList<WorkloadLogon> &logons)
{
    WorkloadOptions o;
    o.transactions = 1500;
    o.spanSeconds = 7 * 24 * 3600;
    o.startTime = QDateTime::currentDateTime().addSecs(-o.spanSeconds);
    o.seed = 20240601;
    o.sessions = 6;
    o.logons = logons;
    o.rollbackShare = 0.08;
    o.maxChangesPerTransaction = 6;
    // A 20-hour interval over the seven-day span gives about eight switches, each one made when a
    // transaction first lands 20 hours or more after the last switch.
    o.switchIntervalSeconds = 20 * 3600;
    // What a busy database writes every day, so the demo's undo meets it:
    // work taken back to a savepoint and failed statements inside committed
    // transactions, line breaks inside values and statements longer than a
    // row of v$logmnr_contents holds.
    o.savepointShare = 0.03;
    o.failedStatementShare = 0.03;
    o.lineBreakShare = 0.03;
    o.longValueShare = 0.01;
    return o;
}

WorkloadResult seedDemoHistory(const QString &sid, const QList<WorkloadLogon> &logons)
{
    return runWorkload(sid, WorkloadOptions::demoWeek(logons));
}

WorkloadResult runWorkload(const QString &sid, const WorkloadOptions &options)
{
    WorkloadResult result;
    QElapsedTimer timer;
    timer.start();
    std::shared_ptr<Instance> inst;
    RedoLog *log = nullptr;
    // Read only when log is set; it is restored both after a normal run and in the catch block.
    SyncMode savedSync = SyncMode::Fsync;
    std::vector<Worker> workers;
    try {
        inst = Instance::open(sid);
        log = dynamic_cast<RedoLog *>(inst->redoSink().get());
        if (log) {
            savedSync = log->syncMode();
            // The run writes in Flush mode and calls syncNow once at the end, before the saved
            // mode is restored.
            log->setSyncMode(SyncMode::Flush);
        }
        const int switchesBefore = log ? log->switchCount() : 0;

        const bool simulated = options.spanSeconds > 0;
        const QDateTime start = options.startTime.isValid()
                                    ? options.startTime
                                    : QDateTime::currentDateTime().addSecs(-options.spanSeconds);
        // Held by shared_ptr so that the clock lambda sees every later assignment to *clock.
        auto clock = std::make_shared<QDateTime>(start);
        if (simulated)
            inst->setClock([clock] { return *clock; });

        QList<WorkloadLogon> logons = options.logons;
        // Without logons every session connects as "/", which logs on with SysDba.
        if (logons.isEmpty())
            logons << WorkloadLogon{QStringLiteral("/"), QString()};
        const int nSessions = std::max(1, options.sessions);
        for (int i = 0; i < nSessions; ++i) {
            // Logons are dealt round-robin: with 6 sessions and 2 logons, sessions 0, 2 and 4 use
            // the first and 1, 3 and 5 the second; OS users alternate between two names.
            const WorkloadLogon &lg = logons[i % logons.size()];
            ClientInfo ci;
            ci.osUser = i % 2 ? QStringLiteral("oracle") : QStringLiteral("jdoe");
            ci.machine = QString::fromLatin1(kMachines[i % 6]);
            ci.program = QString::fromLatin1(kPrograms[i % 6]);
            ci.terminal = QStringLiteral("pts/%1").arg(i);
            Worker w;
            w.session = inst->logon(lg.user, lg.password,
                                    lg.user == QLatin1String("/") ? Privilege::SysDba : Privilege::None, ci);
            prepareAll(w);
            workers.push_back(std::move(w));
        }
        // One past the SCN current before any work, so it is the first SCN the run can hand out.
        if (log)
            result.firstScn = currentScn(*workers.front().session) + 1;

        QList<int> notes;
        int nextNote = 1;
        if (options.longValueShare > 0) {
            notes = presentNotes(*workers.front().session);
            // New note ids continue after the highest existing one, e.g. notes 1, 4 and 9 give
            // nextNote 10.
            for (int id : std::as_const(notes))
                nextNote = std::max(nextNote, id + 1);
            for (Worker &w : workers)
                prepareNotes(w);
        }
        // Every random choice below comes from this seeded generator, and the order of draws
        // defines the traffic, so adding a draw changes what a given seed produces.
        QRandomGenerator rng(options.seed);
        EmpPool pool(presentEmpnos(*workers.front().session));
        const int total = std::max(0, options.transactions);
        const qint64 spanMs = options.spanSeconds * 1000;
        qint64 lastSwitchMs = 0;
        const int maxChanges = std::max(1, options.maxChangesPerTransaction);

        for (int t = 0; t < total; ++t) {
            Worker &w = workers[size_t(rng.bounded(int(workers.size())))];
            qint64 atMs = 0;
            if (simulated) {
                // Transactions spread evenly over the span, e.g. 1500 over 604,800,000 ms: t = 0
                // lands at 0 and t = 1499 at the span's end, each plus under spanMs / total / 2 =
                // 201,600 ms of jitter, capped at the span.
                const qint64 slot = total > 1 ? spanMs * t / (total - 1) : 0;
                const qint64 jitter = total > 1 ? qint64(rng.bounded(std::max<qint64>(1, spanMs / total / 2))) : 0;
                atMs = std::min(spanMs, slot + jitter);
                *clock = start.addMSecs(atMs);
                // The switch runs in the chosen worker's session before its transaction starts,
                // measured from lastSwitchMs, which starts at 0.
                if (options.switchIntervalSeconds > 0 && atMs - lastSwitchMs >= options.switchIntervalSeconds * 1000) {
                    switchLogfile(*w.session);
                    lastSwitchMs = atMs;
                }
            }
            // Mostly short transactions, now and then a long one.
            int changes = rng.bounded(10) < 7 ? 1 + rng.bounded(std::min(3, maxChanges))
                                              : 1 + rng.bounded(maxChanges);
            // The pool and notes are snapshotted so that a full rollback can put them back.
            const std::vector<int> before = pool.snapshot();
            const QList<int> notesBefore = notes;
            // This draw happens for every transaction, even when rollbackShare is 0.
            const bool rollback = rng.generateDouble() < options.rollbackShare;
            // The shapes draw only when asked for, so a seed's traffic without them stays the same.
            const bool savepointTxn = options.savepointShare > 0 && rng.generateDouble() < options.savepointShare;
            const bool failTxn = options.failedStatementShare > 0 && rng.generateDouble() < options.failedStatementShare;
            const bool longTxn = options.longValueShare > 0 && rng.generateDouble() < options.longValueShare;
            // A savepoint needs at least two changes, so there is work both before and after it.
            if (savepointTxn)
                changes = std::max(changes, 2);
            std::vector<int> poolAtSavepoint;
            QList<int> notesAtSavepoint;
            // -1 marks that no savepoint was set in this transaction.
            qint64 doneAtSavepoint = -1;
            qint64 done = 0;
            // A statement may find no row (a bonus already gone, an empty band);
            // go on until the transaction has changed something.
            for (int c = 0; c < changes || (done == 0 && c < changes + 50); ++c) {
                // The savepoint comes after the first change and records the pool, notes and
                // change count at that point.
                if (savepointTxn && c == 1) {
                    w.session->execute(QStringLiteral("savepoint wl_sp"));
                    poolAtSavepoint = pool.snapshot();
                    notesAtSavepoint = notes;
                    doneAtSavepoint = done;
                }
                // Each statement moves the simulated clock forward by 200 to 3199 ms.
                if (simulated)
                    *clock = clock->addMSecs(200 + rng.bounded(3000));
                // Ranges of pick choose the statement: 0-34 insert, 35-51 salary, 52-59 job, 60-64
                // hire date, 65-79 delete, 80-82 band raise, 83-89 bonus insert, 90-92 bonus
                // delete, 93-94 a no-op update (a coin toss between the two), 95-96 dept, 97-99
                // salgrade.
                int pick = rng.bounded(100);
                // Keep the table near a working size: past it, inserts turn into deletes.
                if (pick < 35 && pool.size() > 2500)
                    pick = 70;
                Statement *st = nullptr;
                if (pick < 35 || pool.empty()) {
                    const int empno = pool.next();
                    // A full pool skips this change without counting it.
                    if (empno < 0)
                        continue;
                    st = w.insEmp.get();
                    st->bind(QStringLiteral("1"), Value::integer(empno));
                    st->bind(QStringLiteral("2"), nameValue(rng, options.lineBreakShare));
                    st->bind(QStringLiteral("3"), Value::text(QString::fromLatin1(kJobs[rng.bounded(4)])));
                    // The manager is NULL one time in four and otherwise 7839, a demo row; deptno
                    // below is 10 to 40, the departments createDemoTables inserts and fk_deptno
                    // requires.
                    st->bind(QStringLiteral("4"), rng.bounded(4) == 0 ? Value::null(OraType::Number) : Value::integer(7839));
                    st->bind(QStringLiteral("5"), Value::dateTime(QDateTime(QDate(1995, 1, 1).addDays(rng.bounded(10000)),
                                                                             QTime(rng.bounded(24), rng.bounded(60), rng.bounded(60)))));
                    st->bind(QStringLiteral("6"), money(rng, 800, 5000));
                    st->bind(QStringLiteral("7"), rng.bounded(3) == 0 ? money(rng, 0, 1400) : Value::null(OraType::Number));
                    st->bind(QStringLiteral("8"), Value::integer(10 * (1 + rng.bounded(4))));
                    // insertFreshEmp executes the statement itself, so this branch continues past
                    // the shared execute below; an exhausted pool counts nothing.
                    if (!insertFreshEmp(*st, empno, pool))
                        continue;
                    done += st->rowCount();
                    continue;
                } else if (pick < 52) {
                    st = w.updSal.get();
                    st->bind(QStringLiteral("1"), money(rng, 800, 6000));
                    st->bind(QStringLiteral("2"), rng.bounded(2) ? Value::null(OraType::Number) : money(rng, 0, 900));
                    st->bind(QStringLiteral("3"), Value::integer(pool.pickUsed(rng)));
                } else if (pick < 60) {
                    st = w.updJob.get();
                    st->bind(QStringLiteral("1"), Value::text(QString::fromLatin1(kJobs[rng.bounded(4)])));
                    st->bind(QStringLiteral("2"), rng.bounded(3) == 0 ? Value::null(OraType::Number) : Value::integer(7698));
                    st->bind(QStringLiteral("3"), Value::integer(pool.pickUsed(rng)));
                } else if (pick < 65) {
                    st = w.updHire.get();
                    st->bind(QStringLiteral("1"), Value::dateTime(clock->addDays(-rng.bounded(3000))));
                    st->bind(QStringLiteral("2"), Value::integer(pool.pickUsed(rng)));
                } else if (pick < 80) {
                    const int empno = pool.pickUsed(rng);
                    st = w.delEmp.get();
                    st->bind(QStringLiteral("1"), Value::integer(empno));
                    // The number leaves the pool before the delete runs; a rollback restores it
                    // from the snapshot.
                    pool.remove(empno);
                } else if (pick < 83) {
                    // A multi-row statement over a narrow band of the workload's employees.
                    const int from = 1000 + rng.bounded(5900);
                    // from is 1000 to 6899, so the band from..from+99 ends at 6998 at most, and
                    // only rows of the chosen department inside it change.
                    st = w.raiseDept.get();
                    st->bind(QStringLiteral("1"), Value::integer(10 * (1 + rng.bounded(4))));
                    st->bind(QStringLiteral("2"), Value::integer(from));
                    st->bind(QStringLiteral("3"), Value::integer(from + 99));
                } else if (pick < 90) {
                    st = w.insBonus.get();
                    st->bind(QStringLiteral("1"), nameValue(rng, options.lineBreakShare));
                    st->bind(QStringLiteral("2"), Value::text(QString::fromLatin1(kJobs[rng.bounded(5)])));
                    st->bind(QStringLiteral("3"), money(rng, 800, 5000));
                    st->bind(QStringLiteral("4"), rng.bounded(2) ? Value::null(OraType::Number) : money(rng, 0, 500));
                } else if (pick < 93) {
                    st = w.delBonus.get();
                    // Deletes by plain name only, so bonus rows with a broken name are never
                    // deleted.
                    st->bind(QStringLiteral("1"), Value::text(QString::fromLatin1(kNames[rng.bounded(16)])));
                } else if (pick < 95 && rng.bounded(2) == 0) {
                    st = w.keepJob.get();
                    st->bind(QStringLiteral("1"), money(rng, 800, 6000));
                    st->bind(QStringLiteral("2"), Value::integer(pool.pickUsed(rng)));
                } else if (pick < 95) {
                    st = w.keepGrade.get();
                    st->bind(QStringLiteral("1"), Value::integer(1 + rng.bounded(5)));
                } else if (pick < 97) {
                    st = w.updDept.get();
                    st->bind(QStringLiteral("1"), Value::text(QString::fromLatin1(kLocs[rng.bounded(7)])));
                    st->bind(QStringLiteral("2"), Value::integer(10 * (1 + rng.bounded(4))));
                } else {
                    st = w.updGrade.get();
                    st->bind(QStringLiteral("1"), Value::integer(1000 + rng.bounded(9000)));
                    st->bind(QStringLiteral("2"), Value::integer(1 + rng.bounded(5)));
                }
                // A statement that matched nothing adds 0, which keeps done at 0 and lets the loop
                // run up to 50 iterations past changes.
                st->execute();
                done += st->rowCount();
            }
            // The note change comes after the savepoint, so a savepoint rollback undoes it as well
            // and its rows count as compensations.
            if (longTxn)
                done += changeNote(w, rng, notes, nextNote, options.lineBreakShare > 0);
            if (doneAtSavepoint >= 0) {
                w.session->execute(QStringLiteral("rollback to savepoint wl_sp"));
                pool.restore(poolAtSavepoint);
                notes = notesAtSavepoint;
                // For example, 5 rows done in total with 1 at the savepoint gives 4 compensations.
                result.compensations += done - doneAtSavepoint;
                ++result.savepointRollbacks;
            }
            if (failTxn && !pool.empty()) {
                // The first row goes in, the second finds its number taken: the
                // statement is rolled back alone and the transaction goes on.
                const int fresh = pool.next();
                // Both numbers are chosen before fresh is checked, so the draw for taken happens
                // either way.
                const int taken = pool.pickUsed(rng);
                if (fresh >= 0) {
                    w.failIns->bind(QStringLiteral("1"), Value::integer(fresh));
                    w.failIns->bind(QStringLiteral("2"), nameValue(rng, options.lineBreakShare));
                    w.failIns->bind(QStringLiteral("3"), Value::integer(taken));
                    try {
                        w.failIns->execute();
                        // Another workload took `taken` away since: both rows went in.
                        pool.add(fresh);
                        // Both rows went in, but only fresh is added to the pool; taken was
                        // already in it.
                        done += w.failIns->rowCount();
                    } catch (const DbError &e) {
                        if (e.code() != 1)
                            throw;
                        // The first row was inserted and then taken back along with the statement,
                        // so it counts as one change and one compensation; fresh stays out of the
                        // pool.
                        ++result.failedStatements;
                        ++done;
                        ++result.compensations;
                    }
                }
            }
            if (simulated)
                *clock = clock->addMSecs(100 + rng.bounded(2000));
            // A full rollback puts the pool and notes back to their state before the transaction,
            // which replaces any savepoint restore done above.
            if (rollback) {
                w.session->rollback();
                pool.restore(before);
                notes = notesBefore;
                ++result.rolledBack;
            } else {
                w.session->commit();
                ++result.committed;
            }
            // Rolled-back transactions still add their changes to the total.
            result.changes += done;
            // Progress is reported after transactions 1, 501, 1001 and so on, and after the last
            // one.
            if (options.progress && (t % 500 == 0 || t + 1 == total))
                options.progress(t + 1, total);
        }
        if (log) {
            // lastScn and logSwitches are set only on success and only when the sink is a RedoLog.
            result.lastScn = currentScn(*workers.front().session);
            result.logSwitches = log->switchCount() - switchesBefore;
            log->syncNow();
            log->setSyncMode(savedSync);
        }
        result.ok = true;
    } catch (const DbError &e) {
        result.ok = false;
        result.error = e.text();
        // Each session with an open transaction is rolled back; a failure while doing so is
        // ignored.
        for (Worker &w : workers) {
            try {
                if (w.session && w.session->inTransaction())
                    w.session->rollback();
            } catch (const DbError &) {
                // The session is going away; its work is undone by the close.
            }
        }
        if (log) {
            log->syncNow();
            log->setSyncMode(savedSync);
        }
    }
    // The clock is cleared and the sessions destroyed on both paths, and the elapsed time includes
    // closing them.
    if (inst)
        inst->setClock({});
    workers.clear();
    result.elapsedMs = timer.elapsed();
    return result;
}

} // namespace emb::redo
