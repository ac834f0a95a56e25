// DRV_Prepare and its two automatic rewrites.
#include "drv_inf/agent_prepare.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drv_inf/agent_describe.h"
#include "drv_inf/agent_environment.h"
#include "drv_inf/agent_messages.h"
#include "drv_inf/agent_op_table.h"
#include "drv_inf/agent_sql_rewrites.h"
#include "util/log.h"

namespace ifx::agent {

namespace {

// Server error numbers that INF_Prepare reacts to instead of reporting at once. The first drives
// the loop in PrepareWithOrderByRewrites, the second leads to a single attempt with
// RewriteLongLiterals.
constexpr int32_t kOrderByMissing = -309;
constexpr int32_t kLongLiteral = -617;

}  // namespace

// Works in two stages: everything that can fail is built in locals, and only then is the cursor
// changed. INF_Prepare relies on this, because after a failure it still reports the server's first
// error for the unchanged text.
int32_t RewriteLongLiterals(AgentCursor *c) {
    if (!c->statement.translated) return 68;
    const std::string t = c->statement.translated;
    LongLiteralTarget target;
    if (const int32_t rc = FindLongLiteralTarget(t, &target); rc != 0) return rc;
    uint16_t count = 0;
    ColumnInfo *cols = nullptr;
    // The table's columns are described here because the statement text alone does not tell which
    // values belong to TEXT or BYTE columns. The array is ours and is freed as soon as the long
    // columns are picked out.
    if (const int32_t rc = SMDColumns(c, target.table.c_str(), &count, &cols); rc != 0) return rc;
    std::vector<LongColumn> longs;
    for (uint16_t i = 0; i < count; ++i)
        if (cols[i].informixType == ESQL_SQLBYTES || cols[i].informixType == ESQL_SQLTEXT)
            longs.push_back({i, cols[i].informixType, cols[i].fullName ? cols[i].fullName : cols[i].name});
    ColumnInfoFree(cols, count);

    LiftedText lifted;
    if (const int32_t rc = LiftLongLiterals(t, target, longs, &lifted); rc != 0) return rc;
    const std::size_t n = lifted.literals.size();
    // The zeroed records matter for the cleanup below: it frees the text of all n entries, and
    // those never reached must be null.
    auto *records = static_cast<ExtractedLiteral *>(calloc(n, sizeof(ExtractedLiteral)));
    char *text = strdup(lifted.text.c_str());
    bool ok = records && text;
    for (std::size_t i = 0; ok && i < n; ++i) {
        const LiftedLiteral &l = lifted.literals[i];
        records[i] = {strdup(l.text.c_str()), l.paramPosition, l.valuePosition, l.quote, l.columnType};
        ok = records[i].text != nullptr;
    }
    if (!ok) {
        for (std::size_t i = 0; records && i < n; ++i) free(records[i].text);
        free(records);
        free(text);
        return 16;
    }
    // From here on nothing can fail. The cursor takes over the new text, the records and the
    // literal copies they hold.
    free(c->statement.translated);
    c->statement.translated = text;
    c->literals = records;
    c->literalCount = static_cast<uint32_t>(n);
    return 0;
}

int32_t BuildParamInfos(AgentCursor *c) {
    // The column array is moved, not copied. Clearing columns and columnCount leaves paramInfos as
    // its one owner and makes the INSERT show no result columns. BuildColumnInfos must therefore
    // have run before.
    if (c->statementType == kStmtTypeInsert) {
        // The described columns are the inserted ones; an INSERT has no result columns.
        c->paramInfos = c->columns;
        c->paramCount = c->columnCount;
        c->columns = nullptr;
        c->columnCount = 0;
        return 0;
    }
    // Reached only for statements other than INSERT, and set even when there are no markers to
    // describe.
    if (c->flags & kCursLiteralsLifted) c->flags |= kCursDescsLackLiterals | kCursRecordsLackLiterals;
    const int16_t markers = c->statement.markerCount;
    if (markers <= 0) return 0;
    ColumnInfo *infos = ColumnInfoAlloc(static_cast<uint16_t>(markers));
    if (!infos) return 16;
    // The server's describe gives no parameter types here, so each marker gets the same default.
    // Three markers, for example, give three VARCHAR records of 255 characters.
    for (int16_t i = 0; i < markers; ++i) {
        ColumnInfo &p = infos[i];
        p.informixType = -9999;  // unknown
        p.sqlType = 12;
        p.columnSize = 255;
        p.displaySize = 255;
        p.valueType = CVT_SZ;
        p.flags = 2;  // nullability unknown
    }
    c->paramInfos = infos;
    c->paramCount = static_cast<uint16_t>(markers);
    return 0;
}

}  // namespace ifx::agent

using namespace ifx::agent;

