// Shared set-up of the agent tests: fresh HOME and data directory, an embedded server with a
// database of each kind, the agent's own operation table, and captured log lines.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "drv_inf/agent_op_table.h"
#include "esql/esql_control.h"
#include "util/log.h"

namespace agent_test {

inline std::vector<std::string> &CapturedLog() {
    static std::vector<std::string> lines;
    return lines;
}

inline void CaptureEmit(log_sink *, int, const char *text) { CapturedLog().emplace_back(text); }

inline int CountLog(const std::string &needle) {
    int n = 0;
    for (const std::string &l : CapturedLog())
        if (l.find(needle) != std::string::npos) ++n;
    return n;
}

// Lines of the embedded server's call log that contain needle.
inline std::vector<std::string> ServerLog(const std::string &needle = "") {
    std::vector<std::string> out;
    char buf[1024];
    for (int i = 0; i < esqlctl_log_count(); ++i) {
        esqlctl_log_line(i, buf, sizeof buf);
        if (needle.empty() || strstr(buf, needle.c_str())) out.emplace_back(buf);
    }
    return out;
}

class AgentTest : public ::testing::Test {
protected:
    const AgentOps *ops = &InfOpTable;
    AgentHandle server = 0;
    std::filesystem::path root;

    void SetUp() override {
        char tmpl[] = "/tmp/agent-core-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        std::filesystem::create_directories(root / "home");
        std::filesystem::create_directories(root / "data");
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("IFX_EMBED_DATA", (root / "data").c_str(), 1);
        unsetenv("INFORMIXSERVER");
        unsetenv("XDG_DATA_HOME");
        ASSERT_EQ(esqlctl_create_server("srv1", 1), 0);
        ASSERT_EQ(esqlctl_create_database("srv1", "logdb", ESQLCTL_DB_LOG), 0);
        ASSERT_EQ(esqlctl_create_database("srv1", "nolog", ESQLCTL_DB_NOLOG), 0);
        ASSERT_EQ(esqlctl_create_database("srv1", "ansidb", ESQLCTL_DB_ANSI), 0);
        ASSERT_EQ(esqlctl_create_database("srv1", "other", ESQLCTL_DB_LOG), 0);
        esqlctl_log_enable(1);
        esqlctl_log_clear();
        CapturedLog().clear();
        sink_ = log_sink_new_callbacks(CaptureEmit, nullptr, LL_DEBUG, 0xFFFFFFFFu, 0);
        ASSERT_EQ(AgentCall<&AgentOps::DRV_AllocServer>(ops, &record_, &server), 0);
    }

    void TearDown() override {
        // Whatever a failed expectation left open.
        for (AgentHandle k : cursors_) AgentCall<&AgentOps::DRV_EndCursor>(ops, k);
        for (AgentHandle c : connections_) AgentCall<&AgentOps::DRV_EndConnect>(ops, c);
        if (server) AgentCall<&AgentOps::DRV_FreeServer>(ops, server);
        if (sink_) {
            log_sink_close(sink_);
            free(sink_);
        }
        esqlctl_reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // Connects to the database path with optional connect-option words; 0 and the handle.
    int32_t Connect(const char *dbpath, AgentHandle *conn, const char *options = nullptr,
                    const char *connectionText = nullptr, const char *user = "", int32_t readOnly = 0) {
        ConnectInfo ci{};
        ci.databasePath = dbpath;
        ci.connectOptions = options;
        ci.connectionText = connectionText;
        ci.userName = user;
        ci.password = "";
        ci.readOnly = readOnly;
        const int32_t rc = AgentCall<&AgentOps::DRV_Connect>(ops, server, &ci, conn);
        if (rc == 0) connections_.push_back(*conn);
        return rc;
    }

    int32_t AllocCursor(AgentHandle conn, AgentHandle *cursor) {
        const int32_t rc = AgentCall<&AgentOps::DRV_AllocCursor>(ops, conn, cursor);
        if (rc == 0) cursors_.push_back(*cursor);
        return rc;
    }

    AgentHandle MustConnect(const char *dbpath, const char *options = nullptr, const char *text = nullptr) {
        AgentHandle c = 0;
        EXPECT_EQ(Connect(dbpath, &c, options, text), 0) << dbpath;
        return c;
    }

    int32_t GetInt(AgentHandle h, InfoCode code, int32_t *value) {
        int16_t len = 0;
        *value = -12345;
        return AgentCall<&AgentOps::DRV_GetInfo>(ops, h, code, value, 4, &len);
    }

    int32_t Int(AgentHandle h, InfoCode code) {
        int32_t v = 0;
        EXPECT_EQ(GetInt(h, code, &v), 0) << std::hex << code;
        return v;
    }

    std::string Text(AgentHandle h, InfoCode code) {
        char buf[256] = "?";
        int16_t len = 0;
        EXPECT_EQ(AgentCall<&AgentOps::DRV_GetInfo>(ops, h, code, buf, static_cast<int32_t>(sizeof buf), &len), 0)
            << std::hex << code;
        return buf;
    }

    int32_t SetInt(AgentHandle h, InfoCode code, int32_t v) {
        return AgentCall<&AgentOps::DRV_SetInfo>(ops, h, code, &v);
    }

    std::vector<std::string> Messages(AgentHandle h, int32_t *native = nullptr) {
        AgentMessageList list{};
        EXPECT_EQ(AgentCall<&AgentOps::DRV_GetMessages>(ops, h, &list), 0);
        std::vector<std::string> out;
        for (int32_t i = 0; i < list.count; ++i) {
            out.emplace_back(list.texts[i] ? list.texts[i] : "");
            free(list.texts[i]);
        }
        free(list.texts);
        if (native) *native = list.nativeCode;
        return out;
    }

    void MakeReady() {
        char name[32];
        int16_t len = 0;
        ASSERT_EQ(AgentCall<&AgentOps::DRV_GetInfo>(ops, server, Info::kAgentName, name, 32, &len), 0);
        ASSERT_STREQ(name, "informix9");
    }

private:
    AllocServerRecord record_{};
    log_sink *sink_ = nullptr;
    std::vector<AgentHandle> connections_, cursors_;
};

}  // namespace agent_test
