// Writing descriptor fields: the core behind SQLSetDescField and the statement attributes that
// are descriptor header fields. A write to a statement's implicit descriptor reaches the
// statement at once; one to an application-allocated descriptor reaches every statement that
// uses it as its ARD or APD at that moment.
#pragma once

#include <sql.h>

#include <cstdint>

namespace ifx::odbc {

struct DescRecord;
struct StmtRecord;

// The front: refuses read-only fields (26 on the descriptor) and applies the field to the
// descriptor and the statements it serves. width_mark 'A' or 'W' says how a text value reads.
SQLRETURN DescSetField(DescRecord *desc, int16_t record, int16_t field, SQLPOINTER value, int32_t length,
                       int width_mark);

// Stores a field in the descriptor and, with apply set, carries it into the statement. app:
// the descriptor serves as an application descriptor; row: as a row descriptor (ARD, IRD).
// Header fields are kept here; record fields by DescApplyRecordField.
SQLRETURN DescApplyField(StmtRecord *stmt, bool app, bool row, bool apply, DescRecord *desc, int16_t record,
                         int16_t field, SQLPOINTER value, int32_t length, int width_mark);
SQLRETURN DescApplyRecordField(StmtRecord *stmt, bool app, bool row, bool apply, DescRecord *desc, int16_t record,
                               int16_t field, SQLPOINTER value, int32_t length, int width_mark);

}  // namespace ifx::odbc
