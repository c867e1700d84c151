#pragma once

#include <QString>

// Puts a text between single quotes for use as an SQL string literal, with
// every quote inside doubled, so no text can end the literal early. Every
// text that goes into SQL between quotes passes through here.
QString QuotedSqlString(const QString &text);
