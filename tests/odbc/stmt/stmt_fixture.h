// Statements over a scripted operation table: the agent's answers to each statement option
// (set-info and get-info on the cursor), the descriptions it gives, and what it saw. One
// environment (ODBC 3), one open connection with two statements; freed through the
// environment at the end.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "odbc/conn/connection.h"
#include "odbc/core/dispatcher.h"
#include "odbc/core/driver_startup.h"
#include "odbc/core/fake_agent.h"
#include "odbc/stmt/statement.h"
#include "seam/agent_ops.h"

namespace scripted {

// An answer to a set-info: the result and, when `replace` is set, the word the agent leaves.
struct SetAnswer {
    int32_t rc = 0;
    bool replace = false;
    int32_t word = 0;
};

struct Agent {
    std::map<InfoCode, SetAnswer> set;     // unlisted codes are accepted as given
    std::map<InfoCode, int32_t> values;    // what get-info answers; unlisted: what was set, else 1
    std::map<InfoCode, int32_t> get_rc;    // a failing get-info
    std::vector<std::pair<InfoCode, int32_t>> sets;  // every set-info, in order
    int gets = 0;
    int32_t bookmark_persistence = SQL_BP_SCROLL;
    int32_t alloc_cursor_rc = 0;
    int alloc_cursor = 0, end_cursor = 0, close_cursor = 0;
    std::vector<std::string> columns;      // names of the result columns DRV_DescribeCols gives
    std::vector<std::string> params;       // names of the markers the second description gives
    int32_t describe_params_rc = 0;
    uint32_t param_flags = 0;              // the flags (nullability) of those markers
    // Data at execution: the cells DRV_ParamData names in turn ({column, row}), then its
    // answer after the last; every piece DRV_PutData received.
    struct Piece {
        int32_t value_type;
        int16_t indicator;
        std::string bytes;
    };
    std::vector<std::pair<int32_t, int32_t>> cells;
    size_t next_cell = 0;
    int32_t param_data_end_rc = 0;
    int param_data_calls = 0;
    std::vector<Piece> pieces;
    int32_t put_data_rc = 0;
};

inline Agent *g_agent = nullptr;

inline int32_t GetInfo(AgentHandle, InfoCode code, void *out, int32_t, int16_t *) {
    ++g_agent->gets;
    if (code == Info::kConnGetInfoIntBase + SQL_BOOKMARK_PERSISTENCE) {
        std::memcpy(out, &g_agent->bookmark_persistence, 4);
        return 0;
    }
    if (auto f = g_agent->get_rc.find(code); f != g_agent->get_rc.end()) return f->second;
    auto v = g_agent->values.find(code);
    if (v == g_agent->values.end()) return AgentRc::kUnknownInfo;
    std::memcpy(out, &v->second, 4);
    return 0;
}

inline int32_t SetInfo(AgentHandle, InfoCode code, void *value) {
    int32_t word = 0;
    std::memcpy(&word, value, 4);
    g_agent->sets.emplace_back(code, word);
    const SetAnswer answer = g_agent->set.count(code) ? g_agent->set[code] : SetAnswer{};
    if (answer.replace) std::memcpy(value, &answer.word, 4);
    if (answer.rc == 0 || answer.rc == AgentRc::kOptionChanged)
        g_agent->values[code] = answer.replace ? answer.word : word;
    return answer.rc;
}

inline int32_t GetMessages(AgentHandle, AgentMessageList *out) {
    *out = AgentMessageList{};
    return 0;
}
inline int32_t AllocCursor(AgentHandle, AgentHandle *out) {
    if (g_agent->alloc_cursor_rc) return g_agent->alloc_cursor_rc;
    *out = 0xCCCC0000u + static_cast<AgentHandle>(++g_agent->alloc_cursor);
    return 0;
}
inline int32_t EndCursor(AgentHandle) { return ++g_agent->end_cursor, 0; }
inline int32_t CloseCursor(AgentHandle) { return ++g_agent->close_cursor, 0; }
inline int32_t EndConnect(AgentHandle) { return 0; }
inline int32_t FreeServer(AgentHandle) { return 0; }

inline ColumnInfo *Describe(const std::vector<std::string> &names, uint16_t *count, uint32_t flags = 0) {
    ColumnInfo *info = ColumnInfoAlloc(static_cast<uint16_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        std::snprintf(info[i].name, sizeof info[i].name, "%s", names[i].c_str());
        info[i].sqlType = SQL_INTEGER;
        info[i].valueType = CVT_INTEGER;
        info[i].valueLength = 4;
        info[i].columnSize = 10;
        info[i].flags = flags;
    }
    *count = static_cast<uint16_t>(names.size());
    return info;
}
inline int32_t DescribeCols(AgentHandle, uint16_t *count, ColumnInfo **out) {
    *out = Describe(g_agent->columns, count);
    return 0;
}
inline int32_t DescribeParams(AgentHandle, uint16_t *count, ColumnInfo **out) {
    if (g_agent->describe_params_rc) return g_agent->describe_params_rc;
    *out = Describe(g_agent->params, count, g_agent->param_flags);
    return 0;
}
inline int32_t ParamData(AgentHandle, int32_t *column, int32_t *row, uint16_t **statuses, uint32_t *count) {
    ++g_agent->param_data_calls;
    *statuses = nullptr;
    *count = 0;
    if (g_agent->next_cell < g_agent->cells.size()) {
        std::tie(*column, *row) = g_agent->cells[g_agent->next_cell++];
        return AgentRc::kNeedData;
    }
    *column = *row = -2;
    return g_agent->param_data_end_rc;
}
inline int32_t PutData(AgentHandle, int32_t value_type, int16_t indicator, const void *data, uint32_t length) {
    g_agent->pieces.push_back({value_type, indicator, std::string(static_cast<const char *>(data), data ? length : 0)});
    return g_agent->put_data_rc;
}

inline const AgentOps &Table() {
    static const AgentOps ops = [] {
        AgentOps t{};
        t.DRV_GetInfo = GetInfo;
        t.DRV_SetInfo = SetInfo;
        t.DRV_GetMessages = GetMessages;
        t.DRV_AllocCursor = AllocCursor;
        t.DRV_EndCursor = EndCursor;
        t.DRV_CloseCursor = CloseCursor;
        t.DRV_EndConnect = EndConnect;
        t.DRV_FreeServer = FreeServer;
        t.DRV_DescribeCols = DescribeCols;
        t.DRV_DescribeParams = DescribeParams;
        t.DRV_ParamData = ParamData;
        t.DRV_PutData = PutData;
        return t;
    }();
    return ops;
}

using fake::Record;

inline InfoCode Option(uint32_t option) { return Info::kCursorOptionBase + option; }

}  // namespace scripted

