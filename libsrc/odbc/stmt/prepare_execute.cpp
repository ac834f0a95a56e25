// Prepare and execute: the callbacks of SQLPrepare, SQLExecDirect and SQLExecute, the prepare
// steps, the two execute engines (the agent's data at execution, and values collected by the
// driver) with their one way of handing the parameters down, the completion step and output
// parameters.
#include "odbc/stmt/prepare_execute.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "odbc/conn/connection.h"
#include "odbc/convert/c_types.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/trace.h"
#include "odbc/stmt/data_at_exec.h"
#include "odbc/stmt/fetch.h"
#include "odbc/stmt/param_row_block.h"
#include "odbc/stmt/parameters.h"
#include "odbc/stmt/statement.h"

namespace ifx::odbc {
namespace {

constexpr InfoCode kInfoCursorType = Info::kCursorOptionBase + SQL_CURSOR_TYPE;
constexpr InfoCode kInfoConcurrency = Info::kCursorOptionBase + SQL_CONCURRENCY;

// The first five characters are those of SELECT, in any case.
bool BeginsWithSelect(const char *text) {
    static constexpr char kSelect[] = "SELECT";
    for (int i = 0; i < 5; ++i) {
        const char c = text[i];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != kSelect[i]) return false;
    }
    return true;
}

// After a prepare that replaced them, the application's cursor type and concurrency are
// asked for again.
void OfferRequestedOptions(StmtRecord *stmt) {
    ScrollCursor &c = stmt->cursor;
    if (!(c.flags & SCF_Demoted)) return;
    int32_t value = stmt->requested_cursor_type;
    if (AgentCall<&AgentOps::DRV_SetInfo>(stmt->binding, stmt->agent_cursor, kInfoCursorType, &value) == 0)
        c.cursorType = stmt->requested_cursor_type;
    value = stmt->requested_concurrency;
    if (AgentCall<&AgentOps::DRV_SetInfo>(stmt->binding, stmt->agent_cursor, kInfoConcurrency, &value) == 0)
        c.concurrency = stmt->requested_concurrency;
    c.flags = static_cast<uint16_t>(c.flags & ~SCF_Demoted);
}

// The value the layers below settled on for an option; true when it differs from the field,
// which then takes it.
bool ReadBackOption(StmtRecord *stmt, InfoCode code, int32_t *field) {
    int32_t value = 0;
    int16_t length = 0;
    if (AgentCall<&AgentOps::DRV_GetInfo>(stmt->binding, stmt->agent_cursor, code, &value, 4, &length) != 0 ||
        value == *field)
        return false;
    *field = value;
    return true;
}

// The markers by direction. At the prepare a marker of unknown direction ends the count (the
// bindings will say); at an execute every marker is counted by its binding's direction.
void CountMarkers(StmtRecord *stmt, bool at_execute) {
    stmt->input_markers = stmt->output_markers = stmt->inout_markers = 0;
    if (!at_execute) stmt->unknown_direction = 0;
    for (uint16_t i = 0; i < stmt->param_count; ++i) {
        if (!at_execute && std::strncmp(stmt->params[i].name, "*U", 2) == 0) {
            stmt->unknown_direction = 1;
            return;
        }
        switch (ParamMarkerDirection(stmt, i)) {
            case MarkerDirection::kOutput: ++stmt->output_markers; break;
            case MarkerDirection::kInputOutput: ++stmt->inout_markers; break;
            default: ++stmt->input_markers; break;
        }
    }
}

uint16_t BoundMarkers(const StmtRecord *stmt) { return std::min(stmt->param_count, stmt->param_slots); }

// The descriptions as the agent is to see them: on a connection whose agent serves no wide
// types, the wide types become their narrow twins.
const ParamDescriptor *DescriptionsFor(const StmtRecord *stmt, uint16_t n, std::vector<ParamDescriptor> &narrowed) {
    if (!StmtNarrowsWide(stmt)) return stmt->param_descs;
    narrowed.assign(stmt->param_descs, stmt->param_descs + n);
    for (ParamDescriptor &d : narrowed) {
        if (d.sqlType == SQL_WLONGVARCHAR) d.sqlType = SQL_LONGVARCHAR;
        else if (d.sqlType == SQL_WVARCHAR) d.sqlType = SQL_VARCHAR;
        else if (d.sqlType == SQL_WCHAR) d.sqlType = SQL_CHAR;
        if (d.cType == SQL_C_WCHAR) d.cType = SQL_C_CHAR;
    }
    return narrowed.data();
}

// Slot 54 or 43: named descriptions (the IPD's names) when the agent takes them.
int32_t ExecuteWith(StmtRecord *stmt, Dataset *block, uint16_t count, const ParamDescriptor *descs) {
    if (!stmt->conn->caps.hasNamedParams)
        return AgentCall<&AgentOps::DRV_Execute2>(stmt->binding, stmt->agent_cursor, nullptr, block, count, descs);
    std::vector<NamedParamDescriptor> named(count);
    for (uint16_t i = 0; i < count; ++i) {
        named[i].desc = descs[i];
        const DescItem *item = DescItemData(stmt->ipd, static_cast<int16_t>(i + 1));
        named[i].name = item && item->unnamed == SQL_NAMED ? item->name : nullptr;
    }
    return AgentCall<&AgentOps::DRV_ExecuteNamed>(stmt->binding, stmt->agent_cursor, nullptr, block, count,
                                                  count ? named.data() : nullptr);
}

// Hands the row block (or none) and the descriptions down and executes; the agent's code.
int32_t HandDownAndExecute(StmtRecord *stmt, uint16_t n, Dataset *block) {
    const bool has_outputs = stmt->output_markers + stmt->inout_markers > 0;
    const bool descriptions = (stmt->flags & kStmtNeedParamDescs) && (block || has_outputs);
    std::vector<ParamDescriptor> narrowed;
    const ParamDescriptor *descs = descriptions ? DescriptionsFor(stmt, n, narrowed) : nullptr;
    if (!stmt->conn->caps.hasExecute2) {
        if (block)
            if (const int32_t rc = AgentCall<&AgentOps::DRV_SetParams>(stmt->binding, stmt->agent_cursor, block); rc)
                return rc;
        if (descriptions) AgentCall<&AgentOps::DRV_SetParamDescs>(stmt->binding, stmt->agent_cursor, n, descs);
        scs_ResetPosition(&stmt->cursor);
        return AgentCall<&AgentOps::DRV_Execute>(stmt->binding, stmt->agent_cursor);
    }
    scs_ResetPosition(&stmt->cursor);
    if (descriptions && !(stmt->flags & kStmtParamDescsSent)) {
        const int32_t rc = ExecuteWith(stmt, block, n, descs);
        // Sent again after a failure: the agent may not have kept them.
        if (rc == 0 || rc == err::kNeedData || rc == err::kCompletedWithWarning || rc == err::kOutputPending)
            stmt->flags |= kStmtParamDescsSent;
        return rc;
    }
    if (block) return ExecuteWith(stmt, block, 0, nullptr);
    return AgentCall<&AgentOps::DRV_Execute>(stmt->binding, stmt->agent_cursor);
}

// What both engines share: the row block, the execute and its completion.
SQLRETURN RunExecute(StmtRecord *stmt, uint16_t n, DaeCells cells) {
    StmtFreeResults(stmt);  // the rows of an earlier result
    Dataset *block = nullptr;
    if (stmt->input_markers + stmt->inout_markers > 0) {
        if (n < stmt->param_count) return StmtFail(stmt, err::kWrongParamCount);
        if (const DriverErrorCode rc = BuildParamRowBlock(stmt, n, cells, &block); rc != 0) return StmtFail(stmt, rc);
        if (block && StmtNarrowsWide(stmt) && DatasetWideToNarrow(block) != 0) {
            DatasetDelete(block);
            return StmtFail(stmt, err::kMemory);
        }
    }
    const uint32_t rows = block ? block->rowsFilled : 0;
    stmt->error = HandDownAndExecute(stmt, n, block);
    if (block && cells == DaeCells::kAgentAsks && stmt->error == err::kNeedData) {
        DataAtExecBegin(stmt, DataAtExecState::kExecute, true);
        stmt->dae_rows = block;
        stmt->error = 0;  // asking for data is no diagnostic
        return SQL_NEED_DATA;
    }
    // Without the caller-frees mark the agent owns what it was handed.
    if (stmt->binding->flags & kBindingCallerFrees) DatasetDelete(block);
    return ExecuteComplete(stmt, rows);
}

// Before the buffered engine runs: the per-set buffers for collected values, and the first
// cell whose value comes at execution. 0, SQL_NEED_DATA or SQL_ERROR.
SQLRETURN ExecuteCheckParams(StmtRecord *stmt) {
    if (!(stmt->flags & kStmtPrepared) || stmt->dae_state.load() != DataAtExecState::kNone)
        return StmtFail(stmt, err::kSequence);
    const uint16_t n = BoundMarkers(stmt);
    for (uint16_t i = 0; i < n; ++i) {
        const ParamBinding &b = stmt->param_bindings[i];
        if (!b.value && !b.length) return StmtFail(stmt, err::kWrongParamCount);
    }
    if (const DriverErrorCode rc = StmtAllocParamArrays(stmt); rc != 0) return StmtFail(stmt, rc);
    stmt->dae = DataAtExecPosition{};
    if (FindDataAtExecParam(stmt)) {
        DataAtExecBegin(stmt, DataAtExecState::kExecute, false);
        return SQL_NEED_DATA;
    }
    return SQL_SUCCESS;
}

SQLRETURN ExecuteDispatch(StmtRecord *stmt) {
    if (stmt->conn->caps.hasV2DAE) return ExecuteAgentDAE(stmt);
    const SQLRETURN rc = ExecuteCheckParams(stmt);
    return rc == SQL_SUCCESS ? ExecuteImpl(stmt) : rc;
}

// The statement text of a prepare or direct execute: 0 with the copy, or code 25 for a null
// text or a length that is no length.
DriverErrorCode StatementText(const ArgSlot *args, std::string *out) {
    const auto *text = SlotAs<const char *>(args[0]);
    const auto length = static_cast<SQLINTEGER>(args[1]);
    if (!text || (length < 0 && length != SQL_NTS)) return err::kInvalidLength;
    if (length == SQL_NTS) out->assign(text);
    else out->assign(text, static_cast<size_t>(length));
    TraceSqlText(out->c_str());
    return 0;
}

}  // namespace

