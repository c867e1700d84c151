/* Conformance of the call sequences a driver layer shared by many language
 * bindings makes at client release 19: describe through the describe
 * handle, attribute widths, bind and define attributes, error records after
 * a failing attribute call, the order it frees handles in, its thread keys
 * at exit, timestamp descriptors and LONG read as text. */

#include "oci_harness.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* kGuard fills the bytes that nothing may write; kProbe caps the widths probe_attr can check at 16
   bytes. */
enum { kGuard = 0xA5, kProbe = 16 };

/* Reads an attribute into a probe filled with a guard byte; the library may
 * write `width` bytes and no more. Returns the status. */
static sword probe_attr(Conn *c, const void *h, ub4 htype, ub4 attr, ub4 width, const char *what)
{
    ub1 probe[kProbe];
    memset(probe, kGuard, sizeof probe);
    /* Starts at all ones, so a call that never sets the size fails the size == width check. */
    ub4 size = 0xFFFFFFFF;
    const sword rc = oci.OCIAttrGet(h, htype, probe, &size, attr, c->err);
    if (rc != OCI_SUCCESS) {
        fprintf(stderr, "  attribute %u of %s: status %d\n", attr, what, (int)rc);
        return rc;
    }
    int spill = 0;
    /* Only the bytes past width are tested: for width 2 these are bytes 2 to 15, and a change to
       any of them counts as a spill. */
    for (ub4 k = width; k < kProbe; ++k)
        spill |= probe[k] != kGuard;
    if (spill || size != width)
        fprintf(stderr, "  attribute %u of %s: wrote past %u bytes or reported size %u\n", attr, what, width, size);
    CHECK(!spill);
    CHECK(size == width);
    return rc;
}

/* Every attribute such a driver reads, with the width of the variable it
 * reads it into; a wider write corrupts the caller's memory. */
void test_attribute_widths(Conn *c)
{
    /* The statement binds :e to 7369 and executes before the probes, so the row-count, fetch and
       bind attributes are read from a statement that has run. */
    OCIStmt *stmt = prepare(c, "select empno, ename, hiredate, sal from emp where empno = :e", OCI_DEFAULT);
    CHECK(stmt != NULL);
    if (!stmt)
        return;
    int empno = 7369;
    OCIBind *b = NULL;
    oci.OCIBindByPos(stmt, &b, c->err, 1, &empno, sizeof empno, SQLT_INT, NULL, NULL, NULL, 0, NULL, OCI_DEFAULT);
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 0, 0, NULL, NULL, OCI_DEFAULT), OCI_SUCCESS);
    const struct
    {
        ub4 htype;
        ub4 attr;
        ub4 width;
    } table[] = {
        {OCI_HTYPE_ENV, OCI_ATTR_ENV_CHARSET_ID, 2},
        {OCI_HTYPE_ENV, OCI_ATTR_ENV_NCHARSET_ID, 2},
        {OCI_HTYPE_ERROR, OCI_ATTR_ERROR_IS_RECOVERABLE, sizeof(int)},
        {OCI_HTYPE_ERROR, OCI_ATTR_PARSE_ERROR_OFFSET, 2},
        {OCI_HTYPE_SERVER, OCI_ATTR_CHARSET_ID, 2},
        {OCI_HTYPE_SERVER, OCI_ATTR_SERVER_STATUS, 4},
        {OCI_HTYPE_SESSION, OCI_ATTR_TRANSACTION_IN_PROGRESS, sizeof(int)},
        {OCI_HTYPE_SVCCTX, OCI_ATTR_STMTCACHESIZE, 4},
        {OCI_HTYPE_SVCCTX, OCI_ATTR_CALL_TIMEOUT, 4},
        {OCI_HTYPE_STMT, OCI_ATTR_STMT_TYPE, 2},
        {OCI_HTYPE_STMT, OCI_ATTR_STMT_IS_RETURNING, 1},
        {OCI_HTYPE_STMT, OCI_ATTR_PARAM_COUNT, 4},
        {OCI_HTYPE_STMT, OCI_ATTR_ROWS_FETCHED, 4},
        {OCI_HTYPE_STMT, OCI_ATTR_ROW_COUNT, 4},
        {OCI_HTYPE_STMT, OCI_ATTR_UB8_ROW_COUNT, 8},
        {OCI_HTYPE_STMT, OCI_ATTR_PREFETCH_ROWS, 4},
        {OCI_HTYPE_STMT, OCI_ATTR_PARSE_ERROR_OFFSET, 2},
        {OCI_HTYPE_STMT, OCI_ATTR_BIND_COUNT, 4},
    };
    /* Indexed by the handle-type constant itself; the OCI handle types used in the table are all
       below 10. */
    const void *handles[10] = {0};
    handles[OCI_HTYPE_ENV] = c->env;
    handles[OCI_HTYPE_ERROR] = c->err;
    handles[OCI_HTYPE_SERVER] = c->srv;
    handles[OCI_HTYPE_SESSION] = c->ses;
    handles[OCI_HTYPE_SVCCTX] = c->svc;
    handles[OCI_HTYPE_STMT] = stmt;
    for (size_t k = 0; k < sizeof table / sizeof table[0]; ++k)
        CHECK_RC(probe_attr(c, handles[table[k].htype], table[k].htype, table[k].attr, table[k].width, "a handle"),
                 OCI_SUCCESS);

    /* The describe handle, as the driver asks: every column, every
     * attribute, the JSON-column flag last. */
    ub4 count = 0;
    oci.OCIAttrGet(stmt, OCI_HTYPE_STMT, &count, NULL, OCI_ATTR_PARAM_COUNT, c->err);
    CHECK(count == 4);
    const struct
    {
        ub4 attr;
        ub4 width;
    } describe[] = {
        {OCI_ATTR_DATA_TYPE, 2}, {OCI_ATTR_CHARSET_FORM, 1}, {OCI_ATTR_SCALE, 1}, {OCI_ATTR_PRECISION, 2},
        {OCI_ATTR_DATA_SIZE, 2}, {OCI_ATTR_CHAR_SIZE, 2},    {OCI_ATTR_IS_NULL, 1}, {OCI_ATTR_JSON_COL, 1},
    };
    /* Describe positions start at 1, and each parameter descriptor is freed before the next one is
       fetched. */
    for (ub4 pos = 1; pos <= count; ++pos) {
        void *p = NULL;
        CHECK_RC(oci.OCIParamGet(stmt, OCI_HTYPE_STMT, c->err, &p, pos), OCI_SUCCESS);
        for (size_t k = 0; k < sizeof describe / sizeof describe[0]; ++k)
            CHECK_RC(probe_attr(c, p, OCI_HTYPE_DESCRIBE, describe[k].attr, describe[k].width, "a column"),
                     OCI_SUCCESS);
        /* Starts at 7, so a call that writes nothing leaves a nonzero value and fails the check. */
        ub1 isJson = 7;
        CHECK_RC(oci.OCIAttrGet(p, OCI_HTYPE_DESCRIBE, &isJson, NULL, OCI_ATTR_JSON_COL, c->err), OCI_SUCCESS);
        CHECK(isJson == 0);
        OraText *name = NULL;
        ub4 nameLen = 0;
        /* The name comes back as a pointer with its length in nameLen, not copied into a caller
           buffer. */
        CHECK_RC(oci.OCIAttrGet(p, OCI_HTYPE_DESCRIBE, &name, &nameLen, OCI_ATTR_NAME, c->err), OCI_SUCCESS);
        CHECK(name != NULL && nameLen > 0);
        CHECK_RC(oci.OCIDescriptorFree(p, OCI_DTYPE_PARAM), OCI_SUCCESS);
    }
    release(c, stmt);
}

