#pragma once

#include <Qsci/qscilexersql.h>

// SQL highlighting for Oracle: Oracle's SQL and PL/SQL keywords, and "$" and
// "#" as identifier characters, so names such as v$logmnr_contents and
// first_change# are whole words for selection and search. Each editor gets
// its own instance (a lexer serves one editor at a time).
class OracleSqlLexer : public QsciLexerSQL
{
    Q_OBJECT

public:
    // The file filter of SQL files in save and open dialogs.
    static QString FileFilter();

    explicit OracleSqlLexer(QObject *parent = nullptr);

    const char *keywords(int set) const override;
    // One fixed-pitch family for every style, at the program's font size;
    // only weight and slant tell the styles apart besides colour.
    QFont defaultFont(int style) const override;
    const char *wordCharacters() const override;
};
