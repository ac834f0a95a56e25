// The agent's operation table and binding: slot census, the entry function, GetOpTable,
// the one slot-call helper and the InfoCode layout.
#include "drv_inf/agent_op_table.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Slots the agent leaves to the cursor library (all but 50, which stays empty everywhere).
const std::set<unsigned> kAgentEmpty = {36, 37, 41, 42, 44, 45, 46, 47, 48, 49, 50, 52, 54, 65};

// Each slot is checked against the list of empty ones, so a failure names the slot that changed.
// The total catches what that loop would accept: a new slot at the end of the table, filled and
// not listed, raises the count to 53.
TEST(AgentOps, AgentTableFillsFiftyTwoSlots) {
  unsigned filled = 0;
  for (unsigned s = 0; s < kAgentOpsSlots; ++s) {
    EXPECT_EQ(AgentOpsSlotFilled(&InfOpTable, s), kAgentEmpty.count(s) == 0) << "slot " << s << " "
                                                                              << AgentOpsSlotName(s);
    filled += AgentOpsSlotFilled(&InfOpTable, s);
  }
  EXPECT_EQ(filled, 52u);
  // An index equal to the slot count is one past the last slot. It must answer false here, and an
  // empty name below, instead of reading beyond the table.
  EXPECT_FALSE(AgentOpsSlotFilled(&InfOpTable, kAgentOpsSlots));
  EXPECT_STREQ(AgentOpsSlotName(19), "DRV_Fetch");
  EXPECT_STREQ(AgentOpsSlotName(23), "GetOpTable");
  EXPECT_STREQ(AgentOpsSlotName(kAgentOpsSlots), "");
}

// The census sees only whether a slot is filled. Comparing addresses also catches two operations
// of the same signature placed in each other's slots.
TEST(AgentOps, SlotsHoldTheAgentsOperations) {
  EXPECT_EQ(InfOpTable.DRV_GetInfo, &INF_GetInfo);
  EXPECT_EQ(InfOpTable.DRV_AllocServer, &INF_AllocServer);
  EXPECT_EQ(InfOpTable.DRV_Fetch, &Fetch);
  EXPECT_EQ(InfOpTable.GetOpTable, &INF_GetOpTable);
  EXPECT_EQ(InfOpTable.DRV_DDTypeInfo, &INF_DDTypeInfo);
  EXPECT_EQ(InfOpTable.DRV_ParamData, &INF_ParamData);
  EXPECT_EQ(InfOpTable.DRV_PutData, &INF_PutData);
  EXPECT_EQ(InfOpTable.DRV_Execute2, &INF_Execute2);
  EXPECT_EQ(InfOpTable.DRV_ColAttributes, &INF_ColAttributes);
  EXPECT_EQ(InfOpTable.DRV_XaClose, &INF_XaClose);
  EXPECT_EQ(InfOpTable.DRV_XaStart, &INF_XaStart);
}

TEST(AgentOps, GetBindingTwiceLeavesTheBindingAsItWas) {
  AgentBinding b{0, nullptr};
  ASSERT_EQ(INF_GetBinding(&b), 0);
  EXPECT_EQ(b.flags, kBindingThreadSafe);
  ASSERT_NE(b.ops, nullptr);
  const AgentOps *top = b.ops;
  // The top table keeps every operation the agent offers.
  for (unsigned s = 0; s < kAgentOpsSlots; ++s) {
    // Checked in one direction only: the top table may fill slots that the agent leaves empty, but
    // it may not lose one that the agent fills.
    if (kAgentEmpty.count(s) == 0) {
      EXPECT_TRUE(AgentOpsSlotFilled(top, s)) << "slot " << s;
    }
  }
  EXPECT_FALSE(AgentOpsSlotFilled(top, 50));
  ASSERT_EQ(INF_GetBinding(&b), 0);
  EXPECT_EQ(b.flags, kBindingThreadSafe);
  // The same pointer is required, so a repeated call may neither build another table nor put a
  // further layer over the first.
  EXPECT_EQ(b.ops, top);
  // A second binding gets the same top table.
  AgentBinding other{7, nullptr};
  ASSERT_EQ(INF_GetBinding(&other), 0);
  EXPECT_EQ(other.flags, kBindingThreadSafe);
  EXPECT_EQ(other.ops, top);
}

