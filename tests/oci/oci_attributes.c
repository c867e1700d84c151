/* Conformance of errors, attribute reads, column-name lifetime, numeric
 * typing and the calls OCI-based drivers make besides the common ones. */

#include "oci_harness.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

void test_errors_keep_their_text(Conn *c)
{
    OCIStmt *stmt = prepare(c, "select * from no_such_table", OCI_DEFAULT);
    CHECK(stmt != NULL);
    if (!stmt)
        return;
    /* Zero iterations, as for a query; the missing table makes the execute fail. */
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 0, 0, NULL, NULL, OCI_DEFAULT), OCI_ERROR);
    /* Drivers read these between the failure and OCIErrorGet. */
    ub2 offset = 0xFFFF;
    /* The starting values differ from those expected, so a read that writes nothing fails the
       checks: recoverable -1 against 0, type 0 against OCI_STMT_SELECT. */
    int recoverable = -1;
    ub2 type = 0;
    ub2 cs = 0;
    /* These reads come between the failure and error_code, so they must leave the error record in
       place for error_code to read afterwards. */
    CHECK_RC(oci.OCIAttrGet(c->err, OCI_HTYPE_ERROR, &offset, NULL, OCI_ATTR_PARSE_ERROR_OFFSET, c->err), OCI_SUCCESS);
    CHECK_RC(oci.OCIAttrGet(c->err, OCI_HTYPE_ERROR, &recoverable, NULL, OCI_ATTR_ERROR_IS_RECOVERABLE, c->err),
             OCI_SUCCESS);
    CHECK_RC(oci.OCIAttrGet(stmt, OCI_HTYPE_STMT, &offset, NULL, OCI_ATTR_PARSE_ERROR_OFFSET, c->err), OCI_SUCCESS);
    CHECK_RC(oci.OCIAttrGet(stmt, OCI_HTYPE_STMT, &type, NULL, OCI_ATTR_STMT_TYPE, c->err), OCI_SUCCESS);
    CHECK_RC(oci.OCIAttrGet(c->env, OCI_HTYPE_ENV, &cs, NULL, OCI_ATTR_ENV_CHARSET_ID, c->err), OCI_SUCCESS);
    CHECK(recoverable == 0);
    /* The statement type is still reported as a select even though the execute failed. */
    CHECK(type == OCI_STMT_SELECT);
    char text[512];
    CHECK(error_code(c->err, text, sizeof text) == 942);
    /* 39 characters is exactly the length of the quoted message prefix. */
    CHECK(strncmp(text, "ORA-00942: table or view does not exist", 39) == 0);
    /* An attribute a handle does not have is an error of its own. */
    ub4 junk = 0;
    /* An attribute the environment handle lacks must fail with its own error code, replacing the
       earlier one; passing a NULL buffer reads only the code. */
    CHECK_RC(oci.OCIAttrGet(c->env, OCI_HTYPE_ENV, &junk, NULL, OCI_ATTR_ROWS_FETCHED, c->err), OCI_ERROR);
    CHECK(error_code(c->err, NULL, 0) == 24315);
    release(c, stmt);
}

void test_column_name_lifetime(Conn *c)
{
    OCIStmt *stmt = prepare(c, "select deptno, dname, loc from dept", OCI_DEFAULT);
    CHECK(stmt != NULL);
    if (!stmt)
        return;
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 0, 0, NULL, NULL, OCI_DEFAULT), OCI_SUCCESS);
    const char *expected[3] = {"DEPTNO", "DNAME", "LOC"};
    /* The name pointers are kept after their descriptors are freed and after the statement is
       executed again; they are checked only at the end. */
    OraText *names[3] = {NULL, NULL, NULL};
    ub4 lens[3] = {0, 0, 0};
    for (ub4 pos = 1; pos <= 3; ++pos) {
        void *p = NULL;
        CHECK_RC(oci.OCIParamGet(stmt, OCI_HTYPE_STMT, c->err, &p, pos), OCI_SUCCESS);
        CHECK_RC(oci.OCIAttrGet(p, OCI_DTYPE_PARAM, &names[pos - 1], &lens[pos - 1], OCI_ATTR_NAME, c->err),
                 OCI_SUCCESS);
        /* The name outlives its parameter descriptor. */
        CHECK_RC(oci.OCIDescriptorFree(p, OCI_DTYPE_PARAM), OCI_SUCCESS);
    }
    /* ... and a second execution of the statement. */
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 0, 0, NULL, NULL, OCI_DEFAULT), OCI_SUCCESS);
    for (int k = 0; k < 3; ++k)
        CHECK(names[k] && lens[k] == strlen(expected[k]) && memcmp(names[k], expected[k], lens[k]) == 0);
    release(c, stmt);
}

