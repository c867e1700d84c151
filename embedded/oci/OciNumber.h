#pragma once

// Oracle's NUMBER in its internal form, for defines and binds of SQLT_NUM and
// SQLT_VNU and for the OCINumber calls.

#include <ociabi/OciAbi.h>

#include "server/Server.h"

#include <QByteArray>
#include <QString>

namespace embOci {

// Exponent and mantissa bytes of a decimal text (at most 21 bytes, no
// length byte). ORA-01722 when the text is no number.
QByteArray EncodeNumber(const QString &decimalText);
// The decimal text of exponent and mantissa bytes, as Oracle prints it.
QString DecodeNumber(const ub1 *bytes, int length);
// The decimal text of a server value (integers exact, doubles to 15 digits).
QString NumberText(const emb::Value &value);

} // namespace embOci
