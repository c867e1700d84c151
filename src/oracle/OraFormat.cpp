#include "OraFormat.h"

namespace {

// Walks a pattern outside its quoted parts: keeps the quoted text and hands
// each run of one unquoted letter to the callback, which gives its new text.
template <class Rewrite>
QString RewriteFields(const QString &format, Rewrite rewrite)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar ch = format.at(i);
        if (ch == QLatin1Char('\'')) {
            quoted = !quoted;
            out += ch;
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        if (!quoted && ch.isLetter()) {
            while (end < format.size() && format.at(end) == ch)
                ++end;
            out += rewrite(format.mid(i, end - i));
        } else {
            out += ch;
        }
        i = end;
    }
    return out;
}

} // namespace

QString DateTimeFormat(const QLocale &locale)
{
    // "M/d/yy" would show 2026 as 26, and a century as nothing at all.
    const QString date = RewriteFields(locale.dateFormat(QLocale::ShortFormat), [](const QString &field) {
        return field.startsWith(QLatin1Char('y')) ? QStringLiteral("yyyy") : field;
    });
    const QString time = RewriteFields(locale.timeFormat(QLocale::LongFormat), [](const QString &field) {
        return field.startsWith(QLatin1Char('t')) ? QString() : field;
    });
    return date + QLatin1Char(' ') + time.simplified();
}

QString FormatDateTime(const QDateTime &value, const QLocale &locale)
{
    if (!value.isValid())
        return QString();
    // Working the pattern out costs more than formatting with it, and a grid
    // or a script walk formats many dates in one locale.
    thread_local QLocale patternLocale;
    thread_local QString pattern;
    if (pattern.isEmpty() || !(locale == patternLocale)) {
        pattern = DateTimeFormat(locale);
        patternLocale = locale;
    }
    return locale.toString(value, pattern);
}
