// The embedded server's OCI library called the way any OCI client calls it:
// return codes, error records, attribute widths, describe, defines with
// indicators, lengths and column codes, array fetch and versions.

#include "EmbeddedInstances.h"
#include "EmbeddedUsers.h"
#include "TestEnv.h"

#include "oracle/OciLibrary.h"

#include <QtTest/QtTest>

#include <cstring>
#include <vector>

using namespace EmbeddedInstances;

class TestOciEmbedded : public QObject
{
    Q_OBJECT

private:
    // Handed to Create in initTestCase to build the embedded instance.
    TestEnv m_env;
    // Every handle below is allocated under m_envh in initTestCase and freed with it in
    // cleanupTestCase; the slots share this one session.
    std::shared_ptr<OciLibrary> m_lib;
    OCIEnv *m_envh = nullptr;
    OCIError *m_err = nullptr;
    OCIServer *m_srv = nullptr;
    OCISvcCtx *m_svc = nullptr;
    OCISession *m_ses = nullptr;

    // Allocates a handle of the given type under m_envh. It gives nullptr on any return code other
    // than OCI_SUCCESS, so the caller can check all handles at once.
    template <typename H>
    H *Alloc(ub4 type)
    {
        void *h = nullptr;
        if (m_lib->OCIHandleAlloc(m_envh, &h, type, 0, nullptr) != OCI_SUCCESS)
            return nullptr;
        return static_cast<H *>(h);
    }

    // Reads error record 1 from m_err. If that call fails, the result is an empty string and *code
    // is left untouched. The zeroed buffer keeps the text terminated.
    QString ErrorText(int *code = nullptr)
    {
        sb4 c = 0;
        OraText buf[2048] = {0};
        if (m_lib->OCIErrorGet(m_err, 1, nullptr, &c, buf, sizeof buf, OCI_HTYPE_ERROR) != OCI_SUCCESS)
            return QString();
        if (code)
            *code = c;
        return QString::fromUtf8(reinterpret_cast<const char *>(buf));
    }

    // Uses no statement cache key and native syntax. It gives nullptr on failure, with the reason
    // left in m_err for ErrorText.
    OCIStmt *Prepare(const QByteArray &sql)
    {
        OCIStmt *stmt = nullptr;
        const sword rc = m_lib->OCIStmtPrepare2(m_svc, &stmt, m_err, reinterpret_cast<const OraText *>(sql.constData()),
                                                ub4(sql.size()), nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT);
        return rc == OCI_SUCCESS ? stmt : nullptr;
    }

    // Each statement from Prepare is passed here once; the result code is not checked.
    void Release(OCIStmt *stmt) { m_lib->OCIStmtRelease(stmt, m_err, nullptr, 0, OCI_DEFAULT); }

    // For a statement that is not a query, iters is the number of executions, and a successful run
    // commits. The execute code is returned; Release does not change it.
    sword Run(const QByteArray &sql, ub4 iters = 1)
    {
        OCIStmt *stmt = Prepare(sql);
        if (!stmt)
            return OCI_ERROR;
        const sword rc = m_lib->OCIStmtExecute(m_svc, stmt, m_err, iters, 0, nullptr, nullptr, OCI_COMMIT_ON_SUCCESS);
        Release(stmt);
        return rc;
    }

    // The first column of the first row of a query as an integer, -1 on failure.
    int Scalar(const QByteArray &sql)
    {
        OCIStmt *stmt = Prepare(sql);
        if (!stmt)
            return -1;
        // The -1 preset is also the result when the value is NULL, since the indicator is then
        // non-zero; a stored -1 cannot be told apart.
        sb4 value = -1;
        sb2 indicator = 0;
        OCIDefine *define = nullptr;
        // Executing with 0 iterations only opens the query. The define follows, and the fetch
        // pulls one row into value. && stops at the first failing call.
        const bool ok = m_lib->OCIStmtExecute(m_svc, stmt, m_err, 0, 0, nullptr, nullptr, OCI_DEFAULT) == OCI_SUCCESS
            && m_lib->OCIDefineByPos(stmt, &define, m_err, 1, &value, sizeof value, SQLT_INT, &indicator, nullptr,
                                     nullptr, OCI_DEFAULT) == OCI_SUCCESS
            && m_lib->OCIStmtFetch2(stmt, m_err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT) == OCI_SUCCESS;
        Release(stmt);
        return ok && indicator == 0 ? int(value) : -1;
    }