/* Attributes a driver sets on binds and defines: the national form and the
 * largest size of a text bind. The form is one byte wide. */
void test_bind_and_define_attributes(Conn *c)
{
    OCIStmt *stmt = prepare(c, "select dname from dept where loc = :loc and deptno > :d", OCI_DEFAULT);
    CHECK(stmt != NULL);
    if (!stmt)
        return;
    ub4 binds = 0;
    CHECK_RC(oci.OCIAttrGet(stmt, OCI_HTYPE_STMT, &binds, NULL, OCI_ATTR_BIND_COUNT, c->err), OCI_SUCCESS);
    CHECK(binds == 2);
    char loc[32] = "NEW YORK";
    /* SQLT_CHR is not terminated, so the length 8 of "NEW YORK" marks where the value ends. */
    ub4 locLen = 8;
    /* deptno > 0 matches every department, so the location alone selects the single row,
       ACCOUNTING. */
    int deptno = 0;
    OCIBind *b1 = NULL, *b2 = NULL;
    CHECK_RC(oci.OCIBindByPos2(stmt, &b1, c->err, 1, loc, sizeof loc, SQLT_CHR, NULL, &locLen, NULL, 0, NULL,
                               OCI_DEFAULT),
             OCI_SUCCESS);
    CHECK_RC(oci.OCIBindByPos2(stmt, &b2, c->err, 2, &deptno, sizeof deptno, SQLT_INT, NULL, NULL, NULL, 0, NULL,
                               OCI_DEFAULT),
             OCI_SUCCESS);
    /* The form is followed by guard bytes: read four bytes wide, it would
     * not be SQLCS_NCHAR and the call would fail. */
    struct
    {
        ub1 form;
        ub1 guard[3];
    } nchar = {SQLCS_NCHAR, {kGuard, kGuard, kGuard}};
    ub4 maxSize = sizeof loc;
    /* A size of 0 is passed for these fixed-width attributes; the form is read from one byte, so
       the guard bytes after it must not reach the library. */
    CHECK_RC(oci.OCIAttrSet(b1, OCI_HTYPE_BIND, &nchar.form, 0, OCI_ATTR_CHARSET_FORM, c->err), OCI_SUCCESS);
    CHECK_RC(oci.OCIAttrSet(b1, OCI_HTYPE_BIND, &maxSize, 0, OCI_ATTR_MAXDATA_SIZE, c->err), OCI_SUCCESS);
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 0, 0, NULL, NULL, OCI_DEFAULT), OCI_SUCCESS);
    char dname[16] = "";
    ub4 len = 0;
    OCIDefine *def = NULL;
    /* The define is made after the execute, before the fetch that fills it. */
    CHECK_RC(oci.OCIDefineByPos2(stmt, &def, c->err, 1, dname, sizeof dname, SQLT_CHR, NULL, &len, NULL, OCI_DEFAULT),
             OCI_SUCCESS);
    CHECK_RC(oci.OCIAttrSet(def, OCI_HTYPE_DEFINE, &nchar.form, 0, OCI_ATTR_CHARSET_FORM, c->err), OCI_SUCCESS);
    CHECK_RC(oci.OCIStmtFetch2(stmt, c->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
    /* SQLT_CHR returns the value unterminated, so the length reported for ACCOUNTING is its 10
       characters. */
    CHECK(len == 10 && memcmp(dname, "ACCOUNTING", 10) == 0);
    /* 9 is not a valid character-set form, so setting it must fail. */
    ub1 badForm = 9;
    CHECK_RC(oci.OCIAttrSet(def, OCI_HTYPE_DEFINE, &badForm, 0, OCI_ATTR_CHARSET_FORM, c->err), OCI_ERROR);
    /* A bind has no statement attributes. */
    CHECK_RC(oci.OCIAttrSet(b2, OCI_HTYPE_BIND, &maxSize, 0, OCI_ATTR_PREFETCH_ROWS, c->err), OCI_ERROR);
    CHECK(error_code(c->err, NULL, 0) == 24315);
    release(c, stmt);

    /* Module and action take the text with its length from strlen, with no terminator counted. */
    const char *module = "conformance";
    CHECK_RC(oci.OCIAttrSet(c->ses, OCI_HTYPE_SESSION, (void *)module, (ub4)strlen(module), OCI_ATTR_MODULE, c->err),
             OCI_SUCCESS);
    CHECK_RC(oci.OCIAttrSet(c->ses, OCI_HTYPE_SESSION, (void *)module, (ub4)strlen(module), OCI_ATTR_ACTION, c->err),
             OCI_SUCCESS);
    /* 2500 ms is written and read back, then set to 0 again so the later tests on this shared
       connection do not run under a call timeout. */
    ub4 timeout = 2500, back = 0;
    CHECK_RC(oci.OCIAttrSet(c->svc, OCI_HTYPE_SVCCTX, &timeout, 0, OCI_ATTR_CALL_TIMEOUT, c->err), OCI_SUCCESS);
    CHECK_RC(oci.OCIAttrGet(c->svc, OCI_HTYPE_SVCCTX, &back, NULL, OCI_ATTR_CALL_TIMEOUT, c->err), OCI_SUCCESS);
    CHECK(back == 2500);
    timeout = 0;
    oci.OCIAttrSet(c->svc, OCI_HTYPE_SVCCTX, &timeout, 0, OCI_ATTR_CALL_TIMEOUT, c->err);
}

/* Reads record `n` into a buffer of `size` bytes inside a guarded area;
 * checks that nothing past the buffer changed and that it is terminated. */
static sword guarded_record(Conn *c, ub4 n, ub4 size, sb4 *code, char *out)
{
    /* Area holds the buffer and the guard bytes after it; size must stay at or below its 600
       bytes. */
    char area[600];
    memset(area, kGuard, sizeof area);
    *code = -1;
    const sword rc = oci.OCIErrorGet(c->err, n, NULL, code, (OraText *)area, size, OCI_HTYPE_ERROR);
    int spill = 0;
    for (size_t k = size; k < sizeof area; ++k)
        spill |= (unsigned char)area[k] != kGuard;
    CHECK(!spill);
    /* A terminator is required only when a record was returned into a buffer of at least one byte. */
    if (rc == OCI_SUCCESS && size > 0)
        CHECK(memchr(area, 0, size) != NULL);
    /* Copies the whole buffer, bytes after the terminator included, so callers compare it only as
       a C string. */
    if (out)
        memcpy(out, area, size);
    return rc;
}

/* OCIErrorGet after a failing attribute call gives Oracle's record and
 * nothing else: numbered from 1, OCI_NO_DATA past the last, every buffer
 * terminated within its size. */
void test_error_records(Conn *c)
{
    OCIStmt *stmt = prepare(c, "select dname from dept", OCI_DEFAULT);
    CHECK(stmt != NULL);
    if (!stmt)
        return;
    /* OCI_DESCRIBE_ONLY describes the select list without fetching, which is all OCIParamGet needs
       here. */
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 0, 0, NULL, NULL, OCI_DESCRIBE_ONLY), OCI_SUCCESS);
    void *p = NULL;
    CHECK_RC(oci.OCIParamGet(stmt, OCI_HTYPE_STMT, c->err, &p, 1), OCI_SUCCESS);
    ub4 junk = 0;
    /* Oracle's attribute numbers stop well below this. */
    CHECK_RC(oci.OCIAttrGet(p, OCI_HTYPE_DESCRIBE, &junk, NULL, 9999, c->err), OCI_ERROR);
    int recoverable = -1;
    CHECK_RC(oci.OCIAttrGet(c->err, OCI_HTYPE_ERROR, &recoverable, NULL, OCI_ATTR_ERROR_IS_RECOVERABLE, c->err),
             OCI_SUCCESS);
    CHECK(recoverable == 0);
    sb4 code = 0;
    char text[600];
    /* Record 1 with a 512-byte buffer holds the whole message, followed by a newline. */
    CHECK_RC(guarded_record(c, 1, 512, &code, text), OCI_SUCCESS);
    CHECK(code == 24315);
    CHECK(strcmp(text, "ORA-24315: illegal attribute type\n") == 0);
    /* Records are numbered from 1: both record 2 and record 0 report OCI_NO_DATA. */
    CHECK_RC(guarded_record(c, 2, 512, &code, NULL), OCI_NO_DATA);
    CHECK_RC(guarded_record(c, 0, 512, &code, NULL), OCI_NO_DATA);
    /* With 8 bytes the text is cut to 7 characters plus the terminator, giving ORA-243. */
    CHECK_RC(guarded_record(c, 1, 8, &code, text), OCI_SUCCESS);
    CHECK(code == 24315 && strcmp(text, "ORA-243") == 0);
    /* A single byte holds only the terminator. */
    CHECK_RC(guarded_record(c, 1, 1, &code, text), OCI_SUCCESS);
    CHECK(text[0] == 0);
    /* With no buffer and a size of 0, the code is still returned. */
    CHECK_RC(oci.OCIErrorGet(c->err, 1, NULL, &code, NULL, 0, OCI_HTYPE_ERROR), OCI_SUCCESS);
    CHECK(code == 24315);
    oci.OCIDescriptorFree(p, OCI_DTYPE_PARAM);
    release(c, stmt);

    /* A block that does not compile: the whole stack is the one record. */
    CHECK_RC(run_sql(c, "begin insert into no_such_table values (1); end;", OCI_DEFAULT), OCI_ERROR);
    /* The compile error is one record with code 6550; the nested ORA-00942 line is part of its
       text, not a second record. */
    CHECK_RC(guarded_record(c, 1, 512, &code, text), OCI_SUCCESS);
    CHECK(code == 6550);
    const char *stack = "ORA-06550: line 1, column 7:\nPL/SQL: ORA-00942: table or view does not exist\n";
    CHECK(strncmp(text, stack, strlen(stack)) == 0);
    /* A 40-byte buffer takes 39 characters of the stack and the terminator. */
    CHECK_RC(guarded_record(c, 1, 40, &code, text), OCI_SUCCESS);
    CHECK(strlen(text) == 39);
    CHECK_RC(guarded_record(c, 2, 512, &code, NULL), OCI_NO_DATA);
}

