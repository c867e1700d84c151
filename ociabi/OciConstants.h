#pragma once

// Numeric constants of the Oracle Call Interface used by the access layer and
// implemented by the embedded server's OCI library. Attribute numbers are
// reused across handle types (6 is SERVER on a service context and SCALE on
// a parameter), so every use names its handle type as well.

#include "OciTypes.h"

// Environment and general modes
constexpr ub4 OCI_DEFAULT = 0x00000000;
constexpr ub4 OCI_THREADED = 0x00000001;
constexpr ub4 OCI_OBJECT = 0x00000002;

// Handle types
constexpr ub4 OCI_HTYPE_ENV = 1;
constexpr ub4 OCI_HTYPE_ERROR = 2;
constexpr ub4 OCI_HTYPE_SVCCTX = 3;
constexpr ub4 OCI_HTYPE_STMT = 4;
constexpr ub4 OCI_HTYPE_BIND = 5;
constexpr ub4 OCI_HTYPE_DEFINE = 6;
constexpr ub4 OCI_HTYPE_DESCRIBE = 7;
constexpr ub4 OCI_HTYPE_SERVER = 8;
constexpr ub4 OCI_HTYPE_SESSION = 9;

// Descriptor types
constexpr ub4 OCI_DTYPE_LOB = 50;
constexpr ub4 OCI_DTYPE_PARAM = 53;

// Credentials and session modes (OCISessionBegin)
constexpr ub4 OCI_CRED_RDBMS = 1;
constexpr ub4 OCI_CRED_EXT = 2;
constexpr ub4 OCI_SYSDBA = 0x00000002;
constexpr ub4 OCI_SYSOPER = 0x00000004;
constexpr ub4 OCI_SYSASM = 0x00008000;

// Statement language, execute modes, fetch orientation
constexpr ub4 OCI_NTV_SYNTAX = 1;
constexpr ub4 OCI_DESCRIBE_ONLY = 0x10;
constexpr ub4 OCI_COMMIT_ON_SUCCESS = 0x20;
constexpr ub2 OCI_FETCH_NEXT = 0x02;

// Attributes, with the width of their value
constexpr ub4 OCI_ATTR_DATA_SIZE = 1;       // param, ub2
constexpr ub4 OCI_ATTR_DATA_TYPE = 2;       // param, ub2
constexpr ub4 OCI_ATTR_NAME = 4;            // param, text* + ub4 length
constexpr ub4 OCI_ATTR_PRECISION = 5;       // param, sb2 for a select list
constexpr ub4 OCI_ATTR_SCALE = 6;           // param, sb1
constexpr ub4 OCI_ATTR_IS_NULL = 7;         // param, ub1
constexpr ub4 OCI_ATTR_SERVER = 6;          // service context, OCIServer*
constexpr ub4 OCI_ATTR_SESSION = 7;         // service context, OCISession*
constexpr ub4 OCI_ATTR_ROW_COUNT = 9;       // statement, ub4
constexpr ub4 OCI_ATTR_PREFETCH_ROWS = 11;  // statement, ub4
constexpr ub4 OCI_ATTR_PREFETCH_MEMORY = 13; // statement, ub4
constexpr ub4 OCI_ATTR_PARAM_COUNT = 18;    // statement, ub4
constexpr ub4 OCI_ATTR_USERNAME = 22;       // session, text*
constexpr ub4 OCI_ATTR_PASSWORD = 23;       // session, text*
constexpr ub4 OCI_ATTR_STMT_TYPE = 24;      // statement, ub2
constexpr ub4 OCI_ATTR_ROWS_FETCHED = 197;  // statement, ub4 (last fetch call)
constexpr ub4 OCI_ATTR_CHAR_USED = 285;     // param, ub1
constexpr ub4 OCI_ATTR_CHAR_SIZE = 286;     // param, ub2

// Return codes
constexpr sword OCI_SUCCESS = 0;
constexpr sword OCI_SUCCESS_WITH_INFO = 1;
constexpr sword OCI_NEED_DATA = 99;
constexpr sword OCI_NO_DATA = 100;
constexpr sword OCI_ERROR = -1;
constexpr sword OCI_INVALID_HANDLE = -2;

// Statement types (OCI_ATTR_STMT_TYPE)
constexpr ub2 OCI_STMT_SELECT = 1;
constexpr ub2 OCI_STMT_UPDATE = 2;
constexpr ub2 OCI_STMT_DELETE = 3;
constexpr ub2 OCI_STMT_INSERT = 4;
constexpr ub2 OCI_STMT_CREATE = 5;
constexpr ub2 OCI_STMT_DROP = 6;
constexpr ub2 OCI_STMT_ALTER = 7;
constexpr ub2 OCI_STMT_BEGIN = 8;
constexpr ub2 OCI_STMT_DECLARE = 9;
constexpr ub2 OCI_STMT_CALL = 10;
constexpr ub2 OCI_STMT_MERGE = 16;

// External data types
constexpr ub2 SQLT_CHR = 1;
constexpr ub2 SQLT_NUM = 2;
constexpr ub2 SQLT_INT = 3;
constexpr ub2 SQLT_FLT = 4;
constexpr ub2 SQLT_STR = 5;
constexpr ub2 SQLT_VNU = 6;
constexpr ub2 SQLT_LNG = 8;
constexpr ub2 SQLT_VCS = 9;
constexpr ub2 SQLT_RID = 11;
constexpr ub2 SQLT_DAT = 12;
constexpr ub2 SQLT_BFLOAT = 21;
constexpr ub2 SQLT_BDOUBLE = 22;
constexpr ub2 SQLT_BIN = 23;
constexpr ub2 SQLT_LBI = 24;
constexpr ub2 SQLT_AFC = 96;
constexpr ub2 SQLT_IBFLOAT = 100;
constexpr ub2 SQLT_IBDOUBLE = 101;
constexpr ub2 SQLT_RDD = 104;
constexpr ub2 SQLT_CLOB = 112;
constexpr ub2 SQLT_BLOB = 113;
constexpr ub2 SQLT_ODT = 156;
constexpr ub2 SQLT_TIMESTAMP = 187;
constexpr ub2 SQLT_TIMESTAMP_TZ = 188;
constexpr ub2 SQLT_INTERVAL_YM = 189;
constexpr ub2 SQLT_INTERVAL_DS = 190;
constexpr ub2 SQLT_TIMESTAMP_LTZ = 232;

// Character set ids (OCIEnvNlsCreate). These and the column return codes
// below are our own names for Oracle's numbers.
constexpr ub2 kOciCharsetUS7ASCII = 1;
constexpr ub2 kOciCharsetAL32UTF8 = 873;
// Largest number of bytes one character takes in AL32UTF8.
constexpr ub4 kOciAL32UTF8MaxBytesPerChar = 4;

// Indicator values
constexpr OCIInd OCI_IND_NOTNULL = 0;
constexpr OCIInd OCI_IND_NULL = -1;

// Column-level return codes of a define: the ORA number of what happened
constexpr ub2 kOciRcodeNull = 1405;
constexpr ub2 kOciRcodeTruncated = 1406;
