#pragma once

// The handles and descriptors of the embedded server's OCI library. The
// client sees them as opaque pointers; each starts with a tag so that a
// pointer of the wrong kind is answered with OCI_INVALID_HANDLE instead of
// being used.

#include <ociabi/OciAbi.h>

#include "server/Server.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace embOci {

constexpr ub4 kMagic = 0x54574B4F; // "TWKO"

struct Handle;

// Every live handle and descriptor is registered, so a pointer the library
// freed already (a child freed after its environment, a handle freed twice)
// is answered with OCI_INVALID_HANDLE without its memory being read.
void Register(Handle *handle);
void Unregister(Handle *handle);
bool IsLive(const void *pointer);

struct Handle
{
    Handle(ub4 t, OCIEnv *e) : type(t), env(e) { Register(this); }
    virtual ~Handle()
    {
        magic = 0;
        Unregister(this);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ub4 magic = kMagic;
    ub4 type;
    OCIEnv *env;
};

// One error record as OCIErrorGet returns it.
struct ErrorRecord
{
    sb4 code = 0;
    QByteArray text; // UTF-8, lines separated and ended by "\n"
};

} // namespace embOci

struct OCIError : embOci::Handle
{
    using Handle::Handle;
    std::vector<embOci::ErrorRecord> records;
};

// Descriptors a client allocates itself (OCIDescriptorAlloc): LOB locators,
// ROWIDs and date-time values. Each holds the value last put into it.
struct OCILobLocator : embOci::Handle
{
    using Handle::Handle;
    QByteArray data;    // UTF-8 for a CLOB, bytes for a BLOB
    bool isClob = true;
    bool hasValue = false;
};

struct OCIRowid : embOci::Handle
{
    using Handle::Handle;
    QByteArray text;    // the ROWID as Oracle prints it
};

namespace embOci {
struct Descriptor : Handle
{
    using Handle::Handle;
};
} // namespace embOci

struct OCIEnv : embOci::Handle
{
    OCIEnv() : Handle(OCI_HTYPE_ENV, this) {}
    ~OCIEnv() override;
    ub4 mode = OCI_DEFAULT;
    // Handles made under this environment; freeing it frees them.
    std::set<embOci::Handle *> children;
    // Errors of the environment's own calls (OCIErrorGet with OCI_HTYPE_ENV).
    std::vector<embOci::ErrorRecord> records;
};

struct OCIServer : embOci::Handle
{
    using Handle::Handle;
    std::shared_ptr<emb::Instance> instance;
};

struct OCISession : embOci::Handle
{
    using Handle::Handle;
    QString username;
    QString password;
    QByteArray driverName; // UTF-8, handed out by OCI_ATTR_DRIVER_NAME
    std::shared_ptr<emb::Session> session; // while begun
    // End-to-end values (module, action, client info and identifier, database
    // operation) by attribute number, kept as set.
    std::map<ub4, QString> endToEnd;
};

struct OCISvcCtx : embOci::Handle
{
    using Handle::Handle;
    OCIServer *server = nullptr;
    OCISession *session = nullptr;
    ub4 statementCacheSize = 20;
    ub4 callTimeout = 0; // milliseconds, 0 for none
};

struct OCIDefine : embOci::Handle
{
    using Handle::Handle;
    ub4 position = 0;
    char *value = nullptr;
    orasb8 valueSize = 0;
    ub2 dty = 0;
    sb2 *indicators = nullptr;
    ub2 *lengths = nullptr;
    ub4 *lengths4 = nullptr; // OCIDefineByPos2's 32-bit lengths
    ub2 *rcodes = nullptr;
    ub1 charsetForm = SQLCS_IMPLICIT;
};

// One bind: by position (name empty) or by name (upper case, no colon).
struct OCIBind : embOci::Handle
{
    using Handle::Handle;
    ub4 position = 0;
    QString name;
    char *value = nullptr;
    orasb8 valueSize = 0;
    ub2 dty = 0;
    sb2 *indicators = nullptr;
    ub2 *lengths = nullptr;
    ub4 *lengths4 = nullptr;
    ub1 charsetForm = SQLCS_IMPLICIT;
    ub4 maxDataSize = 0;
};

struct OCIStmt : embOci::Handle
{
    using Handle::Handle;
    ~OCIStmt() override;
    QString sql;
    std::shared_ptr<emb::Session> session; // keeps the session alive past its handle
    std::unique_ptr<emb::Statement> statement;
    ub2 stmtType = 0;
    bool executed = false;
    bool exhausted = false;
    ub4 prefetchRows = 1;
    ub4 prefetchMemory = 0;
    ub4 rowsFetched = 0;
    oraub8 rowCount = 0;
    QByteArray sqlId;         // when prepared with OCI_PREP2_GET_SQL_ID
    QByteArray lastRowid;     // ROWID of the last row the last DML changed
    bool returning = false;   // DML with RETURNING ... INTO
    std::vector<std::unique_ptr<OCIDefine>> defines; // owned, freed with the statement
    std::vector<std::unique_ptr<OCIBind>> binds;     // owned, freed with the statement
    // Column names handed out by OCI_ATTR_NAME stay valid for the statement's
    // life, across re-executions and after their parameter is freed.
    // A parameter shares its name, so that the name also outlives the
    // statement while the parameter lives.
    std::map<int, std::shared_ptr<const QByteArray>> columnNames;
    std::vector<std::shared_ptr<const QByteArray>> retiredNames;
};

struct OCIParam : embOci::Handle
{
    using Handle::Handle;
    emb::ColumnDesc column;
    std::shared_ptr<const QByteArray> name; // UTF-8
};

// A TIMESTAMP descriptor of any of the three kinds. The server keeps no time
// zones: its values are in the session's zone, whose offset is +00:00.
struct OCIDateTime : embOci::Handle
{
    using Handle::Handle;
    int year = 1;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    ub4 nanoseconds = 0;
    int offsetMinutes = 0;
};

// An INTERVAL descriptor: year-month keeps months, day-second nanoseconds.
struct OCIInterval : embOci::Handle
{
    using Handle::Handle;
    qint64 months = 0;
    qint64 nanoseconds = 0;
};
