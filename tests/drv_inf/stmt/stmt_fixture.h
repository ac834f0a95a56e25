// Shared set-up of the agent's statement tests: a ready agent, connections and cursors, running
// statements through the operation table, parameter row blocks, and fetched cells as text.
#pragma once

#include <sqltypes.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../core/agent_fixture.h"
#include "drv_inf/agent_cursor.h"
#include "seam/connect_options.h"
#include "util/textconv.h"

namespace agent_test {

// A fetched row block, freed with the test.
struct Rows {
    // Zeroed, so the destructor has an empty block to free when no fetch ever filled it.
    Dataset ds{};
    Rows() = default;
    // Not copyable: a copy would hold the same pointers and its destructor would free them a
    // second time.
    Rows(const Rows &) = delete;
    Rows &operator=(const Rows &) = delete;
    ~Rows() { DatasetFree(&ds); }
};

// One parameter column: value type and the n its element size follows from.
struct ParamColumn {
    int32_t valueType;
    // Goes into ColumnInfo::valueLength, from which DatasetFromColumnInfo works out the element
    // size.
    uint32_t n;
};

// Descriptions handed out by DRV_DescribeCols or DRV_DescribeParams, freed with the test.
struct Described {
    // The count and the array belong together, since ColumnInfoFree needs both. With these
    // defaults an object that was never described frees nothing.
    uint16_t n = 0;
    ColumnInfo *records = nullptr;
    Described() = default;
    Described(const Described &) = delete;
    Described &operator=(const Described &) = delete;
    ~Described() { ColumnInfoFree(records, n); }
    // There is no bounds check; i must be below n.
    const ColumnInfo &operator[](size_t i) const { return records[i]; }
};

// The thin helpers hand back the agent's own return code for the test to judge, while NewCursor,
// MustRun, Columns and Query record a test failure themselves.
class StmtTest : public AgentTest {
protected:
    AgentHandle conn = 0;  // to logdb, autocommit on

    void SetUp() override {
        AgentTest::SetUp();
        // A fatal failure in the base leaves only the base's SetUp, so it has to be checked here
        // before the agent is used.
        if (HasFatalFailure()) return;
        MakeReady();
        conn = Open();
    }

    void TearDown() override {
        // The options block outlives the test, so it goes back to its defaults; otherwise an
        // option set by one test would change the connections of the next.
        ConnectOptionsBlock() = ConnectOptions{};
        AgentTest::TearDown();
    }

    // The length is given, so exactly four bytes are taken and the marker needs no terminator.
    static std::string WideText() { return std::string(kWideConnectMarker, 4); }

    AgentHandle Open(const char *db = "logdb@srv1", bool wide = false) {
        // The local keeps the bytes alive while MustConnect reads them; a narrow connection passes
        // null instead.
        const std::string text = WideText();
        return MustConnect(db, nullptr, wide ? text.c_str() : nullptr);
    }

    // The parameter hides the fixture's conn, so a test with several connections names the one it
    // means. A failed allocation is recorded but does not stop the test.
    AgentHandle NewCursor(AgentHandle conn) {
        AgentHandle k = 0;
        EXPECT_EQ(AllocCursor(conn, &k), 0);
        return k;
    }

    int32_t Prepare(AgentHandle k, const std::string &sql) {
        return AgentCall<&AgentOps::DRV_Prepare>(ops, k, sql.c_str());
    }
    int32_t Execute(AgentHandle k) { return AgentCall<&AgentOps::DRV_Execute>(ops, k); }
    int32_t Run(AgentHandle k, const std::string &sql) {
        const int32_t rc = Prepare(k, sql);
        // When the prepare fails its code is returned and nothing is executed, so the code alone
        // does not tell which of the two steps failed.
        return rc != 0 ? rc : Execute(k);
    }
    // Runs each statement on a cursor of its own, expecting success.
    void MustRun(AgentHandle conn, std::initializer_list<const char *> statements) {
        // One cursor serves the whole list: each statement is prepared over the one before it, and
        // a failure is recorded without skipping the rest.
        const AgentHandle k = NewCursor(conn);
        for (const char *sql : statements) EXPECT_EQ(Run(k, sql), 0) << sql;
        AgentCall<&AgentOps::DRV_EndCursor>(ops, k);
    }

    int32_t Fetch(AgentHandle k, uint16_t n, Rows &rows) {
        // The previous block is released first, so a test can pass the same Rows to one fetch
        // after another without leaking.
        DatasetFree(&rows.ds);
        return AgentCall<&AgentOps::DRV_Fetch>(ops, k, n, &rows.ds);
    }

