// The data-at-execution dialogue through SQLParamData and SQLPutData: the buffered form's
// scans over parameters and bound columns and its collected pieces, the agent form's cells
// and the pieces it sends down (converted, narrowed, refused), the sequence errors of both,
// and a bulk operation turning its connection to the buffered form.
#include <cstring>
#include <functional>

#include "odbc/conn/connection.h"
#include "odbc/stmt/bindings.h"
#include "odbc/stmt/data_at_exec.h"
#include "odbc/stmt/parameters.h"
#include "stmt_fixture.h"

using namespace ifx::odbc;

namespace {

// The tests stand in for the execute engines: they bind and begin a dialogue directly, then drive
// it with SQLParamData and SQLPutData. What was sent is read back from the binding's collected
// rows in the buffered form, and from the pieces the scripted agent recorded in the agent form.
// Tests that open several dialogues on one statement put the state back by hand between them.
class DataAtExec : public Statements {
protected:
    // The base fixture goes first because s is looked up from the stmt handle, and the tests below
    // reach the statement's internals through s.
    void SetUp() override {
        Statements::SetUp();
        s = Stmt(stmt);
        Prepared(stmt);
    }

    // Replaces the statement's parameter description. The old one has to be freed first, since the
    // free needs the old count and Describe overwrites that count.
    void Markers(const std::vector<std::string> &names) {
        ColumnInfoFree(s->params, s->param_count);
        s->params = scripted::Describe(names, &s->param_count);
    }

    // Starts an execute's dialogue as the engines do when they meet data-at-execution cells.
    void BeginBuffered() {
        // With this capability off the connection uses the buffered form. The scan position is
        // reset before the search, so the first cell is looked for from the start. An ASSERT that
        // fails in here leaves only this helper, not the calling test.
        Conn(dbc)->caps.hasV2DAE = 0;
        ASSERT_EQ(StmtAllocParamArrays(s), 0);
        s->dae = DataAtExecPosition{};
        ASSERT_TRUE(FindDataAtExecParam(s));
        DataAtExecBegin(s, DataAtExecState::kExecute, false);
    }
    // A cell is a zero-based pair of column and row, in that order: {1, 0} is the second input
    // column of the first set. The agent's next_cell is not rewound here, so a test that begins a
    // second dialogue must set it to 0 itself.
    void BeginAgent(std::vector<std::pair<int32_t, int32_t>> cells) {
        Conn(dbc)->caps.hasV2DAE = 1;
        agent.cells = std::move(cells);
        DataAtExecBegin(s, DataAtExecState::kExecute, true);
    }

    std::string Collected(uint16_t param, uint32_t row) const {
        const CollectedRows &c = StmtParamBinding(param, s)->collected;
        return c.data[row] ? std::string(static_cast<const char *>(c.data[row]), c.lengths[row]) : "<none>";
    }

    // EXPECT is used because an ASSERT cannot appear in a function that returns a value. Calling
    // this also moves the dialogue on, so some tests call it just to leave a cell behind.
    SQLPOINTER NextCell() {
        SQLPOINTER token = nullptr;
        EXPECT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
        return token;
    }

