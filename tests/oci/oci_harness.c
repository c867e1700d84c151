/*
 * Supplies the shared pieces of the suite: a table of client-library entry points filled by name
 * at run time, a failure counter, and helpers that connect and run statements through that table.
 * load_client must succeed before any other helper is called, since every call goes through the
 * global oci table. conn_open fills a Conn whose handles all come from its environment, and
 * conn_close tears them down again. prepare, release, run_sql and scalar all work through that
 * Conn's service context and error handle. Failed checks print their file and line and bump
 * failures instead of stopping, so one run reports every mismatch.
 */
#include "oci_harness.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* Zero-initialised until load_client fills it; calling through it before then calls a null
   pointer. */
OciCalls oci;
/* Incremented by both check helpers. */
int failures = 0;

void check_(int ok, const char *what, const char *file, int line)
{
    if (!ok) {
        ++failures;
        fprintf(stderr, "FAIL %s:%d: %s\n", file, line, what);
    }
}

void check_rc_(sword rc, sword expected, const char *what, const char *file, int line)
{
    if (rc != expected) {
        ++failures;
        fprintf(stderr, "FAIL %s:%d: %s returned %d, expected %d\n", file, line, what, (int)rc, (int)expected);
    }
}

int load_client(const char *path)
{
    /* RTLD_NOW makes unresolved dependencies fail here rather than at first call, and RTLD_LOCAL
       keeps the library's symbols out of the global namespace. */
    void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 0;
    }
    int ok = 1;
/* The result of dlsym is stored through a void pointer because ISO C has no direct conversion from
   an object pointer to a function pointer. A missing symbol clears ok but resolution goes on, so
   every absent export is reported in one run. */