/* The driver's order at close: session freed before the detach, the server
 * before the service context, the environment last; its pooled error
 * handles are never freed one by one. Anything freed twice, or after its
 * environment, is an invalid handle, never a second free. */
void test_handle_free_order(void)
{
    Conn c;
    CHECK_RC(conn_open(&c, "DEMO", "SCOTT", "tiger", OCI_DEFAULT), OCI_SUCCESS);
    OCIError *pooled = NULL;
    /* Allocated from the environment and never freed on its own, so freeing the environment must
       dispose of it; its later free is expected to report an invalid handle. */
    CHECK_RC(oci.OCIHandleAlloc(c.env, (void **)&pooled, OCI_HTYPE_ERROR, 0, NULL), OCI_SUCCESS);
    /* Left prepared and never released before the environment is freed; the release at the end
       must report an invalid handle. */
    OCIStmt *open = prepare(&c, "select 1 from dual", OCI_DEFAULT);
    CHECK(open != NULL);
    int txn = -1;
    CHECK_RC(oci.OCIAttrGet(c.ses, OCI_HTYPE_SESSION, &txn, NULL, OCI_ATTR_TRANSACTION_IN_PROGRESS, c.err),
             OCI_SUCCESS);
    /* No transaction is open, so ending the session has nothing to commit or roll back. */
    CHECK(txn == 0);
    CHECK_RC(oci.OCISessionEnd(c.svc, c.err, c.ses, OCI_DEFAULT), OCI_SUCCESS);
    CHECK_RC(oci.OCIHandleFree(c.ses, OCI_HTYPE_SESSION), OCI_SUCCESS);
    CHECK_RC(oci.OCIServerDetach(c.srv, c.err, OCI_DEFAULT), OCI_SUCCESS);
    CHECK_RC(oci.OCIHandleFree(c.srv, OCI_HTYPE_SERVER), OCI_SUCCESS);
    CHECK_RC(oci.OCIHandleFree(c.svc, OCI_HTYPE_SVCCTX), OCI_SUCCESS);
    /* The same service context freed a second time must be refused as an invalid handle. */
    CHECK_RC(oci.OCIHandleFree(c.svc, OCI_HTYPE_SVCCTX), OCI_INVALID_HANDLE);
    CHECK_RC(oci.OCIHandleFree(c.env, OCI_HTYPE_ENV), OCI_SUCCESS);
    CHECK_RC(oci.OCIHandleFree(pooled, OCI_HTYPE_ERROR), OCI_INVALID_HANDLE);
    CHECK_RC(oci.OCIHandleFree(c.err, OCI_HTYPE_ERROR), OCI_INVALID_HANDLE);
    CHECK_RC(oci.OCIStmtRelease(open, NULL, NULL, 0, OCI_DEFAULT), OCI_INVALID_HANDLE);
    CHECK_RC(oci.OCIHandleFree(c.env, OCI_HTYPE_ENV), OCI_INVALID_HANDLE);
}

