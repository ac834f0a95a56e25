// The fetch slot: rows of the server cursor, of type information or of an in-memory result.
#include "drv_inf/agent_fetch.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "drv_inf/agent_connect.h"
#include "drv_inf/agent_environment.h"
#include "drv_inf/agent_messages.h"
#include "drv_inf/agent_op_table.h"
#include "drv_inf/agent_typeinfo.h"
#include "util/log.h"
#include "util/textconv.h"

namespace ifx::agent {

namespace {

constexpr int32_t kNotFound = 100;

// What a column's output variable reads into when it is not the row block's own cell.
struct FetchScratch {
    int32_t date;
    esql_dtime dtime;
    esql_locator locator;
};

bool IsLongColumn(const ColumnInfo &ci) { return ci.informixType == ESQL_SQLBYTES || ci.informixType == ESQL_SQLTEXT; }

// The host type and length of a value type, or false for one the fetch cannot bind.
bool HostTypeOf(int32_t valueType, uint32_t elementSize, int16_t *type, int32_t *length) {
    switch (valueType) {
        case CVT_CHAR: *type = ESQL_CFIXCHARTYPE; *length = static_cast<int32_t>(elementSize); return true;
        case CVT_SMALLINT:
        case CVT_USMALLINT: *type = ESQL_CSHORTTYPE; *length = 2; return true;
        case CVT_INTEGER:
        case CVT_UINTEGER: *type = ESQL_CLONGTYPE; *length = 4; return true;
        case CVT_REAL: *type = ESQL_CFLOATTYPE; *length = 4; return true;
        case CVT_DOUBLE: *type = ESQL_CDOUBLETYPE; *length = 8; return true;
        case CVT_DATE: *type = ESQL_CDATETYPE; *length = 4; return true;
        case CVT_TIMESTAMP: *type = ESQL_CDTIMETYPE; *length = ESQL_DT_YEAR_TO_F5; return true;
        case CVT_CHAR_PTR:
        case CVT_BINARY_PTR:
#if IFX_WIDE
        case CVT_WCHAR_PTR:
#endif
            *type = ESQL_CLOCATORTYPE;
            *length = static_cast<int32_t>(sizeof(esql_locator));
            return true;
        case CVT_SZ:
#if IFX_WIDE
        case CVT_WSZ:
#endif
            *type = ESQL_CSTRINGTYPE;
            *length = static_cast<int32_t>(elementSize);
            return true;
        default: return false;
    }
}

// Points the output variables at row r of the row block (or at the scratch values).
void PointVariables(esql_sqlda *out, Dataset *ds, std::vector<FetchScratch> &scratch, uint32_t r) {
    for (uint16_t i = 0; i < ds->columnCount; ++i) {
        esql_sqlvar &v = out->sqlvar[i];
        DatasetColumn &col = ds->columns[i];
        v.sqlind = &col.indicators[r];
        switch (v.sqltype) {
            case ESQL_CDATETYPE: v.sqldata = reinterpret_cast<char *>(&scratch[i].date); break;
            case ESQL_CDTIMETYPE: v.sqldata = reinterpret_cast<char *>(&scratch[i].dtime); break;
            case ESQL_CLOCATORTYPE: v.sqldata = reinterpret_cast<char *>(&scratch[i].locator); break;
            default: v.sqldata = reinterpret_cast<char *>(DatasetCell(ds, i, r)); break;
        }
    }
}

// A fetched value in the row block's own form. 0 or 16.
int32_t FinishValue(const esql_sqlvar &v, DatasetColumn &col, uint8_t *cell, FetchScratch &s) {
    switch (col.valueType) {
        case CVT_DATE: {
            int16_t mdy[3] = {0, 0, 0};
            esql_date_to_mdy(s.date, mdy);
            const DatasetDate d{mdy[2], static_cast<uint16_t>(mdy[0]), static_cast<uint16_t>(mdy[1])};
            memcpy(cell, &d, sizeof d);
            return 0;
        }
        case CVT_TIMESTAMP: {
            // The value was fetched as YEAR TO FRACTION(5): every field is there.
            const esql_dtime &t = s.dtime;
            const DatasetTimestamp ts{t.year, t.month, t.day, t.hour, t.minute, t.second,
                                      static_cast<uint32_t>(t.fraction > 0 ? t.fraction : 0) * 10000u};
            memcpy(cell, &ts, sizeof ts);
            return 0;
        }
        case CVT_CHAR_PTR:
        case CVT_BINARY_PTR:
        case CVT_WCHAR_PTR: {
            // The runtime's buffer becomes the cell's; the locator gets a new one for the next row.
            esql_locator &loc = s.locator;
            const uint32_t size = loc.loc_size > 0 ? static_cast<uint32_t>(loc.loc_size) : 0;
            void *buf = loc.loc_buffer;
            if (!buf) buf = calloc(1, 1);
            if (!buf) return 16;
            loc.loc_buffer = nullptr;
            loc.loc_mflags &= ~ESQL_LOC_ALLOC;
            const DatasetLongCell lc{size, buf};
            memcpy(cell, &lc, sizeof lc);
            return 0;
        }
        default: (void)v; return 0;
    }
}

#if IFX_WIDE
// The UTF-8 text a wide column was fetched as, in UCS-2; never converted in place, as the wide
// form is longer than the text it is read from.
int32_t WidenValue(DatasetColumn &col, uint8_t *cell, std::vector<SQLWCHAR> &wide) {
    if (col.valueType == CVT_WSZ) {
        const size_t units = col.elementSize / 2;
        if (units == 0) return 0;
        // The runtime terminated the text within the cell; bound the read by the cell all the same.
        const size_t bytes = strnlen(reinterpret_cast<const char *>(cell), col.elementSize - 1);
        std::string text(reinterpret_cast<const char *>(cell), bytes);
        wide.resize(units);
        utf8_to_wide_buf(text.c_str(), wide.data(), static_cast<int64_t>(units), nullptr);
        memcpy(cell, wide.data(), units * sizeof(SQLWCHAR));
        return 0;
    }
    if (col.valueType == CVT_WCHAR_PTR) {
        DatasetLongCell lc;
        memcpy(&lc, cell, sizeof lc);
        const char *text = static_cast<const char *>(lc.p);
        const int64_t units = utf8_char_count(text, lc.len);
        auto *w = static_cast<SQLWCHAR *>(malloc(static_cast<size_t>(units + 1) * sizeof(SQLWCHAR)));
        if (!w) return 16;
        int64_t used = 0;
        const int64_t n = utf8_to_wide_n(text, w, lc.len, units, &used);
        w[n] = 0;
        free(lc.p);
        lc.p = w;
        lc.len = static_cast<uint32_t>(n);
        memcpy(cell, &lc, sizeof lc);
        return 0;
    }
    log_printf(LL_WARNING, __FILE__, __LINE__, "Fetch: unexpected fetch type (%d) encountered",
               static_cast<int>(col.valueType));
    return 15;
}
#endif

// The end of a result ends its statement's work in autocommit: once, here, rather than after
// every value.
void ResultEnded(AgentCursor *c) {
    c->flags |= kCursNoMoreRows;
    if (c->conn->autocommit) SetTxnState(c->conn, kTxnCommit);
}

int32_t FetchServerRows(AgentCursor *c, uint16_t n, Dataset *out) {
    bool anyLong = false;
    for (uint16_t i = 0; i < c->columnCount; ++i) anyLong = anyLong || IsLongColumn(c->columns[i]);
    if (anyLong) n = 1;  // long values come one row per call
    if (const int32_t rc = DatasetFromColumnInfo(c->columns, c->columnCount, n, out); rc != 0) return rc;
    esql_sqlda *od = c->output;
    if (!od || od->sqld < c->columnCount) {
        DatasetFree(out);
        return 15;
    }
    for (uint16_t i = 0; i < c->columnCount; ++i) {
        esql_sqlvar &v = od->sqlvar[i];
        if (!HostTypeOf(out->columns[i].valueType, out->columns[i].elementSize, &v.sqltype, &v.sqllen)) {
            log_printf(LL_WARNING, __FILE__, __LINE__, "Fetch: illegal fetch type encountered");
            DatasetFree(out);
            return 15;
        }
        v.sqlitype = ESQL_CSHORTTYPE;
        v.sqlilen = 2;
    }
    std::vector<FetchScratch> scratch(c->columnCount);
    for (FetchScratch &s : scratch) {
        s.dtime.dt_qual = ESQL_DT_YEAR_TO_F5;
        s.locator.loc_loctype = ESQL_LOCMEMORY;
        s.locator.loc_bufsize = -1;  // the runtime allocates
    }
    const uint16_t visible = static_cast<uint16_t>(c->columnCount > c->hiddenColumns ? c->columnCount - c->hiddenColumns : 0);
#if IFX_WIDE
    std::vector<SQLWCHAR> wide;
    const bool widen = ServesWide(c->conn);
#endif
    PhysicalConnection *pc = c->conn->phys;
    CursorReader reader{c->declaredName};
    int32_t result = 0;
    uint32_t rows = 0;
    for (uint32_t r = 0; r < n; ++r) {
        PointVariables(od, out, scratch, r);
        const int rc = _fetch_cursor(pc, &reader, od, nullptr);
        if (rc == kNotFound) {
            ResultEnded(c);
            break;
        }
        if (rc != 0) {
            PostServerCode(&c->queue, rc);
            result = MapSqlCode(rc, 68);
            break;
        }
        if (c->rowCallback) {
            c->rowCallback(c);
            reader.handle = nullptr;  // the callback may have run statements of its own
            if (esql_sqlca_get()->sqlcode == kNotFound) {  // the callback ended the result
                ResultEnded(c);
                break;
            }
        }
        ++rows;
        for (uint16_t i = 0; i < visible && result == 0; ++i) {
            DatasetColumn &col = out->columns[i];
            if (col.indicators[r] == kIndNull) continue;
            col.indicators[r] = 0;
            uint8_t *cell = DatasetCell(out, i, r);
            result = FinishValue(od->sqlvar[i], col, cell, scratch[i]);
#if IFX_WIDE
            if (result == 0 && widen && (col.valueType >= CVT_WCHAR && col.valueType <= CVT_WCHAR_LEN32))
                result = WidenValue(col, cell, wide);
#endif
        }
        if (result != 0) break;
    }
    // The variables point into this call's row block and scratch values; neither outlives it.
    for (uint16_t i = 0; i < c->columnCount; ++i) {
        od->sqlvar[i].sqldata = nullptr;
        od->sqlvar[i].sqlind = nullptr;
        esql_locator_release(&scratch[i].locator);
    }
    if (result == 15) {
        DatasetFree(out);
        return result;
    }
    out->rowsFilled = rows;
    out->columnCount = visible;  // hidden ORDER BY columns stay with the cursor
    c->rowsFetched += static_cast<int32_t>(rows);
    c->rowsCount = rows;
    return result;
}

}  // namespace

int32_t FetchMemoryResult(AgentCursor *c, uint16_t n, Dataset *out) {
    const Dataset *src = c->memResult;
    if (n == 0 || (c->flags & kCursNoMoreRows) || !src || src->rowsFilled == 0) return DatasetInit(out, 0);
    Dataset *ds = out;
    if (const int32_t rc = DatasetCloneLayout(&ds, src, src->rowsFilled); rc != 0) return rc;
    uint32_t j = 0;
    for (; j < n; ++j) {
        if (c->memRow >= src->rowsFilled) {
            c->flags |= kCursNoMoreRows;
            break;
        }
        if (const int32_t rc = DatasetCopyRow(out, c->memResult, j, c->memRow, 0); rc != 0) {
            DatasetFree(out);
            return rc;
        }
        out->rowsFilled = j + 1;
        ++c->memRow;
    }
    c->rowsCount = j;
    return 0;
}

}  // namespace ifx::agent

using namespace ifx::agent;

int32_t Fetch(AgentHandle cursor, uint16_t maxRows, Dataset *out) {
    AgentCursor *c = LookupCursor(cursor);
    if (!c || !out) return 21;
    c->rowsCount = 0;
    if (c->resultSource == kResultTypeInfo) return FetchTypeInfo(c, maxRows, out);
    if (c->resultSource == kResultDataset) return FetchMemoryResult(c, maxRows, out);
    if (!(c->flags & kCursExecuted)) return 22;
    uint32_t n = maxRows;
    if (c->maxRows > 0) {
        const int32_t left = c->maxRows - c->rowsFetched;
        n = left <= 0 ? 0 : (static_cast<uint32_t>(left) < n ? static_cast<uint32_t>(left) : n);
    }
    if (n == 0 || (c->flags & kCursNoMoreRows) || !(c->flags & kCursOpen)) return DatasetInit(out, 0);
    return CallGuarded([&] { return FetchServerRows(c, static_cast<uint16_t>(n), out); });
}
