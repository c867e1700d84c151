/*
 * Builds the layer's error from a message, trimmed at its end, with the error number taken from
 * the text when none is given.
 */
#include "OraError.h"

#include <QRegularExpression>

namespace {

// The number of the first "ORA-nnnnn" (or other "XXX-nnnnn") of a text.
int FirstCode(const QString &message)
{
    // MultilineOption lets ^ match after any line break, so a code on a later line counts when the
    // first line has none; no match gives 0.
    static const QRegularExpression re(QStringLiteral("^[A-Z]{2,3}-(\\d+)"),
                                       QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(message);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace

EOraError::EOraError(const QString &message, int errorCode)
    : m_message(message), m_code(errorCode != 0 ? errorCode : FirstCode(message))
{
    while (m_message.endsWith(QLatin1Char('\n')) || m_message.endsWith(QLatin1Char('\r'))
           || m_message.endsWith(QLatin1Char(' ')))
        m_message.chop(1);
    // The UTF-8 copy is made after trimming, so what() and Message() give the same text.
    m_utf8 = m_message.toUtf8();
}

QStringList EOraError::Lines() const
{
    return m_message.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
