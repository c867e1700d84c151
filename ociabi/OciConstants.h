#pragma once

// Numeric constants of the Oracle Call Interface used by the access layer and
// implemented by the embedded server's OCI library. Attribute numbers are
// reused across handle types (6 is SERVER on a service context and SCALE on
// a parameter), so every use names its handle type as well.

#include "OciTypes.h"

// C++ gets typed constants; C (the conformance suite) gets enumerators.
#ifdef __cplusplus
#define TWK_OCI_CONST(type, name, value) constexpr type name = value;
#else
#define TWK_OCI_CONST(type, name, value) enum { name = (value) };
#endif

// Environment and general modes
TWK_OCI_CONST(ub4, OCI_DEFAULT, 0x00000000)
TWK_OCI_CONST(ub4, OCI_THREADED, 0x00000001)
TWK_OCI_CONST(ub4, OCI_OBJECT, 0x00000002)

// Handle types
TWK_OCI_CONST(ub4, OCI_HTYPE_ENV, 1)
TWK_OCI_CONST(ub4, OCI_HTYPE_ERROR, 2)
TWK_OCI_CONST(ub4, OCI_HTYPE_SVCCTX, 3)
TWK_OCI_CONST(ub4, OCI_HTYPE_STMT, 4)
TWK_OCI_CONST(ub4, OCI_HTYPE_BIND, 5)
TWK_OCI_CONST(ub4, OCI_HTYPE_DEFINE, 6)
TWK_OCI_CONST(ub4, OCI_HTYPE_DESCRIBE, 7)
TWK_OCI_CONST(ub4, OCI_HTYPE_SERVER, 8)
TWK_OCI_CONST(ub4, OCI_HTYPE_SESSION, 9)

// Descriptor types [facts A3.3]
TWK_OCI_CONST(ub4, OCI_DTYPE_LOB, 50)
TWK_OCI_CONST(ub4, OCI_DTYPE_SNAP, 51)
TWK_OCI_CONST(ub4, OCI_DTYPE_RSET, 52)
TWK_OCI_CONST(ub4, OCI_DTYPE_PARAM, 53)
TWK_OCI_CONST(ub4, OCI_DTYPE_ROWID, 54)
TWK_OCI_CONST(ub4, OCI_DTYPE_FILE, 56)
TWK_OCI_CONST(ub4, OCI_DTYPE_INTERVAL_YM, 62)
TWK_OCI_CONST(ub4, OCI_DTYPE_INTERVAL_DS, 63)
TWK_OCI_CONST(ub4, OCI_DTYPE_DATE, 65)
TWK_OCI_CONST(ub4, OCI_DTYPE_TIMESTAMP, 68)
TWK_OCI_CONST(ub4, OCI_DTYPE_TIMESTAMP_TZ, 69)
TWK_OCI_CONST(ub4, OCI_DTYPE_TIMESTAMP_LTZ, 70)

// Credentials and session modes (OCISessionBegin)
TWK_OCI_CONST(ub4, OCI_CRED_RDBMS, 1)
TWK_OCI_CONST(ub4, OCI_CRED_EXT, 2)
TWK_OCI_CONST(ub4, OCI_SYSDBA, 0x00000002)
TWK_OCI_CONST(ub4, OCI_SYSOPER, 0x00000004)
TWK_OCI_CONST(ub4, OCI_SYSASM, 0x00008000)

// Statement language, execute modes, fetch orientation
TWK_OCI_CONST(ub4, OCI_NTV_SYNTAX, 1)
TWK_OCI_CONST(ub4, OCI_DESCRIBE_ONLY, 0x10)
TWK_OCI_CONST(ub4, OCI_COMMIT_ON_SUCCESS, 0x20)
TWK_OCI_CONST(ub2, OCI_FETCH_NEXT, 0x02)
TWK_OCI_CONST(ub4, OCI_PARSE_ONLY, 0x100)         // [facts A3.5]
TWK_OCI_CONST(ub4, OCI_STMT_CACHE, 0x40)          // OCISessionBegin mode [facts A3.4, ODPI]
TWK_OCI_CONST(ub4, OCI_PREP2_GET_SQL_ID, 0x2000)  // OCIStmtPrepare2 mode [Ada OCI binding; OCILIB uses it]
TWK_OCI_CONST(ub4, OCI_DYNAMIC_FETCH, 0x02)       // define mode [ODPI]
TWK_OCI_CONST(ub4, OCI_DATA_AT_EXEC, 0x02)        // bind mode [ODPI]
TWK_OCI_CONST(ub1, OCI_ONE_PIECE, 0)              // LOB read piece [ODPI, facts A2]

