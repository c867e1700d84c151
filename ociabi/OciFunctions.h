/*
 * Two X-macro lists keep every OCI signature in one place. The first holds the calls both sides
 * need. The second holds calls only outside drivers make, which the embedded server's library must
 * export as well. Each entry passes its parameter list with its parentheses, so an X expansion can
 * paste it directly after a name as a declaration or as a pointer type. All parameter types come
 * from OciTypes.h, and every entry must match the client library's C signature exactly, because
 * both consumers take it as written.
 */
#pragma once

// The OCI calls of the client library that this system uses, as one list:
// X(name, return type, (parameters)). The access layer turns it into
// function-pointer types resolved with dlsym; the embedded server's OCI
// library turns it into the declarations of the functions it exports.

#include "OciTypes.h"

// Every line but the last ends in a backslash, so a new entry needs one on the line before it.
// Commas inside the parenthesized third argument do not split macro arguments. In this list only
// OCIClientVersion returns void, so code generated from it cannot assume an sword status. The
// 2-suffixed LOB calls take oraub8 amounts and offsets, which are 64-bit.
#define TARNWICK_OCI_FUNCTIONS(X) \
    X(OCIEnvNlsCreate, sword, (OCIEnv **envhpp, ub4 mode, void *ctxp, OCIMallocFn malocfp, \
                               OCIReallocFn ralocfp, OCIFreeFn mfreefp, size_t xtramem_sz, \
                               void **usrmempp, ub2 charset, ub2 ncharset)) \
    X(OCIEnvCreate, sword, (OCIEnv **envhpp, ub4 mode, void *ctxp, OCIMallocFn malocfp, \
                            OCIReallocFn ralocfp, OCIFreeFn mfreefp, size_t xtramem_sz, \
                            void **usrmempp)) \
    X(OCIHandleAlloc, sword, (const void *parenth, void **hndlpp, ub4 type, size_t xtramem_sz, \
                              void **usrmempp)) \
    X(OCIHandleFree, sword, (void *hndlp, ub4 type)) \
    X(OCIDescriptorFree, sword, (void *descp, ub4 type)) \
    X(OCIDescriptorAlloc, sword, (const void *parenth, void **descpp, ub4 type, size_t xtramem_sz, \
                                  void **usrmempp)) \
    X(OCIAttrSet, sword, (void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 size, \
                          ub4 attrtype, OCIError *errhp)) \
    X(OCIAttrGet, sword, (const void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 *sizep, \
                          ub4 attrtype, OCIError *errhp)) \
    X(OCIErrorGet, sword, (void *hndlp, ub4 recordno, OraText *sqlstate, sb4 *errcodep, \
                           OraText *bufp, ub4 bufsiz, ub4 type)) \
    X(OCIServerAttach, sword, (OCIServer *srvhp, OCIError *errhp, const OraText *dblink, \
                               sb4 dblink_len, ub4 mode)) \
    X(OCIServerDetach, sword, (OCIServer *srvhp, OCIError *errhp, ub4 mode)) \
    X(OCISessionBegin, sword, (OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4 credt, \
                               ub4 mode)) \
    X(OCISessionEnd, sword, (OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4 mode)) \
    X(OCIStmtPrepare2, sword, (OCISvcCtx *svchp, OCIStmt **stmtp, OCIError *errhp, \
                               const OraText *stmt, ub4 stmt_len, const OraText *key, \
                               ub4 key_len, ub4 language, ub4 mode)) \
    X(OCIStmtRelease, sword, (OCIStmt *stmtp, OCIError *errhp, const OraText *key, ub4 key_len, \
                              ub4 mode)) \
    X(OCIStmtExecute, sword, (OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters, \
                              ub4 rowoff, const OCISnapshot *snap_in, OCISnapshot *snap_out, \
                              ub4 mode)) \
    X(OCIParamGet, sword, (const void *hndlp, ub4 htype, OCIError *errhp, void **parmdpp, \
                           ub4 pos)) \
    X(OCIDefineByPos, sword, (OCIStmt *stmtp, OCIDefine **defnpp, OCIError *errhp, ub4 position, \
                              void *valuep, sb4 value_sz, ub2 dty, void *indp, ub2 *rlenp, \
                              ub2 *rcodep, ub4 mode)) \
    X(OCIStmtFetch2, sword, (OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation, \
                             sb4 fetchOffset, ub4 mode)) \
    X(OCIServerVersion, sword, (void *hndlp, OCIError *errhp, OraText *bufp, ub4 bufsz, \
                                ub1 hndltype)) \
    X(OCIServerRelease, sword, (void *hndlp, OCIError *errhp, OraText *bufp, ub4 bufsz, \
                                ub1 hndltype, ub4 *version)) \
    X(OCIServerRelease2, sword, (void *hndlp, OCIError *errhp, OraText *bufp, ub4 bufsz, \
                                 ub1 hndltype, ub4 *version, ub4 mode)) \
    X(OCIClientVersion, void, (sword *major_version, sword *minor_version, sword *update_num, \
                               sword *patch_num, sword *port_update_num)) \
    X(OCIPing, sword, (OCISvcCtx *svchp, OCIError *errhp, ub4 mode)) \
    X(OCIBreak, sword, (void *hndlp, OCIError *errhp)) \
    X(OCIReset, sword, (void *hndlp, OCIError *errhp)) \
    X(OCITransCommit, sword, (OCISvcCtx *svchp, OCIError *errhp, ub4 flags)) \
    X(OCITransRollback, sword, (OCISvcCtx *svchp, OCIError *errhp, ub4 flags)) \
    X(OCILobGetLength2, sword, (OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *lenp)) \
    X(OCILobRead2, sword, (OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *byte_amtp, \
                           oraub8 *char_amtp, oraub8 offset, void *bufp, oraub8 bufl, ub1 piece, \
                           void *ctxp, OCICallbackLobRead2 cbfp, ub2 csid, ub1 csfrm))

