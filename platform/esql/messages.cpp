// Message templates of the errors the embedded server reports ("%s" marks the message token),
// and the errors it reports for failures of the storage under SQLite.
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

#include "engine.h"

namespace ifx::esql {

namespace {
// One row of the table below. The text is a string literal, so the pointer that message_template
// hands out stays valid for the whole run and must not be freed.
struct Msg {
    int32_t number;
    const char *text;
};
// The table is scanned from the top and the first equal number wins, so order is free (-208 stands
// before -202), but a number entered twice would hide its second text. The "%s" goes out
// unreplaced: esql_message_text copies the template as it is, and the token travels separately in
// sqlca.
constexpr Msg messages[] = {
    {-100, "ISAM error:  duplicate value for a record with unique key."},
    {-103, "ISAM error:  illegal key descriptor (too many parts or too long)."},
    {-105, "ISAM error:  bad isam file format."},
    {-107, "ISAM error:  record is locked."},
    {-111, "ISAM error:  no record found."},
    {-116, "ISAM error:  cannot allocate memory."},
    {-131, "ISAM error:  no free disk space."},
    {-154, "ISAM error:  Lock Timeout Expired"},
    {-201, "A syntax error has occurred."},
    {-208, "Memory allocation failed during query processing."},
    {-202, "An illegal character has been found in the statement."},
    {-206, "The specified table (%s) is not in the database."},
    {-211, "Cannot read system catalog (%s)."},
    {-217, "Column (%s) not found in any table in the query (or SLV is undefined)."},
    {-236, "Number of columns in INSERT does not match number of VALUES."},
    {-239, "Could not insert new row - duplicate value in a UNIQUE INDEX column (Unique Index:%s)."},
    {-240, "Could not delete a row."},
    {-243, "Could not position within a table (%s)."},
    {-244, "Could not do a physical-order read to fetch next row."},
    {-254, "Too many or too few host variables given."},
    {-255, "Not in transaction."},
    {-256, "Transaction not available."},
    {-266, "There is no current row for UPDATE/DELETE cursor."},
    {-268, "Unique constraint (%s) violated."},
    {-284, "A subquery has returned not exactly one row."},
    {-271, "Could not insert new row into the table."},
    {-310, "Table (%s) already exists in database."},
    {-309, "ORDER BY column or expression (%s) must be in SELECT list."},
    {-316, "Index (%s) already exists in database."},
    {-319, "Index (%s) does not exist in ISAM file."},
    {-324, "Ambiguous column (%s)."},
    {-328, "Column (%s) already exists in table."},
    {-329, "Database not found or no system permission."},
    {-330, "Cannot create or rename the database."},
    {-346, "Could not update a row in the table."},
    {-349, "Database not selected yet."},
    {-354, "Incorrect database or cursor name format."},
    {-359, "Cannot drop the current database."},
    {-387, "No connect permission."},
    {-391, "Cannot insert a null into column (%s)."},
    {-400, "Fetch attempted on unopen cursor."},
    {-404, "The cursor or statement is not available."},
    {-410, "Prepare statement failed or was not executed."},
    {-425, "Database is currently opened by another user."},
    {-458, "Long transaction aborted."},
    {-459, "Illegal operation on a closed cursor or free statement."},
    {-481, "Invalid statement name or statement was not prepared."},
    {-451, "Cannot read the value of a BYTE or TEXT parameter."},
    {-452, "Cannot write the value of a BYTE or TEXT column."},
    {-530, "Check constraint (%s) failed."},
    {-535, "Already in transaction."},
    {-617, "A blob data type must be supplied within this context."},
    {-623, "Unable to find CONSTRAINT (%s)."},
    {-673, "Function (%s) already exists in database."},
    {-668, "System command cannot be executed."},
    {-674, "Routine (%s) can not be resolved."},
    {-686, "Function (%s) has returned more than one row."},
    {-691, "Missing key in referenced table for referential constraint (%s)."},
    {-692, "Key value for constraint (%s) is still being referenced."},
    {-696, "Variable %s has undefined value."},
    {-746, "%s"},
    {-908, "Attempt to connect to database server (%s) failed."},
    {-951, "Incorrect password or user %s is not known on the database server."},
    {-999, "Not implemented yet."},
    {-1202, "An attempt was made to divide by zero."},
    {-1204, "Invalid year in date."},
    {-1205, "Invalid month in date."},
    {-1206, "Invalid day in date."},
    {-1209, "Without any delimiters, this date must contain exactly 6 or 8 digits."},
    {-1213, "A character to numeric conversion process failed."},
    {-1214, "Value too large to fit in a SMALLINT."},
    {-1215, "Value exceeds limit of INTEGER precision."},
    {-1218, "String to date conversion error."},
    {-1226, "Decimal or money value exceeds maximum precision."},
    {-1260, "It is not possible to convert between the specified types."},
    {-1261, "Too many digits in the first field of datetime or interval."},
    {-1262, "Non-numeric character in datetime or interval."},
    {-1263, "A field in a datetime or interval value is incorrect or an illegal operation specified on datetime field."},
    {-1264, "Extra characters at the end of a datetime or interval."},
    {-1265, "Overflow occurred on a datetime or interval operation."},
    {-1266, "Intervals or Datetimes are incompatible for the operation."},
    {-1267, "The result of a datetime computation is out of range."},
    {-1800, "Invalid transaction state."},
    {-1802, "Connection name is in use."},
    {-1803, "Connection does not exist."},
    {-1811, "Implicit connection is not allowed after a CONNECT statement."},
    {-25580, "System error occurred in network function."},
    {-25588, "The appl process cannot connect to the database server %s."},
};
} // namespace

// Looks in the table first and then among the operating system's texts. The two ranges cannot
// collide, since the table begins at -100: -107 is found in the table, while -2 becomes error
// number 2, "No such file or directory".
const char *message_template(int32_t number) {
    for (const auto &m : messages)
        if (m.number == number)
            return m.text;
    // ISAM codes -1 to -99 are the operating system's error numbers, with its own texts
    if (number < 0 && number >= -99)
        return strerrordesc_np(-number);
    // Null means there is no text for the number, for example for 0 or a positive one. An
    // unassigned number between -1 and -99 can give null too, from the system's own lookup, so
    // callers must test for it.
    return nullptr;
}

namespace {

// An error number of the operating system as an ISAM code; fallback when SQLite kept none.
int32_t os_isam(sqlite3 *h, int fallback) {
    // The value belongs to the handle's latest failure, so it has to be read before another call
    // on the same handle replaces it.
    int e = sqlite3_system_errno(h);
    // Only 1 to 99 may pass, because message_template decodes just that range as system errors.
    // Error 28 becomes -28; error 110 lies outside it, so with EIO as fallback the result is -5.
    return -(e > 0 && e <= 99 ? e : fallback);
}

// A file SQLite opened for reading only: a read-only file system, else missing permission.
int32_t read_only_isam(sqlite3 *h) {
    struct statvfs fs;
    // The name is null or empty for an in-memory or temporary database. There is then no file
    // system to ask, and the answer falls to -EACCES, as it does when statvfs itself fails.
    const char *path = sqlite3_db_filename(h, "main");
    return path && *path && statvfs(path, &fs) == 0 && (fs.f_flag & ST_RDONLY) ? -EROFS : -EACCES;
}

// Tells a failed read from a failed write; statement_error needs this for DDL and transactions.
// I/O errors share one primary code, so they are compared by the full extended code:
// SQLITE_IOERR_READ (266) counts as reading, SQLITE_IOERR_WRITE (778) does not, though both end in
// primary code 10.
bool failed_reading(int ext) {
    int prim = ext & 0xFF;
    return prim == SQLITE_CORRUPT || prim == SQLITE_NOTADB || prim == SQLITE_CANTOPEN || ext == SQLITE_IOERR_READ ||
           ext == SQLITE_IOERR_SHORT_READ;
}

// The statement's own error for a failure of the storage under it.
int32_t statement_error(int stmt_type, bool reading) {
    // The type alone decides for the row statements; "reading" matters only in the default branch,
    // where a failed read gives -211 and any other failure -271.
    switch (stmt_type) {
    case ESQL_SQ_INSERT: return -271;
    case ESQL_SQ_UPDATE: case ESQL_SQ_UPDCURR: return -346;
    case ESQL_SQ_DELETE: case ESQL_SQ_DELCURR: return -240;
    case ESQL_SQ_SELECT: return -244;
    default: return reading ? -211 : -271;  // DDL, transactions: the system catalog's rows
    }
}

// The database's name, from its file name, for the message token.
std::string_view database_name(sqlite3 *h) {
    const char *path = h ? sqlite3_db_filename(h, "main") : nullptr;
    std::string_view p = path ? path : "";
    // Keeps what follows the last slash, or the whole text when there is none.
    p = p.substr(p.rfind('/') == std::string_view::npos ? 0 : p.rfind('/') + 1);
    // "/data/alpha/stock.ifxdb" gives "stock"; without the suffix find returns npos and the name
    // stays whole. The view points into SQLite's own file name, so it must be used while the
    // handle is open.
    return p.substr(0, p.find(".ifxdb"));
}

// Maps the primary code, the low byte of an extended one, to an ISAM code. Zero means that the
// failure does not come from the storage, and both callers' logic depends on that meaning.
int32_t isam_of(sqlite3 *h, int ext) {
    switch (ext & 0xFF) {
    case SQLITE_NOMEM: return -116;
    case SQLITE_FULL: return -131;
    case SQLITE_READONLY: return read_only_isam(h);
    case SQLITE_CORRUPT: case SQLITE_NOTADB: return -105;
    case SQLITE_IOERR: return os_isam(h, EIO);
    case SQLITE_CANTOPEN: return os_isam(h, ENOENT);
    default: return 0;
    }
}

} // namespace

// SQLite leaves the handle null after an open only when it could not allocate one, so a null
// handle is reported as lack of memory, -116.
int32_t storage_isam(sqlite3 *h) { return isam_of(h, h ? sqlite3_extended_errcode(h) : SQLITE_NOMEM); }

// Sets the error pair for a storage failure: the statement's code in sqlcode and the cause in
// sqlerrd[1]. An UPDATE on a full disk gets isam -131 and code -346.
int32_t storage_error(sqlite3 *h, int ext, int stmt_type) {
    int32_t isam = isam_of(h, ext);
    if (isam == 0)
        return set_error(-999);
    // Lack of memory is reported alike for every statement type, so it is settled before
    // statement_error is asked.
    if (isam == -116)
        return set_error(-208, isam);
    // The mark outlives this call: refuse_damaged consults it through is_damaged before later
    // writes on the handle.
    if (isam == -105)
        mark_damaged(h);
    int32_t code = statement_error(stmt_type, failed_reading(ext));
    // Of the codes statement_error can return, only -211 has a "%s" in its template, so only that
    // one gets the database name as token.
    return set_error(code, isam, code == -211 ? database_name(h) : std::string_view{});
}

// Returns 0 when the statement may go on. On a damaged database it fails with the code of the
// statement, such as -240 for a DELETE, and isam -105. The false makes DDL report -271, as for a
// write.
int32_t refuse_damaged(sqlite3 *h, int stmt_type) {
    return is_damaged(h) ? set_error(statement_error(stmt_type, false), -105) : 0;
}

} // namespace ifx::esql

