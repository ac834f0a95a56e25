// Catalog queries: what every operation shares (running the query, the column-type override, row
// access, the catalog rule) and the tables, privileges, primary-keys, foreign-keys, procedures
// and statistics operations.
#include "drv_inf/agent_catalog.h"

#include <sqlext.h>

#include <cctype>
#include <cstring>

#include "drv_inf/agent_environment.h"
#include "drv_inf/agent_op_table.h"
#include "seam/sql_template.h"
#include "util/mem_pool.h"
#include "util/str_util.h"

namespace ifx::agent {

// ---------------------------------------------------------------------------------------
// Running a query, column types, rows

int32_t RunCatalogQuery(AgentHandle cursor, std::string_view tmpl, char **args, int32_t argCount) {
    // This check comes before the pool exists, so an unknown handle returns 21 with nothing to
    // release. RunCatalogOperation relies on it: once this function returns 0, the cursor is known
    // to resolve.
    if (!LookupCursor(cursor)) return 21;
    mem_pool pool;
    mpl_pool_init(&pool);
    SqlTemplateExpand(&pool, tmpl, args, argCount);
    // The sealed text lives inside the pool, so the pool must survive until INF_Prepare returns.
    // The release then runs before rc is tested, which frees the memory on a failed prepare as
    // well. Execution no longer needs the text.
    const auto *text = static_cast<const char *>(mpl_seal_object(&pool));
    int32_t rc = INF_Prepare(cursor, text ? text : "");
    mpl_release_all(&pool);
    if (rc == 0) rc = INF_Execute(cursor);
    return rc;
}

// Overrides what the server described, column by column, until the cursor's columns run out or the
// table reaches its {0, 0} end mark. Either side may be shorter: the offline primary-key query has
// five columns for six entries, and the statistics query has a fourteenth column that its table
// does not mention and that keeps its described type.
void SetCatalogColumnTypes(AgentCursor *c, const CatalogColumnType *types, bool keepValueLayout) {
    const bool wide = ServesWide(c->conn);
    for (uint16_t i = 0; i < c->columnCount && types[i].sqlType != 0; ++i) {
        ColumnInfo &ci = c->columns[i];
        int32_t t = types[i].sqlType;
        // A length of -1 keeps the column size the server described. Only the character types use
        // n; the integer cases below set their own fixed sizes.
        const int32_t n = types[i].length == -1 ? ci.columnSize : types[i].length;
        // A connection that does not serve wide data gets the narrow twin of each wide type,
        // SQL_CHAR for SQL_WCHAR and SQL_VARCHAR for SQL_WVARCHAR. This must happen before the
        // switch, which picks the value type from t.
        if (!wide && t == -8) t = 1;
        if (!wide && t == -9) t = 12;
        ci.sqlType = t;
        ci.decimalDigits = 0;
        // Only the updatable bits survive from the old flags. Nullability becomes unknown because
        // row callbacks can put NULL into columns the query itself selects as constants.
        ci.flags = (ci.flags & kColumnUpdatableMask) | SQL_NULLABLE_UNKNOWN;
        int32_t valueType = ci.valueType;
        uint32_t valueLength = ci.valueLength;
        switch (t) {
            case 1: ci.columnSize = ci.displaySize = n; valueType = CVT_CHAR; valueLength = static_cast<uint32_t>(n); break;
            case 4: ci.columnSize = 10; ci.displaySize = 11; valueType = CVT_INTEGER; valueLength = 4; break;
            case 5: ci.columnSize = 5; ci.displaySize = 6; valueType = CVT_SMALLINT; valueLength = 2; break;
            case 12: ci.columnSize = ci.displaySize = n; valueType = CVT_SZ; valueLength = static_cast<uint32_t>(n); break;
            case -8:
            case -9:
                ci.columnSize = ci.displaySize = n;
                valueType = CVT_WSZ;
                // Wide text reserves four bytes for each character and one more, so a {-9, 128}
                // column gets 4 * 128 + 1 = 513.
                valueLength = 4 * static_cast<uint32_t>(n) + 1;
                break;
            default: break;
        }
        // With keepValueLayout the column reports the new SQL type and sizes, while its value type
        // and length stay as they were before the call.
        if (!keepValueLayout) {
            ci.valueType = valueType;
            ci.valueLength = valueLength;
        }
    }
}

// The usable count is the smaller of the output descriptor's and the cursor's column counts.
// Without an output descriptor it is 0, so vars_ is null but never indexed.
CatalogRow::CatalogRow(AgentCursor *c)
    : vars_(c->output ? c->output->sqlvar : nullptr),
      count_(c->output ? (c->output->sqld < c->columnCount ? c->output->sqld : c->columnCount) : 0) {}

// The one gate to a column: the other accessors go through it and use its pointers without further
// checks. It yields null for an index out of range and for a column without a data or indicator
// buffer, so a row callback may name a column that a given query lacks.
const esql_sqlvar *CatalogRow::Var(int column) const {
    return column >= 0 && column < count_ && vars_[column].sqldata && vars_[column].sqlind ? &vars_[column] : nullptr;
}

// A column that cannot be reached counts as NULL, the same as one with a negative indicator.
bool CatalogRow::IsNull(int column) const {
    const esql_sqlvar *v = Var(column);
    return !v || *v->sqlind < 0;
}

// Never returns a null pointer: NULL, unreachable and non-string columns all read as "". Otherwise
// the result points into the row's own buffer, so a later SetText on the same column changes what
// it shows.
const char *CatalogRow::Text(int column) const {
    const esql_sqlvar *v = Var(column);
    if (!v || *v->sqlind < 0 || v->sqltype != ESQL_CSTRINGTYPE) return "";
    return v->sqldata;
}

// Reads a single byte and needs no terminator, so unlike Text it also accepts fixed-length
// character columns. A NULL or empty value gives '\0', which matches none of the codes the
// callbacks test for.
char CatalogRow::First(int column) const {
    const esql_sqlvar *v = Var(column);
    if (!v || *v->sqlind < 0 || v->sqllen < 1) return '\0';
    return v->sqltype == ESQL_CSTRINGTYPE || v->sqltype == ESQL_CFIXCHARTYPE ? v->sqldata[0] : '\0';
}

// Writes only to terminated-string columns and silently cuts text that does not fit: a buffer of 5
// bytes keeps "SYNO" of "SYNONYM", the fifth byte being the terminator. Setting the indicator to 0
// also turns a NULL column into a value.
void CatalogRow::SetText(int column, std::string_view text) {
    auto *v = const_cast<esql_sqlvar *>(Var(column));
    if (!v || v->sqltype != ESQL_CSTRINGTYPE || v->sqllen < 1) return;
    const size_t room = static_cast<size_t>(v->sqllen) - 1;
    const size_t n = text.size() < room ? text.size() : room;
    // The copy must allow overlap, because StatisticsRow passes text that lies further along in
    // this same buffer.
    memmove(v->sqldata, text.data(), n);
    v->sqldata[n] = '\0';
    *v->sqlind = 0;
}

// Only the indicator changes; the data bytes keep their old content, which the readers ignore once
// the indicator is negative.
void CatalogRow::SetNull(int column) {
    if (const esql_sqlvar *v = Var(column)) *v->sqlind = kIndNull;
}

// Reads two-byte and four-byte integers; NULL and other types give 0, so a caller that must tell
// them from a real 0 asks IsNull. The bytes are copied out because the row buffer need not be
// aligned for the integer type.
int32_t CatalogRow::Int(int column) const {
    const esql_sqlvar *v = Var(column);
    if (!v || *v->sqlind < 0) return 0;
    if (v->sqltype == ESQL_CSHORTTYPE) {
        int16_t s = 0;
        memcpy(&s, v->sqldata, sizeof s);
        return s;
    }
    if (v->sqltype == ESQL_CLONGTYPE) {
        int32_t l = 0;
        memcpy(&l, v->sqldata, sizeof l);
        return l;
    }
    return 0;
}

// Stores in the width the column already has, so a value outside the 16-bit range does not survive
// in a short column.
void CatalogRow::SetInt(int column, int32_t value) {
    const esql_sqlvar *v = Var(column);
    if (!v) return;
    if (v->sqltype == ESQL_CSHORTTYPE) {
        const auto s = static_cast<int16_t>(value);
        memcpy(v->sqldata, &s, sizeof s);
    } else if (v->sqltype == ESQL_CLONGTYPE) {
        memcpy(v->sqldata, &value, sizeof value);
    } else {
        // Leaving here skips the indicator too, so a column of another type keeps both its value
        // and its NULL state.
        return;
    }
    *v->sqlind = 0;
}

// The templates select the literal 'Q' where a catalog name belongs, and this swaps it for the
// name of the connected database. Offline, or when the column holds anything else, such as the ''
// of the offline templates, the catalog becomes NULL. An online connection with no database name
// gives an empty string instead.
void ApplyCatalogRule(AgentCursor *c, CatalogRow &row, int column) {
    const PhysicalConnection *pc = c->conn->phys;
    if (pc && pc->online && row.First(column) == 'Q') row.SetText(column, pc->database ? pc->database : "");
    else row.SetNull(column);
}

// The steps are ordered: the type override edits the cursor's columns in place, so it follows the
// query that produces them. When the query fails, its code is returned and neither the callback
// nor the types are touched.
int32_t RunCatalogOperation(AgentHandle cursor, std::string_view tmpl, TemplateArgs &args, RowCallback callback,
                            const CatalogColumnType *types) {
    if (const int32_t rc = RunCatalogQuery(cursor, tmpl, args.Array(), args.Size()); rc != 0) return rc;
    AgentCursor *c = LookupCursor(cursor);
    c->rowCallback = callback;
    SetCatalogColumnTypes(c, types);
    return 0;
}

// A connection without a physical connection counts as offline.
bool ServerOnline(const AgentCursor *c) { return c->conn->phys && c->conn->phys->online; }

// Numbers 1 to 3 are a contract with the templates, whose {match ... 2} and {equal ... 3} markers
// refer to them. Operations whose templates use match pass patterns as true; primary keys and
// statistics use equal and pass false, so a "%" there is part of a name.
void TableNameArgs(TemplateArgs &args, const CatalogArgs *a, bool patterns) {
    args.Name(1, a->names[kCatQualifier]);
    if (patterns) {
        args.Pattern(2, a->names[kCatOwner], true);
        args.Pattern(3, a->names[kCatName]);
    } else {
        args.Name(2, a->names[kCatOwner], true);
        args.Name(3, a->names[kCatName]);
    }
}

namespace {

bool Given(const char *name) { return name && *name; }
// Only a lone "%" counts. A longer pattern such as "t%" is an ordinary search and must not trigger
// the special lists of INF_DDTables.
bool IsPercent(const char *name) { return name && strcmp(name, "%") == 0; }

// "YES" for a privilege granted with grant option (its letter in upper case), else "NO".
void Grantable(CatalogRow &row, int column) {
    // The column arrives holding the raw privilege letter and is overwritten with the answer, so
    // this can run only once for a row: a second pass would see the 'N' of "NO" as an upper-case
    // letter and answer "YES".
    row.SetText(column, isupper(static_cast<unsigned char>(row.First(column))) ? "YES" : "NO");
}

// ---------------------------------------------------------------------------------------
// Tables

constexpr CatalogColumnType kTablesTypes[] = {{-9, 128}, {-9, 32}, {-9, 128}, {12, 32}, {-9, 1}, {0, 0}};

// This and the other two lists return the same five columns as the ordinary tables query, so
// kTablesTypes describes all four. The databases come from sysmaster rather than from the
// connected database's own catalog.
const char kCatalogsList[] =
    "SELECT name AS TABLE_CAT, '' AS TABLE_SCHEM, '' AS TABLE_NAME, '' AS TABLE_TYPE, '' AS REMARKS "
    "FROM sysmaster:'informix'.sysdatabases";
// DISTINCT is needed because systables has one row per table, and an owner with many tables would
// otherwise repeat.
const char kSchemasList[] =
    "SELECT distinct '' AS TABLE_CAT, OWNER AS TABLE_SCHEM, '' AS TABLE_NAME, '' AS TABLE_TYPE, '' AS REMARKS "
    "FROM \"informix\".SYSTABLES WHERE TABNAME <> ' VERSION' and TABTYPE <> ' ' ORDER BY 2";

// Every block selects only constants from systables, and DISTINCT folds the identical rows into
// one, giving one row per type name. The fourth column is the type, so the list comes out sorted
// by it.
const std::string &TableTypesList() {
    static const std::string text = [] {
        std::string s;
        for (const char *type : {"SYSTEM TABLE", "TABLE", "VIEW", "SYNONYM"}) {
            if (!s.empty()) s += " UNION ";
            s += std::string("SELECT DISTINCT '' AS TABLE_CAT, '' AS TABLE_SCHEM, '' AS TABLE_NAME, '") + type +
                 "' AS TABLE_TYPE, '' AS REMARKS FROM \"informix\".systables t WHERE 1 = 1";
        }
        return s + " ORDER BY 4";
    }();
    return text;
}

// Arguments: 1 qualifier, 2 owner, 3 table, 4 the type codes, 5 and 6 "Y" for system tables
// and system views.
const std::string &TablesTemplate() {
    static const std::string text = [] {
        // The block ends in UNION, so it can stand only in front of another SELECT. Either or both
        // system blocks may drop out when their flag is empty, and the final SELECT still makes a
        // complete statement.
        auto systemBlock = [](const char *flag, const char *type) {
            return std::string("{if ") + flag +
                   "}SELECT 'Q' AS TABLE_CAT, OWNER AS TABLE_SCHEM, TABNAME AS TABLE_NAME, TABTYPE AS TABLE_TYPE, "
                   "'' AS REMARKS FROM \"informix\".SYSTABLES WHERE {match OWNER 2}{match TABNAME 3}TABTYPE = '" +
                   type +
                   "' AND TABNAME <> ' VERSION' and TABTYPE <> ' ' AND OWNER = 'informix' AND TABNAME[1,3] = 'sys' "
                   "UNION {end}";
        };
        // A user's table may begin with "sys": only informix's are the system's.
        return CompileCatalogTemplate(
            systemBlock("5", "T") + systemBlock("6", "V") +
            "SELECT 'Q' AS TABLE_CAT, OWNER AS TABLE_SCHEM, TABNAME AS TABLE_NAME, TABTYPE AS TABLE_TYPE, "
            "'' AS REMARKS FROM \"informix\".SYSTABLES WHERE {match OWNER 2}{match TABNAME 3}"
            "{if 4}TABTYPE IN ({4}) AND {else}1 = 0 AND {end}"
            "TABNAME <> ' VERSION' and TABTYPE <> ' ' and (TABNAME[1,3] <> 'sys' OR OWNER <> 'informix') "
            "ORDER BY 2, 3");
    }();
    return text;
}

void TablesRow(AgentCursor *c) {
    CatalogRow row(c);
    // The code must be read before the end of the function, where the same column is overwritten
    // with the type's full name.
    const char code = row.First(3);
    ApplyCatalogRule(c, row, 0);
    std::string type;
    // Repeats the template's test for system tables on the fetched row: owner informix with table
    // systables and code 'T' becomes "SYSTEM TABLE". Comparing eight bytes of the owner means
    // blanks padding the name do not matter.
    if (strncmp(row.Text(2), "sys", 3) == 0 && strncmp(row.Text(1), "informix", 8) == 0) type = "SYSTEM ";
    switch (code) {
        case 'T': type += "TABLE"; break;
        case 'V': type += "VIEW"; break;
        case 'P':
        // Assigned rather than appended, so a synonym never carries the "SYSTEM " prefix.
        case 'S': type = "SYNONYM"; break;
        default: break;
    }
    row.SetText(3, type);
}

// Row callback for the special lists. The columns are template parameters, so each choice is a
// separate function that takes only the cursor. Each caller names the four columns other than the
// one its list is about: <0, 2, 3, 4> keeps the owner in column 1.
template <int A, int B, int C, int D>
void NullColumns(AgentCursor *c) {
    CatalogRow row(c);
    for (int column : {A, B, C, D}) row.SetNull(column);
}

// The type codes and system flags of a quoted type list (empty: tables and views, the
// system's included).
void TableTypeArgs(const char *list, TemplateArgs &args) {
    // Synonyms are left out of this default and have to be asked for by name.
    if (!list || !*list) {
        args.Flag(4, "'T','V'");
        args.Flag(5, "Y");
        args.Flag(6, "Y");
        return;
    }
    std::string upper(list);
    for (char &ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    // The quotes are part of the item looked for, which keeps 'TABLE' apart from 'SYSTEM TABLE'.
    // The list was put in upper case first, so the case the caller wrote does not matter.
    auto has = [&](const char *item) { return list_item_position(upper.c_str(), item) != 0; };
    std::string codes;
    // Builds the inside of the template's IN ( ). The list 'TABLE','SYNONYM' yields 'T' and then
    // 'T','P','S', with both system flags empty. A list with system types only leaves codes empty,
    // which selects the template's "1 = 0" branch.
    auto add = [&](const char *code) { codes += (codes.empty() ? "" : ",") + std::string(code); };
    if (has("'TABLE'")) add("'T'");
    if (has("'VIEW'")) add("'V'");
    if (has("'SYNONYM'")) add("'P','S'");
    args.Flag(4, codes.c_str());
    args.Flag(5, has("'SYSTEM TABLE'") ? "Y" : "");
    args.Flag(6, has("'SYSTEM VIEW'") ? "Y" : "");
}

// ---------------------------------------------------------------------------------------
// Privileges

// Informix's privilege letters: the position in TABAUTH and COLAUTH (0: none) and the letter.
struct Privilege {
    const char *name;
    // Positions count from 1, as the SQL substring X[k,k] does.
    int tabauth;
    // A value of 0 means the privilege exists only for whole tables; such an entry must not reach
    // a test on COLAUTH.
    int colauth;
    // Written in upper case, the form that carries the grant option; LetterTest derives the
    // lower-case form from it.
    char letter;
};
constexpr Privilege kSelect{"SELECT", 1, 1, 'S'}, kUpdate{"UPDATE", 2, 2, 'U'}, kInsert{"INSERT", 4, 0, 'I'},
    kDelete{"DELETE", 5, 0, 'D'}, kIndex{"INDEX", 6, 0, 'X'}, kAlter{"ALTER", 7, 0, 'A'},
    kReferences{"REFERENCES", 8, 3, 'R'};

// (X[k,k]='L' OR X[k,k]='l')
std::string LetterTest(const char *column, int k, char letter) {
    const std::string at = std::string(column) + "[" + std::to_string(k) + "," + std::to_string(k) + "]";
    // Both cases count as holding the privilege, since case only tells whether it can be passed
    // on. The parentheses matter: callers join this with AND, and a bare OR would let rows past
    // the other conditions. For INSERT the test is (A.TABAUTH[4,4]='I' OR A.TABAUTH[4,4]='i').
    return "(" + at + "='" + letter + "' OR " + at + "='" + static_cast<char>(tolower(letter)) + "')";
}
std::string At(const char *column, int k) {
    return std::string(column) + "[" + std::to_string(k) + "," + std::to_string(k) + "]";
}

constexpr CatalogColumnType kTablePrivilegeTypes[] = {{-9, 128}, {-9, 32}, {-9, 128}, {-9, 32},
                                                     {-9, 32},  {12, -1}, {12, 3},   {0, 0}};

const std::string &TablePrivilegesTemplate() {
    static const std::string text = [] {
        std::string s;
        for (const Privilege &p : {kSelect, kUpdate, kInsert, kDelete, kIndex, kAlter, kReferences}) {
            // Taken before s grows, so only the first block gives aliases; the names of a UNION's
            // columns come from its first SELECT.
            const bool first = s.empty();
            auto as = [first](const char *name) { return first ? std::string(" AS ") + name : std::string(); };
            if (!first) s += " UNION ";
            // The raw authorisation letter is selected as IS_GRANTABLE, and TablePrivilegesRow
            // turns it into YES or NO. Selecting it here also keeps grants with and without the
            // grant option as separate rows under UNION.
            s += "SELECT 'Q'" + as("TABLE_CAT") + ", T.OWNER" + as("TABLE_SCHEM") + ", T.TABNAME" + as("TABLE_NAME") +
                 ", A.GRANTOR" + as("GRANTOR") + ", A.GRANTEE" + as("GRANTEE") + ", '" + p.name + "'" +
                 as("PRIVILEGE") + ", " + At("A.TABAUTH", p.tabauth) + as("IS_GRANTABLE") +
                 " FROM \"informix\".SYSTABAUTH A, \"informix\".SYSTABLES T WHERE {match T.OWNER 2}{match T.TABNAME 3}"
                 "A.TABID = T.TABID AND " +
                 LetterTest("A.TABAUTH", p.tabauth, p.letter);
        }
        return CompileCatalogTemplate(s + " ORDER BY 2,3,6");
    }();
    return text;
}

void TablePrivilegesRow(AgentCursor *c) {
    CatalogRow row(c);
    ApplyCatalogRule(c, row, 0);
    Grantable(row, 6);
}

constexpr CatalogColumnType kColumnPrivilegeTypes[] = {{-9, 128}, {-9, 32}, {-9, 128}, {-9, 128}, {-9, 32},
                                                      {-9, 32},  {12, -1}, {12, 3},   {0, 0}};

const std::string &ColumnPrivilegesTemplate() {
    static const std::string text = [] {
        const char *filters = "{match T.OWNER 2}{match T.TABNAME 3}{match C.COLNAME 4}";
        std::string s;
        // Usable only for privileges with a non-zero colauth, which here are SELECT, UPDATE and
        // REFERENCES.
        auto columnGrant = [&](const Privilege &p) {
            return std::string("SELECT 'Q', T.OWNER, T.TABNAME, C.COLNAME, CA.GRANTOR, CA.GRANTEE, '") + p.name +
                   "', " + At("CA.COLAUTH", p.colauth) +
                   " FROM \"informix\".SYSTABLES T, \"informix\".SYSCOLUMNS C, \"informix\".SYSCOLAUTH CA WHERE " +
                   filters + "T.TABID=C.TABID AND T.TABID=CA.TABID AND C.COLNO=CA.COLNO AND " +
                   LetterTest("CA.COLAUTH", p.colauth, p.letter);
        };
        // A table grant shows on every column where its grantee holds no column grant of the
        // same privilege (another user's column grant hides nothing).
        auto tableGrant = [&](const Privilege &p) {
            // Expands one table grant to a row for each column of the table. If a user holds
            // SELECT on a three-column table and also on one of its columns, this block gives two
            // rows and columnGrant the third. The grantor is not compared, so a column grant from
            // anybody hides the table grant for that column.
            return std::string("SELECT 'Q', T.OWNER, T.TABNAME, C.COLNAME, TA.GRANTOR, TA.GRANTEE, '") + p.name +
                   "', " + At("TA.TABAUTH", p.tabauth) +
                   " FROM \"informix\".SYSTABLES T, \"informix\".SYSTABAUTH TA, \"informix\".SYSCOLUMNS C WHERE " +
                   filters + "T.TABID=TA.TABID AND T.TABID=C.TABID AND " +
                   LetterTest("TA.TABAUTH", p.tabauth, p.letter) +
                   " AND NOT EXISTS ( SELECT 1 FROM \"informix\".SYSCOLAUTH SCA WHERE T.TABID=SCA.TABID AND "
                   "SCA.COLNO=C.COLNO AND SCA.GRANTEE=TA.GRANTEE AND " +
                   LetterTest("SCA.COLAUTH", p.colauth, p.letter) + ")";
        };
        // Everything before the first " FROM " is replaced by the same select list with aliases.
        // The replacement spells out 'SELECT' and position 1, so it must stay in step with kSelect
        // and with the column order in columnGrant.
        std::string first = columnGrant(kSelect);
        // The first block names the result columns.
        first.replace(0, first.find(" FROM "),
                      "SELECT 'Q' AS TABLE_CAT, T.OWNER AS TABLE_SCHEM, T.TABNAME AS TABLE_NAME, C.COLNAME AS "
                      "COLUMN_NAME, CA.GRANTOR AS GRANTOR, CA.GRANTEE AS GRANTEE, 'SELECT' AS PRIVILEGE, " +
                          At("CA.COLAUTH", 1) + " AS IS_GRANTABLE");
        // INSERT gets a block of its own because it has no position in COLAUTH, which the NOT
        // EXISTS test of tableGrant would need. Its table grants therefore show on every column.
        s = first + " UNION " + tableGrant(kSelect) + " UNION " + columnGrant(kUpdate) + " UNION " +
            tableGrant(kUpdate) + " UNION " + columnGrant(kReferences) + " UNION " + tableGrant(kReferences) +
            " UNION SELECT 'Q', T.OWNER, T.TABNAME, C.COLNAME, TA.GRANTOR, TA.GRANTEE, 'INSERT', " +
            At("TA.TABAUTH", 4) +
            " FROM \"informix\".SYSTABLES T, \"informix\".SYSCOLUMNS C, \"informix\".SYSTABAUTH TA WHERE " + filters +
            "T.TABID=C.TABID AND T.TABID=TA.TABID AND " + LetterTest("TA.TABAUTH", 4, 'I');
        return CompileCatalogTemplate(s + " ORDER BY 1, 2, 3, 4, 5, 6");
    }();
    return text;
}

void ColumnPrivilegesRow(AgentCursor *c) {
    CatalogRow row(c);
    ApplyCatalogRule(c, row, 0);
    Grantable(row, 7);
}

// ---------------------------------------------------------------------------------------
// Keys and indexes. A descending key part is stored negated: every key-part join matches its
// absolute value.

constexpr CatalogColumnType kPrimaryKeyTypes[] = {{-9, 128}, {-9, 32}, {-9, 128}, {-9, 128}, {5, 0}, {-9, -1}, {0, 0}};

const std::string &PrimaryKeysTemplate(bool online) {
    // The lambda depends only on its own parameter, not on the outer online, so the text for
    // either kind of server can be built from it.
    auto make = [](bool on) {
        return CompileCatalogTemplate(
            CatalogBlocks(on ? 16 : 8, " UNION ",
                          [on](const std::string &k) {
                              // An index keeps its columns in numbered PART fields, so there is
                              // one block per part, and the block's number serves as both the
                              // field suffix and KEY_SEQ. A two-column key gets its rows from
                              // blocks 1 and 2. Offline servers are asked for 8 parts instead of
                              // 16 and for no PK_NAME column.
                              auto as = [&k](const char *name) { return BlockAlias(k, " AS ", name); };
                              return std::string("(SELECT ") + (on ? "'Q'" : "''") + as("TABLE_CAT") + ", T.OWNER" +
                                     as("TABLE_SCHEM") + ", T.TABNAME" + as("TABLE_NAME") + ", C.COLNAME" +
                                     as("COLUMN_NAME") + ", " + k + as("KEY_SEQ") +
                                     (on ? ", O.CONSTRNAME" + as("PK_NAME") : std::string()) +
                                     " FROM \"informix\".SYSTABLES T, \"informix\".SYSCOLUMNS C, "
                                     "\"informix\".SYSINDEXES I, \"informix\".SYSCONSTRAINTS O WHERE "
                                     "{equal T.OWNER 2}{equal T.TABNAME 3}I.TABID = T.TABID AND I.IDXNAME = O.IDXNAME "
                                     "AND O.TABID = T.TABID AND O.CONSTRTYPE = 'P' AND C.TABID = T.TABID AND "
                                     "C.COLNO = ABS(I.PART" + k + "))";
                          }) +
            " ORDER BY 2,3,5");
    };
    return ForServerKind(online, make);
}

void PrimaryKeysRow(AgentCursor *c) {
    CatalogRow row(c);
    ApplyCatalogRule(c, row, 0);
}

constexpr CatalogColumnType kForeignKeyTypes[] = {{-9, 128}, {-9, 32},  {-9, 128}, {-9, 128}, {-9, 128},
                                                 {-9, 32},  {-9, 128}, {-9, 128}, {5, 0},    {5, 0},
                                                 {5, 0},    {-9, -1},  {-9, -1},  {5, 0},    {0, 0}};

// Arguments: 1-3 the primary key's qualifier, owner and table, 4-6 the foreign key's.
const std::string &ForeignKeysTemplate() {
    static const std::string text = CompileCatalogTemplate(
        CatalogBlocks(4, " union ",
                      [](const std::string &k) {
                          // The same part number is used on both indexes, xp for the primary key
                          // and xf for the foreign key, which pairs the columns by position: block
                          // 2 joins the second foreign column to the second primary one.
                          // sysreferences links the two constraints, and each constraint leads to
                          // its index by table, owner and index name.
                          auto as = [&k](const char *name) { return BlockAlias(k, " as ", name); };
                          return "(select 'Q'" + as("PKTABLE_CAT") + ", tp.owner" + as("PKTABLE_SCHEM") +
                                 ", tp.tabname" + as("PKTABLE_NAME") + ", lp.colname" + as("PKCOLUMN_NAME") + ", 'Q'" +
                                 as("FKTABLE_CAT") + ", tf.owner" + as("FKTABLE_SCHEM") + ", tf.tabname" +
                                 as("FKTABLE_NAME") + ", lf.colname" + as("FKCOLUMN_NAME") + ", " + k +
                                 as("KEY_SEQ") + ", ''" + as("UPDATE_RULE") + ", ''" + as("DELETE_RULE") +
                                 ", cf.constrname" + as("FK_NAME") + ", cp.constrname" + as("PK_NAME") + ", 7" +
                                 as("DEFERRABILITY") +
                                 " from \"informix\".systables tp, \"informix\".systables tf, "
                                 "\"informix\".sysreferences r, \"informix\".sysconstraints cp, "
                                 "\"informix\".sysconstraints cf, \"informix\".sysindexes xp, \"informix\".sysindexes xf, "
                                 "\"informix\".syscolumns lp, \"informix\".syscolumns lf "
                                 "where {equal tp.owner 2}{equal tf.owner 5}{equal tp.tabname 3}{equal tf.tabname 6}"
                                 "tp.tabid = r.ptabid and cf.constrid = r.constrid and cp.constrid = r.primary "
                                 "and tf.tabid = cf.tabid and xf.tabid = cf.tabid and xf.owner = cf.owner "
                                 "and xf.idxname = cf.idxname and xp.tabid = cp.tabid and xp.owner = cp.owner "
                                 "and xp.idxname = cp.idxname and lp.tabid = cp.tabid and lp.colno = abs(xp.part" +
                                 k + ") and lf.tabid = cf.tabid and lf.colno = abs(xf.part" + k + "))";
                      }) +
        " order by 2,3,9");
    return text;
}

// Two catalog columns need the rule here, one for each table. The update and delete rules are
// selected as empty text although the type table declares them as small integers, so both are set
// to NULL instead of being left as text.
void ForeignKeysRow(AgentCursor *c) {
    CatalogRow row(c);
    ApplyCatalogRule(c, row, 0);
    ApplyCatalogRule(c, row, 4);
    row.SetNull(9);
    row.SetNull(10);
}

constexpr CatalogColumnType kStatisticsTypes[] = {{-9, 128}, {-9, 32}, {-9, 128}, {5, 0}, {-9, 128},
                                                 {-9, -1},  {5, 0},   {5, 0},    {-9, 128}, {1, 1},
                                                 {4, 0},    {4, 0},   {-9, 1},   {0, 0}};

// Argument 4 is "U" for unique indexes only. Unique indexes come first (ODBC's order):
// Informix's index type U sorts after D, so the type column sorts descending.
const std::string &StatisticsTemplate(bool online) {
    auto make = [](bool on) {
        return CompileCatalogTemplate(
            CatalogBlocks(on ? 16 : 8, " UNION ",
                          [on](const std::string &k) {
                              // NON_UNIQUE starts as the constant 1 and is corrected per row by
                              // StatisticsRow, which needs the index type. That type is therefore
                              // selected as an extra last column, also used for sorting. The sign
                              // of the key part gives ASC_OR_DESC, so a part of -3 means column 3,
                              // descending.
                              auto as = [&k](const char *name) { return BlockAlias(k, " AS ", name); };
                              return std::string("(SELECT ") + (on ? "'Q'" : "''") + as("TABLE_CAT") + ", T.OWNER" +
                                     as("TABLE_SCHEM") + ", T.TABNAME" + as("TABLE_NAME") + ", 1" + as("NON_UNIQUE") +
                                     ", I.OWNER" + as("INDEX_QUALIFIER") + ", I.IDXNAME" + as("INDEX_NAME") + ", 3" +
                                     as("TYPE") + ", " + k + as("ORDINAL_POSITION") + ", C.COLNAME" +
                                     as("COLUMN_NAME") + ", CASE WHEN I.PART" + k + " < 0 THEN 'D' ELSE 'A' END" +
                                     as("ASC_OR_DESC") + ", 0" + as("CARDINALITY") + ", 0" + as("PAGES") + ", ''" +
                                     as("FILTER_CONDITION") + ", I.IDXTYPE" + as("NON_UNIQUE") +
                                     " FROM \"informix\".SYSTABLES T, \"informix\".SYSCOLUMNS C, "
                                     "\"informix\".SYSINDEXES I WHERE {equal T.OWNER 2}{equal T.TABNAME 3}"
                                     "{if 4}I.IDXTYPE = 'U' AND {end}C.TABID = T.TABID AND I.TABID = T.TABID AND "
                                     "C.COLNO = ABS(I.PART" + k + "))";
                          }) +
            " ORDER BY 14 DESC,5,6,8");
    };
    return ForServerKind(online, make);
}

void StatisticsRow(AgentCursor *c) {
    CatalogRow row(c);
    ApplyCatalogRule(c, row, 0);
    row.SetNull(12);
    // Index names can begin with blanks, which are removed: " 100_1" becomes "100_1". The new text
    // starts inside the column's own buffer, and SetText moves it to the front.
    const char *name = row.Text(5);
    const char *start = name;
    while (isspace(static_cast<unsigned char>(*start))) ++start;
    if (start != name) row.SetText(5, start);
    // Column 13 is the extra index type at the end of the query. 'U' marks a unique index, so the
    // preset 1 in NON_UNIQUE becomes 0.
    if (row.First(13) == 'U') row.SetInt(3, 0);
}

// ---------------------------------------------------------------------------------------
// Procedures

constexpr CatalogColumnType kProcedureTypes[] = {{-9, 128}, {-9, 32}, {-9, 128}, {5, 0}, {5, 0},
                                                {5, 0},    {-9, 1},  {5, 0},    {0, 0}};

const std::string &ProceduresTemplate() {
    // The closing "1 = 1" completes the WHERE clause: each match marker brings its own trailing
    // AND, and without a final condition the clause would end in one.
    static const std::string text = CompileCatalogTemplate(
        "select 'Q' as PROCEDURE_CAT, p.owner as PROCEDURE_SCHEM, p.procname as PROCEDURE_NAME, "
        "p.numargs as NUM_INPUT_PARAMS, -1 as NUM_OUTPUT_PARAMS, -1 as NUM_RESULT_SETS, '' as REMARKS, "
        "0 as PROCEDURE_TYPE from \"informix\".sysprocedures p "
        "where {match p.owner 2}{match p.procname 3}1 = 1 order by 2, 3");
    return text;
}

void ProceduresRow(AgentCursor *c) {
    CatalogRow row(c);
    ApplyCatalogRule(c, row, 0);
    row.SetNull(6);
}

}  // namespace

}  // namespace ifx::agent

using namespace ifx::agent;

int32_t INF_DDTables(AgentHandle cursor, const CatalogArgs *a) {
    return CatalogCall(cursor, a, [&](AgentCursor *c) -> int32_t {
        const char *qualifier = a->names[kCatQualifier], *owner = a->names[kCatOwner], *table = a->names[kCatName],
                   *types = a->names[kCatTableTypes];
        TemplateArgs args;
        // The three special lists are tested before the ordinary search, which would otherwise
        // take the "%" as a pattern. Each requires the other names to be null or empty; owner "%"
        // with table "t%" falls through to the ordinary search. The type list is not looked at in
        // this case or the next.
        if (IsPercent(qualifier) && !Given(owner) && !Given(table)) {
            // The list of databases is offered only online; an offline server gets 43 before any
            // query runs.
            if (!ServerOnline(c)) return 43;
            return RunCatalogOperation(cursor, kCatalogsList, args, NullColumns<1, 2, 3, 4>, kTablesTypes);
        }
        if (IsPercent(owner) && !Given(qualifier) && !Given(table))
            return RunCatalogOperation(cursor, kSchemasList, args, NullColumns<0, 2, 3, 4>, kTablesTypes);
        if (IsPercent(types) && !Given(qualifier) && !Given(owner) && !Given(table))
            return RunCatalogOperation(cursor, TableTypesList(), args, NullColumns<0, 1, 2, 4>, kTablesTypes);
        // Fills arguments 4 to 6, while the next call fills 1 to 3; the two do not overlap, but
        // TablesTemplate needs both.
        TableTypeArgs(types, args);
        TableNameArgs(args, a, true);
        return RunCatalogOperation(cursor, TablesTemplate(), args, TablesRow, kTablesTypes);
    });
}

int32_t INF_DDTablePrivileges(AgentHandle cursor, const CatalogArgs *a) {
    return CatalogCall(cursor, a, [&](AgentCursor *) {
        TemplateArgs args;
        TableNameArgs(args, a, true);
        return RunCatalogOperation(cursor, TablePrivilegesTemplate(), args, TablePrivilegesRow, kTablePrivilegeTypes);
    });
}

int32_t INF_DDColumnPrivileges(AgentHandle cursor, const CatalogArgs *a) {
    return CatalogCall(cursor, a, [&](AgentCursor *) {
        TemplateArgs args;
        TableNameArgs(args, a, true);
        // The column pattern is argument 4, which the template applies in every block, to column
        // grants and expanded table grants alike.
        args.Pattern(4, a->names[kCatColumn]);
        return RunCatalogOperation(cursor, ColumnPrivilegesTemplate(), args, ColumnPrivilegesRow, kColumnPrivilegeTypes);
    });
}

int32_t INF_DDPrimaryKeys(AgentHandle cursor, const CatalogArgs *a) {
    return CatalogCall(cursor, a, [&](AgentCursor *c) {
        TemplateArgs args;
        TableNameArgs(args, a, false);
        // The template must fit the server behind this cursor, so the kind is read from the
        // connection on each call.
        return RunCatalogOperation(cursor, PrimaryKeysTemplate(ServerOnline(c)), args, PrimaryKeysRow, kPrimaryKeyTypes);
    });
}

int32_t INF_DDForeignKeys(AgentHandle cursor, const CatalogArgs *a) {
    return CatalogCall(cursor, a, [&](AgentCursor *) {
        TemplateArgs args;
        // The primary key's names take the numbers TableNameArgs would use, and the foreign key's
        // follow as 4 to 6. Swapping the two groups would still give valid SQL but would exchange
        // the referenced and the referencing table.
        args.Name(1, a->names[kCatPkQualifier]);
        args.Name(2, a->names[kCatPkOwner], true);
        args.Name(3, a->names[kCatPkTable]);
        args.Name(4, a->names[kCatFkQualifier]);
        args.Name(5, a->names[kCatFkOwner], true);
        args.Name(6, a->names[kCatFkTable]);
        return RunCatalogOperation(cursor, ForeignKeysTemplate(), args, ForeignKeysRow, kForeignKeyTypes);
    });
}

int32_t INF_DDStatistics(AgentHandle cursor, const CatalogArgs *a) {
    return CatalogCall(cursor, a, [&](AgentCursor *c) {
        TemplateArgs args;
        TableNameArgs(args, a, false);
        // Any value other than SQL_INDEX_UNIQUE leaves the flag empty, which drops the IDXTYPE
        // condition and returns unique and non-unique indexes alike.
        args.Flag(4, a->values[kCatUnique] == SQL_INDEX_UNIQUE ? "U" : "");
        return RunCatalogOperation(cursor, StatisticsTemplate(ServerOnline(c)), args, StatisticsRow, kStatisticsTypes);
    });
}

int32_t INF_DDProcedures(AgentHandle cursor, const CatalogArgs *a) {
    return CatalogCall(cursor, a, [&](AgentCursor *) {
        TemplateArgs args;
        // Procedures reuse the table-name slots: the name in argument 3 is matched against
        // procname.
        TableNameArgs(args, a, true);
        return RunCatalogOperation(cursor, ProceduresTemplate(), args, ProceduresRow, kProcedureTypes);
    });
}