SQLRETURN StmtPrepare(StmtRecord *stmt, const char *text) {
    StmtClose(stmt);
    StmtFreeColumns(stmt);  // the result's storage and description, and the old markers
    OfferRequestedOptions(stmt);
    if (const int32_t rc = AgentCall<&AgentOps::DRV_Prepare>(stmt->binding, stmt->agent_cursor, text); rc != 0) {
        StmtAgentMessages(stmt);
        return StmtFail(stmt, rc);
    }
    ScrollCursor &c = stmt->cursor;
    stmt->requested_cursor_type = c.cursorType;
    stmt->requested_concurrency = c.concurrency;
    bool changed = false;
    if (c.cursorType != SQL_CURSOR_FORWARD_ONLY) changed |= ReadBackOption(stmt, kInfoCursorType, &c.cursorType);
    if (c.concurrency != SQL_CONCUR_READ_ONLY) changed |= ReadBackOption(stmt, kInfoConcurrency, &c.concurrency);
    if (changed) c.flags |= SCF_Demoted;

    uint16_t count = 0;
    ColumnInfo *params = nullptr;
    if (const int32_t rc = AgentCall<&AgentOps::DRV_DescribeParams>(stmt->binding, stmt->agent_cursor, &count, &params);
        rc != 0) {
        ColumnInfoFree(params, count);
        StmtAgentMessages(stmt);
        AgentCall<&AgentOps::DRV_CloseCursor>(stmt->binding, stmt->agent_cursor);
        return StmtFail(stmt, rc);
    }
    stmt->params = params;
    stmt->param_count = count;
    CountMarkers(stmt, false);

    stmt->dae_state.store(DataAtExecState::kNone);
    stmt->dae = DataAtExecPosition{};
    if (stmt->conn->cn_needbind) stmt->flags = static_cast<uint16_t>(stmt->flags & ~kStmtParamDescsSent);
    stmt->next_row = 0;
    stmt->row_counter = 0;
    stmt->state = 2;
    stmt->flags = static_cast<uint16_t>((stmt->flags | kStmtPrepared) & ~kStmtExecuted);
    stmt->select_flag = BeginsWithSelect(text) ? 1 : 0;
    if (!changed) return SQL_SUCCESS;
    stmt->error = err::kOptionChanged;
    return SQL_SUCCESS_WITH_INFO;
}

