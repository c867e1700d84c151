#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>

// The one error type of the Oracle access layer. It carries the full text the
// client library or server gave, every line of it (an error stack reads
// "ORA-01291: missing logfile\nORA-06512: at line 1"), and the code of the
// first error of the stack. Errors of the layer itself (no client library, a
// query without a session) use the same type with code 0.
class EOraError : public std::exception
{
public:
    explicit EOraError(const QString &message, int errorCode = 0);

    const char *what() const noexcept override { return m_utf8.constData(); }

    // The whole text, lines separated by "\n", without a trailing line break.
    const QString &Message() const noexcept { return m_message; }
    // The number of the first error ("ORA-01017" gives 1017); 0 when none.
    int ErrorCode() const noexcept { return m_code; }
    // The text's lines, one per error of the stack.
    QStringList Lines() const;

private:
    QString m_message;
    QByteArray m_utf8;
    int m_code = 0;
};
