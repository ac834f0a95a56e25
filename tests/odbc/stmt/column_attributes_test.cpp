// Column descriptions through SQLDescribeCol, SQLColAttributes and SQLColAttribute over a
// scripted agent that describes one result of ten columns (with and without extended column
// attributes), the bookmark column, truncation in both widths, and the type-information calls.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <variant>

#include "odbc/stmt/column_attributes.h"
#include "odbc/stmt/type_info.h"
#include "stmt_fixture.h"

#include <sqlucode.h>
#include "util/hash_table.h"
#include "util/textconv.h"

using namespace ifx::odbc;

namespace {

// Exactly 60 characters. The lengths expected below depend on that: 60 in narrow calls, 120 bytes
// in wide attribute calls, and 19 characters kept in a buffer of 20. Changing the text means
// changing those numbers too.
const std::string kLabel60 = "sum(amount) + count(distinct customer_num) * 100 - discount_";
// Every byte is 0xAA, so an answer written as 32 bits into the 64-bit SQLLEN leaves its upper half
// visible and fails the comparison.
constexpr SQLLEN kSentinel = static_cast<SQLLEN>(0xAAAAAAAAAAAAAAAAull);

// One scripted column, copied by DescribeAll into a ColumnInfo. Changing a row changes the
// expected answers in nearly every test below, because they all describe this one result.
struct Described {
    const char *name;
    int32_t sql_type;
    int32_t size;
    int16_t digits;
    int32_t display;
    // The tests read nullability and updatability from these bits: 0x31 is expected to answer
    // SQL_NULLABLE and 0x00 SQL_NO_NULLS, while 0x12 answers SQL_ATTR_READONLY.
    uint32_t flags;
    // The kind of value the column is delivered as. Column 9 has the signed SQL type SQL_SMALLINT,
    // and its CVT_USMALLINT goes with the expected unsigned answer of 1.
    int32_t value_type;
    // Null, empty or the untruncated name. An empty one gives way to name, as column 3 shows, and
    // a filled one wins, as in column 8, whose name holds just the first 39 characters of the
    // label.
    const char *full_name;
    // Null also leaves out the owner and the catalog, which DescribeAll fills in only for columns
    // with a table.
    const char *table;
};

// The result every statement of these tests describes.
const Described kColumns[] = {
    {"id", SQL_INTEGER, 10, 0, 11, 0x12, CVT_INTEGER, nullptr, "orders"},
    {"amount", SQL_DECIMAL, 8, 2, 10, 0x31, CVT_SZ, "amount", "orders"},
    {"name", SQL_CHAR, 10, 0, 10, 0x00, CVT_SZ, "", nullptr},
    {"ts", SQL_TYPE_TIMESTAMP, 25, 5, 25, 0x32, CVT_TIMESTAMP, nullptr, nullptr},
    {"iv", SQL_INTERVAL_DAY_TO_SECOND, 20, 0, 20, 0x32, CVT_SZ, nullptr, nullptr},
    {"wide", SQL_WVARCHAR, 20, 0, 20, 0x32, CVT_WSZ, nullptr, nullptr},
    {"", 0, 0, 0, 0, 0, CVT_NONE, nullptr, nullptr},
    {"sum(amount) + count(distinct customer_n", SQL_INTEGER, 10, 0, 11, 0x32, CVT_INTEGER, kLabel60.c_str(), nullptr},
    {"small", SQL_SMALLINT, 5, 0, 6, 0x32, CVT_USMALLINT, nullptr, nullptr},
    {"memo", SQL_WLONGVARCHAR, 2147483640, 0, 65530, 0x32, CVT_WCHAR_PTR, nullptr, nullptr},
};
// Ten. The array counts from 0 and ODBC from 1, so column 8 of a test is kColumns[7].
constexpr uint16_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

// Null stays null, so a missing text remains distinct from an empty one. The copy comes from
// malloc and has to be released with free.
char *Dup(const char *s) { return s ? strdup(s) : nullptr; }

// Builds a new array on each call, so a test may edit the columns of its own statement without
// touching kColumns or another statement.
ColumnInfo *DescribeAll(uint16_t *count) {
    ColumnInfo *info = ColumnInfoAlloc(kColumnCount);
    for (uint16_t i = 0; i < kColumnCount; ++i) {
        const Described &d = kColumns[i];
        ColumnInfo &c = info[i];
        // Bounded by the field, so a longer name would be cut and still terminated.
        snprintf(c.name, sizeof c.name, "%s", d.name);
        c.sqlType = d.sql_type;
        c.columnSize = d.size;
        c.decimalDigits = d.digits;
        c.displaySize = d.display;
        c.flags = d.flags;
        c.valueType = d.value_type;
        c.fullName = Dup(d.full_name);
        c.tableName = Dup(d.table);
        if (d.table) {
            c.ownerName = Dup("informix");
            c.catalogName = Dup("stores");
        }
    }
    *count = kColumnCount;
    return info;
}

// kind tells which part of value is filled; the reader has to look at it before using the number.
ColumnAttrValue Int(uint16_t column, int16_t attribute, int32_t v) {
    ColumnAttrValue a{};
    a.column = column;
    a.attribute = attribute;
    a.kind = kAttrKindInteger;
    a.value.integer = v;
    return a;
}
// The text is a heap copy that belongs to whoever holds the value. A null v makes a text attribute
// without a text, used below as the default for columns that have no type name or prefix.
ColumnAttrValue Text(uint16_t column, int16_t attribute, const char *v) {
    ColumnAttrValue a{};
    a.column = column;
    a.attribute = attribute;
    a.kind = kAttrKindText;
    a.value.text = Dup(v);
    return a;
}

// The extended attributes the scripted agent hands up: defaults for column 0 and the values
// of single columns that differ from them.
std::vector<ColumnAttrValue> ExtendedAttributes() {
    // Some attributes have only a default, such as SQL_COLUMN_SEARCHABLE, and
    // SQL_DESC_LITERAL_SUFFIX has only a row for column 3. Where both exist, the column's own row
    // must win: auto-increment is 1 for column 1 and 0 for column 2.
    return {Int(0, SQL_COLUMN_UPDATABLE, 2), Int(1, SQL_COLUMN_UPDATABLE, 0),
            Int(0, SQL_COLUMN_AUTO_INCREMENT, 0), Int(1, SQL_COLUMN_AUTO_INCREMENT, 1),
            Int(0, SQL_COLUMN_CASE_SENSITIVE, 0), Int(3, SQL_COLUMN_CASE_SENSITIVE, 1),
            Int(0, SQL_COLUMN_SEARCHABLE, SQL_PRED_BASIC),
            Text(0, SQL_DESC_TYPE_NAME, nullptr), Text(1, SQL_DESC_TYPE_NAME, "SERIAL"),
            Text(3, SQL_DESC_TYPE_NAME, "CHAR"), Text(0, SQL_DESC_LITERAL_PREFIX, nullptr),
            Text(3, SQL_DESC_LITERAL_PREFIX, "'"), Text(3, SQL_DESC_LITERAL_SUFFIX, "'"),
            Int(0, SQL_DESC_ROWVER, 0), Int(0, kColAttrKeyColumn, 0), Int(1, kColAttrKeyColumn, 1),
            Int(0, kColAttrExpression, 0), Int(8, kColAttrExpression, 1)};
}

// Records what the type-information entry of the agent was called with, and holds the result it is
// to return.
struct TypeInfoCalls {
    int calls = 0;
    // SQL_ALL_TYPES is 0, so starting at -1 shows that a recorded 0 really came from a call.
    int16_t type = -1;
    int32_t rc = 0;
};
// The agent's entries are plain functions without a pointer to the test, so the record is reached
// through this global. DDTypeInfo uses it unchecked: it has to be set before any SQLGetTypeInfo
// runs over this table.
TypeInfoCalls *g_type_info = nullptr;

// The array is handed over to the caller; nothing here keeps a pointer to it.
int32_t DescribeCols(AgentHandle, uint16_t *count, ColumnInfo **out) {
    *out = DescribeAll(count);
    return 0;
}
// Hands up the same ten columns together with the extended attributes, as two separate heap
// arrays.
int32_t ColAttributes(AgentHandle, uint16_t *count, uint32_t *attr_count, ColumnInfo **columns,
                      ColumnAttrValue **attrs) {
    *columns = DescribeAll(count);
    const std::vector<ColumnAttrValue> list = ExtendedAttributes();
    *attrs = static_cast<ColumnAttrValue *>(calloc(list.size(), sizeof(ColumnAttrValue)));
    // A shallow copy: the text pointers move into the array that is handed up, and the vector
    // drops its elements without freeing them.
    memcpy(*attrs, list.data(), list.size() * sizeof(ColumnAttrValue));
    *attr_count = static_cast<uint32_t>(list.size());
    return 0;
}
// Notes the call before returning, so a refused call is counted too.
int32_t DDTypeInfo(AgentHandle, int16_t type) {
    ++g_type_info->calls;
    g_type_info->type = type;
    return g_type_info->rc;
}

// The common scripted table with three entries replaced. It is static because connections keep its
// address in binding.ops, so it has to outlive each test.
const AgentOps &Table() {
    static const AgentOps ops = [] {
        AgentOps t = scripted::Table();
        t.DRV_DescribeCols = DescribeCols;
        t.DRV_ColAttributes = ColAttributes;
        t.DRV_DDTypeInfo = DDTypeInfo;
        return t;
    }();
    return ops;
}

// Fixture whose connection speaks to the ten-column agent and whose stmt is prepared, while stmt2
// is left without a result. The tests ask through Number and Narrow, mostly by way of tables of
// Case rows that Check runs one by one.
class ColumnAttributes : public Statements {
protected:
    void SetUp() override {
        Statements::SetUp();
        g_type_info = &type_info;
        // The table is swapped before the statement is prepared, so that its columns come from
        // DescribeAll.
        Conn(dbc)->binding.ops = &Table();
        Prepared(stmt, true);
    }
    void TearDown() override {
        // The base goes first, so the record is still reachable for any agent call made while the
        // handles are torn down.
        Statements::TearDown();
        g_type_info = nullptr;
    }
    // Call it before the first question about a column: the statement keeps its description once
    // it has one.
    void UseExtendedAttributes() { Conn(dbc)->caps.extendedColAttrs = 1; }

public:
    // A numeric answer of SQLColAttribute(s), read through a sentinel-filled SQLLEN.
    SQLLEN Number(bool odbc3, uint16_t column, uint16_t id, SQLHSTMT h = SQL_NULL_HSTMT) {
        // A default argument cannot name the member stmt, so a null handle stands for it.
        if (!h) h = stmt;
        SQLLEN v = kSentinel;
        SQLRETURN rc = odbc3 ? SQLColAttribute(h, column, id, nullptr, 0, nullptr, &v)
                             : SQLColAttributes(h, column, id, nullptr, 0, nullptr, &v);
        EXPECT_EQ(rc, SQL_SUCCESS) << "column " << column << " identifier " << id << ": " << StmtState(h);
        return v;
    }
    std::string Narrow(bool odbc3, uint16_t column, uint16_t id, SQLSMALLINT *length = nullptr) {
        // The question mark and the -1 show an output that was never written, which an empty start
        // value would hide when the expected text is empty.
        char buf[128] = "?";
        SQLSMALLINT len = -1;
        SQLRETURN rc = odbc3 ? SQLColAttribute(stmt, column, id, buf, sizeof buf, &len, nullptr)
                             : SQLColAttributes(stmt, column, id, buf, sizeof buf, &len, nullptr);
        EXPECT_EQ(rc, SQL_SUCCESS) << "column " << column << " identifier " << id << ": " << StmtState(stmt);
        // Holds only for a text that fits the 128 bytes. A cut text reports its full length and is
        // tested separately.
        EXPECT_EQ(len, static_cast<SQLSMALLINT>(strlen(buf)));
        if (length) *length = len;
        return buf;
    }


