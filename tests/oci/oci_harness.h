#ifndef OCI_HARNESS_H
#define OCI_HARNESS_H

/* Harness of the OCI conformance suite: the client library loaded by path,
 * its calls resolved by name, a scratch instance, and checks that count
 * failures instead of stopping. */

#include <ociabi/OciConstants.h>
#include <ociabi/OciFunctions.h>
#include <ociabi/OciTypes.h>

typedef struct OciCalls
{
#define OCI_POINTER(name, ret, args) ret(*name) args;
    TARNWICK_OCI_FUNCTIONS(OCI_POINTER)
    TARNWICK_OCI_DRIVER_FUNCTIONS(OCI_POINTER)
#undef OCI_POINTER
} OciCalls;

extern OciCalls oci;
extern int failures;

#define CHECK(cond) check_((cond) != 0, #cond, __FILE__, __LINE__)
#define CHECK_RC(call, expected) check_rc_((call), (expected), #call, __FILE__, __LINE__)
void check_(int ok, const char *what, const char *file, int line);
void check_rc_(sword rc, sword expected, const char *what, const char *file, int line);

/* Loads the library and resolves every call; returns 0 on failure. */
int load_client(const char *path);

/* One connection: environment, error, server, service context, session. */
typedef struct Conn
{
    OCIEnv *env;
    OCIError *err;
    OCIServer *srv;
    OCISvcCtx *svc;
    OCISession *ses;
} Conn;

/* Connects the documented way; returns the first failing status. */
sword conn_open(Conn *c, const char *connect, const char *user, const char *password, ub4 mode);
void conn_close(Conn *c);

/* The first error record: its code, and its text in buf. */
sb4 error_code(OCIError *err, char *buf, ub4 size);

/* Prepares and runs a statement without rows; returns the status. */
sword run_sql(Conn *c, const char *sql, ub4 mode);
/* The first column of the first row as an integer; -1 on failure. */
long long scalar(Conn *c, const char *sql);
/* Prepares a statement (NULL on failure). */
OCIStmt *prepare(Conn *c, const char *sql, ub4 mode);
void release(Conn *c, OCIStmt *stmt);

#endif
