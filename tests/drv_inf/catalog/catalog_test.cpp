// The agent's catalog operations on the embedded server: one table of requests and the rows
// they give, then what depends on the server kind and the connection's width, the expanded
// texts, and failures.
#include <functional>

#include "catalog_fixture.h"

using namespace catalog_test;

namespace {

using Lines = std::vector<std::string>;
using Op = std::function<int32_t(CatalogTest *, AgentHandle)>;

template <auto Slot>
Op Call(Request r) {
    return [r](CatalogTest *t, AgentHandle k) { return t->template Catalog<Slot>(k, r); };
}

const char *const kSystemTables[] = {"syschecks",     "syscolauth",    "syscolumns",   "sysconstraints",
                                     "sysdefaults",   "sysindexes",    "sysprocauth",  "sysprocbody",
                                     "sysprocedures", "sysreferences", "systabauth",   "systables",
                                     "sysusers",      "sysviews"};

Lines SystemTables() {
    Lines out;
    for (const char *t : kSystemTables) out.push_back(std::string("informix|") + t + "|SYSTEM TABLE");
    return out;
}

Lines Join(Lines a, const Lines &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Lines kUserTables = {"joe|owned|TABLE",     "root|dept|TABLE",     "root|emp|TABLE",   "root|emp_v|VIEW",
                           "root|emp_x|TABLE",    "root|empax|TABLE",    "root|five|TABLE",  "root|five_ref|TABLE",
                           "root|nine|TABLE",     "root|sysnotes|TABLE", "root|u2|TABLE"};

Lines Without(Lines rows, const std::string &gone) {
    Lines out;
    for (auto &r : rows)
        if (r.find(gone) == std::string::npos) out.push_back(r);
    return out;
}

}  // namespace

class CatalogOps : public CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        if (HasFatalFailure()) return;
        MakeSchema();
        MustRun(conn, {"grant update (dname) on dept to bob", "grant references on dept to carol"});
    }
};