/* The driver's per-thread error buffers: a thread key whose destructor frees
 * the value. A thread that ends hands its value over; at exit the driver
 * takes its main thread's value back itself, frees it and deletes the key,
 * so the library must not have freed it before. */
static int destroyed_values = 0;
/* The environment, error handle, key and main-thread value are kept in file statics because
   driver_exit runs from atexit and takes no arguments. */
static OCIEnv *key_env = NULL;
static OCIError *key_err = NULL;
static OCIThreadKey *key = NULL;
static void *main_value = NULL;

static void free_value(void *value)
{
    ++destroyed_values;
    free(value);
}

/* Sets a value and returns at once; when the thread ends, the key's destructor receives that
   value. */
static void *thread_sets_value(void *unused)
{
    (void)unused;
    oci.OCIThreadKeySet(key_env, key_err, key, malloc(32));
    return NULL;
}

/* Runs after main returns; it uses _exit because calling exit from inside an atexit handler is
   undefined behaviour. */
static void driver_exit(void)
{
    void *value = NULL;
    if (destroyed_values != 1) {
        fprintf(stderr, "FAIL: the library destroyed the main thread's value before the driver's clean-up\n");
        _exit(1);
    }
    oci.OCIThreadKeyGet(key_env, key_err, key, &value);
    if (value != main_value) {
        fprintf(stderr, "FAIL: the main thread's value was %p at exit, %p was set\n", value, main_value);
        _exit(1);
    }
    /* The key is cleared before the value is freed, so destroying the key cannot hand the freed
       pointer to free_value. */
    oci.OCIThreadKeySet(key_env, key_err, key, NULL);
    free(value);
    oci.OCIThreadKeyDestroy(key_env, key_err, &key);
    oci.OCIHandleFree(key_env, OCI_HTYPE_ENV);
}