using namespace ifx::esql;

// Copies a message template to the caller. Failures come back as the return value, without a call
// to set_error, so asking for the text of an error does not itself overwrite that error in sqlca.
extern "C" ESQL_API int32_t esql_message_text(int32_t number, char *buf, int32_t size, int32_t *length) {
    if (length)
        *length = 0;
    // The outputs are emptied before anything can fail, so each early return leaves length 0 and
    // an empty string. A null buffer or a size of 0 is allowed and asks for the length alone.
    if (buf && size > 0)
        buf[0] = 0;
    int32_t fault = 0;
    if (control_fault(ESQLCTL_MESSAGE, &fault, nullptr))
        return fault;
    log_call("message %d", number);
    if (control_switch(ESQLCTL_SW_NO_MESSAGE_FILE))
        return -1227;
    const char *t = message_template(number);
    if (!t)
        return -1228;
    // The length is that of the whole template, even when the buffer is too small, so the caller
    // can notice a cut text and ask again with more room.
    int32_t n = static_cast<int32_t>(std::strlen(t));
    if (length)
        *length = n;
    if (buf && size > 0) {
        // One byte is kept for the terminator. "Not in transaction." has 19 characters: with size
        // 10 the buffer gets 9 of them and a zero, while length says 19. With size 1 only the zero
        // is written.
        int32_t k = n < size - 1 ? n : size - 1;
        std::memcpy(buf, t, static_cast<size_t>(k));
        buf[k] = 0;
    }
    return 0;
}
