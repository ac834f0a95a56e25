// Diagnostics of the handles: the per-handle DiagList of agent messages, the readers behind
// SQLError, SQLGetDiagRec and SQLGetDiagField, and the ODBC 2 to ODBC 3 SQLSTATE mapping.
#pragma once

#include <sql.h>

#include <cstdint>

#include "seam/driver_errors.h"

namespace ifx::odbc {

// Every handle record starts with its signature; a freed record's signature is -1.
inline constexpr int32_t kFreedSignature = -1;
// The values of SQL_ATTR_ODBC_VERSION as plain ints.
inline constexpr int kOdbcVersion2 = 2;
inline constexpr int kOdbcVersion3 = 3;

struct EnvRecord;
struct ConnRecord;
struct StmtRecord;
struct DescRecord;

// One queued message; the text is an owned heap copy.
struct DiagNode {
    DiagNode *next;
    char *text;
    int32_t native;
};

// Oldest message first; new ones are appended.
struct DiagList {
    DiagNode *head;
};

// Appends a copy of the text; a failed allocation drops the message silently.
void DiagListAdd(DiagList *list, const char *text, int32_t native);
// Removes the oldest message and returns its text (the caller frees it with free());
// null when the list is empty.
char *DiagListPop(DiagList *list, int32_t *native);
// Frees every node and its text; the list is empty afterwards.
void DiagListFree(DiagList *list);
int DiagListCount(const DiagList *list);

void ConnDiagAdd(ConnRecord *conn, const char *text, int32_t native);
void StmtDiagAdd(StmtRecord *stmt, const char *text, int32_t native);
char *EnvDiagPop(EnvRecord *env, int32_t *native);
char *ConnDiagPop(ConnRecord *conn, int32_t *native);
char *StmtDiagPop(StmtRecord *stmt, int32_t *native);

// Moving the agent's queued messages into a DiagList (after a failed agent operation).
// Each returns the number of messages moved (0 when the messages slot fails).
int ConnServerMessages(ConnRecord *conn);
int ConnAgentMessages(ConnRecord *conn, StmtRecord *stmt);
int StmtAgentMessages(StmtRecord *stmt);

// The ODBC 2 SQLSTATE (five characters) changed in place to its ODBC 3 form.
void MapSQLStateToODBC3(char *sqlstate);

enum class DiagMode : int { kConsume = 1, kRead = 2 };

// The core of the diagnostic calls; exactly one of the four handles is given. The SQLSTATE
// buffer holds 6 characters. Returns SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (text cut) or
// SQL_NO_DATA.
SQLRETURN GetErrorRecord(EnvRecord *env, ConnRecord *conn, StmtRecord *stmt, DescRecord *desc,
                         char *sqlstate, SQLINTEGER *native, char *message, SQLSMALLINT buffer_length,
                         SQLSMALLINT *text_length, DiagMode mode);

// SQLGetDiagField on a record of the given handle type (SQL_HANDLE_ENV .. SQL_HANDLE_DESC).
SQLRETURN GetDiagFieldImpl(void *record, SQLSMALLINT handle_type, SQLSMALLINT rec_number,
                           SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT buffer_length,
                           SQLSMALLINT *string_length, int width_mark);

// The message prefixes of the two sources.
inline constexpr const char kDiagListPrefix[] = "[Quorvane][ODBC]";
inline constexpr const char kDriverPrefix[] = "[Quorvane][ODBC][Driver]";

}  // namespace ifx::odbc
