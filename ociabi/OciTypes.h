#pragma once

// Primitive types and opaque handle types of the Oracle Call Interface, as
// the client library's C ABI has them on 64-bit Linux and Windows. The widths
// matter more than the names: ub4 and sword are 32 bits everywhere, never
// "long", or every call through a dlsym'd pointer passes garbage.

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
extern "C" {
#else
#include <assert.h>
#include <stddef.h>
#include <stdint.h>
#endif

typedef int32_t sword;
typedef uint32_t ub4;
typedef int32_t sb4;
typedef uint16_t ub2;
typedef int16_t sb2;
typedef uint8_t ub1;
typedef int8_t sb1;
typedef uint64_t oraub8;
typedef int64_t orasb8;
typedef unsigned char OraText;
typedef sb2 OCIInd;
typedef unsigned int uword;

// Handles and descriptors are opaque to the client. The embedded server's OCI
// library completes these structures itself; the access layer never does.
struct OCIEnv;
struct OCIError;
struct OCISvcCtx;
struct OCIStmt;
struct OCIDefine;
struct OCIServer;
struct OCISession;
struct OCIParam;
struct OCISnapshot;
struct OCIBind;
struct OCILobLocator;
struct OCIRowid;
struct OCIDateTime;
struct OCIInterval;
struct OCIResult;
struct OCIThreadKey;
typedef struct OCIEnv OCIEnv;
typedef struct OCIError OCIError;
typedef struct OCISvcCtx OCISvcCtx;
typedef struct OCIStmt OCIStmt;
typedef struct OCIDefine OCIDefine;
typedef struct OCIServer OCIServer;
typedef struct OCISession OCISession;
typedef struct OCIParam OCIParam;
typedef struct OCISnapshot OCISnapshot;
typedef struct OCIBind OCIBind;
typedef struct OCILobLocator OCILobLocator;
typedef struct OCIRowid OCIRowid;
typedef struct OCIDateTime OCIDateTime;
typedef struct OCIInterval OCIInterval;
typedef struct OCIThreadKey OCIThreadKey;

// Destructor of a thread key's value (OCIThreadKeyInit).
typedef void (*OCIThreadKeyDestFunc)(void *value);
// Callback of OCILobRead2; the access layer reads by polling and passes none.
typedef sb4 (*OCICallbackLobRead2)(void *ctxp, const void *bufp, oraub8 lenp, ub1 piecep,
                                   void **changed_bufpp, oraub8 *changed_lenp);

// Allocation callbacks accepted by OCIEnvNlsCreate / OCIEnvCreate.
typedef void *(*OCIMallocFn)(void *ctxp, size_t size);
typedef void *(*OCIReallocFn)(void *ctxp, void *memptr, size_t newsize);
typedef void (*OCIFreeFn)(void *ctxp, void *memptr);

// OCITime / OCIDate: natural alignment, 8 bytes in all (one pad byte after
// the time). Never packed.
typedef struct OCITime
{
    ub1 OCITimeHH;
    ub1 OCITimeMI;
    ub1 OCITimeSS;
} OCITime;

typedef struct OCIDate
{
    sb2 OCIDateYYYY;
    ub1 OCIDateMM;
    ub1 OCIDateDD;
    OCITime OCIDateTime;
} OCIDate;

// An Oracle NUMBER as SQLT_VNU carries it: a length byte, then up to 21
// bytes of exponent and base-100 digits.
typedef struct OCINumber
{
    ub1 OCINumberPart[22];
} OCINumber;

#ifdef __cplusplus
} // extern "C"
#endif

static_assert(sizeof(OCIDate) == 8, "OCIDate must have the client library's layout");
static_assert(sizeof(OCINumber) == 22, "OCINumber is 22 bytes");
static_assert(sizeof(ub4) == 4 && sizeof(sword) == 4, "OCI 32-bit types must be 32 bits");