// Attributes, with the width of their value
TWK_OCI_CONST(ub4, OCI_ATTR_DATA_SIZE, 1)       // param, ub2
TWK_OCI_CONST(ub4, OCI_ATTR_DATA_TYPE, 2)       // param, ub2
TWK_OCI_CONST(ub4, OCI_ATTR_NAME, 4)            // param, text* + ub4 length
TWK_OCI_CONST(ub4, OCI_ATTR_PRECISION, 5)       // param, sb2 for a select list
TWK_OCI_CONST(ub4, OCI_ATTR_SCALE, 6)           // param, sb1
TWK_OCI_CONST(ub4, OCI_ATTR_IS_NULL, 7)         // param, ub1
TWK_OCI_CONST(ub4, OCI_ATTR_SERVER, 6)          // service context, OCIServer*
TWK_OCI_CONST(ub4, OCI_ATTR_SESSION, 7)         // service context, OCISession*
TWK_OCI_CONST(ub4, OCI_ATTR_ROW_COUNT, 9)       // statement, ub4
TWK_OCI_CONST(ub4, OCI_ATTR_PREFETCH_ROWS, 11)  // statement, ub4
TWK_OCI_CONST(ub4, OCI_ATTR_PREFETCH_MEMORY, 13) // statement, ub4
TWK_OCI_CONST(ub4, OCI_ATTR_PARAM_COUNT, 18)    // statement, ub4
TWK_OCI_CONST(ub4, OCI_ATTR_USERNAME, 22)       // session, text*
TWK_OCI_CONST(ub4, OCI_ATTR_PASSWORD, 23)       // session, text*
TWK_OCI_CONST(ub4, OCI_ATTR_STMT_TYPE, 24)      // statement, ub2
TWK_OCI_CONST(ub4, OCI_ATTR_ROWS_FETCHED, 197)  // statement, ub4 (last fetch call)
TWK_OCI_CONST(ub4, OCI_ATTR_CHAR_USED, 285)     // param, ub1
TWK_OCI_CONST(ub4, OCI_ATTR_CHAR_SIZE, 286)     // param, ub2

// Attributes drivers read or set besides the above. Widths and meaning:
// OCI Programmer's Guide 19c, appendix A "Handle and Descriptor Attributes"
// (docs.oracle.com/en/database/oracle/oracle-database/19/lnoci). Numbers,
// source per value: [ODPI] ODPI-C src/dpiImpl.h (github.com/oracle/odpi),
// [FD] the FireDAC OCI wrapper reference on docwiki.embarcadero.com
// (TOCIService.STMTCACHESIZE 176, TOCISession.TRANSACTION_IN_PROGRESS 484),
// [RS] docs.rs "oracle" crate oci_attr pages, [ERL] an Erlang OCI port's
// attribute table, [facts] shared OCI fact sheet, section named.
TWK_OCI_CONST(ub4, OCI_ATTR_TRANS, 8)                    // service context, OCITrans* (NULL allowed) [ODPI]
TWK_OCI_CONST(ub4, OCI_ATTR_ROWID, 19)                   // statement, OCIRowid* descriptor (last DML row) [ZEOS constants unit, facts D; ODPI leaves it out]
TWK_OCI_CONST(ub4, OCI_ATTR_CHARSET_ID, 31)              // param ub2; also env/server: client/db charset [ODPI]
TWK_OCI_CONST(ub4, OCI_ATTR_ENV_CHARSET_ID, 31)          // environment, ub2 (same number as CHARSET_ID) [ODPI]
TWK_OCI_CONST(ub4, OCI_ATTR_CHARSET_FORM, 32)            // param, ub1 (SQLCS_*) [ODPI]
TWK_OCI_CONST(ub4, OCI_ATTR_PARSE_ERROR_OFFSET, 129)     // error handle (and statement), ub2 [ODPI, facts C.4]
TWK_OCI_CONST(ub4, OCI_ATTR_SERVER_STATUS, 143)          // server, ub4 (OCI_SERVER_*) [ODPI]
TWK_OCI_CONST(ub4, OCI_ATTR_STMTCACHESIZE, 176)          // service context, ub4 [ODPI, FD]
TWK_OCI_CONST(ub4, OCI_ATTR_STMT_IS_RETURNING, 218)      // statement, ub1 [ODPI]
TWK_OCI_CONST(ub4, OCI_ATTR_NCHARSET_ID, 262)            // env/server, ub2 [ODPI]
TWK_OCI_CONST(ub4, OCI_ATTR_ENV_NCHARSET_ID, 262)        // environment, ub2 [ODPI]
TWK_OCI_CONST(ub4, OCI_ATTR_DRIVER_NAME, 424)            // session, text* (set before OCISessionBegin) [ODPI, facts A6]
TWK_OCI_CONST(ub4, OCI_ATTR_UB8_ROW_COUNT, 457)          // statement, oraub8 [ODPI, ERL]
TWK_OCI_CONST(ub4, OCI_ATTR_ERROR_IS_RECOVERABLE, 472)   // error handle, boolean (a C int) [ODPI]
TWK_OCI_CONST(ub4, OCI_ATTR_TRANSACTION_IN_PROGRESS, 484) // session, boolean (a C int) [ODPI, FD, RS]
TWK_OCI_CONST(ub4, OCI_ATTR_SQL_ID, 504)                 // statement, text* (after OCI_PREP2_GET_SQL_ID) [ERL]