void test_thread_keys_at_exit(void)
{
    /* Thread keys need an OCI_THREADED environment, and this one is separate from the connections,
       so driver_exit can free it without touching them. */
    CHECK_RC(oci.OCIEnvNlsCreate(&key_env, OCI_THREADED, NULL, NULL, NULL, NULL, 0, NULL, kOciCharsetAL32UTF8,
                                 kOciCharsetAL32UTF8),
             OCI_SUCCESS);
    CHECK_RC(oci.OCIHandleAlloc(key_env, (void **)&key_err, OCI_HTYPE_ERROR, 0, NULL), OCI_SUCCESS);
    CHECK_RC(oci.OCIThreadKeyInit(key_env, key_err, &key, free_value), OCI_SUCCESS);
    pthread_t thread;
    CHECK(pthread_create(&thread, NULL, thread_sets_value, NULL) == 0);
    CHECK(pthread_join(thread, NULL) == 0);
    /* After the join, the destructor must have run once, with the ended thread's value. */
    CHECK(destroyed_values == 1);
    main_value = malloc(32);
    CHECK_RC(oci.OCIThreadKeySet(key_env, key_err, key, main_value), OCI_SUCCESS);
    CHECK(atexit(driver_exit) == 0);
}

/* TIMESTAMP descriptors for defines and binds; interval descriptors hold
 * their values; types the server has no column of are refused. */
