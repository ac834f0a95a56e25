// Shared set-up of the agent's catalog tests: a database with the shapes the catalog functions
// report on (a two-column primary key, a foreign key to it, an index with a descending part, a
// view, privileges, procedures), catalog operations run through the operation table, and their
// rows as text.
#pragma once

#include <sqlext.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "../stmt/stmt_fixture.h"

namespace catalog_test {

using agent_test::Rows;

// One catalog request: the names (null where none is given) and the trailing values.
struct Request {
    Request(std::vector<const char *> n, std::vector<uint16_t> v = {}) : names(std::move(n)), values(std::move(v)) {}
    std::vector<const char *> names;
    std::vector<uint16_t> values;
};

class CatalogTest : public agent_test::StmtTest {
protected:
    static constexpr const char *kSchema[] = {
        "create table dept (dno integer not null, dsub smallint not null, dname varchar(30,5), "
        "primary key (dno, dsub) constraint dept_pk)",
        "create table emp (eno serial not null, dno integer, dsub smallint, ename char(20) default 'nobody' not null, "
        "salary decimal(10,2), hired date default today, stamp datetime year to second, notes text, "
        "nick nvarchar(40,10), bonus money(8,2), ratio decimal(16), left_at date default null, "
        "foreign key (dno, dsub) references dept constraint emp_dept)",
        "create unique index emp_key on emp (ename desc, eno)",
        "create index emp_dno on emp (dno)",
        "create view emp_v as select eno, ename from emp",
        "create table emp_x (a integer)",
        "create table empax (a integer)",
        "create table sysnotes (a integer)",
        "create table u2 (a int not null, b int, c int not null, d int not null)",
        "create unique index u2_ab on u2 (a, b)",
        "create unique index u2_cd on u2 (c, d desc)",
        "create table nine (c1 int not null, c2 int not null, c3 int not null, c4 int not null, c5 int not null, "
        "c6 int not null, c7 int not null, c8 int not null, c9 int not null)",
        "create unique index nine_all on nine (c1, c2, c3, c4, c5, c6, c7, c8, c9)",
        "create table five (k1 int not null, k2 int not null, k3 int not null, k4 int not null, k5 int not null, "
        "primary key (k1, k2, k3, k4, k5) constraint five_pk)",
        "create table five_ref (r1 int, r2 int, r3 int, r4 int, r5 int, "
        "foreign key (r1, r2, r3, r4, r5) references five constraint five_fk)",
        "create procedure addemp(a int, b char(10) default 'x,y)', t datetime year to second) "
        "returning decimal(8,2), int; return 1.5, a; end procedure",
        "create procedure noargs() define x int; let x = 1; end procedure",
        "grant resource to joe",
    };

    // The schema, made on the fixture's connection, and a table owned by joe.
    void MakeSchema() {
        const AgentHandle k = NewCursor(conn);
        for (const char *sql : kSchema) EXPECT_EQ(Run(k, sql), 0) << sql;
        AgentCall<&AgentOps::DRV_EndCursor>(ops, k);
        AgentHandle joe = 0;
        ASSERT_EQ(Connect("logdb@srv1", &joe, nullptr, nullptr, "joe"), 0);
        MustRun(joe, {"create table owned (a integer)"});
    }

public:
    // Runs one catalog operation on cursor k.
    template <auto Slot>
    int32_t Catalog(AgentHandle k, const Request &r) {
        CatalogArgs args{};
        for (size_t i = 0; i < r.names.size() && i < kCatalogMaxNames; ++i) args.names[i] = const_cast<char *>(r.names[i]);
        for (size_t i = 0; i < r.values.size() && i < 3; ++i) args.values[i] = r.values[i];
        return AgentCall<Slot>(ops, k, &args);
    }

protected:

    // A cell as text, with the 16-bit-length text of in-memory results.
    static std::string CellText(const Dataset &ds, uint16_t col, uint32_t row) {
        const DatasetColumn &c = ds.columns[col];
        if (c.valueType == CVT_CHAR_LEN16 && c.indicators[row] >= 0) {
            const uint8_t *p = DatasetCell(&ds, col, row);
            uint16_t len = 0;
            memcpy(&len, p, sizeof len);
            return std::string(reinterpret_cast<const char *>(p + 2), len);
        }
        return Cell(ds, col, row);
    }

    // Every row left on cursor k, its cells joined by "|", fetched n at a time.
    std::vector<std::string> AllRows(AgentHandle k, uint16_t n = 7) {
        std::vector<std::string> out;
        for (;;) {
            Rows rows;
            const int32_t rc = Fetch(k, n, rows);
            EXPECT_EQ(rc, 0);
            if (rc != 0 || rows.ds.rowsFilled == 0) break;
            for (uint32_t r = 0; r < rows.ds.rowsFilled; ++r) {
                std::string line;
                for (uint16_t col = 0; col < rows.ds.columnCount; ++col)
                    line += (col ? "|" : "") + CellText(rows.ds, col, r);
                out.push_back(line);
            }
        }
        return out;
    }

    // Only the named columns (0-based) of each row.
    static std::vector<std::string> Pick(const std::vector<std::string> &rows, const std::vector<int> &columns) {
        std::vector<std::string> out;
        for (const std::string &row : rows) {
            std::vector<std::string> cells;
            size_t at = 0;
            for (;;) {
                const size_t bar = row.find('|', at);
                cells.push_back(row.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
                if (bar == std::string::npos) break;
                at = bar + 1;
            }
            std::string line;
            bool first = true;
            for (int c : columns) {
                line += (first ? "" : "|") + (c < static_cast<int>(cells.size()) ? cells[c] : "?");
                first = false;
            }
            out.push_back(line);
        }
        return out;
    }
};

}  // namespace catalog_test
