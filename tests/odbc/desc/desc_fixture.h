// Descriptors over a scripted agent whose statements describe one result of six columns
// (INTEGER, DECIMAL(8,2), NCHAR(10) as WCHAR, TIMESTAMP(5), BIGINT and a column with a
// 30-character name), with the statement's four implicit descriptors and one descriptor the
// application allocated.
#pragma once

#include <cstring>
#include <string>

#include "odbc/stmt/stmt_fixture.h"

#include <sqlucode.h>

namespace desc_test {

// Gives descriptor tests a statement whose result columns are known in advance. SetUp points the
// connection at an agent table whose describe call is DescribeCols, then prepares the statement,
// so the IRD is filled from kColumns with no server involved. The static helpers then read and
// write fields through the ODBC calls and check return codes, widths and untouched bytes on the
// way. The order in SetUp matters: the agent table has to be in place before anything is prepared.
struct Column {
    const char *name;
    int32_t sql_type;
    int32_t size;
    int16_t digits;
    int32_t display;
    uint32_t flags;  // nullable in the low four bits, updatable + 1 in the next four
    int32_t value_type;
};

// Thirty characters, long enough to be cut by the small buffers of the text test. It must stay
// above kColumns, whose last entry takes its c_str() during initialization.
inline const std::string kLabel30 = "total_of_every_order_this_year";

// The flags decode as nullable = flags & 15 and updatable = (flags >> 4) - 1. So 0x10 is
// SQL_NO_NULLS and read-only (0, 1 - 1 = 0), 0x21 is nullable and writable (1, 2 - 1 = 1), and
// 0x31 is nullable with updatable 2, SQL_ATTR_READWRITE_UNKNOWN.
inline const Column kColumns[] = {
    {"id", SQL_INTEGER, 10, 0, 11, 0x10, CVT_INTEGER},
    {"amount", SQL_DECIMAL, 8, 2, 10, 0x21, CVT_SZ},
    {"code", SQL_WCHAR, 10, 0, 10, 0x31, CVT_WSZ},
    {"ts", SQL_TYPE_TIMESTAMP, 25, 5, 25, 0x31, CVT_TIMESTAMP},
    {"big", SQL_BIGINT, 19, 0, 20, 0x31, CVT_CHAR},
    {kLabel30.c_str(), SQL_INTEGER, 10, 0, 11, 0x31, CVT_INTEGER},
};
inline constexpr uint16_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

// Allocates a fresh array on each call and hands it over through out, without keeping a pointer to
// it.
inline int32_t DescribeCols(AgentHandle, uint16_t *count, ColumnInfo **out) {
    ColumnInfo *info = ColumnInfoAlloc(kColumnCount);
    for (uint16_t i = 0; i < kColumnCount; ++i) {
        const Column &d = kColumns[i];
        ColumnInfo &c = info[i];
        // snprintf cuts a name that is too long and still terminates it.
        std::snprintf(c.name, sizeof c.name, "%s", d.name);
        c.sqlType = d.sql_type;
        c.columnSize = d.size;
        c.decimalDigits = d.digits;
        c.displaySize = d.display;
        c.flags = d.flags;
        c.valueType = d.value_type;
    }
    *count = kColumnCount;
    *out = info;
    return 0;
}

// Copies the scripted table and replaces one entry, so the other scripted calls keep working and
// the shared table is unchanged. The copy is a function static because the connection keeps its
// address.
inline const AgentOps &Table() {
    static const AgentOps ops = [] {
        AgentOps t = scripted::Table();
        t.DRV_DescribeCols = DescribeCols;
        return t;
    }();
    return ops;
}

// Not zero, so a field that is written as 0 can be told from one that was not written.
inline constexpr unsigned char kFill = 0xAA;

}  // namespace desc_test

