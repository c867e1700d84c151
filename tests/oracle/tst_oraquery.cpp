// Queries through OCI against an embedded instance: values, NULLs, dates,
// long texts, lazy array fetch, errors, and the table model.

#include "EmbeddedInstances.h"
#include "EmbeddedUsers.h"
#include "TestEnv.h"

#include "oracle/OraError.h"
#include "oracle/OraFormat.h"
#include "oracle/OraQuery.h"
#include "oracle/OraQueryModel.h"
#include "oracle/OraSession.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace EmbeddedInstances;

class TestOraQuery : public QObject
{
    Q_OBJECT

private:
    TestEnv m_env;
    OraSession m_session;

    // Runs a statement of a fixture; a failure fails the test, not the suite.
    bool Exec(const QString &sql)
    {
        try {
            OraQuery q(&m_session);
            q.SQL().setText(sql);
            q.Execute();
            return true;
        } catch (const EOraError &e) {
            QTest::qFail(qPrintable(sql + QStringLiteral(": ") + e.Message()), __FILE__, __LINE__);
            return false;
        }
    }

    // A query over 10^n rows: the digits table joined with itself.
    QString Rows(int tables) const
    {
        QStringList from;
        for (int i = 0; i < tables; ++i)
            from << QStringLiteral("digits d%1").arg(i);
        return QStringLiteral("select d0.n from ") + from.join(QStringLiteral(", "));
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(Create(m_env, QStringLiteral("QRY"), {}, &error), qPrintable(error));
        AddTestUsers(QStringLiteral("QRY"));
        m_session.Username = kScottUser;
        m_session.Password = kScottPassword;
        m_session.Server = QStringLiteral("QRY");
        m_session.HomeName = QStringLiteral("Embedded");
        m_session.setConnected(true);
        Exec(QStringLiteral("create table digits (n number)"));
        for (int i = 0; i < 10; ++i)
            Exec(QStringLiteral("insert into digits values (%1)").arg(i));
        Exec(QStringLiteral("create table vals (id number, name varchar2(4000), born date, note varchar2(20))"));
    }

    void sqlText()
    {
        OraQuery q(&m_session);
        q.SQL().setText(QStringLiteral("select n\r\nfrom digits"));
        QCOMPARE(q.SQL().Count(), 2);
        q.SQL().Add(QStringLiteral("where n < 3"));
        // The text goes to the server as given: a CR stays where it was.
        QCOMPARE(q.SQL().Text(), QStringLiteral("select n\r\nfrom digits\nwhere n < 3"));
        q.Open();
        QCOMPARE(q.RecordCount(), 3);
        // So a value's own line breaks, whatever they are, come back unchanged.
        q.SQL().setText(QStringLiteral("select 'a\r\nb\rc\nd' from dual"));
        q.Open();
        QCOMPARE(q.Fields(0).AsString(), QStringLiteral("a\r\nb\rc\nd"));
        // A new text closes the open result; the query opens again.
        q.SQL().setText(QStringLiteral("select n from digits where n = 7"));
        QVERIFY(!q.Active());
        q.Open();
        QCOMPARE(q.Fields(0).AsInteger(), 7);
    }

