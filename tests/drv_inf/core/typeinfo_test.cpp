// Type information: which rows DRV_DDTypeInfo answers and how DRV_Fetch delivers them.
// Built for both widths.
#include "agent_fixture.h"

namespace agent_test {
namespace {

// Open prepares one connection and one cursor, and Fetch then runs a type query on that cursor and
// collects its rows. Fetch works on the cursor member, so Open must have succeeded first.
class TypeInfoTest : public AgentTest {
protected:
    AgentHandle conn = 0, cursor = 0;

    // The order of the steps counts: the server kind is learnt at connect, the agent must be ready
    // before a cursor is allocated, and the ODBC version is set before the query that depends on
    // it.
    void Open(bool online, int32_t odbcVersion, const char *text = nullptr) {
        esqlctl_set_switch(ESQLCTL_SW_NOT_ONLINE, online ? 0 : 1);
        MakeReady();
        conn = MustConnect("logdb@srv1", nullptr, text);
        ASSERT_EQ(SetInt(conn, Info::kSetOdbcVersion, odbcVersion), 0);
        ASSERT_EQ(AllocCursor(conn, &cursor), 0);
    }

    // DATA_TYPE of every row, fetched n rows at a time; the batch sizes go to batches.
    std::vector<int> Fetch(int16_t sqlType, uint16_t n, std::vector<uint32_t> *batches = nullptr,
                           std::vector<std::string> *names = nullptr, std::vector<int16_t> *sqlDataInd = nullptr) {
        EXPECT_EQ(AgentCall<&AgentOps::DRV_DDTypeInfo>(ops, cursor, sqlType), 0);
        std::vector<int> types;
        // Bounds the loop in case the cursor never reports its end. Seventeen rows fetched five at
        // a time need four filled batches and one empty one, well below 30.
        for (int guard = 0; guard < 30; ++guard) {
            Dataset ds{};
            EXPECT_EQ(AgentCall<&AgentOps::DRV_Fetch>(ops, cursor, n, &ds), 0);
            const uint32_t rows = ds.rowsFilled;
            // Recorded before the loop can end, so the closing empty batch appears in the list as
            // 0.
            if (batches) batches->push_back(rows);
            for (uint32_t r = 0; r < rows; ++r) {
                EXPECT_EQ(ds.columnCount, 19);
                int16_t t;
                // The cell is raw bytes, so the value is copied out rather than read through an
                // int16_t pointer that might be misaligned.
                memcpy(&t, DatasetCell(&ds, 1, r), sizeof t);
                types.push_back(t);
                if (names) names->emplace_back(reinterpret_cast<const char *>(DatasetCell(&ds, 0, r)));
                // Columns count from 0, so 15 is SQL_DATA_TYPE. Its indicator is 0 when a value is
                // present and -1 when it is null.
                if (sqlDataInd) sqlDataInd->push_back(ds.columns[15].indicators[r]);
            }
            // Names and numbers have been copied by now; the cells must not be used after this,
            // and the next pass starts with an empty dataset.
            DatasetFree(&ds);
            if (rows == 0) break;
        }
        return types;
    }
};

TEST_F(TypeInfoTest, AllTypesOnAnOnlineServerForOdbc3) {
    Open(true, 3);
    std::vector<uint32_t> batches;
    std::vector<std::string> names;
    std::vector<int16_t> ind;
    const std::vector<int> types = Fetch(0, 5, &batches, &names, &ind);
    // Rows come in ascending order of type, and a type may have several: 3, 4 and 12 have two
    // each, which makes 17 rows.
    const std::vector<int> expected = {-4, -1, 1, 2, 3, 3, 4, 4, 5, 6, 7, 8, 12, 12, 91, 92, 93};
    EXPECT_EQ(types, expected);
    // 5 + 5 + 5 + 2 is 17; the short batch is not the end, which is reported by a further fetch
    // with no rows.
    EXPECT_EQ(batches, (std::vector<uint32_t>{5, 5, 5, 2, 0}));
    ASSERT_EQ(names.size(), expected.size());
    EXPECT_EQ(names[0], "BYTE");
    EXPECT_EQ(names[16], "DATETIME YEAR TO FRACTION(5)");
    for (int16_t i : ind) EXPECT_EQ(i, 0);  // SQL_DATA_TYPE is given to ODBC 3 applications
}

TEST_F(TypeInfoTest, AllTypesForOdbc2UseTheOldDateTypesAndLeaveTheOdbc3ColumnsNull) {
    Open(true, 2);
    std::vector<int16_t> ind;
    const std::vector<int> types = Fetch(0, 50, nullptr, nullptr, &ind);
    ASSERT_EQ(types.size(), 17u);
    // The last three rows carry 9, 10 and 11 where an ODBC 3 application gets 91, 92 and 93; the
    // number of rows is unchanged.
    EXPECT_EQ(std::vector<int>(types.end() - 3, types.end()), (std::vector<int>{9, 10, 11}));
    for (int16_t i : ind) EXPECT_EQ(i, -1);
}

TEST_F(TypeInfoTest, ServerThatIsNotOnlineHasNoLongOrVaryingTypes) {
    Open(false, 3);
    std::vector<std::string> names;
    const std::vector<int> types = Fetch(0, 100, nullptr, &names);
    // Four of the 17 rows are gone, -4, -1 and both of type 12, which leaves 13 and puts CHAR
    // first.
    EXPECT_EQ(types, (std::vector<int>{1, 2, 3, 3, 4, 4, 5, 6, 7, 8, 91, 92, 93}));
    EXPECT_EQ(names[0], "CHAR");
}

TEST_F(TypeInfoTest, WideConnectionAddsTheNationalTypesInTheUnicodeBuild) {
    const char marked[] = {'W', 0x7F, 0x01, 0x01, 0};
    Open(true, 3, marked);
    std::vector<std::string> names;
    const std::vector<int> types = Fetch(0, 100, nullptr, &names);
#if IFX_WIDE
    // Three national rows come in and the row of type -1 goes, so 17 + 3 - 1 gives 19. TEXT must
    // still be listed once.
    ASSERT_EQ(types.size(), 19u);
    EXPECT_EQ(std::vector<int>(types.begin(), types.begin() + 5), (std::vector<int>{-10, -9, -8, -4, 1}));
    EXPECT_EQ(std::count(names.begin(), names.end(), "TEXT"), 1);
#else
    // The narrow build does not act on the mark, so the rows are those of a plain connection.
    EXPECT_EQ(types.size(), 17u);
    EXPECT_EQ(types[0], -4);
#endif
}

struct OneType {
    bool online;
    int16_t sqlType;
    std::vector<std::string> names;
};

TEST_F(TypeInfoTest, OneTypeChoosesItsRows) {
    // A single type is looked up more loosely than the full list. Type 12 on a server that is not
    // OnLine gives CHAR in place of VARCHAR, -5 gives DECIMAL, and the old date type 9 gives DATE.
    // Type 99 matches nothing: the call succeeds and the first fetch is empty.
    const OneType cases[] = {
        {true, 12, {"VARCHAR", "LVARCHAR"}}, {false, 12, {"CHAR", "LVARCHAR"}}, {true, -9, {"NVARCHAR", "LVARCHAR"}},
        {false, -9, {"NCHAR", "LVARCHAR"}},  {true, -5, {"DECIMAL"}},           {true, 9, {"DATE"}},
        {true, 99, {}},                      {true, -3, {"BYTE"}},
    };
    Open(true, 3);
    for (const OneType &tc : cases) {
        SCOPED_TRACE(tc.sqlType);
        esqlctl_set_switch(ESQLCTL_SW_NOT_ONLINE, tc.online ? 0 : 1);
        // OnLine is learnt at connect: use a connection made under the switch.
        AgentHandle c = MustConnect("logdb@srv1");
        AgentHandle k = 0;
        ASSERT_EQ(AllocCursor(c, &k), 0);
        // Fetch reads the cursor member, so the cursor of this case is put there for the call. The
        // second swap returns the one made by Open and leaves this case's cursor in k to be ended.
        std::swap(cursor, k);
        std::vector<std::string> names;
        Fetch(tc.sqlType, 10, nullptr, &names);
        EXPECT_EQ(names, tc.names);
        std::swap(cursor, k);
        EXPECT_EQ(AgentCall<&AgentOps::DRV_EndCursor>(ops, k), 0);
        EXPECT_EQ(AgentCall<&AgentOps::DRV_EndConnect>(ops, c), 0);
    }
    // The query needs a cursor; a valid connection handle is refused with 21.
    EXPECT_EQ(AgentCall<&AgentOps::DRV_DDTypeInfo>(ops, conn, 0), 21);
}

}  // namespace
}  // namespace agent_test