    using Answer = std::variant<SQLLEN, std::string>;
    // One question and its answer. The alternative held by answer also picks the helper: a number
    // is asked through Number, a text through Narrow.
    struct Case {
        bool odbc3;
        uint16_t column;
        uint16_t id;
        Answer answer;
    };
    // get_if gives null when the answer is a text, which sends the case to the second branch. The
    // checks do not stop the test, so one wrong case does not hide the ones after it.
    void Check(const Case &c) {
        if (const auto *n = std::get_if<SQLLEN>(&c.answer)) {
            EXPECT_EQ(Number(c.odbc3, c.column, c.id), *n) << "column " << c.column << " identifier " << c.id;
        } else {
            EXPECT_EQ(Narrow(c.odbc3, c.column, c.id), std::get<std::string>(c.answer))
                << "column " << c.column << " identifier " << c.id;
        }
    }

    TypeInfoCalls type_info;
};

constexpr bool k2 = false, k3 = true;
const std::string kEmpty;

// Without extended attributes the driver works the answers out from the column description alone.
// SQL_DESC_TYPE gives the general type, so the timestamp answers SQL_DATETIME and the interval
// SQL_INTERVAL, while SQL_DESC_CONCISE_TYPE keeps the exact one. For the timestamp
// SQL_DESC_PRECISION is its 5 fraction digits and SQL_DESC_SCALE is 0. Column 1 is not
// auto-increment here, but it is once the agent's attributes are used.
TEST_F(ColumnAttributes, EveryIdentifierOfBothTablesAnswersFromTheDescription) {
    // Lengths are bytes as transferred. DECIMAL(8,2) takes 10: 8 digits, a sign and a point. The
    // wide column of 20 characters takes 40, and the memo 2147483640 * 2 = 4294967280, which needs
    // the full 64-bit SQLLEN. Column 7 has no type and answers SQL_NO_TOTAL. The interval differs
    // by call: 28 through SQLColAttributes and 34 as SQL_DESC_OCTET_LENGTH. SQLColAttributes
    // answers the unknown identifier 99 with 0, where SQLColAttribute refuses unknown ones.
    const Case cases[] = {
        // SQLColAttributes, ODBC 2 identifiers.
        {k2, 0, SQL_COLUMN_COUNT, SQLLEN{10}},
        {k2, 3, SQL_COLUMN_NAME, std::string("name")},
        {k2, 8, SQL_COLUMN_NAME, kLabel60},
        {k2, 8, SQL_COLUMN_LABEL, kLabel60},
        {k2, 7, SQL_COLUMN_NAME, kEmpty},
        {k2, 4, SQL_COLUMN_TYPE, SQLLEN{SQL_TYPE_TIMESTAMP}},
        {k2, 6, SQL_COLUMN_TYPE, SQLLEN{SQL_WVARCHAR}},
        {k2, 1, SQL_COLUMN_LENGTH, SQLLEN{4}},
        {k2, 2, SQL_COLUMN_LENGTH, SQLLEN{10}},
        {k2, 3, SQL_COLUMN_LENGTH, SQLLEN{10}},
        {k2, 4, SQL_COLUMN_LENGTH, SQLLEN{16}},
        {k2, 5, SQL_COLUMN_LENGTH, SQLLEN{28}},
        {k2, 6, SQL_COLUMN_LENGTH, SQLLEN{40}},
        {k2, 7, SQL_COLUMN_LENGTH, SQLLEN{SQL_NO_TOTAL}},
        {k2, 9, SQL_COLUMN_LENGTH, SQLLEN{2}},
        {k2, 10, SQL_COLUMN_LENGTH, SQLLEN{4294967280}},
        {k2, 2, SQL_COLUMN_PRECISION, SQLLEN{8}},
        {k2, 2, SQL_COLUMN_SCALE, SQLLEN{2}},
        {k2, 1, SQL_COLUMN_DISPLAY_SIZE, SQLLEN{11}},
        {k2, 2, SQL_COLUMN_NULLABLE, SQLLEN{SQL_NULLABLE}},
        {k2, 3, SQL_COLUMN_NULLABLE, SQLLEN{SQL_NO_NULLS}},
        {k2, 9, SQL_COLUMN_UNSIGNED, SQLLEN{1}},
        {k2, 1, SQL_COLUMN_UNSIGNED, SQLLEN{0}},
        {k2, 2, SQL_COLUMN_MONEY, SQLLEN{0}},
        {k2, 1, SQL_COLUMN_UPDATABLE, SQLLEN{SQL_ATTR_READONLY}},
        {k2, 2, SQL_COLUMN_UPDATABLE, SQLLEN{SQL_ATTR_READWRITE_UNKNOWN}},
        {k2, 3, SQL_COLUMN_UPDATABLE, SQLLEN{SQL_ATTR_READWRITE_UNKNOWN}},
        {k2, 1, SQL_COLUMN_AUTO_INCREMENT, SQLLEN{0}},
        {k2, 3, SQL_COLUMN_CASE_SENSITIVE, SQLLEN{0}},
        {k2, 3, SQL_COLUMN_SEARCHABLE, SQLLEN{SQL_SEARCHABLE}},
        {k2, 10, SQL_COLUMN_SEARCHABLE, SQLLEN{SQL_LIKE_ONLY}},
        {k2, 1, SQL_COLUMN_SEARCHABLE, SQLLEN{SQL_ALL_EXCEPT_LIKE}},
        {k2, 1, SQL_COLUMN_TABLE_NAME, std::string("orders")},
        {k2, 1, SQL_COLUMN_OWNER_NAME, std::string("informix")},
        {k2, 1, SQL_COLUMN_QUALIFIER_NAME, std::string("stores")},
        {k2, 3, SQL_COLUMN_TABLE_NAME, kEmpty},
        {k2, 1, SQL_DESC_ROWVER, SQLLEN{0}},
        {k2, 1, kColAttrKeyColumn, SQLLEN{0}},
        {k2, 1, 99, SQLLEN{0}},
        // SQLColAttribute, ODBC 3 identifiers (the ODBC 2 ones it shares are answered alike).
        {k3, 0, SQL_DESC_COUNT, SQLLEN{10}},
        {k3, 8, SQL_DESC_NAME, kLabel60},
        {k3, 8, SQL_DESC_LABEL, kLabel60},
        {k3, 4, SQL_DESC_CONCISE_TYPE, SQLLEN{SQL_TYPE_TIMESTAMP}},
        {k3, 4, SQL_DESC_TYPE, SQLLEN{SQL_DATETIME}},
        {k3, 5, SQL_DESC_TYPE, SQLLEN{SQL_INTERVAL}},
        {k3, 6, SQL_DESC_TYPE, SQLLEN{SQL_WVARCHAR}},
        {k3, 1, SQL_DESC_DISPLAY_SIZE, SQLLEN{11}},
        {k3, 9, SQL_DESC_UNSIGNED, SQLLEN{1}},
        {k3, 2, SQL_DESC_FIXED_PREC_SCALE, SQLLEN{0}},
        {k3, 2, SQL_DESC_UPDATABLE, SQLLEN{SQL_ATTR_READWRITE_UNKNOWN}},
        {k3, 1, SQL_DESC_AUTO_UNIQUE_VALUE, SQLLEN{0}},
        {k3, 3, SQL_DESC_CASE_SENSITIVE, SQLLEN{0}},
        {k3, 6, SQL_DESC_SEARCHABLE, SQLLEN{SQL_SEARCHABLE}},
        {k3, 1, SQL_DESC_TABLE_NAME, std::string("orders")},
        {k3, 1, SQL_DESC_SCHEMA_NAME, std::string("informix")},
        {k3, 1, SQL_DESC_CATALOG_NAME, std::string("stores")},
        {k3, 2, SQL_COLUMN_NULLABLE, SQLLEN{SQL_NULLABLE}},
        {k3, 2, SQL_DESC_NULLABLE, SQLLEN{SQL_NULLABLE}},
        {k3, 8, SQL_DESC_BASE_COLUMN_NAME, kLabel60},
        {k3, 1, SQL_DESC_BASE_TABLE_NAME, std::string("orders")},
        {k3, 3, SQL_DESC_BASE_TABLE_NAME, kEmpty},
        {k3, 1, SQL_DESC_LOCAL_TYPE_NAME, kEmpty},
        {k3, 1, SQL_DESC_PRECISION, SQLLEN{10}},
        {k3, 2, SQL_DESC_PRECISION, SQLLEN{8}},
        {k3, 4, SQL_DESC_PRECISION, SQLLEN{5}},
        {k3, 3, SQL_DESC_PRECISION, SQLLEN{0}},
        {k3, 2, SQL_DESC_SCALE, SQLLEN{2}},
        {k3, 4, SQL_DESC_SCALE, SQLLEN{0}},
        {k3, 1, SQL_DESC_UNNAMED, SQLLEN{SQL_NAMED}},
        {k3, 7, SQL_DESC_UNNAMED, SQLLEN{SQL_UNNAMED}},
        {k3, 1, SQL_DESC_NUM_PREC_RADIX, SQLLEN{10}},
        {k3, 3, SQL_DESC_NUM_PREC_RADIX, SQLLEN{0}},
        {k3, 3, SQL_DESC_LENGTH, SQLLEN{10}},
        {k3, 6, SQL_DESC_LENGTH, SQLLEN{20}},
        {k3, 10, SQL_DESC_LENGTH, SQLLEN{0}},
        {k3, 1, SQL_DESC_OCTET_LENGTH, SQLLEN{4}},
        {k3, 2, SQL_DESC_OCTET_LENGTH, SQLLEN{10}},
        {k3, 4, SQL_DESC_OCTET_LENGTH, SQLLEN{16}},
        {k3, 5, SQL_DESC_OCTET_LENGTH, SQLLEN{34}},
        {k3, 6, SQL_DESC_OCTET_LENGTH, SQLLEN{40}},
        {k3, 10, SQL_DESC_OCTET_LENGTH, SQLLEN{4294967280}},
        {k3, 1, SQL_DESC_ROWVER, SQLLEN{0}},
        {k3, 1, kColAttrKeyColumn, SQLLEN{0}},
    };
    for (const Case &c : cases) Check(c);
}

TEST_F(ColumnAttributes, ExtendedAttributesOfTheAgentComeFirstAndTheColumnZeroRowStandsForEveryColumn) {
    UseExtendedAttributes();
    // Column 5 has no searchable row of its own and gets the SQL_PRED_BASIC of column 0. Column 8
    // is marked as an expression, so it has no base column name any more, though its label is
    // unchanged.
    const Case cases[] = {
        {k2, 1, SQL_COLUMN_AUTO_INCREMENT, SQLLEN{1}},
        {k2, 2, SQL_COLUMN_AUTO_INCREMENT, SQLLEN{0}},
        {k2, 1, SQL_COLUMN_UPDATABLE, SQLLEN{SQL_ATTR_READONLY}},
        {k2, 2, SQL_COLUMN_UPDATABLE, SQLLEN{SQL_ATTR_READWRITE_UNKNOWN}},
        {k2, 3, SQL_COLUMN_CASE_SENSITIVE, SQLLEN{1}},
        {k2, 5, SQL_COLUMN_SEARCHABLE, SQLLEN{SQL_PRED_BASIC}},
        {k2, 1, SQL_COLUMN_TYPE_NAME, std::string("SERIAL")},
        {k3, 3, SQL_DESC_TYPE_NAME, std::string("CHAR")},
        {k3, 3, SQL_DESC_LITERAL_PREFIX, std::string("'")},
        {k3, 3, SQL_DESC_LITERAL_SUFFIX, std::string("'")},
        {k3, 1, kColAttrKeyColumn, SQLLEN{1}},
        {k3, 2, kColAttrKeyColumn, SQLLEN{0}},
        {k3, 8, SQL_DESC_BASE_COLUMN_NAME, kEmpty},
        {k3, 8, SQL_DESC_LABEL, kLabel60},
    };
    for (const Case &c : cases) Check(c);
}

TEST_F(ColumnAttributes, TheLookupFallsBackToTheColumnZeroRowOnlyForItsOwnAttribute) {
    hash_table *t = hash_table_new(101, 4);
    std::vector<ColumnAttrValue> rows = {Int(0, SQL_COLUMN_SEARCHABLE, 3), Int(5, SQL_COLUMN_UPDATABLE, 1),
                                         Text(2, SQL_DESC_TYPE_NAME, "CHAR")};
    // By reference, so that the address given to the table is that of the element in rows and not
    // of a loop copy.
    for (ColumnAttrValue &r : rows) {
        // The attribute fills the upper 16 bits and the column the lower 16. Searchable,
        // identifier 13, for column 0 gives 0x000D0000, and updatable, identifier 10, for column 5
        // gives 0x000A0005.
        const uint32_t key = static_cast<uint32_t>(r.attribute) << 16 | r.column;
        hash_insert(t, &key, &r);
    }
    int32_t v = -1;
    const char *text = nullptr;
    // Column 5 has no row for this attribute, so the lookup tries again with column 0.
    EXPECT_EQ(ColumnAttrLookup(t, SQL_COLUMN_SEARCHABLE, 5, &v, nullptr, nullptr), 1);
    EXPECT_EQ(v, 3) << "the column-0 value";
    EXPECT_EQ(ColumnAttrLookup(t, SQL_COLUMN_UPDATABLE, 5, &v, nullptr, nullptr), 1);
    EXPECT_EQ(v, 1);
    // Column 5's row is not lent to column 4, and there is no column 0 row for this attribute to
    // fall back to.
    EXPECT_EQ(ColumnAttrLookup(t, SQL_COLUMN_UPDATABLE, 4, &v, nullptr, nullptr), 0) << "no default of its own";
    EXPECT_EQ(ColumnAttrLookup(t, SQL_DESC_TYPE_NAME, 2, &v, nullptr, nullptr), 0) << "a text needs the text out";
    EXPECT_EQ(ColumnAttrLookup(t, SQL_DESC_TYPE_NAME, 2, nullptr, &text, nullptr), 1);
    EXPECT_STREQ(text, "CHAR");
    // Neither an unknown attribute nor a missing table is an error; both count as not found.
    EXPECT_EQ(ColumnAttrLookup(t, -13, 5, &v, nullptr, nullptr), 0);
    EXPECT_EQ(ColumnAttrLookup(nullptr, SQL_COLUMN_SEARCHABLE, 5, &v, nullptr, nullptr), 0);
    hash_table_free(t);
    // The texts belong to rows and not to the table, so they are released here, and only where
    // kind says there is one.
    for (ColumnAttrValue &r : rows)
        if (r.kind == kAttrKindText) free(r.value.text);
}

TEST_F(ColumnAttributes, DescribeColGivesTheFullNameAndCutsItWithATruncationWarning) {
    char name[64];
    SQLSMALLINT len = 0, type = 0, digits = -1, nullable = -1;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, 2, reinterpret_cast<SQLCHAR *>(name), sizeof name, &len, &type, &size, &digits,
                             &nullable),
              SQL_SUCCESS);
    EXPECT_STREQ(name, "amount");
    EXPECT_EQ(type, SQL_DECIMAL);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(digits, 2);
    EXPECT_EQ(nullable, SQL_NULLABLE);

    // Room for 20 means 19 characters and the terminator. The length is still the full 60, so an
    // application can see how much room it needs.
    ASSERT_EQ(SQLDescribeCol(stmt, 8, reinterpret_cast<SQLCHAR *>(name), 20, &len, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(StmtState(stmt), "01004");
    EXPECT_EQ(std::string(name), kLabel60.substr(0, 19));
    EXPECT_EQ(len, 60);
    // Every output may be left out.
    EXPECT_EQ(SQLDescribeCol(stmt, 10, nullptr, 0, nullptr, nullptr, &size, nullptr, nullptr), SQL_SUCCESS);
    // The size is compared as an unsigned value close to the 32-bit limit, without a sign getting
    // in.
    EXPECT_EQ(size, 2147483640u);
}

TEST_F(ColumnAttributes, WideNamesCountCharactersInDescribeColAndBytesInTheAttributes) {
    SQLWCHAR wname[64];
    SQLSMALLINT len = 0;
    SQLULEN size = 0;
    // 12 characters into room for 10: 9 and a terminator.
    ASSERT_EQ(SQLDescribeColW(stmt, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    // The call before this line made the statement fetch its description, so columns exists.
    // Column 1 had no full name, so no text is lost, and the new one is a heap copy like the
    // others.
    Stmt(stmt)->columns[0].fullName = strdup("customer_num");
    ASSERT_EQ(SQLDescribeColW(stmt, 1, wname, 10, &len, nullptr, &size, nullptr, nullptr), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(StmtState(stmt), "01004");
    EXPECT_EQ(len, 12);
    EXPECT_EQ(wide_length(wname), 9);
    // Four bytes a character would be 40000 for 10000 characters: the scratch stays within 16 bits.
    std::vector<SQLWCHAR> big(10000);
    // The buffer length is a 16-bit SQLSMALLINT with a largest value of 32767, so 10000 fits where
    // 40000 would not.
    ASSERT_EQ(SQLDescribeColW(stmt, 8, big.data(), 10000, &len, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(len, 60);
    char *back = wide_to_utf8_dup(big.data());
    EXPECT_EQ(back, kLabel60);
    // The conversion allocated this text, so the test frees it.
    free(back);

    // SQLColAttributeW counts bytes: a 60-character label into 40 bytes keeps 19 characters.
    ASSERT_EQ(SQLColAttributeW(stmt, 8, SQL_DESC_LABEL, wname, 40, &len, nullptr), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(StmtState(stmt), "01004");
    EXPECT_EQ(len, 120);
    EXPECT_EQ(wide_length(wname), 19);
    ASSERT_EQ(SQLColAttributesW(stmt, 3, SQL_COLUMN_NAME, wname, sizeof wname, &len, nullptr), SQL_SUCCESS);
    // Four characters of two bytes each.
    EXPECT_EQ(len, 8);
    // Without a buffer the length is still told.
    EXPECT_EQ(SQLColAttributeW(stmt, 1, SQL_DESC_BASE_TABLE_NAME, nullptr, 0, &len, nullptr), SQL_SUCCESS);
    // The six characters of orders, in bytes.
    EXPECT_EQ(len, 12);
}

TEST_F(ColumnAttributes, NarrowTextsAreCutAtTheBufferAndTheirFullLengthIsReported) {
    char buf[8];
    SQLSMALLINT len = 0;
    // Eight bytes hold seven characters and the terminator.
    EXPECT_EQ(SQLColAttribute(stmt, 8, SQL_DESC_NAME, buf, sizeof buf, &len, nullptr), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(StmtState(stmt), "01004");
    EXPECT_STREQ(buf, "sum(amo");
    EXPECT_EQ(len, 60);
    // A missing buffer is a question for the length, so it gives plain SQL_SUCCESS and no
    // truncation warning.
    EXPECT_EQ(SQLColAttributes(stmt, 1, SQL_COLUMN_TABLE_NAME, nullptr, 0, &len, nullptr), SQL_SUCCESS);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(SQLColAttribute(stmt, 8, SQL_DESC_BASE_COLUMN_NAME, nullptr, 0, &len, nullptr), SQL_SUCCESS);
    EXPECT_EQ(len, 60);
    // A numeric answer without a numeric pointer writes nothing.
    EXPECT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_TYPE, nullptr, 0, &len, nullptr), SQL_SUCCESS);
    // The length output is still set: 2 replaces the 60 left by the call before.
    EXPECT_EQ(len, 2);
}

TEST_F(ColumnAttributes, RefusalsOfBothCallsAndOfDescribeCol) {
    char buf[16];
    SQLLEN v = 0;
    // A negative buffer length.
    EXPECT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_NAME, buf, -1, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY090");
    // The negative length is refused even though this identifier has a numeric answer and no
    // buffer is given.
    EXPECT_EQ(SQLColAttributes(stmt, 1, SQL_COLUMN_TYPE, nullptr, -5, nullptr, &v), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY090");
    EXPECT_EQ(SQLDescribeCol(stmt, 1, reinterpret_cast<SQLCHAR *>(buf), -2, nullptr, nullptr, nullptr, nullptr,
                             nullptr),
              SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY090");
    SQLWCHAR wbuf[4];
    EXPECT_EQ(SQLDescribeColW(stmt, 1, wbuf, -1, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY090");
    // Columns beyond the result, and column 0 without bookmarks.
    for (uint16_t column : {uint16_t{0}, uint16_t{11}}) {
        EXPECT_EQ(SQLColAttribute(stmt, column, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &v), SQL_ERROR);
        EXPECT_EQ(StmtState(stmt), "07009") << column;
        EXPECT_EQ(SQLColAttributes(stmt, column, SQL_COLUMN_LENGTH, nullptr, 0, nullptr, &v), SQL_ERROR);
        EXPECT_EQ(StmtState(stmt), "07009") << column;
        EXPECT_EQ(SQLDescribeCol(stmt, column, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
        EXPECT_EQ(StmtState(stmt), "07009") << column;
    }
    // Identifiers SQLColAttribute does not know, whatever the column.
    for (uint16_t id : {uint16_t{SQL_DESC_DATETIME_INTERVAL_CODE}, uint16_t{19}, uint16_t{1014}, uint16_t{0x7FFF}}) {
        EXPECT_EQ(SQLColAttribute(stmt, 1, id, nullptr, 0, nullptr, &v), SQL_ERROR);
        EXPECT_EQ(StmtState(stmt), "HY091") << id;
    }
    // Nothing prepared or executed: the ODBC 2 call, the count and the nullability refuse.
    auto *s = Stmt(stmt2);
    EXPECT_EQ(s->state, 1);
    EXPECT_EQ(SQLColAttributes(stmt2, 1, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &v), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt2), "HY010");
    // The count needs a result to count, so column 0 does not exempt it from the state check.
    EXPECT_EQ(SQLColAttribute(stmt2, 0, SQL_DESC_COUNT, nullptr, 0, nullptr, &v), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt2), "HY010");
    EXPECT_EQ(SQLColAttribute(stmt2, 1, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &v), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt2), "HY010");
}

TEST_F(ColumnAttributes, TheBookmarkColumnAnswersWithoutTheResult) {
    // Set straight in the record, so the test needs no result and no cursor. Answers at column 0
    // must then come from fixed values and not from a description.
    Stmt(stmt2)->cursor.useBookmarks = SQL_UB_VARIABLE;  // stmt2 has no result at all
    EXPECT_EQ(Number(k3, 0, SQL_DESC_OCTET_LENGTH, stmt2), 8) << "bookmarks are 8 bytes";
    EXPECT_EQ(Number(k3, 0, SQL_DESC_TYPE, stmt2), SQL_CHAR);
    for (int id : {SQL_DESC_CONCISE_TYPE, SQL_DESC_DISPLAY_SIZE, SQL_DESC_NULLABLE, SQL_DESC_LENGTH,
                        SQL_DESC_PRECISION, SQL_DESC_SCALE, SQL_DESC_UNNAMED, SQL_DESC_ROWVER, 1053}) {
        // The sentinel proves that the 0 is really written, over the whole width of the SQLLEN.
        SQLLEN v = kSentinel;
        EXPECT_EQ(SQLColAttribute(stmt2, 0, id, nullptr, 0, nullptr, &v), SQL_SUCCESS) << id;
        EXPECT_EQ(v, 0) << id;
    }
    for (int id : {SQL_DESC_NAME, SQL_DESC_TYPE_NAME, SQL_DESC_LABEL, SQL_DESC_BASE_COLUMN_NAME,
                        SQL_DESC_LITERAL_PREFIX}) {
        // Filled beforehand, so the empty text checked below has to come from the call.
        char buf[4] = "xyz";
        SQLSMALLINT len = -1;
        EXPECT_EQ(SQLColAttribute(stmt2, 0, id, buf, sizeof buf, &len, nullptr), SQL_SUCCESS) << id;
        EXPECT_STREQ(buf, "");
        EXPECT_EQ(len, 0);
        // Marks the first byte again, because a buffer length of 0 must not even write a
        // terminator.
        buf[0] = 'x';
        EXPECT_EQ(SQLColAttribute(stmt2, 0, id, buf, 0, &len, nullptr), SQL_SUCCESS) << id;
        EXPECT_EQ(buf[0], 'x') << "nothing written into no room";
    }
    SQLLEN v = 0;
    // Bookmarks do not widen the set of identifiers: an unknown one is refused at column 0 as
    // well.
    EXPECT_EQ(SQLColAttribute(stmt2, 0, SQL_DESC_DATETIME_INTERVAL_CODE, nullptr, 0, nullptr, &v), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt2), "HY091");

    char name[16];
    SQLSMALLINT len = 0, type = 0, digits = -1, nullable = -1;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(stmt2, 0, reinterpret_cast<SQLCHAR *>(name), sizeof name, &len, &type, &size, &digits,
                             &nullable),
              SQL_SUCCESS);
    EXPECT_STREQ(name, "BOOKMARK");
    // The 8 here counts the letters of the name; the size of 8 below is the bookmark's width in
    // bytes.
    EXPECT_EQ(len, 8);
    EXPECT_EQ(type, SQL_CHAR);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(digits, 0);
    EXPECT_EQ(nullable, SQL_NO_NULLS);

    // The count belongs to no column: asked at column 0 it is still the result's.
    Stmt(stmt)->cursor.useBookmarks = SQL_UB_VARIABLE;
    // Unlike stmt2 this statement has a result, so the bookmark answers must not hide its ten
    // columns.
    EXPECT_EQ(Number(k3, 0, SQL_DESC_COUNT), 10);
    EXPECT_EQ(Number(k2, 0, SQL_COLUMN_COUNT), 10);
}

TEST_F(ColumnAttributes, HiddenProcedureParameterColumnsAreNotCounted) {
    // Forces the description first, because the next line edits the statement's own copy of the
    // columns.
    ASSERT_NE(StmtDescribeColumns(Stmt(stmt)), nullptr);
    // Index 9 is the tenth column. The name starting with an asterisk takes it out of the count,
    // which drops from 10 to 9.
    snprintf(Stmt(stmt)->columns[9].name, kColumnNameMax + 1, "*O");
    EXPECT_EQ(Number(k3, 1, SQL_DESC_COUNT), 9);
}

TEST_F(ColumnAttributes, GetTypeInfoClosesTheCursorAndOpensTheTypeList) {
    // Earlier steps may have closed cursors already, so the test counts from here and expects
    // exactly one more.
    const int closed = agent.close_cursor;
    ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    EXPECT_EQ(agent.close_cursor, closed + 1);
    EXPECT_EQ(type_info.calls, 1);
    EXPECT_EQ(type_info.type, SQL_ALL_TYPES);
    StmtRecord *s = Stmt(stmt);
    EXPECT_EQ(s->state, 2);
    // The type list opens as an executed result, so its rows can be fetched without SQLExecute.
    EXPECT_TRUE(s->flags & kStmtExecuted);
    EXPECT_FALSE(s->flags & kStmtPrepared) << "the prepared statement is gone";
    EXPECT_EQ(s->columns, nullptr) << "described afresh";
    // Asking for the count describes the new result. The scripted agent describes the same ten
    // columns for it, not the 19 of a real type list.
    EXPECT_EQ(Number(k3, 1, SQL_DESC_COUNT), 10);

    // The wide call has to pass the type on just as the narrow one does.
    ASSERT_EQ(SQLGetTypeInfoW(stmt2, SQL_VARCHAR), SQL_SUCCESS);
    EXPECT_EQ(type_info.type, SQL_VARCHAR);

    // The agent's refusal is the statement's code.
    type_info.rc = err::kMemory;
    EXPECT_EQ(SQLGetTypeInfo(stmt, SQL_CHAR), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY001");
    // After a refusal the statement falls back from state 2 to state 1, with no result left open.
    EXPECT_EQ(s->state, 1);
}

TEST_F(ColumnAttributes, TypeInfoColumnLeavesNoStatementBehind) {
    ConnRecord *conn = Conn(dbc);
    StmtRecord *const before = conn->statements;
    // Counted from here, so the check below sees only the cursor of the internal statement.
    const int ended = agent.end_cursor;
    char buf[32];
    SQLLEN len = 0;
    DriverErrorCode code = 0;
    // The agent refuses the type list, so the internal statement has to be cleaned up on the error
    // path.
    type_info.rc = err::kInvalidArgument;
    EXPECT_EQ(TypeInfoColumn(conn, 1, SQL_CHAR, buf, sizeof buf, &len, &code), SQL_ERROR);
    // The internal statement is gone when the call returns, so its error code comes back through
    // the last argument.
    EXPECT_EQ(code, err::kInvalidArgument);
    EXPECT_EQ(conn->statements, before);
    EXPECT_EQ(agent.end_cursor, ended + 1) << "its agent cursor ended";

    // Makes the connection look unconnected. No code output is given this time, and the error is
    // read from the connection itself.
    conn->state = 1;
    EXPECT_EQ(TypeInfoColumn(conn, 1, SQL_CHAR, buf, sizeof buf, &len), SQL_ERROR);
    EXPECT_EQ(conn->error, err::kNotConnected) << "08003 on the connection";
    // Put back so that the fixture tears down a connected connection.
    conn->state = 2;
}

}  // namespace

namespace {

// The driver restarted with a trace: the argument line of SQLColAttribute and the line an
// unknown field identifier writes.
TEST(ColumnAttributesTrace, AnUnknownFieldIsTracedAndRefused) {
    // A writable array, since mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/colattr-trace-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/trace.log";
    // The driver is shut down first and the variable set before LibMain, so that the trace file is
    // already named when the driver starts again.
    WEP(0);
    setenv("ZEL_DEBUGFILE", path.c_str(), 1);
    ASSERT_EQ(LibMain(nullptr, 0, 0, nullptr), 1);
    scripted::Agent agent;
    // Points at a local object, so it is cleared again at the end, before agent goes out of scope.
    scripted::g_agent = &agent;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    auto *conn = scripted::Record<ConnRecord>(&g_conn_table, dbc);
    // No connect call is made: the binding, the agent's connection number and the state are filled
    // in directly, so that the statement calls take the connection as connected.
    conn->binding = {kBindingThreadSafe, &Table()};
    conn->agent_connection = 0xBBBB0000u;
    conn->state = 2;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    // State 2 stands in for a prepare; in state 1 SQLColAttributes would answer HY010.
    scripted::Record<StmtRecord>(&g_stmt_table, stmt)->state = 2;
    SQLLEN v = 0;
    EXPECT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_DATETIME_INTERVAL_CODE, nullptr, 0, nullptr, &v), SQL_ERROR);
    // Even with nowhere to put the number the call succeeds, and the null pointers give a trace
    // line that is the same in each run.
    EXPECT_EQ(SQLColAttributes(stmt, 2, SQL_COLUMN_TYPE, nullptr, 0, nullptr, nullptr), SQL_SUCCESS);
    // Only the environment is freed here, and that must succeed with the connection and the
    // statement still allocated.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    // The file is read only after the shutdown, when the driver is done writing to it.
    WEP(0);
    scripted::g_agent = nullptr;

    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The search stops at pfDesc= because the address of v that follows differs from run to run.
    // The 1007 is SQL_DESC_DATETIME_INTERVAL_CODE.
    EXPECT_NE(text.find("SQLColAttribute hStmt=30000\nicol=1 fDescType=1007 rgbDesc=00000000 cbDescMax=0 "
                        "pcbDesc=00000000 pfDesc="),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nSQLColAttribute - unknown field identifier\n"), std::string::npos) << text;
    // Here pfDesc was null, so the line can be matched to its end. The 2 is SQL_COLUMN_TYPE.
    EXPECT_NE(text.find("SQLColAttributes hStmt=30000\nicol=2 fDescType=2 rgbDesc=00000000 cbDescMax=0 "
                        "pcbDesc=00000000 pfDesc=00000000\n"),
              std::string::npos)
        << text;
    std::filesystem::remove_all(dir);
}

}  // namespace