#define OCI_RESOLVE(name, ret, args)                                                                            \
    *(void **)(&oci.name) = dlsym(lib, #name);                                                                  \
    if (!oci.name) {                                                                                            \
        fprintf(stderr, "%s does not export %s\n", path, #name);                                              \
        ok = 0;                                                                                                 \
    }
    TARNWICK_OCI_FUNCTIONS(OCI_RESOLVE)
    TARNWICK_OCI_DRIVER_FUNCTIONS(OCI_RESOLVE)
#undef OCI_RESOLVE
    return ok;
}

/* Reads only record 1, the first error; returns 0 when no record can be read. */
sb4 error_code(OCIError *err, char *buf, ub4 size)
{
    sb4 code = 0;
    char local[1024];
    /* With no caller buffer the text goes into a local array and is discarded, so callers that
       only want the code may pass NULL and 0. */
    if (!buf) {
        buf = local;
        size = sizeof local;
    }
    buf[0] = 0;
    if (oci.OCIErrorGet(err, 1, NULL, &code, (OraText *)buf, size, OCI_HTYPE_ERROR) != OCI_SUCCESS)
        return 0;
    return code;
}

static sword alloc(Conn *c, void **h, ub4 type)
{
    return oci.OCIHandleAlloc(c->env, h, type, 0, NULL);
}

sword conn_open(Conn *c, const char *connect, const char *user, const char *password, ub4 mode)
{
    /* Zeroing first is what lets conn_close tell an unopened Conn by its null env. */
    memset(c, 0, sizeof *c);
    /* UTF-8 for both the client and national character sets, which is why byte lengths passed
       later can differ from character counts. */
    sword rc = oci.OCIEnvNlsCreate(&c->env, OCI_THREADED | OCI_OBJECT, NULL, NULL, NULL, NULL, 0, NULL,
                                   kOciCharsetAL32UTF8, kOciCharsetAL32UTF8);
    if (rc != OCI_SUCCESS)
        return rc;
    /* Stops at the first failed allocation and returns its status; handles already allocated stay
       in c. */
    if ((rc = alloc(c, (void **)&c->err, OCI_HTYPE_ERROR)) != OCI_SUCCESS
        || (rc = alloc(c, (void **)&c->srv, OCI_HTYPE_SERVER)) != OCI_SUCCESS
        || (rc = alloc(c, (void **)&c->svc, OCI_HTYPE_SVCCTX)) != OCI_SUCCESS
        || (rc = alloc(c, (void **)&c->ses, OCI_HTYPE_SESSION)) != OCI_SUCCESS)
        return rc;
    rc = oci.OCIServerAttach(c->srv, c->err, (const OraText *)connect, (sb4)strlen(connect), OCI_DEFAULT);
    if (rc != OCI_SUCCESS)
        return rc;
    /* The server handle must be set on the service context before the session can begin on it. */
    if ((rc = oci.OCIAttrSet(c->svc, OCI_HTYPE_SVCCTX, c->srv, 0, OCI_ATTR_SERVER, c->err)) != OCI_SUCCESS)
        return rc;
    /* With no user, external credentials are used; with a user, password must also be non-null
       because its length is taken. */
    ub4 cred = OCI_CRED_EXT;
    if (user) {
        cred = OCI_CRED_RDBMS;
        /* Statuses of these two attribute sets are not checked; a bad value shows up as a failure
           of OCISessionBegin. */
        oci.OCIAttrSet(c->ses, OCI_HTYPE_SESSION, (void *)user, (ub4)strlen(user), OCI_ATTR_USERNAME, c->err);
        oci.OCIAttrSet(c->ses, OCI_HTYPE_SESSION, (void *)password, (ub4)strlen(password), OCI_ATTR_PASSWORD,
                       c->err);
    }
    if ((rc = oci.OCISessionBegin(c->svc, c->err, c->ses, cred, mode)) != OCI_SUCCESS)
        return rc;
    /* The session is attached to the service context only after it has begun. */
    return oci.OCIAttrSet(c->svc, OCI_HTYPE_SVCCTX, c->ses, 0, OCI_ATTR_SESSION, c->err);
}

void conn_close(Conn *c)
{
    /* Returns early for a Conn that was never opened or was already closed. */
    if (!c->env)
        return;
    /* Session end comes before server detach, the reverse of the order conn_open set them up. */
    oci.OCISessionEnd(c->svc, c->err, c->ses, OCI_DEFAULT);
    oci.OCIServerDetach(c->srv, c->err, OCI_DEFAULT);
    /* Freeing the environment handle frees the handles allocated from it. */
    oci.OCIHandleFree(c->env, OCI_HTYPE_ENV);
    /* Zeroing makes a second close a no-op. */
    memset(c, 0, sizeof *c);
}

OCIStmt *prepare(Conn *c, const char *sql, ub4 mode)
{
    OCIStmt *stmt = NULL;
    if (oci.OCIStmtPrepare2(c->svc, &stmt, c->err, (const OraText *)sql, (ub4)strlen(sql), NULL, 0,
                            OCI_NTV_SYNTAX, mode)
        != OCI_SUCCESS)
        return NULL;
    return stmt;
}

void release(Conn *c, OCIStmt *stmt)
{
    /* Accepts NULL so callers can release whatever prepare returned. */
    if (stmt)
        oci.OCIStmtRelease(stmt, c->err, NULL, 0, OCI_DEFAULT);
}

sword run_sql(Conn *c, const char *sql, ub4 mode)
{
    /* The mode argument applies to execution, not preparation. */
    OCIStmt *stmt = prepare(c, sql, OCI_DEFAULT);
    if (!stmt)
        return OCI_ERROR;
    /* An iteration count of 1 suits statements that return no rows. */
    const sword rc = oci.OCIStmtExecute(c->svc, stmt, c->err, 1, 0, NULL, NULL, mode);
    release(c, stmt);
    return rc;
}

long long scalar(Conn *c, const char *sql)
{
    OCIStmt *stmt = prepare(c, sql, OCI_DEFAULT);
    if (!stmt)
        return -1;
    /* Starts at -1 so a failed fetch still yields the documented failure value. */
    orasb8 value = -1;
    sb2 ind = 0;
    OCIDefine *def = NULL;
    /* A query is executed with zero iterations; rows arrive only at the fetch, and the define is
       bound before it. Short-circuit evaluation skips the later steps once one fails. */
    int ok = oci.OCIStmtExecute(c->svc, stmt, c->err, 0, 0, NULL, NULL, OCI_DEFAULT) == OCI_SUCCESS
        && oci.OCIDefineByPos(stmt, &def, c->err, 1, &value, sizeof value, SQLT_INT, &ind, NULL, NULL,
                              OCI_DEFAULT) == OCI_SUCCESS
        && oci.OCIStmtFetch2(stmt, c->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT) == OCI_SUCCESS;
    release(c, stmt);
    /* A NULL result sets ind to -1, so it also gives -1, the same as a failure. */
    return ok && ind == 0 ? value : -1;
}