    // Both describe slots take the same arguments, so the slot is the template parameter and the
    // clean-up is written once.
    template <auto Slot>
    int32_t Describe(AgentHandle k, Described &out) {
        // The old records are freed while out.n still holds their count. The pointer is then
        // cleared, so that a call that fails without writing it leaves the destructor nothing to
        // free twice.
        ColumnInfoFree(out.records, out.n);
        out.records = nullptr;
        return AgentCall<Slot>(ops, k, &out.n, &out.records);
    }
    int32_t DescribeCols(AgentHandle k, Described &out) { return Describe<&AgentOps::DRV_DescribeCols>(k, out); }
    int32_t DescribeParams(AgentHandle k, Described &out) { return Describe<&AgentOps::DRV_DescribeParams>(k, out); }

    // The result columns, without their texts.
    std::vector<ColumnInfo> Columns(AgentHandle k) {
        Described d;
        EXPECT_EQ(DescribeCols(k, d), 0);
        std::vector<ColumnInfo> out(d.records, d.records + d.n);
        // The copied records outlive d, which frees the texts on return, so the pointers are
        // cleared rather than left dangling.
        for (ColumnInfo &c : out) c.catalogName = c.ownerName = c.tableName = c.fullName = nullptr;
        return out;
    }

    // Hands a parameter row block to the cursor (which takes it) with room for rows rows.
    static Dataset *ParamBlock(std::initializer_list<ParamColumn> columns, uint32_t rows) {
        Dataset *ds = DatasetNew();
        std::vector<ColumnInfo> infos(columns.size());
        size_t i = 0;
        for (const ParamColumn &p : columns) {
            infos[i].valueType = p.valueType;
            // The vector value-initialises its records, so the fields not set here are zero.
            infos[i].valueLength = p.n;
            ++i;
        }
        EXPECT_EQ(DatasetFromColumnInfo(infos.data(), static_cast<uint16_t>(infos.size()), rows, ds), 0);
        // All rows count as filled from the start: a block for 3 rows reports 3 before the first
        // Put, so the test has to fill the cells itself.
        ds->rowsFilled = rows;
        return ds;
    }

    template <class T>
    static void Put(Dataset *ds, uint16_t col, uint32_t row, const T &v) {
        // The size comes from T and is not checked against the column, so T must be the C type of
        // the column's value type.
        memcpy(DatasetCell(ds, col, row), &v, sizeof v);
        ds->columns[col].indicators[row] = 0;
    }
    static void PutText(Dataset *ds, uint16_t col, uint32_t row, const std::string &s) {
        // Text that is too long is cut to elementSize - 1 bytes and terminated: with an element
        // size of 4, "abcd" is stored as "abc".
        snprintf(reinterpret_cast<char *>(DatasetCell(ds, col, row)), ds->columns[col].elementSize, "%s", s.c_str());
        ds->columns[col].indicators[row] = 0;
    }
    // A {length, pointer} cell owning a copy of the bytes.
    static void PutLong(Dataset *ds, uint16_t col, uint32_t row, const std::string &bytes) {
        // The extra byte keeps the request above zero, so empty text still gets a real pointer;
        // the cell's length does not count it.
        void *p = malloc(bytes.size() + 1);
        memcpy(p, bytes.data(), bytes.size());
        Put(ds, col, row, DatasetLongCell{static_cast<uint32_t>(bytes.size()), p});
    }

    int32_t SetParams(AgentHandle k, Dataset *ds) { return AgentCall<&AgentOps::DRV_SetParams>(ops, k, ds); }
    // Taken by value, so the call gets a writable array that lives until it returns.
    int32_t SetDescs(AgentHandle k, std::vector<ParamDescriptor> descs) {
        return AgentCall<&AgentOps::DRV_SetParamDescs>(ops, k, static_cast<uint16_t>(descs.size()), descs.data());
    }

