/* PL/SQL blocks as an undo run sends them: several blocks executed in
 * OCI_DEFAULT mode share one open transaction, a block that fails is rolled
 * back alone with its RAISE_APPLICATION_ERROR text, and OCITransRollback
 * takes back all of it, which the redo shows as one whole rollback. */

#include "oci_harness.h"

#include <stdio.h>
#include <string.h>

/* Column 1 of the first row as text; 0 when the query fails or has no row. */
static int first_text(Conn *c, const char *sql, char *out, sb4 size)
{
    OCIStmt *stmt = prepare(c, sql, OCI_DEFAULT);
    OCIDefine *def = NULL;
    sb2 ind = 0;
    out[0] = 0;
    int ok = stmt && oci.OCIStmtExecute(c->svc, stmt, c->err, 0, 0, NULL, NULL, OCI_DEFAULT) == OCI_SUCCESS
        && oci.OCIDefineByPos(stmt, &def, c->err, 1, out, size, SQLT_STR, &ind, NULL, NULL, OCI_DEFAULT)
               == OCI_SUCCESS
        && oci.OCIStmtFetch2(stmt, c->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT) == OCI_SUCCESS;
    release(c, stmt);
    return ok && ind == 0;
}

static int in_transaction(Conn *c)
{
    int busy = -1;
    oci.OCIAttrGet(c->ses, OCI_HTYPE_SESSION, &busy, NULL, OCI_ATTR_TRANSACTION_IN_PROGRESS, c->err);
    return busy;
}

static void check_mined_rollback(Conn *dba)
{
    char name[600];
    char sql[1400];
    CHECK_RC(run_sql(dba, "alter system switch logfile", OCI_DEFAULT), OCI_SUCCESS);
    CHECK(first_text(dba, "select name from v$archived_log where sequence# = (select max(sequence#) from v$archived_log)",
                     name, sizeof name));
    CHECK(strchr(name, '\'') == NULL);
    snprintf(sql, sizeof sql, "begin sys.dbms_logmnr.add_logfile('%s', 1); end;", name);
    CHECK_RC(run_sql(dba, sql, OCI_DEFAULT), OCI_SUCCESS);
    CHECK_RC(run_sql(dba, "begin sys.dbms_logmnr.start_logmnr(Options => sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG); end;",
                     OCI_DEFAULT),
             OCI_SUCCESS);
    /* Three updates: two of blocks that succeeded, one of the block that failed. */
    CHECK(scalar(dba, "select count(*) from v$logmnr_contents where seg_name = 'DEPT' and operation = 'UPDATE' and rollback = 0")
          == 3);
    /* Taken back: the failed block's update where it failed, the other two by the rollback. */
    CHECK(scalar(dba, "select count(*) from v$logmnr_contents where seg_name = 'DEPT' and operation = 'UPDATE' and rollback = 1")
          == 3);
    CHECK(scalar(dba, "select count(*) from v$logmnr_contents where operation = 'ROLLBACK' and rollback = 1") == 1);
    CHECK(scalar(dba, "select count(*) from v$logmnr_contents where operation = 'COMMIT'") == 0);
    CHECK(scalar(dba, "select count(distinct xid) from v$logmnr_contents where seg_name = 'DEPT'") == 1);
    CHECK_RC(run_sql(dba, "begin sys.dbms_logmnr.end_logmnr; end;", OCI_DEFAULT), OCI_SUCCESS);
}