    void valuesAndNulls()
    {
        QVERIFY(Exec(QStringLiteral("delete from vals")));
        Exec(QStringLiteral("insert into vals values (1, 'first', to_date('05.03.2024 14:07:09', 'DD.MM.YYYY HH24:MI:SS'), null)"));
        Exec(QStringLiteral("insert into vals values (2, null, null, 'x')"));
        OraQuery q(&m_session);
        q.SQL().setText(QStringLiteral("select id, name, born, note from vals order by id"));
        q.Open();
        QCOMPARE(q.FieldCount(), 4);
        QCOMPARE(q.Fields(1).Name(), QStringLiteral("NAME"));
        QCOMPARE(q.Fields(2).DataType(), OraFieldType::Date);
        QCOMPARE(q.Fields(0).AsInteger(), 1);
        QCOMPARE(q.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("first"));
        const QDateTime born(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
        QCOMPARE(q.Fields(2).AsDateTime(), born);
        QCOMPARE(q.Fields(2).AsString(), FormatDateTime(born));
        QVERIFY(q.Fields(3).IsNull());
        QCOMPARE(q.Fields(3).AsString(), QString());
        q.Next();
        QVERIFY(!q.Eof());
        QVERIFY(q.Fields(1).IsNull());
        QCOMPARE(q.Fields(1).AsString(), QString());
        QCOMPARE(q.Fields(2).AsString(), QString());
        QVERIFY(!q.Fields(2).AsDateTime().isValid());
        QCOMPARE(q.Fields(3).AsString(), QStringLiteral("x"));
        q.Next();
        QVERIFY(q.Eof());
        q.First();
        QCOMPARE(q.Fields(0).AsInteger(), 1);
        // A date read again follows a change of locale.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(q.Fields(2).AsString(), QStringLiteral("05.03.2024 14:07:09"));
        QLocale::setDefault(before);
        QCOMPARE(q.Fields(2).AsString(), FormatDateTime(born));
        QVERIFY(m_session.Warnings().isEmpty());
    }

    // A full VARCHAR2(4000), the width of SQL_REDO and SQL_UNDO, of ASCII and
    // of characters taking two and three bytes: nothing may be cut.
    void longText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("4000 ASCII") << QString(4000, QLatin1Char('x'));
        QTest::newRow("4000 bytes, 3-byte characters") << QString(1333, QChar(0x20AC)) + QLatin1Char('x');
        QTest::newRow("4000 bytes, 2-byte characters") << QString(2000, QChar(0xE9));
    }
    void longText()
    {
        QFETCH(QString, text);
        QCOMPARE(text.toUtf8().size(), 4000);
        QVERIFY(Exec(QStringLiteral("delete from vals")));
        QVERIFY(Exec(QStringLiteral("insert into vals (id, name) values (3, '%1')").arg(text)));
        OraQuery q(&m_session);
        q.SQL().setText(QStringLiteral("select name from vals"));
        q.Open();
        QCOMPARE(q.Fields(0).AsString().size(), text.size());
        QCOMPARE(q.Fields(0).AsString(), text);
        QVERIFY(m_session.Warnings().isEmpty());
    }

    // A CLOB is read whole through LOB locators, well past the 64 KB a
    // 16-bit define length can tell; RAW shows as hexadecimal text. Neither
    // goes through a text define, which Oracle's own library refuses.
    void lobsAndRawByTheirTypes()
    {
        const QString text = QString(40000, QChar(0x20AC)) + QString(30000, QLatin1Char('y')) + QStringLiteral("end");
        QVERIFY(Exec(QStringLiteral("create table lobs (c clob, r raw(4))")));
        QVERIFY(Exec(QStringLiteral("insert into lobs values ('%1', hextoraw('00FF10A0'))").arg(text)));
        QVERIFY(Exec(QStringLiteral("insert into lobs values (null, null)")));
        const qsizetype before = m_session.Warnings().size();
        m_session.TakeWarnings();
        OraQuery q(&m_session);
        q.SQL().setText(QStringLiteral("select c, r from lobs order by c"));
        q.Open();
        QCOMPARE(q.Fields(0).DataType(), OraFieldType::Lob);
        QCOMPARE(q.Fields(1).DataType(), OraFieldType::Raw);
        QCOMPARE(q.Fields(0).AsString().size(), text.size());
        QCOMPARE(q.Fields(0).AsString(), text);
        QCOMPARE(q.Fields(1).AsString(), QStringLiteral("00FF10A0"));
        q.Next();
        QVERIFY(q.Fields(0).IsNull());
        QVERIFY(q.Fields(1).IsNull());
        QCOMPARE(m_session.Warnings().size(), before);
        // Taken once, for a window to show; the full list stays.
        m_session.ReportWarning(QStringLiteral("ORA-28002: the password will expire within 7 days"));
        QCOMPARE(m_session.TakeWarnings(), QStringList{QStringLiteral("ORA-28002: the password will expire within 7 days")});
        QVERIFY(m_session.TakeWarnings().isEmpty());
        QCOMPARE(m_session.Warnings().size(), before + 1);
    }

    void emptyResult()
    {
        OraQuery q(&m_session);
        q.SQL().setText(QStringLiteral("select n from digits where n > 100"));
        q.Open();
        QVERIFY(q.Active());
        QVERIFY(q.Eof());
        QCOMPARE(q.RecordCount(), 0);
        QCOMPARE(q.Fields(0).AsString(), QString());
    }

