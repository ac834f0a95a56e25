// The cursor emulation a prepare settles on, by statement and cursor type: kept, demoted to a
// static read-only cursor (the application reads 01S02 from its changed options), or refused;
// and the static engine over a materialised result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scrs/key_columns.h"
#include "scrs/keyset_object.h"
#include "scrs/library_fixture.h"
#include "scrs/saved_connections.h"
#include "scrs/table_metadata.h"
#include "seam/column_attrs.h"
#include "util/hash_table.h"

namespace library_test {
namespace {

class CursorChoiceTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        if (HasFatalFailure()) return;
        // Dynamic cursors once the connection's capabilities were read, as the ODBC layer does.
        ASSERT_EQ(Int(conn, Info::kCapDynMixCursors), 1);
        MustRun(conn, {"create table keyed (id integer primary key, name varchar(20))",
                       "create table other (id integer primary key, ref integer)",
                       "create table bare (v integer, w varchar(10))",
                       "create table uniq (a integer not null, b char(4) not null, c integer)",
                       "create unique index uniq_ab on uniq (a, b)",
                       "create table my_t (x integer primary key)",
                       "create table myXt (y integer)",
                       "insert into keyed values (1, 'one')", "insert into keyed values (2, 'two')",
                       "insert into bare values (1, 'a')", "create table made (k integer)",
                       "create procedure addrow(k int)\n  insert into made values (k);\nend procedure"});
    }

    struct Outcome {
        int32_t rc;
        int32_t type;
        int32_t concurrency;
    };

    Outcome Prepared(int32_t type, int32_t concurrency, const char *sql) {
        const AgentHandle k = TypedCursor(type, concurrency);
        Outcome o{Prepare(k, sql), 0, 0};
        o.type = CursorType(k);
        o.concurrency = Concurrency(k);
        return o;
    }
};

TEST_F(CursorChoiceTest, APrepareKeepsDemotesOrRefusesByStatementAndCursor) {
    struct Case {
        const char *sql;
        int32_t type, concurrency;
        Outcome expected;
    };
    const Case cases[] = {
        // Other statements and call escapes become static and read-only.
        {"create table made2 (x integer)", SCK_Keyset, 4, {0, SCK_Static, 1}},
        {"{call addrow(1)}", SCK_Dynamic, 1, {0, SCK_Static, 1}},
        // Data changes keep the cursor.
        {"insert into keyed values (3, 'three')", SCK_Keyset, 4, {0, SCK_Keyset, 4}},
        {"update keyed set name = 'x' where id = 1", SCK_Dynamic, 1, {0, SCK_Dynamic, 1}},
        // SELECT refusals.
        {"select k.id from {oj keyed k left outer join other o on k.id = o.ref}", SCK_Keyset, 1, {153, SCK_Keyset, 1}},
        {"select k.id from keyed k left outer join other o on k.id = o.ref", SCK_Dynamic, 1, {153, SCK_Dynamic, 1}},
        {"select name from keyed group by name", SCK_Keyset, 1, {88, SCK_Keyset, 1}},
        {"select id from keyed union select id from other", SCK_Keyset, 1, {89, SCK_Keyset, 1}},
        {"select id, name || 'x' from keyed order by 2", SCK_Static, 1, {99, SCK_Static, 1}},
        {"select * from nosuch", SCK_Keyset, 1, {10, SCK_Keyset, 1}},
        // A set function: one row, which no keyset can address.
        {"select count(*) from keyed", SCK_Keyset, 1, {0, SCK_Static, 1}},
        // Keys: primary key, unique index, none.
        {"select name from keyed", SCK_Keyset, 4, {0, SCK_Keyset, 4}},
        {"select c from uniq", SCK_Dynamic, 1, {0, SCK_Dynamic, 1}},
        {"select v from bare", SCK_Keyset, 1, {0, SCK_Static, 1}},
        {"select v from bare", SCK_Static, 4, {0, SCK_Static, 1}},
        {"select v from bare", SCK_Static, 1, {0, SCK_Static, 1}},
        // The outer join is kept on a static cursor, the GROUP BY too.
        {"select k.id from keyed k left outer join other o on k.id = o.ref", SCK_Static, 1, {0, SCK_Static, 1}},
        {"select name from keyed group by name", SCK_Static, 4, {0, SCK_Static, 4}},
        // A pattern character in a name matches only itself.
        {"select x from my_t", SCK_Keyset, 1, {0, SCK_Keyset, 1}},
        // A SELECT the analyser cannot read but the server can describe: static and read-only.
        {"select first 1 id from keyed", SCK_Keyset, 4, {0, SCK_Static, 1}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.sql);
        const Outcome o = Prepared(tc.type, tc.concurrency, tc.sql);
        EXPECT_EQ(o.rc, tc.expected.rc);
        EXPECT_EQ(o.type, tc.expected.type);
        EXPECT_EQ(o.concurrency, tc.expected.concurrency);
    }
}

