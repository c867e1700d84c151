/* OCI conformance: the embedded server's client library, loaded by path as
 * libclntsh.so, called the way OCI's documentation describes each call. */

#include "oci_harness.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* SCOTT's credentials, used by the connect-string loop and by the shared connection that main
   opens for most of the tests. */
static const char *kScott = "SCOTT";
static const char *kTiger = "tiger";

/* A scratch home: data, config and cache folders, a tnsnames.ora, and the
 * DEMO instance made by the embedded server's command line. */
static int make_instance(const char *cli, char *root, size_t size)
{
    /* Buffers under 64 bytes are refused before anything is formatted; the snprintf check below
       still catches a TMPDIR too long for the buffer. */
    if (size < 64)
        return 0;
    const char *tmp = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
    /* A result of size or more means the path was cut, and mkdtemp needs the six trailing X
       characters intact to make a unique folder, so a cut path is refused before mkdtemp runs. */
    if (snprintf(root, size, "%s/oci-conformance-XXXXXX", tmp) >= (int)size || !mkdtemp(root))
        return 0;
    /* vars and dirs are parallel: the i-th variable is set to root/dirs[i], so TNS_ADMIN becomes
       root/network, the folder the tnsnames.ora below is written to. */
    const char *vars[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TNS_ADMIN"};
    const char *dirs[] = {"data", "config", "cache", "network"};
    for (int i = 0; i < 4; ++i) {
        char dir[1024];
        char cmd[1100];
        if (snprintf(dir, sizeof dir, "%s/%s", root, dirs[i]) >= (int)sizeof dir
            || snprintf(cmd, sizeof cmd, "mkdir -p '%s'", dir) >= (int)sizeof cmd || system(cmd) != 0)
            return 0;
        /* Overwrite is 1, so values already in the environment are replaced; the command-line run
           below inherits them because they are set before system is called. */
        setenv(vars[i], dir, 1);
    }
    char tns[1024];
    if (snprintf(tns, sizeof tns, "%s/network/tnsnames.ora", root) >= (int)sizeof tns)
        return 0;
    FILE *f = fopen(tns, "w");
    if (!f)
        return 0;
    /* OTHER names an unreachable host and SID, and DEMO_ALIAS.WORLD and DEMOA name one description
       of DEMO; test_connect_strings expects demo_alias and DEMOA to connect and OTHER to fail with
       12154. */
    fputs("# aliases of the conformance suite\n"
          "OTHER = (DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=nowhere)(PORT=1521))(CONNECT_DATA=(SID=NOSUCH)))\n"
          "DEMO_ALIAS.WORLD, DEMOA =\n"
          "  (DESCRIPTION =\n"
          "    (ADDRESS = (PROTOCOL = TCP)(HOST = localhost)(PORT = 1521))\n"
          "    (CONNECT_DATA = (SERVER = DEDICATED)(SERVICE_NAME = DEMO))\n"
          "  )\n",
          f);
    fclose(f);
    char cmd[2048];
    if (snprintf(cmd, sizeof cmd, "'%s' demo --no-history > '%s/demo.log' 2>&1", cli, root) >= (int)sizeof cmd)
        return 0;
    return system(cmd) == 0;
}

static void test_client_version(void)
{
    /* Zero-filled, so a call that writes nothing fails the check on v[0]. */
    sword v[5] = {0, 0, 0, 0, 0};
    oci.OCIClientVersion(&v[0], &v[1], &v[2], &v[3], &v[4]);
    /* A 19c client at release update 3 or later: 19.3.0.0.0. */
    CHECK(v[0] == 19);
    CHECK(v[1] >= 1);
}

static void test_connect_strings(void)
{
    /* Each form must connect as SCOTT and see the four dept rows: the instance name, two aliases
       from the file (one in lower case without its domain), full descriptors by service name and
       by SID with host h, and easy-connect strings with and without a port. */
    const char *strings[] = {
        "DEMO",
        "demo_alias",
        "DEMOA",
        "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1521))(CONNECT_DATA=(SERVICE_NAME=DEMO)))",
        "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1521))(CONNECT_DATA=(SID=DEMO)))",
        "localhost:1521/DEMO",
        "//localhost/DEMO",
    };
    for (size_t i = 0; i < sizeof strings / sizeof strings[0]; ++i) {
        Conn c;
        const sword rc = conn_open(&c, strings[i], kScott, kTiger, OCI_DEFAULT);
        /* The string is printed before CHECK_RC so the log shows which form failed. */
        if (rc != OCI_SUCCESS)
            fprintf(stderr, "  connect string: %s\n", strings[i]);
        CHECK_RC(rc, OCI_SUCCESS);
        /* The query runs only after a successful connect; conn_close below is still called either
           way. */
        if (rc == OCI_SUCCESS)
            CHECK(scalar(&c, "select count(*) from dept") == 4);
        conn_close(&c);
    }
    /* A name that resolves to an unreachable address, a name not in the file, and a descriptor
       with no CONNECT_DATA all must fail with ORA-12154. */
    const char *unknown[] = {"OTHER", "NOALIAS", "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1)))"};
    for (size_t i = 0; i < sizeof unknown / sizeof unknown[0]; ++i) {
        Conn c;
        CHECK_RC(conn_open(&c, unknown[i], kScott, kTiger, OCI_DEFAULT), OCI_ERROR);
        CHECK(error_code(c.err, NULL, 0) == 12154);
        conn_close(&c);
    }
}

static void test_os_authentication(void)
{
    Conn c;
    /* No user and no password with OCI_SYSDBA: the session must turn out to be SYS. */
    CHECK_RC(conn_open(&c, "DEMO", NULL, NULL, OCI_SYSDBA), OCI_SUCCESS);
    char user[64] = "";
    OCIStmt *stmt = prepare(&c, "select user from dual", OCI_DEFAULT);
    OCIDefine *def = NULL;
    sb2 ind = -1;
    CHECK(stmt != NULL);
    CHECK_RC(oci.OCIStmtExecute(c.svc, stmt, c.err, 0, 0, NULL, NULL, OCI_DEFAULT), OCI_SUCCESS);
    CHECK_RC(oci.OCIDefineByPos(stmt, &def, c.err, 1, user, sizeof user, SQLT_STR, &ind, NULL, NULL, OCI_DEFAULT),
             OCI_SUCCESS);
    CHECK_RC(oci.OCIStmtFetch2(stmt, c.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
    CHECK(strcmp(user, "SYS") == 0);
    release(&c, stmt);
    conn_close(&c);
}

static void test_server_version(Conn *c)
{
    OraText banner[512];
    ub4 packed = 0;
    CHECK_RC(oci.OCIServerRelease2(c->svc, c->err, banner, sizeof banner, OCI_HTYPE_SVCCTX, &packed, OCI_DEFAULT),
             OCI_SUCCESS);
    /* 18c and later: major in bits 31..24, release update in bits 23..16. */
    CHECK((packed >> 24) == 19);
    /* For 19.3 the packed value is 0x13030000: shifting right by 24 gives 0x13, that is 19, and
       bits 23..16 give 3. */
    CHECK(((packed >> 16) & 0xFF) == 3);
    CHECK(strstr((const char *)banner, "Version 19.3.0.0.0") != NULL);
}

/* Text of column 1 of a one-row query, read through a NUL-terminated define. */
static int query_text(Conn *c, const char *sql, char *out, sb4 size)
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
    return ok;
}

static void test_version_views(void)
{
    Conn c;
    /* SYSTEM opens this connection, which is the one the v$instance queries run on. */
    CHECK_RC(conn_open(&c, "DEMO", "SYSTEM", "manager", OCI_DEFAULT), OCI_SUCCESS);
    char text[64];
    CHECK(query_text(&c, "select version_full from v$instance", text, sizeof text));
    CHECK(strcmp(text, "19.3.0.0.0") == 0);
    CHECK(query_text(&c, "select version from v$instance", text, sizeof text));
    /* VERSION keeps the release update at zero, while VERSION_FULL carries it. */
    CHECK(strcmp(text, "19.0.0.0.0") == 0);
    test_server_version(&c);
    conn_close(&c);
}

void test_describe_and_defines(Conn *c);
void test_array_fetch(Conn *c);
void test_binds(Conn *c);
void test_transactions(Conn *c);
void test_errors_keep_their_text(Conn *c);
void test_column_name_lifetime(Conn *c);
void test_attributes(Conn *c);
void test_driver_calls(Conn *c);
void test_numeric_typing(Conn *c);
void test_failed_call_does_nothing(Conn *c);
void test_undo_blocks(Conn *c);
void test_attribute_widths(Conn *c);
void test_bind_and_define_attributes(Conn *c);
void test_error_records(Conn *c);
void test_handle_free_order(void);
void test_thread_keys_at_exit(void);
void test_timestamp_descriptors(Conn *c);
void test_long_as_text(Conn *c);
void test_rowid_descriptors(Conn *c);

int main(int argc, char **argv)
{
    /* Setup errors exit with 2, apart from the 1 that reports test failures. */
    if (argc != 3) {
        fprintf(stderr, "usage: %s <libclntsh.so> <tarnwick-embedded>\n", argv[0]);
        return 2;
    }
    char root[512];
    /* The instance is made before the library is loaded, so the XDG and TNS_ADMIN variables set by
       make_instance are already in place when it loads. */
    if (!make_instance(argv[2], root, sizeof root)) {
        fprintf(stderr, "cannot create the DEMO instance\n");
        return 2;
    }
    if (!load_client(argv[1]))
        return 2;
    oci.OCIThreadProcessInit();
    /* Runs first: it registers an atexit handler that checks its thread key only after main has
       returned. */
    test_thread_keys_at_exit();
    test_client_version();
    test_connect_strings();
    test_os_authentication();
    test_version_views();
    test_handle_free_order();
    Conn c;
    CHECK_RC(conn_open(&c, "DEMO", kScott, kTiger, OCI_DEFAULT), OCI_SUCCESS);
    /* These tests share one session, so a transaction, table or session attribute that one test
       leaves behind is seen by the tests that follow. */
    if (c.svc) {
        test_describe_and_defines(&c);
        test_array_fetch(&c);
        test_binds(&c);
        test_transactions(&c);
        test_errors_keep_their_text(&c);
        test_column_name_lifetime(&c);
        test_attributes(&c);
        test_driver_calls(&c);
        test_numeric_typing(&c);
        test_failed_call_does_nothing(&c);
        test_undo_blocks(&c);
        test_attribute_widths(&c);
        test_bind_and_define_attributes(&c);
        test_error_records(&c);
        test_timestamp_descriptors(&c);
        test_long_as_text(&c);
        test_rowid_descriptors(&c);
    }
    conn_close(&c);
    char cmd[600];
    /* The scratch home is removed after the last connection is closed; a failure here only warns
       and does not count as a test failure. */
    if (snprintf(cmd, sizeof cmd, "rm -rf '%s'", root) >= (int)sizeof cmd || system(cmd) != 0)
        fprintf(stderr, "could not remove %s\n", root);
    /* Exits with 1 when any failure was counted, otherwise 0. */
    printf("%s: %d failure(s)\n", failures ? "FAILED" : "PASSED", failures);
    return failures ? 1 : 0;
}
