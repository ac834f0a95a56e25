// Shared set-up of the cursor library's tests: the agent and the embedded server of the agent's
// statement tests, reached through the binding the driver's start-up builds, so that every call
// passes through the cursor library installed over the agent's table.
#pragma once

#include "drv_inf/stmt/stmt_fixture.h"
#include "scrs/cursor_library.h"

namespace library_test {

class LibraryTest : public agent_test::StmtTest {
protected:
    AgentBinding binding{};

    void SetUp() override {
        ASSERT_EQ(INF_GetBinding(&binding), 0);
        ops = binding.ops;
        StmtTest::SetUp();
    }

    static ScrollCursor *Scroll(AgentHandle k) { return scs_p_Cursor(k); }

    // A cursor of the given type and concurrency (set through the library's set-info).
    AgentHandle TypedCursor(int32_t type, int32_t concurrency = 1) {
        const AgentHandle k = NewCursor(conn);
        SetInt(k, Info::kCursorOptionBase + 6, type);
        SetInt(k, Info::kCursorOptionBase + 7, concurrency);
        return k;
    }
    int32_t CursorType(AgentHandle k) { return Int(k, Info::kCursorOptionBase + 6); }
    int32_t Concurrency(AgentHandle k) { return Int(k, Info::kCursorOptionBase + 7); }
};

}  // namespace library_test
