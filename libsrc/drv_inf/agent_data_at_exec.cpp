// Data at execution in the agent: finding the cells whose values come later, collecting their
// pieces, merging them into the row block, and running the execute or the positioned
// operation once every cell is in (DRV_ParamData, DRV_PutData).
#include "drv_inf/agent_data_at_exec.h"

#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "drv_inf/agent_cursor.h"
#include "drv_inf/agent_execute.h"
#include "drv_inf/agent_op_table.h"
#include "scrs/scroll_cursor.h"
#include "util/log.h"

namespace ifx::agent {

void DaePieces::Clear() {
    for (DaePieceColumn &c : columns_)
        for (DaePiece &p : c.rows) free(p.buffer);
    columns_.clear();
}

void DaePieces::Reset(uint16_t columns, uint32_t rows) {
    Clear();
    columns_.resize(columns);
    for (DaePieceColumn &c : columns_) c.rows.resize(rows);
}

namespace {

constexpr int32_t kNoCell = -2;

// The value types of variable width: their pieces may come in several calls, and a merge
// widens their column to the longest value.
bool IsVariableType(int32_t t) {
#if IFX_WIDE
    return t == CVT_CHAR || (t >= CVT_BINARY && t <= CVT_WCHAR_LEN32);
#else
    return t == CVT_CHAR || (t >= CVT_BINARY && t <= CVT_BINARY_LEN32);
#endif
}

bool IsWideType(int32_t t) { return t >= CVT_WCHAR && t <= CVT_WCHAR_LEN32; }

// The first cell after `after` (row-major) whose indicator is -2; kNoCell when none.
DaeCell NextCell(const Dataset *ds, DaeCell after) {
    if (!ds) return {};
    uint32_t row = after.row < 0 ? 0 : static_cast<uint32_t>(after.row);
    int32_t column = after.row < 0 ? 0 : after.column + 1;
    for (; row < ds->rowsFilled; ++row, column = 0) {
        for (; column < ds->columnCount; ++column)
            if (ds->columns[column].indicators[row] == kIndDataAtExec)
                return {static_cast<int32_t>(row), column};
    }
    return {};
}

bool HasDataAtExecCell(const Dataset *ds, uint16_t column) {
    for (uint32_t r = 0; r < ds->rowsFilled; ++r)
        if (ds->columns[column].indicators[r] == kIndDataAtExec) return true;
    return false;
}

template <typename T>
T Load(const uint8_t *p) {
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
void Store(uint8_t *p, T v) {
    memcpy(p, &v, sizeof v);
}

size_t WideUnits(const uint8_t *cell, size_t max_units) {
    size_t n = 0;
    while (n < max_units && Load<uint16_t>(cell + 2 * n) != 0) ++n;
    return n;
}

// The length of a present value as the element size of its type counts it (characters for
// the wide types, bytes for the others), read within the element.
uint32_t StoredLength(const DatasetColumn &col, uint32_t row, uint32_t rows) {
    const uint8_t *cell = col.values + static_cast<size_t>(row) * col.elementSize;
    const uint32_t es = col.elementSize;
    const auto within = [](uint64_t len, uint64_t room) { return static_cast<uint32_t>(len < room ? len : room); };
    switch (col.valueType) {
        case CVT_CHAR: return rows > 1 ? static_cast<uint32_t>(strnlen(reinterpret_cast<const char *>(cell), es)) : es;
        case CVT_SZ: return static_cast<uint32_t>(strnlen(reinterpret_cast<const char *>(cell), es ? es - 1 : 0));
        case CVT_BINARY: return es;
        case CVT_CHAR_LEN8:
        case CVT_BINARY_LEN8: return es < 1 ? 0 : within(cell[0], es - 1);
        case CVT_CHAR_LEN16:
        case CVT_BINARY_LEN16: return es < 2 ? 0 : within(Load<uint16_t>(cell), es - 2);
        case CVT_CHAR_LEN32:
        case CVT_BINARY_LEN32: return es < 4 ? 0 : within(Load<uint32_t>(cell), es - 4);
        case CVT_CHAR_PTR:
        case CVT_BINARY_PTR:
        case CVT_WCHAR_PTR: return Load<DatasetLongCell>(cell).len;
        case CVT_WCHAR: return rows > 1 ? static_cast<uint32_t>(WideUnits(cell, es / 2)) : es / 2;
        case CVT_WSZ: return static_cast<uint32_t>(WideUnits(cell, es >= 2 ? es / 2 - 1 : 0));
        case CVT_WCHAR_LEN32: return es < 4 ? 0 : within(Load<uint32_t>(cell), (es - 4) / 2);
        default: return es;
    }
}

// Writes collected bytes as the value of a cell of the column's type, cut to what the element
// holds: pieces never reach beyond their cell.
void PutValue(DatasetColumn &col, uint32_t row, const uint8_t *bytes, uint32_t len) {
    uint8_t *cell = col.values + static_cast<size_t>(row) * col.elementSize;
    const uint32_t es = col.elementSize;
    const auto put = [&](uint32_t offset, uint32_t room) {
        const uint32_t n = len < room ? len : room;
        if (n) memcpy(cell + offset, bytes, n);
        return n;
    };
    switch (col.valueType) {
        case CVT_SZ: put(0, es ? es - 1 : 0); return;
        case CVT_WSZ: put(0, es >= 2 ? es - 2 : 0); return;
        case CVT_CHAR_LEN8:
        case CVT_BINARY_LEN8: {
            const uint32_t room = es < 1 ? 0 : (es - 1 < 255 ? es - 1 : 255);
            cell[0] = static_cast<uint8_t>(put(1, room));
            return;
        }
        case CVT_CHAR_LEN16:
        case CVT_BINARY_LEN16: {
            const uint32_t room = es < 2 ? 0 : (es - 2 < 65535 ? es - 2 : 65535);
            Store<uint16_t>(cell, static_cast<uint16_t>(put(2, room)));
            return;
        }
        case CVT_CHAR_LEN32:
        case CVT_BINARY_LEN32: Store<uint32_t>(cell, put(4, es < 4 ? 0 : es - 4)); return;
        case CVT_WCHAR_LEN32: Store<uint32_t>(cell, put(4, es < 4 ? 0 : (es - 4) & ~1u) / 2); return;
        default: put(0, es); return;  // 1, 14, 24 and the fixed-size types
    }
}

// Replaces a column of variable width by one that holds its longest value, the collected
// values of its -2 cells included.
int32_t ReplaceColumn(Dataset *ds, uint16_t column, DaePieceColumn &pieces) {
    DatasetColumn &old = ds->columns[column];
    const int32_t t = old.valueType;
    const uint32_t rows = ds->rowsFilled;
    uint32_t longest = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        uint32_t n = 0;
        if (old.indicators[r] == kIndDataAtExec) {
            const DaePiece &p = pieces.rows[r];
            // Refused before anything moves, so a failure leaves the column as it was.
            if (p.indicator == 0 && t == CVT_CHAR_PTR) {
                log_printf(LL_ERROR, __FILE__, __LINE__, "DAEDatasetColReplace: Unexpected Quorvane C type.");
                return 15;
            }
            if (p.indicator == 0) n = IsWideType(t) ? (p.length + 1) / 2 : p.length;
        } else if (old.indicators[r] >= 0) {
            n = StoredLength(old, r, rows);
        }
        if (n > longest) longest = n;
    }
    DatasetColumn fresh{};
    fresh.valueType = t;
    fresh.elementSize = DatasetElementSize(t, longest) + (t == CVT_CHAR ? 1 : 0);
    if (DatasetColumnAllocRows(&fresh, ds->rowsAllocated) != kDatasetOk) return 16;
    const uint32_t copy = old.elementSize < fresh.elementSize ? old.elementSize : fresh.elementSize;
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t *to = fresh.values + static_cast<size_t>(r) * fresh.elementSize;
        uint8_t *from = old.values + static_cast<size_t>(r) * old.elementSize;
        if (old.indicators[r] != kIndDataAtExec) {
            fresh.indicators[r] = old.indicators[r];
            if (old.indicators[r] < 0) continue;
            memcpy(to, from, copy);
            // The new column owns the buffers of the pointer types now.
            if (DatasetTypeOwnsBuffers(t)) Store(from, DatasetLongCell{});
            continue;
        }
        DaePiece &p = pieces.rows[r];
        fresh.indicators[r] = p.indicator;
        if (p.indicator != 0) continue;
        if (t == CVT_BINARY_PTR || t == CVT_WCHAR_PTR) {
            // The collected buffer becomes the cell's (the length of type 26 in characters).
            Store(to, DatasetLongCell{t == CVT_WCHAR_PTR ? p.length / 2 : p.length, p.buffer});
            p.buffer = nullptr;
            p.length = p.capacity = 0;
            continue;
        }
        PutValue(fresh, r, p.buffer, p.length);
    }
    DatasetColumnFree(&old, ds->rowsAllocated);
    old = fresh;
    return 0;
}

// Puts the collected values into the row block's -2 cells. A failure leaves the cells merged
// so far.
int32_t Merge(Dataset *ds, DaePieces &pieces) {
    if (!ds) return 0;
    for (uint16_t c = 0; c < ds->columnCount; ++c) {
        if (!HasDataAtExecCell(ds, c)) continue;
        if (c >= pieces.columnCount()) return 15;
        DaePieceColumn &pc = pieces.column(c);
        if (pc.rows.size() < ds->rowsFilled) return 15;  // the row block grew since the dialogue began
        DatasetColumn &col = ds->columns[c];
        // A column whose cells all came NULL has no value type of its own.
        if (pc.valueType != CVT_NONE && pc.valueType != col.valueType && pc.valueType != CVT_BINARY) {
            log_printf(LL_ERROR, __FILE__, __LINE__, "DAEDatasetMerge: Type mismatch.");
            return 15;
        }
        if (IsVariableType(col.valueType)) {
            if (const int32_t rc = ReplaceColumn(ds, c, pc); rc != 0) return rc;
            continue;
        }
        for (uint32_t r = 0; r < ds->rowsFilled; ++r) {
            if (col.indicators[r] != kIndDataAtExec) continue;
            const DaePiece &p = pc.rows[r];
            col.indicators[r] = p.indicator;
            if (p.indicator != 0) continue;
            memset(col.values + static_cast<size_t>(r) * col.elementSize, 0, col.elementSize);
            PutValue(col, r, p.buffer, p.length);
        }
    }
    return 0;
}

// Starts a dialogue over a row block: 0 when no cell waits, else 102 with the storage made.
int32_t Begin(DataAtExec &d, DaePieces &pieces, const Dataset *ds, DaeState state) {
    pieces.Clear();
    const DaeCell first = NextCell(ds, {});
    if (first.row == kNoCell) return 0;
    pieces.Reset(ds->columnCount, ds->rowsFilled);
    d.next = first;
    d.current = {};
    d.putCount = 0;
    d.state = state;
    return AgentRc::kNeedData;
}

int32_t Append(DaePiece &p, const void *data, uint32_t length) {
    const uint64_t total = uint64_t{p.length} + length;
    if (total >= UINT32_MAX) return 16;
    if (total > p.capacity || !p.buffer) {
        // Doubling keeps a value sent in many pieces from being copied once per piece.
        uint64_t room = uint64_t{p.capacity} * 2;
        if (room < total) room = total;
        if (room < 64) room = 64;
        if (room >= UINT32_MAX) room = UINT32_MAX - 1;
        auto *grown = static_cast<uint8_t *>(realloc(p.buffer, room));
        if (!grown) return 16;
        p.buffer = grown;
        p.capacity = static_cast<uint32_t>(room);
    }
    if (length) memcpy(p.buffer + p.length, data, length);
    p.length = static_cast<uint32_t>(total);
    return 0;
}

}  // namespace