// Calls the access layer does not make but common OCI-based drivers do; the
// embedded server's OCI library serves them too.
#define TARNWICK_OCI_DRIVER_FUNCTIONS(X) \
    X(OCIDefineByPos2, sword, (OCIStmt *stmtp, OCIDefine **defnpp, OCIError *errhp, ub4 position, \
                               void *valuep, orasb8 value_sz, ub2 dty, void *indp, ub4 *rlenp, \
                               ub2 *rcodep, ub4 mode)) \
    X(OCIBindByPos, sword, (OCIStmt *stmtp, OCIBind **bindpp, OCIError *errhp, ub4 position, \
                            void *valuep, sb4 value_sz, ub2 dty, void *indp, ub2 *alenp, \
                            ub2 *rcodep, ub4 maxarr_len, ub4 *curelep, ub4 mode)) \
    X(OCIBindByPos2, sword, (OCIStmt *stmtp, OCIBind **bindpp, OCIError *errhp, ub4 position, \
                             void *valuep, orasb8 value_sz, ub2 dty, void *indp, ub4 *alenp, \
                             ub2 *rcodep, ub4 maxarr_len, ub4 *curelep, ub4 mode)) \
    X(OCIBindByName, sword, (OCIStmt *stmtp, OCIBind **bindpp, OCIError *errhp, \
                             const OraText *placeholder, sb4 placeh_len, void *valuep, sb4 value_sz, \
                             ub2 dty, void *indp, ub2 *alenp, ub2 *rcodep, ub4 maxarr_len, \
                             ub4 *curelep, ub4 mode)) \
    X(OCIBindByName2, sword, (OCIStmt *stmtp, OCIBind **bindpp, OCIError *errhp, \
                              const OraText *placeholder, sb4 placeh_len, void *valuep, \
                              orasb8 value_sz, ub2 dty, void *indp, ub4 *alenp, ub2 *rcodep, \
                              ub4 maxarr_len, ub4 *curelep, ub4 mode)) \
    X(OCIStmtGetNextResult, sword, (OCIStmt *stmthp, OCIError *errhp, void **result, ub4 *rtype, \
                                    ub4 mode)) \
    X(OCIThreadProcessInit, void, (void)) \
    X(OCIThreadKeyInit, sword, (void *hndl, OCIError *err, OCIThreadKey **key, \
                                OCIThreadKeyDestFunc destFn)) \
    X(OCIThreadKeyDestroy, sword, (void *hndl, OCIError *err, OCIThreadKey **key)) \
    X(OCIThreadKeyGet, sword, (void *hndl, OCIError *err, OCIThreadKey *key, void **pValue)) \
    X(OCIThreadKeySet, sword, (void *hndl, OCIError *err, OCIThreadKey *key, void *value)) \
    X(OCINlsNumericInfoGet, sword, (void *envhp, OCIError *errhp, sb4 *val, ub2 item)) \
    X(OCINlsCharSetIdToName, sword, (void *envhp, OraText *buf, size_t buflen, ub2 id)) \
    X(OCIRowidToChar, sword, (OCIRowid *rowidDesc, OraText *outbfp, ub2 *outbflp, OCIError *errhp)) \
    X(OCINumberToInt, sword, (OCIError *err, const OCINumber *number, uword rsl_length, \
                              uword rsl_flag, void *rsl)) \
    X(OCINumberFromInt, sword, (OCIError *err, const void *inum, uword inum_length, \
                                uword inum_s_flag, OCINumber *number)) \
    X(OCINumberToReal, sword, (OCIError *err, const OCINumber *number, uword rsl_length, void *rsl)) \
    X(OCINumberFromReal, sword, (OCIError *err, const void *rnum, uword rnum_length, \
                                 OCINumber *number)) \
    X(OCIDateTimeConstruct, sword, (void *hndl, OCIError *err, OCIDateTime *datetime, sb2 yr, ub1 mnth, \
                                    ub1 dy, ub1 hr, ub1 mm, ub1 ss, ub4 fsec, OraText *timezone, \
                                    size_t timezone_length)) \
    X(OCIDateTimeGetDate, sword, (void *hndl, OCIError *err, const OCIDateTime *date, sb2 *yr, ub1 *mnth, \
                                  ub1 *dy)) \
    X(OCIDateTimeGetTime, sword, (void *hndl, OCIError *err, OCIDateTime *datetime, ub1 *hr, ub1 *mm, \
                                  ub1 *ss, ub4 *fsec)) \
    X(OCIDateTimeGetTimeZoneOffset, sword, (void *hndl, OCIError *err, const OCIDateTime *datetime, \
                                            sb1 *hr, sb1 *mm)) \
    X(OCIIntervalGetDaySecond, sword, (void *hndl, OCIError *err, sb4 *dy, sb4 *hr, sb4 *mm, sb4 *ss, \
                                       sb4 *fsec, const OCIInterval *result)) \
    X(OCIIntervalSetDaySecond, sword, (void *hndl, OCIError *err, sb4 dy, sb4 hr, sb4 mm, sb4 ss, \
                                       sb4 fsec, OCIInterval *result)) \
    X(OCIIntervalGetYearMonth, sword, (void *hndl, OCIError *err, sb4 *yr, sb4 *mnth, \
                                       const OCIInterval *result)) \
    X(OCIIntervalSetYearMonth, sword, (void *hndl, OCIError *err, sb4 yr, sb4 mnth, OCIInterval *result))