// Attributes an OCI-based driver layer asks for at client release 19 on the
// main paths (connect, describe, bind, define, errors). Numbers: [ODPI]
// ODPI-C src/dpiImpl.h; [I31] the JSON-column flag as issue 31 names it,
// read by ODPI-C's describe on the describe handle into a one-byte variable.
TWK_OCI_CONST(ub4, OCI_ATTR_MAXDATA_SIZE, 33)            // bind, ub4 (set) [ODPI]
TWK_OCI_CONST(ub4, OCI_ATTR_BIND_COUNT, 190)             // statement, ub4 [ODPI]
TWK_OCI_CONST(ub4, OCI_ATTR_CLIENT_IDENTIFIER, 278)      // session, text* (set) [ODPI]
TWK_OCI_CONST(ub4, OCI_ATTR_MODULE, 366)                 // session, text* (set) [ODPI, facts A3]
TWK_OCI_CONST(ub4, OCI_ATTR_ACTION, 367)                 // session, text* (set) [ODPI, facts A3]
TWK_OCI_CONST(ub4, OCI_ATTR_CLIENT_INFO, 368)            // session, text* (set) [ODPI, facts A3]
TWK_OCI_CONST(ub4, OCI_ATTR_DBOP, 485)                   // session, text* (set) [ODPI]
TWK_OCI_CONST(ub4, OCI_ATTR_CALL_TIMEOUT, 531)           // service context, ub4 milliseconds [ODPI, facts A3]
TWK_OCI_CONST(ub4, OCI_ATTR_JSON_COL, 534)               // describe/parameter, ub1 (boolean flag) [I31]

// OCI_ATTR_SERVER_STATUS values [ODPI: NORMAL; OCI 19c appendix A: both]
TWK_OCI_CONST(ub4, OCI_SERVER_NOT_CONNECTED, 0)
TWK_OCI_CONST(ub4, OCI_SERVER_NORMAL, 1)

// Character set forms (OCI_ATTR_CHARSET_FORM) [ODPI, facts A3.10]
TWK_OCI_CONST(ub1, SQLCS_IMPLICIT, 1)
TWK_OCI_CONST(ub1, SQLCS_NCHAR, 2)

// OCINlsNumericInfoGet items and OCINlsCharSetIdToName's buffer bound [ODPI, facts A3.10]
TWK_OCI_CONST(ub2, OCI_NLS_CHARSET_MAXBYTESZ, 91)
TWK_OCI_CONST(ub2, OCI_NLS_CHARSET_ID, 93)
TWK_OCI_CONST(ub2, OCI_NLS_NCHARSET_ID, 94)
TWK_OCI_CONST(ub4, OCI_NLS_MAXBUFSZ, 100)

// OCINumber conversions: OCI_NUMBER_SIZE bytes, sign flag of the integer calls [ODPI]
TWK_OCI_CONST(ub4, OCI_NUMBER_SIZE, 22)
TWK_OCI_CONST(ub4, OCI_NUMBER_UNSIGNED, 0)
TWK_OCI_CONST(ub4, OCI_NUMBER_SIGNED, 2)

// Return codes
TWK_OCI_CONST(sword, OCI_SUCCESS, 0)
TWK_OCI_CONST(sword, OCI_SUCCESS_WITH_INFO, 1)
TWK_OCI_CONST(sword, OCI_NEED_DATA, 99)
TWK_OCI_CONST(sword, OCI_NO_DATA, 100)
TWK_OCI_CONST(sword, OCI_ERROR, -1)
TWK_OCI_CONST(sword, OCI_INVALID_HANDLE, -2)

