#pragma once

// The bodies of the fuzz targets: one input each, run the way the server
// meets such input. The libFuzzer programs call them, and so does the
// replay suite that runs the saved inputs in every build. A finding is a
// crash, a sanitizer report or an exception other than the server's own
// DbError escaping from here.

#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzzing {

// Runs the input as one SQL statement (UTF-8, at most 8 KB) through a
// session of a scratch instance and fetches some of its rows. Returns the
// Oracle error lines it gave, or an empty text.
QString runSql(const std::uint8_t *data, std::size_t size);

// Reads the input as the records of a redo log (behind a valid header whose
// record end the first 8 bytes choose), with both the server's reader and
// LogMiner's record stream, and as one bare record payload.
void readRedo(const std::uint8_t *data, std::size_t size);

// Prints the input as a column value the way SQL_REDO shows it: the first
// byte picks the type, the second the date format; with the top bit of the
// first byte set the rest is a date format applied to a fixed moment.
void printValue(const std::uint8_t *data, std::size_t size);

} // namespace fuzzing
