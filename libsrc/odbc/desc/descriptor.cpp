// Descriptor records: allocation with record 0, the record list, and freeing (an application
// descriptor's statements fall back to their implicit ones first).
#include "odbc/desc/descriptor.h"

#include <sqlext.h>

#include <cstdlib>
#include <mutex>
#include <new>

#include "odbc/conn/connection.h"
#include "odbc/core/driver_startup.h"
#include "odbc/stmt/statement.h"
#include "odbc/stmt/statement_options.h"

namespace ifx::odbc {
namespace {

// Value-initialization zeroes the record, so an IRD record stays all zero and other kinds differ
// only in the defaults set here. Null means out of memory, with no error recorded; DescGrowItems
// turns it into a code.
DescItem *NewItem(const DescRecord *desc) {
    auto *item = new (std::nothrow) DescItem();
    if (!item) return nullptr;
    if (IsAppDescriptor(desc)) item->type = item->concise_type = SQL_C_DEFAULT;
    else if (desc->kind == kDescIpd) item->parameter_type = SQL_PARAM_INPUT;
    return item;
}

// The next pointer is read before the delete. Names go back through free, so whoever sets one must
// allocate it with malloc or a relative, while the record itself comes from new.
void FreeItemList(DescItem *item) {
    while (item) {
        DescItem *next = item->next;
        free(item->name);
        delete item;
        item = next;
    }
}

}  // namespace

// Both outputs are written on every path. SQL_TYPE_TIME, for example, gives SQL_DATETIME with
// SQL_CODE_TIME, and a plain type such as SQL_INTEGER gives itself with code 0.
void DescVerboseType(int16_t concise_type, int16_t *type, int16_t *interval_code) {
    switch (concise_type) {
        case SQL_DATE:
        case SQL_TYPE_DATE: *type = SQL_DATETIME, *interval_code = SQL_CODE_DATE; return;
        case SQL_TIME:
        case SQL_TYPE_TIME: *type = SQL_DATETIME, *interval_code = SQL_CODE_TIME; return;
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP: *type = SQL_DATETIME, *interval_code = SQL_CODE_TIMESTAMP; return;
        default: break;
    }
    // The concise interval types run without gaps from 101 to 113, so subtracting 100 yields codes
    // 1 to 13: SQL_INTERVAL_YEAR (101) becomes 1.
    if (concise_type >= SQL_INTERVAL_YEAR && concise_type <= SQL_INTERVAL_MINUTE_TO_SECOND) {
        *type = SQL_INTERVAL;
        *interval_code = static_cast<int16_t>(concise_type - 100);
        return;
    }
    *type = concise_type;
    *interval_code = 0;
}

ConnRecord *DescConnection(const DescRecord *desc) {
    if (desc->conn) return desc->conn;
    return desc->stmt ? desc->stmt->conn : nullptr;
}

const char *DescKindName(const DescRecord *desc) {
    // Tested before the kind, so an application-allocated descriptor is named USER whatever its
    // kind holds.
    if (desc->alloc_type == kDescAllocUser) return "USER";
    switch (desc->kind) {
        case kDescIrd: return "IRD";
        case kDescArd: return "ARD";
        case kDescIpd: return "IPD";
        case kDescApd: return "APD";
        default: return "UNKNOWN_DESC";
    }
}

DescRecord *DescAlloc(int16_t kind, int16_t alloc_type, StmtRecord *stmt, ConnRecord *conn) {
    auto *desc = new (std::nothrow) DescRecord();
    // Record 0 starts zeroed, whatever the kind.
    auto *item = desc ? new (std::nothrow) DescItem() : nullptr;
    // Nothing has been hung into the statement yet, so a failure leaves its slots as they were.
    // Deleting a null desc is harmless.
    if (!desc || !item) {
        delete desc;
        if (alloc_type == kDescAllocAuto && stmt) stmt->error = err::kMemory;
        else if (conn) conn->error = err::kMemory;
        return nullptr;
    }
    desc->signature = kDescSignature;
    desc->kind = kind;
    desc->alloc_type = alloc_type;
    // Just one owner is set, and DescConnection relies on this to find the connection directly or
    // through the statement.
    if (alloc_type == kDescAllocAuto) desc->stmt = stmt;
    else desc->conn = conn;
    desc->array_size = 1;
    desc->records = item;
    if (stmt && alloc_type == kDescAllocAuto) {
        switch (kind) {
            case kDescIrd: stmt->ird = desc; break;
            // The implicit slot keeps this descriptor even while an application-allocated one
            // takes the current slot, which is what lets DescFree fall back to it.
            case kDescArd: stmt->implicit_ard = stmt->ard = desc; break;
            case kDescIpd: stmt->ipd = desc; break;
            case kDescApd: stmt->implicit_apd = stmt->apd = desc; break;
            default: break;
        }
    }
    return desc;
}

void DescHold(DescRecord *desc) { desc->holds.fetch_add(1, std::memory_order_relaxed); }
// The drop that sees the count at 1 was the last. Acquire-release ordering makes the other
// holders' writes visible before the delete.
void DescDrop(DescRecord *desc) {
    if (desc->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete desc;
}

void DescRetire(DescRecord *desc) {
    desc->signature = kFreedSignature;
    // The id may go to another descriptor at once: it is released here only.
    if (desc->handle) HandleRelease(&g_desc_table, desc->handle);
    // Zero marks the id as given back, so a second call cannot release an id that may already
    // belong to another descriptor.
    desc->handle = 0;
}

// The record list goes at once, but the DescRecord itself lasts until the final hold is dropped,
// so a remaining holder finds an empty list.
void DescRelease(DescRecord *desc) {
    FreeItemList(desc->records);
    desc->records = nullptr;
    DiagListFree(&desc->diagnostics);
    DescDrop(desc);
}

void DescFree(DescRecord *desc) {
    {
        std::lock_guard<host::ProcessLock> guard(HandleLock());
        DescRetire(desc);
    }
    if (desc->alloc_type == kDescAllocUser && desc->conn) {
        // Only statements of its own connection can use it, and that connection's call is the
        // one running, so its statement list holds still while it is walked.
        for (StmtRecord *stmt = desc->conn->statements; stmt; stmt = stmt->next) {
            // The two tests are independent because one descriptor may serve a statement as both
            // ARD and APD. Each slot is switched before it is applied, and all of this precedes
            // DescRelease, so no statement keeps a pointer to freed records.
            if (stmt->ard == desc) {
                stmt->ard = stmt->implicit_ard;
                StmtApplyARD(stmt, stmt->ard);
            }
            if (stmt->apd == desc) {
                stmt->apd = stmt->implicit_apd;
                StmtApplyAPD(stmt, stmt->apd);
            }
        }
    }
    DescRelease(desc);
}

int16_t DescItemCount(const DescRecord *desc) { return desc->count; }

// Walks n links from record 0, so the cost grows with n; with two records after record 0, n = 2
// returns the last and n = 3 returns null.
DescItem *DescItemData(DescRecord *desc, int16_t n) {
    if (n < 0) return nullptr;
    DescItem *item = desc->records;
    for (int16_t i = 0; item && i < n; ++i) item = item->next;
    return item;
}

void DescItemClear(DescItem *item) {
    item->data = nullptr;
    item->indicator = nullptr;
    item->octet_length_ptr = nullptr;
    free(item->name);
    // Without this reset, FreeItemList would free the same name again.
    item->name = nullptr;
}

DriverErrorCode DescGrowItems(DescRecord *desc, int16_t n) {
    DescItem *last = desc->records;
    while (last && last->next) last = last->next;
    // The count rises with each linked record, so it matches the list even when memory runs out
    // midway: growing from 2 to 5 with one success leaves 3. An n at or below the count changes
    // nothing.
    while (last && desc->count < n) {
        DescItem *item = NewItem(desc);
        if (!item) return err::kMemory;
        last->next = item;
        last = item;
        ++desc->count;
    }
    return 0;
}

// With five records, n = 2 keeps records 0 to 2 and frees 3 to 5. Zero or a negative n leaves just
// record 0, and an n past the end changes nothing.
void DescTruncateItems(DescRecord *desc, int16_t n) {
    if (n < 0) n = 0;
    DescItem *keep = DescItemData(desc, n);
    if (!keep) return;
    FreeItemList(keep->next);
    keep->next = nullptr;
    if (desc->count > n) desc->count = n;
}

}  // namespace ifx::odbc
