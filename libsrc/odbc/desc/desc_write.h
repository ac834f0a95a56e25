// Writing descriptor fields: the core behind SQLSetDescField, SQLSetDescRec, SQLCopyDesc and
// the statement attributes that are descriptor header fields. A write to a statement's
// implicit descriptor reaches the statement at once; one to an application-allocated
// descriptor reaches every statement that uses it as its ARD or APD at that moment.
//
// A write that is refused changes nothing: the value is checked against its field and the
// descriptor's kind before the record grows, unbinds or takes it. An integer value travels in
// the pointer argument whole and is refused when its field cannot hold it.
#pragma once

#include <sql.h>

#include <cstdint>

namespace ifx::odbc {

struct DescItem;
struct DescRecord;
struct StmtRecord;

// The front: refuses read-only fields (26 on the descriptor) and applies the field to the
// descriptor and the statements it serves. width_mark 'A' or 'W' says how a text value reads.
// Record 0 of an application-allocated descriptor reaches only the statements that use it as
// their ARD (the bookmark record means nothing to parameters).
SQLRETURN DescSetField(DescRecord *desc, int16_t record, int16_t field, SQLPOINTER value, int32_t length,
                       int width_mark);

// Stores a field in the descriptor and, with apply set, carries it into the statement. app:
// the descriptor serves as an application descriptor; row: as a row descriptor (ARD, IRD).
// Header fields are kept here; record fields by DescApplyRecordField.
SQLRETURN DescApplyField(StmtRecord *stmt, bool app, bool row, bool apply, DescRecord *desc, int16_t record,
                         int16_t field, SQLPOINTER value, int32_t length, int width_mark);
SQLRETURN DescApplyRecordField(StmtRecord *stmt, bool app, bool row, bool apply, DescRecord *desc, int16_t record,
                               int16_t field, SQLPOINTER value, int32_t length, int width_mark);

// Binds parameter `param` from its APD and IPD records (types, sizes, pointers, direction), as
// a data pointer written to an APD does; StmtBindParameter's result, its code on the statement.
SQLRETURN DescBindParameter(StmtRecord *stmt, uint16_t param, const DescItem &apd, const DescItem &ipd);

}  // namespace ifx::odbc
