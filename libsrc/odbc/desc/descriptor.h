// Descriptor records: the four a statement makes for itself (its implicit ARD, APD, IRD and
// IPD) and those the application allocates on a connection, with their list of records.
// Record 0, the bookmark record, exists from allocation on; record n is the n-th after it.
#pragma once

#include <sqltypes.h>

#include <atomic>
#include <cstdint>

#include "odbc/core/diagnostics.h"
#include "seam/handle_table.h"

namespace ifx::odbc {

inline constexpr int32_t kDescSignature = 0x3444;  // "D4"

struct ConnRecord;
struct StmtRecord;

// Kinds of descriptors.
enum DescKind : int16_t { kDescApp = 0, kDescIrd = 1, kDescArd = 2, kDescIpd = 3, kDescApd = 4 };
enum DescAllocType : int16_t { kDescAllocAuto = 1, kDescAllocUser = 2 };

// One descriptor record, with the descriptor field each member carries.
struct DescItem {
    DescItem *next;
    char *name;                  // SQL_DESC_NAME, owned (UTF-8 when it came through a wide call)
    int16_t concise_type;        // SQL_DESC_CONCISE_TYPE
    void *data;                  // SQL_DESC_DATA_PTR
    int16_t interval_code;       // SQL_DESC_DATETIME_INTERVAL_CODE
    int32_t interval_precision;  // SQL_DESC_DATETIME_INTERVAL_PRECISION
    SQLLEN *indicator;           // SQL_DESC_INDICATOR_PTR
    SQLULEN length;              // SQL_DESC_LENGTH
    int32_t radix;               // SQL_DESC_NUM_PREC_RADIX
    SQLLEN octet_length;         // SQL_DESC_OCTET_LENGTH
    SQLLEN *octet_length_ptr;    // SQL_DESC_OCTET_LENGTH_PTR
    int16_t parameter_type;      // SQL_DESC_PARAMETER_TYPE
    int16_t precision;           // SQL_DESC_PRECISION
    int16_t scale;               // SQL_DESC_SCALE
    int16_t type;                // SQL_DESC_TYPE
    int16_t unnamed;             // SQL_DESC_UNNAMED
};

struct DescRecord {
    int32_t signature;
    std::atomic<int32_t> holds{1};  // the lifetime rule of odbc/stmt/statement.h
    DiagList diagnostics;
    DriverErrorCode error;
    HandleId handle;
    ConnRecord *conn;  // owner of an application-allocated descriptor, else null
    StmtRecord *stmt;  // owner of an implicit descriptor, else null
    int16_t kind;
    int16_t alloc_type;
    uint32_t array_size;      // SQL_DESC_ARRAY_SIZE, 1 at allocation
    void *array_status;       // SQL_DESC_ARRAY_STATUS_PTR
    SQLLEN *bind_offset;      // SQL_DESC_BIND_OFFSET_PTR
    int32_t bind_type;        // SQL_DESC_BIND_TYPE
    int16_t count;            // SQL_DESC_COUNT: records after record 0
    SQLULEN *rows_processed;  // SQL_DESC_ROWS_PROCESSED_PTR
    DescItem *records;        // record 0 first
    int16_t diag_record;
};

// An application descriptor (ARD, APD, or one the application allocated) and a row
// descriptor (ARD or IRD), as the field rules tell descriptors apart.
inline bool IsAppDescriptor(const DescRecord *d) {
    return d->alloc_type == kDescAllocUser || d->kind == kDescArd || d->kind == kDescApd;
}
inline bool IsRowDescriptor(const DescRecord *d) { return d->kind == kDescArd || d->kind == kDescIrd; }

// A new descriptor with its record 0; an implicit one is hung into its statement's slots
// (kind IRD, ARD, IPD or APD). Null with code 16 on the statement (implicit) or the
// connection (application) when memory runs out. The caller stores it in the descriptor table.
DescRecord *DescAlloc(int16_t kind, int16_t alloc_type, StmtRecord *stmt, ConnRecord *conn);
// Frees an application-allocated descriptor as StmtFree does a statement: retired under the
// handle lock first; the statements that used it as their ARD or APD take their implicit ones
// back (and apply them); then DescRelease.
void DescFree(DescRecord *desc);
// Under the handle lock: releases the id (once) and marks the record freed, so that no lookup
// finds it from here on.
void DescRetire(DescRecord *desc);
// A retired descriptor's records and diagnostics, then the handle's hold.
void DescRelease(DescRecord *desc);
// A hold on a live record, taken under the handle lock; the last drop deletes the record.
void DescHold(DescRecord *desc);
void DescDrop(DescRecord *desc);

// The verbose type and interval code that go with a concise type: SQL_DATETIME (9) with codes
// 1-3 for the date, time and timestamp types of both ODBC versions, SQL_INTERVAL (10) with
// the interval's code for the interval types; every other type is its own verbose type.
void DescVerboseType(int16_t concise_type, int16_t *type, int16_t *interval_code);

// Records after record 0.
int16_t DescItemCount(const DescRecord *desc);
// Record n (0 is the bookmark record), or null when the list is shorter.
DescItem *DescItemData(DescRecord *desc, int16_t n);
// Clears the data, indicator and octet-length pointers and frees the name.
void DescItemClear(DescItem *item);
// Appends default records until the count is n (application descriptors: type SQL_C_DEFAULT;
// IPD: parameter type input); 16 when memory runs out (the records added so far stay).
DriverErrorCode DescGrowItems(DescRecord *desc, int16_t n);
// Cuts the list after record n and frees the records behind it; the count becomes n.
void DescTruncateItems(DescRecord *desc, int16_t n);

// The connection a descriptor's calls run on.
ConnRecord *DescConnection(const DescRecord *desc);
// "USER", "IRD", "ARD", "IPD", "APD" or "UNKNOWN_DESC", as traces name a descriptor.
const char *DescKindName(const DescRecord *desc);

}  // namespace ifx::odbc
