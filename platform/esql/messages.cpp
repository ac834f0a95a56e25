// Message templates of the errors the embedded server reports; "%s" marks the message token.
#include "engine.h"

#include <cstring>

namespace ifx::esql {

namespace {
struct Msg {
    int32_t number;
    const char *text;
};
constexpr Msg messages[] = {
    {-100, "ISAM error:  duplicate value for a record with unique key."},
    {-103, "ISAM error:  illegal key descriptor (too many parts or too long)."},
    {-107, "ISAM error:  record is locked."},
    {-111, "ISAM error:  no record found."},
    {-154, "ISAM error:  Lock Timeout Expired"},
    {-201, "A syntax error has occurred."},
    {-208, "Memory allocation failed during query processing."},
    {-202, "An illegal character has been found in the statement."},
    {-206, "The specified table (%s) is not in the database."},
    {-217, "Column (%s) not found in any table in the query (or SLV is undefined)."},
    {-236, "Number of columns in INSERT does not match number of VALUES."},
    {-239, "Could not insert new row - duplicate value in a UNIQUE INDEX column (Unique Index:%s)."},
    {-243, "Could not position within a table (%s)."},
    {-244, "Could not do a physical-order read to fetch next row."},
    {-254, "Too many or too few host variables given."},
    {-255, "Not in transaction."},
    {-256, "Transaction not available."},
    {-268, "Unique constraint (%s) violated."},
    {-271, "Could not insert new row into the table."},
    {-310, "Table (%s) already exists in database."},
    {-309, "ORDER BY column or expression (%s) must be in SELECT list."},
    {-316, "Index (%s) already exists in database."},
    {-319, "Index (%s) does not exist in ISAM file."},
    {-324, "Ambiguous column (%s)."},
    {-328, "Column (%s) already exists in table."},
    {-329, "Database not found or no system permission."},
    {-330, "Cannot create or rename the database."},
    {-349, "Database not selected yet."},
    {-354, "Incorrect database or cursor name format."},
    {-359, "Cannot drop the current database."},
    {-387, "No connect permission."},
    {-391, "Cannot insert a null into column (%s)."},
    {-400, "Fetch attempted on unopen cursor."},
    {-404, "The cursor or statement is not available."},
    {-410, "Prepare statement failed or was not executed."},
    {-459, "Illegal operation on a closed cursor or free statement."},
    {-481, "Invalid statement name or statement was not prepared."},
    {-530, "Check constraint (%s) failed."},
    {-535, "Already in transaction."},
    {-617, "A blob data type must be supplied within this context."},
    {-623, "Unable to find CONSTRAINT (%s)."},
    {-673, "Function (%s) already exists in database."},
    {-674, "Routine (%s) can not be resolved."},
    {-691, "Missing key in referenced table for referential constraint (%s)."},
    {-692, "Key value for constraint (%s) is still being referenced."},
    {-908, "Attempt to connect to database server (%s) failed."},
    {-951, "Incorrect password or user %s is not known on the database server."},
    {-999, "Not implemented yet."},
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
    {-1800, "Invalid transaction state."},
    {-1802, "Connection name is in use."},
    {-1803, "Connection does not exist."},
    {-1811, "Implicit connection is not allowed after a CONNECT statement."},
    {-25580, "System error occurred in network function."},
    {-25588, "The appl process cannot connect to the database server %s."},
};
} // namespace

const char *message_template(int32_t number) {
    for (const auto &m : messages)
        if (m.number == number)
            return m.text;
    return nullptr;
}

} // namespace ifx::esql

using namespace ifx::esql;

extern "C" ESQL_API int32_t esql_message_text(int32_t number, char *buf, int32_t size, int32_t *length) {
    if (length)
        *length = 0;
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
    int32_t n = static_cast<int32_t>(std::strlen(t));
    if (length)
        *length = n;
    if (buf && size > 0) {
        int32_t k = n < size - 1 ? n : size - 1;
        std::memcpy(buf, t, static_cast<size_t>(k));
        buf[k] = 0;
    }
    return 0;
}
