// Statement options (ODBC 2) and attributes (ODBC 3), column binding, and applying an
// application descriptor to a statement. Settings that change what the database layers do are
// offered to the agent first, which may accept them, refuse them or settle on another value
// (01S02, read back from it).
#pragma once

#include <sql.h>

#include <cstdint>

#include "seam/driver_errors.h"

namespace ifx::odbc {

struct DescRecord;
struct StmtRecord;

// One ODBC 2 option or driver option; the value as the application passed it (SQLULEN, read
// as signed). Values that do not fit the setting's 32 bits are refused (39 for the rowset and
// keyset sizes, 138 for the others).
SQLRETURN StmtSetOption(StmtRecord *stmt, uint32_t option, SQLLEN value);
// Reads one; the value is written as a SQLULEN. A null pointer succeeds for any option.
SQLRETURN StmtGetOption(StmtRecord *stmt, uint32_t option, SQLULEN *value);
// One ODBC 3 attribute; width_mark 'A' or 'W'.
SQLRETURN StmtSetAttr(StmtRecord *stmt, int32_t attribute, SQLPOINTER value, int32_t length, int width_mark);
// Reads one: integers as SQLULEN, pointers and descriptor handles in full.
SQLRETURN StmtGetAttr(StmtRecord *stmt, int32_t attribute, SQLPOINTER value, int32_t buffer_length,
                      SQLINTEGER *string_length);
// Binds (buffer set) or unbinds one result column; 0 or a DriverErrorCode. SQLBindCol passes
// one pointer for the length and the indicator; a descriptor may keep them apart.
DriverErrorCode StmtBindCol(StmtRecord *stmt, uint16_t column, int16_t c_type, SQLPOINTER buffer,
                            SQLLEN buffer_length, SQLLEN *length, SQLLEN *indicator);

// Makes the statement's settings and bindings follow an ARD or APD (its header, then every
// record with a data pointer): 0, 15 when a header field is refused, or the code of the failed
// rebinding.
DriverErrorCode StmtApplyARD(StmtRecord *stmt, DescRecord *ard);
DriverErrorCode StmtApplyAPD(StmtRecord *stmt, DescRecord *apd);

}  // namespace ifx::odbc
