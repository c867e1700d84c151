#pragma once

// TIMESTAMP and INTERVAL descriptors of the embedded OCI library, as defines
// and binds of SQLT_TIMESTAMP, SQLT_TIMESTAMP_TZ and SQLT_TIMESTAMP_LTZ use
// them: each element of the client's array is a pointer to a descriptor.

#include "OciHandles.h"

#include <QDateTime>

namespace embOci {

bool IsTimestampType(ub2 dty);

// The TIMESTAMP descriptor (of any of its three kinds) behind a pointer, or
// null.
OCIDateTime *AsDateTime(const void *pointer);

// Puts a server DATE or TIMESTAMP value into a descriptor.
void SetDateTime(OCIDateTime *target, const QDateTime &value);

// The value of a descriptor as the server keeps it: in the session's zone.
QDateTime DateTimeValue(const OCIDateTime *source);

} // namespace embOci
