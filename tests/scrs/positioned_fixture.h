// Shared set-up of the tests of positioned changes and the values cache: a keyed table of five
// rows, cursors prepared and executed through the library, and the cursor state a scroll engine
// leaves behind after a fetch (key rows, statuses, the current rowset), set directly.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scrs/keyset_object.h"
#include "scrs/library_fixture.h"
#include "scrs/sql_analysis.h"

namespace library_test {

class PositionedTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        if (HasFatalFailure()) return;
        // Dynamic cursors once the connection's capabilities were read, as the ODBC layer does.
        ASSERT_EQ(Int(conn, Info::kCapDynMixCursors), 1);
        MustRun(conn, {"create table t (id integer primary key, name varchar(10), n integer)",
                       "insert into t values (1, 'r1', 10)", "insert into t values (2, 'r2', 20)",
                       "insert into t values (3, 'r3', null)", "insert into t values (4, 'r4', 40)",
                       "insert into t values (5, 'r5', 50)",
                       "create table pair (a integer not null, b char(2) not null, v integer)",
                       "create unique index pair_ab on pair (a, b)", "insert into pair values (1, 'x', 1)",
                       "insert into pair values (1, 'y', 2)", "insert into pair values (2, 'x', 3)"});
    }

    // A cursor of the type and concurrency with the statement prepared and executed.
    AgentHandle Opened(int32_t type, int32_t concurrency, const std::string &sql) {
        const AgentHandle k = TypedCursor(type, concurrency);
        EXPECT_EQ(Run(k, sql), 0) << sql;
        return k;
    }

    // Replaces the keyset's key rows by integer keys (and, with text, a CHAR(2) second key
    // column), every status 0, as a keyset read leaves them.
    static void SetKeys(ScrollCursor *c, const std::vector<int32_t> &ids, const std::vector<std::string> &text = {}) {
        KeysetObject *ks = c->keyset;
        ASSERT_NE(ks, nullptr);
        if (ks->keyRows) DatasetDelete(ks->keyRows);
        const uint32_t n = static_cast<uint32_t>(ids.size());
        ks->keyRows = text.empty() ? ParamBlock({{CVT_INTEGER, 4}}, n) : ParamBlock({{CVT_INTEGER, 4}, {CVT_CHAR, 2}}, n);
        for (uint32_t r = 0; r < n; ++r) {
            Put(ks->keyRows, 0, r, ids[r]);
            if (!text.empty()) {
                memcpy(DatasetCell(ks->keyRows, 1, r), text[r].data(), 2);
                ks->keyRows->columns[1].indicators[r] = 0;
            }
        }
        free(ks->rowStatuses);
        ks->rowStatuses = static_cast<int16_t *>(calloc(n ? n : 1, sizeof(int16_t)));
    }

    // The rows of a block as "a|b|c" lines.
    static std::vector<std::string> Lines(const Dataset *ds) {
        std::vector<std::string> out;
        for (uint32_t r = 0; ds && r < ds->rowsFilled; ++r) {
            std::string line;
            for (uint16_t col = 0; col < ds->columnCount; ++col) line += (col ? "|" : "") + Cell(*ds, col, r);
            out.push_back(line);
        }
        return out;
    }

    // Text with every run of blanks made one and no blank at either end.
    static std::string Squeezed(const char *text) {
        std::string out;
        for (const char *p = text ? text : ""; *p; ++p) {
            if (*p == ' ' && (out.empty() || out.back() == ' ')) continue;
            out += *p;
        }
        if (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }

    // Statements the server prepared since the mark, blanks squeezed.
    static std::vector<std::string> PreparedSince(size_t mark) {
        std::vector<std::string> out;
        const std::vector<std::string> lines = agent_test::ServerLog("prepare ");
        for (size_t i = mark; i < lines.size(); ++i) {
            const size_t sp = lines[i].find(' ', 8);
            out.push_back(Squeezed(sp == std::string::npos ? "" : lines[i].c_str() + sp + 1));
        }
        return out;
    }
    static size_t PrepareMark() { return agent_test::ServerLog("prepare ").size(); }
};

}  // namespace library_test
