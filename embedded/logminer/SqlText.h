#pragma once

// SQL_REDO and SQL_UNDO in LogMiner's own shape:
//
//   insert into "O"."T"("A","B") values ('1',NULL);
//   delete from "O"."T" where "A" = '1' and "B" IS NULL and ROWID = '...';
//   update "O"."T" set "B" = 'x' where "B" IS NULL and ROWID = '...';
//
// and, with PRINT_PRETTY_SQL, one column per line (numbers unquoted in
// INSERT and DELETE, NULL as IS NULL in an INSERT's list):
//
//   insert into "O"."T"
//    values
//       "A" = 1,
//       "B" IS NULL;
//
// Pure functions over one row change; the miner calls them per record.

#include "ValueText.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::logminer {

// One column of a row change, with the name and type the dictionary gives it
// ("COL n" and ColType::Other without a dictionary, which prints HEXTORAW).
struct ColumnChange
{
    std::string_view name;
    ColType type = ColType::Other;
    bool hasOld = false;
    ValueRef oldValue;
    bool hasNew = false;
    ValueRef newValue;
};

struct StatementStyle
{
    const LiteralStyle *literals = nullptr;
    bool delimiter = true; // trailing ';' (off with NO_SQL_DELIMITER)
    bool rowid = true;     // "and ROWID = '...'" (off with NO_ROWID_IN_STMT)
    bool pretty = false;   // PRINT_PRETTY_SQL
};

struct TableName
{
    std::string_view owner;
    std::string_view table;
};

// insert of the new images (an INSERT's redo) or of the old images (a DELETE's undo).
void appendInsert(std::string &out, const StatementStyle &style, const TableName &table,
                  std::span<const ColumnChange> columns, bool newImages);
// delete of the row with the new images (an INSERT's undo) or the old ones (a DELETE's redo).
void appendDelete(std::string &out, const StatementStyle &style, const TableName &table,
                  std::span<const ColumnChange> columns, bool newImages, std::string_view rowid);
// An UPDATE's redo (forward) or undo (backward). The columns with both images are
// the assigned ones (SET, and WHERE with the image before); those with an old
// image only identify the row (WHERE). Returns where the WHERE clause starts in
// `out`, so that the SET part can be reused (see appendRowidWhere).
std::size_t appendUpdate(std::string &out, const StatementStyle &style, const TableName &table,
                         std::span<const ColumnChange> columns, bool forward, std::string_view rowid);

// A change made by a rollback names its row by ROWID alone: the WHERE clause
// " where ROWID = '...'" (with the delimiter) after "delete from T" or an
// UPDATE's SET part.
void appendRowidWhere(std::string &out, const StatementStyle &style, std::string_view rowid, bool update);
void appendTableName(std::string &out, const TableName &table);

// A statement cut into pieces of at most `limit` bytes, never inside a UTF-8
// character: what continuation rows (CSF = 1) carry. Empty text: no pieces.
std::vector<std::string_view> splitSqlText(std::string_view text, std::size_t limit);

} // namespace tarnwick::logminer