class Statements : public ::testing::Test {
protected:
    void SetUp() override {
        scripted::g_agent = &agent;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        dbc = OpenConnection();
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt2), SQL_SUCCESS);
    }
    void TearDown() override {
        if (env) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        }
        scripted::g_agent = nullptr;
    }

    // A connection opened on the scripted table, as a connect would leave it, with the
    // capabilities the statement options look at.
    SQLHDBC OpenConnection() {
        SQLHDBC h = SQL_NULL_HDBC;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &h), SQL_SUCCESS);
        auto *conn = Conn(h);
        conn->binding = {kBindingThreadSafe, &scripted::Table()};
        conn->server_handle = 0xAAAA0000u;
        conn->agent_connection = 0xBBBB0000u;
        conn->state = 2;
        conn->fetch_size = 60;
        conn->caps.bit12 = 1;      // the agent keeps a maximum length
        conn->caps.hasParamOp = 1;  // parameter arrays
        return h;
    }

    static ifx::odbc::StmtRecord *Stmt(SQLHSTMT h) {
        return scripted::Record<ifx::odbc::StmtRecord>(&ifx::odbc::g_stmt_table, h);
    }
    static ifx::odbc::ConnRecord *Conn(SQLHDBC h) {
        return scripted::Record<ifx::odbc::ConnRecord>(&ifx::odbc::g_conn_table, h);
    }
    static ifx::odbc::DescRecord *Desc(SQLHDESC h) {
        return scripted::Record<ifx::odbc::DescRecord>(&ifx::odbc::g_desc_table, h);
    }

    // SQLSTATE of record 1 of a handle (read, not consumed); "no data" when there is none.
    static std::string State(SQLSMALLINT type, SQLHANDLE h) {
        SQLCHAR state[6] = "";
        SQLCHAR text[512] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len) == SQL_NO_DATA) return "no data";
        return reinterpret_cast<char *>(state);
    }
    std::string StmtState(SQLHSTMT h) const { return State(SQL_HANDLE_STMT, h); }

    // What the statement pretends to have been through: a prepare, and an execute.
    static void Prepared(SQLHSTMT h, bool executed = false) {
        auto *s = Stmt(h);
        s->flags |= ifx::odbc::kStmtPrepared;
        if (executed) s->flags |= ifx::odbc::kStmtExecuted;
        s->state = 2;
    }

    scripted::Agent agent;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLHSTMT stmt2 = SQL_NULL_HSTMT;
};
