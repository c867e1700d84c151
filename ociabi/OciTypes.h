#pragma once

// Primitive types and opaque handle types of the Oracle Call Interface, as
// the client library's C ABI has them on 64-bit Linux and Windows. The widths
// matter more than the names: ub4 and sword are 32 bits everywhere, never
// "long", or every call through a dlsym'd pointer passes garbage.

#include <cstddef>
#include <cstdint>

extern "C" {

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

// Allocation callbacks accepted by OCIEnvNlsCreate / OCIEnvCreate.
typedef void *(*OCIMallocFn)(void *ctxp, size_t size);
typedef void *(*OCIReallocFn)(void *ctxp, void *memptr, size_t newsize);
typedef void (*OCIFreeFn)(void *ctxp, void *memptr);

// OCITime / OCIDate: natural alignment, 8 bytes in all (one pad byte after
// the time). Never packed.
struct OCITime
{
    ub1 OCITimeHH;
    ub1 OCITimeMI;
    ub1 OCITimeSS;
};

struct OCIDate
{
    sb2 OCIDateYYYY;
    ub1 OCIDateMM;
    ub1 OCIDateDD;
    OCITime OCIDateTime;
};

} // extern "C"

static_assert(sizeof(OCIDate) == 8, "OCIDate must have the client library's layout");
static_assert(sizeof(ub4) == 4 && sizeof(sword) == 4, "OCI 32-bit types must be 32 bits");