// Each operation's rows (the columns named) for its arguments, on an OnLine server over a narrow
// connection, including the edge cases and the mended ones.
TEST_F(CatalogOps, EachRequestGivesItsRows) {
    struct Case {
        const char *what;
        Op op;
        std::vector<int> columns;  // empty: the whole row
        Lines rows;
    };
    const Lines allTables = Join(SystemTables(), kUserTables);
    const Case cases[] = {
        // Tables. No type list: tables and views, the system's included; a user's "sys" table too.
        {"tables, no type list", Call<&AgentOps::DRV_DDTables>({{"", "%", "%", ""}}), {1, 2, 3}, allTables},
        {"tables, whole rows", Call<&AgentOps::DRV_DDTables>({{"", "%", "emp", ""}}), {}, {"logdb|root|emp|TABLE|"}},
        {"tables and system tables", Call<&AgentOps::DRV_DDTables>({{"", "%", "%", "'TABLE','SYSTEM TABLE'"}}),
         {1, 2, 3}, Without(allTables, "VIEW")},
        {"views only, lower case", Call<&AgentOps::DRV_DDTables>({{"", "%", "%", "'view'"}}), {1, 2, 3},
         {"root|emp_v|VIEW"}},
        {"an unknown type", Call<&AgentOps::DRV_DDTables>({{"", "%", "emp", "'FOO'"}}), {}, {}},
        {"synonyms: none here", Call<&AgentOps::DRV_DDTables>({{"", "%", "%", "'SYNONYM'"}}), {}, {}},
        {"an owner in quotes", Call<&AgentOps::DRV_DDTables>({{"", "'joe'", "%", ""}}), {1, 2}, {"joe|owned"}},
        {"an escaped wildcard is compared with =", Call<&AgentOps::DRV_DDTables>({{"", "%", "emp\\_x", ""}}),
         {2}, {"emp_x"}},
        {"a wildcard is a LIKE pattern", Call<&AgentOps::DRV_DDTables>({{"", "%", "emp_%", ""}}), {2},
         {"emp_v", "emp_x", "empax"}},
        {"a user table beginning with sys", Call<&AgentOps::DRV_DDTables>({{"", "%", "sys%", "'TABLE'"}}),
         {1, 2, 3}, {"root|sysnotes|TABLE"}},
        {"schemas", Call<&AgentOps::DRV_DDTables>({{"", "%", "", ""}}), {},
         {"<null>|informix|<null>|<null>|<null>", "<null>|joe|<null>|<null>|<null>",
          "<null>|root|<null>|<null>|<null>"}},
        {"table types", Call<&AgentOps::DRV_DDTables>({{"", "", "", "%"}}), {3},
         {"SYNONYM", "SYSTEM TABLE", "TABLE", "VIEW"}},
        // Privileges: the table's and, for columns, the table grants on every column but where
        // their grantee holds a column grant of the same privilege.
        {"table privileges", Call<&AgentOps::DRV_DDTablePrivileges>({{"", "%", "dept"}}), {3, 4, 5, 6},
         {"root|root|ALTER|YES",   "root|public|DELETE|NO",  "root|root|DELETE|YES",  "root|public|INDEX|NO",
          "root|root|INDEX|YES",   "root|public|INSERT|NO",  "root|root|INSERT|YES",  "root|carol|REFERENCES|NO",
          "root|root|REFERENCES|YES", "root|public|SELECT|NO", "root|root|SELECT|YES", "root|public|UPDATE|NO",
          "root|root|UPDATE|YES"}},
        {"column privileges", Call<&AgentOps::DRV_DDColumnPrivileges>({{"", "%", "dept", "dname"}}), {},
         {"logdb|root|dept|dname|root|bob|UPDATE|NO",     "logdb|root|dept|dname|root|carol|REFERENCES|NO",
          "logdb|root|dept|dname|root|public|INSERT|NO",  "logdb|root|dept|dname|root|public|SELECT|NO",
          "logdb|root|dept|dname|root|public|UPDATE|NO",  "logdb|root|dept|dname|root|root|INSERT|YES",
          "logdb|root|dept|dname|root|root|REFERENCES|YES", "logdb|root|dept|dname|root|root|SELECT|YES",
          "logdb|root|dept|dname|root|root|UPDATE|YES"}},
        {"column privileges, a column pattern", Call<&AgentOps::DRV_DDColumnPrivileges>({{"", "%", "dept", "ds%"}}),
         {3, 5, 6}, {"dsub|carol|REFERENCES", "dsub|public|INSERT", "dsub|public|SELECT", "dsub|public|UPDATE",
                     "dsub|root|INSERT", "dsub|root|REFERENCES", "dsub|root|SELECT", "dsub|root|UPDATE"}},
        // Keys.
        {"primary keys", Call<&AgentOps::DRV_DDPrimaryKeys>({{"", "", "dept"}}), {},
         {"logdb|root|dept|dno|1|dept_pk", "logdb|root|dept|dsub|2|dept_pk"}},
        {"primary keys, an owner in quotes", Call<&AgentOps::DRV_DDPrimaryKeys>({{"", "'root'", "dept"}}), {3},
         {"dno", "dsub"}},
        {"primary keys, another owner", Call<&AgentOps::DRV_DDPrimaryKeys>({{"", "joe", "dept"}}), {}, {}},
        {"foreign keys to a table", Call<&AgentOps::DRV_DDForeignKeys>({{"", "", "dept", "", "", ""}}), {},
         {"logdb|root|dept|dno|logdb|root|emp|dno|1|<null>|<null>|emp_dept|dept_pk|7",
          "logdb|root|dept|dsub|logdb|root|emp|dsub|2|<null>|<null>|emp_dept|dept_pk|7"}},
        {"foreign keys of a table", Call<&AgentOps::DRV_DDForeignKeys>({{"", "", "", "", "", "emp"}}), {2, 3, 6, 7, 8},
         {"dept|dno|emp|dno|1", "dept|dsub|emp|dsub|2"}},
        {"a five-part foreign key: four parts", Call<&AgentOps::DRV_DDForeignKeys>({{"", "", "five", "", "", ""}}),
         {7, 8, 13}, {"r1|1|7", "r2|2|7", "r3|3|7", "r4|4|7"}},
        // Statistics: unique indexes first; a descending part is reported, and as D.
        {"statistics", Call<&AgentOps::DRV_DDStatistics>({{"", "", "emp"}, {SQL_INDEX_ALL, SQL_QUICK}}), {},
         {"logdb|root|emp|0|root|emp_key|3|1|ename|D|0|0|<null>|U",
          "logdb|root|emp|0|root|emp_key|3|2|eno|A|0|0|<null>|U",
          "logdb|root|emp|1|root|101_6|3|1|dno|A|0|0|<null>|D",
          "logdb|root|emp|1|root|101_6|3|2|dsub|A|0|0|<null>|D",
          "logdb|root|emp|1|root|emp_dno|3|1|dno|A|0|0|<null>|D"}},
        {"statistics, unique only", Call<&AgentOps::DRV_DDStatistics>({{"", "", "u2"}, {SQL_INDEX_UNIQUE, SQL_QUICK}}),
         {3, 5, 7, 8, 9}, {"0|u2_ab|1|a|A", "0|u2_ab|2|b|A", "0|u2_cd|1|c|A", "0|u2_cd|2|d|D"}},
        // Procedures.
        {"procedures", Call<&AgentOps::DRV_DDProcedures>({{"", "%", "%"}}), {},
         {"logdb|root|addemp|3|-1|-1|<null>|0", "logdb|root|noargs|0|-1|-1|<null>|0"}},
        {"procedures, a pattern", Call<&AgentOps::DRV_DDProcedures>({{"", "%", "no%"}}), {2}, {"noargs"}},
    };
    const AgentHandle k = NewCursor(conn);
    for (const Case &c : cases) {
        ASSERT_EQ(c.op(this, k), 0) << c.what;
        const Lines rows = AllRows(k);
        EXPECT_EQ(c.columns.empty() ? rows : Pick(rows, c.columns), c.rows) << c.what;
    }
}