    StmtRecord *s = nullptr;
};

// Both parameters are bound with a buffer length of 0, so the token for a parameter is the same
// address in every set, and only the processed count tells the sets apart.
TEST_F(DataAtExec, TwoParametersOverThreeSetsAreAskedForRowByRow) {
    char p1[8], p2[8];
    // The arrays mix the ways to ask for data later: SQL_DATA_AT_EXEC itself and the
    // SQL_LEN_DATA_AT_EXEC encoding, where 5 becomes -105 and 0 becomes -100. The scan must
    // recognise them all, including the one that announces length 0.
    SQLLEN len1[3] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, SQL_LEN_DATA_AT_EXEC(5)};
    SQLLEN len2[3] = {SQL_LEN_DATA_AT_EXEC(0), SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
    SQLULEN processed = 0;
    Markers({"a", "b"});
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, p1, 0, len1), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, p2, 0, len2), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    BeginBuffered();

    const SQLPOINTER tokens[] = {p1, p2, p1, p2, p1, p2};
    for (int cell = 0; cell < 6; ++cell) {
        SCOPED_TRACE(cell);
        EXPECT_EQ(NextCell(), tokens[cell]);
        // Cells 0 and 1 belong to set 1, cells 2 and 3 to set 2, and cells 4 and 5 to set 3. The
        // count is already updated when the token is returned, before any data is sent.
        EXPECT_EQ(processed, static_cast<SQLULEN>(cell / 2 + 1)) << "the set being asked for";
        const std::string piece = std::to_string(cell);
        ASSERT_EQ(SQLPutData(stmt, const_cast<char *>(piece.c_str()), SQL_NTS), SQL_SUCCESS);
    }
    // Ready means that no further cell is left to ask for, so the next SQLParamData runs the
    // statement instead of returning a token.
    EXPECT_EQ(s->dae_state.load(), DataAtExecState::kExecuteReady);
    SQLPOINTER token = nullptr;
    SQLParamData(stmt, &token);  // runs the execute
    EXPECT_EQ(s->dae_state.load(), DataAtExecState::kNone);
    // The piece sent for a cell was its own number, so set 1 must hold "2" and "3". A value stored
    // under the wrong row or parameter shows up as a wrong number.
    for (uint32_t row = 0; row < 3; ++row) {
        EXPECT_EQ(Collected(1, row), std::to_string(2 * row));
        EXPECT_EQ(Collected(2, row), std::to_string(2 * row + 1));
    }
}