TEST_F(CursorChoiceTest, AForwardOnlyCursorIsNotAnalysed) {
    const AgentHandle k = NewCursor(conn);
    ASSERT_EQ(Prepare(k, "select name from keyed group by name"), 0);
    EXPECT_EQ(Scroll(k)->workCursor, 0u);
    EXPECT_FALSE(Scroll(k)->flags & SCF_Analysed);
}

TEST_F(CursorChoiceTest, ApplicationMarkersThatLeaveNoRoomForAKeySetDemote) {
    std::string sql = "select name from keyed where id in (?";
    for (int i = 1; i < 255; ++i) sql += ", ?";
    sql += ")";
    const Outcome o = Prepared(SCK_Keyset, 1, sql.c_str());
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.type, SCK_Static);
}

TEST_F(CursorChoiceTest, KeyColumnsAreCachedByTablesWithSeparatedNames) {
    const AgentHandle k = TypedCursor(SCK_Keyset);
    ASSERT_EQ(Prepare(k, "select a, c from uniq"), 0);
    const ElemArray *keys = Scroll(k)->keyset->keyColumns;
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->count, 2);
    EXPECT_STREQ(elem_array_get<ColumnDescriptor>(keys, 0).columnName, "a");
    EXPECT_STREQ(elem_array_get<ColumnDescriptor>(keys, 1).columnName, "b");
    EXPECT_EQ(elem_array_get<ColumnDescriptor>(keys, 1).sqlType, 1);  // CHAR, from the columns catalog
    EXPECT_EQ(scs_p_KeyColumnCache(conn)->entry_count, 1);
    // Other correlation names share the entry.
    const AgentHandle k2 = TypedCursor(SCK_Keyset);
    ASSERT_EQ(Prepare(k2, "select u.c from uniq u"), 0);
    EXPECT_EQ(scs_p_KeyColumnCache(conn)->entry_count, 1);
    // Names that join into the same text stay apart.
    TableRef ab{nullptr, const_cast<char *>("ab"), const_cast<char *>("c"), nullptr};
    TableRef a{nullptr, const_cast<char *>("a"), const_cast<char *>("bc"), nullptr};
    ElemArray one{1, 1, &ab, sizeof(TableRef)}, two{1, 1, &a, sizeof(TableRef)};
    uint8_t d1[16], d2[16];
    KS_TablesDigest(&one, d1);
    KS_TablesDigest(&two, d2);
    EXPECT_NE(memcmp(d1, d2, 16), 0);
}