int32_t BeginExecuteDAE(AgentCursor *c) {
    c->dae.state = DaeState::kNone;
    return Begin(c->dae, c->dae.execute, c->params, DaeState::kExecute);
}

}  // namespace ifx::agent

using namespace ifx::agent;

int32_t BeginSetPosDAE(AgentHandle cursor) {
    AgentCursor *c = LookupCursor(cursor);
    if (!c) return 21;
    return CallGuarded([c] {
        DataAtExec &d = c->dae;
        if (d.state == DaeState::kSetPos || d.state == DaeState::kSetPosReady) d.state = DaeState::kNone;
        d.setPos.Clear();
        const uint16_t op = c->scroll.setPosOperation;
        if ((op != SQL_UPDATE && op != SQL_ADD) || !c->scroll.setPosData) return 0;
        return Begin(d, d.setPos, c->scroll.setPosData, DaeState::kSetPos);
    });
}

int32_t INF_ParamData(AgentHandle cursor, int32_t *outColumn, int32_t *outRow, uint16_t **outStatuses,
                      uint32_t *outStatusCount) {
    AgentCursor *c = LookupCursor(cursor);
    if (!c) return 21;
    if (outStatuses) *outStatuses = nullptr;
    const int32_t rc = CallGuarded([&] {
        DataAtExec &d = c->dae;
        d.current = d.next;
        d.putCount = 0;
        switch (d.state) {
            case DaeState::kNone: return int32_t{AgentRc::kSequenceError};
            case DaeState::kExecute:
            case DaeState::kSetPos: {
                const bool execute = d.state == DaeState::kExecute;
                d.next = NextCell(execute ? c->params : c->scroll.setPosData, d.current);
                if (d.next.row == kNoCell) d.state = execute ? DaeState::kExecuteReady : DaeState::kSetPosReady;
                return int32_t{AgentRc::kNeedData};
            }
            case DaeState::kExecuteReady: {
                if (const int32_t merged = Merge(c->params, d.execute); merged != 0) return merged;
                d.state = DaeState::kNone;
                return ExecuteRows(c);
            }
            case DaeState::kSetPosReady: {
                if (const int32_t merged = Merge(c->scroll.setPosData, d.setPos); merged != 0) return merged;
                d.state = DaeState::kNone;
                return scs_SetPosRun(&c->scroll, outStatuses, outStatusCount);
            }
        }
        return int32_t{0};
    });
    if (outColumn) *outColumn = c->dae.current.column;
    if (outRow) *outRow = c->dae.current.row;
    return rc;
}

