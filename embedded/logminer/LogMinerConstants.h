#pragma once

// The public constants of the two LogMiner packages and the version rules
// that decide which of their features a given server release offers. Every
// other LogMiner unit takes these values from here.

#include <QString>

#include <cstdint>

namespace tarnwick::logminer {

// sys.dbms_logmnr: add_logfile options.
inline constexpr std::int64_t kNew = 1;
inline constexpr std::int64_t kRemoveFile = 2;
inline constexpr std::int64_t kAddFile = 3;

// sys.dbms_logmnr: start_logmnr options. They are distinct bits and are summed.
inline constexpr std::int64_t kNoDictResetOnSelect = 1;
inline constexpr std::int64_t kCommittedDataOnly = 2;
inline constexpr std::int64_t kSkipCorruption = 4;
inline constexpr std::int64_t kDdlDictTracking = 8;
inline constexpr std::int64_t kDictFromOnlineCatalog = 16;
inline constexpr std::int64_t kDictFromRedoLogs = 32;
inline constexpr std::int64_t kNoSqlDelimiter = 64;
inline constexpr std::int64_t kPrintPrettySql = 512;
inline constexpr std::int64_t kContinuousMine = 1024;
inline constexpr std::int64_t kNoRowidInStmt = 2048;
inline constexpr std::int64_t kStringLiteralsInStmt = 4096;

// sys.dbms_logmnr: values of v$logmnr_contents.STATUS.
inline constexpr std::int64_t kValidSql = 0;
inline constexpr std::int64_t kInvalidSql = 2;
inline constexpr std::int64_t kUnguaranteedSql = 3;
inline constexpr std::int64_t kCorruptedBlkInRedo = 4;
inline constexpr std::int64_t kAssemblyRequiredSql = 5;
inline constexpr std::int64_t kHoleInLogstream = 1291;
inline constexpr std::int64_t kCorruptionSkipped = 1343;

// sys.dbms_logmnr_d: build options.
inline constexpr std::int64_t kStoreInFlatFile = 1;
inline constexpr std::int64_t kStoreInRedoLogs = 2;
inline constexpr std::int64_t kMarkSafeMinePoint = 8;

struct PackageConstant
{
    const char *package; // lower case, without the owner
    const char *name;    // upper case
    std::int64_t value;
};

// Every constant that PL/SQL text may name, for the procedure registry.
inline constexpr PackageConstant kPackageConstants[] = {
    {"dbms_logmnr", "NEW", kNew},
    {"dbms_logmnr", "REMOVEFILE", kRemoveFile},
    {"dbms_logmnr", "ADDFILE", kAddFile},
    {"dbms_logmnr", "NO_DICT_RESET_ONSELECT", kNoDictResetOnSelect},
    {"dbms_logmnr", "COMMITTED_DATA_ONLY", kCommittedDataOnly},
    {"dbms_logmnr", "SKIP_CORRUPTION", kSkipCorruption},
    {"dbms_logmnr", "DDL_DICT_TRACKING", kDdlDictTracking},
    {"dbms_logmnr", "DICT_FROM_ONLINE_CATALOG", kDictFromOnlineCatalog},
    {"dbms_logmnr", "DICT_FROM_REDO_LOGS", kDictFromRedoLogs},
    {"dbms_logmnr", "NO_SQL_DELIMITER", kNoSqlDelimiter},
    {"dbms_logmnr", "PRINT_PRETTY_SQL", kPrintPrettySql},
    {"dbms_logmnr", "CONTINUOUS_MINE", kContinuousMine},
    {"dbms_logmnr", "NO_ROWID_IN_STMT", kNoRowidInStmt},
    {"dbms_logmnr", "STRING_LITERALS_IN_STMT", kStringLiteralsInStmt},
    {"dbms_logmnr", "VALID_SQL", kValidSql},
    {"dbms_logmnr", "INVALID_SQL", kInvalidSql},
    {"dbms_logmnr", "UNGUARANTEED_SQL", kUnguaranteedSql},
    {"dbms_logmnr", "CORRUPTED_BLK_IN_REDO", kCorruptedBlkInRedo},
    {"dbms_logmnr", "ASSEMBLY_REQUIRED_SQL", kAssemblyRequiredSql},
    {"dbms_logmnr", "HOLE_IN_LOGSTREAM", kHoleInLogstream},
    {"dbms_logmnr_d", "STORE_IN_FLAT_FILE", kStoreInFlatFile},
    {"dbms_logmnr_d", "STORE_IN_REDO_LOGS", kStoreInRedoLogs},
    {"dbms_logmnr_d", "MARK_SAFE_MINE_POINT", kMarkSafeMinePoint},
};

// What a server release offers. A release is given as its version text
// ("19.0.0.0.0"); only the leading major and minor numbers count.
struct ReleaseRules
{
    int major = 19;
    int minor = 0;

    static ReleaseRules fromVersion(const QString &version);

    // CONTINUOUS_MINE was desupported in 19c (ORA-44609).
    bool continuousMineDesupported() const { return major >= 19; }
    // The flat-file dictionary is gone from 21c on (ORA-44613); 18c and 19c
    // still write it for a non-container database, which ours is.
    bool flatFileDictionaryDesupported() const { return major >= 21; }
    // The container columns of v$logmnr_contents exist from 12.1 on.
    bool hasContainerColumns() const { return major >= 12; }
    // Identifier columns grew from 30/32 to 128 characters in 12.2.
    bool longIdentifiers() const { return major > 12 || (major == 12 && minor >= 2); }
};

// The shape the views are registered with. Views are registered once per
// process, before any instance opens, so their columns follow this release
// whatever the instance's own version is.
inline constexpr ReleaseRules kViewShape{};

} // namespace tarnwick::logminer