void test_undo_blocks(Conn *c)
{
    Conn dba;
    CHECK_RC(conn_open(&dba, "DEMO", NULL, NULL, OCI_SYSDBA), OCI_SUCCESS);
    CHECK_RC(run_sql(&dba, "alter system switch logfile", OCI_DEFAULT), OCI_SUCCESS);

    CHECK_RC(run_sql(c,
                     "begin\n"
                     "update \"SCOTT\".\"DEPT\" set \"LOC\" = 'X1' where \"LOC\" = 'NEW YORK' and \"DEPTNO\" = '10';\n"
                     "if sql%rowcount <> 1 then raise_application_error(-20901, '1 ' || sql%rowcount); end if;\n"
                     "end;",
                     OCI_DEFAULT),
             OCI_SUCCESS);
    CHECK(in_transaction(c) == 1);
    CHECK_RC(run_sql(c,
                     "begin\n"
                     "update \"SCOTT\".\"DEPT\" set \"DNAME\" = 'R\r\nD''S' where \"DEPTNO\" = '20';\n"
                     "if sql%rowcount <> 1 then raise_application_error(-20901, '2 ' || sql%rowcount); end if;\n"
                     "end;",
                     OCI_DEFAULT),
             OCI_SUCCESS);
    /* The third block changes a row, then its check fails: only its own work goes. */
    CHECK_RC(run_sql(c,
                     "begin\n"
                     "update \"SCOTT\".\"DEPT\" set \"LOC\" = 'X3' where \"DEPTNO\" = '30';\n"
                     "if sql%rowcount <> 1 then raise_application_error(-20901, '3 ' || sql%rowcount); end if;\n"
                     "delete from \"SCOTT\".\"DEPT\" where \"DEPTNO\" = '99';\n"
                     "if sql%rowcount <> 1 then raise_application_error(-20901, '4 ' || sql%rowcount); end if;\n"
                     "end;",
                     OCI_DEFAULT),
             OCI_ERROR);
    char text[512];
    CHECK(error_code(c->err, text, sizeof text) == 20901);
    CHECK(strncmp(text, "ORA-20901: 4 0\nORA-06512: at line 5", 35) == 0);
    CHECK(in_transaction(c) == 1);
    CHECK(scalar(c, "select count(*) from dept where loc = 'X1'") == 1);
    CHECK(scalar(c, "select count(*) from dept where loc = 'X3'") == 0);
    CHECK(first_text(c, "select dname from dept where deptno = 20", text, sizeof text));
    CHECK(strcmp(text, "R\r\nD'S") == 0);
    CHECK(scalar(&dba, "select count(*) from scott.dept where loc = 'X1'") == 0);

    CHECK_RC(oci.OCITransRollback(c->svc, c->err, OCI_DEFAULT), OCI_SUCCESS);
    CHECK(in_transaction(c) == 0);
    CHECK(scalar(c, "select count(*) from dept where loc = 'NEW YORK' and deptno = 10") == 1);
    CHECK(scalar(c, "select count(*) from dept where dname = 'RESEARCH' and deptno = 20") == 1);
    check_mined_rollback(&dba);
    conn_close(&dba);

    /* A DML statement reports the rows it processed. */
    OCIStmt *stmt = prepare(c, "update dept set loc = loc where deptno in (10, 20)", OCI_DEFAULT);
    ub4 rows = 0;
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 1, 0, NULL, NULL, OCI_DEFAULT), OCI_SUCCESS);
    oci.OCIAttrGet(stmt, OCI_HTYPE_STMT, &rows, NULL, OCI_ATTR_ROW_COUNT, c->err);
    CHECK(rows == 2);
    release(c, stmt);

    /* Savepoints are statements like any other. */
    CHECK_RC(run_sql(c, "savepoint before_x", OCI_DEFAULT), OCI_SUCCESS);
    CHECK_RC(run_sql(c, "update dept set loc = 'X' where deptno = 10", OCI_DEFAULT), OCI_SUCCESS);
    CHECK_RC(run_sql(c, "rollback to savepoint before_x", OCI_DEFAULT), OCI_SUCCESS);
    CHECK(scalar(c, "select count(*) from dept where loc = 'X'") == 0);
    CHECK(in_transaction(c) == 1);
    CHECK_RC(run_sql(c, "rollback to nope", OCI_DEFAULT), OCI_ERROR);
    CHECK(error_code(c->err, text, sizeof text) == 1086);
    CHECK(strcmp(text, "ORA-01086: savepoint 'NOPE' never established in this session or is invalid") == 0
          || strcmp(text, "ORA-01086: savepoint 'NOPE' never established in this session or is invalid\n") == 0);
    CHECK_RC(oci.OCITransRollback(c->svc, c->err, OCI_DEFAULT), OCI_SUCCESS);
}