    // Runs a statement without committing it.
    sword RunUncommitted(const QByteArray &sql)
    {
        // OCI_DEFAULT leaves the change open in the session, so a later Scalar on the same service
        // context already sees it.
        OCIStmt *stmt = Prepare(sql);
        if (!stmt)
            return OCI_ERROR;
        const sword rc = m_lib->OCIStmtExecute(m_svc, stmt, m_err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
        Release(stmt);
        return rc;
    }

private slots:
    // The setup follows the order OCI needs: environment, handles, attach by link name, server on
    // the service context, credentials on the session, begin the session, session on the service
    // context. It then builds table t with ids 1 to 7.
    void initTestCase()
    {
        QString error;
        QVERIFY2(Create(m_env, QStringLiteral("OCI"), {QStringLiteral("11.2.0.4.0"), QString()}, &error), qPrintable(error));
        AddTestUsers(QStringLiteral("OCI"));
        // The "Embedded" home selects the embedded server's library.
        m_lib = OciLibrary::ForHome(QStringLiteral("Embedded"));
        // AL32UTF8 is used for both character sets, so text cells come back as UTF-8 bytes, as the
        // multibyte row of textCells expects.
        QCOMPARE(m_lib->OCIEnvNlsCreate(&m_envh, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                        kOciCharsetAL32UTF8, kOciCharsetAL32UTF8),
                 OCI_SUCCESS);
        m_err = Alloc<OCIError>(OCI_HTYPE_ERROR);
        m_srv = Alloc<OCIServer>(OCI_HTYPE_SERVER);
        m_svc = Alloc<OCISvcCtx>(OCI_HTYPE_SVCCTX);
        m_ses = Alloc<OCISession>(OCI_HTYPE_SESSION);
        QVERIFY(m_err && m_srv && m_svc && m_ses);
        const QByteArray link("OCI");
        // The link name is the instance created above.
        QCOMPARE(m_lib->OCIServerAttach(m_srv, m_err, reinterpret_cast<const OraText *>(link.data()), sb4(link.size()), OCI_DEFAULT), OCI_SUCCESS);
        QCOMPARE(m_lib->OCIAttrSet(m_svc, OCI_HTYPE_SVCCTX, m_srv, 0, OCI_ATTR_SERVER, m_err), OCI_SUCCESS);
        QByteArray user = kScottUser.toUtf8(), pass = kScottPassword.toUtf8();
        QCOMPARE(m_lib->OCIAttrSet(m_ses, OCI_HTYPE_SESSION, user.data(), ub4(user.size()), OCI_ATTR_USERNAME, m_err), OCI_SUCCESS);
        QCOMPARE(m_lib->OCIAttrSet(m_ses, OCI_HTYPE_SESSION, pass.data(), ub4(pass.size()), OCI_ATTR_PASSWORD, m_err), OCI_SUCCESS);
        QCOMPARE(m_lib->OCISessionBegin(m_svc, m_err, m_ses, OCI_CRED_RDBMS, OCI_DEFAULT), OCI_SUCCESS);
        QCOMPARE(m_lib->OCIAttrSet(m_svc, OCI_HTYPE_SVCCTX, m_ses, 0, OCI_ATTR_SESSION, m_err), OCI_SUCCESS);
        QCOMPARE(Run("create table t (id number(5), name varchar2(10), d date)"), OCI_SUCCESS);
        // %1 appears twice, so row i has day i (row 4 is 2024-03-04 14:07:09). Row 3 gets a NULL
        // name and every other row gets 'name<i>'.
        for (int i = 1; i <= 7; ++i)
            QCOMPARE(Run(QStringLiteral("insert into t values (%1, %2, to_date('2024-03-0%1 14:07:09', 'YYYY-MM-DD HH24:MI:SS'))")
                             .arg(i).arg(i == 3 ? QStringLiteral("null") : QStringLiteral("'name%1'").arg(i)).toUtf8()),
                     OCI_SUCCESS);
    }

    void cleanupTestCase()
    {
        // If setup stopped before the environment existed, there is nothing to free.
        if (!m_lib || !m_envh)
            return;
        // The session is ended before the server is detached.
        m_lib->OCISessionEnd(m_svc, m_err, m_ses, OCI_DEFAULT);
        m_lib->OCIServerDetach(m_srv, m_err, OCI_DEFAULT);
        // Freeing the environment frees every handle under it.
        QCOMPARE(m_lib->OCIHandleFree(m_envh, OCI_HTYPE_ENV), OCI_SUCCESS);
    }

    // A null environment is refused. The error handle freed under the wrong type in the next call
    // stays usable, since later slots keep using m_err.
    void invalidHandles()
    {
        QCOMPARE(m_lib->OCIHandleAlloc(nullptr, nullptr, OCI_HTYPE_ERROR, 0, nullptr), OCI_INVALID_HANDLE);
        // A handle of another type is no handle of the asked type.
        QCOMPARE(m_lib->OCIHandleFree(m_err, OCI_HTYPE_SERVER), OCI_INVALID_HANDLE);
        sb4 code = 0;
        OraText buf[16];
        // The server handle is passed where an error handle is claimed.
        QCOMPARE(m_lib->OCIErrorGet(m_srv, 1, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR), OCI_INVALID_HANDLE);
    }

    // Work done without OCI_COMMIT_ON_SUCCESS is undone by OCITransRollback
    // and kept by OCITransCommit; a service context that is none is refused.
    void transactionCalls()
    {
        // Id 100 is not among the seven setup rows, so the count starts at 0.
        const QByteArray count("select count(*) from t where id = 100");
        QCOMPARE(Scalar(count), 0);
        QCOMPARE(RunUncommitted("insert into t values (100, 'tx', null)"), OCI_SUCCESS);
        QCOMPARE(Scalar(count), 1);
        QCOMPARE(m_lib->OCITransRollback(m_svc, m_err, OCI_DEFAULT), OCI_SUCCESS);
        QCOMPARE(Scalar(count), 0);
        QCOMPARE(RunUncommitted("insert into t values (100, 'tx', null)"), OCI_SUCCESS);
        QCOMPARE(m_lib->OCITransCommit(m_svc, m_err, OCI_DEFAULT), OCI_SUCCESS);
        // After the commit there is nothing left to undo, so the row stays.
        QCOMPARE(m_lib->OCITransRollback(m_svc, m_err, OCI_DEFAULT), OCI_SUCCESS);
        QCOMPARE(Scalar(count), 1);
        // Run commits the delete, so t is back to 7 rows for arrayFetch and the rest.
        QCOMPARE(Run("delete from t where id = 100"), OCI_SUCCESS);
        QCOMPARE(Scalar(count), 0);
        // All three calls take (service context, error, mode). m_err cast to a service context is
        // a handle of the wrong type.
        for (auto call : {m_lib->OCITransCommit, m_lib->OCITransRollback, m_lib->OCIPing})
            QCOMPARE(call(reinterpret_cast<OCISvcCtx *>(m_err), m_err, OCI_DEFAULT), OCI_INVALID_HANDLE);
    }

    // Zero iterations is valid only for a query; for an insert it is ORA-24333, and row 99 is
    // never inserted.
    void zeroIterationsForNonQuery()
    {
        QCOMPARE(Run("insert into t values (99, 'x', null)", 0), OCI_ERROR);
        int code = 0;
        QVERIFY(ErrorText(&code).startsWith(QStringLiteral("ORA-24333")));
        QCOMPARE(code, 24333);
        // Only one record: the next one is not there.
        sb4 c = 0;
        OraText buf[64];
        QCOMPARE(m_lib->OCIErrorGet(m_err, 2, nullptr, &c, buf, sizeof buf, OCI_HTYPE_ERROR), OCI_NO_DATA);
    }

    // "ORA-00942" is 9 bytes, so a 10-byte buffer holds it plus the terminator. The 'Z' fill shows
    // byte 9 being written as 0, and everything after the code is cut off.
    void errorTextFitsTheBuffer()
    {
        QCOMPARE(Run("select * from no_such_table"), OCI_ERROR);
        sb4 code = 0;
        OraText buf[10];
        std::memset(buf, 'Z', sizeof buf);
        QCOMPARE(m_lib->OCIErrorGet(m_err, 1, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR), OCI_SUCCESS);
        QCOMPARE(code, 942);
        QCOMPARE(buf[9], OraText(0));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buf)), QByteArray("ORA-00942"));
    }

    // Attributes are written with their own width and not one byte more.
    void describeWidths()
    {
        // The same query as in arrayFetch: id, then name varchar2(10), then d.
        OCIStmt *stmt = Prepare("select id, name, d from t order by id");
        QVERIFY(stmt);
        // The all-ones preset shows the width. Only the low 2 bytes are written, so 0xFFFF stays
        // in the upper half and the expected value is 0xFFFF0000 | OCI_STMT_SELECT.
        ub4 type = 0xFFFFFFFF;
        QCOMPARE(m_lib->OCIAttrGet(stmt, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, m_err), OCI_SUCCESS);
        QCOMPARE(type, 0xFFFF0000u | OCI_STMT_SELECT);
        QCOMPARE(m_lib->OCIStmtExecute(m_svc, stmt, m_err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
        ub4 count = 0;
        // The parameter count fills all 4 bytes, so a zero preset is enough.
        QCOMPARE(m_lib->OCIAttrGet(stmt, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_PARAM_COUNT, m_err), OCI_SUCCESS);
        QCOMPARE(count, 3u);
        void *param = nullptr;
        // Position 2 is the name column.
        QCOMPARE(m_lib->OCIParamGet(stmt, OCI_HTYPE_STMT, m_err, &param, 2), OCI_SUCCESS);
        ub4 size = 0xFFFFFFFF;
        QCOMPARE(m_lib->OCIAttrGet(param, OCI_DTYPE_PARAM, &size, nullptr, OCI_ATTR_DATA_SIZE, m_err), OCI_SUCCESS);
        // The data size is written as 2 bytes: 10 gives 0xFFFF000A.
        QCOMPARE(size, 0xFFFF0000u | 10u);
        ub4 dataType = 0xFFFFFFFF;
        QCOMPARE(m_lib->OCIAttrGet(param, OCI_DTYPE_PARAM, &dataType, nullptr, OCI_ATTR_DATA_TYPE, m_err), OCI_SUCCESS);
        // A varchar2 column is described as SQLT_CHR, also written as 2 bytes.
        QCOMPARE(dataType, 0xFFFF0000u | SQLT_CHR);
        OraText *name = nullptr;
        ub4 nameLen = 0;
        // The name comes back as a pointer plus a length, so the comparison is built from nameLen.
        QCOMPARE(m_lib->OCIAttrGet(param, OCI_DTYPE_PARAM, &name, &nameLen, OCI_ATTR_NAME, m_err), OCI_SUCCESS);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(name), int(nameLen)), QByteArray("NAME"));
        QCOMPARE(m_lib->OCIDescriptorFree(param, OCI_DTYPE_PARAM), OCI_SUCCESS);
        // The query has 3 columns, so position 4 is an error.
        QCOMPARE(m_lib->OCIParamGet(stmt, OCI_HTYPE_STMT, m_err, &param, 4), OCI_ERROR);
        Release(stmt);
    }

    // Array fetch: indicators, lengths, column codes, truncation with
    // OCI_SUCCESS_WITH_INFO, and the last rows arriving with OCI_NO_DATA.
    void arrayFetch()
    {
        OCIStmt *stmt = Prepare("select id, name, d from t order by id");
        QVERIFY(stmt);
        QCOMPARE(m_lib->OCIStmtExecute(m_svc, stmt, m_err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
        // Fetching 4 rows at a time from 7 rows gives one full batch and then 3 rows with
        // OCI_NO_DATA.
        constexpr int rows = 4;
        sb4 ids[rows];
        char names[rows][6]; // "name1" fits with its terminator, nothing longer
        OCIDate dates[rows];
        // These arrays hold one row per column: ind[c][r] is column c, row r, so each define gets
        // a plain array for its column.
        sb2 ind[3][rows];
        ub2 len[3][rows];
        ub2 rcode[3][rows];
        OCIDefine *def[3] = {nullptr, nullptr, nullptr};
        // The element size doubles as the step from one row to the next in each buffer.
        QCOMPARE(m_lib->OCIDefineByPos(stmt, &def[0], m_err, 1, ids, sizeof(sb4), SQLT_INT, ind[0], len[0], rcode[0], OCI_DEFAULT), OCI_SUCCESS);
        QCOMPARE(m_lib->OCIDefineByPos(stmt, &def[1], m_err, 2, names, 6, SQLT_STR, ind[1], len[1], rcode[1], OCI_DEFAULT), OCI_SUCCESS);
        QCOMPARE(m_lib->OCIDefineByPos(stmt, &def[2], m_err, 3, dates, sizeof(OCIDate), SQLT_ODT, ind[2], len[2], rcode[2], OCI_DEFAULT), OCI_SUCCESS);

        // A full batch in which every name fits gives plain OCI_SUCCESS.
        QCOMPARE(m_lib->OCIStmtFetch2(stmt, m_err, rows, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
        ub4 fetched = 0;
        QCOMPARE(m_lib->OCIAttrGet(stmt, OCI_HTYPE_STMT, &fetched, nullptr, OCI_ATTR_ROWS_FETCHED, m_err), OCI_SUCCESS);
        QCOMPARE(fetched, ub4(rows));
        QCOMPARE(ids[0], 1);
        QCOMPARE(QByteArray(names[1]), QByteArray("name2"));
        // For SQLT_STR the length leaves out the terminator: "name2" gives 5.
        QCOMPARE(len[1][1], ub2(5));
        QCOMPARE(ind[1][2], OCI_IND_NULL); // id 3 has no name
        QCOMPARE(rcode[1][2], kOciRcodeNull);
        // Slot 3 of the first batch is id 4, day 4, 14:07:09.
        QCOMPARE(dates[3].OCIDateYYYY, sb2(2024));
        QCOMPARE(int(dates[3].OCIDateDD), 4);
        QCOMPARE(int(dates[3].OCIDateTime.OCITimeSS), 9);

        // Rows 5..7: three of four, with the end of the result.
        QCOMPARE(m_lib->OCIStmtFetch2(stmt, m_err, rows, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_NO_DATA);
        QCOMPARE(m_lib->OCIAttrGet(stmt, OCI_HTYPE_STMT, &fetched, nullptr, OCI_ATTR_ROWS_FETCHED, m_err), OCI_SUCCESS);
        // The second batch overwrites slots 0 to 2 with ids 5, 6 and 7, so ids[2] is 7.
        QCOMPARE(fetched, 3u);
        QCOMPARE(ids[2], 7);
        ub4 total = 0;
        QCOMPARE(m_lib->OCIAttrGet(stmt, OCI_HTYPE_STMT, &total, nullptr, OCI_ATTR_ROW_COUNT, m_err), OCI_SUCCESS);
        // The row count adds up across fetches: 4 + 3 = 7.
        QCOMPARE(total, 7u);
        // Fetching again after the end still gives OCI_NO_DATA.
        QCOMPARE(m_lib->OCIStmtFetch2(stmt, m_err, rows, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_NO_DATA);
        Release(stmt);

        // A buffer too small: cut, flagged, and a warning instead of success.
        stmt = Prepare("select name || 'xyz' from t where id = 1");
        QVERIFY(stmt);
        QCOMPARE(m_lib->OCIStmtExecute(m_svc, stmt, m_err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
        // "name1xyz" is 8 bytes for a 6-byte buffer. The buffer receives "name1" and the
        // terminator, and the indicator holds the full length of 8.
        QCOMPARE(m_lib->OCIDefineByPos(stmt, &def[1], m_err, 1, names, 6, SQLT_STR, ind[1], len[1], rcode[1], OCI_DEFAULT), OCI_SUCCESS);
        QCOMPARE(m_lib->OCIStmtFetch2(stmt, m_err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS_WITH_INFO);
        QCOMPARE(QByteArray(names[0]), QByteArray("name1"));
        QCOMPARE(rcode[1][0], kOciRcodeTruncated);
        QCOMPARE(ind[1][0], sb2(8));
        int code = 0;
        // The warning leaves a record in m_err, read here only for its code.
        ErrorText(&code);
        QCOMPARE(code, 24345);
        Release(stmt);
    }

    // Cells as text: character data and whole numbers go over as SQLite
    // keeps them, the rest through the server's text of the value; either
    // way the bytes are the same.
    void textCells_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<bool>("isNull");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("plain") << QByteArray("select 'abc' from dual") << false << QByteArray("abc");
        QTest::newRow("empty is null") << QByteArray("select '' from dual") << true << QByteArray();
        QTest::newRow("null") << QByteArray("select name from t where id = 3") << true << QByteArray();
        QTest::newRow("stored text") << QByteArray("select name from t where id = 6") << false << QByteArray("name6");
        QTest::newRow("multibyte") << QByteArray("select 'Ä€😀x' from dual") << false
                                   << QByteArray("\xc3\x84\xe2\x82\xac\xf0\x9f\x98\x80x");
        QTest::newRow("long") << QByteArray("select rpad('x', 4000, 'y') from dual") << false
                              << QByteArray("x") + QByteArray(3999, 'y');
        QTest::newRow("stored number") << QByteArray("select id from t where id = 7") << false << QByteArray("7");
        QTest::newRow("negative") << QByteArray("select -12345678901234 from dual") << false
                                  << QByteArray("-12345678901234");
        QTest::newRow("zero") << QByteArray("select 0 from dual") << false << QByteArray("0");
        QTest::newRow("fraction") << QByteArray("select 0.5 from dual") << false << QByteArray(".5");
        QTest::newRow("date as text") << QByteArray("select to_char(d, 'YYYY-MM-DD HH24:MI:SS') from t where id = 2")
                                      << false << QByteArray("2024-03-02 14:07:09");
    }

    void textCells()
    {
        QFETCH(QByteArray, sql);
        QFETCH(bool, isNull);
        QFETCH(QByteArray, text);
        OCIStmt *stmt = Prepare(sql);
        QVERIFY(stmt);
        QCOMPARE(m_lib->OCIStmtExecute(m_svc, stmt, m_err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
        // 4 × 4000 + 1 leaves room for 4000 characters of up to 4 UTF-8 bytes each, plus the
        // terminator. The '#' fill would show in the text if no terminator were written.
        std::vector<char> buffer(4 * 4000 + 1, '#');
        sb2 ind = 0;
        ub2 len = 0, rcode = 0;
        OCIDefine *def = nullptr;
        QCOMPARE(m_lib->OCIDefineByPos(stmt, &def, m_err, 1, buffer.data(), sb4(buffer.size()), SQLT_STR, &ind, &len,
                                       &rcode, OCI_DEFAULT),
                 OCI_SUCCESS);
        QCOMPARE(m_lib->OCIStmtFetch2(stmt, m_err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
        Release(stmt);
        // For NULL only the indicator is compared.
        QCOMPARE(ind == OCI_IND_NULL, isNull);
        if (isNull)
            return;
        QCOMPARE(QByteArray(buffer.data()), text);
        // The length is in bytes without the terminator: 3 for "abc", 4000 for the long row, 10
        // for the multibyte row.
        QCOMPARE(int(len), int(text.size()));
        QCOMPARE(rcode, ub2(0));
    }

    // DATE cells into OCIDate: the wall-clock parts of the stored value,
    // NULL by the indicator.
    void dateCells_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<bool>("isNull");
        QTest::addColumn<QDateTime>("value");
        // The expected values are built in UTC, as is the value read back in dateCells, so no time
        // zone shift enters the comparison.
        const auto at = [](int y, int mo, int d, int h, int mi, int s) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
        };
        QTest::newRow("stored") << QByteArray("select d from t where id = 5") << false << at(2024, 3, 5, 14, 7, 9);
        // 2024-02-29 is a leap day, and a date with no time part gives 00:00:00.
        QTest::newRow("midnight") << QByteArray("select to_date('2024-02-29', 'YYYY-MM-DD') from dual") << false
                                  << at(2024, 2, 29, 0, 0, 0);
        QTest::newRow("last second") << QByteArray("select to_date('1999-12-31 23:59:59', 'YYYY-MM-DD HH24:MI:SS') from dual")
                                     << false << at(1999, 12, 31, 23, 59, 59);
        QTest::newRow("null") << QByteArray("select to_date(null) from dual") << true << QDateTime();
    }

    void dateCells()
    {
        QFETCH(QByteArray, sql);
        QFETCH(bool, isNull);
        QFETCH(QDateTime, value);
        OCIStmt *stmt = Prepare(sql);
        QVERIFY(stmt);
        QCOMPARE(m_lib->OCIStmtExecute(m_svc, stmt, m_err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
        // Zero-initialised. Only the indicator is supplied; length and column code are not asked
        // for.
        OCIDate date{};
        sb2 ind = 0;
        OCIDefine *def = nullptr;
        QCOMPARE(m_lib->OCIDefineByPos(stmt, &def, m_err, 1, &date, sizeof date, SQLT_ODT, &ind, nullptr, nullptr,
                                       OCI_DEFAULT),
                 OCI_SUCCESS);
        QCOMPARE(m_lib->OCIStmtFetch2(stmt, m_err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
        Release(stmt);
        QCOMPARE(ind == OCI_IND_NULL, isNull);
        if (isNull)
            return;
        // Builds the value from the OCIDate parts, in UTC like the expected values.
        QCOMPARE(QDateTime(QDate(date.OCIDateYYYY, date.OCIDateMM, date.OCIDateDD),
                           QTime(date.OCIDateTime.OCITimeHH, date.OCIDateTime.OCITimeMI, date.OCIDateTime.OCITimeSS),
                           Qt::UTC),
                 value);
    }

    // A NULL fetched with no indicator to report it is an error, ORA-01405, rather than an empty
    // value.
    void nullWithoutIndicator()
    {
        OCIStmt *stmt = Prepare("select name from t where id = 3");
        QVERIFY(stmt);
        QCOMPARE(m_lib->OCIStmtExecute(m_svc, stmt, m_err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
        char buf[16];
        OCIDefine *def = nullptr;
        QCOMPARE(m_lib->OCIDefineByPos(stmt, &def, m_err, 1, buf, sizeof buf, SQLT_STR, nullptr, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
        QCOMPARE(m_lib->OCIStmtFetch2(stmt, m_err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
        int code = 0;
        ErrorText(&code);
        QCOMPARE(code, 1405);
        Release(stmt);
    }

    void versions()
    {
        OraText buf[512] = {0};
        ub4 packed = 0;
        // The packed release number decodes to 11 and 2, from the 11.2.0.4.0 version given to
        // Create in initTestCase.
        QCOMPARE(m_lib->OCIServerRelease2(m_svc, m_err, buf, sizeof buf, ub1(OCI_HTYPE_SVCCTX), &packed, OCI_DEFAULT), OCI_SUCCESS);
        QCOMPARE(OciVersionMajor(packed), 11);
        QCOMPARE(OciVersionMinor(packed), 2);
        QVERIFY(QByteArray(reinterpret_cast<const char *>(buf)).contains("11.2.0.4.0"));
        // The same buffer is reused for the server's banner text.
        QCOMPARE(m_lib->OCIServerVersion(m_srv, m_err, buf, sizeof buf, ub1(OCI_HTYPE_SERVER)), OCI_SUCCESS);
        QVERIFY(QByteArray(reinterpret_cast<const char *>(buf)).startsWith("Oracle Database 11g"));
        QCOMPARE(m_lib->OCIPing(m_svc, m_err, OCI_DEFAULT), OCI_SUCCESS);
        sword major = 0, minor = 0, update = 0, patch = 0, port = 0;
        // The return value is not checked; only the major version is compared.
        m_lib->OCIClientVersion(&major, &minor, &update, &patch, &port);
        QVERIFY(major >= 10);
    }
};

QTEST_GUILESS_MAIN(TestOciEmbedded)
#include "tst_ociembedded.moc"
