// DRV_DDTypeInfo and the rows it produces.
#include "drv_inf/agent_typeinfo.h"

#include <cstdlib>
#include <cstring>

#include "drv_inf/agent_environment.h"
#include "drv_inf/agent_op_table.h"

namespace ifx::agent {

namespace {

// Answers a type-information request from static tables instead of a server query. INF_DDTypeInfo
// gives the cursor a fresh copy of the column template, records the type asked for and sets its
// row position to 0. FetchTypeInfo then works out the list of matching row numbers again on every
// call and copies rows into a block from that position on. The position lives in the cursor and is
// shared with TypeInfoRows, so a row taken through one is not seen through the other.
struct TemplateColumn {
    const char *name;
    int32_t sqlType;      // ODBC SQL type
    int16_t informixType;
    int32_t valueType;
    // Bytes one value takes; for text it also serves as the reported column size and display size.
    uint32_t length;
};

// The 19 result columns of SQLGetTypeInfo.
constexpr TemplateColumn kTemplate[] = {
    {"TYPE_NAME", 12, 0, CVT_SZ, 32},        {"DATA_TYPE", 5, 1, CVT_SMALLINT, 2},
    {"COLUMN_SIZE", 4, 2, CVT_INTEGER, 4},   {"LITERAL_PREFIX", 12, 0, CVT_SZ, 2},
    {"LITERAL_SUFFIX", 12, 0, CVT_SZ, 2},    {"CREATE_PARAMS", 12, 0, CVT_SZ, 32},
    {"NULLABLE", 5, 1, CVT_SMALLINT, 2},     {"CASE_SENSITIVE", 5, 1, CVT_SMALLINT, 2},
    {"SEARCHABLE", 5, 1, CVT_SMALLINT, 2},   {"UNSIGNED_ATTRIBUTE", 5, 1, CVT_SMALLINT, 2},
    {"FIXED_PREC_SCALE", 5, 1, CVT_SMALLINT, 2}, {"AUTO_UNIQUE_VALUE", 5, 1, CVT_SMALLINT, 2},
    {"LOCAL_TYPE_NAME", 12, 0, CVT_SZ, 16},  {"MINIMUM_SCALE", 5, 1, CVT_SMALLINT, 2},
    {"MAXIMUM_SCALE", 5, 1, CVT_SMALLINT, 2}, {"SQL_DATA_TYPE", 5, 1, CVT_SMALLINT, 2},
    {"SQL_DATETIME_SUB", 5, 1, CVT_SMALLINT, 2}, {"NUM_PREC_RADIX", 4, 2, CVT_INTEGER, 4},
    {"INTERVAL_PRECISION", 5, 1, CVT_SMALLINT, 2},
};
constexpr uint16_t kTemplateCount = sizeof kTemplate / sizeof kTemplate[0];
// FetchTypeInfo addresses the columns by fixed numbers, so the order of the template matters as
// much as its count.
static_assert(kTemplateCount == 19);

// Columns stored only for ODBC 3 applications.
constexpr uint16_t kFirstOdbc3Column = 15;

// All types, in the DATA_TYPE order ODBC asks for.
enum Cond : uint8_t { kAny, kOnline, kWide, kWideOnline, kNarrowOnline };
// The two row numbers differ just for the date and time types, whose DATA_TYPE codes depend on the
// ODBC version: DATE is row 13 (code 91) for ODBC 3 and row 14 (code 9) otherwise.
struct AllTypesEntry {
    int row3, row2;  // the row for ODBC 3 and for ODBC 2 applications
    Cond cond;
};
// Rows 21 and 2 are both TEXT, with codes -10 and -1, and their conditions exclude each other, so
// a wide or a narrow OnLine connection sees one of them. A narrow OnLine connection gets 17 rows
// in all, and a narrow one without OnLine gets 13.
constexpr AllTypesEntry kAllTypes[] = {
    {21, 21, kWideOnline}, {20, 20, kWideOnline}, {19, 19, kWide}, {12, 12, kOnline}, {2, 2, kNarrowOnline},
    {0, 0, kAny},          {8, 8, kAny},          {6, 6, kAny},    {7, 7, kAny},      {4, 4, kAny},
    {5, 5, kAny},          {3, 3, kAny},          {11, 11, kAny},  {9, 9, kAny},      {10, 10, kAny},
    {1, 1, kOnline},       {22, 22, kOnline},     {13, 14, kAny},  {15, 16, kAny},    {17, 18, kAny},
};

ColumnInfo *MakeTemplate() {
    ColumnInfo *cols = ColumnInfoAlloc(kTemplateCount);
    if (!cols) return nullptr;
    for (uint16_t i = 0; i < kTemplateCount; ++i) {
        const TemplateColumn &t = kTemplate[i];
        ColumnInfo &c = cols[i];
        snprintf(c.name, sizeof c.name, "%s", t.name);
        c.informixType = t.informixType;
        c.sqlType = t.sqlType;
        c.flags = i < 2 ? 0 : 1;  // TYPE_NAME and DATA_TYPE are never NULL
        // Numbers report decimal digits: 5 for a SMALLINT, 10 for an INTEGER. The display size
        // below adds one for the sign, giving 6 and 11.
        c.columnSize = t.valueType == CVT_SZ ? static_cast<int32_t>(t.length) : t.sqlType == 5 ? 5 : 10;
        c.displaySize = t.valueType == CVT_SZ ? static_cast<int32_t>(t.length) : t.sqlType == 5 ? 6 : 11;
        c.valueType = t.valueType;
        c.valueLength = t.length;
    }
    return cols;
}

void PutText(Dataset *ds, uint16_t col, uint32_t row, const char *text) {
    // A null text leaves the cell and its indicator as the new block had them, which is how a NULL
    // cell is made.
    if (!text) return;
    uint8_t *cell = DatasetCell(ds, col, row);
    const uint32_t room = ds->columns[col].elementSize;
    // Text longer than the element is cut, and still ends with a terminator.
    snprintf(reinterpret_cast<char *>(cell), room, "%s", text);
    ds->columns[col].indicators[row] = 0;
}

void PutNumber(Dataset *ds, uint16_t col, uint32_t row, int32_t v) {
    // The marker is -100, clear of the negative type codes in the rows (-1 to -10), so those are
    // stored as ordinary values.
    if (v == kNull) return;
    uint8_t *cell = DatasetCell(ds, col, row);
    // The column's own value type decides the width written; copying four bytes into a SMALLINT
    // cell would run past its two.
    if (ds->columns[col].valueType == CVT_SMALLINT) {
        const int16_t s = static_cast<int16_t>(v);
        memcpy(cell, &s, sizeof s);
    } else {
        memcpy(cell, &v, sizeof v);
    }
    ds->columns[col].indicators[row] = 0;
}

}  // namespace

int SelectTypeInfoRows(int16_t sqlType, bool online, bool wide, int32_t odbcVersion, int rows[kTypeInfoRowCount]) {
    int n = 0;
    // Type 0 asks for all types. It is the one case where the connection's width and the ODBC
    // version matter.
    if (sqlType == 0) {
        for (const AllTypesEntry &e : kAllTypes) {
            const bool take = e.cond == kAny || (e.cond == kOnline && online) || (e.cond == kWide && wide) ||
                              (e.cond == kWideOnline && wide && online) ||
                              (e.cond == kNarrowOnline && !wide && online);
            if (take) rows[n++] = odbcVersion == 3 ? e.row3 : e.row2;
        }
        return n;
    }
    // Types with no row of their own get a substitute: -7 and -6 yield SMALLINT, -5 yields
    // DECIMAL, and the DATA_TYPE cell then shows the substitute's code. Date and time rows follow
    // the code asked for, so 9 gives row 14 and 91 gives row 13 whatever the ODBC version.
    switch (sqlType) {
        case -10: rows[n++] = 21; break;
        case -9: rows[n++] = online ? 20 : 19; rows[n++] = 22; break;
        case -8: rows[n++] = 19; break;
        case -7:
        case -6: rows[n++] = 3; break;
        case -5: rows[n++] = 7; break;
        case -4:
        case -3:
        case -2: rows[n++] = 12; break;
        case -1: rows[n++] = 2; break;
        case 1: rows[n++] = 0; break;
        case 2: rows[n++] = 8; break;
        case 3: rows[n++] = 7; break;
        case 4: rows[n++] = 4; break;
        case 5: rows[n++] = 3; break;
        case 6: rows[n++] = 11; break;
        case 7: rows[n++] = 9; break;
        case 8: rows[n++] = 10; break;
        case 9: rows[n++] = 14; break;
        case 10: rows[n++] = 16; break;
        case 11: rows[n++] = 18; break;
        case 12: rows[n++] = online ? 1 : 0; rows[n++] = 22; break;
        case 91: rows[n++] = 13; break;
        case 92: rows[n++] = 15; break;
        case 93: rows[n++] = 17; break;
        // An unknown type is no error; it gives a result without rows.
        default: break;
    }
    return n;
}

namespace {

// The cursor's request does not change while it is fetched, so its rows are chosen once per call.
int SelectCursorRows(const AgentCursor *c, int rows[kTypeInfoRowCount]) {
    const AgentConnection *conn = c->conn;
    return SelectTypeInfoRows(c->typeInfoType, conn->phys->online != 0, ServesWide(conn), conn->odbcVersion, rows);
}

const TypeInfoRow *NextRow(AgentCursor *c, const int rows[kTypeInfoRowCount], int n) {
    // The position counts within the chosen list, not the full table. For type 12 on OnLine the
    // list is {1, 22}: positions 0 and 1 give VARCHAR and LVARCHAR, and position 2 ends it. The
    // position stays put at the end, so further calls return null again.
    if (c->typeInfoRow < 0 || c->typeInfoRow >= n) return nullptr;
    return &kTypeInfoRows[rows[c->typeInfoRow++]];
}

}  // namespace

const TypeInfoRow *TypeInfoRows(AgentCursor *c) {
    int rows[kTypeInfoRowCount];
    const int n = SelectCursorRows(c, rows);
    return NextRow(c, rows, n);
}

int32_t FetchTypeInfo(AgentCursor *c, uint16_t n, Dataset *out) {
    if (n == 0) return DatasetInit(out, 0);
    // The block is built before any row is taken, so a failure here does not move the cursor's
    // position.
    const int32_t rc = DatasetFromColumnInfo(c->columns, c->columnCount, n, out);
    if (rc != 0) return rc;
    const bool odbc3 = c->conn->odbcVersion == 3;
    out->rowsFilled = 0;
    int rows[kTypeInfoRowCount];
    const int count = SelectCursorRows(c, rows);
    for (uint32_t r = 0; r < n; ++r) {
        const TypeInfoRow *t = NextRow(c, rows, count);
        if (!t) break;
        PutText(out, 0, r, t->typeName);
        PutNumber(out, 1, r, t->dataType);
        PutNumber(out, 2, r, t->columnSize);
        PutText(out, 3, r, t->literalPrefix);
        PutText(out, 4, r, t->literalSuffix);
        PutText(out, 5, r, t->createParams);
        PutNumber(out, 6, r, t->nullable);
        PutNumber(out, 7, r, t->caseSensitive);
        PutNumber(out, 8, r, t->searchable);
        PutNumber(out, 9, r, t->unsignedAttribute);
        PutNumber(out, 10, r, t->fixedPrecScale);
        PutNumber(out, 11, r, t->autoUniqueValue);
        // 12, LOCAL_TYPE_NAME, is NULL in every row.
        PutNumber(out, 13, r, t->minimumScale);
        PutNumber(out, 14, r, t->maximumScale);
        // For other ODBC versions the columns still exist in the block, but their cells are left
        // unset.
        if (odbc3) {
            static_assert(kFirstOdbc3Column == 15);
            PutNumber(out, 15, r, t->sqlDataType);
            PutNumber(out, 16, r, t->sqlDatetimeSub);
            PutNumber(out, 17, r, t->numPrecRadix);
            // 18, INTERVAL_PRECISION, is NULL in every row.
        }
        // Counted row by row, so a short last block reports its true size: 17 rows fetched 10 at a
        // time give blocks of 10, 7 and 0.
        out->rowsFilled = r + 1;
    }
    return 0;
}

}  // namespace ifx::agent

using namespace ifx::agent;

int32_t INF_DDTypeInfo(AgentHandle cursor, int16_t sqlType) {
    AgentCursor *c = LookupCursor(cursor);
    if (!c) return 21;
    const int32_t rc = UnPrepareCursor(c);
    if (rc != 0) return rc;
    ColumnInfo *cols = MakeTemplate();
    if (!cols) return 16;
    // The cursor takes over the allocated columns. They are stored only after the earlier
    // statement was given up and the allocation succeeded, so a failed call sets none of the
    // fields below.
    c->columns = cols;
    c->columnCount = kTemplateCount;
    c->flags |= kCursExecuted;
    c->resultSource = kResultTypeInfo;
    c->typeInfoType = sqlType;
    // Without this reset a reused cursor would go on from where its previous type request stopped.
    c->typeInfoRow = 0;
    return 0;
}