// The refusal must come before anything is written, so both fields are compared with their
// starting values.
TEST(AgentOps, WorkerInstallRefusesABindingWithoutFlags) {
  AgentBinding b{0, &InfOpTable};
  EXPECT_EQ(TP_Install(&b), AgentRc::kNotCapable);
  EXPECT_EQ(b.ops, &InfOpTable);
  EXPECT_EQ(b.flags, 0);
}

// Sets up the global connection table with one live handle and destroys it at scope end, so only
// one of these may exist at a time. The record serves just as an address to register; its content
// is never read.
struct ConnectionTable {
  int record = 0;
  AgentHandle id = 0;
  ConnectionTable() {
    EXPECT_EQ(HandleTableInit(&InfConnectionTable, kTagAgentConnection), 0);
    EXPECT_EQ(HandleTableEnableLock(&InfConnectionTable), 0);
    EXPECT_EQ(HandleAlloc(&InfConnectionTable, &id, &record), 0);
  }
  ~ConnectionTable() { HandleTableDestroy(&InfConnectionTable); }
};

TEST(AgentOps, GetOpTableAnswersTypeOneOnly) {
  ConnectionTable conns;
  // The -1 and the null are marks: a type 1 request must replace both, while the refused type 2
  // request below must leave them.
  OpTableRequest req{1, -1, nullptr};
  ASSERT_EQ(AgentCall<&AgentOps::GetOpTable>(&InfOpTable, conns.id, &req), 0);
  ASSERT_EQ(req.rowCount, 8);
  ASSERT_NE(req.rows, nullptr);
  struct Row { int32_t sqlType; uint32_t maxLength, mask; };
  const Row expected[8] = {{1, 32767, 0x002A31EC}, {5, 0, 0x002821EC}, {4, 0, 0x002821EC},
                           {7, 0, 0x002821EC},     {8, 0, 0x002821EC}, {9, 0, 0x00282200},
                           {11, 0, 0x00282800},    {-2, 65533, 0x002A3000}};
  // Rows are compared by position, so their order is part of the expected answer.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(req.rows[i].sqlType, expected[i].sqlType) << i;
    EXPECT_EQ(req.rows[i].maxLength, expected[i].maxLength) << i;
    EXPECT_EQ(req.rows[i].mask, expected[i].mask) << i;
  }
  OpTableRequest two{2, -1, nullptr};
  EXPECT_EQ(INF_GetOpTable(conns.id, &two), AgentRc::kNotCapable);
  EXPECT_EQ(two.rowCount, -1);
  EXPECT_EQ(two.rows, nullptr);
  EXPECT_EQ(INF_GetOpTable(conns.id, nullptr), AgentRc::kInvalidArgument);
  EXPECT_EQ(INF_GetOpTable(conns.id + 1, &req), AgentRc::kInvalidArgument);               // never handed out
  // Keeps the live handle's low 16 bits but puts the cursor tag above them, so a lookup that
  // ignored the tag would wrongly succeed.
  EXPECT_EQ(INF_GetOpTable((kTagAgentCursor << 16) | (conns.id & 0xFFFF), &req), AgentRc::kInvalidArgument);
  HandleRelease(&InfConnectionTable, conns.id);
  EXPECT_EQ(INF_GetOpTable(conns.id, &req), AgentRc::kInvalidArgument);  // stale
}

// A scripted table for the helper: one filled slot of each kind.
int32_t g_prepared = 0;
// Folds both arguments into one number, so the test can tell that cursor and text arrived; the 74
// shows that the result comes back unchanged.
int32_t FakePrepare(AgentHandle cursor, const char *sql) {
  g_prepared = static_cast<int32_t>(cursor) + (sql ? sql[0] : 0);
  return 74;
}
int FakeXaStart(AgentHandle, xid_t *, int rmid, long flags) { return rmid + static_cast<int>(flags); }

