// SQLPrepare, SQLExecDirect and SQLExecute over a scripted agent: the cursor options read back
// after a prepare, the markers, how parameters are handed down, the parameter row block for
// every C type and for arrays bound row-wise and column-wise, ignored sets, the sets processed,
// data at execution, output parameters and the statement text in the trace.
#include <cmath>

#include "exec_fixture.h"
#include "odbc/core/trace.h"
#include "odbc/stmt/parameters.h"
#include "odbc/stmt/statement.h"

using namespace ifx::odbc;

namespace {

// The scripted agent keeps cursor options under the ODBC attribute number added to a common base,
// so the same key serves to preset a value and to recognise a set request.
constexpr InfoCode kCursorType = Info::kCursorOptionBase + SQL_CURSOR_TYPE;
constexpr InfoCode kConcurrency = Info::kCursorOptionBase + SQL_CONCURRENCY;

// The ODBC entry points take a non-const SQLCHAR pointer. The cast removes const from string
// literals, so it is valid only as long as the callee does not write through it.
SQLCHAR *Sql(const char *text) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text)); }

// Copying the bytes avoids reading a T through a pointer that may not be aligned for it. T must be
// trivially copyable, and sizeof(T) bytes must be readable at p.
template <typename T>
T Load(const uint8_t *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

TEST_F(Executing, APrepareReadsBackTheCursorTheLayersBelowSettledOn) {
    Stmt()->cursor.cursorType = SQL_CURSOR_DYNAMIC;
    Stmt()->cursor.concurrency = SQL_CONCUR_LOCK;
    // The agent answers with a different cursor type but the same concurrency, so the warning
    // below can only come from the cursor type.
    agent.values[kCursorType] = SQL_CURSOR_KEYSET_DRIVEN;
    agent.values[kConcurrency] = SQL_CONCUR_LOCK;
    EXPECT_EQ(SQLPrepare(stmt, Sql("select a from t"), SQL_NTS), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01S02");
    EXPECT_EQ(Stmt()->cursor.cursorType, SQL_CURSOR_KEYSET_DRIVEN);
    EXPECT_TRUE(Stmt()->cursor.flags & SCF_Demoted);
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << "the statement is usable";
    // The next prepare asks for the dynamic cursor again before it prepares.
    agent.sets.clear();
    agent.values[kCursorType] = SQL_CURSOR_DYNAMIC;
    EXPECT_EQ(SQLPrepare(stmt, Sql("select a from t"), SQL_NTS), SQL_SUCCESS);
    ASSERT_FALSE(agent.sets.empty());
    // The list was cleared before this prepare, so its first entry is the first option sent. By
    // now cursorType reads keyset-driven, so the type the application wanted has to be remembered
    // apart from that field.
    EXPECT_EQ(agent.sets[0], std::make_pair(kCursorType, int32_t{SQL_CURSOR_DYNAMIC}));
    EXPECT_EQ(Stmt()->cursor.cursorType, SQL_CURSOR_DYNAMIC);
    EXPECT_FALSE(Stmt()->cursor.flags & SCF_Demoted);
    // SQLExecDirect keeps the warning of its prepare when the execute succeeds.
    agent.values[kCursorType] = SQL_CURSOR_STATIC;
    EXPECT_EQ(SQLExecDirect(stmt, Sql("select a from t"), SQL_NTS), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01S02");
}

// Two ways a prepare fails: the agent rejects the statement itself, or it accepts the statement
// and then cannot describe the markers. Only in the second case is a cursor open on the agent that
// must be closed.
TEST_F(Executing, AFailedPrepareCollectsTheAgentsMessagesAndLeavesTheCursorClosed) {
    agent.prepare_rc = err::kSyntaxOrAccess;
    agent.messages = {"[Informix Server]A syntax error has occurred.[SQLSTATE:42000]"};
    EXPECT_EQ(SQLPrepare(stmt, Sql("selec"), SQL_NTS), SQL_ERROR);
    SQLCHAR state[6], text[256];
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, text, sizeof text, &len), SQL_SUCCESS);
    // The message is searched for and not compared whole, because the diagnostic text may carry a
    // prefix in front of the server's words.
    EXPECT_NE(std::string(reinterpret_cast<char *>(text)).find("A syntax error has occurred."), std::string::npos);
    EXPECT_EQ(Stmt()->state.load(), 1);
    // The markers cannot be described: the agent's cursor is closed again.
    agent.prepare_rc = 0;
    agent.describe_params_rc = err::kGeneral;
    // Clearing the log limits the comparison below to this one prepare, which must make exactly
    // one logged call.
    agent.calls.clear();
    EXPECT_EQ(SQLPrepare(stmt, Sql("insert into t values (?)"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(agent.calls, std::vector<std::string>{"CloseCursor"});
    EXPECT_EQ(State(), "HY000");
}

// The select column follows how the text begins: "Selec" and "SELECTED" both count, so case does
// not matter and the full word is not required, while the leading blank in " select" is not
// skipped. A negative length other than SQL_NTS and a null text both give HY090.
TEST_F(Executing, StatementTextsAndLengths) {
    const struct {
        const char *text;
        SQLINTEGER length;
        SQLRETURN rc;
        int select;
    } cases[] = {
        {"select * from t", SQL_NTS, SQL_SUCCESS, 1}, {"SELECTED", SQL_NTS, SQL_SUCCESS, 1},
        {"Selec", SQL_NTS, SQL_SUCCESS, 1},          {" select", SQL_NTS, SQL_SUCCESS, 0},
        {"insert into t", 6, SQL_SUCCESS, 0},         {"select", -7, SQL_ERROR, 0},
        {nullptr, SQL_NTS, SQL_ERROR, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // The flag is reset so that a 1 left by the previous row cannot pass for this row's
        // result.
        Stmt()->select_flag = 0;
        EXPECT_EQ(SQLPrepare(stmt, c.text ? Sql(c.text) : nullptr, c.length), c.rc);
        if (c.rc == SQL_ERROR) {
            EXPECT_EQ(State(), "HY090");
            continue;
        }
        EXPECT_EQ(Stmt()->select_flag, c.select);
        // An explicit length cuts the text: "insert into t" with length 6 must reach the agent as
        // "insert".
        EXPECT_EQ(agent.prepared.back(), c.length == SQL_NTS ? std::string(c.text) : std::string(c.text, c.length));
    }
}

TEST_F(Executing, HowTheParametersAreHandedDown) {
    // 99 is a value no execute here produces, so the 0 read after the delete without markers shows
    // that the driver wrote the count.
    SQLULEN processed = 99;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(State(), "HY010") << "nothing prepared";
    // Without markers the execute alone runs, even where parameters and execute are one call.
    EXPECT_EQ(SQLExecDirect(stmt, Sql("delete from t"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(agent.calls, std::vector<std::string>{"Execute"});
    EXPECT_EQ(processed, 0u);
    // With markers the descriptions travel once, and again when a binding changes them.
    agent.markers = {{"a"}, {"b"}};
    SQLINTEGER a = 1, b = 2;
    SQLLEN len = 4;
    Bind(1, SQL_C_SLONG, SQL_INTEGER, &a, 0, &len);
    Bind(2, SQL_C_SLONG, SQL_INTEGER, &b, 0, &len);
    ASSERT_EQ(SQLPrepare(stmt, Sql("insert into t values (?, ?)"), SQL_NTS), SQL_SUCCESS);
    agent.calls.clear();
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    // Only the SQL type of the second parameter changes, from integer to bigint, yet the next
    // execute sends both descriptions again. The number in brackets in the log is how many
    // travelled: 2 at first, 0 when nothing changed, then 2.
    Bind(2, SQL_C_SLONG, SQL_BIGINT, &b, 0, &len);
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    EXPECT_EQ(agent.calls, (std::vector<std::string>{"Execute2(2)", "Execute2(0)", "Execute2(2)"}));
    EXPECT_EQ(agent.descs[1].sqlType, SQL_BIGINT);
    EXPECT_EQ(processed, 1u);
    // An agent without the combined call gets the row block, the descriptions, then the execute.
    Conn()->caps.hasExecute2 = 0;
    agent.calls.clear();
    // No binding has changed since the last execute, but the separate path still sends both
    // descriptions, and it sends them after the row block and before the execute.
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    EXPECT_EQ(agent.calls, (std::vector<std::string>{"SetParams", "SetParamDescs(2)", "Execute"}));
    // A marker without a binding, or a binding without buffers.
    agent.markers = {{"a"}, {"b"}, {"c"}};
    // The prepare succeeds although parameter 3 has no binding. The gap is found only at execute,
    // which lets an application bind after preparing.
    ASSERT_EQ(SQLPrepare(stmt, Sql("insert into t values (?, ?, ?)"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(State(), "HY009") << "slot 3 lies inside the bindings' capacity but was never bound";

}

// One parameter of each C type, one set: the value type, element size and cell it travels in.
TEST_F(Executing, EveryCTypeTravelsInItsValueType) {
    struct Case {
        const char *name;
        int16_t c_type;
        int16_t sql_type;
        std::vector<uint8_t> value;
        SQLLEN length;
        int32_t value_type;
        // Bytes of one cell. Text that is sized by its value includes a terminator: "-123.45" is 7
        // characters and takes 8, and thirty digits with a point are 31 and take 32. Bigints get a
        // 32-byte cell whatever their value, and a guid exactly its 36 characters. Wide "ab" is 4
        // bytes and a 2-byte terminator, which makes 6.
        uint32_t element;
        std::vector<uint8_t> cell;  // the first bytes of the cell
    };
    auto bytes = [](const auto &v) {
        std::vector<uint8_t> out(sizeof v);
        std::memcpy(out.data(), &v, sizeof v);
        return out;
    };
    auto text = [](const char *s) { return std::vector<uint8_t>(s, s + std::strlen(s)); };
    // Widens ASCII text to two-byte little-endian characters by adding a zero byte to each;
    // characters outside ASCII would come out wrong.
    auto wide = [](const char *s) {
        std::vector<uint8_t> out;
        for (; *s; ++s) out.insert(out.end(), {static_cast<uint8_t>(*s), 0});
        return out;
    };
    SQL_NUMERIC_STRUCT numeric{};
    numeric.precision = 5;
    numeric.scale = 2;
    numeric.sign = 0;  // negative
    // The digits are stored lowest byte first: 0x39 is 57 and 0x30 times 256 is 12288, together
    // 12345. With scale 2 and the negative sign this reads -123.45.
    numeric.val[0] = 0x39;
    numeric.val[1] = 0x30;  // 12345
    // 123456789012345678901234567890 at scale 4.
    SQL_NUMERIC_STRUCT numeric30{};
    numeric30.precision = 30;
    numeric30.scale = 4;
    numeric30.sign = 1;
    // Thirty digits do not fit in 64 bits, so the value is joined from two halves of fifteen
    // digits, the upper one shifted by ten to the fifteenth. The copy into val below relies on a
    // little-endian host, since val wants the lowest byte first.
    const unsigned __int128 v30 =
        static_cast<unsigned __int128>(123456789012345ULL) * 1000000000000000ULL + 678901234567890ULL;
    std::memcpy(numeric30.val, &v30, sizeof v30);
    SQLGUID guid{0x01234567, 0x89AB, 0xCDEF, {0, 1, 2, 3, 4, 5, 6, 7}};
    const SQL_DATE_STRUCT date{2001, 2, 3};
    const SQL_TIME_STRUCT time{4, 5, 6};
    // The fraction counts nanoseconds, so 700000000 is the .7 second written in the timestamp
    // escape further down.
    const SQL_TIMESTAMP_STRUCT stamp{2001, 2, 3, 4, 5, 6, 700000000};
    // A date escape in character data turns into a date only when the SQL type is a date; bound as
    // SQL_VARCHAR it stays the 16 characters written, and a plain "2001-02-03" stays text even for
    // a date column. Binary data carries a 4-byte length in front of its bytes, while the
    // hexadecimal row yields its two bytes without one.
    const std::vector<Case> cases = {
        {"bit", SQL_C_BIT, SQL_BIT, {1}, 1, CVT_BIT, 1, {1}},
        {"signed tinyint", SQL_C_STINYINT, SQL_TINYINT, {0xFB}, 1, CVT_TINYINT, 1, {0xFB}},
        {"unsigned tinyint", SQL_C_UTINYINT, SQL_TINYINT, {0xFB}, 1, CVT_UTINYINT, 1, {0xFB}},
        {"short", SQL_C_SSHORT, SQL_SMALLINT, bytes(int16_t{-2}), 2, CVT_SMALLINT, 2, bytes(int16_t{-2})},
        {"unsigned short", SQL_C_USHORT, SQL_INTEGER, bytes(uint16_t{40000}), 2, CVT_USMALLINT, 2,
         bytes(uint16_t{40000})},
        {"long", SQL_C_SLONG, SQL_INTEGER, bytes(int32_t{-7}), 4, CVT_INTEGER, 4, bytes(int32_t{-7})},
        {"unsigned long", SQL_C_ULONG, SQL_INTEGER, bytes(uint32_t{7}), 4, CVT_UINTEGER, 4, bytes(uint32_t{7})},
        {"float", SQL_C_FLOAT, SQL_REAL, bytes(1.5f), 4, CVT_REAL, 4, bytes(1.5f)},
        {"double", SQL_C_DOUBLE, SQL_DOUBLE, bytes(2.25), 8, CVT_DOUBLE, 8, bytes(2.25)},
        {"numeric as exact text", SQL_C_NUMERIC, SQL_DECIMAL, bytes(numeric), 19, CVT_CHAR, 8, text("-123.45\0")},
        {"thirty-digit numeric", SQL_C_NUMERIC, SQL_DECIMAL, bytes(numeric30), 19, CVT_CHAR, 32,
         text("12345678901234567890123456.7890\0")},
        {"date", SQL_C_TYPE_DATE, SQL_TYPE_DATE, bytes(date), 6, CVT_DATE, 6, bytes(date)},
        {"time", SQL_C_TYPE_TIME, SQL_TYPE_TIME, bytes(time), 6, CVT_TIME, 6, bytes(time)},
        {"timestamp", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, bytes(stamp), 16, CVT_TIMESTAMP, 16, bytes(stamp)},
        {"bigint as text", SQL_C_SBIGINT, SQL_BIGINT, bytes(int64_t{-9000000000}), 8, CVT_CHAR, 32,
         text("-9000000000\0")},
        {"unsigned bigint as text", SQL_C_UBIGINT, SQL_BIGINT, bytes(UINT64_MAX), 8, CVT_CHAR, 32,
         text("18446744073709551615")},
        {"guid as text", SQL_C_GUID, SQL_GUID, bytes(guid), 16, CVT_CHAR, 36,
         text("01234567-89AB-CDEF-0001-020304050607")},
        {"binary with its length", SQL_C_BINARY, SQL_VARBINARY, {1, 2, 3}, 3, CVT_BINARY_LEN32, 8,
         {3, 0, 0, 0, 1, 2, 3}},
        {"text with room for a terminator", SQL_C_CHAR, SQL_VARCHAR, text("abc"), SQL_NTS, CVT_CHAR, 4,
         text("abc\0")},
        {"wide text", SQL_C_WCHAR, SQL_WVARCHAR, wide("ab"), 4, CVT_WCHAR, 6, wide("ab")},
        {"date escape as a date", SQL_C_CHAR, SQL_TYPE_DATE, text("{d '2001-02-03'}"), SQL_NTS, CVT_DATE, 6,
         bytes(date)},
        {"date escape as text", SQL_C_CHAR, SQL_VARCHAR, text("{d '2001-02-03'}"), SQL_NTS, CVT_CHAR, 17,
         text("{d '2001-02-03'}")},
        {"date text as text", SQL_C_CHAR, SQL_TYPE_DATE, text("2001-02-03"), SQL_NTS, CVT_CHAR, 11,
         text("2001-02-03")},
        {"wide timestamp escape", SQL_C_WCHAR, SQL_TYPE_TIMESTAMP, wide("{ts '2001-02-03 04:05:06.7'}"), SQL_NTS,
         CVT_TIMESTAMP, 16, bytes(stamp)},
        {"hexadecimal text as bytes", SQL_C_CHAR, SQL_VARBINARY, text("0A0b"), 4, CVT_BINARY, 2, {10, 11}},
    };
    agent.markers = {{"p"}};
    ASSERT_EQ(SQLPrepare(stmt, Sql("insert into t values (?)"), SQL_NTS), SQL_SUCCESS);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> value = c.value;
        // Two zero bytes, because a wide terminator is two bytes long; a narrow one needs only the
        // first of them.
        value.resize(value.size() + 2);  // a terminator for SQL_NTS
        SQLLEN length = c.length;
        // The binding keeps the addresses of value and length, which are new locals in every pass,
        // so it must be renewed before each execute. Binding once before the loop would leave
        // dangling pointers.
        Bind(1, c.c_type, c.sql_type, value.data(), static_cast<SQLLEN>(value.size()), &length, 10);
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << State();
        ASSERT_NE(agent.params, nullptr);
        ASSERT_EQ(agent.params->rowsFilled, 1u);
        EXPECT_EQ(agent.params->columns[0].valueType, c.value_type);
        EXPECT_EQ(agent.params->columns[0].elementSize, c.element);
        EXPECT_EQ(ParamIndicator(0, 0), 0);
        // Only as many bytes as the case lists are compared; the rest of a wider cell, such as the
        // 32 bytes of a bigint, is left unchecked.
        const std::vector<uint8_t> cell(ParamCell(0, 0), ParamCell(0, 0) + c.cell.size());
        EXPECT_EQ(cell, c.cell);
    }
}

TEST_F(Executing, WithoutTerminatorRoomATextElementIsItsLongestValue) {
    // This capability decides whether a text cell has room for a terminator: the same "abc" took 4
    // bytes in the test above and takes 3 here. A reader of such a cell cannot rely on finding a
    // zero at its end.
    Conn()->caps.hasParamOp = 0;
    agent.markers = {{"p"}};
    char value[] = "abc";
    SQLLEN length = SQL_NTS;
    Bind(1, SQL_C_CHAR, SQL_VARCHAR, value, sizeof value, &length);
    ASSERT_EQ(SQLExecDirect(stmt, Sql("insert into t values (?)"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(agent.params->columns[0].elementSize, 3u);
}

// Three sets of (integer, text) read row-wise and column-wise, both through a bind offset that
// moves every pointer to a second copy of the buffers; the second set's text is NULL.
TEST_F(Executing, ParameterArraysRowWiseAndColumnWiseWithABindOffset) {
    agent.markers = {{"id"}, {"name"}};
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    // The statement holds the address of this variable and reads it at execute. It can therefore
    // be registered while still 0 and set once the buffers are laid out.
    SQLLEN offset = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    // Both layouts must produce the same block, so the checks are shared. A failed ASSERT in here
    // leaves only the lambda, and the test goes on after the call.
    auto expect_block = [&] {
        ASSERT_NE(agent.params, nullptr);
        ASSERT_EQ(agent.params->rowsFilled, 3u);
        EXPECT_EQ(agent.params->columns[1].elementSize, 6u) << "the longest name and a terminator";
        const int32_t ids[] = {10, 20, 30};
        for (uint32_t r = 0; r < 3; ++r) EXPECT_EQ(Load<int32_t>(ParamCell(0, r)), ids[r]);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(ParamCell(1, 0))), "alpha");
        EXPECT_EQ(ParamIndicator(1, 1), -1);
        // The buffer holds "cyan", but its length says 2, so only "cy" may travel, and it must be
        // terminated in the cell.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(ParamCell(1, 2))), "cy");
    };

    struct Row {
        SQLINTEGER id;
        SQLLEN id_len;
        char name[8];
        SQLLEN name_len;
    } rows[2][3] = {};  // rows[0] is what the bindings name, rows[1] what the offset reaches
    const Row wanted[] = {{10, 4, "alpha", SQL_NTS}, {20, 4, "", SQL_NULL_DATA}, {30, 4, "cyan", 2}};
    // Only the second copy gets data. The first stays zeroed, so a read that missed the offset
    // would show up as id 0 and an empty name.
    std::copy(std::begin(wanted), std::end(wanted), rows[1]);
    // A bind type other than by-column is the distance in bytes from one set to the next, applied
    // to values and lengths alike. With the offset of one whole rows[0], the third id is read from
    // rows[0][0].id plus the offset plus 2 * sizeof(Row), which is rows[1][2].id, or 30.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0),
              SQL_SUCCESS);
    Bind(1, SQL_C_SLONG, SQL_INTEGER, &rows[0][0].id, 0, &rows[0][0].id_len);
    Bind(2, SQL_C_CHAR, SQL_VARCHAR, rows[0][0].name, sizeof rows[0][0].name, &rows[0][0].name_len);
    offset = sizeof rows[0];
    ASSERT_EQ(SQLExecDirect(stmt, Sql("insert into t values (?, ?)"), SQL_NTS), SQL_SUCCESS);
    expect_block();

    struct Columns {
        SQLINTEGER ids[3];
        SQLLEN id_len[3];
        char names[3][8];
        SQLLEN name_len[3];
    } cols[2] = {};
    cols[1] = {{10, 20, 30}, {4, 4, 4}, {"alpha", "", "cyan"}, {SQL_NTS, SQL_NULL_DATA, 2}};
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0),
              SQL_SUCCESS);
    Bind(1, SQL_C_SLONG, SQL_INTEGER, cols[0].ids, 0, cols[0].id_len);
    // Column-wise, each array advances by its own element size: 4 bytes for the ids and the buffer
    // length of 8 for the names. The 8 given here is therefore the stride as well as the limit of
    // each name.
    Bind(2, SQL_C_CHAR, SQL_VARCHAR, cols[0].names, 8, cols[0].name_len);
    offset = sizeof(Columns);
    // The row-wise block is released and the pointer cleared, so the checks below cannot pass on
    // the result of the first execute.
    DatasetDelete(agent.params);
    agent.params = nullptr;
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    expect_block();
}

TEST_F(Executing, IgnoredSetsLeaveTheRowBlockAndCountAsNotProcessed) {
    agent.markers = {{"id"}};
    SQLINTEGER ids[5] = {1, 2, 3, 4, 5};
    SQLUSMALLINT operations[5] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED, SQL_PARAM_IGNORE,
                                  SQL_PARAM_PROCEED};
    // The 9s are fillers that show whether every entry was written, including those of the ignored
    // sets.
    SQLUSMALLINT statuses[5] = {9, 9, 9, 9, 9};
    SQLULEN processed = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(5), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_OPERATION_PTR, operations, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    Bind(1, SQL_C_SLONG, SQL_INTEGER, ids, 0, nullptr);
    ASSERT_EQ(SQLExecDirect(stmt, Sql("insert into t values (?)"), SQL_NTS), SQL_SUCCESS);
    // The block has no gaps: sets 1, 3 and 5 become rows 0, 1 and 2, so row 1 holds the value 3
    // and row 2 the value 5. A row number in the block is thus not a set number once sets are
    // ignored.
    ASSERT_EQ(agent.params->rowsFilled, 3u);
    EXPECT_EQ(Load<int32_t>(ParamCell(0, 1)), 3);
    EXPECT_EQ(Load<int32_t>(ParamCell(0, 2)), 5);
    EXPECT_EQ(processed, 3u);
    for (SQLUSMALLINT s : statuses) EXPECT_EQ(s, SQL_PARAM_DIAG_UNAVAILABLE);
    // A query over several sets counts one: the other sets' results follow as further results.
    operations[1] = operations[3] = SQL_PARAM_PROCEED;
    ASSERT_EQ(SQLExecDirect(stmt, Sql("SELECT * FROM t WHERE id = ?"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(processed, 1u);
    // A failed execute says which set failed: the agent's rows done, plus one.
    agent.execute_rc = err::kSyntaxOrAccess;
    // The agent reports 2 rows done before the error, so the third set is the one that failed and
    // processed must read 3, although five sets were to run.
    agent.rows_affected = 2;
    agent.messages = {"[Informix Server]Could not insert new row.[SQLSTATE:23000]"};
    EXPECT_EQ(SQLExecDirect(stmt, Sql("insert into t values (?)"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(processed, 3u);
    EXPECT_EQ(State(), "23000");
}

// A column's layout is settled from all its values first: a NULL or a literal in one set never
// changes the cells of another, and hexadecimal text is sized as the bytes it makes.
TEST_F(Executing, EveryColumnsLayoutIsSettledBeforeAnyRowIsWritten) {
    agent.markers = {{"d"}};
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(stmt, Sql("insert into t values (?)"), SQL_NTS), SQL_SUCCESS);
    // The first entry is NULL by its length, so it must not count as a plain text value; the two
    // literals alone make the column a date.
    char dates[3][20] = {"", "{d '2001-02-03'}", "{d '2002-03-04'}"};
    SQLLEN lengths[3] = {SQL_NULL_DATA, SQL_NTS, SQL_NTS};
    Bind(1, SQL_C_CHAR, SQL_TYPE_DATE, dates, 20, lengths);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    EXPECT_EQ(agent.params->columns[0].valueType, CVT_DATE);
    EXPECT_EQ(ParamIndicator(0, 0), -1);
    EXPECT_EQ(Load<DatasetDate>(ParamCell(0, 1)).year, 2001);
    EXPECT_EQ(Load<DatasetDate>(ParamCell(0, 2)).day, 4);
    // Not every value a literal: the column stays text, every value as written.
    std::strcpy(dates[0], "2000-01-01");
    lengths[0] = SQL_NTS;
    // There is no new binding or prepare here. The bound buffers are read afresh at each execute,
    // so changing their contents is enough to change the column's layout.
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    EXPECT_EQ(agent.params->columns[0].valueType, CVT_CHAR);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ParamCell(0, 0))), "2000-01-01");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ParamCell(0, 1))), "{d '2001-02-03'}");

    char hex[3][8] = {"0A", "0B0C0D", ""};
    SQLLEN hex_lengths[3] = {SQL_NTS, SQL_NTS, SQL_NULL_DATA};
    Bind(1, SQL_C_CHAR, SQL_LONGVARBINARY, hex, 8, hex_lengths);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    const DatasetColumn &col = agent.params->columns[0];
    EXPECT_EQ(col.valueType, CVT_BINARY_LEN32);
    // The length and the longest value add up to 7, and the expected cell is 8 bytes wide, as it
    // is for the three binary bytes in the C type test. The length in front counts decoded bytes,
    // so "0A" gives 1 and "0B0C0D" gives 3.
    EXPECT_EQ(col.elementSize, 8u) << "a 4-byte length and the 3 bytes of the longest value";
    EXPECT_EQ(std::vector<uint8_t>(ParamCell(0, 0), ParamCell(0, 0) + 5), (std::vector<uint8_t>{1, 0, 0, 0, 0x0A}));
    EXPECT_EQ(std::vector<uint8_t>(ParamCell(0, 1), ParamCell(0, 1) + 7),
              (std::vector<uint8_t>{3, 0, 0, 0, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(ParamIndicator(0, 2), -1);
}

TEST_F(Executing, LengthsThatNameNoValueAreRefused) {
    agent.markers = {{"p"}};
    char value[] = "x";
    const struct {
        SQLLEN length;
        // -7 matches none of the special length values ODBC defines, so it is an invalid length.
        // SQL_DEFAULT_PARAM is a defined one that the driver does not support, hence the different
        // state. Both are found at execute, since the length is read only then.
        const char *state;
    } cases[] = {{-7, "HY090"}, {SQL_DEFAULT_PARAM, "HYC00"}};
    for (const auto &c : cases) {
        SQLLEN length = c.length;
        Bind(1, SQL_C_CHAR, SQL_VARCHAR, value, 2, &length);
        EXPECT_EQ(SQLExecDirect(stmt, Sql("insert into t values (?)"), SQL_NTS), SQL_ERROR);
        EXPECT_EQ(State(), c.state);
    }
}

TEST_F(Executing, DataAtExecutionCells) {
    agent.markers = {{"a"}, {"b"}};
    char text[] = "x";
    // The macro encodes the announced size as a negative number, here -110, so one length variable
    // can say both that the data comes later and how long it will be.
    SQLLEN asked = SQL_LEN_DATA_AT_EXEC(10), given = SQL_NTS;
    Bind(1, SQL_C_CHAR, SQL_LONGVARCHAR, text, 2, &asked);
    Bind(2, SQL_C_CHAR, SQL_VARCHAR, text, 2, &given);
    // The agent asks for the cells it was handed as -2 and keeps the row block meanwhile.
    agent.execute_rc = err::kNeedData;
    EXPECT_EQ(SQLExecDirect(stmt, Sql("insert into t values (?, ?)"), SQL_NTS), SQL_NEED_DATA);
    EXPECT_EQ(ParamIndicator(0, 0), kIndDataAtExec);
    EXPECT_EQ(ParamIndicator(1, 0), 0);
    EXPECT_EQ(Stmt()->dae_state.load(), DataAtExecState::kExecute);
    // The statement refers to the very block the agent holds while data is outstanding, and
    // ExecuteComplete must clear that reference and the state together.
    EXPECT_EQ(Stmt()->dae_rows, agent.params);
    agent.execute_rc = 0;
    EXPECT_EQ(ExecuteComplete(Stmt(), 1), SQL_SUCCESS);
    EXPECT_EQ(Stmt()->dae_rows, nullptr);
    EXPECT_EQ(Stmt()->dae_state.load(), DataAtExecState::kNone);

    // Where the driver collects the values itself: what SQLPutData sent is the value; a cell
    // announced but never sent travels NULL when its length was given, empty when not.
    Conn()->caps.hasV2DAE = 0;
    SQLLEN unsized = SQL_DATA_AT_EXEC;
    // Now both parameters are collected: the first still announces 10 bytes, the second gives no
    // size. That difference decides what an unsent value becomes.
    Bind(2, SQL_C_CHAR, SQL_VARCHAR, text, 2, &unsized);
    for (bool send : {true, false}) {
        SCOPED_TRACE(send);
        ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
        SQLPOINTER token = nullptr;
        ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
        // Both bindings use the same address, so the token does not tell the parameters apart. The
        // order does: the first SQLParamData asks for parameter 1, the second for parameter 2.
        ASSERT_EQ(token, text);
        ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
        if (send) {
            // Nine bytes are accepted although the binding has a buffer length of 2, because for
            // such a parameter the bound address is only a token and not a buffer.
            ASSERT_EQ(SQLPutData(stmt, const_cast<char *>("collected"), 9), SQL_SUCCESS);
        }
        // This third call finds no parameter left to ask for and runs the statement. Parameter 1
        // was passed over without data in both rounds, so it travels as NULL each time.
        ASSERT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << State();
        EXPECT_EQ(ParamIndicator(0, 0), -1);
        EXPECT_EQ(ParamIndicator(1, 0), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(ParamCell(1, 0))), send ? "collected" : "");
    }
}

TEST_F(Executing, OutputParametersArriveInTheirBindings) {
    agent.markers = {{"in"}, {"*O"}, {"*B"}};
    SQLINTEGER in = 1, out = 0, both = 5;
    SQLLEN in_len = 4, out_len = 0, both_len = 4;
    Bind(1, SQL_C_SLONG, SQL_INTEGER, &in, 0, &in_len);
    Bind(2, SQL_C_SLONG, SQL_INTEGER, &out, 0, &out_len, 0, SQL_PARAM_OUTPUT);
    Bind(3, SQL_C_SLONG, SQL_INTEGER, &both, 0, &both_len, 0, SQL_PARAM_INPUT_OUTPUT);
    // The agent's answer has a column only for the markers that return something, so its column 0
    // belongs to parameter 2 and column 1 to parameter 3.
    exec::Rows row({{"*O"}, {"*B"}});
    row.Int(0, 42).Int(1, 43);
    agent.output_row = row.Take();
    ASSERT_EQ(SQLExecDirect(stmt, Sql("{call p(?, ?, ?)}"), SQL_NTS), SQL_SUCCESS) << State();
    // The two input columns are parameters 1 and 3; the latter counts in both directions.
    EXPECT_EQ(agent.params->columnCount, 2u) << "the output marker has no column";
    EXPECT_EQ(out, 42);
    EXPECT_EQ(out_len, 4);
    EXPECT_EQ(both, 43);
    // Deferred by the agent: fetched only when it says values are pending.
    Conn()->caps.spOutDeferFetch = 1;
    // Cleared so that the 42 from the previous execute cannot hide a missing or an unwanted fetch
    // in the two that follow.
    out = 0;
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    EXPECT_EQ(out, 0);
    // This code is a signal and not a failure: the driver fetches the output row, still returns
    // SQL_SUCCESS and leaves no diagnostic record.
    agent.execute_rc = err::kOutputPending;
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    EXPECT_EQ(out, 42);
    EXPECT_EQ(State(), "no data");
}

TEST_F(Executing, AnAgentWithoutWideTypesGetsNarrowOnes) {
    Conn()->caps.noUnicode = 1;
    agent.markers = {{"w"}};
    SQLWCHAR value[] = {'h', 'i', 0};
    SQLLEN length = SQL_NTS;
    Bind(1, SQL_C_WCHAR, SQL_WVARCHAR, value, sizeof value, &length);
    ASSERT_EQ(SQLExecDirect(stmt, Sql("insert into t values (?)"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(agent.params->columns[0].valueType, CVT_SZ) << "narrow text";
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ParamCell(0, 0))), "hi");
    ASSERT_EQ(agent.descs.size(), 1u);
    // The description must change along with the cell. If it still said wide while the cell held
    // narrow text, the agent would be told the wrong type for the bytes it receives.
    EXPECT_EQ(agent.descs[0].sqlType, SQL_VARCHAR);
    EXPECT_EQ(agent.descs[0].cType, SQL_C_CHAR);
}

// The mask has a fixed width, so it does not reveal how long a literal was. A doubled quote stays
// inside its literal, which is why 'it''s' becomes one mask and not two. Names in double quotes
// are masked as well, and a literal that is not closed is masked to the end of the text.
TEST(StatementTrace, QuotedLiteralsNeverReachTheTrace) {
    const struct {
        const char *text, *traced;
    } cases[] = {
        {"SET ENCRYPTION PASSWORD 'secret'", "SET ENCRYPTION PASSWORD '***'"},
        {"select 'it''s', \"Name\" from t", "select '***', \"***\" from t"},
        {"select 'unclosed", "select '***"},
        {"select a from t", "select a from t"},
    };
    for (const auto &c : cases) EXPECT_EQ(TraceMaskLiterals(c.text), c.traced) << c.text;
}