void test_timestamp_descriptors(Conn *c)
{
    CHECK_RC(run_sql(c, "create table t_stamps (id number, ts timestamp)", OCI_DEFAULT), OCI_SUCCESS);
    OCIStmt *stmt = prepare(c, "insert into t_stamps values (:1, :2)", OCI_DEFAULT);
    /* Two descriptor pointers bound as a two-row array with the pointer size as the stride: row 1
       is a TIMESTAMP and row 2 a TIMESTAMP WITH TIME ZONE, both bound as SQLT_TIMESTAMP_TZ. */
    OCIDateTime *in[2] = {NULL, NULL};
    CHECK_RC(oci.OCIDescriptorAlloc(c->env, (void **)&in[0], OCI_DTYPE_TIMESTAMP, 0, NULL), OCI_SUCCESS);
    CHECK_RC(oci.OCIDescriptorAlloc(c->env, (void **)&in[1], OCI_DTYPE_TIMESTAMP_TZ, 0, NULL), OCI_SUCCESS);
    /* 2024 is a leap year, so 29 February is valid; the fraction is in nanoseconds, 125000000
       being 0.125 s. */
    CHECK_RC(oci.OCIDateTimeConstruct(c->env, c->err, in[0], 2024, 2, 29, 23, 59, 58, 125000000, NULL, 0),
             OCI_SUCCESS);
    /* Two hours east of the session's zone: stored two hours earlier. */
    CHECK_RC(oci.OCIDateTimeConstruct(c->env, c->err, in[1], 2024, 3, 1, 1, 0, 0, 0, (OraText *)"+02:00", 6),
             OCI_SUCCESS);
    /* 2023 has no 29 February, and the call must fail with ORA-01847. */
    CHECK_RC(oci.OCIDateTimeConstruct(c->env, c->err, in[0], 2023, 2, 29, 0, 0, 0, 0, NULL, 0), OCI_ERROR);
    CHECK(error_code(c->err, NULL, 0) == 1847);
    int ids[2] = {1, 2};
    OCIBind *b1 = NULL, *b2 = NULL;
    oci.OCIBindByPos(stmt, &b1, c->err, 1, ids, sizeof ids[0], SQLT_INT, NULL, NULL, NULL, 0, NULL, OCI_DEFAULT);
    CHECK_RC(oci.OCIBindByPos(stmt, &b2, c->err, 2, in, sizeof in[0], SQLT_TIMESTAMP_TZ, NULL, NULL, NULL, 0, NULL,
                              OCI_DEFAULT),
             OCI_SUCCESS);
    /* Two iterations insert both rows in one call and commit on success. */
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 2, 0, NULL, NULL, OCI_COMMIT_ON_SUCCESS), OCI_SUCCESS);
    release(c, stmt);

    /* The single emp row 7369 is joined to each stamp row, so there are two rows ordered by id,
       both carrying its hiredate. */
    stmt = prepare(c, "select ts, hiredate from t_stamps, emp where empno = 7369 order by id", OCI_DEFAULT);
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 0, 0, NULL, NULL, OCI_DEFAULT), OCI_SUCCESS);
    void *p = NULL;
    CHECK_RC(oci.OCIParamGet(stmt, OCI_HTYPE_STMT, c->err, &p, 1), OCI_SUCCESS);
    ub2 type = 0;
    oci.OCIAttrGet(p, OCI_HTYPE_DESCRIBE, &type, NULL, OCI_ATTR_DATA_TYPE, c->err);
    CHECK(type == SQLT_TIMESTAMP);
    oci.OCIDescriptorFree(p, OCI_DTYPE_PARAM);
    OCIDateTime *out[2] = {NULL, NULL};
    OCIDateTime *hired[2] = {NULL, NULL};
    for (int k = 0; k < 2; ++k) {
        oci.OCIDescriptorAlloc(c->env, (void **)&out[k], OCI_DTYPE_TIMESTAMP, 0, NULL);
        oci.OCIDescriptorAlloc(c->env, (void **)&hired[k], OCI_DTYPE_TIMESTAMP_LTZ, 0, NULL);
    }
    /* Both start at -1, so the fetch must write a 0 for each non-null row. */
    sb2 ind[2] = {-1, -1};
    OCIDefine *d1 = NULL, *d2 = NULL;
    CHECK_RC(oci.OCIDefineByPos(stmt, &d1, c->err, 1, out, sizeof out[0], SQLT_TIMESTAMP, ind, NULL, NULL, OCI_DEFAULT),
             OCI_SUCCESS);
    CHECK_RC(oci.OCIDefineByPos(stmt, &d2, c->err, 2, hired, sizeof hired[0], SQLT_TIMESTAMP_LTZ, NULL, NULL, NULL,
                                OCI_DEFAULT),
             OCI_SUCCESS);
    /* Fetches both rows in one call, filling out[k] and hired[k] for row k. */
    CHECK_RC(oci.OCIStmtFetch2(stmt, c->err, 2, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
    sb2 yr = 0;
    ub1 mo = 0, dy = 0, hh = 0, mi = 0, ss = 0;
    ub4 fsec = 0;
    CHECK(ind[0] == 0 && ind[1] == 0);
    CHECK_RC(oci.OCIDateTimeGetDate(c->env, c->err, out[0], &yr, &mo, &dy), OCI_SUCCESS);
    CHECK_RC(oci.OCIDateTimeGetTime(c->env, c->err, out[0], &hh, &mi, &ss, &fsec), OCI_SUCCESS);
    CHECK(yr == 2024 && mo == 2 && dy == 29 && hh == 23 && mi == 59 && ss == 58 && fsec == 125000000);
    CHECK_RC(oci.OCIDateTimeGetDate(c->env, c->err, out[1], &yr, &mo, &dy), OCI_SUCCESS);
    CHECK_RC(oci.OCIDateTimeGetTime(c->env, c->err, out[1], &hh, &mi, &ss, &fsec), OCI_SUCCESS);
    /* Row 2 was 01:00 on 1 March at +02:00; minus two hours, that is 23:00 on 29 February, the
       time this check expects. */
    CHECK(yr == 2024 && mo == 2 && dy == 29 && hh == 23 && mi == 0 && ss == 0 && fsec == 0);
    CHECK_RC(oci.OCIDateTimeGetDate(c->env, c->err, hired[1], &yr, &mo, &dy), OCI_SUCCESS);
    /* Employee 7369 was hired on 17 December 1980, read here as TIMESTAMP WITH LOCAL TIME ZONE,
       whose offset must be 0:00. */
    CHECK(yr == 1980 && mo == 12 && dy == 17);
    /* Starts at 9, so offsets the call leaves untouched fail the check. */
    sb1 tzh = 9, tzm = 9;
    CHECK_RC(oci.OCIDateTimeGetTimeZoneOffset(c->env, c->err, hired[1], &tzh, &tzm), OCI_SUCCESS);
    CHECK(tzh == 0 && tzm == 0);
    /* A plain TIMESTAMP has no zone, so asking for its offset must fail with ORA-01878. */
    CHECK_RC(oci.OCIDateTimeGetTimeZoneOffset(c->env, c->err, out[0], &tzh, &tzm), OCI_ERROR);
    CHECK(error_code(c->err, NULL, 0) == 1878);
    release(c, stmt);

    /* Interval descriptors keep what is set, normalized as Oracle does. */
    OCIInterval *ds = NULL, *ym = NULL;
    CHECK_RC(oci.OCIDescriptorAlloc(c->env, (void **)&ds, OCI_DTYPE_INTERVAL_DS, 0, NULL), OCI_SUCCESS);
    CHECK_RC(oci.OCIDescriptorAlloc(c->env, (void **)&ym, OCI_DTYPE_INTERVAL_YM, 0, NULL), OCI_SUCCESS);
    /* 1 day, 25 h, 0 min, 61 s normalizes to 2 days, 1 h, 1 min, 1 s: 25 h carries one day and 61
       s carries one minute. */
    CHECK_RC(oci.OCIIntervalSetDaySecond(c->env, c->err, 1, 25, 0, 61, 5, ds), OCI_SUCCESS);
    sb4 d = 0, h = 0, m = 0, s = 0, f = 0;
    CHECK_RC(oci.OCIIntervalGetDaySecond(c->env, c->err, &d, &h, &m, &s, &f, ds), OCI_SUCCESS);
    CHECK(d == 2 && h == 1 && m == 1 && s == 1 && f == 5);
    /* Negative hours and minutes stay as given: -1 h -30 min does not become a day count. */
    CHECK_RC(oci.OCIIntervalSetDaySecond(c->env, c->err, 0, -1, -30, 0, 0, ds), OCI_SUCCESS);
    CHECK_RC(oci.OCIIntervalGetDaySecond(c->env, c->err, &d, &h, &m, &s, &f, ds), OCI_SUCCESS);
    CHECK(d == 0 && h == -1 && m == -30 && s == 0);
    /* 1 year and 14 months normalizes to 2 years and 2 months. */
    CHECK_RC(oci.OCIIntervalSetYearMonth(c->env, c->err, 1, 14, ym), OCI_SUCCESS);
    CHECK_RC(oci.OCIIntervalGetYearMonth(c->env, c->err, &d, &m, ym), OCI_SUCCESS);
    CHECK(d == 2 && m == 2);
    /* A day-to-second descriptor refuses the year-to-month read. */
    CHECK_RC(oci.OCIIntervalGetYearMonth(c->env, c->err, &d, &m, ds), OCI_ERROR);

    /* No column of the server is an interval. */
    stmt = prepare(c, "select ts from t_stamps", OCI_DEFAULT);
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 0, 0, NULL, NULL, OCI_DEFAULT), OCI_SUCCESS);
    OCIDefine *di = NULL;
    /* A TIMESTAMP column defined as a day-to-second interval must be refused with ORA-00932. */
    CHECK_RC(oci.OCIDefineByPos(stmt, &di, c->err, 1, &ds, sizeof ds, SQLT_INTERVAL_DS, NULL, NULL, NULL, OCI_DEFAULT),
             OCI_ERROR);
    CHECK(error_code(c->err, NULL, 0) == 932);
    release(c, stmt);
    for (int k = 0; k < 2; ++k) {
        /* Each descriptor is freed with the type it was allocated with: in[1] is the one with a
           time zone. */
        CHECK_RC(oci.OCIDescriptorFree(in[k], k ? OCI_DTYPE_TIMESTAMP_TZ : OCI_DTYPE_TIMESTAMP), OCI_SUCCESS);
        CHECK_RC(oci.OCIDescriptorFree(out[k], OCI_DTYPE_TIMESTAMP), OCI_SUCCESS);
        CHECK_RC(oci.OCIDescriptorFree(hired[k], OCI_DTYPE_TIMESTAMP_LTZ), OCI_SUCCESS);
    }
    CHECK_RC(oci.OCIDescriptorFree(ds, OCI_DTYPE_INTERVAL_DS), OCI_SUCCESS);
    CHECK_RC(oci.OCIDescriptorFree(ym, OCI_DTYPE_INTERVAL_YM), OCI_SUCCESS);
    /* A second free of the same descriptor must report an invalid handle. */
    CHECK_RC(oci.OCIDescriptorFree(ym, OCI_DTYPE_INTERVAL_YM), OCI_INVALID_HANDLE);
    run_sql(c, "drop table t_stamps", OCI_DEFAULT);
}

