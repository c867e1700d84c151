/*
 * Fills the %s markers of shared templates with arguments in order; FormatRes("Adding file %s of
 * %s: %s", {"2","5"}) gives "Adding file 2 of 5: %s".
 */
#include "catalogue/ResStrs.h"

QString FormatRes(const QString &templ, const QStringList &args)
{
    QString result;
    result.reserve(templ.size());
    int next = 0;
    for (qsizetype i = 0; i < templ.size(); ++i) {
        if (templ.at(i) == QLatin1Char('%') && i + 1 < templ.size()
            && templ.at(i + 1) == QLatin1Char('s') && next < args.size()) {
            result += args.at(next++);
            ++i;
        } else {
            result += templ.at(i);
        }
    }
    return result;
}