void test_attributes(Conn *c)
{
    ub2 cs = 0;
    CHECK_RC(oci.OCIAttrGet(c->env, OCI_HTYPE_ENV, &cs, NULL, OCI_ATTR_ENV_CHARSET_ID, c->err), OCI_SUCCESS);
    /* The environment, its national character set and the server must all report the same charset
       id. */
    CHECK(cs == kOciCharsetAL32UTF8);
    cs = 0;
    CHECK_RC(oci.OCIAttrGet(c->env, OCI_HTYPE_ENV, &cs, NULL, OCI_ATTR_ENV_NCHARSET_ID, c->err), OCI_SUCCESS);
    CHECK(cs == kOciCharsetAL32UTF8);
    cs = 0;
    CHECK_RC(oci.OCIAttrGet(c->srv, OCI_HTYPE_SERVER, &cs, NULL, OCI_ATTR_CHARSET_ID, c->err), OCI_SUCCESS);
    CHECK(cs == kOciCharsetAL32UTF8);
    /* 99 is not OCI_SERVER_NORMAL, so the check fails if the read writes nothing. */
    ub4 status = 99;
    CHECK_RC(oci.OCIAttrGet(c->srv, OCI_HTYPE_SERVER, &status, NULL, OCI_ATTR_SERVER_STATUS, c->err), OCI_SUCCESS);
    CHECK(status == OCI_SERVER_NORMAL);

    const char *driver = "conformance : 1.0";
    CHECK_RC(oci.OCIAttrSet(c->ses, OCI_HTYPE_SESSION, (void *)driver, (ub4)strlen(driver), OCI_ATTR_DRIVER_NAME,
                            c->err),
             OCI_SUCCESS);
    /* The statement cache size must read back as the 50 that was set. */
    ub4 cache = 50, cacheBack = 0;
    CHECK_RC(oci.OCIAttrSet(c->svc, OCI_HTYPE_SVCCTX, &cache, 0, OCI_ATTR_STMTCACHESIZE, c->err), OCI_SUCCESS);
    CHECK_RC(oci.OCIAttrGet(c->svc, OCI_HTYPE_SVCCTX, &cacheBack, NULL, OCI_ATTR_STMTCACHESIZE, c->err), OCI_SUCCESS);
    CHECK(cacheBack == 50);

    const char *sql = "select dname from dept where deptno = 10";
    /* OCI_PREP2_GET_SQL_ID asks for the SQL id at prepare time; the test expects it to be 13
       characters long. */
    OCIStmt *stmt = prepare(c, sql, OCI_PREP2_GET_SQL_ID);
    OraText *sqlId = NULL;
    ub4 sqlIdLen = 0;
    /* 9 is a starting value the read must overwrite with 0, since the select has no returning
       clause. */
    ub1 returning = 9;
    CHECK_RC(oci.OCIAttrGet(stmt, OCI_HTYPE_STMT, &sqlId, &sqlIdLen, OCI_ATTR_SQL_ID, c->err), OCI_SUCCESS);
    CHECK(sqlIdLen == 13 && sqlId != NULL);
    CHECK_RC(oci.OCIAttrGet(stmt, OCI_HTYPE_STMT, &returning, NULL, OCI_ATTR_STMT_IS_RETURNING, c->err), OCI_SUCCESS);
    CHECK(returning == 0);
    release(c, stmt);

    stmt = prepare(c, "update emp set sal = sal where deptno = 10", OCI_DEFAULT);
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 1, 0, NULL, NULL, OCI_DEFAULT), OCI_SUCCESS);
    oraub8 rows = 0;
    CHECK_RC(oci.OCIAttrGet(stmt, OCI_HTYPE_STMT, &rows, NULL, OCI_ATTR_UB8_ROW_COUNT, c->err), OCI_SUCCESS);
    /* The test expects department 10 to have 3 employees; the update changes no values but still
       counts them. */
    CHECK(rows == 3);
    release(c, stmt);

    stmt = prepare(c, "insert into dept values (70, 'SEVENTY', 'Y')", OCI_DEFAULT);
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 1, 0, NULL, NULL, OCI_DEFAULT), OCI_SUCCESS);
    OCIRowid *rowid = NULL;
    CHECK_RC(oci.OCIDescriptorAlloc(c->env, (void **)&rowid, OCI_DTYPE_ROWID, 0, NULL), OCI_SUCCESS);
    /* The rowid of the inserted row is read from the statement into a descriptor allocated
       beforehand, then turned into 18 characters of text. */
    CHECK_RC(oci.OCIAttrGet(stmt, OCI_HTYPE_STMT, rowid, NULL, OCI_ATTR_ROWID, c->err), OCI_SUCCESS);
    OraText rowidText[32];
    ub2 rowidLen = sizeof rowidText;
    CHECK_RC(oci.OCIRowidToChar(rowid, rowidText, &rowidLen, c->err), OCI_SUCCESS);
    CHECK(rowidLen == 18);
    release(c, stmt);
    char query[128];
    /* The text is not terminated, so %.*s prints only rowidLen characters; selecting by it must
       find department 70. */
    snprintf(query, sizeof query, "select deptno from dept where rowid = '%.*s'", (int)rowidLen, (char *)rowidText);
    CHECK(scalar(c, query) == 70);
    oci.OCIDescriptorFree(rowid, OCI_DTYPE_ROWID);
    /* The rollback takes back the insert of department 70 and the update, leaving the tables as
       they were for the other tests. */
    CHECK_RC(oci.OCITransRollback(c->svc, c->err, OCI_DEFAULT), OCI_SUCCESS);
}