/* LONG read as text: a define of exactly the value's size takes it whole and
 * unterminated; one byte less cuts it, with the column's return code. */
void test_long_as_text(Conn *c)
{
    OCIStmt *stmt = prepare(c, "select dname from dept where deptno = 10", OCI_DEFAULT);
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 0, 0, NULL, NULL, OCI_DEFAULT), OCI_SUCCESS);
    /* Eleven bytes with a define of 10, so byte 10 shows whether a terminator was written. */
    char exact[11];
    memset(exact, kGuard, sizeof exact);
    ub2 len = 0, rcode = 99;
    sb2 ind = -1;
    OCIDefine *def = NULL;
    CHECK_RC(oci.OCIDefineByPos(stmt, &def, c->err, 1, exact, 10, SQLT_LNG, &ind, &len, &rcode, OCI_DEFAULT),
             OCI_SUCCESS);
    CHECK_RC(oci.OCIStmtFetch2(stmt, c->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
    CHECK(len == 10 && rcode == 0 && ind == 0 && memcmp(exact, "ACCOUNTING", 10) == 0);
    CHECK((unsigned char)exact[10] == kGuard);
    release(c, stmt);

    stmt = prepare(c, "select dname from dept where deptno = 10", OCI_DEFAULT);
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 0, 0, NULL, NULL, OCI_DEFAULT), OCI_SUCCESS);
    memset(exact, kGuard, sizeof exact);
    /* A define one byte shorter than the value: the fetch gives OCI_SUCCESS_WITH_INFO, column
       return code 1406, 9 bytes returned, and the indicator holds the full length, 10. */
    CHECK_RC(oci.OCIDefineByPos(stmt, &def, c->err, 1, exact, 9, SQLT_LNG, &ind, &len, &rcode, OCI_DEFAULT),
             OCI_SUCCESS);
    CHECK_RC(oci.OCIStmtFetch2(stmt, c->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS_WITH_INFO);
    CHECK(len == 9 && rcode == 1406 && ind == 10);
    CHECK((unsigned char)exact[9] == kGuard);
    release(c, stmt);
}