// Statement types (OCI_ATTR_STMT_TYPE)
TWK_OCI_CONST(ub2, OCI_STMT_SELECT, 1)
TWK_OCI_CONST(ub2, OCI_STMT_UPDATE, 2)
TWK_OCI_CONST(ub2, OCI_STMT_DELETE, 3)
TWK_OCI_CONST(ub2, OCI_STMT_INSERT, 4)
TWK_OCI_CONST(ub2, OCI_STMT_CREATE, 5)
TWK_OCI_CONST(ub2, OCI_STMT_DROP, 6)
TWK_OCI_CONST(ub2, OCI_STMT_ALTER, 7)
TWK_OCI_CONST(ub2, OCI_STMT_BEGIN, 8)
TWK_OCI_CONST(ub2, OCI_STMT_DECLARE, 9)
TWK_OCI_CONST(ub2, OCI_STMT_CALL, 10)
TWK_OCI_CONST(ub2, OCI_STMT_MERGE, 16)

// External data types
TWK_OCI_CONST(ub2, SQLT_CHR, 1)
TWK_OCI_CONST(ub2, SQLT_NUM, 2)
TWK_OCI_CONST(ub2, SQLT_INT, 3)
TWK_OCI_CONST(ub2, SQLT_FLT, 4)
TWK_OCI_CONST(ub2, SQLT_STR, 5)
TWK_OCI_CONST(ub2, SQLT_VNU, 6)
TWK_OCI_CONST(ub2, SQLT_LNG, 8)
TWK_OCI_CONST(ub2, SQLT_VCS, 9)
TWK_OCI_CONST(ub2, SQLT_RID, 11)
TWK_OCI_CONST(ub2, SQLT_DAT, 12)
TWK_OCI_CONST(ub2, SQLT_BFLOAT, 21)
TWK_OCI_CONST(ub2, SQLT_BDOUBLE, 22)
TWK_OCI_CONST(ub2, SQLT_BIN, 23)
TWK_OCI_CONST(ub2, SQLT_LBI, 24)
TWK_OCI_CONST(ub2, SQLT_UIN, 68)   // [ODPI, facts A3.9]
TWK_OCI_CONST(ub2, SQLT_AFC, 96)
TWK_OCI_CONST(ub2, SQLT_IBFLOAT, 100)
TWK_OCI_CONST(ub2, SQLT_IBDOUBLE, 101)
TWK_OCI_CONST(ub2, SQLT_RDD, 104)
TWK_OCI_CONST(ub2, SQLT_NTY, 108)  // [ODPI, facts A3.9]
TWK_OCI_CONST(ub2, SQLT_REF, 110)  // [OCI 19c "Datatypes", external type codes]
TWK_OCI_CONST(ub2, SQLT_CLOB, 112)
TWK_OCI_CONST(ub2, SQLT_BLOB, 113)
TWK_OCI_CONST(ub2, SQLT_BFILE, 114) // [ODPI, facts A3.9]
TWK_OCI_CONST(ub2, SQLT_RSET, 116)  // [ODPI, facts A3.9]
TWK_OCI_CONST(ub2, SQLT_ODT, 156)
TWK_OCI_CONST(ub2, SQLT_TIMESTAMP, 187)
TWK_OCI_CONST(ub2, SQLT_TIMESTAMP_TZ, 188)
TWK_OCI_CONST(ub2, SQLT_INTERVAL_YM, 189)
TWK_OCI_CONST(ub2, SQLT_INTERVAL_DS, 190)
TWK_OCI_CONST(ub2, SQLT_TIMESTAMP_LTZ, 232)

// Character set ids (OCIEnvNlsCreate). These and the column return codes
// below are our own names for Oracle's numbers.
TWK_OCI_CONST(ub2, kOciCharsetUS7ASCII, 1)
TWK_OCI_CONST(ub2, kOciCharsetAL32UTF8, 873)
// Largest number of bytes one character takes in AL32UTF8.
TWK_OCI_CONST(ub4, kOciAL32UTF8MaxBytesPerChar, 4)

// Indicator values
TWK_OCI_CONST(OCIInd, OCI_IND_NOTNULL, 0)
TWK_OCI_CONST(OCIInd, OCI_IND_NULL, -1)

// Column-level return codes of a define: the ORA number of what happened
TWK_OCI_CONST(ub2, kOciRcodeNull, 1405)
TWK_OCI_CONST(ub2, kOciRcodeTruncated, 1406)