namespace {

// PREPARE with the ORDER BY rewrite: each -309 adds the column the server named, at most as
// many times as the ORDER BY list has items and never the same column twice.
int PrepareWithOrderByRewrites(AgentCursor *c, int *retries) {
    PhysicalConnection *pc = c->conn->phys;
    // The rewritten text lives only in this local; the cursor's translated text stays as it was.
    // The caller learns of the rewrites through the retry count.
    std::string tried = c->statement.translated;
    int rc = _prepare_statement(pc, c->statementName, tried.c_str(), nullptr);
    // With ORDER BY a, b the limit is 2: one rewrite may add a and the next b. A further -309 then
    // ends the loop and is returned as the result.
    const int limit = OrderByItems(tried);
    std::vector<std::string> added;
    while (rc == kOrderByMissing && *retries < limit) {
        // Must be read straight after the failed prepare, because the SQLCA describes only the
        // latest call.
        const std::string column = esql_sqlca_get()->sqlerrm;
        bool again = false;
        for (const std::string &a : added) again = again || EqualNoCase(a, column);
        // The server still misses a column that was already added, so another rewrite with it
        // would not help. The comparison ignores case.
        if (again) break;
        std::optional<std::string> next = RewriteOrderBy(pc->delimident != 0, tried, column);
        if (!next) break;
        added.push_back(column);
        ++*retries;
        tried = std::move(*next);
        rc = _prepare_statement(pc, c->statementName, tried.c_str(), nullptr);
    }
    return rc;
}

// Declares the server cursor under the cursor's current name; a cursor declared before under
// another name is freed first, so that names set after a prepare take effect here. 0 or a code.
int32_t DeclareServerCursor(AgentCursor *c) {
    PhysicalConnection *pc = c->conn->phys;
    // The old name is needed to free the cursor on the server, so the copy is released only after
    // that call.
    if (c->declaredName && strcmp(c->declaredName, c->cursorName) != 0) {
        _free_cursor(pc, c->declaredName, nullptr);
        free(c->declaredName);
        c->declaredName = nullptr;
    }
    if (!c->declaredName) {
        // A private copy, so that a later change of cursorName can be noticed by the comparison
        // above.
        c->declaredName = strdup(c->cursorName);
        if (!c->declaredName) return 16;
    }
    const int rc = _declare_cursor(pc, c->statementName, c->declaredName, &c->queue);
    return rc == 0 ? 0 : MapSqlCode(rc, 68);
}

// Parses the caller's text, not the translated one. A part that the call does not name is stored
// as null.
void KeepProcedureName(AgentCursor *c) {
    const ProcedureName name = ParseProcedureName(c->statement.text);
    auto dup = [](const std::optional<std::string> &s) { return s ? strdup(s->c_str()) : nullptr; };
    c->procCatalog = dup(name.catalog);
    c->procSchema = dup(name.schema);
    c->procName = dup(name.name);
}

}  // namespace

int32_t INF_Prepare(AgentHandle cursor, const char *sql) {
    AgentCursor *c = LookupCursor(cursor);
    if (!c) return 21;
    // The previous statement is dropped before the new one is analysed, so a failed prepare does
    // not leave the old one usable.
    if (const int32_t rc = UnPrepareCursor(c); rc != 0) return rc;
    c->rowCallback = nullptr;
    if (const int32_t rc = AnalyseStatement(&c->statement, sql); rc != 0) {
        log_printf(LL_DEBUG, __FILE__, __LINE__, "Request prepare failed: %s", sql ? sql : "");
        return rc;
    }
    PhysicalConnection *pc = c->conn->phys;
    int retries = 0;
    int rc = PrepareWithOrderByRewrites(c, &retries);
    if (rc == kLongLiteral) {
        c->flags |= kCursLiteralsLifted;
        // If the rewrite fails, rc keeps -617 and the error path below reports it.
        if (RewriteLongLiterals(c) == 0) rc = _prepare_statement(pc, c->statementName, c->statement.translated, nullptr);
    }
    if (rc != 0) {
        // The prepares above were given no message queue, so errors cured by a rewrite leave no
        // message; only the final one is posted.
        PostServerCode(&c->queue, rc);
        c->flags &= static_cast<uint16_t>(~kCursLiteralsLifted);
        return MapSqlCode(rc, 68);
    }
    c->serverStatement = true;
    // Each ORDER BY rewrite added one column to the select list that the application did not ask
    // for.
    c->hiddenColumns = retries;
    const int type = _describe_statement(pc, c->statementName, &c->output, &c->queue);
    if (type < 0) return MapSqlCode(type, 68);
    c->statementType = type;
    // The statement type is known only after the describe, so the read-only test cannot come
    // sooner. The return leaves kCursPrepared unset.
    if (type != kStmtTypeSelect && c->conn->accessReadOnly) {
        log_printf(LL_DEBUG, __FILE__, __LINE__, "Non SELECT in r/o connection");
        PostAgentCode(&c->queue, 95);
        return 71;
    }
    if (type == kStmtTypeExecProcedure) KeepProcedureName(c);
    if (const int32_t built = BuildColumnInfos(c); built != 0) return built;
    // A procedure needs a cursor only if it returns rows, which is judged by the columnCount that
    // BuildColumnInfos has just set.
    if (type == kStmtTypeSelect || (type == kStmtTypeExecProcedure && c->columnCount > 0)) {
        if (const int32_t declared = DeclareServerCursor(c); declared != 0) return declared;
    }
    const int32_t built = BuildParamInfos(c);
    // Set last, so the flag means that every step has succeeded.
    if (built == 0) c->flags |= kCursPrepared;
    return built;
}
