// The columns and special-columns catalogs: the server hands up each column's raw Informix
// type code and length (SYSCOLUMNS.COLTYPE and COLLENGTH) where the ODBC type columns stand,
// and the per-row callback turns them into the column's ODBC description.
#include <sqlext.h>

#include <cstring>
#include <optional>

#include "drv_inf/agent_catalog.h"
#include "drv_inf/agent_environment.h"
#include "drv_inf/agent_op_table.h"

namespace ifx::agent {

namespace {

constexpr int32_t kLongSize = 2147483640;
constexpr int32_t kNotNullBit = 0x100;

// Which catalog the description is for: the two differ in the date and time codes, MONEY
// under JET and LVARCHAR.
struct TypeContext {
    bool columns;  // the columns catalog (else special columns)
    bool odbc3;
    bool wide;
    bool jet;
};

// A column's ODBC description; an empty optional is NULL.
struct ColumnType {
    const char *name = "";
    int16_t dataType = 0;
    int16_t sqlDataType = 0;
    int32_t columnSize = 0;
    int32_t bufferLength = 0;
    std::optional<int16_t> decimalDigits;
    std::optional<int32_t> octetLength;
    std::optional<int16_t> datetimeSub;
};

// The description of Informix type code (flags cut off) with COLLENGTH len.
ColumnType DescribeType(int32_t code, int32_t len, const TypeContext &cx) {
    ColumnType t;
    const int32_t p = len >> 8, q = len & 0xFF;
    auto text = [&](const char *name, int16_t narrowType, int16_t wideType, int32_t size) {
        t.name = name;
        t.dataType = cx.wide ? wideType : narrowType;
        t.columnSize = size;
        t.bufferLength = t.octetLength.emplace(cx.wide ? 2 * size : size);
    };
    auto fixed = [&](const char *name, int16_t type, int32_t size, int32_t buffer) {
        t.name = name;
        t.dataType = type;
        t.columnSize = size;
        t.bufferLength = buffer;
    };
    auto decimal = [&](const char *name, bool jetApplies) {
        t.name = name;
        if (cx.jet && jetApplies) {
            t.dataType = 8;
            t.columnSize = 15;
            t.bufferLength = 8;
            return;
        }
        t.dataType = 3;
        t.columnSize = p;
        t.bufferLength = esql_type_size(code, len);
        if (q != 255) t.decimalDigits = static_cast<int16_t>(q);
    };
    switch (code) {
        case 0: text("CHAR", 1, -8, len); break;
        case 1: fixed("SMALLINT", 5, 5, 2); break;
        case 2: fixed("INTEGER", 4, 10, 4); break;
        case 3: fixed("FLOAT", 8, 15, 8); break;
        case 4: fixed("SMALLFLOAT", 7, 7, 4); break;
        case 5:
            decimal("DECIMAL", true);
            if (!cx.jet && q == 255) t.dataType = 6;  // a floating DECIMAL(p)
            break;
        case 6: fixed("SERIAL", 4, 10, 4); break;
        case 7:
            fixed("DATE", cx.columns && cx.odbc3 ? 91 : 9, 10, 6);
            if (cx.columns) t.datetimeSub = 1;
            t.sqlDataType = 9;
            break;
        case 8:
            // MONEY is DECIMAL to ODBC; the special columns apply JET to it as well.
            decimal("MONEY", !cx.columns);
            if (!(cx.jet && !cx.columns) && q == 255) t.decimalDigits = static_cast<int16_t>(p);
            break;
        case 10:
            // Whatever its qualifier, a DATETIME is reported as YEAR TO FRACTION(5).
            fixed("DATETIME YEAR TO FRACTION(5)", cx.columns && cx.odbc3 ? 93 : 11, 25, 16);
            t.decimalDigits = 5;
            if (cx.columns) t.datetimeSub = 3;
            t.sqlDataType = 9;
            break;
        case 11:
            fixed("BYTE", -4, kLongSize, kLongSize);
            t.octetLength = kLongSize;
            break;
        case 12:
            fixed("TEXT", cx.wide ? -10 : -1, kLongSize, kLongSize);
            t.octetLength = kLongSize;
            break;
        // VARCHAR(m,r) and NVARCHAR(m,r) keep the reserve r in the high byte.
        case 13: text("VARCHAR", 12, -9, q); break;
        case 14: {
            const int32_t s = esql_type_size(code, len);
            fixed("INTERVAL", 12, s, s);
            t.octetLength = s;
            break;
        }
        case 15: text("NCHAR", 1, -8, len); break;
        case 16: text("NVARCHAR", 12, -9, q); break;
        default:
            if (code == 40 && cx.columns) {
                fixed("LVARCHAR", 12, 2147483647, 2147483647);
                t.octetLength = cx.wide ? 2147483647 : len;
                break;
            }
            // A type the tables do not know keeps its raw values.
            t.columnSize = code;
            t.bufferLength = len;
            t.decimalDigits = 0;
            t.octetLength = len;
            t.datetimeSub = 0;
            break;
    }
    if (t.sqlDataType == 0) t.sqlDataType = t.dataType;
    return t;
}

TypeContext ContextOf(const AgentCursor *c, bool columns) {
    return {columns, c->conn->odbcVersion == 3, ServesWide(c->conn), c->conn->options.jetMode != 0};
}

void SetOptional(CatalogRow &row, int column, const std::optional<int32_t> &v) {
    if (v) row.SetInt(column, *v);
    else row.SetNull(column);
}

// ---------------------------------------------------------------------------------------
// Columns

// Result columns: 0 TABLE_CAT ... 17 IS_NULLABLE, then 18 INF_DEFAULT_TYPE, the Informix kind
// of the column's default.
constexpr CatalogColumnType kColumnsTypes[] = {{-9, 128}, {-9, 32}, {-9, 128}, {-9, 128}, {5, 0},  {12, 32},
                                              {4, 0},    {4, 0},   {5, 0},    {5, 0},    {5, 0},  {-9, 1},
                                              {-9, -1},  {5, 0},   {5, 0},    {4, 0},    {4, 0},  {12, 3},
                                              {0, 0}};

const std::string &ColumnsTemplate() {
    static const std::string text = CompileCatalogTemplate(
        "SELECT 'Q' AS TABLE_CAT, T.OWNER AS TABLE_SCHEM, T.TABNAME AS TABLE_NAME, C.COLNAME AS COLUMN_NAME, "
        "0 AS DATA_TYPE, '' AS TYPE_NAME, C.COLTYPE AS COLUMN_SIZE, C.COLLENGTH AS BUFFER_LENGTH, "
        "0 AS DECIMAL_DIGITS, 10 AS NUM_PREC_RADIX, 0 AS NULLABLE, '' AS REMARKS, D.DEFAULT AS COLUMN_DEF, "
        "0 AS SQL_DATA_TYPE, 0 AS SQL_DATETIME_SUB, C.COLLENGTH AS CHAR_OCTET_LENGTH, C.COLNO AS ORDINAL_POSITION, "
        "'NO' AS IS_NULLABLE, D.TYPE AS INF_DEFAULT_TYPE "
        "FROM \"informix\".SYSTABLES T, \"informix\".SYSCOLUMNS C, OUTER \"informix\".SYSDEFAULTS D "
        "WHERE {match T.OWNER 2}{match T.TABNAME 3}{match C.COLNAME 4}"
        "T.TABID = C.TABID AND T.TABID = D.TABID AND C.COLNO = D.COLNO ORDER BY 2, 3, 17");
    return text;
}

// The columns catalog's conversion of one row: the default by its kind, the nullability and
// the type description from COLUMN_SIZE (the COLTYPE) and BUFFER_LENGTH (the COLLENGTH).
void ConvertColumnsRow(AgentCursor *c, CatalogRow &row) {
    const TypeContext cx = ContextOf(c, true);
    const int32_t coltype = row.Int(6);
    const int32_t len = row.Int(7) & 0xFFFF;  // SMALLINT: VARCHAR(255,200) reads negative
    if (!row.IsNull(18)) {
        switch (row.First(18)) {
            case 'L': break;  // the stored literal
            case 'N': row.SetText(12, "NULL"); break;
            default: row.SetNull(12); break;
        }
    }
    if (!(coltype & kNotNullBit)) {
        row.SetInt(10, SQL_NULLABLE);
        row.SetText(17, "YES");
    }
    const ColumnType t = DescribeType(coltype & 0xFF, len, cx);
    row.SetText(5, t.name);
    row.SetInt(4, t.dataType);
    row.SetInt(6, t.columnSize);
    row.SetInt(7, t.bufferLength);
    SetOptional(row, 8, t.decimalDigits);
    row.SetInt(13, t.sqlDataType);
    SetOptional(row, 14, t.datetimeSub);
    SetOptional(row, 15, t.octetLength);
}

// The special-columns catalog's: the type description alone.
void ConvertSpecialColumnsRow(AgentCursor *c, CatalogRow &row) {
    const int32_t coltype = row.Int(4);
    const ColumnType t = DescribeType(coltype & 0xFF, row.Int(5) & 0xFFFF, ContextOf(c, false));
    row.SetInt(2, t.dataType);
    row.SetText(3, t.name);
    row.SetInt(4, t.columnSize);
    row.SetInt(5, t.bufferLength);
    SetOptional(row, 6, t.decimalDigits);
}

void ColumnsRow(AgentCursor *c) {
    CatalogRow row(c);
    ApplyCatalogRule(c, row, 0);
    ConvertColumnsRow(c, row);
}

// ---------------------------------------------------------------------------------------
// Special columns

// Result columns: 0 SCOPE ... 7 PSEUDO_COLUMN, then 8 NAME (the unique index) and 9 POSITION
// (the key part).
constexpr CatalogColumnType kSpecialColumnsTypes[] = {{5, 0}, {-9, 128}, {5, 0}, {-9, 32}, {4, 0},
                                                     {4, 0}, {5, 0},    {5, 0}, {0, 0}};

// The key columns of every unique index, in index-name and key-part order; the callback keeps
// the first index's. Argument 4 "N" keeps only indexes whose every part is NOT NULL; every part
// has its block, so no index is reported in part.
const std::string &RowIdTemplate(bool online) {
    auto make = [](bool on) {
        const int parts = on ? 16 : 8;
        const std::string allParts = CatalogBlocks(parts, ", ", [](const std::string &k) { return "abs(i.part" + k + ")"; });
        return CompileCatalogTemplate(
            CatalogBlocks(parts, " union ",
                          [&](const std::string &k) {
                              auto as = [&k](const char *name) { return BlockAlias(k, " as ", name); };
                              return "(select " + std::to_string(SQL_SCOPE_SESSION) + as("SCOPE") + ", c.colname" +
                                     as("COLUMN_NAME") + ", 0" + as("DATA_TYPE") + ", ''" + as("TYPE_NAME") +
                                     ", c.coltype" + as("COLUMN_SIZE") + ", c.collength" + as("BUFFER_LENGTH") +
                                     ", 0" + as("DECIMAL_DIGITS") + ", 1" + as("PSEUDO_COLUMN") + ", i.idxname" +
                                     as("NAME") + ", " + k + as("POSITION") +
                                     " from \"informix\".systables t, \"informix\".syscolumns c, "
                                     "\"informix\".sysindexes i where {equal t.owner 2}t.tabname = '{3}' and "
                                     "{if 4}not exists (select 1 from \"informix\".syscolumns n where n.tabid = "
                                     "t.tabid and n.coltype < 256 and n.colno in (" + allParts + ")) and {end}"
                                     "t.tabid = c.tabid and t.tabid = i.tabid and i.idxtype = 'U' and "
                                     "c.colno = abs(i.part" + k + "))";
                          }) +
            " order by 9, 10");
    };
    return ForServerKind(online, make);
}

const char kRowVersionTemplate[] =
    "select 0 AS SCOPE, '' AS COLUMN_NAME, 0 AS DATA_TYPE, '' AS TYPE_NAME, 0 AS COLUMN_SIZE, 0 AS BUFFER_LENGTH, "
    "0 AS DECIMAL_DIGITS, 0 AS PSEUDO_COLUMN from \"informix\".SYSUSERS having 0=1";

// The first index's rows run 1, 2, 3 ...; the next index starts again at 1, which ends the
// result before that row.
void SpecialColumnsRow(AgentCursor *c) {
    CatalogRow row(c);
    ConvertSpecialColumnsRow(c, row);
    ++c->catalogRowCount;
    if (c->catalogRowCount != row.Int(9)) esql_sqlca_get()->sqlcode = 100;
}

}  // namespace

}  // namespace ifx::agent

