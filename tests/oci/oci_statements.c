/* Conformance of statements: describe, defines of each type, array fetch,
 * binds, transactions, errors, attribute reads and the calls drivers make. */

#include "oci_harness.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Returns the descriptor of the select-list item at pos (1-based); the caller must free it with
   OCIDescriptorFree. */
static void *param_at(Conn *c, OCIStmt *stmt, ub4 pos)
{
    void *p = NULL;
    CHECK_RC(oci.OCIParamGet(stmt, OCI_HTYPE_STMT, c->err, &p, pos), OCI_SUCCESS);
    return p;
}

static ub2 param_ub2(Conn *c, void *p, ub4 attr)
{
    /* Starting at all ones means a failed read cannot accidentally match an expected type code. */
    ub2 v = 0xFFFF;
    CHECK_RC(oci.OCIAttrGet(p, OCI_DTYPE_PARAM, &v, NULL, attr, c->err), OCI_SUCCESS);
    return v;
}

/* Returns the statement even if execution failed, so callers still release it. */
static OCIStmt *execute_query(Conn *c, const char *sql)
{
    OCIStmt *stmt = prepare(c, sql, OCI_DEFAULT);
    CHECK(stmt != NULL);
    if (stmt)
        CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 0, 0, NULL, NULL, OCI_DEFAULT), OCI_SUCCESS);
    return stmt;
}

/* The table every type test reads, filled through binds of each type. */
static void fill_types(Conn *c, char *clob, ub4 clobLen)
{
    CHECK_RC(run_sql(c, "create table t_types (n number(10,2), i number, v varchar2(20), d date, r raw(4), l clob)",
                     OCI_DEFAULT),
             OCI_SUCCESS);
    OCIStmt *stmt = prepare(c, "insert into t_types values (:n, :i, :v, :d, :r, :l)", OCI_DEFAULT);
    CHECK(stmt != NULL);
    /* Each bind handle is written by its bind call and owned by the statement. */
    OCIBind *b[6] = {NULL};
    double n = 1234.5;
    OCINumber i;
    const int minus42 = -42;
    /* Converts a native int into the client's number format for a SQLT_VNU bind. */
    CHECK_RC(oci.OCINumberFromInt(c->err, &minus42, sizeof minus42, OCI_NUMBER_SIGNED, &i), OCI_SUCCESS);
    /* The accented letter is two UTF-8 bytes, so this 5-character string is 6 bytes long and vlen
       is 6. */
    const char *v = "h\xC3\xA9llo";
    ub2 vlen = (ub2)strlen(v);
    OCIDate d;
    /* Zeroing keeps unset date fields defined. */
    memset(&d, 0, sizeof d);
    d.OCIDateYYYY = 2024;
    d.OCIDateMM = 3;
    d.OCIDateDD = 5;
    d.OCIDateTime.OCITimeHH = 14;
    d.OCIDateTime.OCITimeMI = 7;
    d.OCIDateTime.OCITimeSS = 9;
    const ub1 r[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    ub2 rlen = 4;
    CHECK_RC(oci.OCIBindByName(stmt, &b[0], c->err, (const OraText *)":n", 2, &n, sizeof n, SQLT_FLT, NULL, NULL,
                               NULL, 0, NULL, OCI_DEFAULT),
             OCI_SUCCESS);
    /* The placeholder in the SQL is lower-case; this check expects the upper-case name to bind to
       it. */
    CHECK_RC(oci.OCIBindByName(stmt, &b[1], c->err, (const OraText *)":I", 2, &i, sizeof i, SQLT_VNU, NULL, NULL,
                               NULL, 0, NULL, OCI_DEFAULT),
             OCI_SUCCESS);
    /* The buffer size is 20, the column width, but the length actually sent comes from vlen. */
    CHECK_RC(oci.OCIBindByPos(stmt, &b[2], c->err, 3, (void *)v, 20, SQLT_CHR, NULL, &vlen, NULL, 0, NULL,
                              OCI_DEFAULT),
             OCI_SUCCESS);
    CHECK_RC(oci.OCIBindByPos(stmt, &b[3], c->err, 4, &d, sizeof d, SQLT_ODT, NULL, NULL, NULL, 0, NULL, OCI_DEFAULT),
             OCI_SUCCESS);
    CHECK_RC(oci.OCIBindByPos(stmt, &b[4], c->err, 5, (void *)r, 4, SQLT_BIN, NULL, &rlen, NULL, 0, NULL,
                              OCI_DEFAULT),
             OCI_SUCCESS);
    /* The ...2 variant takes a 64-bit size, so the 100003-byte value is not cut to a 16-bit
       length. */
    CHECK_RC(oci.OCIBindByPos2(stmt, &b[5], c->err, 6, clob, clobLen, SQLT_CHR, NULL, &clobLen, NULL, 0, NULL,
                               OCI_DEFAULT),
             OCI_SUCCESS);
    /* Committed so the row stays for every later query on t_types. */
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 1, 0, NULL, NULL, OCI_COMMIT_ON_SUCCESS), OCI_SUCCESS);
    release(c, stmt);
}