SQLRETURN ExecuteAgentDAE(StmtRecord *stmt) {
    if (!(stmt->flags & kStmtPrepared)) return StmtFail(stmt, err::kSequence);
    const uint16_t n = BoundMarkers(stmt);
    for (uint16_t i = 0; i < n; ++i) {
        const ParamBinding &b = stmt->param_bindings[i];
        if (!b.value && !b.length && b.direction != SQL_PARAM_OUTPUT) return StmtFail(stmt, err::kInvalidArgument);
    }
    stmt->dae_state.store(DataAtExecState::kNone);
    if (auto *statuses = static_cast<SQLUSMALLINT *>(stmt->ipd->array_status))
        std::fill_n(statuses, stmt->paramset_size, static_cast<SQLUSMALLINT>(SQL_PARAM_DIAG_UNAVAILABLE));
    if (stmt->unknown_direction) CountMarkers(stmt, true);
    return RunExecute(stmt, n, DaeCells::kAgentAsks);
}

SQLRETURN ExecuteImpl(StmtRecord *stmt) {
    stmt->dae_state.store(DataAtExecState::kNone);
    if (stmt->unknown_direction) CountMarkers(stmt, true);
    return RunExecute(stmt, BoundMarkers(stmt), DaeCells::kCollected);
}

SQLRETURN ExecuteComplete(StmtRecord *stmt, uint32_t rows_sent) {
    FreeResultColumnInfo(stmt);
    if (stmt->binding->flags & kBindingCallerFrees) DatasetDelete(stmt->dae_rows);
    stmt->dae_rows = nullptr;
    stmt->dae_state.store(DataAtExecState::kNone);
    const DriverErrorCode code = stmt->error;
    if (code != 0 && code != err::kOutputPending && code != err::kCompletedWithWarning) {
        StmtAgentMessages(stmt);
        int32_t done = 0;
        int16_t length = 0;
        if (stmt->params_processed &&
            AgentCall<&AgentOps::DRV_GetInfo>(stmt->binding, stmt->agent_cursor, Info::kRowsAffected, &done, 4,
                                              &length) == 0)
            *stmt->params_processed = static_cast<SQLULEN>(done) + 1;  // the set that failed
        return SQL_ERROR;
    }
    // A warning is a success that says something: the statement ran and its result is there.
    if (code == err::kCompletedWithWarning) StmtAgentMessages(stmt);
    else stmt->error = 0;
    if (stmt->params_processed)
        *stmt->params_processed = stmt->select_flag && stmt->paramset_size > 1 ? 1 : rows_sent;
    stmt->flags |= kStmtExecuted;
    stmt->next_row = 0;
    stmt->state = 2;
    if (stmt->output_markers + stmt->inout_markers > 0 &&
        (!stmt->conn->caps.spOutDeferFetch || code == err::kOutputPending)) {
        const SQLRETURN rc = FetchOutputParams(stmt);
        if (rc != SQL_SUCCESS) return rc;
    }
    return code == err::kCompletedWithWarning ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN FetchOutputParams(StmtRecord *stmt) {
    const uint16_t n = BoundMarkers(stmt);
    StmtFreeResults(stmt);
    if (const int32_t rc = AgentCall<&AgentOps::DRV_Fetch>(stmt->binding, stmt->agent_cursor, 0, &stmt->rows);
        rc != 0) {
        StmtAgentMessages(stmt);
        return StmtFail(stmt, rc);
    }
    ClearGetDataState(stmt);
    if (stmt->rows.rowsFilled == 0) return SQL_SUCCESS;  // no output row came
    // Column k of the output row is the k-th output or input/output marker.
    std::vector<ColumnInfo> described;
    for (uint16_t i = 0; i < n; ++i)
        if (ParamMarkerDirection(stmt, i) != MarkerDirection::kInput) described.push_back(stmt->params[i]);
    GetColumnContext ctx = StmtColumnContext(stmt, described.data(), static_cast<uint16_t>(described.size()));
    SQLRETURN result = SQL_SUCCESS;
    uint16_t k = 0;
    for (uint16_t i = 0; i < n; ++i) {
        if (ParamMarkerDirection(stmt, i) == MarkerDirection::kInput) continue;
        ++k;
        const ParamBinding &b = stmt->param_bindings[i];
        if (!b.value) continue;
        ColumnBinding target{};
        target.column = k;
        target.c_type = b.c_type;
        target.buffer = const_cast<uint8_t *>(ParamValueAt(stmt, b, 0));
        target.buffer_length = IsVariableCType(b.c_type) ? b.buffer_length : CTypeSize(b.c_type);
        target.length = ParamLengthAt(stmt, b, 0);
        target.indicator = ParamIndicatorAt(stmt, b, 0);
        ctx.param_decimal_digits = b.decimal_digits;
        stmt->error = err::kOutputPending;  // GetColumn's output-parameter mode
        const SQLRETURN rc = GetColumn(ctx, 0, &target, &stmt->rows);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
        if (rc == SQL_SUCCESS_WITH_INFO) result = rc;
    }
    return result;
}

SQLRETURN CbPrepare(void *record, const ArgSlot *args) {
    auto *stmt = static_cast<StmtRecord *>(record);
    std::string text;
    if (const DriverErrorCode rc = StatementText(args, &text); rc != 0) return StmtFail(stmt, rc);
    return StmtPrepare(stmt, text.c_str());
}

SQLRETURN CbExecDirect(void *record, const ArgSlot *args) {
    auto *stmt = static_cast<StmtRecord *>(record);
    std::string text;
    if (const DriverErrorCode rc = StatementText(args, &text); rc != 0) return StmtFail(stmt, rc);
    const SQLRETURN prepared = StmtPrepare(stmt, text.c_str());
    if (prepared == SQL_ERROR) return SQL_ERROR;
    const SQLRETURN rc = ExecuteDispatch(stmt);
    // The cursor the application gets is not the one it asked for: it hears so, as from a prepare.
    if (rc == SQL_SUCCESS && prepared == SQL_SUCCESS_WITH_INFO) {
        stmt->error = err::kOptionChanged;
        return SQL_SUCCESS_WITH_INFO;
    }
    return rc;
}

SQLRETURN CbExecute(void *record, const ArgSlot *) { return ExecuteDispatch(static_cast<StmtRecord *>(record)); }

}  // namespace ifx::odbc