    // Opening costs one batch; rows come as they are asked for, and the
    // last, partial batch arrives with the end of the result.
    void lazyFetch_data()
    {
        QTest::addColumn<int>("tables");
        QTest::addColumn<int>("fetchRows");
        QTest::addColumn<int>("total");
        QTest::newRow("exact batches") << 2 << 10 << 100;
        QTest::newRow("final partial batch") << 2 << 30 << 100;
        QTest::newRow("ten thousand rows") << 4 << 50 << 10000;
    }
    void lazyFetch()
    {
        QFETCH(int, tables);
        QFETCH(int, fetchRows);
        QFETCH(int, total);
        OraQuery q(&m_session);
        q.setFetchRows(fetchRows);
        q.SQL().setText(Rows(tables));
        q.Open();
        QCOMPARE(q.FetchCalls(), 1);
        QCOMPARE(q.FetchedCount(), fetchRows);
        QVERIFY(!q.FetchedAll());
        for (int i = 0; i < fetchRows; ++i)
            q.Next();
        QCOMPARE(q.FetchCalls(), 2);
        QCOMPARE(q.FetchedCount(), 2 * fetchRows);
        int seen = 0;
        for (q.First(); !q.Eof(); q.Next())
            ++seen;
        QCOMPARE(seen, total);
        QVERIFY(q.FetchedAll());
        // Batches needed: the first few of fetchRows, then the walk's wider
        // ones, the last of which reports the end.
        const int first = OraQuery::kWalkAfterFetches * fetchRows;
        QCOMPARE(q.FetchCalls(), OraQuery::kWalkAfterFetches + (total - first) / OraQuery::kWalkBatchRows + 1);
        QCOMPARE(q.RecordCount(), total);
    }

    // A grid over a long result keeps a window of rows; rows let go come
    // back, the same and in order, when asked for; a walk forward keeps one
    // batch.
    void keptRowsComeBackInOrder()
    {
        const QString sql = QStringLiteral("select d0.n + 10 * d1.n + 100 * d2.n + 1000 * d3.n k, "
                                           "'row ' || d0.n || d1.n || d2.n || d3.n t "
                                           "from digits d3, digits d2, digits d1, digits d0");
        constexpr int total = 10000;
        constexpr int kept = 2000;
        // A walk's batches are wider than the window's rows: a block is
        // kept or let go whole.
        constexpr int bound = kept + OraQuery::kWalkBatchRows;
        QStringList all;
        {
            OraQuery whole(&m_session);
            whole.SQL().setText(sql);
            whole.Open();
            for (; !whole.Eof(); whole.Next())
                all << whole.Fields(0).AsString() + QLatin1Char('/') + whole.Fields(1).AsString();
        }
        QCOMPARE(all.size(), total);
        const auto row = [](OraQuery &q, int r) { return q.Text(r, 0) + QLatin1Char('/') + q.Text(r, 1); };

        OraQuery q(&m_session);
        q.setFetchRows(50);
        q.setKeptRows(kept);
        q.SQL().setText(sql);
        OraQueryModel model;
        model.setDataSet(&q);
        q.Open();
        QCOMPARE(q.RecordCount(), total);
        int held = 0;
        for (int r = 0; r < total; ++r)
            held += q.Held(r) ? 1 : 0;
        QVERIFY2(held <= bound, qPrintable(QString::number(held)));
        QVERIFY(!q.Held(0) && q.Held(total - 1));
        QCOMPARE(row(q, total - 1), all[total - 1]);

        // The view asks for rows let go: blank at first, theirs once the
        // refill the model asked for has run.
        QSignalSpy refilled(&q, &OraQuery::RowsRefilled);
        QVERIFY(!model.data(model.index(10, 0)).isValid());
        model.data(model.index(4600, 1));
        QTRY_COMPARE_WITH_TIMEOUT(refilled.size(), 1, 10000);
        for (int r : {10, 0, 49, 50, 99, 300, 4600})
            QCOMPARE(row(q, r), all[r]);
        QCOMPARE(model.data(model.index(4600, 1)).toString(), all[4600].section(QLatin1Char('/'), 1));
        // Still bounded after the refill.
        held = 0;
        for (int r = 0; r < total; ++r)
            held += q.Held(r) ? 1 : 0;
        QVERIFY2(held <= 4600 + bound, qPrintable(QString::number(held)));
        QVERIFY(!q.Held(total - 1));

        OraQuery walk(&m_session);
        walk.setFetchRows(50);
        walk.setForwardOnly(true);
        walk.SQL().setText(sql);
        walk.Open();
        QStringList walked;
        for (; !walk.Eof(); walk.Next()) {
            walked << row(walk, walk.RecNo());
            // Only the current batch is kept.
            QVERIFY(!walk.Held(walk.RecNo() - OraQuery::kWalkBatchRows - 60));
        }
        QCOMPARE(walked, all);
    }