void test_describe_and_defines(Conn *c)
{
    const ub4 clobLen = 100003; /* past the 64 KB a 16-bit length can tell */
    char *clob = malloc(clobLen);
    memset(clob, 'x', clobLen);
    /* The marker at the very end checks the last bytes of the long value survive the round trip. */
    memcpy(clob + clobLen - 3, "end", 3);
    fill_types(c, clob, clobLen);

    /* Columns n and d are selected again so positions 7 to 10 can fetch them as other external
       types. */
    OCIStmt *stmt = execute_query(c, "select n, i, v, d, r, l, n, n, n, d from t_types");
    if (!stmt) {
        free(clob);
        return;
    }
    const ub2 types[6] = {SQLT_NUM, SQLT_NUM, SQLT_CHR, SQLT_DAT, SQLT_BIN, SQLT_CLOB};
    for (ub4 pos = 1; pos <= 6; ++pos) {
        void *p = param_at(c, stmt, pos);
        CHECK(param_ub2(c, p, OCI_ATTR_DATA_TYPE) == types[pos - 1]);
        ub1 form = 9;
        CHECK_RC(oci.OCIAttrGet(p, OCI_DTYPE_PARAM, &form, NULL, OCI_ATTR_CHARSET_FORM, c->err), OCI_SUCCESS);
        /* Only the varchar2 (position 3) and clob (position 6) columns report a character set
           form; the other four report 0. */
        CHECK(form == (pos == 3 || pos == 6 ? SQLCS_IMPLICIT : 0));
        if (pos == 1) {
            sb2 precision = 0;
            sb1 scale = 0;
            /* Statuses are not checked here; a failed read leaves 0 and so fails the check below. */
            oci.OCIAttrGet(p, OCI_DTYPE_PARAM, &precision, NULL, OCI_ATTR_PRECISION, c->err);
            oci.OCIAttrGet(p, OCI_DTYPE_PARAM, &scale, NULL, OCI_ATTR_SCALE, c->err);
            CHECK(precision == 10 && scale == 2);
        }
        /* Each descriptor from param_at is freed once its attributes are read. */
        oci.OCIDescriptorFree(p, OCI_DTYPE_PARAM);
    }

    OCINumber num;
    ub1 numRaw[22];
    orasb8 i = 0;
    char v[32];
    OCIDate odt;
    ub1 dat[7];
    ub1 raw[8];
    double flt = 0, bdouble = 0;
    OCILobLocator *lob = NULL;
    /* The locator must exist before the define, since the CLOB define buffer is the address of
       this pointer. */
    CHECK_RC(oci.OCIDescriptorAlloc(c->env, (void **)&lob, OCI_DTYPE_LOB, 0, NULL), OCI_SUCCESS);
    sb2 ind[10] = {0};
    ub2 len[10] = {0};
    OCIDefine *def[10] = {NULL};
    /* Entry k is defined at select position k + 1. */
    struct { void *buf; sb4 size; ub2 dty; } defs[10] = {
        {&num, sizeof num, SQLT_VNU}, {&i, sizeof i, SQLT_INT},       {v, sizeof v, SQLT_CHR},
        {&odt, sizeof odt, SQLT_ODT}, {raw, sizeof raw, SQLT_BIN},     {&lob, sizeof lob, SQLT_CLOB},
        {&flt, sizeof flt, SQLT_FLT}, {&bdouble, sizeof bdouble, SQLT_BDOUBLE},
        {numRaw, sizeof numRaw, SQLT_NUM}, {dat, sizeof dat, SQLT_DAT}};
    for (ub4 k = 0; k < 10; ++k)
        CHECK_RC(oci.OCIDefineByPos(stmt, &def[k], c->err, k + 1, defs[k].buf, defs[k].size, defs[k].dty, &ind[k],
                                    &len[k], NULL, OCI_DEFAULT),
                 OCI_SUCCESS);
    CHECK_RC(oci.OCIStmtFetch2(stmt, c->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);

    /* 1234.5 is 0.12345 x 100^2: exponent byte 192 + 2, digits 12 34 50 stored plus one. */
    const ub1 vnu[5] = {4, 0xC2, 0x0D, 0x23, 0x33};
    CHECK(memcmp(num.OCINumberPart, vnu, sizeof vnu) == 0);
    /* The SQLT_NUM define receives the same bytes without the leading length byte, hence len 4 and
       the comparison from vnu + 1. */
    CHECK(len[8] == 4 && memcmp(numRaw, vnu + 1, 4) == 0);
    double real = 0;
    CHECK_RC(oci.OCINumberToReal(c->err, &num, sizeof real, &real), OCI_SUCCESS);
    CHECK(real == 1234.5);
    int whole = 0;
    /* Converting 1234.5 to an int is expected to yield 1234, dropping the fraction. */
    CHECK_RC(oci.OCINumberToInt(c->err, &num, sizeof whole, OCI_NUMBER_SIGNED, &whole), OCI_SUCCESS);
    CHECK(whole == 1234);
    CHECK(i == -42);
    /* The length is in bytes: 6 for the 5-character string. */
    CHECK(len[2] == 6 && memcmp(v, "h\xC3\xA9llo", 6) == 0);
    CHECK(odt.OCIDateYYYY == 2024 && odt.OCIDateMM == 3 && odt.OCIDateDD == 5 && odt.OCIDateTime.OCITimeHH == 14
          && odt.OCIDateTime.OCITimeMI == 7 && odt.OCIDateTime.OCITimeSS == 9);
    const ub1 expectedDat[7] = {0x78, 0x7C, 0x03, 0x05, 0x0F, 0x08, 0x0A};
    CHECK(memcmp(dat, expectedDat, 7) == 0);
    CHECK(len[4] == 4 && memcmp(raw, "\xDE\xAD\xBE\xEF", 4) == 0);
    /* Both SQLT_FLT and SQLT_BDOUBLE defines fill an 8-byte double from the same number column. */
    CHECK(flt == 1234.5 && bdouble == 1234.5);

    oraub8 lobLen = 0;
    CHECK_RC(oci.OCILobGetLength2(c->svc, c->err, lob, &lobLen), OCI_SUCCESS);
    /* Every character written is one-byte ASCII, so the length matches the byte count that was
       bound. */
    CHECK(lobLen == clobLen);
    char *back = malloc(clobLen + 1);
    /* The amount is given in characters with bytes set to 0; the read reports the bytes it
       returned in bytes. */
    oraub8 bytes = 0, chars = clobLen;
    CHECK_RC(oci.OCILobRead2(c->svc, c->err, lob, &bytes, &chars, 1, back, clobLen + 1, OCI_ONE_PIECE, NULL, NULL, 0,
                             SQLCS_IMPLICIT),
             OCI_SUCCESS);
    CHECK(bytes == clobLen && memcmp(back, clob, clobLen) == 0);
    free(back);
    free(clob);
    oci.OCIDescriptorFree(lob, OCI_DTYPE_LOB);
    release(c, stmt);

    /* A column defined as a type it cannot become is refused at fetch. */
    stmt = execute_query(c, "select v from t_types");
    ub1 notRaw[8];
    OCIDefine *bad = NULL;
    sb2 badInd = 0;
    if (stmt) {
        CHECK_RC(oci.OCIDefineByPos(stmt, &bad, c->err, 1, notRaw, sizeof notRaw, SQLT_BIN, &badInd, NULL, NULL,
                                    OCI_DEFAULT),
                 OCI_SUCCESS);
        /* Binding the define succeeds; only the fetch detects that the text column cannot become
           binary. */
        CHECK_RC(oci.OCIStmtFetch2(stmt, c->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
        /* The error record's code is compared as a number, with no text buffer. */
        CHECK(error_code(c->err, NULL, 0) == 932);
    }
    /* stmt may be NULL here; release ignores it. */
    release(c, stmt);
}

void test_array_fetch(Conn *c)
{
    OCIStmt *stmt = execute_query(c, "select empno from emp order by empno");
    if (!stmt)
        return;
    /* Five-element arrays: the define writes one element per row, stepping by sizeof empno[0]. */
    sb4 empno[5];
    sb2 ind[5];
    OCIDefine *def = NULL;
    CHECK_RC(oci.OCIDefineByPos(stmt, &def, c->err, 1, empno, sizeof empno[0], SQLT_INT, ind, NULL, NULL, OCI_DEFAULT),
             OCI_SUCCESS);
    const sword status[3] = {OCI_SUCCESS, OCI_SUCCESS, OCI_NO_DATA};
    /* With 14 rows in emp, the third fetch of five returns only 4 rows and reports OCI_NO_DATA,
       yet those 4 still land in the buffers. */
    const ub4 counts[3] = {5, 5, 4};
    for (int k = 0; k < 3; ++k) {
        CHECK_RC(oci.OCIStmtFetch2(stmt, c->err, 5, OCI_FETCH_NEXT, 0, OCI_DEFAULT), status[k]);
        ub4 fetched = 0;
        CHECK_RC(oci.OCIAttrGet(stmt, OCI_HTYPE_STMT, &fetched, NULL, OCI_ATTR_ROWS_FETCHED, c->err), OCI_SUCCESS);
        /* OCI_ATTR_ROWS_FETCHED counts only the rows of the latest fetch call. */
        CHECK(fetched == counts[k]);
    }
    /* empno[3] is the last of those 4 rows, the fourteenth in empno order. */
    CHECK(empno[3] == 7934);
    oraub8 total = 0;
    /* Unlike rows fetched, this count accumulates over all fetches: 5 + 5 + 4 = 14. */
    CHECK_RC(oci.OCIAttrGet(stmt, OCI_HTYPE_STMT, &total, NULL, OCI_ATTR_UB8_ROW_COUNT, c->err), OCI_SUCCESS);
    CHECK(total == 14);
    release(c, stmt);
}

void test_binds(Conn *c)
{
    /* The named placeholder :dept comes first, so the positional :1 is placeholder 2 and is bound
       by position 2. */
    OCIStmt *stmt = prepare(c, "select ename from emp where deptno = :dept and sal > :1 order by ename", OCI_DEFAULT);
    CHECK(stmt != NULL);
    if (!stmt)
        return;
    int dept = 20;
    char minSal[] = "2000";
    OCIBind *b1 = NULL, *b2 = NULL;
    CHECK_RC(oci.OCIBindByName(stmt, &b1, c->err, (const OraText *)":DEPT", 5, &dept, sizeof dept, SQLT_INT, NULL,
                               NULL, NULL, 0, NULL, OCI_DEFAULT),
             OCI_SUCCESS);
    /* SQLT_STR data is null-terminated; sizeof minSal is 5 and includes the terminator. */
    CHECK_RC(oci.OCIBindByPos(stmt, &b2, c->err, 2, minSal, sizeof minSal, SQLT_STR, NULL, NULL, NULL, 0, NULL,
                              OCI_DEFAULT),
             OCI_SUCCESS);
    OCIBind *none = NULL;
    /* Binding a name the statement does not contain must fail and leave an error record. */
    CHECK_RC(oci.OCIBindByName(stmt, &none, c->err, (const OraText *)":nosuch", 7, &dept, sizeof dept, SQLT_INT,
                               NULL, NULL, NULL, 0, NULL, OCI_DEFAULT),
             OCI_ERROR);
    CHECK(error_code(c->err, NULL, 0) == 1036);
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 0, 0, NULL, NULL, OCI_DEFAULT), OCI_SUCCESS);
    /* Eleven bytes per name leaves room for ten characters plus the terminator SQLT_STR writes. */
    char names[4][11];
    sb2 ind[4];
    OCIDefine *def = NULL;
    CHECK_RC(oci.OCIDefineByPos(stmt, &def, c->err, 1, names, sizeof names[0], SQLT_STR, ind, NULL, NULL,
                                OCI_DEFAULT),
             OCI_SUCCESS);
    /* Only three rows match, so asking for four returns OCI_NO_DATA with three rows filled. */
    CHECK_RC(oci.OCIStmtFetch2(stmt, c->err, 4, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_NO_DATA);
    CHECK(strcmp(names[0], "FORD") == 0 && strcmp(names[1], "JONES") == 0 && strcmp(names[2], "SCOTT") == 0);
    release(c, stmt);

    /* Array DML: three iterations of one insert. */
    stmt = prepare(c, "insert into dept (deptno, dname) values (:1, :2)", OCI_DEFAULT);
    /* Each bound array is stepped by its element size, one element per execute iteration. */
    int nos[3] = {51, 52, 53};
    char dnames[3][8] = {"FIFTY1", "FIFTY2", "FIFTY3"};
    CHECK_RC(oci.OCIBindByPos(stmt, &b1, c->err, 1, nos, sizeof nos[0], SQLT_INT, NULL, NULL, NULL, 0, NULL,
                              OCI_DEFAULT),
             OCI_SUCCESS);
    CHECK_RC(oci.OCIBindByPos(stmt, &b2, c->err, 2, dnames, sizeof dnames[0], SQLT_STR, NULL, NULL, NULL, 0, NULL,
                              OCI_DEFAULT),
             OCI_SUCCESS);
    /* Three iterations insert all three rows in one call. */
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 3, 0, NULL, NULL, OCI_DEFAULT), OCI_SUCCESS);
    ub4 rows = 0;
    oci.OCIAttrGet(stmt, OCI_HTYPE_STMT, &rows, NULL, OCI_ATTR_ROW_COUNT, c->err);
    CHECK(rows == 3);
    release(c, stmt);
    /* The uncommitted rows are visible within the same session. */
    CHECK(scalar(c, "select count(*) from dept where dname like 'FIFTY%'") == 3);
    /* The rollback keeps dept unchanged for later tests. */
    CHECK_RC(oci.OCITransRollback(c->svc, c->err, OCI_DEFAULT), OCI_SUCCESS);
}