// On a server that is not OnLine the catalog is NULL, primary keys have no name and there is no
// list of databases; on an OnLine one the catalog is the database's name.
TEST_F(CatalogOps, TheServerKindDecidesTheCatalogAndTheKeyParts) {
    esqlctl_set_switch(ESQLCTL_SW_NOT_ONLINE, 1);
    const AgentHandle other = Open();
    const AgentHandle k = NewCursor(other);
    EXPECT_EQ((Catalog<&AgentOps::DRV_DDTables>(k, {{"%", "", "", ""}})), 43);
    ASSERT_EQ((Catalog<&AgentOps::DRV_DDPrimaryKeys>(k, {{"", "", "dept"}})), 0);
    EXPECT_EQ(Columns(k).size(), 5u);  // no PK_NAME
    EXPECT_EQ(AllRows(k), (Lines{"<null>|root|dept|dno|1", "<null>|root|dept|dsub|2"}));
    ASSERT_EQ((Catalog<&AgentOps::DRV_DDStatistics>(k, {{"", "", "emp"}, {SQL_INDEX_UNIQUE, 0}})), 0);
    EXPECT_EQ(Pick(AllRows(k), {0, 5, 8}), (Lines{"<null>|emp_key|ename", "<null>|emp_key|eno"}));
    ASSERT_EQ((Catalog<&AgentOps::DRV_DDTables>(k, {{"", "%", "dept", ""}})), 0);
    EXPECT_EQ(AllRows(k), (Lines{"<null>|root|dept|TABLE|"}));
    esqlctl_set_switch(ESQLCTL_SW_NOT_ONLINE, 0);

    const AgentHandle online = NewCursor(conn);
    ASSERT_EQ((Catalog<&AgentOps::DRV_DDTables>(online, {{"%", "", "", ""}})), 0);
    Lines dbs = Pick(AllRows(online), {0, 1, 4});
    std::sort(dbs.begin(), dbs.end());
    EXPECT_EQ(dbs, (Lines{"ansidb|<null>|<null>", "logdb|<null>|<null>", "nolog|<null>|<null>", "other|<null>|<null>"}));
}