TEST_F(CursorChoiceTest, AStaticCursorServesEveryStartRow) {
    for (int i = 3; i <= 12; ++i) MustRun(conn, {("insert into keyed values (" + std::to_string(i) + ", 'n')").c_str()});
    const AgentHandle k = TypedCursor(SCK_Static);
    ASSERT_EQ(SetInt(k, Info::kCursorOptionBase + 9, 5), 0);
    ASSERT_EQ(Run(k, "select id from keyed order by id"), 0);
    EXPECT_EQ(Scroll(k)->rowCount, 12);
    struct Case {
        int32_t start;
        int32_t rc;
        std::vector<std::string> ids;
    };
    const Case cases[] = {{11, 0, {"11", "12"}}, {-2, 0, {"11", "12"}}, {0, 0, {"8", "9", "10", "11", "12"}},
                          {1, 0, {"1", "2", "3", "4", "5"}}, {13, 86, {}}, {-13, 85, {}}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.start);
        RowStatusBlock *block = nullptr;
        uint32_t fetched = 0;
        int32_t rowCount = 0;
        EXPECT_EQ(AgentCall<&AgentOps::DRV_FetchRowset>(ops, k, &block, tc.start, &fetched, &rowCount), tc.rc);
        if (tc.rc != 0) {
            EXPECT_EQ(block, nullptr);
            continue;
        }
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(Column(*block->rows, 0), tc.ids);
        for (int32_t i = 0; i < 5; ++i)
            EXPECT_EQ(block->statuses[i], i < static_cast<int32_t>(tc.ids.size()) ? kRowSuccess : kRowNoRow) << i;
        EXPECT_EQ(rowCount, 12);
        RowStatusBlockFree(&block);
    }
}

// With base-column information asked for, the column attributes of a forward-only SELECT name
// each column's base table and tell key columns and expressions apart; without it they are the
// agent's alone.
TEST_F(CursorChoiceTest, WithBaseColumnInfoColumnsKnowTheirTableKeyAndExpressions) {
    struct Attrs {
        std::vector<std::string> tables;
        std::vector<int32_t> key, expression;  // per column, -1 when the column has no entry
    };
    auto attrs = [&](int32_t baseColumnInfo) {
        const AgentHandle k = TypedCursor(0);
        EXPECT_EQ(SetInt(k, Info::kCursorOptionBase + 1052, baseColumnInfo), 0);
        EXPECT_EQ(Prepare(k, "select name, id, id + 1 from keyed"), 0);
        uint16_t n = 0;
        uint32_t count = 0;
        ColumnInfo *cols = nullptr;
        ColumnAttrValue *list = nullptr;
        EXPECT_EQ(AgentCall<&AgentOps::DRV_ColAttributes>(ops, k, &n, &count, &cols, &list), 0);
        Attrs a{std::vector<std::string>(n), std::vector<int32_t>(n, -1), std::vector<int32_t>(n, -1)};
        for (uint16_t i = 0; i < n; ++i) a.tables[i] = cols[i].tableName ? cols[i].tableName : "";
        for (uint32_t i = 0; i < count; ++i) {
            const ColumnAttrValue &v = list[i];
            if (v.column == 0 || v.column > n) continue;
            if (v.attribute == 1053) a.key[v.column - 1] = v.value.integer;
            if (v.attribute == 1055) a.expression[v.column - 1] = v.value.integer;
        }
        for (uint32_t i = 0; i < count; ++i) ColumnAttrValueClear(&list[i]);
        free(list);
        ColumnInfoFree(cols, n);
        return a;
    };
    // Values equal to every column's default (0) are not listed.
    const Attrs base = attrs(1);
    EXPECT_EQ(base.tables, (std::vector<std::string>{"keyed", "keyed", ""}));
    EXPECT_EQ(base.key, (std::vector<int32_t>{-1, 1, -1}));
    EXPECT_EQ(base.expression, (std::vector<int32_t>{-1, -1, 1}));
    const Attrs plain = attrs(0);
    EXPECT_EQ(plain.key, (std::vector<int32_t>{-1, -1, -1}));
    EXPECT_EQ(plain.expression, (std::vector<int32_t>{-1, -1, -1}));
}

}  // namespace
}  // namespace library_test
