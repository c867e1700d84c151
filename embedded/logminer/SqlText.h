#pragma once

// SQL_REDO and SQL_UNDO in LogMiner's own shape:
//
//   insert into "O"."T"("A","B") values ('1',NULL);
//   delete from "O"."T" where "A" = '1' and "B" IS NULL and ROWID = '...';
//   update "O"."T" set "B" = 'x' where "B" IS NULL and ROWID = '...';
//
// Pure functions over one row change; the miner calls them per record.

#include "ValueText.h"

#include <span>
#include <string>
#include <string_view>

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
// An UPDATE's redo (forward) or undo (backward). Changed columns are those with a
// new image; the others carry only an old image (key columns) and go into WHERE.
void appendUpdate(std::string &out, const StatementStyle &style, const TableName &table,
                  std::span<const ColumnChange> columns, bool forward, std::string_view rowid);

} // namespace tarnwick::logminer