class Descriptors : public Statements {
protected:
    // The base SetUp supplies dbc and stmt. Only stmt is prepared here; tests rely on stmt2
    // staying unprepared.
    void SetUp() override {
        Statements::SetUp();
        Conn(dbc)->binding.ops = &desc_test::Table();
        Prepared(stmt, true);
        ard = Implicit(stmt, SQL_ATTR_APP_ROW_DESC);
        apd = Implicit(stmt, SQL_ATTR_APP_PARAM_DESC);
        ird = Implicit(stmt, SQL_ATTR_IMP_ROW_DESC);
        ipd = Implicit(stmt, SQL_ATTR_IMP_PARAM_DESC);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &user), SQL_SUCCESS);
    }

    static SQLHDESC Implicit(SQLHSTMT h, SQLINTEGER attribute) {
        SQLHDESC d = SQL_NULL_HDESC;
        EXPECT_EQ(SQLGetStmtAttr(h, attribute, &d, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
        return d;
    }
    static std::string DescState(SQLHDESC h) { return State(SQL_HANDLE_DESC, h); }

    // The value travels in the pointer argument itself, all 64 bits of it, so tests can pass
    // numbers too large for a field.
    static SQLRETURN Set(SQLHDESC h, SQLSMALLINT record, SQLSMALLINT field, SQLLEN value) {
        return SQLSetDescField(h, record, field, reinterpret_cast<SQLPOINTER>(value), 0);
    }
    static SQLRETURN SetPtr(SQLHDESC h, SQLSMALLINT record, SQLSMALLINT field, const void *value) {
        return SQLSetDescField(h, record, field, const_cast<void *>(value), SQL_IS_POINTER);
    }

    // A number read into a sentinel-filled 8-byte buffer: its width is the length reported,
    // and no byte beyond it may change.
    static int64_t Number(SQLHDESC h, SQLSMALLINT record, SQLSMALLINT field, SQLINTEGER *width = nullptr) {
        unsigned char buf[8];
        std::memset(buf, desc_test::kFill, sizeof buf);
        // If the call fails and leaves -1, the loop below is skipped and the default branch
        // returns the fill pattern, which no test expects.
        SQLINTEGER len = -1;
        const SQLRETURN rc = SQLGetDescField(h, record, field, buf, sizeof buf, &len);
        EXPECT_EQ(rc, SQL_SUCCESS) << "record " << record << " field " << field << ": " << DescState(h);
        if (width) *width = len;
        for (SQLINTEGER i = len; i >= 0 && i < 8; ++i) EXPECT_EQ(buf[i], desc_test::kFill) << "byte " << i;
        // Narrow fields are sign-extended: SQL_WCHAR, -8 in two bytes, comes back as -8 and
        // compares directly with the constant.
        switch (len) {
            case 2: {
                int16_t v;
                std::memcpy(&v, buf, 2);
                return v;
            }
            case 4: {
                int32_t v;
                std::memcpy(&v, buf, 4);
                return v;
            }
            default: {
                int64_t v;
                std::memcpy(&v, buf, 8);
                return v;
            }
        }
    }
    static void *Pointer(SQLHDESC h, SQLSMALLINT record, SQLSMALLINT field) {
        SQLINTEGER width = 0;
        const auto v = Number(h, record, field, &width);
        EXPECT_EQ(width, static_cast<SQLINTEGER>(sizeof(void *)));
        return reinterpret_cast<void *>(v);
    }
    static std::string Text(SQLHDESC h, SQLSMALLINT record, SQLSMALLINT field) {
        // The "?" makes an empty text prove itself: the driver has to write the terminator for the
        // result to be "".
        char buf[256] = "?";
        SQLINTEGER len = -1;
        EXPECT_EQ(SQLGetDescField(h, record, field, buf, sizeof buf, &len), SQL_SUCCESS) << DescState(h);
        EXPECT_EQ(len, static_cast<SQLINTEGER>(std::strlen(buf)));
        return buf;
    }

    // The first four belong to stmt. user is allocated on the connection, so it can be attached to
    // several statements.
    SQLHDESC ard = SQL_NULL_HDESC, apd = SQL_NULL_HDESC, ird = SQL_NULL_HDESC, ipd = SQL_NULL_HDESC;
    SQLHDESC user = SQL_NULL_HDESC;
};