    // The cell as text: numbers in decimal, dates as yyyy-mm-dd, timestamps with nine fraction
    // digits, wide text as UTF-8, "<null>" for NULL.
    static std::string Cell(const Dataset &ds, uint16_t col, uint32_t row) {
        const DatasetColumn &c = ds.columns[col];
        // Tested before the data is touched, because the bytes of a NULL cell need not hold a
        // usable value or pointer.
        if (c.indicators[row] == kIndNull) return "<null>";
        const uint8_t *p = DatasetCell(&ds, col, row);
        char buf[64];
        // The argument only supplies the type. Copying the bytes out avoids reading a cell through
        // a misaligned pointer.
        auto load = [p](auto v) {
            memcpy(&v, p, sizeof v);
            return v;
        };
        switch (c.valueType) {
            // The full element width is returned, padding included, whereas CVT_SZ stops at the
            // terminator or, failing one, at the element size.
            case CVT_CHAR: return std::string(reinterpret_cast<const char *>(p), c.elementSize);
            case CVT_SZ: return std::string(reinterpret_cast<const char *>(p), strnlen(reinterpret_cast<const char *>(p), c.elementSize));
            case CVT_SMALLINT: return std::to_string(load(int16_t{}));
            case CVT_INTEGER: return std::to_string(load(int32_t{}));
            // %g gives six significant digits, so 1234567 reads as "1.23457e+06".
            case CVT_REAL: snprintf(buf, sizeof buf, "%g", static_cast<double>(load(float{}))); return buf;
            case CVT_DOUBLE: snprintf(buf, sizeof buf, "%g", load(double{})); return buf;
            case CVT_DATE: {
                const DatasetDate d = load(DatasetDate{});
                snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.year, unsigned{d.month}, unsigned{d.day});
                return buf;
            }
            case CVT_TIMESTAMP: {
                const DatasetTimestamp t = load(DatasetTimestamp{});
                snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%09u", t.year, unsigned{t.month}, unsigned{t.day},
                         unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second}, t.fraction);
                return buf;
            }
            // The cell's length decides, so zero bytes inside the value are kept and no terminator
            // is needed.
            case CVT_CHAR_PTR:
            case CVT_BINARY_PTR: {
                const DatasetLongCell lc = load(DatasetLongCell{});
                return std::string(static_cast<const char *>(lc.p), lc.len);
            }
            case CVT_WSZ: {
                char *u = wide_to_utf8_dup_n(reinterpret_cast<const SQLWCHAR *>(p),
                                             wide_length(reinterpret_cast<const SQLWCHAR *>(p)));
                std::string s = u;
                free(u);
                return s;
            }
            case CVT_WCHAR_PTR: {
                const DatasetLongCell lc = load(DatasetLongCell{});
                // The length stands where the CVT_WSZ case passes wide_length, so it counts wide
                // characters and not bytes.
                char *u = wide_to_utf8_dup_n(static_cast<const SQLWCHAR *>(lc.p), lc.len);
                std::string s = u;
                free(u);
                return s;
            }
            // An unexpected type yields a text that fails the comparison and names the type.
            default: return "<value type " + std::to_string(c.valueType) + ">";
        }
    }

    // Every cell of a column, in row order.
    static std::vector<std::string> Column(const Dataset &ds, uint16_t col) {
        std::vector<std::string> out;
        for (uint32_t r = 0; r < ds.rowsFilled; ++r) out.push_back(Cell(ds, col, r));
        return out;
    }

    // The rows of a query, fetched n at a time until an empty block.
    std::vector<std::string> Query(AgentHandle conn, const std::string &sql, uint16_t n = 10) {
        const AgentHandle k = NewCursor(conn);
        std::vector<std::string> out;
        EXPECT_EQ(Run(k, sql), 0) << sql;
        for (;;) {
            Rows rows;
            // An error ends the loop just as an empty block does, and the rows read so far are
            // returned.
            if (Fetch(k, n, rows) != 0 || rows.ds.rowsFilled == 0) break;
            for (uint32_t r = 0; r < rows.ds.rowsFilled; ++r) {
                std::string line;
                // Cells are joined with a bar: a row of 1 and NULL becomes "1|<null>".
                for (uint16_t col = 0; col < rows.ds.columnCount; ++col)
                    line += (col ? "|" : "") + Cell(rows.ds, col, r);
                out.push_back(line);
            }
        }
        AgentCall<&AgentOps::DRV_EndCursor>(ops, k);
        return out;
    }

    // The last SQL text the server prepared.
    static std::string LastPrepared() {
        const std::vector<std::string> lines = ServerLog("prepare ");
        if (lines.empty()) return "";
        const std::string &l = lines.back();
        // "prepare " is 8 characters long, so the search starts at the word after it and the SQL
        // begins behind the next blank. A line "prepare c1 select a from t" would give "select a
        // from t".
        const size_t sp = l.find(' ', 8);
        return sp == std::string::npos ? "" : l.substr(sp + 1);
    }
};

}  // namespace agent_test