/* A destructor for the thread key that does nothing, since the value stored is the connection
   itself. */
static void destroyed(void *value)
{
    (void)value;
}

void test_driver_calls(Conn *c)
{
    OCIThreadKey *key = NULL;
    /* value starts pointing at key, so reading NULL proves that a new key's value was actually
       written. */
    void *value = &key;
    CHECK_RC(oci.OCIThreadKeyInit(c->env, c->err, &key, destroyed), OCI_SUCCESS);
    CHECK_RC(oci.OCIThreadKeyGet(c->env, c->err, key, &value), OCI_SUCCESS);
    CHECK(value == NULL);
    CHECK_RC(oci.OCIThreadKeySet(c->env, c->err, key, c), OCI_SUCCESS);
    CHECK_RC(oci.OCIThreadKeyGet(c->env, c->err, key, &value), OCI_SUCCESS);
    CHECK(value == c);
    CHECK_RC(oci.OCIThreadKeyDestroy(c->env, c->err, &key), OCI_SUCCESS);

    sb4 n = 0;
    CHECK_RC(oci.OCINlsNumericInfoGet(c->env, c->err, &n, OCI_NLS_CHARSET_MAXBYTESZ), OCI_SUCCESS);
    /* Expected for AL32UTF8: at most 4 bytes per character, its charset id, and the name AL32UTF8
       for that id. */
    CHECK(n == 4);
    CHECK_RC(oci.OCINlsNumericInfoGet(c->env, c->err, &n, OCI_NLS_CHARSET_ID), OCI_SUCCESS);
    CHECK(n == kOciCharsetAL32UTF8);
    OraText name[OCI_NLS_MAXBUFSZ];
    CHECK_RC(oci.OCINlsCharSetIdToName(c->env, name, sizeof name, kOciCharsetAL32UTF8), OCI_SUCCESS);
    CHECK(strcmp((char *)name, "AL32UTF8") == 0);

    /* Each kind of descriptor must allocate and free on its own. */
    const ub4 kinds[] = {OCI_DTYPE_LOB, OCI_DTYPE_ROWID, OCI_DTYPE_TIMESTAMP, OCI_DTYPE_TIMESTAMP_TZ,
                         OCI_DTYPE_INTERVAL_DS};
    for (size_t k = 0; k < sizeof kinds / sizeof kinds[0]; ++k) {
        void *desc = NULL;
        CHECK_RC(oci.OCIDescriptorAlloc(c->env, &desc, kinds[k], 0, NULL), OCI_SUCCESS);
        CHECK_RC(oci.OCIDescriptorFree(desc, kinds[k]), OCI_SUCCESS);
    }

    OCIStmt *stmt = prepare(c, "begin null; end;", OCI_DEFAULT);
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 1, 0, NULL, NULL, OCI_DEFAULT), OCI_SUCCESS);
    void *result = &n;
    ub4 rtype = 99;
    /* An anonymous block returns no implicit results, so the first call gives OCI_NO_DATA. */
    CHECK_RC(oci.OCIStmtGetNextResult(stmt, c->err, &result, &rtype, OCI_DEFAULT), OCI_NO_DATA);
    release(c, stmt);

    stmt = prepare(c, "select dname from dept where deptno = 10", OCI_DEFAULT);
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 0, 0, NULL, NULL, OCI_DEFAULT), OCI_SUCCESS);
    char dname[16];
    ub4 len = 0;
    sb2 ind = 0;
    OCIDefine *def = NULL;
    /* OCIDefineByPos2 takes a ub4 length; after the fetch it must hold 10, the length of
       "ACCOUNTING", which is compared as bytes because the buffer is not terminated. */
    CHECK_RC(oci.OCIDefineByPos2(stmt, &def, c->err, 1, dname, sizeof dname, SQLT_CHR, &ind, &len, NULL, OCI_DEFAULT),
             OCI_SUCCESS);
    CHECK_RC(oci.OCIStmtFetch2(stmt, c->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
    CHECK(len == 10 && memcmp(dname, "ACCOUNTING", 10) == 0);
    release(c, stmt);
}

void test_numeric_typing(Conn *c)
{
    /* Ten expressions of products, quotients, negations, sums, a count and a parenthesised column;
       grouping by sal lets count(*) stand beside sal. */
    OCIStmt *stmt = prepare(
        c, "select 2*3, 1/3, sal*2, sal/2, -5, -sal, sal+1, count(*), (sal), 2*(sal+1) from emp where empno = 7369 group by sal",
        OCI_DEFAULT);
    CHECK(stmt != NULL);
    if (!stmt)
        return;
    /* Describe only: the select-list types are read without fetching. */
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 0, 0, NULL, NULL, OCI_DESCRIBE_ONLY), OCI_SUCCESS);
    ub4 count = 0;
    oci.OCIAttrGet(stmt, OCI_HTYPE_STMT, &count, NULL, OCI_ATTR_PARAM_COUNT, c->err);
    CHECK(count == 10);
    for (ub4 pos = 1; pos <= count; ++pos) {
        void *p = NULL;
        CHECK_RC(oci.OCIParamGet(stmt, OCI_HTYPE_STMT, c->err, &p, pos), OCI_SUCCESS);
        ub2 type = 0;
        oci.OCIAttrGet(p, OCI_DTYPE_PARAM, &type, NULL, OCI_ATTR_DATA_TYPE, c->err);
        if (type != SQLT_NUM)
            fprintf(stderr, "  select-list item %u is of type %u\n", pos, type);
        CHECK(type == SQLT_NUM);
        oci.OCIDescriptorFree(p, OCI_DTYPE_PARAM);
    }
    release(c, stmt);

    stmt = prepare(c, "select 1/3, -sal from emp where empno = 7369", OCI_DEFAULT);
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 0, 0, NULL, NULL, OCI_DEFAULT), OCI_SUCCESS);
    OCINumber third, minusSal;
    OCIDefine *d1 = NULL, *d2 = NULL;
    sb2 i1 = 0, i2 = 0;
    /* SQLT_VNU fetches the values as OCINumber, so 1/3 keeps full precision before it is
       converted. */
    oci.OCIDefineByPos(stmt, &d1, c->err, 1, &third, sizeof third, SQLT_VNU, &i1, NULL, NULL, OCI_DEFAULT);
    oci.OCIDefineByPos(stmt, &d2, c->err, 2, &minusSal, sizeof minusSal, SQLT_VNU, &i2, NULL, NULL, OCI_DEFAULT);
    CHECK_RC(oci.OCIStmtFetch2(stmt, c->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
    double x = 0;
    long long sal = 0;
    CHECK_RC(oci.OCINumberToReal(c->err, &third, sizeof x, &x), OCI_SUCCESS);
    CHECK(fabs(x - 1.0 / 3.0) < 1e-12);
    CHECK_RC(oci.OCINumberToInt(c->err, &minusSal, sizeof sal, OCI_NUMBER_SIGNED, &sal), OCI_SUCCESS);
    /* The check implies employee 7369 earns 800, so -sal reads as -800. */
    CHECK(sal == -800);
    release(c, stmt);
}

void test_failed_call_does_nothing(Conn *c)
{
    /* Counted here and compared at the end, after the bad-width bind into dept. */
    const long long before = scalar(c, "select count(*) from dept");
    /* The second row's date cannot be read: the call fails and the first
     * row is not inserted either. */
    OCIStmt *stmt = prepare(c, "insert into emp (empno, ename, hiredate) values (:1, 'NEW', :2)", OCI_DEFAULT);
    int nos[2] = {9001, 9002};
    OCIDate dates[2];
    memset(dates, 0, sizeof dates);
    dates[0].OCIDateYYYY = 2024;
    dates[0].OCIDateMM = 1;
    dates[0].OCIDateDD = 1;
    dates[1] = dates[0];
    /* The second row's date has month 13, which cannot be read as a date. */
    dates[1].OCIDateMM = 13;
    OCIBind *b1 = NULL, *b2 = NULL;
    oci.OCIBindByPos(stmt, &b1, c->err, 1, nos, sizeof nos[0], SQLT_INT, NULL, NULL, NULL, 0, NULL, OCI_DEFAULT);
    oci.OCIBindByPos(stmt, &b2, c->err, 2, dates, sizeof dates[0], SQLT_ODT, NULL, NULL, NULL, 0, NULL, OCI_DEFAULT);
    /* Two iterations with commit on success; the failure must leave neither 9001 nor 9002 in emp. */
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 2, 0, NULL, NULL, OCI_COMMIT_ON_SUCCESS), OCI_ERROR);
    release(c, stmt);
    CHECK(scalar(c, "select count(*) from emp where empno in (9001, 9002)") == 0);

    /* A bind of a width OCI does not have for its type fails the same way. */
    stmt = prepare(c, "insert into dept (deptno) values (:1)", OCI_DEFAULT);
    /* SQLT_INT bound with a width of 3 bytes. */
    char three[3] = {1, 0, 0};
    oci.OCIBindByPos(stmt, &b1, c->err, 1, three, sizeof three, SQLT_INT, NULL, NULL, NULL, 0, NULL, OCI_DEFAULT);
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 1, 0, NULL, NULL, OCI_COMMIT_ON_SUCCESS), OCI_ERROR);
    CHECK(error_code(c->err, NULL, 0) == 932);
    release(c, stmt);
    /* The failed insert with commit on success must leave dept's row count unchanged. */
    CHECK(scalar(c, "select count(*) from dept") == before);
}