    // Rows read again that differ from those let go are refused: a grid
    // never shows one result's rows under another's.
    void refillRefusesAChangedResult()
    {
        QVERIFY(Exec(QStringLiteral("create table moving (n number)")));
        for (int i = 0; i < 300; ++i)
            QVERIFY(Exec(QStringLiteral("insert into moving values (%1)").arg(i)));
        OraQuery q(&m_session);
        q.setFetchRows(20);
        q.setKeptRows(40);
        q.SQL().setText(QStringLiteral("select n from moving"));
        OraQueryModel model;
        model.setDataSet(&q);
        QSignalSpy failed(&model, &OraQueryModel::FetchFailed);
        q.Open();
        q.RecordCount();
        QVERIFY(!q.Held(5));
        QVERIFY(Exec(QStringLiteral("update moving set n = n + 1000 where n < 20")));
        QVERIFY_THROWS_EXCEPTION(EOraError, q.RefillRows(5, 5));
        QVERIFY(!q.Held(5));
        model.data(model.index(5, 0));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        QVERIFY2(failed.first().first().toString().contains(QLatin1String("changed")),
                 qPrintable(failed.first().first().toString()));
        QVERIFY(Exec(QStringLiteral("drop table moving")));
    }

    // A walk that never goes back keeps the batch of its current row only,
    // and reads every row as a keeping walk does.
    void forwardOnlyWalkLetsBatchesGo()
    {
        OraQuery kept(&m_session);
        kept.setFetchRows(30);
        kept.SQL().setText(Rows(2) + QStringLiteral(", digits x order by 1"));
        kept.Open();
        OraQuery walk(&m_session);
        walk.setFetchRows(30);
        walk.setForwardOnly(true);
        walk.SQL().setText(kept.SQL().Text());
        walk.Open();
        int rows = 0;
        for (; !walk.Eof(); walk.Next(), kept.Next(), ++rows) {
            QVERIFY(!kept.Eof());
            QCOMPARE(walk.Fields(0).AsString(), kept.Fields(0).AsString());
            // The rows before the current batch are gone; the batch is not.
            // The walk's first batches hold 30 rows, the rest one wide one.
            const int narrow = OraQuery::kWalkAfterFetches * 30;
            const int batchStart = walk.RecNo() < narrow ? walk.RecNo() / 30 * 30 : narrow;
            QVERIFY(!walk.Bytes(walk.RecNo(), 0).isEmpty());
            QVERIFY(!walk.Bytes(batchStart, 0).isEmpty());
            if (batchStart > 0)
                QVERIFY(walk.Bytes(batchStart - 1, 0).isEmpty());
        }
        QVERIFY(kept.Eof());
        QCOMPARE(rows, 1000);
        QVERIFY_THROWS_EXCEPTION(EOraError, walk.First());
        QVERIFY(!kept.Bytes(0, 0).isEmpty());
    }

    void recordCountFetchesToTheEnd()
    {
        OraQuery q(&m_session);
        q.setFetchRows(100);
        q.SQL().setText(Rows(3));
        q.Open();
        QCOMPARE(q.FetchedCount(), 100);
        QCOMPARE(q.RecordCount(), 1000);
        QVERIFY(q.FetchedAll());
        QCOMPARE(q.RecNo(), 0);
    }

    void executeCommits()
    {
        OraQuery q(&m_session);
        q.SQL().setText(QStringLiteral("update digits set n = n where n < 4"));
        q.Execute();
        QCOMPARE(q.RowsAffected(), 4);
        QVERIFY(!q.Active());
        Exec(QStringLiteral("insert into vals (id, note) values (42, 'committed')"));
        OraSession other;
        other.Username = kScottUser;
        other.Password = kScottPassword;
        other.Server = QStringLiteral("QRY");
        other.HomeName = QStringLiteral("Embedded");
        other.setConnected(true);
        OraQuery seen(&other);
        seen.SQL().setText(QStringLiteral("select note from vals where id = 42"));
        seen.Open();
        QCOMPARE(seen.Fields(0).AsString(), QStringLiteral("committed"));
    }

