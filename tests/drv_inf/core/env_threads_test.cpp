// The agent environment taken and given back on several threads at once: every caller gets a
// handle that stays valid until its own DRV_FreeServer.
#include <atomic>
#include <thread>

#include "agent_fixture.h"

namespace agent_test {
namespace {

TEST_F(AgentTest, ServerHandlesTakenAndGivenBackOnTwoThreadsStayValid) {
    // Start from no environment, so that the count keeps falling to 0 and rising again.
    ASSERT_EQ(AgentCall<&AgentOps::DRV_FreeServer>(ops, server), 0);
    server = 0;
    std::atomic<int> failures{0};
    auto cycle = [&] {
        for (int i = 0; i < 2000; ++i) {
            AllocServerRecord rec{};
            AgentHandle h = 0;
            if (AgentCall<&AgentOps::DRV_AllocServer>(ops, &rec, &h) != 0 || h == 0) {
                ++failures;
                continue;
            }
            AgentMessageList list{};
            if (AgentCall<&AgentOps::DRV_GetMessages>(ops, h, &list) != 0 || list.count != 0) ++failures;
            if (AgentCall<&AgentOps::DRV_FreeServer>(ops, h) != 0) ++failures;
        }
    };
    std::thread a(cycle), b(cycle);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace agent_test
