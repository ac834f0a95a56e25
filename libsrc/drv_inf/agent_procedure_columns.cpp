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

bool IsBlank(char ch) { return isspace(static_cast<unsigned char>(ch)) != 0; }
bool IsWordChar(char ch) { return isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char &ch : out) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    return out;
}

bool Is(std::string_view word, const char *keyword) { return Upper(word) == keyword; }

// Where the quoted text that starts at i ends (one past its closing quote; a doubled quote
// stays inside), or the end.
size_t SkipQuoted(std::string_view s, size_t i) {
    const char quote = s[i];
    for (++i; i < s.size(); ++i) {
        if (s[i] != quote) continue;
        if (i + 1 < s.size() && s[i + 1] == quote) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return s.size();
}

// The ")" that closes the "(" at open, outside quotes and counting nested parentheses;
// npos when the text ends first.
size_t ClosingParen(std::string_view s, size_t open) {
    int depth = 0;
    for (size_t i = open; i < s.size();) {
        const char ch = s[i];
        if (ch == '\'' || ch == '"') {
            i = SkipQuoted(s, i);
            continue;
        }
        if (ch == '(') ++depth;
        if (ch == ')' && --depth == 0) return i;
        ++i;
    }
    return std::string_view::npos;
}

// The first occurrence of c at or after from outside quotes and parentheses; npos when none.
size_t FindOutside(std::string_view s, char c, size_t from) {
    int depth = 0;
    for (size_t i = from; i < s.size();) {
        const char ch = s[i];
        if (ch == '\'' || ch == '"') {
            i = SkipQuoted(s, i);
            continue;
        }
        if (ch == c && depth == 0) return i;
        if (ch == '(') ++depth;
        if (ch == ')' && depth > 0) --depth;
        ++i;
    }
    return std::string_view::npos;
}

// The whole word (case ignored) in s, outside quotes; npos when none.
size_t FindWord(std::string_view s, const char *word) {
    const size_t n = strlen(word);
    for (size_t i = 0; i + n <= s.size();) {
        if (s[i] == '\'' || s[i] == '"') {
            i = SkipQuoted(s, i);
            continue;
        }
        if ((i == 0 || !IsWordChar(s[i - 1])) && (i + n == s.size() || !IsWordChar(s[i + n])) &&
            Is(s.substr(i, n), Upper(word).c_str()))
            return i;
        ++i;
    }
    return std::string_view::npos;
}

// One token of an item: a word, a quoted text or a parenthesised group.
struct Token {
    std::string_view text;
    size_t end;  // one past the token in the item
    bool group;
};

std::vector<Token> Tokens(std::string_view item) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < item.size()) {
        if (IsBlank(item[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        bool group = false;
        if (item[i] == '(') {
            const size_t close = ClosingParen(item, i);
            i = close == std::string_view::npos ? item.size() : close + 1;
            group = true;
        } else if (item[i] == '\'' || item[i] == '"') {
            i = SkipQuoted(item, i);
        } else {
            while (i < item.size() && !IsBlank(item[i]) && item[i] != '(' && item[i] != '\'' && item[i] != '"') ++i;
        }
        out.push_back({item.substr(start, i - start), i, group});
    }
    return out;
}

// The length and scale digits of a group "(8,2)"; other characters are passed over.
void GroupDigits(std::string_view group, int32_t *length, int32_t *scale) {
    int32_t *target = length;
    int digits = 0;
    for (char ch : group) {
        if (ch == ',') {
            target = scale;
            digits = 0;
        } else if (isdigit(static_cast<unsigned char>(ch)) && digits < 9) {
            *target = *target * 10 + (ch - '0');
            ++digits;
        }
    }
}

std::string FirstWord(const std::string &s) { return s.substr(0, s.find(' ')); }

bool IsQualifierWord(std::string_view w) {
    for (const char *q : {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND", "FRACTION", "TO"})
        if (Is(w, q)) return true;
    return false;
}

// The written type in upper case, normalised: its name, and whether its length and scale
// digits count.
struct NormalType {
    std::string name;
    bool length;
    bool scale;
};

NormalType Normalise(const std::string &written) {
    const std::string first = FirstWord(written);
    auto is = [&](std::initializer_list<const char *> names) {
        for (const char *n : names)
            if (first == n) return true;
        return false;
    };
    if (written == "CHARACTER VARYING") return {written, true, false};
    if (is({"BYTE"})) return {"BYTE", true, false};
    if (written == "CHAR" || written == "CHARACTER") return {"CHAR", true, false};
    if (is({"DATE"})) return {"DATE", false, false};
    if (is({"DATETIME", "INTERVAL"})) return {written, false, false};  // with their qualifiers
    if (is({"DEC", "DECIMAL", "NUMERIC"})) return {"DECIMAL", true, true};
    if (first.compare(0, 6, "DOUBLE") == 0 || is({"FLOAT"})) return {"FLOAT", false, false};
    if (is({"INT", "INTEGER"})) return {"INTEGER", false, false};
    if (is({"MONEY"})) return {"MONEY", true, true};
    if (is({"NCHAR"})) return {"NCHAR", true, false};
    if (is({"NVARCHAR"})) return {"NVARCHAR", true, false};
    if (is({"SERIAL"})) return {"SERIAL", false, false};
    if (is({"SMALLFLOAT", "REAL"})) return {"SMALLFLOAT", false, false};
    if (is({"SMALLINT"})) return {"SMALLINT", false, false};
    if (is({"TEXT"})) return {"TEXT", false, false};
    if (is({"VARCHAR"})) return {"VARCHAR", true, false};
    return {written, true, true};
}

// One item of a list: "name type [(n[,m])] [qualifiers] [DEFAULT text]" for a parameter, the
// same without the name for a return value. A default is only what follows DEFAULT; any
// other trailing word (AS name of a return value, say) is not part of the description.
ProcColumnDesc ParseItem(std::string_view item, int16_t columnType) {
    ProcColumnDesc d;
    d.columnType = columnType;
    const std::vector<Token> t = Tokens(item);
    size_t i = 0;
    if (columnType == SQL_PARAM_INPUT && i < t.size()) d.name = t[i++].text;
    if (i < t.size() && !t[i].group && Is(t[i].text, "REFERENCES")) ++i;  // REFERENCES BYTE / TEXT
    std::string type = i < t.size() && !t[i].group ? Upper(t[i++].text) : std::string();
    int32_t length = 0, scale = 0;
    auto digits = [&] {
        if (i < t.size() && t[i].group) GroupDigits(t[i++].text, &length, &scale);
    };
    digits();
    if ((type == "CHAR" || type == "CHARACTER") && i < t.size() && Is(t[i].text, "VARYING")) {
        type += " VARYING";
        ++i;
        digits();
    }
    if (type == "DATETIME" || type == "INTERVAL") {
        while (i < t.size() && (t[i].group ? i > 0 && IsQualifierWord(t[i - 1].text) : IsQualifierWord(t[i].text))) {
            type += (t[i].group ? "" : " ") + Upper(t[i].text);
            ++i;
        }
    }
    for (; i < t.size(); ++i) {
        if (t[i].group || !Is(t[i].text, "DEFAULT")) continue;
        std::string_view rest = item.substr(t[i].end);
        while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
        while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
        d.hasDefault = !rest.empty();
        d.defaultText = rest;
        break;
    }
    const NormalType n = Normalise(type);
    d.typeName = n.name;
    d.length = n.length ? length : 0;
    d.scale = n.scale ? scale : 0;
    if (columnType == SQL_RETURN_VALUE) d.name = "RETURN VALUE";
    return d;
}

}  // namespace

int32_t ParseProcParams(std::string_view list, int16_t columnType, int32_t procId, const std::string &owner,
                        const std::string &procName, std::vector<ProcColumnDesc> &out) {
    return CallGuarded([&] {
        int32_t ordinal = 1;
        size_t from = 0;
        while (from <= list.size()) {
            size_t comma = FindOutside(list, ',', from);
            if (comma == std::string_view::npos) comma = list.size();
            const std::string_view item = list.substr(from, comma - from);
            if (!Tokens(item).empty()) {
                ProcColumnDesc d = ParseItem(item, columnType);
                d.owner = owner;
                d.procName = procName;
                d.procId = procId;
                d.ordinal = ordinal++;
                out.push_back(std::move(d));
            }
            from = comma + 1;
        }
        return 0;
    });
}

int32_t ParseProcHeader(const std::string &owner, const std::string &procName, int32_t procId,
                        std::string_view source, std::vector<ProcColumnDesc> &out) {
    const size_t open = FindOutside(source, '(', 0);
    if (open == std::string_view::npos) return 15;
    const size_t close = ClosingParen(source, open);
    if (close == std::string_view::npos) return 68;
    if (close > open + 1) {
        if (const int32_t rc = ParseProcParams(source.substr(open + 1, close - open - 1), SQL_PARAM_INPUT, procId,
                                               owner, procName, out);
            rc != 0)
            return rc;
    }
    const size_t semicolon = FindOutside(source, ';', close + 1);
    if (semicolon == std::string_view::npos) return 0;
    const std::string_view head = source.substr(close + 1, semicolon - close - 1);
    const size_t word = FindWord(head, "returning");
    if (word == std::string_view::npos) return 0;
    return ParseProcParams(head.substr(word + strlen("returning")), SQL_RETURN_VALUE, procId, owner, procName, out);
}

namespace {

// ---------------------------------------------------------------------------------------
// The result's values

int32_t ProcTypeCode(const std::string &typeName) {
    struct Code {
        const char *name;
        int32_t code;
    };
    static constexpr Code kCodes[] = {
        {"CHAR", 0},       {"CHARACTER", 0}, {"SMALLINT", 1}, {"INT", 2},      {"INTEGER", 2},   {"FLOAT", 3},
        {"REAL", 4},       {"SMALLFLOAT", 4}, {"DEC", 5},     {"DECIMAL", 5},  {"NUMERIC", 5},   {"DATE", 7},
        {"MONEY", 8},      {"DATETIME", 10}, {"BYTE", 11},    {"TEXT", 12},    {"VARCHAR", 13},  {"INTERVAL", 14},
        {"NCHAR", 15},     {"NVARCHAR", 16},
    };
    // The first word: qualifiers follow DATETIME and INTERVAL, VARYING follows CHARACTER.
    const std::string first = FirstWord(typeName);
    for (const Code &c : kCodes)
        if (first == c.name) return c.code;
    return 0;
}

int32_t SqlTypeColumnSize(int32_t t, int32_t a) {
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
    if (t == 9 || t == 10 || t == 11 || t == 91 || t == 92 || t == 93) return 9;
    if (t >= 101 && t <= 113) return 10;
    return t;
}

// The 19 columns: text ones narrow (a 16-bit length, then the characters) or, on a wide
// connection, wide.
enum ColumnForm { kText, kInt16, kInt32, kNarrowText };
struct LayoutColumn {
    const char *name;
    ColumnForm form;
    uint32_t n;
};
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
            const auto len = static_cast<uint16_t>(text.size() < n ? text.size() : n);
            memcpy(cell, &len, sizeof len);
            memcpy(cell + 2, text.data(), len);
        }
        c.indicators[row_] = 0;
    }
    void Int16(uint16_t col, int32_t v) {
        const auto s = static_cast<int16_t>(v);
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
    if (d.hasDefault) w.Text(13, d.defaultText);
    w.Int16(14, SqlTypeVerbose(t));
    if (t >= 91 && t <= 93) w.Int16(15, t - 90);
    if (t == 1 || t == 12 || (t <= -1 && t >= -4)) w.Int32(16, size);
    if (t == -8 || t == -9 || t == -10) w.Int32(16, 2 * size);
    w.Int32(17, d.ordinal);
    w.Text(18, d.nullable == 0 ? "NO" : d.nullable == 1 ? "YES" : "");
}

// ---------------------------------------------------------------------------------------
// The query's rows

// Result columns of the query: 0 owner, 1 name, 2 id, 3 a piece of the source, 4 its
// number, 5 the argument count. The texts are read as text whatever the connection's CHAR
// settings.
constexpr CatalogColumnType kSourceTypes[] = {{-9, -1}, {-9, -1}, {4, 0}, {-9, -1}, {0, 0}};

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

constexpr uint16_t kFetchBatch = 60;

int32_t ProcColsGetBaseRsltSet(AgentHandle cursor, Dataset *rows) {
    for (;;) {
        Dataset batch{};
        const int32_t rc = Fetch(cursor, kFetchBatch, &batch);
        if (rc != 0) {
            log_printf(LL_ERROR, __FILE__, __LINE__, "ProcColsGetBaseRsltSet: Couldn't fetch result set.");
            DatasetFree(&batch);
            return rc;
        }
        const uint32_t got = batch.rowsFilled;
        if (got > 0 && rows->columnCount == 0) {
            DatasetFree(rows);
            *rows = batch;  // the first rows: the block itself
            batch = Dataset{};
        } else if (got > 0) {
            const int32_t appended = DatasetAppend(rows, &batch);
            DatasetFree(&batch);
            if (appended != 0) return appended;
        }
        DatasetFree(&batch);
        if (got < kFetchBatch) return 0;
    }
}

int32_t Id(const Dataset &rows, uint32_t r) {
    int32_t id = 0;
    if (rows.columns[2].indicators[r] >= 0) memcpy(&id, DatasetCell(&rows, 2, r), sizeof id);
    return id;
}

int32_t getNumProcs(const Dataset &rows, uint32_t *count) {
    *count = 0;
    if (rows.rowsFilled == 0) return 0;
    if (rows.columnCount < 4 || rows.columns[2].valueType != CVT_INTEGER) {
        log_printf(LL_ERROR, __FILE__, __LINE__, "getNumProcs: Unexpected cType.");
        return 15;
    }
    for (uint32_t r = 0; r < rows.rowsFilled; ++r)
        if (r == 0 || Id(rows, r) != Id(rows, r - 1)) ++*count;
    return 0;
}

// A text cell as UTF-8 (wide cells converted); false for a value type that is not text.
bool CellText(const Dataset &rows, uint16_t col, uint32_t r, std::string *out) {
    const DatasetColumn &c = rows.columns[col];
    out->clear();
    if (c.indicators[r] < 0) return c.valueType == CVT_SZ || c.valueType == CVT_WSZ;
    const uint8_t *cell = DatasetCell(&rows, col, r);
    if (c.valueType == CVT_SZ) {
        out->assign(reinterpret_cast<const char *>(cell), strnlen(reinterpret_cast<const char *>(cell), c.elementSize));
        return true;
    }
    if (c.valueType == CVT_WSZ) {
        char *u = wide_to_utf8_dup_n(reinterpret_cast<const SQLWCHAR *>(cell),
                                     wide_length(reinterpret_cast<const SQLWCHAR *>(cell)));
        if (!u) throw std::bad_alloc();
        out->assign(u);
        free(u);
        return true;
    }
    return false;
}

struct ProcSource {
    std::string owner, name, source;
    int32_t id = 0;
};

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

int32_t BuildProcedureColumns(AgentCursor *c, AgentHandle cursor) {
    return CallGuarded([&]() -> int32_t {
        struct Rows {
            Dataset ds{};
            ~Rows() { DatasetFree(&ds); }
        } fetched;
        if (const int32_t rc = ProcColsGetBaseRsltSet(cursor, &fetched.ds); rc != 0) return rc;
        if (const int32_t rc = UnPrepareCursor(c); rc != 0) return rc;
        uint32_t procs = 0;
        if (const int32_t rc = getNumProcs(fetched.ds, &procs); rc != 0) return rc;
        const bool wide = ServesWide(c->conn);
        ColumnInfo *layout = ProcColumnsLayout(wide);
        if (!layout) return 16;
        c->columns = layout;
        c->columnCount = kLayoutCount;
        std::vector<ProcColumnDesc> descs;
        uint32_t position = 0;
        for (uint32_t p = 0; p < procs; ++p) {
            ProcSource src;
            if (const int32_t rc = getProcSrc(fetched.ds, &src, &position); rc != 0) return rc;
            if (const int32_t rc = ParseProcHeader(src.owner, src.name, src.id, src.source, descs); rc != 0) return rc;
        }
        Dataset *result = DatasetNew();
        if (!result) return 16;
        if (const int32_t rc = DatasetFromColumnInfo(layout, kLayoutCount, static_cast<uint32_t>(descs.size()), result);
            rc != 0) {
            DatasetDelete(result);
            return rc;
        }
        result->rowsFilled = static_cast<uint32_t>(descs.size());
        for (uint32_t r = 0; r < descs.size(); ++r) WriteProcColumnRow(descs[r], result, r, wide);
        c->memResult = result;
        return 0;
    });
}

}  // namespace ifx::agent

using namespace ifx::agent;

// The column pattern is not applied: every parameter of every matching procedure is reported.
int32_t INF_DDProcedureColumns(AgentHandle cursor, const CatalogArgs *a) {
    if (!LookupCursor(cursor) || !a) return 21;
    return CallGuarded([&] {
        TemplateArgs args;
        args.Name(1, a->names[kCatQualifier]);
        args.Pattern(2, a->names[kCatOwner], true);
        args.Pattern(3, a->names[kCatName]);
        if (const int32_t rc = RunCatalogQuery(cursor, SourceTemplate(), args.Array(), args.Size()); rc != 0) return rc;
        AgentCursor *c = LookupCursor(cursor);
        SetCatalogColumnTypes(c, kSourceTypes);
        if (const int32_t rc = BuildProcedureColumns(c, cursor); rc != 0) {
            // Whatever was built goes; the cursor holds no result.
            UnPrepareCursor(c);
            return rc;
        }
        c->resultSource = kResultDataset;
        c->memRow = 0;
        c->flags |= kCursExecuted;
        SetCatalogColumnTypes(c, kProcedureColumnTypes, true);
        return 0;
    });
}