using namespace ifx::agent;

int32_t INF_DDColumns(AgentHandle cursor, const CatalogArgs *a) {
    return CatalogCall(cursor, a, [&](AgentCursor *) {
        TemplateArgs args;
        TableNameArgs(args, a, true);
        args.Pattern(4, a->names[kCatColumn]);
        return RunCatalogOperation(cursor, ColumnsTemplate(), args, ColumnsRow, kColumnsTypes);
    });
}

// The scope asked for is not used: the key columns hold for the session.
int32_t INF_DDSpecialColumns(AgentHandle cursor, const CatalogArgs *a) {
    return CatalogCall(cursor, a, [&](AgentCursor *c) {
        TemplateArgs args;
        TableNameArgs(args, a, false);
        args.Flag(4, a->values[kCatNullable] == SQL_NO_NULLS ? "N" : "");
        if (a->values[kCatIdentifierType] != SQL_BEST_ROWID)
            return RunCatalogOperation(cursor, kRowVersionTemplate, args, nullptr, kSpecialColumnsTypes);
        const int32_t rc =
            RunCatalogOperation(cursor, RowIdTemplate(ServerOnline(c)), args, SpecialColumnsRow, kSpecialColumnsTypes);
        if (rc == 0) c->catalogRowCount = 0;
        return rc;
    });
}
