// Column-binding list and parameter-binding arrays of a statement.
#include "odbc/stmt/bindings.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "odbc/desc/descriptor.h"
#include "odbc/stmt/statement.h"

namespace ifx::odbc {

// Gives the rows a clean slate whatever state they were in: a second call replaces the arrays of
// the first, and a count of 0 leaves no arrays at all.
DriverErrorCode CollectedAlloc(CollectedRows *rows, uint32_t count) {
    BindingValueArrays(rows);
    if (count == 0) return 0;
    // The zeros from calloc are the "nothing collected" state: a null buffer with length 0, which
    // differs from NULL, whose length is kCollectedNull.
    rows->data = static_cast<void **>(calloc(count, sizeof(void *)));
    rows->lengths = static_cast<uint32_t *>(calloc(count, sizeof(uint32_t)));
    rows->capacities = static_cast<uint32_t *>(calloc(count, sizeof(uint32_t)));
    if (!rows->data || !rows->lengths || !rows->capacities) {
        // The count is still 0 here, so the cleanup skips its row loop and frees whichever of the
        // three arrays were obtained.
        BindingValueArrays(rows);
        return err::kMemory;
    }
    rows->count = count;
    return 0;
}

namespace {

ParamDescriptor DescriptorOf(const ParamBinding &b) {
    ParamDescriptor d{};
    d.sqlType = b.sql_type;
    d.cType = b.c_type;
    // The description holds a signed 32-bit size, so a larger one is capped: 4294967295 becomes
    // 2147483647 instead of turning negative.
    d.columnSize = b.column_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(b.column_size);
    d.decimalDigits = b.decimal_digits;
    d.direction = b.direction;
    return d;
}

bool SameDescriptor(const ParamDescriptor &a, const ParamDescriptor &b) {
    return a.sqlType == b.sqlType && a.cType == b.cType && a.columnSize == b.columnSize &&
           a.decimalDigits == b.decimalDigits && a.direction == b.direction;
}

}  // namespace

void BindingValueArrays(CollectedRows *rows) {
    if (rows->data) {
        // The row buffers must go before the array that holds their pointers.
        for (uint32_t i = 0; i < rows->count; ++i) free(rows->data[i]);
    }
    free(rows->data);
    free(rows->lengths);
    free(rows->capacities);
    *rows = CollectedRows{};
}

// The row must be below the count, with the arrays allocated; neither is checked. Length 0, not
// kCollectedNull, keeps the emptied row from reading as NULL.
void CollectedClear(CollectedRows *rows, uint32_t row) {
    free(rows->data[row]);
    rows->data[row] = nullptr;
    rows->lengths[row] = 0;
    rows->capacities[row] = 0;
}

DriverErrorCode StmtAddColumnBinding(StmtRecord *stmt, const ColumnBinding &binding) {
    // Walks the links rather than the nodes, so appending to an empty list and to the end of a
    // full one is the same assignment.
    ColumnBindingNode **tail = &stmt->column_bindings;
    for (; *tail; tail = &(*tail)->next) {
        if ((*tail)->binding.column == binding.column) {
            // The list owns its row buffers: the old ones are freed before the overwrite, and the
            // pointers copied from the caller's binding are dropped so that no buffer has two
            // owners.
            BindingValueArrays(&(*tail)->binding.collected);
            (*tail)->binding = binding;
            (*tail)->binding.collected = CollectedRows{};
            return 0;
        }
    }
    auto *node = new (std::nothrow) ColumnBindingNode();
    if (!node) return err::kMemory;
    node->binding = binding;
    node->binding.collected = CollectedRows{};
    *tail = node;
    return 0;
}

void StmtRemoveColumnBinding(StmtRecord *stmt, const ColumnBinding &binding) {
    for (ColumnBindingNode **p = &stmt->column_bindings; *p; p = &(*p)->next) {
        if ((*p)->binding.column != binding.column) continue;
        ColumnBindingNode *node = *p;
        *p = node->next;
        BindingValueArrays(&node->binding.collected);
        delete node;
        return;
    }
}

// The pointer leads into the list node, so it stays good when the column is bound again but not
// once the column is removed.
ColumnBinding *StmtFindColumnBinding(uint16_t column, StmtRecord *stmt) {
    for (ColumnBindingNode *n = stmt->column_bindings; n; n = n->next)
        if (n->binding.column == column) return &n->binding;
    return nullptr;
}

void StmtUnbindColumns(StmtRecord *stmt) {
    while (ColumnBindingNode *node = stmt->column_bindings) {
        stmt->column_bindings = node->next;
        BindingValueArrays(&node->binding.collected);
        delete node;
    }
    if (DescRecord *ard = stmt->ard; ard && ard->count > 0) DescTruncateItems(ard, 0);
}

DriverErrorCode StmtAllocColumnArrays(StmtRecord *stmt) {
    // A negative rowset size counts as 0, since the cast would turn -1 into 4294967295 rows. A
    // rowset of 8 with an array size of 3 gives 8 rows.
    const uint32_t rowset = stmt->cursor.rowsetSize > 0 ? static_cast<uint32_t>(stmt->cursor.rowsetSize) : 0;
    const uint32_t rows = std::max(rowset, stmt->ard ? stmt->ard->array_size : 0u);
    for (ColumnBindingNode *n = stmt->column_bindings; n; n = n->next)
        if (DriverErrorCode rc = CollectedAlloc(&n->binding.collected, rows); rc != 0) return rc;
    return 0;
}

DriverErrorCode StmtSetParamBinding(StmtRecord *stmt, const ParamBinding &binding) {
    const uint16_t number = binding.number;
    if (number == 0 || number > kMaxParamSlots) return err::kInvalidParameter;
    if (number > stmt->param_slots) {
        // Binding parameter 1 first makes 10 slots, 11 then makes 20, and 1020 stops at 1024.
        const uint16_t slots = static_cast<uint16_t>(std::min<int>(number + 9, kMaxParamSlots));
        auto *bindings = static_cast<ParamBinding *>(calloc(slots, sizeof(ParamBinding)));
        auto *descs = static_cast<ParamDescriptor *>(calloc(slots, sizeof(ParamDescriptor)));
        // Both new arrays must exist before an old one is freed, so a failure leaves the earlier
        // bindings usable.
        if (!bindings || !descs) {
            free(bindings);
            free(descs);
            return err::kMemory;
        }
        if (stmt->param_slots) {
            // The copy carries the collected row pointers to the new array, so only the old array
            // itself is freed, not its row buffers.
            memcpy(bindings, stmt->param_bindings, stmt->param_slots * sizeof(ParamBinding));
            memcpy(descs, stmt->param_descs, stmt->param_slots * sizeof(ParamDescriptor));
        }
        free(stmt->param_bindings);
        free(stmt->param_descs);
        stmt->param_bindings = bindings;
        stmt->param_descs = descs;
        stmt->param_slots = slots;
    }
    ParamBinding &slot = stmt->param_bindings[number - 1];
    BindingValueArrays(&slot.collected);
    slot = binding;
    slot.collected = CollectedRows{};
    const ParamDescriptor desc = DescriptorOf(slot);
    // Binding again with only another buffer address leaves the description equal, and the sent
    // flag stays set.
    if (!SameDescriptor(desc, stmt->param_descs[number - 1])) {
        stmt->param_descs[number - 1] = desc;
        stmt->flags &= static_cast<uint16_t>(~kStmtParamDescsSent);
    }
    return 0;
}

// A slot inside the array that was never bound is returned too, with number 0. Growing the array
// makes earlier pointers invalid.
ParamBinding *StmtParamBinding(uint16_t n, StmtRecord *stmt) {
    if (n < 1 || n > stmt->param_slots) return nullptr;
    return &stmt->param_bindings[n - 1];
}

void StmtFreeParamBindings(StmtRecord *stmt) {
    for (uint16_t i = 0; i < stmt->param_slots; ++i) BindingValueArrays(&stmt->param_bindings[i].collected);
    free(stmt->param_bindings);
    free(stmt->param_descs);
    stmt->param_bindings = nullptr;
    stmt->param_descs = nullptr;
    stmt->param_slots = 0;
    // With this agent the layer below owns a row block it was handed.
    if (stmt->binding && (stmt->binding->flags & kBindingCallerFrees)) DatasetDelete(stmt->dae_rows);
    stmt->dae_rows = nullptr;
    stmt->flags &= static_cast<uint16_t>(~kStmtParamDescsSent);
}

DriverErrorCode StmtAllocParamArrays(StmtRecord *stmt) {
    // Unbound slots get arrays as well. After a failure the slots already done keep theirs until
    // the next allocation or release.
    for (uint16_t i = 0; i < stmt->param_slots; ++i)
        if (DriverErrorCode rc = CollectedAlloc(&stmt->param_bindings[i].collected, stmt->paramset_size); rc != 0)
            return rc;
    return 0;
}

}  // namespace ifx::odbc