// The leading columns take the operation's types: narrow text on a narrow connection (and in the
// ANSI build), wide text on a wide one, whose rows arrive as UCS-2.
TEST_F(CatalogOps, TextColumnsAreWideOnlyOnAWideConnection) {
    struct Want {
        int32_t sqlType;
        int32_t size;
    };
    auto types = [&](AgentHandle on) {
        const AgentHandle k = NewCursor(on);
        EXPECT_EQ((Catalog<&AgentOps::DRV_DDPrimaryKeys>(k, {{"", "", "dept"}})), 0);
        std::vector<Want> out;
        for (const ColumnInfo &ci : Columns(k)) out.push_back({ci.sqlType, ci.columnSize});
        const Lines rows = AllRows(k);
        EXPECT_EQ(rows, (Lines{"logdb|root|dept|dno|1|dept_pk", "logdb|root|dept|dsub|2|dept_pk"}));
        return out;
    };
    const std::vector<Want> narrow = types(conn);
    ASSERT_EQ(narrow.size(), 6u);
    const Want narrowWant[] = {{12, 128}, {12, 32}, {12, 128}, {12, 128}, {5, 5}, {12, 128}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(narrow[i].sqlType, narrowWant[i].sqlType) << i;
        EXPECT_EQ(narrow[i].size, narrowWant[i].size) << i;
    }
    const std::vector<Want> wide = types(Open("logdb@srv1", true));
    ASSERT_EQ(wide.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(wide[i].sqlType, i == 4 ? 5 : IFX_WIDE ? -9 : 12) << i;
}

// The expanded texts: a name is compared with = in every block when it holds only escaped
// wildcards, a pattern with LIKE in every block; quotes are doubled; a lone quote is an owner
// name, not a pair.
TEST_F(CatalogOps, TheExpandedTextsDecideEachArgumentOnce) {
    const AgentHandle k = NewCursor(conn);
    auto count = [](const std::string &text, const std::string &part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    ASSERT_EQ((Catalog<&AgentOps::DRV_DDTables>(k, {{"", "%", "EMP\\_X", ""}})), 0);
    std::string text = LastPrepared();
    EXPECT_EQ(count(text, "TABNAME = 'EMP_X' AND"), 3) << text;
    EXPECT_EQ(count(text, "LIKE"), 0) << text;
    // An escaped "%" is the name "%", not everything.
    ASSERT_EQ((Catalog<&AgentOps::DRV_DDTables>(k, {{"", "\\%", "%", "'TABLE'"}})), 0);
    EXPECT_NE(LastPrepared().find("WHERE OWNER = '%' AND TABTYPE IN ('T')"), std::string::npos) << LastPrepared();
    ASSERT_EQ((Catalog<&AgentOps::DRV_DDTables>(k, {{"", "o'k%", "EMP\\_%", "'TABLE'"}})), 0);
    text = LastPrepared();
    EXPECT_EQ(text,
              "SELECT 'Q' AS TABLE_CAT, OWNER AS TABLE_SCHEM, TABNAME AS TABLE_NAME, TABTYPE AS TABLE_TYPE, '' AS REMARKS "
              "FROM \"informix\".SYSTABLES WHERE OWNER LIKE 'o''k%' AND TABNAME LIKE 'EMP\\_%' AND TABTYPE IN ('T') AND "
              "TABNAME <> ' VERSION' and TABTYPE <> ' ' and (TABNAME[1,3] <> 'sys' OR OWNER <> 'informix') ORDER BY 2, 3");
    ASSERT_EQ((Catalog<&AgentOps::DRV_DDPrimaryKeys>(k, {{"", "'", "dept"}})), 0);
    EXPECT_NE(LastPrepared().find("T.OWNER = '''' AND T.TABNAME = 'dept' AND"), std::string::npos) << LastPrepared();
    ASSERT_EQ((Catalog<&AgentOps::DRV_DDProcedures>(k, {{"", "%", ""}})), 0);
    EXPECT_EQ(LastPrepared(),
              "select 'Q' as PROCEDURE_CAT, p.owner as PROCEDURE_SCHEM, p.procname as PROCEDURE_NAME, p.numargs as "
              "NUM_INPUT_PARAMS, -1 as NUM_OUTPUT_PARAMS, -1 as NUM_RESULT_SETS, '' as REMARKS, 0 as PROCEDURE_TYPE "
              "from \"informix\".sysprocedures p where 1 = 1 order by 2, 3");
    // A name holding a quote reaches the server as a valid literal.
    ASSERT_EQ((Catalog<&AgentOps::DRV_DDColumns>(k, {{"", "%", "it's", "%"}})), 0);
    EXPECT_NE(LastPrepared().find("T.TABNAME = 'it''s' AND"), std::string::npos) << LastPrepared();
    EXPECT_TRUE(AllRows(k).empty());
}

// A failed prepare returns its code with the server's message and installs nothing; an unknown
// cursor is refused first.
TEST_F(CatalogOps, AFailureInstallsNothing) {
    const AgentHandle k = NewCursor(conn);
    esqlctl_fault(ESQLCTL_PREPARE, 1, -206, -111, "systables");
    EXPECT_NE((Catalog<&AgentOps::DRV_DDStatistics>(k, {{"", "", "emp"}, {0, 0}})), 0);
    const ifx::agent::AgentCursor *c = ifx::agent::LookupCursor(k);
    EXPECT_EQ(c->rowCallback, nullptr);
    EXPECT_EQ(c->columnCount, 0);
    const std::vector<std::string> messages = Messages(k);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].find("-206"), std::string::npos) << messages[0];
    for (auto op : {&CatalogTest::Catalog<&AgentOps::DRV_DDTables>, &CatalogTest::Catalog<&AgentOps::DRV_DDColumns>,
                    &CatalogTest::Catalog<&AgentOps::DRV_DDProcedureColumns>})
        EXPECT_EQ((this->*op)(0xCCCC7777u, {{"", "%", "%", "%"}}), 21);
}
