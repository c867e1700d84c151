/*
 * Oracle SQL highlighting for a QScintilla editor, built on the stock SQL lexer. Keyword sets 1
 * and 2 are replaced with the Oracle SQL and PL/SQL word lists, the word characters add "$" and
 * "#", and every style gets the system fixed-pitch font. Anything not overridden falls through to
 * QsciLexerSQL.
 */
#include "logminer/OracleSqlLexer.h"

#include <QApplication>
#include <QFontDatabase>

namespace {
// Word characters are the letters, digits, underscore, "$" and "#"; a run made only of these
// counts as one word.
const char kWordCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$#";

// Oracle SQL reserved and key words (the lexer matches lower case).
const char kSqlKeywords[] =
    "access add all alter and any as asc audit between by char check cluster column comment "
    "commit compress connect create current date decimal default delete desc distinct drop else "
    "exclusive exists file float for from grant group having identified immediate in increment "
    "index initial insert integer intersect into is level like lock long maxextents minus mlslabel "
    "mode modify noaudit nocompress not nowait null number of offline on online option or order "
    "pctfree prior privileges public raw rename resource revoke rollback row rowid rownum rows "
    "savepoint select session set share size smallint start successful synonym sysdate table then "
    "to trigger truncate uid union unique update user validate values varchar varchar2 view "
    "whenever where with merge using matched join inner outer left right full cross natural "
    "nvarchar2 nchar clob nclob blob bfile timestamp interval binary_integer pls_integer boolean "
    "constraint primary key foreign references cascade purge tablespace sequence nextval currval "
    "case when end";

// PL/SQL words of anonymous blocks and Oracle's common functions.
const char kPlsqlKeywords[] =
    "begin declare exception raise loop while exit return procedure function package body "
    "type record cursor open fetch close execute elsif if goto pragma autonomous_transaction "
    "constant out nocopy sqlcode sqlerrm to_date to_char to_number to_timestamp nvl nvl2 decode "
    "substr instr upper lower trim ltrim rtrim length replace round trunc count sum min max avg "
    "hextoraw rawtohex coalesce greatest least sys dbms_logmnr dbms_logmnr_d dbms_output";
}

QString OracleSqlLexer::FileFilter()
{
    // Uses Qt's dialog filter syntax, a description followed by the glob patterns in parentheses.
    return QStringLiteral("SQL Files (*.sql)");
}

OracleSqlLexer::OracleSqlLexer(QObject *parent) : QsciLexerSQL(parent) {}

const char *OracleSqlLexer::keywords(int set) const
{
    // Sets 1 and 2 take the Oracle space-separated lists; every other set number returns the base
    // lexer's own list, so its other styles keep working.
    switch (set) {
    case 1:
        return kSqlKeywords;
    case 2:
        return kPlsqlKeywords;
    default:
        return QsciLexerSQL::keywords(set);
    }
}

const char *OracleSqlLexer::wordCharacters() const
{
    return kWordCharacters;
}

QFont OracleSqlLexer::defaultFont(int style) const
{
    // The base lexer gives comments a serif and some word lists other
    // faces, so that a function name such as TO_DATE stood out in a serif.
    const QFont base = QsciLexerSQL::defaultFont(style);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // QFont::pointSizeF is -1 when the application font was sized in pixels, so the point size is
    // only copied when it is positive; otherwise the system fixed font keeps its own size.
    if (QApplication::font().pointSizeF() > 0)
        font.setPointSizeF(QApplication::font().pointSizeF());
    // Weight and slant are taken from the base lexer's font for this style, so those two
    // attributes still differ per style.
    font.setBold(base.bold());
    font.setItalic(base.italic());
    return font;
}
