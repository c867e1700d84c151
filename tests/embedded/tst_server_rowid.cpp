// A row re-inserted with the values of a row deleted before returns to the
// deleted row's slot (its ROWID) when the slot is free, so undo statements
// that name rows by ROWID find the rows that undo re-created.

#include "TestEnv.h"
#include "redo/RedoModule.h"
#include "server/Rowid.h"
#include "server/Server.h"

#include <QtTest/QtTest>

#include <sqlite3.h>

#include <algorithm>

using namespace emb;

namespace {

// Fixture rows go in one by one into a fresh table, so row k has SQLite rowid k.
// Rows 3 and 5 have the same values.
const char *const kFixture[] = {
    "create table scott.t (n number(4), s varchar2(10), d date)",
    "insert into scott.t values (1, 'one', to_date('2001-01-01 10:00:00', 'YYYY-MM-DD HH24:MI:SS'))",
    "insert into scott.t values (2, 'two', to_date('2002-02-02 20:00:00', 'YYYY-MM-DD HH24:MI:SS'))",
    "insert into scott.t values (7, 'dup', NULL)",
    "insert into scott.t values (4, 'four', NULL)",
    "insert into scott.t values (7, 'dup', NULL)",
    "insert into scott.t values (6, 'six', NULL)",
    "commit",
};

// Opens a new SYSDBA session on the instance through the "/" logon with an empty password. Each
// call returns a separate session that the caller owns.
std::unique_ptr<Session> sys(Instance &inst)
{
    return inst.logon(QStringLiteral("/"), QString(), Privilege::SysDba);
}

// Builds a new instance under the given SID, creates the scott user, and runs every fixture
// statement in order in one SYSDBA session. The final commit in kFixture makes the six rows
// durable before any test changes them.
std::shared_ptr<Instance> makeFixture(const QString &sid)
{
    InstanceOptions o;
    o.sid = sid;
    auto inst = Instance::create(o);
    auto s = sys(*inst);
    s->execute(QStringLiteral("create user scott identified by tiger"));
    // The fixture statements are plain ASCII C literals, so a Latin-1 conversion reproduces them
    // exactly.
    for (const char *sql : kFixture)
        s->execute(QString::fromLatin1(sql));
    return inst;
}

// Executes the statements in order on the one session. An exception from any statement stops the
// rest and reaches the caller.
void run(Session &s, const QStringList &statements)
{
    for (const QString &sql : statements)
        s.execute(sql);
}

// SQLite rowids of the rows a query's first column names by ROWID, ascending.
QList<qint64> slotsOf(Session &s, const QString &sql)
{
    // Each fetched ROWID text is decoded to get its data object number. That number is then needed
    // to map the text back to the table's SQLite rowid.
    auto st = s.prepare(sql);
    st->execute();
    QList<qint64> out;
    while (st->fetch()) {
        const QString rowid = st->value(0).toText();
        const auto parts = decodeRowid(rowid);
        const auto slot = parts ? sqliteRowidOf(rowid, parts->dataObjNo) : std::nullopt;
        // A row whose ROWID cannot be decoded or mapped makes the whole result the single marker
        // -1, instead of silently dropping that row.
        if (!slot)
            return {-1};
        out << *slot;
    }
    // Sorting makes the result independent of the query's row order, so it can be compared
    // directly with the ascending expected lists such as {3, 5}.
    std::sort(out.begin(), out.end());
    return out;
}

// Counts the freed-row records by querying the SQLite table sys_freed_row directly through the
// session's raw handle, bypassing the server's SQL layer. The result stays -1 if preparing or
// stepping the query fails.
qint64 freedRecords(Session &s)
{
    sqlite3_stmt *st = nullptr;
    qint64 n = -1;
    if (sqlite3_prepare_v2(s.sqlite(), "SELECT count(*) FROM sys_freed_row", -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    // Finalizing a null statement is a no-op in SQLite, so this runs even when prepare failed.
    sqlite3_finalize(st);
    return n;
}

} // namespace

class TestServerRowid : public QObject
{
    Q_OBJECT

private slots:
    void reinsertedRowSlot_data();
    void reinsertedRowSlot();
    void freedRowRecords_data();
    void freedRowRecords();
    void recordsAreCapped();
    void redoNamesTheRestoredRowid();
};

// Each row lists statements to run on the fixture, a probe query for the affected rows, the slots
// the deleted rows held, and whether the probe rows must land exactly in those slots or avoid them
// all.
void TestServerRowid::reinsertedRowSlot_data()
{
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("probe");            // rows to look at afterwards
    QTest::addColumn<QList<qint64>>("oldSlots");   // the slots of the deleted rows
    QTest::addColumn<bool>("restored");            // true: probe rows are exactly in oldSlots; false: in none of them

    // This matches fixture row 2 in all three columns, including the date, so it counts as the
    // same values as the deleted row.
    const QString two = QStringLiteral("insert into scott.t values (2, 'two', "
                                       "to_date('2002-02-02 20:00:00', 'YYYY-MM-DD HH24:MI:SS'))");
    QTest::newRow("same values")
        << QStringList{QStringLiteral("delete from scott.t where n = 2"), two}
        << QStringLiteral("select rowid from scott.t where n = 2") << QList<qint64>{2} << true;
    // The delete is committed first and the re-insert runs later inside a PL/SQL block, yet row 2
    // still returns to slot 2.
    QTest::newRow("same values, later transaction and a block")
        << QStringList{QStringLiteral("delete from scott.t where n = 2"), QStringLiteral("commit"),
                       QStringLiteral("begin ") + two + QStringLiteral("; end;")}
        << QStringLiteral("select rowid from scott.t where n = 2") << QList<qint64>{2} << true;
    // The date is NULL here but was a value in the deleted row, so the values differ and slot 2
    // must not be reused.
    QTest::newRow("different values")
        << QStringList{QStringLiteral("delete from scott.t where n = 2"),
                       QStringLiteral("insert into scott.t values (2, 'two', NULL)")}
        << QStringLiteral("select rowid from scott.t where n = 2") << QList<qint64>{2} << false;
    // Rows 1 to 3 of u take u's slots 1 to 3, and deleting u's row 3 frees u's slot 3. The u row
    // (4, 'four', NULL) matches the deleted t row 4, but that slot belongs to t, so the u row must
    // not land in slot 4.
    QTest::newRow("same values, other table")
        << QStringList{QStringLiteral("create table scott.u (n number(4), s varchar2(10), d date)"),
                       QStringLiteral("delete from scott.t where n = 4"),
                       QStringLiteral("insert into scott.u values (1, 'one', NULL)"),
                       QStringLiteral("insert into scott.u values (2, 'two', NULL)"),
                       QStringLiteral("insert into scott.u values (3, 'three', NULL)"),
                       QStringLiteral("delete from scott.u where n = 3"),
                       QStringLiteral("insert into scott.u values (4, 'four', NULL)")}
        << QStringLiteral("select rowid from scott.u where n = 4") << QList<qint64>{4} << false;
    // Row 6 is the highest: the next insert takes its slot.
    QTest::newRow("slot taken in between")
        << QStringList{QStringLiteral("delete from scott.t where n = 6"),
                       QStringLiteral("insert into scott.t values (9, 'nine', NULL)"),
                       QStringLiteral("insert into scott.t values (6, 'six', NULL)")}
        << QStringLiteral("select rowid from scott.t where n = 6") << QList<qint64>{6} << false;
    // Row 9 first takes slot 6, as in the row above. Deleting row 9 frees slot 6 again, so the
    // re-inserted row 6 can return to it.
    QTest::newRow("slot freed again")
        << QStringList{QStringLiteral("delete from scott.t where n = 6"),
                       QStringLiteral("insert into scott.t values (9, 'nine', NULL)"),
                       QStringLiteral("delete from scott.t where n = 9"),
                       QStringLiteral("insert into scott.t values (6, 'six', NULL)")}
        << QStringLiteral("select rowid from scott.t where n = 6") << QList<qint64>{6} << true;
    // Fixture rows 3 and 5 are both (7, 'dup', NULL) and one delete removes both. A single
    // re-insert must land in slot 5, not slot 3.
    QTest::newRow("identical rows, one back: the most recent slot")
        << QStringList{QStringLiteral("delete from scott.t where n = 7"),
                       QStringLiteral("insert into scott.t values (7, 'dup', NULL)")}
        << QStringLiteral("select rowid from scott.t where n = 7") << QList<qint64>{5} << true;
    // A second identical insert takes the other freed slot, so the two rows fill slots 3 and 5.
    QTest::newRow("identical rows, both back")
        << QStringList{QStringLiteral("delete from scott.t where n = 7"),
                       QStringLiteral("insert into scott.t values (7, 'dup', NULL)"),
                       QStringLiteral("insert into scott.t values (7, 'dup', NULL)")}
        << QStringLiteral("select rowid from scott.t where n = 7") << QList<qint64>{3, 5} << true;
    // The delete frees slots 1, 3, 4 and 5. The three selected rows match the rows from slots 3, 4
    // and 5, while row 1's values are not re-inserted, so slot 1 must not appear.
    QTest::newRow("insert select of several rows")
        << QStringList{QStringLiteral("delete from scott.t where n in (1, 4, 7)"),
                       QStringLiteral("insert into scott.t select 4, 'four', NULL from dual union all "
                                      "select 7, 'dup', NULL from dual union all select 7, 'dup', NULL from dual")}
        << QStringLiteral("select rowid from scott.t where n in (4, 7)") << QList<qint64>{3, 4, 5} << true;
    // A rollback deletes the rows its transaction inserted; undoing it re-creates them.
    QTest::newRow("insert rolled back")
        << QStringList{QStringLiteral("insert into scott.t values (8, 'eight', NULL)"), QStringLiteral("rollback"),
                       QStringLiteral("insert into scott.t values (11, 'eleven', NULL)"),
                       QStringLiteral("insert into scott.t values (12, 'twelve', NULL)"),
                       QStringLiteral("delete from scott.t where n = 11"),
                       QStringLiteral("insert into scott.t values (8, 'eight', NULL)")}
        << QStringLiteral("select rowid from scott.t where n = 8") << QList<qint64>{7} << true;
    // After the truncate, rows 1, 3 and 5 take slots 1, 2 and 3, and deleting row 3 frees slot 2.
    // Row 2 had slot 2 before the truncate, but must not return there, because the truncate
    // discards the old records.
    QTest::newRow("table truncated")
        << QStringList{QStringLiteral("delete from scott.t where n = 2"), QStringLiteral("commit"),
                       QStringLiteral("truncate table scott.t"), QStringLiteral("insert into scott.t values (1, 'one', NULL)"),
                       QStringLiteral("insert into scott.t values (3, 'three', NULL)"),
                       QStringLiteral("insert into scott.t values (5, 'five', NULL)"),
                       QStringLiteral("delete from scott.t where n = 3"), two}
        << QStringLiteral("select rowid from scott.t where n = 2") << QList<qint64>{2} << false;
}

// Runs the changes on a fresh fixture, then checks where the probe rows landed. It also checks
// that each probe row can be looked up again by its own ROWID.
void TestServerRowid::reinsertedRowSlot()
{
    QFETCH(QStringList, changes);
    QFETCH(QString, probe);
    QFETCH(QList<qint64>, oldSlots);
    QFETCH(bool, restored);
    TestEnv env;
    auto inst = makeFixture(QStringLiteral("R"));
    auto s = sys(*inst);
    run(*s, changes);
    const QList<qint64> found = slotsOf(*s, probe);
    // Without this check, the slot-avoidance case would pass vacuously if the probe matched no
    // rows.
    QVERIFY(!found.isEmpty());
    if (restored) {
        QCOMPARE(found, oldSlots);
    } else {
        for (const qint64 slot : found)
            QVERIFY2(!oldSlots.contains(slot), qPrintable(QStringLiteral("row in old slot %1").arg(slot)));
    }
    // Each row is found by its ROWID.
    auto st = s->prepare(probe);
    st->execute();
    while (st->fetch()) {
        const QString rowid = st->value(0).toText();
        // Every probe already ends in a where clause, so appending " and rowid = ..." narrows it
        // to the one row.
        auto byRowid = s->prepare(probe + QStringLiteral(" and rowid = '%1'").arg(rowid));
        byRowid->execute();
        QVERIFY2(byRowid->fetch(), qPrintable(rowid));
        QCOMPARE(byRowid->value(0).toText(), rowid);
    }
}

// Each row lists statements to run and how many freed-row records must remain afterwards.
void TestServerRowid::freedRowRecords_data()
{
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<qint64>("records");

    // Two rows are deleted and committed, so two records remain.
    QTest::newRow("committed delete") << QStringList{QStringLiteral("delete from scott.t where n in (1, 2)"), QStringLiteral("commit")}
                                      << qint64(2);
    // The rollback restores both rows, so no records remain.
    QTest::newRow("rolled-back delete") << QStringList{QStringLiteral("delete from scott.t where n in (1, 2)"), QStringLiteral("rollback")}
                                        << qint64(0);
    // The value 123456 does not fit number(4), so the block fails and its delete of row 1 is
    // undone as well.
    QTest::newRow("failed block") << QStringList{QStringLiteral("begin delete from scott.t where n = 1; "
                                                                "insert into scott.t values (123456, 'x', NULL); end;"),
                                                 QStringLiteral("commit")}
                                  << qint64(0);
    // Two rows are freed and the re-insert of row 4 consumes its record, so one record remains.
    QTest::newRow("used by a re-insert")
        << QStringList{QStringLiteral("delete from scott.t where n in (4, 6)"),
                       QStringLiteral("insert into scott.t values (4, 'four', NULL)"), QStringLiteral("commit")}
        << qint64(1);
    // The truncate, the drop table and the drop user each remove the table's records along with
    // its rows.
    QTest::newRow("truncate") << QStringList{QStringLiteral("delete from scott.t where n = 1"), QStringLiteral("commit"),
                                             QStringLiteral("truncate table scott.t")}
                              << qint64(0);
    QTest::newRow("drop table") << QStringList{QStringLiteral("delete from scott.t where n = 1"), QStringLiteral("commit"),
                                               QStringLiteral("drop table scott.t")}
                                << qint64(0);
    QTest::newRow("drop user") << QStringList{QStringLiteral("delete from scott.t where n = 1"), QStringLiteral("commit"),
                                              QStringLiteral("drop user scott cascade")}
                               << qint64(0);
}

// Each statement runs even if an earlier one fails. Only DbError is swallowed, and any other
// exception still ends the test.
void TestServerRowid::freedRowRecords()
{
    QFETCH(QStringList, changes);
    QFETCH(qint64, records);
    TestEnv env;
    auto inst = makeFixture(QStringLiteral("F"));
    auto s = sys(*inst);
    for (const QString &sql : changes) {
        try {
            s->execute(sql);
        } catch (const DbError &) {
            // The failing block is the point of its row.
        }
    }
    QCOMPARE(freedRecords(*s), records);
}

// Sets the freed-row limit to 300 and then frees 1000 rows. It checks that the record count is cut
// back near the limit and that the newest record survives.
void TestServerRowid::recordsAreCapped()
{
    TestEnv env;
    auto inst = makeFixture(QStringLiteral("C"));
    inst->updateConfig({{QStringLiteral("freedRowLimit"), 300}});
    auto s = sys(*inst);
    for (int i = 100; i < 1100; ++i)
        s->execute(QStringLiteral("insert into scott.t values (%1, 'many', NULL)").arg(i));
    // Row 5000 sits above the 1000 rows, so re-inserting row 1099 cannot simply get its old slot
    // as the next highest rowid. It can only get it from a kept record.
    s->execute(QStringLiteral("insert into scott.t values (5000, 'last', NULL)"));
    // The slot is captured before the delete so it can be compared after the re-insert.
    const QList<qint64> lastSlot = slotsOf(*s, QStringLiteral("select rowid from scott.t where n = 1099"));
    s->execute(QStringLiteral("delete from scott.t where n >= 100 and n < 1100"));
    s->commit();
    const qint64 kept = freedRecords(*s);
    // The count must be at least the limit of 300 and may exceed it by fewer than 256, so 300 to
    // 555 passes.
    QVERIFY2(kept >= 300 && kept < 300 + 256, qPrintable(QString::number(kept)));
    // The newest records stay: the last row deleted can still come back.
    s->execute(QStringLiteral("insert into scott.t values (1099, 'many', NULL)"));
    QCOMPARE(slotsOf(*s, QStringLiteral("select rowid from scott.t where n = 1099")), lastSlot);
}

void TestServerRowid::redoNamesTheRestoredRowid()
{
    TestEnv env;
    auto inst = makeFixture(QStringLiteral("M"));
    auto s = sys(*inst);
    // The ROWID of row 4 is read before any change, giving the slot that the redo records must
    // name.
    const QString oldRowid = [&] {
        auto st = s->prepare(QStringLiteral("select rowid from scott.t where n = 4"));
        st->execute();
        st->fetch();
        return st->value(0).toText();
    }();
    // Records with an SCN at or below this value predate the delete, so they are excluded when the
    // logs are mined from the next SCN.
    const quint64 from = redo::currentScn(*s);
    s->execute(QStringLiteral("delete from scott.t where n = 4"));
    s->execute(QStringLiteral("insert into scott.t select 4, 'four', NULL from dual"));
    s->commit();
    // The switch takes the log holding the delete and insert out of the online set, so the loop
    // below can pick it up.
    redo::switchLogfile(*s);
    int first = 1;
    for (const auto &log : redo::listLogFiles(*s)) {
        // Online logs, logs missing on disk, and logs that end at or before the starting SCN
        // cannot hold the changes and are skipped.
        if (log.online || !log.existsOnDisk || log.nextScn <= from)
            continue;
        QString name = log.path;
        // Doubling each single quote keeps the path a valid SQL string literal inside the
        // add_logfile call.
        name.replace(QLatin1Char('\''), QLatin1String("''"));
        // The first file is added with option 1 and every later file with option 3.
        s->execute(QStringLiteral("begin sys.dbms_logmnr.add_logfile('%1', %2); end;").arg(name).arg(first ? 1 : 3));
        first = 0;
    }
    s->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(startScn => %1, "
                              "Options => sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG); end;")
                   .arg(from + 1));
    auto st = s->prepare(QStringLiteral("select operation, row_id, sql_undo from v$logmnr_contents "
                                        "where seg_owner = 'SCOTT' and seg_name = 'T' order by scn"));
    st->execute();
    QStringList seen;
    while (st->fetch())
        seen << st->value(0).toText() + QLatin1Char(' ') + st->value(1).toText();
    s->execute(QStringLiteral("begin sys.dbms_logmnr.end_logmnr; end;"));
    // Both the DELETE and the INSERT must name the ROWID that row 4 had at the start, which proves
    // the insert-select put the row back into its old slot.
    QCOMPARE(seen, (QStringList{QStringLiteral("DELETE ") + oldRowid, QStringLiteral("INSERT ") + oldRowid}));
}

// Expands to a main() that runs the slots of TestServerRowid without a GUI application object.
QTEST_GUILESS_MAIN(TestServerRowid)
#include "tst_server_rowid.moc"
