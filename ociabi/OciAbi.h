#pragma once

// Our own declarations of the part of the Oracle Call Interface this system
// uses: types, constants and call signatures, written from Oracle's public
// documentation of the interface. Both the access layer (which loads a client
// library at run time) and the embedded server's OCI library include this.

#include "OciConstants.h"
#include "OciFunctions.h"
#include "OciTypes.h"

#ifdef __cplusplus
// Packed server version (OCIServerRelease*): the major number is bits 31..24
// in both the old (before 18) and new numbering schemes.
constexpr int OciVersionMajor(ub4 packed) { return static_cast<int>((packed >> 24) & 0xFF); }

// Second number: release (old scheme, bits 23..20) or release update (18 and
// later, bits 23..16).
constexpr int OciVersionMinor(ub4 packed)
{
    return OciVersionMajor(packed) < 18 ? static_cast<int>((packed >> 20) & 0x0F)
                                        : static_cast<int>((packed >> 16) & 0xFF);
}
#endif