    void errors_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("minLines");
        QTest::newRow("vanished view") << "select * from no_such_view" << 942 << 1;
        QTest::newRow("bad column") << "select nonsense from digits" << 904 << 1;
        QTest::newRow("block with a stack") << "begin sys.dbms_logmnr.end_logmnr; end;" << 1307 << 2;
    }
    void errors()
    {
        QFETCH(QString, sql);
        QFETCH(int, code);
        QFETCH(int, minLines);
        OraQuery q(&m_session);
        q.SQL().setText(sql);
        bool failed = false;
        try {
            q.Execute();
        } catch (const EOraError &e) {
            failed = true;
            QCOMPARE(e.ErrorCode(), code);
            QVERIFY2(e.Lines().size() >= minLines, qPrintable(e.Message()));
            for (const QString &line : e.Lines())
                QVERIFY2(line.startsWith(QStringLiteral("ORA-")) || line.startsWith(QStringLiteral("PLS-")),
                         qPrintable(line));
        }
        QVERIFY2(failed, "the statement ran");
        q.Close();
        // The session is still usable after the error.
        q.SQL().setText(QStringLiteral("select count(*) from digits"));
        q.Open();
        QCOMPARE(q.Fields(0).AsInteger(), 10);
    }

    void fieldErrors()
    {
        OraQuery q(&m_session);
        q.SQL().setText(QStringLiteral("select n from digits"));
        q.Open();
        try {
            q.FieldByName(QStringLiteral("SQL_UNDO"));
            QFAIL("unknown field found");
        } catch (const EOraError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Field 'SQL_UNDO' not found"));
        }
        QVERIFY_THROWS_EXCEPTION(EOraError, q.Fields(1));
        QCOMPARE(q.FindField(QStringLiteral("nope")), nullptr);
    }

    void model()
    {
        OraQuery q(&m_session);
        q.setFetchRows(25);
        q.SQL().setText(Rows(3));
        OraQueryModel model;
        model.setDataSet(&q);
        QCOMPARE(model.rowCount(), 0);
        q.Open();
        QCOMPARE(model.columnCount(), 1);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("N"));
        QCOMPARE(model.rowCount(), 25);
        QVERIFY(model.canFetchMore(QModelIndex()));
        model.fetchMore(QModelIndex());
        QCOMPARE(model.rowCount(), 50);
        QCOMPARE(q.FetchCalls(), 2);
        QCOMPARE(model.data(model.index(0, 0)).toString(), q.Text(0, 0));
        q.RecordCount();
        QCOMPARE(model.rowCount(), 1000);
        QVERIFY(!model.canFetchMore(QModelIndex()));
        q.Close();
        QCOMPARE(model.rowCount(), 0);
    }

    // Qt's own checker follows the model through opening, fetching (it
    // fetches more itself), reopening, closing and the query's end.
    void modelConsistency()
    {
        OraQueryModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto q = std::make_unique<OraQuery>(&m_session);
        q->setFetchRows(10);
        q->SQL().setText(Rows(2));
        model.setDataSet(q.get());
        q->Open();
        while (model.canFetchMore(QModelIndex()))
            model.fetchMore(QModelIndex());
        QCOMPARE(model.rowCount(), 100);
        q->Open();
        q->Next();
        q->Close();
        q->Open();
        q.reset();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.DataSet(), nullptr);
    }

    // While display is suspended a bound view hears nothing; on resume it
    // catches up in one step.
    void suspendedDisplay()
    {
        OraQuery q(&m_session);
        q.setFetchRows(10);
        q.SQL().setText(Rows(2));
        q.Open();
        OraQueryModel model;
        model.setDataSet(&q);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy current(&q, &OraQuery::CurrentRowChanged);
        q.DisableControls();
        for (q.First(); !q.Eof(); q.Next()) {
        }
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(current.count(), 0);
        QCOMPARE(model.rowCount(), 10);
        q.EnableControls();
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(current.count(), 1);
        QCOMPARE(model.rowCount(), 100);
    }

    // Reopened with fewer columns while the display is suspended: the model
    // still shows the old columns until EnableControls, and a view asking
    // for them meanwhile gets nothing instead of an exception.
    void suspendedReopenWithFewerColumns()
    {
        OraQuery q(&m_session);
        q.SQL().setText(QStringLiteral("select n, n * 2 as twice, n * 3 as thrice from digits"));
        q.Open();
        OraQueryModel model;
        model.setDataSet(&q);
        QCOMPARE(model.columnCount(), 3);
        q.DisableControls();
        q.SQL().setText(QStringLiteral("select n from digits"));
        q.Open();
        QCOMPARE(model.columnCount(), 3);
        for (int column = 1; column < 3; ++column) {
            QVERIFY(model.headerData(column, Qt::Horizontal).isNull());
            QVERIFY(model.data(model.index(0, column), Qt::TextAlignmentRole).isNull());
            QVERIFY(model.data(model.index(0, column)).toString().isEmpty());
        }
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("N"));
        q.EnableControls();
        QCOMPARE(model.columnCount(), 1);
        QCOMPARE(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignRight | Qt::AlignVCenter));
    }

    void queryWithoutSession()
    {
        OraQuery q;
        q.SQL().setText(QStringLiteral("select 1 from dual"));
        QVERIFY_THROWS_EXCEPTION(EOraError, q.Open());
        QVERIFY(q.Eof());
    }
};

QTEST_GUILESS_MAIN(TestOraQuery)
#include "tst_oraquery.moc"
