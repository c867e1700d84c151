#pragma once

// The errors LogMiner raises, worded as Oracle words them, each with the
// package frame Oracle adds below it ("ORA-06512: at "SYS.DBMS_LOGMNR", line
// 58"); the anonymous block adds its own "at line N".

#include "server/Server.h"

namespace tarnwick::logminer::errors {

// ORA-01284, followed by the reader's lines (ORA-00308, ORA-27037, ...).
emb::DbError fileCannotBeOpened(const QString &file, const QString &readerLines);
emb::DbError foreignLogFile(const QString &file);                             // ORA-01287
emb::DbError duplicateLogFile(const QString &file);                           // ORA-01289
emb::DbError unlistedLogFile(const QString &file);                            // ORA-01290
emb::DbError missingLogFile();                                                // ORA-01291
emb::DbError noLogFile();                                                     // ORA-01292
emb::DbError dbidMismatch(const QString &dictionary);                         // ORA-01295
emb::DbError invalidScnRange();                                               // ORA-01281
emb::DbError notStarted();                                                    // ORA-01306
emb::DbError noSession();                                                     // ORA-01307
emb::DbError utlFileDirNotSet();                                              // ORA-01308
emb::DbError dictionaryFileCannotBeOpened(bool inBuild);                      // ORA-01336
emb::DbError dictionaryNotFound();                                            // ORA-01371
emb::DbError continuousMineDesupported();                                     // ORA-44609
emb::DbError flatFileDictionaryDesupported();                                 // ORA-44613
emb::DbError conflictingDictionaryOptions();                                  // ORA-01298
emb::DbError invalidDateRange();                                              // ORA-01282
// The lines of a redo read failure (ORA-00368 ... or ORA-00308 ...), as a query error.
emb::DbError readFailure(const QString &oracleText);

} // namespace tarnwick::logminer::errors