void test_transactions(Conn *c)
{
    Conn other;
    /* A second session, used to observe what the first session's work makes visible. */
    CHECK_RC(conn_open(&other, "DEMO", "SCOTT", "tiger", OCI_DEFAULT), OCI_SUCCESS);
    /* Starts at -1 so a failed attribute read cannot pass either check. */
    int busy = -1;
    CHECK_RC(run_sql(c, "insert into dept values (60, 'SIXTY', 'X')", OCI_DEFAULT), OCI_SUCCESS);
    CHECK_RC(oci.OCIAttrGet(c->ses, OCI_HTYPE_SESSION, &busy, NULL, OCI_ATTR_TRANSACTION_IN_PROGRESS, c->err),
             OCI_SUCCESS);
    CHECK(busy == 1);
    /* The other session must not see a row that has not been committed. */
    CHECK(scalar(&other, "select count(*) from dept where deptno = 60") == 0);
    CHECK_RC(oci.OCITransRollback(c->svc, c->err, OCI_DEFAULT), OCI_SUCCESS);
    /* After rollback the row is gone even for the session that inserted it. */
    CHECK(scalar(c, "select count(*) from dept where deptno = 60") == 0);

    /* Drivers clear the transaction handle before committing. */
    CHECK_RC(oci.OCIAttrSet(c->svc, OCI_HTYPE_SVCCTX, NULL, 0, OCI_ATTR_TRANS, c->err), OCI_SUCCESS);
    CHECK_RC(run_sql(c, "insert into dept values (60, 'SIXTY', 'X')", OCI_DEFAULT), OCI_SUCCESS);
    CHECK_RC(oci.OCITransCommit(c->svc, c->err, OCI_DEFAULT), OCI_SUCCESS);
    CHECK_RC(oci.OCIAttrGet(c->ses, OCI_HTYPE_SESSION, &busy, NULL, OCI_ATTR_TRANSACTION_IN_PROGRESS, c->err),
             OCI_SUCCESS);
    CHECK(busy == 0);
    /* Once committed, the row is visible to the other session. */
    CHECK(scalar(&other, "select count(*) from dept where deptno = 60") == 1);
    /* Commits on success so the deletion also leaves dept as it was for other sessions. */
    CHECK_RC(run_sql(c, "delete from dept where deptno = 60", OCI_COMMIT_ON_SUCCESS), OCI_SUCCESS);
    conn_close(&other);
}