TEST_F(DataAtExec, BufferedPiecesAppendNullAndEmptyStayApart) {
    char buf[250];
    memset(buf, 'x', sizeof buf);
    SQLLEN len[3] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
    SQLINTEGER number = 7;
    // The last entry is an ordinary length, so parameter 2 is not asked for in the third set. That
    // leaves five cells: both parameters in the first two sets, then parameter 1 alone.
    SQLLEN number_len[3] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, 4};
    Markers({"a", "b"});
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 0, 0, buf, 0, len),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &number, 0, number_len),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    BeginBuffered();

    EXPECT_EQ(NextCell(), buf);
    // The pieces for one cell are appended in order: 100 + 100 + 50 gives the 250 bytes checked
    // below.
    for (SQLLEN n : {100, 100, 50}) ASSERT_EQ(SQLPutData(stmt, buf, n), SQL_SUCCESS);
    EXPECT_EQ(NextCell(), &number);
    // The length of 0 does not make the integer empty. A fixed-size C type supplies its own size,
    // so 4 bytes are collected, and the refused second piece leaves them as they were.
    ASSERT_EQ(SQLPutData(stmt, &number, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLPutData(stmt, &number, 0), SQL_ERROR) << "an integer comes in one piece";
    EXPECT_EQ(StmtState(stmt), "HY019");
    NextCell();
    ASSERT_EQ(SQLPutData(stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    NextCell();  // set 1, parameter 2: nothing sent
    NextCell();
    // For binary data a length of 0 does count: it stores an empty value, which differs from both
    // SQL_NULL_DATA and a cell for which SQLPutData was not called. The two refused calls that
    // follow must not disturb it.
    ASSERT_EQ(SQLPutData(stmt, buf, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLPutData(stmt, nullptr, 5), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY009");
    EXPECT_EQ(SQLPutData(stmt, buf, -7), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY009");

    EXPECT_EQ(Collected(1, 0), std::string(250, 'x'));
    EXPECT_EQ(Collected(2, 0), std::string(reinterpret_cast<char *>(&number), 4));
    const CollectedRows &c = StmtParamBinding(1, s)->collected;
    EXPECT_TRUE(CollectedIsNull(c, 1)) << "SQL_NULL_DATA is NULL, not empty";
    EXPECT_TRUE(CollectedNothing(StmtParamBinding(2, s)->collected, 1));
    EXPECT_EQ(Collected(1, 2), "") << "an empty piece is an empty value";
    EXPECT_FALSE(CollectedNothing(c, 2));
}

// The sequence errors, in both forms: each row is a sequence of calls and what its last
// call returns.
TEST_F(DataAtExec, SequenceErrors) {
    char text[8] = "abc";
    SQLLEN len = SQL_DATA_AT_EXEC;
    Markers({"a"});
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, text, 0, &len), SQL_SUCCESS);
    SQLPOINTER token = nullptr;
    const auto param_data = [&] { return SQLParamData(stmt, &token); };
    const auto put_data = [&] { return SQLPutData(stmt, text, SQL_NTS); };
    const auto cancel = [&] { return SQLCancel(stmt); };
    const auto buffered = [&] { BeginBuffered(); return SQL_SUCCESS; };
    const auto agent_form = [&] { BeginAgent({{0, 0}}); return SQL_SUCCESS; };
    // CheckNeedData reports failure as -1, which is turned into SQL_ERROR here so that it can
    // stand in the table beside the ODBC calls.
    const auto check_need_data = [&] {
        return static_cast<SQLRETURN>(CheckNeedData(s, 0, nullptr, 0) == -1 ? SQL_ERROR : SQL_SUCCESS);
    };
    struct Case {
        const char *what;
        std::vector<std::function<SQLRETURN()>> calls;
        SQLRETURN rc;
        const char *state;
    } const cases[] = {
        {"SQLPutData with nothing pending", {put_data}, SQL_ERROR, "HY010"},
        {"SQLParamData with nothing pending", {param_data}, SQL_ERROR, "HY010"},
        {"buffered: SQLPutData before SQLParamData named a cell", {buffered, put_data}, SQL_ERROR, "HY010"},
        {"agent: SQLPutData before SQLParamData named a cell", {agent_form, put_data}, SQL_ERROR, "HY010"},
        {"buffered: SQLPutData after the execute ran", {buffered, param_data, put_data, param_data, put_data},
         SQL_ERROR, "HY010"},
        {"buffered: SQLParamData after SQLCancel", {buffered, param_data, cancel, param_data}, SQL_ERROR, "HY010"},
        {"agent: SQLPutData after SQLCancel", {agent_form, param_data, cancel, put_data}, SQL_ERROR, "HY010"},
        {"agent: SQLParamData after the last cell ran", {agent_form, param_data, param_data, param_data}, SQL_ERROR,
         "HY010"},
        {"a new dialogue while one is open", {buffered, param_data, check_need_data}, SQL_ERROR, "HY010"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SQLRETURN rc = SQL_SUCCESS;
        // Only the last call's result is kept; the earlier ones merely bring the statement to the
        // state under test.
        for (const auto &call : c.calls) rc = call();
        EXPECT_EQ(rc, c.rc);
        if (c.rc == SQL_ERROR) {
            EXPECT_EQ(StmtState(stmt), c.state);
        }
        // Some rows end with a dialogue still open, and the next row must not inherit it. The
        // scripted agent is rewound as well, because otherwise its single cell would already be
        // used up.
        s->dae_state.store(DataAtExecState::kNone);
        s->error = 0;
        agent.next_cell = 0;
    }
    // One call comes from the agent row with SQLCancel and two from the row that runs past the
    // last cell: one names the cell and one completes the statement. The third SQLParamData of
    // that row is refused before it is sent.
    EXPECT_EQ(agent.param_data_calls, 3) << "no call reached the agent with nothing pending";
}

TEST_F(DataAtExec, TheAgentNamesCellsByTheirRowBlockColumn) {
    SQLINTEGER out = 0, in = 5;
    char text[16] = "hello";
    SQLLEN out_len = 0, in_len = SQL_DATA_AT_EXEC, text_len = SQL_LEN_DATA_AT_EXEC(5);
    SQLULEN processed = 0;
    // The description marks the first parameter as output, so the agent's column numbers are
    // shifted against the parameter numbers: column 0 is parameter 2 and column 1 is parameter 3.
    Markers({"*O", "a", "b"});
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &out, 0, &out_len),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &in, 0, &in_len),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 16, 0, text, 0, &text_len),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    // In order, these are the integer in row 0, the text in row 0 and the text in row 1. The
    // processed count is the row plus one, so it reaches 2 at the third cell.
    BeginAgent({{0, 0}, {1, 0}, {1, 1}});

    EXPECT_EQ(NextCell(), &in) << "column 0 is the first marker that is not an output marker";
    EXPECT_EQ(processed, 1u);
    ASSERT_EQ(SQLPutData(stmt, &in, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLPutData(stmt, &in, 0), SQL_ERROR) << "refused here, never sent";
    EXPECT_EQ(StmtState(stmt), "HY019");
    EXPECT_EQ(NextCell(), text);
    ASSERT_EQ(SQLPutData(stmt, text, 3), SQL_SUCCESS);
    // SQL_NTS is resolved against the pointer passed, so this piece is the 2 bytes "lo" after the
    // "hel" sent before it.
    ASSERT_EQ(SQLPutData(stmt, text + 3, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(NextCell(), text);
    EXPECT_EQ(processed, 2u);
    ASSERT_EQ(SQLPutData(stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    EXPECT_EQ(SQLPutData(stmt, text, SQL_DEFAULT_PARAM), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HYC00");

    // The four are the integer, "hel", "lo" and the NULL. The repeated integer and the
    // SQL_DEFAULT_PARAM call add nothing, which shows that they were refused before reaching the
    // agent.
    ASSERT_EQ(agent.pieces.size(), 4u);
    EXPECT_EQ(agent.pieces[0].value_type, CVT_INTEGER);
    EXPECT_EQ(agent.pieces[0].bytes, std::string(reinterpret_cast<char *>(&in), 4));
    EXPECT_EQ(agent.pieces[1].value_type, CVT_CHAR);
    EXPECT_EQ(agent.pieces[1].bytes + agent.pieces[2].bytes, "hello");
    EXPECT_EQ(agent.pieces[3].indicator, kIndNull);
    EXPECT_EQ(agent.pieces[3].bytes, "");

    SQLPOINTER token = nullptr;
    SQLParamData(stmt, &token);  // the agent ran the statement; the execute completes
    EXPECT_EQ(s->dae_state.load(), DataAtExecState::kNone);
    // Three calls named cells and the fourth found none left, which completed the execute.
    EXPECT_EQ(agent.param_data_calls, 4);
}

// Character data is converted according to the SQL type of the parameter: date and time text
// becomes the dataset structures, hexadecimal text becomes bytes, and long text passes unchanged.
// Text that does not convert is refused with 22018 and nothing is sent for it.
TEST_F(DataAtExec, AgentPiecesTravelConverted) {
    char text[64];
    SQLLEN len = SQL_DATA_AT_EXEC;
    Markers({"a"});
    struct Case {
        const char *what;
        SQLSMALLINT c_type, sql_type;
        std::vector<std::string> pieces;  // each sent with SQL_NTS
        const char *state;                // of the last piece; "" when all are taken
        int32_t value_type;
        std::string bytes;                // of all pieces sent
    };
    const DatasetDate date{2001, 2, 3};
    // The fraction is held in billionths of a second, so the ".5" in the text becomes 500000000.
    const DatasetTimestamp stamp{2001, 2, 3, 4, 5, 6, 500000000};
    const DatasetTimestamp midnight{2001, 2, 3, 0, 0, 0, 0};
    const DatasetTime time{23, 59, 58};
    const auto bytes_of = [](const auto &v) { return std::string(reinterpret_cast<const char *>(&v), sizeof v); };
    // In the split hexadecimal row, "0A0" completes the byte 0A and leaves the digit 0 waiting;
    // "b" joins it to make 0B, and "FF" is a byte of its own. In the two-piece date row the first
    // piece has already gone down when the second is refused, so the date is still expected among
    // the sent bytes.
    const Case cases[] = {
        {"a date escape", SQL_C_CHAR, SQL_TYPE_DATE, {"{d '2001-02-03'}"}, "", CVT_DATE, bytes_of(date)},
        {"a bare date", SQL_C_CHAR, SQL_DATE, {" 2001-02-03 "}, "", CVT_DATE, bytes_of(date)},
        {"a timestamp escape", SQL_C_CHAR, SQL_TYPE_TIMESTAMP, {"{ts '2001-02-03 04:05:06.5'}"}, "", CVT_TIMESTAMP,
         bytes_of(stamp)},
        {"a date for a timestamp", SQL_C_CHAR, SQL_TYPE_TIMESTAMP, {"{d '2001-02-03'}"}, "", CVT_TIMESTAMP,
         bytes_of(midnight)},
        {"a time", SQL_C_CHAR, SQL_TYPE_TIME, {"{t '23:59:58'}"}, "", CVT_TIME, bytes_of(time)},
        {"the 30th of February", SQL_C_CHAR, SQL_TYPE_DATE, {"2001-02-30"}, "22018", CVT_NONE, ""},
        {"an escape without its brace", SQL_C_CHAR, SQL_TYPE_DATE, {"{d '2001-02-03'"}, "22018", CVT_NONE, ""},
        {"a time for a date", SQL_C_CHAR, SQL_TYPE_DATE, {"{t '10:11:12'}"}, "22018", CVT_NONE, ""},
        {"words", SQL_C_CHAR, SQL_TYPE_TIMESTAMP, {"yesterday"}, "22018", CVT_NONE, ""},
        {"25 o'clock", SQL_C_CHAR, SQL_TYPE_TIME, {"25:00:00"}, "22018", CVT_NONE, ""},
        {"a date in two pieces", SQL_C_CHAR, SQL_TYPE_DATE, {"{d '2001-02-03'}", "x"}, "HY019", CVT_DATE,
         bytes_of(date)},
        {"hexadecimal text split inside a byte", SQL_C_CHAR, SQL_VARBINARY, {"0A0", "b", "FF"}, "", CVT_BINARY,
         "\x0A\x0B\xFF"},
        {"a character that is no digit", SQL_C_CHAR, SQL_BINARY, {"0G"}, "22018", CVT_NONE, ""},
        {"text", SQL_C_CHAR, SQL_LONGVARCHAR, {"abc", "def"}, "", CVT_CHAR, "abcdef"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        agent.pieces.clear();
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.c_type, c.sql_type, 30, 1, text, 0, &len),
                  SQL_SUCCESS);
        BeginAgent({{0, 0}});
        NextCell();
        SQLRETURN rc = SQL_SUCCESS;
        for (const std::string &p : c.pieces) {
            // The same buffer is refilled for each piece, so a conversion has to carry over any
            // unfinished part itself rather than point back into the caller's memory.
            snprintf(text, sizeof text, "%s", p.c_str());
            rc = SQLPutData(stmt, text, SQL_NTS);
        }
        if (*c.state) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(StmtState(stmt), c.state);
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS);
        }
        // The pieces are compared joined, so the test does not fix how the bytes are divided among
        // them. For a refused value the loop has nothing to visit and the joined string stays
        // empty.
        std::string sent;
        for (const auto &p : agent.pieces) {
            EXPECT_EQ(p.value_type, c.value_type);
            sent += p.bytes;
        }
        EXPECT_EQ(sent, c.bytes);
        agent.next_cell = 0;
        s->dae_state.store(DataAtExecState::kNone);
    }
}

// The SQL type is SQL_DOUBLE in every case, so the differing value types come from the C type
// alone: the big integer, the numeric and the GUID travel as text, while the double travels as its
// 8 bytes.
TEST_F(DataAtExec, AgentPiecesOfFixedTypes) {
    Markers({"a"});
    SQLLEN len = SQL_DATA_AT_EXEC;
    SQLBIGINT big = -42;
    SQL_NUMERIC_STRUCT num{};
    // The value is stored with the low byte first: 0x39 + 0x30 * 256 = 57 + 12288 = 12345. Scale 2
    // makes it 123.45, and a sign of 0 means negative in this ODBC structure, hence "-123.45".
    num.precision = 5;
    num.scale = 2;
    num.sign = 0;
    num.val[0] = 0x39;  // 12345
    num.val[1] = 0x30;
    SQLGUID guid{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    SQLDOUBLE dbl = 2.5;
    struct Case {
        SQLSMALLINT c_type;
        void *value;
        int32_t value_type;
        std::string bytes;
    } const cases[] = {
        {SQL_C_SBIGINT, &big, CVT_CHAR, "-42"},
        {SQL_C_NUMERIC, &num, CVT_CHAR, "-123.45"},
        {SQL_C_GUID, &guid, CVT_CHAR, "12345678-9ABC-DEF0-0123-456789ABCDEF"},
        {SQL_C_DOUBLE, &dbl, CVT_DOUBLE, std::string(reinterpret_cast<const char *>(&dbl), 8)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.c_type);
        agent.pieces.clear();
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.c_type, SQL_DOUBLE, 0, 0, c.value, 0, &len),
                  SQL_SUCCESS);
        BeginAgent({{0, 0}});
        NextCell();
        ASSERT_EQ(SQLPutData(stmt, c.value, 0), SQL_SUCCESS);
        ASSERT_EQ(agent.pieces.size(), 1u);
        EXPECT_EQ(agent.pieces[0].value_type, c.value_type);
        EXPECT_EQ(agent.pieces[0].bytes, c.bytes);
        agent.next_cell = 0;
        s->dae_state.store(DataAtExecState::kNone);
    }
}

// The array holds four two-byte units: "a", the two halves of a surrogate pair, and "b". The
// pieces cover bytes 0 to 2, 3 to 6 and 7, so the first cut falls inside the high surrogate and
// the second inside "b".
TEST_F(DataAtExec, WidePiecesKeepTheirUnitsOrGoDownNarrowed) {
    // "a", U+1F600, "b", "c" in pieces of 3, 4 and 1 bytes: the first ends inside the unit of
    // "a"'s successor, the last completes the unit the second left open.
    const SQLWCHAR units[] = {u'a', 0xD83D, 0xDE00, u'b'};
    const auto *bytes = reinterpret_cast<const char *>(units);
    const std::string all(bytes, sizeof units);
    SQLLEN len = SQL_DATA_AT_EXEC;
    Markers({"a"});
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, 0, 0, const_cast<char *>(bytes),
                               0, &len),
              SQL_SUCCESS);
    for (int narrow : {0, 1}) {
        SCOPED_TRACE(narrow);
        agent.pieces.clear();
        Conn(dbc)->caps.noUnicode = narrow;
        BeginAgent({{0, 0}});
        NextCell();
        ASSERT_EQ(SQLPutData(stmt, const_cast<char *>(bytes), 3), SQL_SUCCESS);
        ASSERT_EQ(SQLPutData(stmt, const_cast<char *>(bytes + 3), 4), SQL_SUCCESS);
        ASSERT_EQ(SQLPutData(stmt, const_cast<char *>(bytes + 7), 1), SQL_SUCCESS);
        ASSERT_EQ(agent.pieces.size(), 3u);
        std::string sent;
        for (const auto &p : agent.pieces) sent += p.bytes;
        // A build without IFX_WIDE narrows whatever the capability says, so both passes then take
        // this branch. Narrowing works unit by unit, so the surrogate pair becomes two question
        // marks rather than one.
        if (narrow || !IFX_WIDE) {
            EXPECT_EQ(agent.pieces[0].value_type, CVT_SZ) << "as narrowed wide columns are";
            EXPECT_EQ(sent, "a??b") << "one byte per unit, none lost where a piece splits one";
        } else {
            EXPECT_EQ(agent.pieces[0].value_type, CVT_WCHAR);
            EXPECT_EQ(sent, all) << "the pair arrives whole when the pieces join";
        }
        agent.next_cell = 0;
        s->dae_state.store(DataAtExecState::kNone);
    }
}

TEST_F(DataAtExec, ColumnCellsOfSetPosComeRowByRow) {
    char a[3][8], b[3][8];
    // Row 0 needs both columns, row 1 only column 2, and row 2 only column 1. The entries of 3 are
    // ordinary lengths that the scan must skip.
    SQLLEN a_len[3] = {SQL_DATA_AT_EXEC, 3, SQL_DATA_AT_EXEC};
    SQLLEN b_len[3] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, 3};
    Conn(dbc)->caps.hasV2DAE = 0;
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, b, 8, b_len), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, a, 8, a_len), SQL_SUCCESS);
    s->cursor.rowsetSize = 3;
    // Row 0 addresses the whole rowset, as in SQLSetPos; a number from 1 up selects a single row.
    s->cursor.setPosRow = 0;
    ASSERT_EQ(CheckNeedData(s, 0, nullptr, 0), SQL_NEED_DATA);
    EXPECT_EQ(s->dae_state.load(), DataAtExecState::kSetPos);
    // Bound-list order (column 2 first), row by row; the token steps by the buffer length.
    const SQLPOINTER tokens[] = {b[0], a[0], b[1], a[2]};
    for (SQLPOINTER t : tokens) {
        EXPECT_EQ(NextCell(), t);
        ASSERT_EQ(SQLPutData(stmt, const_cast<char *>("v"), 1), SQL_SUCCESS);
    }
    EXPECT_EQ(s->dae_state.load(), DataAtExecState::kSetPosReady);
    const CollectedRows &collected = StmtFindColumnBinding(1, s)->collected;
    EXPECT_EQ(collected.lengths[2], 1u);
    EXPECT_TRUE(CollectedNothing(collected, 1));
    SQLPOINTER token = nullptr;
    SQLParamData(stmt, &token);  // runs the SQLSetPos
    EXPECT_EQ(s->dae_state.load(), DataAtExecState::kNone);

    // One row of the rowset: only that row is scanned.
    s->cursor.setPosRow = 2;
    // Rows count from 1 here, so 2 is the middle row, where only column 2 waits for data. The
    // state is ready as soon as that cell is named, even before a piece is sent, because the scan
    // has nothing further to find.
    ASSERT_EQ(CheckNeedData(s, 2, nullptr, 0), SQL_NEED_DATA);
    EXPECT_EQ(NextCell(), b[1]);
    EXPECT_EQ(s->dae_state.load(), DataAtExecState::kSetPosReady);
    s->dae_state.store(DataAtExecState::kNone);
    // With ordinary lengths in both columns of the middle row, the scan returns 0 even though rows
    // 1 and 3 still hold data-at-execution cells.
    a_len[1] = b_len[1] = 3;
    EXPECT_EQ(CheckNeedData(s, 2, nullptr, 0), 0) << "nothing asked for";
}