int32_t INF_PutData(AgentHandle cursor, int32_t valueType, int16_t indicator, const void *data, uint32_t length) {
    AgentCursor *c = LookupCursor(cursor);
    if (!c) return 21;
    DataAtExec &d = c->dae;
    if (++d.putCount > 1 && !IsVariableType(valueType)) {
        log_printf(LL_ERROR, __FILE__, __LINE__, "INF_PutData: Called more than once for a fixed length type.");
        return AgentRc::kSequenceError;
    }
    DaePieces *pieces = nullptr;
    switch (d.state) {
        case DaeState::kNone: return AgentRc::kSequenceError;
        case DaeState::kExecute:
        case DaeState::kExecuteReady: pieces = &d.execute; break;
        case DaeState::kSetPos:
        case DaeState::kSetPosReady: pieces = &d.setPos; break;
    }
    // A piece belongs to a cell that DRV_ParamData named.
    const DaeCell cell = d.current;
    if (cell.row < 0 || cell.column < 0 || cell.column >= pieces->columnCount() ||
        static_cast<uint32_t>(cell.row) >= pieces->column(static_cast<uint16_t>(cell.column)).rows.size())
        return AgentRc::kSequenceError;
    DaePieceColumn &col = pieces->column(static_cast<uint16_t>(cell.column));
    DaePiece &p = col.rows[static_cast<uint32_t>(cell.row)];
    if (indicator == kIndNull) {
        free(p.buffer);
        p = DaePiece{};
        p.indicator = kIndNull;
        return 0;
    }
    if (length > 0 && !data) return AgentRc::kInvalidArgument;
    if (p.buffer) {
        if (valueType != col.valueType) return 15;
        return Append(p, data, length);
    }
    col.valueType = valueType;
    p.length = 0;
    p.indicator = indicator;
    return length > 0 ? Append(p, data, length) : 0;
}
