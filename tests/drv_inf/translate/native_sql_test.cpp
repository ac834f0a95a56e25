// DRV_NativeSql through the agent's operation table, on a live agent connection.
#include <cstring>
#include <string>

#include "drv_inf/core/agent_fixture.h"

namespace agent_test {
namespace {

TEST_F(AgentTest, NativeSqlCopiesTheTranslationAndReportsCuts) {
  const AgentHandle conn = MustConnect("logdb@srv1");
  const char *sql = "{fn ucase(abcdefghijkl)}";
  const std::string full = " upper(abcdefghijkl)";  // 20 bytes
  struct Row {
    int32_t size;
    int32_t rc;
    const char *copied;
  };
  const Row rows[] = {
      {100, 0, " upper(abcdefghijkl)"},
      {21, 0, " upper(abcdefghijkl)"},
      {20, 109, " upper(abcdefghijkl"},
      {10, 109, " upper(ab"},
      {1, 109, ""},
  };
  for (const Row &r : rows) {
    char buf[128];
    std::memset(buf, '#', sizeof buf);
    int16_t len = -1;
    EXPECT_EQ(AgentCall<&AgentOps::DRV_NativeSql>(ops, conn, sql, buf, r.size, &len), r.rc) << r.size;
    EXPECT_EQ(len, static_cast<int16_t>(full.size())) << r.size;
    EXPECT_STREQ(buf, r.copied) << r.size;
    EXPECT_EQ(buf[std::strlen(r.copied) + 1], '#') << "nothing written past the terminator";
  }
  // No buffer: the length only. A zero size writes nothing and counts as cut.
  int16_t len = -1;
  EXPECT_EQ(AgentCall<&AgentOps::DRV_NativeSql>(ops, conn, sql, nullptr, 0, &len), 0);
  EXPECT_EQ(len, 20);
  char untouched[4] = "xyz";
  EXPECT_EQ(AgentCall<&AgentOps::DRV_NativeSql>(ops, conn, sql, untouched, 0, nullptr), 109);
  EXPECT_STREQ(untouched, "xyz");
  EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, conn), 0);
}

TEST_F(AgentTest, NativeSqlFailuresWriteAZeroLength) {
  const AgentHandle conn = MustConnect("logdb@srv1");
  struct Row {
    AgentHandle handle;
    const char *sql;
    int32_t rc;
  };
  const Row rows[] = {
      {conn + 1, "select a from t", 21},  // no such connection
      {server, "select a from t", 21},    // a server handle is no connection
      {conn, "SELECT 1", 68},             // a query without FROM
      {conn, "{fn ucase(a)", 123},        // a clause left open
  };
  for (const Row &r : rows) {
    char buf[32] = "unchanged";
    int16_t len = 99;
    EXPECT_EQ(AgentCall<&AgentOps::DRV_NativeSql>(ops, r.handle, r.sql, buf, 32, &len), r.rc) << r.sql;
    EXPECT_EQ(len, 0) << r.sql;
    EXPECT_STREQ(buf, "unchanged") << r.sql;
  }
  EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, conn), 0);
}

}  // namespace
}  // namespace agent_test
