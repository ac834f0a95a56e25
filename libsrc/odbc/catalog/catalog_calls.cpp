// The catalog calls: one course for all ten, told by a shape per call (its names, which of them
// are required, which mean "%" when null, its trace line), over the catalog operations of the
// agent (DRV_DDTables ... DRV_DDProcedureColumns).
#include "odbc/catalog/catalog_calls.h"

#include <sql.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "odbc/conn/connection.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/trace.h"
#include "odbc/stmt/statement.h"
#include "seam/agent_ops.h"
#include "seam/driver_errors.h"
#include "util/str_util.h"

namespace ifx::odbc {

char *TableTypeListQuote(const char *list) {
    if (list == nullptr) return nullptr;
    if (*list == '\0' || *list == '%') return strdup(*list == '%' ? "%" : "");
    std::string out = "'";
    bool itemStart = true;
    auto trimTail = [&out] {
        while (out.size() > 1 && isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
    };
    for (const char *p = list; *p; ++p) {
        const unsigned char ch = static_cast<unsigned char>(*p);
        if (itemStart && isspace(ch)) continue;
        if (ch == '\'') continue;
        if (ch == ',') {
            trimTail();
            out += "','";
            itemStart = true;
            continue;
        }
        itemStart = false;
        out += static_cast<char>(ch);
    }
    trimTail();
    out += '\'';
    return strdup(out.c_str());
}

namespace {

// What sets one catalog call apart from the others.
struct CatalogShape {
    uint8_t names;         // name arguments, each a (text, 16-bit length) pair of slots
    uint8_t first;         // the slot of the first name
    uint8_t required;      // bit i: a null name i fails with S1009
    uint8_t percent;       // bit i: a null name i searches "%"
    bool strictLengths;    // false: a bad length reads the name up to its terminator (SQLTables)
    const char *lastName;  // the trace line's label of a fourth name, or null
    bool traced;           // the call writes its names to the trace
};

constexpr uint8_t Bit(int i) { return static_cast<uint8_t>(1u << i); }

// The copied names, freed with the call.
struct CopiedNames {
    CatalogArgs args{};
    ~CopiedNames() {
        for (char *p : args.names) free(p);
    }
};

template <auto Slot>
int32_t CallCatalogSlot(const AgentBinding *binding, AgentHandle cursor, const CatalogArgs *args) {
    return AgentCall<Slot>(binding, cursor, args);
}
using CatalogOp = int32_t (*)(const AgentBinding *, AgentHandle, const CatalogArgs *);

const char *Shown(const char *text) { return text ? text : ""; }

void TraceNames(const CatalogShape &shape, const CatalogArgs &a, bool statistics) {
    if (!shape.traced || TraceLevel() == 0) return;
    const char *const *n = a.names;
    if (statistics)
        TraceLog("Qualifier='%s' Owner='%s' Name='%s' Unique=%u Accuracy=%u", Shown(n[0]), Shown(n[1]), Shown(n[2]),
                 unsigned{a.values[kCatUnique]}, unsigned{a.values[kCatAccuracy]});
    else if (shape.lastName)
        TraceLog("Qualifier='%s' Owner='%s' Name='%s' %s='%s'", Shown(n[0]), Shown(n[1]), Shown(n[2]), shape.lastName,
                 Shown(n[3]));
    else
        TraceLog("Qualifier='%s' Owner='%s' Name='%s'", Shown(n[0]), Shown(n[1]), Shown(n[2]));
}

// SQLTables: the type list quoted, then the data source's IncludeViews and IncludeAll.
DriverErrorCode PrepareTableTypes(const StmtRecord *stmt, char **types) {
    char *quoted = TableTypeListQuote(*types);
    if (!quoted) return err::kMemory;
    free(*types);
    *types = quoted;
    const uint16_t flags = stmt->conn ? stmt->conn->flags : 0;
    if ((flags & kConnIncludeViews) && list_item_position(quoted, "'TABLE'") && !list_item_position(quoted, "'VIEW'")) {
        const std::string more = std::string(quoted) + ",'VIEW'";
        char *copy = strdup(more.c_str());
        if (!copy) return err::kMemory;
        free(*types);
        *types = copy;
    }
    if (flags & kConnIncludeAll) **types = '\0';
    return 0;
}

// The one course of every catalog call; the trailing 16-bit arguments are already in `copy`.
SQLRETURN RunCatalogCall(void *record, const ArgSlot *args, const CatalogShape &shape, CopiedNames &copy,
                         CatalogOp op, bool tables = false, bool statistics = false) {
    auto *stmt = static_cast<StmtRecord *>(record);
    StmtClose(stmt);
    if (stmt->state != 1) {
        stmt->error = err::kSequence;
        return SQL_ERROR;
    }
    StmtFreeColumns(stmt);
    // Every length and required name is checked before any name is read.
    int64_t lengths[kCatalogMaxNames];
    for (int i = 0; i < shape.names; ++i) {
        lengths[i] = static_cast<SQLSMALLINT>(args[shape.first + 2 * i + 1]);
        if (lengths[i] < 0 && lengths[i] != SQL_NTS) {
            if (shape.strictLengths) {
                stmt->error = err::kInvalidArgument;
                return SQL_ERROR;
            }
            lengths[i] = SQL_NTS;
        }
        if (!args[shape.first + 2 * i] && (shape.required & Bit(i))) {
            stmt->error = err::kInvalidArgument;
            return SQL_ERROR;
        }
    }
    for (int i = 0; i < shape.names; ++i) {
        const auto *text = SlotAs<const char *>(args[shape.first + 2 * i]);
        char *&name = copy.args.names[i];
        if (!text && (shape.percent & Bit(i))) name = strdup("%");
        else if (tables && i == kCatTableTypes) dup_counted_string(&name, text, lengths[i]);
        else dup_unquoted_string(&name, text, lengths[i]);
        if (!name) {
            stmt->error = err::kMemory;
            return SQL_ERROR;
        }
    }
    TraceNames(shape, copy.args, statistics);
    if (tables) {
        if (const DriverErrorCode rc = PrepareTableTypes(stmt, &copy.args.names[kCatTableTypes]); rc != 0) {
            stmt->error = rc;
            return SQL_ERROR;
        }
    }
    // The agent's cursor gives up any statement prepared on it for the catalog query.
    stmt->flags &= static_cast<uint16_t>(~kStmtPrepared);
    if (const int32_t rc = op(stmt->binding, stmt->agent_cursor, &copy.args); rc != 0) {
        stmt->error = rc;
        StmtAgentMessages(stmt);
        return SQL_ERROR;
    }
    // A result to fetch, but no prepared statement: SQLExecute after a catalog call is refused.
    stmt->flags |= kStmtExecuted;
    stmt->row_counter = 0;
    stmt->state = 2;
    return SQL_SUCCESS;
}

// Name slots: (text, length) pairs from slot 0, but for SQLSpecialColumns from slot 1.
constexpr CatalogShape kTables{4, 0, 0, Bit(1) | Bit(2), false, "Type", true};
constexpr CatalogShape kColumns{4, 0, 0, Bit(1) | Bit(2) | Bit(3), true, "Column", true};
constexpr CatalogShape kColumnPrivileges{4, 0, Bit(2), Bit(3), true, "Column", true};
constexpr CatalogShape kTablePrivileges{3, 0, 0, Bit(1) | Bit(2), true, nullptr, true};
constexpr CatalogShape kPrimaryKeys{3, 0, Bit(2), 0, true, nullptr, true};
constexpr CatalogShape kForeignKeys{6, 0, 0, 0, true, nullptr, false};
constexpr CatalogShape kProcedures{3, 0, 0, Bit(1) | Bit(2), true, nullptr, false};
constexpr CatalogShape kProcedureColumns{4, 0, 0, Bit(1) | Bit(2) | Bit(3), true, nullptr, false};
constexpr CatalogShape kSpecialColumns{3, 1, Bit(2), 0, true, nullptr, true};
constexpr CatalogShape kStatistics{3, 0, Bit(2), 0, true, nullptr, true};

}  // namespace

SQLRETURN CbTables(void *record, const ArgSlot *args) {
    CopiedNames copy;
    return RunCatalogCall(record, args, kTables, copy, CallCatalogSlot<&AgentOps::DRV_DDTables>, true);
}

SQLRETURN CbColumns(void *record, const ArgSlot *args) {
    CopiedNames copy;
    return RunCatalogCall(record, args, kColumns, copy, CallCatalogSlot<&AgentOps::DRV_DDColumns>);
}

SQLRETURN CbColumnPrivileges(void *record, const ArgSlot *args) {
    CopiedNames copy;
    return RunCatalogCall(record, args, kColumnPrivileges, copy, CallCatalogSlot<&AgentOps::DRV_DDColumnPrivileges>);
}

SQLRETURN CbTablePrivileges(void *record, const ArgSlot *args) {
    CopiedNames copy;
    return RunCatalogCall(record, args, kTablePrivileges, copy, CallCatalogSlot<&AgentOps::DRV_DDTablePrivileges>);
}

SQLRETURN CbPrimaryKeys(void *record, const ArgSlot *args) {
    CopiedNames copy;
    return RunCatalogCall(record, args, kPrimaryKeys, copy, CallCatalogSlot<&AgentOps::DRV_DDPrimaryKeys>);
}

SQLRETURN CbForeignKeys(void *record, const ArgSlot *args) {
    CopiedNames copy;
    return RunCatalogCall(record, args, kForeignKeys, copy, CallCatalogSlot<&AgentOps::DRV_DDForeignKeys>);
}

SQLRETURN CbProcedures(void *record, const ArgSlot *args) {
    CopiedNames copy;
    return RunCatalogCall(record, args, kProcedures, copy, CallCatalogSlot<&AgentOps::DRV_DDProcedures>);
}

SQLRETURN CbProcedureColumns(void *record, const ArgSlot *args) {
    CopiedNames copy;
    return RunCatalogCall(record, args, kProcedureColumns, copy, CallCatalogSlot<&AgentOps::DRV_DDProcedureColumns>);
}

// (identifier type, 3 names, scope, nullable)
SQLRETURN CbSpecialColumns(void *record, const ArgSlot *args) {
    CopiedNames copy;
    copy.args.values[kCatIdentifierType] = static_cast<uint16_t>(args[0]);
    copy.args.values[kCatScope] = static_cast<uint16_t>(args[7]);
    copy.args.values[kCatNullable] = static_cast<uint16_t>(args[8]);
    return RunCatalogCall(record, args, kSpecialColumns, copy, CallCatalogSlot<&AgentOps::DRV_DDSpecialColumns>);
}

// (3 names, unique, accuracy)
SQLRETURN CbStatistics(void *record, const ArgSlot *args) {
    CopiedNames copy;
    copy.args.values[kCatUnique] = static_cast<uint16_t>(args[6]);
    copy.args.values[kCatAccuracy] = static_cast<uint16_t>(args[7]);
    return RunCatalogCall(record, args, kStatistics, copy, CallCatalogSlot<&AgentOps::DRV_DDStatistics>, false,
                          true);
}

}  // namespace ifx::odbc