/* ROWID descriptors as a driver defines and binds them: the pseudo-column
 * read into the caller's descriptors, then one bound to find its row. */
void test_rowid_descriptors(Conn *c)
{
    /* ROWID is the first column and must describe as SQLT_RDD, the type its define uses. */
    OCIStmt *stmt = prepare(c, "select rowid, deptno from dept where deptno in (10, 20) order by deptno", OCI_DEFAULT);
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 0, 0, NULL, NULL, OCI_DEFAULT), OCI_SUCCESS);
    void *p = NULL;
    CHECK_RC(oci.OCIParamGet(stmt, OCI_HTYPE_STMT, c->err, &p, 1), OCI_SUCCESS);
    ub2 type = 0;
    oci.OCIAttrGet(p, OCI_HTYPE_DESCRIBE, &type, NULL, OCI_ATTR_DATA_TYPE, c->err);
    CHECK(type == SQLT_RDD);
    oci.OCIDescriptorFree(p, OCI_DTYPE_PARAM);
    OCIRowid *rowids[2] = {NULL, NULL};
    for (int k = 0; k < 2; ++k)
        CHECK_RC(oci.OCIDescriptorAlloc(c->env, (void **)&rowids[k], OCI_DTYPE_ROWID, 0, NULL), OCI_SUCCESS);
    OCIDefine *def = NULL;
    /* The define takes an array of descriptor pointers with the pointer size as its stride, so the
       two-row fetch fills rowids[0] and rowids[1]. */
    CHECK_RC(oci.OCIDefineByPos2(stmt, &def, c->err, 1, rowids, sizeof rowids[0], SQLT_RDD, NULL, NULL, NULL,
                                 OCI_DEFAULT),
             OCI_SUCCESS);
    CHECK_RC(oci.OCIStmtFetch2(stmt, c->err, 2, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
    OraText text[2][32];
    /* In-out lengths: they give the buffer size and receive 18, the length of each rowid's text,
       and the two texts must differ. */
    ub2 len[2] = {sizeof text[0], sizeof text[1]};
    for (int k = 0; k < 2; ++k)
        CHECK_RC(oci.OCIRowidToChar(rowids[k], text[k], &len[k], c->err), OCI_SUCCESS);
    CHECK(len[0] == 18 && len[1] == 18 && memcmp(text[0], text[1], 18) != 0);
    release(c, stmt);

    stmt = prepare(c, "select deptno from dept where rowid = :r", OCI_DEFAULT);
    OCIBind *b = NULL;
    /* rowids[1] came from the second row in deptno order, so the lookup by it must find department
       20. */
    CHECK_RC(oci.OCIBindByName(stmt, &b, c->err, (const OraText *)":r", 2, &rowids[1], sizeof rowids[1], SQLT_RDD,
                               NULL, NULL, NULL, 0, NULL, OCI_DEFAULT),
             OCI_SUCCESS);
    CHECK_RC(oci.OCIStmtExecute(c->svc, stmt, c->err, 0, 0, NULL, NULL, OCI_DEFAULT), OCI_SUCCESS);
    int deptno = 0;
    OCIDefine *d2 = NULL;
    oci.OCIDefineByPos(stmt, &d2, c->err, 1, &deptno, sizeof deptno, SQLT_INT, NULL, NULL, NULL, OCI_DEFAULT);
    CHECK_RC(oci.OCIStmtFetch2(stmt, c->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
    CHECK(deptno == 20);
    release(c, stmt);
    for (int k = 0; k < 2; ++k)
        CHECK_RC(oci.OCIDescriptorFree(rowids[k], OCI_DTYPE_ROWID), OCI_SUCCESS);
}