TEST(AgentOps, HelperCallsFilledSlotsAndAnswers43ForEmptyOnes) {
  // Value initialization leaves every slot null, so just the two set below can be called.
  AgentOps ops{};
  ops.DRV_Prepare = FakePrepare;
  ops.DRV_XaStart = FakeXaStart;
  EXPECT_EQ(AgentCall<&AgentOps::DRV_Prepare>(&ops, 3u, "A"), 74);
  EXPECT_EQ(g_prepared, 3 + 'A');
  EXPECT_EQ(AgentCall<&AgentOps::DRV_XaStart>(&ops, 1u, nullptr, 5, 2L), 7);
  EXPECT_EQ(AgentCall<&AgentOps::DRV_Execute>(&ops, 3u), AgentRc::kNotCapable);
  EXPECT_EQ(AgentCall<&AgentOps::DRV_XaEnd>(&ops, 1u, nullptr, 0, 0L), AgentRc::kNotCapable);
  // The cast gives the null pointer a table type, which a bare nullptr would not carry. A missing
  // table gets the same answer as an empty slot.
  EXPECT_EQ(AgentCall<&AgentOps::DRV_Prepare>(static_cast<const AgentOps *>(nullptr), 3u, "A"),
            AgentRc::kNotCapable);
  const AgentBinding binding{kBindingThreadSafe, &ops};
  EXPECT_EQ(AgentCall<&AgentOps::DRV_Prepare>(&binding, 4u, "B"), 74);
  // The sum is now 70, where the earlier call left 68, so a stale value cannot pass for this call.
  EXPECT_EQ(g_prepared, 4 + 'B');
  EXPECT_EQ(AgentCall<&AgentOps::DRV_FetchRowset>(&binding, 4u, nullptr, 1, nullptr, nullptr),
            AgentRc::kNotCapable);
}

TEST(AgentOps, InfoCodeFields) {
  struct Case { InfoCode code; uint32_t level, form, cls, item; };
  const Case cases[] = {
      {Info::kAgentName, 1, 1, 0x01, 0x0000},      {Info::kCurrentCatalog, 2, 1, 0x01, 0x000D},
      {Info::kCapabilityWord, 2, 2, 0x01, 0x0011}, {Info::kRowsAffected, 3, 2, 0x01, 0x0000},
      {Info::kCursorOptionBase + 6, 3, 2, 0x03, 6}, {Info::kConnGetInfoTextBase + 17, 2, 1, 0x04, 17},
      {Info::kConnOptionIntBase + Info::kOptIsolation, 2, 2, 0x03, 108},
  };
  for (const Case &k : cases) {
    EXPECT_EQ(Info::Level(k.code), k.level) << std::hex << k.code;
    EXPECT_EQ(Info::Form(k.code), k.form) << std::hex << k.code;
    EXPECT_EQ(Info::Class(k.code), k.cls) << std::hex << k.code;
    EXPECT_EQ(Info::Item(k.code), k.item) << std::hex << k.code;
    // Rebuilding the code from its four fields shows that they cover all of its bits: a stray bit
    // outside them would be lost here.
    EXPECT_EQ(Info::Make(k.level, k.form, k.cls, k.item), k.code);
  }
  // The capability word this agent answers: bits 0-5, 7, 8, 10, 12 and 13.
  const uint32_t word = Cap::kNeedBind | Cap::kMoreResults | Cap::kParamArrays | Cap::kScrollCursors |
                        Cap::kDynMixCursors | Cap::kV2DAE | Cap::kExecute2 | Cap::kAutocommitOn |
                        Cap::kExtendedColAttrs | (1u << 12) | Cap::kXa;
  // Bits 12 and 13 give 0x3000, bits 8 and 10 give 0x500, bit 7 and bits 0-5 give 0xBF. Equality
  // also fails when two names share a bit or one sets a bit too many.
  EXPECT_EQ(word, 0x35BFu);
}

}  // namespace
