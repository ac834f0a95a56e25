// The procedure-columns catalog from procedure source: the query, the parse of each
// procedure's header, and the in-memory result.
#include "drv_inf/agent_procedure_columns.h"

#include <sqlext.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "drv_inf/agent_catalog.h"
#include "drv_inf/agent_describe.h"
#include "drv_inf/agent_environment.h"
#include "drv_inf/agent_op_table.h"
#include "util/log.h"
#include "util/textconv.h"

namespace ifx::agent {

namespace {

// ---------------------------------------------------------------------------------------
// The result's values

int32_t SqlTypeColumnSize(int32_t t, int32_t a) {
    // Character, binary and decimal types keep the declared length; the others have a fixed size.
    // Dates and times are listed under both their ODBC 2 codes (9 to 11) and ODBC 3 codes (91 to
    // 93). An unknown type gives 0.
    switch (t) {
        case 1: case 12: case -2: case -3: case 2: case 3: case -8: case -9: return a;
        case 4: return 10;
        case 5: return 5;
        case 6: case 8: return 15;
        case 7: return 7;
        case 9: case 91: return 10;
        case 10: case 92: return 18;
        case 11: case 93: return 29;
        case -1: case -4: case -10: return 2147483640;
        case -5: return 20;
        case -6: return 3;
        case -7: return 1;
        default: return 0;
    }
}

int32_t SqlTypeBufferLength(int32_t t, int32_t s) {
    // Expects the size that SqlTypeColumnSize returned. A DECIMAL of 10 digits gives 12, leaving
    // room for sign and decimal point; a wide text of 20 characters gives 40 bytes.
    switch (t) {
        case 1: case 12: case -2: case -3: return s;
        case 2: case 3: return s + 2;
        case -8: case -9: return 2 * s;
        case 4: return 4;
        case 5: return 2;
        case 6: case 8: return 8;
        case 7: return 4;
        case 9: case 91: case 10: case 92: return 6;
        case 11: case 93: return 16;
        case -1: case -4: case -10: return 2147483640;
        case -5: return 20;
        case -6: case -7: return 1;
        default: return 0;
    }
}

int32_t SqlTypeVerbose(int32_t t) {
    // ODBC's verbose codes: date and time types collapse to 9 and intervals to 10. Type 93 thus
    // becomes 9, and WriteProcColumnRow puts its subcode 3 in a column of its own.
    if (t == 9 || t == 10 || t == 11 || t == 91 || t == 92 || t == 93) return 9;
    if (t >= 101 && t <= 113) return 10;
    return t;
}

// The 19 columns: text ones narrow (a 16-bit length, then the characters) or, on a wide
// connection, wide.
enum ColumnForm { kText, kInt16, kInt32, kNarrowText };
// One result column. For the text forms n is the longest text in characters, without a terminator;
// the integer forms leave it 0.
struct LayoutColumn {
    const char *name;
    ColumnForm form;
    uint32_t n;
};
// The order is a contract: WriteProcColumnRow addresses the columns by their index in this table,
// and RowWriter takes its text limits from it.
constexpr LayoutColumn kLayout[] = {
    {"PROCEDURE_CAT", kText, 128}, {"PROCEDURE_SCHEM", kText, 32}, {"PROCEDURE_NAME", kText, 128},
    {"COLUMN_NAME", kText, 128},   {"COLUMN_TYPE", kInt16, 0},     {"DATA_TYPE", kInt16, 0},
    {"TYPE_NAME", kText, 32},      {"COLUMN_SIZE", kInt32, 0},     {"BUFFER_LENGTH", kInt32, 0},
    {"DECIMAL_DIGITS", kInt16, 0}, {"NUM_PREC_RADIX", kInt16, 0},  {"NULLABLE", kInt16, 0},
    {"REMARKS", kText, 1},         {"COLUMN_DEF", kText, 512},     {"SQL_DATA_TYPE", kInt16, 0},
    {"SQL_DATETIME_SUB", kInt16, 0}, {"CHAR_OCTET_LENGTH", kInt32, 0}, {"ORDINAL_POSITION", kInt32, 0},
    {"IS_NULLABLE", kNarrowText, 3},
};
constexpr uint16_t kLayoutCount = sizeof kLayout / sizeof kLayout[0];

// The array belongs to the caller, or is null when memory runs out. IS_NULLABLE has its own form
// because it stays narrow on a wide connection too.
ColumnInfo *ProcColumnsLayout(bool wide) {
    ColumnInfo *cols = ColumnInfoAlloc(kLayoutCount);
    if (!cols) return nullptr;
    for (uint16_t i = 0; i < kLayoutCount; ++i) {
        const LayoutColumn &l = kLayout[i];
        ColumnInfo &ci = cols[i];
        snprintf(ci.name, sizeof ci.name, "%s", l.name);
        switch (l.form) {
            case kText:
            case kNarrowText: {
                const bool w = wide && l.form == kText;
                ci.sqlType = w ? -9 : 12;
                ci.valueType = w ? CVT_WSZ : CVT_CHAR_LEN16;
                ci.columnSize = ci.displaySize = static_cast<int32_t>(l.n);
                ci.valueLength = l.n;
                ci.informixType = 0;
                break;
            }
            case kInt16: ci.sqlType = 5; ci.valueType = CVT_SMALLINT; ci.valueLength = 2; ci.columnSize = 5;
                // The display size is one more than the number of digits, to leave room for a
                // minus sign.
                ci.displaySize = 6; ci.informixType = 1; break;
            case kInt32: ci.sqlType = 4; ci.valueType = CVT_INTEGER; ci.valueLength = 4; ci.columnSize = 10;
                ci.displaySize = 11; ci.informixType = 2; break;
        }
    }
    return cols;
}

// Writes the cells of one row; text is cut to its column's length.
class RowWriter {
public:
    // Borrows the dataset, whose columns must have been made from kLayout. Each write also sets
    // the cell's indicator to 0, so a column that is never written keeps the indicator it had.
    RowWriter(Dataset *ds, uint32_t row) : ds_(ds), row_(row) {}
    void Text(uint16_t col, const std::string &text) {
        DatasetColumn &c = ds_->columns[col];
        const size_t n = kLayout[col].n;
        uint8_t *cell = DatasetCell(ds_, col, row_);
        if (c.valueType == CVT_WSZ) {
            // at most n characters and a wide NUL: the element holds 2n + 2 bytes
            int64_t written = 0;
            utf8_to_wide_buf(text.c_str(), reinterpret_cast<SQLWCHAR *>(cell), static_cast<int64_t>(n) + 1, &written);
        } else {
            // The limit counts bytes here. A type name of 40 bytes is stored in its column of 32
            // as the length 32 and the first 32 bytes, with no NUL after them.
            const auto len = static_cast<uint16_t>(text.size() < n ? text.size() : n);
            memcpy(cell, &len, sizeof len);
            memcpy(cell + 2, text.data(), len);
        }
        c.indicators[row_] = 0;
    }
    void Int16(uint16_t col, int32_t v) {
        const auto s = static_cast<int16_t>(v);
        // Copied bytewise, so the cell needs no particular alignment.
        memcpy(DatasetCell(ds_, col, row_), &s, sizeof s);
        ds_->columns[col].indicators[row_] = 0;
    }
    void Int32(uint16_t col, int32_t v) {
        memcpy(DatasetCell(ds_, col, row_), &v, sizeof v);
        ds_->columns[col].indicators[row_] = 0;
    }

private:
    Dataset *ds_;
    uint32_t row_;
};

// One description as row r (the catalog and the remarks stay NULL).
void WriteProcColumnRow(const ProcColumnDesc &d, Dataset *ds, uint32_t r, bool wide) {
    RowWriter w(ds, r);
    int32_t t = DbTypeToSQLtype(ProcTypeCode(d.typeName), wide);
    // Moves 9, 10 and 11 to 91, 92 and 93. The steps below, such as the subcode, test for the new
    // codes, so this has to come first.
    if (t >= 9 && t <= 11) t += 82;  // the ODBC 3 date and time codes
    const int32_t size = SqlTypeColumnSize(t, d.length);
    w.Text(1, d.owner);
    w.Text(2, d.procName);
    w.Text(3, d.name);
    w.Int16(4, d.columnType);
    w.Int16(5, t);
    w.Text(6, d.typeName);
    w.Int32(7, size);
    w.Int32(8, SqlTypeBufferLength(t, size));
    w.Int16(9, d.scale);
    w.Int16(10, 10);
    w.Int16(11, d.nullable);
    // Without a default the cell is not written at all, which keeps "no default" apart from an
    // empty text.
    if (d.hasDefault) w.Text(13, d.defaultText);
    w.Int16(14, SqlTypeVerbose(t));
    // The datetime subcode: 91 gives 1, 92 gives 2 and 93 gives 3. Other types leave the column
    // unwritten.
    if (t >= 91 && t <= 93) w.Int16(15, t - 90);
    // The length in bytes is reported for character and binary types only; for these it equals the
    // column size.
    if (t == 1 || t == 12 || (t <= -1 && t >= -4)) w.Int32(16, size);
    if (t == -8 || t == -9 || t == -10) w.Int32(16, 2 * size);
    w.Int32(17, d.ordinal);
    // A nullability that is neither 0 nor 1 is reported as an empty text, not as NULL.
    w.Text(18, d.nullable == 0 ? "NO" : d.nullable == 1 ? "YES" : "");
}

// ---------------------------------------------------------------------------------------
// The query's rows

// Result columns of the query: 0 owner, 1 name, 2 id, 3 a piece of the source, 4 its
// number, 5 the argument count. The texts are read as text whatever the connection's CHAR
// settings.
constexpr CatalogColumnType kSourceTypes[] = {{-9, -1}, {-9, -1}, {4, 0}, {-9, -1}, {0, 0}};

// The template is compiled at the first call and then shared. Sorting by the piece number last
// matters, because getProcSrc joins the pieces in the order in which they arrive.
const std::string &SourceTemplate() {
    static const std::string text = CompileCatalogTemplate(
        "SELECT p.owner as PROCEDURE_SCHEM, p.procname as PROCEDURE_NAME, p.procid as PROCEDURE_ID, "
        "b.data as PROCEDURE_SOURCE, b.seqno as PROCEDURE_LINENO, p.numargs as NUM_PROC_ARGS "
        "FROM \"informix\".sysprocedures p, \"informix\".sysprocbody b "
        "WHERE {match-escape p.owner 2}{match-escape p.procname 3}p.procid = b.procid AND b.datakey = 'T' "
        "ORDER BY 1, 2, 5");
    return text;
}

// The procedure-columns column types: the rows keep the layout they were made with.
constexpr CatalogColumnType kProcedureColumnTypes[] = {
    {-9, 128}, {-9, 32}, {-9, 128}, {-9, 128}, {5, 0}, {5, 0}, {-9, 32}, {4, 0}, {4, 0}, {5, 0},
    {5, 0},    {5, 0},   {-9, 1},   {-9, -1},  {5, 0}, {5, 0}, {4, 0},   {4, 0}, {12, 3}, {0, 0}};

// Also the end test: a batch with fewer rows than this is taken as the last one.
constexpr uint16_t kFetchBatch = 60;

// Collects the whole result in rows, which must start empty. With 130 rows the batches are 60, 60
// and 10; with 120 a third, empty batch ends the loop.
int32_t ProcColsGetBaseRsltSet(AgentHandle cursor, Dataset *rows) {
    for (;;) {
        Dataset batch{};
        const int32_t rc = Fetch(cursor, kFetchBatch, &batch);
        if (rc != 0) {
            log_printf(LL_ERROR, __FILE__, __LINE__, "ProcColsGetBaseRsltSet: Couldn't fetch result set.");
            DatasetFree(&batch);
            return rc;
        }
        // Kept in a local because the batch may be handed over or freed before the end test needs
        // the count.
        const uint32_t got = batch.rowsFilled;
        if (got > 0 && rows->columnCount == 0) {
            DatasetFree(rows);
            *rows = batch;  // the first rows: the block itself
            // The block now belongs to rows; without this reset the free below would release it
            // under the new owner.
            batch = Dataset{};
        } else if (got > 0) {
            const int32_t appended = DatasetAppend(rows, &batch);
            // Freed before the result is looked at, so a failed append does not leak the batch.
            DatasetFree(&batch);
            if (appended != 0) return appended;
        }
        DatasetFree(&batch);
        if (got < kFetchBatch) return 0;
    }
}

int32_t Id(const Dataset &rows, uint32_t r) {
    // A NULL id reads as 0. The column must hold 32-bit integers, which getNumProcs checks before
    // the other callers rely on it.
    int32_t id = 0;
    if (rows.columns[2].indicators[r] >= 0) memcpy(&id, DatasetCell(&rows, 2, r), sizeof id);
    return id;
}

int32_t getNumProcs(const Dataset &rows, uint32_t *count) {
    *count = 0;
    // Must precede the layout test: when no row came, rows never took over a batch and has no
    // columns to inspect.
    if (rows.rowsFilled == 0) return 0;
    if (rows.columnCount < 4 || rows.columns[2].valueType != CVT_INTEGER) {
        log_printf(LL_ERROR, __FILE__, __LINE__, "getNumProcs: Unexpected cType.");
        return 15;
    }
    // Counts changes of id from one row to the next, so the ids 7, 7, 9 give 2. getProcSrc splits
    // the rows at the same places, which keeps the count and the reads in step.
    for (uint32_t r = 0; r < rows.rowsFilled; ++r)
        if (r == 0 || Id(rows, r) != Id(rows, r - 1)) ++*count;
    return 0;
}

// A text cell as UTF-8 (wide cells converted); false for a value type that is not text.
bool CellText(const Dataset &rows, uint16_t col, uint32_t r, std::string *out) {
    const DatasetColumn &c = rows.columns[col];
    out->clear();
    // A NULL cell of a text type succeeds with an empty string; false is kept for columns of the
    // wrong type.
    if (c.indicators[r] < 0) return c.valueType == CVT_SZ || c.valueType == CVT_WSZ;
    const uint8_t *cell = DatasetCell(&rows, col, r);
    if (c.valueType == CVT_SZ) {
        // Bounded by the element size, so a text that fills its cell without a NUL is not read
        // past the end.
        out->assign(reinterpret_cast<const char *>(cell), strnlen(reinterpret_cast<const char *>(cell), c.elementSize));
        return true;
    }
    if (c.valueType == CVT_WSZ) {
        char *u = wide_to_utf8_dup_n(reinterpret_cast<const SQLWCHAR *>(cell),
                                     wide_length(reinterpret_cast<const SQLWCHAR *>(cell)));
        // Running out of memory is thrown rather than returned as false, which callers would log
        // as an unexpected type.
        if (!u) throw std::bad_alloc();
        out->assign(u);
        free(u);
        return true;
    }
    return false;
}

// One procedure with its source joined from all the pieces.
struct ProcSource {
    std::string owner, name, source;
    int32_t id = 0;
};

// Reads the procedure that starts at *position and moves the position to the first row of the next
// one. With the ids 7, 7, 9 a call at 0 joins two pieces and leaves 2. On failure the position
// does not move.
int32_t getProcSrc(const Dataset &rows, ProcSource *p, uint32_t *position) {
    const uint32_t i = *position;
    if (i >= rows.rowsFilled) return 15;
    if (!CellText(rows, 0, i, &p->owner)) {
        log_printf(LL_ERROR, __FILE__, __LINE__, "getProcSrc: PROC_SCHEM - Unexpected cType.");
        return 15;
    }
    if (!CellText(rows, 1, i, &p->name)) {
        log_printf(LL_ERROR, __FILE__, __LINE__, "getProcSrc: PROC_NAME - Unexpected cType.");
        return 15;
    }
    p->id = Id(rows, i);
    const int32_t type = rows.columns[3].valueType;
    // Checked once before the loop, which can then ignore the result of CellText.
    if (type != CVT_SZ && type != CVT_WSZ) {
        log_printf(LL_ERROR, __FILE__, __LINE__, "getProcSrc: PROC_SRC - Unexpected cType.");
        return 15;
    }
    p->source.clear();
    std::string piece;
    uint32_t r = i;
    for (; r < rows.rowsFilled && Id(rows, r) == p->id; ++r) {
        CellText(rows, 3, r, &piece);
        p->source += piece;
    }
    *position = r;
    return 0;
}

}  // namespace

// Turns the executed source query into a result held in memory: fetch all rows, drop the query,
// parse each header, write one row per description. With no matching procedure it still succeeds,
// giving the columns and zero rows.
int32_t BuildProcedureColumns(AgentCursor *c, AgentHandle cursor) {
    return CallGuarded([&]() -> int32_t {
        // The destructor frees the fetched rows on every way out, including an exception.
        struct Rows {
            Dataset ds{};
            ~Rows() { DatasetFree(&ds); }
        } fetched;
        if (const int32_t rc = ProcColsGetBaseRsltSet(cursor, &fetched.ds); rc != 0) return rc;
        // Only now, since the rows came through this same cursor; the new layout below needs the
        // old statement gone.
        if (const int32_t rc = UnPrepareCursor(c); rc != 0) return rc;
        uint32_t procs = 0;
        if (const int32_t rc = getNumProcs(fetched.ds, &procs); rc != 0) return rc;
        const bool wide = ServesWide(c->conn);
        ColumnInfo *layout = ProcColumnsLayout(wide);
        if (!layout) return 16;
        // Given to the cursor at once, so a failure further down is cleaned up by the caller's
        // UnPrepareCursor.
        c->columns = layout;
        c->columnCount = kLayoutCount;
        std::vector<ProcColumnDesc> descs;
        uint32_t position = 0;
        for (uint32_t p = 0; p < procs; ++p) {
            ProcSource src;
            if (const int32_t rc = getProcSrc(fetched.ds, &src, &position); rc != 0) return rc;
            // All descriptions gather in one list, because the result can be sized only when every
            // header has been parsed.
            if (const int32_t rc = ParseProcHeader(src.owner, src.name, src.id, src.source, descs); rc != 0) return rc;
        }
        Dataset *result = DatasetNew();
        if (!result) return 16;
        if (const int32_t rc = DatasetFromColumnInfo(layout, kLayoutCount, static_cast<uint32_t>(descs.size()), result);
            rc != 0) {
            // The cursor does not know the result yet, so its cleanup would not reach it.
            DatasetDelete(result);
            return rc;
        }
        result->rowsFilled = static_cast<uint32_t>(descs.size());
        for (uint32_t r = 0; r < descs.size(); ++r) WriteProcColumnRow(descs[r], result, r, wide);
        // From here the cursor owns the result.
        c->memResult = result;
        return 0;
    });
}

}  // namespace ifx::agent

using namespace ifx::agent;

// The column pattern is not applied: every parameter of every matching procedure is reported.
int32_t INF_DDProcedureColumns(AgentHandle cursor, const CatalogArgs *a) {
    // The source query runs on the caller's own cursor, and its result is then replaced by the
    // built one.
    return CatalogCall(cursor, a, [&](AgentCursor *c) {
        TemplateArgs args;
        TableNameArgs(args, a, true);
        if (const int32_t rc = RunCatalogQuery(cursor, SourceTemplate(), args.Array(), args.Size()); rc != 0) return rc;
        // Has to be set before BuildProcedureColumns fetches, since CellText accepts only the text
        // value types.
        SetCatalogColumnTypes(c, kSourceTypes);
        if (const int32_t rc = BuildProcedureColumns(c, cursor); rc != 0) {
            // Whatever was built goes; the cursor holds no result.
            UnPrepareCursor(c);
            return rc;
        }
        // Switches the cursor to the in-memory rows, starting at the first. This is done only
        // after the build succeeded, so a failed call is never marked as executed.
        c->resultSource = kResultDataset;
        c->memRow = 0;
        c->flags |= kCursExecuted;
        SetCatalogColumnTypes(c, kProcedureColumnTypes, true);
        return 0;
    });
}