TEST_F(DataAtExec, ABulkOperationTurnsItsConnectionToTheBufferedForm) {
    char a[2][8];
    SQLLEN a_len[2] = {3, SQL_LEN_DATA_AT_EXEC(4)};
    SQLLEN other = SQL_DATA_AT_EXEC;
    Conn(dbc)->caps.hasV2DAE = 1;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, a, 8, a_len), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, a, 8, &other), SQL_SUCCESS);
    s->cursor.rowsetSize = 2;
    // The other statement is part-way through an agent-form dialogue of its own.
    StmtRecord *s2 = Stmt(stmt2);
    s2->params = scripted::Describe({"a"}, &s2->param_count);
    SQLINTEGER v = 0;
    ASSERT_EQ(SQLBindParameter(stmt2, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, &other), SQL_SUCCESS);
    // This dialogue must begin before the bulk operation, since the point is that one already
    // under way outlives the change to the connection's capability. BeginAgent would not do, as it
    // works on the first statement.
    DataAtExecBegin(s2, DataAtExecState::kExecute, true);
    agent.cells = {{0, 0}};

    // The bulk operation keeps the list of its columns on the statement while it waits.
    uint16_t listed[] = {1};
    s->setpos_columns = listed;
    s->setpos_column_count = 1;
    // Passing a column list is what makes this a bulk operation; the same call without one gave
    // the SQLSetPos state in the test above.
    ASSERT_EQ(CheckNeedData(s, 0, listed, 1), SQL_NEED_DATA);
    EXPECT_EQ(Conn(dbc)->caps.hasV2DAE, 0);
    EXPECT_EQ(s->dae_state.load(), DataAtExecState::kBulk);
    EXPECT_EQ(NextCell(), a[1]) << "column 2 is not in the list";
    ASSERT_EQ(SQLPutData(stmt, const_cast<char *>("wxyz"), 4), SQL_SUCCESS);
    EXPECT_TRUE(agent.pieces.empty()) << "collected here";
    EXPECT_EQ(std::string(static_cast<char *>(StmtFindColumnBinding(1, s)->collected.data[1]), 4), "wxyz");
    EXPECT_EQ(s->dae_state.load(), DataAtExecState::kBulkReady);

    SQLPOINTER token = nullptr;
    // The capability is now 0 for the whole connection, yet this call still goes to the agent, as
    // the single recorded call confirms.
    EXPECT_EQ(SQLParamData(stmt2, &token), SQL_NEED_DATA) << "a dialogue keeps the form it began in";
    EXPECT_EQ(agent.param_data_calls, 1);
    // The list is a local array of this test, so the statement must not keep pointing at it once
    // the test returns and the fixture is torn down.
    s->setpos_columns = nullptr;
}

}  // namespace
