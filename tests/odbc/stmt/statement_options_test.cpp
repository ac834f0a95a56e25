// Statement options and attributes against scripted agent answers, the widths of what the get
// calls write, the cursor-type shortcuts, SQLBindCol, application descriptors, and the
// statement options an ODBC 2 application sets on a connection.
#include <cstdint>
#include <cstring>

#include "odbc/conn/connection.h"
#include "odbc/desc/descriptor.h"
#include "odbc/stmt/bindings.h"
#include "stmt_fixture.h"

using namespace ifx::odbc;
using scripted::Option;
using scripted::SetAnswer;

namespace {

// Via picks the pair of calls a case goes through: SQLSetStmtAttr with SQLGetStmtAttr, or
// SQLSetStmtOption with SQLGetStmtOption. The two carry the value differently, one as a pointer
// and one as an SQLULEN, and the option calls narrow the option number to 16 bits.
enum class Via { kAttr, kOption };

// One set call on a fresh statement and what must follow from it. The table fills the members by
// position, so adding or moving a member means changing each row.
struct OptionCase {
    const char *name;
    Via via;
    uint32_t option;
    // Signed, so that rows can give -5 as well as values above 32 bits. The bits are cast
    // unchanged into the pointer or SQLULEN the call takes.
    SQLLEN value;
    // Empty braces are the accepting answer. The three-part form carries the value the agent
    // settled on, which the driver takes over for some options and not for others: {75, true, 20}
    // for the row limit reads back as 20, while {75, true, 10} for the timeout reads back as 0.
    SetAnswer answer;     // what the agent answers to the set
    SQLRETURN rc;
    const char *state;    // "no data" when there is no diagnostic
    // False means the driver must decide alone, without sending the agent a single set. That
    // covers flags it keeps itself, read-only and unknown options, and values refused by the range
    // check.
    bool asks_agent;
    SQLULEN read;         // the value the get call then returns, unless kNoRead
};
// All bits set, a value that no case expects from a get call, so it can mark the rows whose get
// call is skipped.
constexpr SQLULEN kNoRead = ~SQLULEN{0};

constexpr SQLRETURN OK = SQL_SUCCESS, INFO = SQL_SUCCESS_WITH_INFO, ERR = SQL_ERROR;

// The same answer has different results by option, which is why answers recur. {43} gives a
// warning and 0 for the timeout but an HY092 error for the cursor type; {75} is a warning for the
// value columns but an error for no-scan and retrieve-data. After a refusal the read value is the
// one a new statement starts with, such as 1 for the rowset size. Ranges differ too: the timeout
// is already refused at 2^31, the rowset size at 2^32, and a timeout of -5 is taken as 0.
const OptionCase kOptionCases[] = {
    {"timeout accepted", Via::kAttr, SQL_QUERY_TIMEOUT, 30, {}, OK, "no data", true, 30},
    {"timeout the agent cannot keep", Via::kAttr, SQL_QUERY_TIMEOUT, 30, {43}, INFO, "01S02", true, 0},
    {"timeout changed", Via::kAttr, SQL_QUERY_TIMEOUT, 30, {75, true, 10}, INFO, "01S02", true, 0},
    {"negative timeout", Via::kOption, SQL_QUERY_TIMEOUT, -5, {}, OK, "no data", true, 0},
    {"timeout refused", Via::kAttr, SQL_QUERY_TIMEOUT, 30, {15}, ERR, "HY000", true, 0},
    {"max rows", Via::kAttr, SQL_MAX_ROWS, 50, {}, OK, "no data", true, 50},
    {"max rows capped", Via::kAttr, SQL_MAX_ROWS, 50, {75, true, 20}, INFO, "01S02", true, 20},
    {"no scan is a flag", Via::kAttr, SQL_NOSCAN, 7, {}, OK, "no data", true, 1},
    {"no scan changed is an error", Via::kAttr, SQL_NOSCAN, 1, {75}, ERR, "01S02", true, kNoRead},
    {"cursor type", Via::kAttr, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC, {}, OK, "no data", true, SQL_CURSOR_STATIC},
    {"cursor type settled", Via::kAttr, SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, {75, true, SQL_CURSOR_KEYSET_DRIVEN},
     INFO, "01S02", true, SQL_CURSOR_KEYSET_DRIVEN},
    {"cursor type refused", Via::kAttr, SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, {43}, ERR, "HY092", true, 0},
    {"concurrency settled", Via::kOption, SQL_CONCURRENCY, SQL_CONCUR_VALUES, {75, true, SQL_CONCUR_LOCK}, INFO,
     "01S02", true, SQL_CONCUR_LOCK},
    {"keyset size", Via::kAttr, SQL_KEYSET_SIZE, 100, {}, OK, "no data", true, 100},
    {"keyset size capped", Via::kAttr, SQL_KEYSET_SIZE, 9000, {75, true, 5000}, INFO, "01S02", true, 5000},
    {"rowset size 0 is 1", Via::kOption, SQL_ROWSET_SIZE, 0, {}, OK, "no data", true, 1},
    {"rowset size capped", Via::kOption, SQL_ROWSET_SIZE, 1000, {75, true, 100}, INFO, "01S02", true, 100},
    {"rowset size refused", Via::kAttr, SQL_ROWSET_SIZE, 10, {15}, ERR, "HY000", true, 1},
    {"row array size is the rowset size", Via::kAttr, SQL_ATTR_ROW_ARRAY_SIZE, 25, {}, OK, "no data", true, 25},
    {"row array size 0 keeps it", Via::kAttr, SQL_ATTR_ROW_ARRAY_SIZE, 0, {}, OK, "no data", true, 1},
    {"simulate cursor", Via::kAttr, SQL_SIMULATE_CURSOR, SQL_SC_UNIQUE, {}, OK, "no data", true, SQL_SC_UNIQUE},
    {"retrieve data off", Via::kAttr, SQL_RETRIEVE_DATA, SQL_RD_OFF, {}, OK, "no data", true, SQL_RD_OFF},
    {"retrieve data changed is refused", Via::kAttr, SQL_RETRIEVE_DATA, SQL_RD_OFF, {75}, ERR, "HY092", true,
     SQL_RD_ON},
    {"bookmarks are a flag", Via::kAttr, SQL_USE_BOOKMARKS, 5, {}, OK, "no data", false, 1},
    {"asynchronous flag", Via::kAttr, SQL_ASYNC_ENABLE, 1, {}, OK, "no data", false, 1},
    {"ODBC 2 bind type", Via::kOption, SQL_BIND_TYPE, 24, {}, OK, "no data", false, 24},
    {"value columns", Via::kOption, 1050, 2, {}, OK, "no data", true, 2},
    {"value columns refused", Via::kOption, 1050, 3, {21}, ERR, "HY092", true, 1},
    {"value columns changed keeps the old", Via::kOption, 1050, 2, {75}, INFO, "01S02", true, 1},
    {"base columns", Via::kAttr, 1052, 1, {}, OK, "no data", true, 1},
    {"key columns", Via::kAttr, 1054, 1, {}, OK, "no data", true, 1},
    {"automatic IPD", Via::kAttr, SQL_ATTR_ENABLE_AUTO_IPD, 1, {}, INFO, "01S02", false, 0},
    {"bare driver option unknown", Via::kOption, 1225, 1, {1}, ERR, "IM001", true, kNoRead},
    {"bare driver option not capable", Via::kOption, 1260, 1, {43}, ERR, "HY092", true, kNoRead},
    {"row number is read only", Via::kAttr, SQL_ATTR_ROW_NUMBER, 1, {}, ERR, "HY092", false, kNoRead},
    {"bookmark option is read only", Via::kOption, SQL_GET_BOOKMARK, 1, {}, ERR, "HY092", false, kNoRead},
    {"unknown option", Via::kAttr, 999, 1, {}, ERR, "HY092", false, kNoRead},
    {"metadata id", Via::kAttr, SQL_ATTR_METADATA_ID, 1, {}, ERR, "HYC00", false, kNoRead},
    {"rowset size beyond 32 bits", Via::kAttr, SQL_ATTR_ROW_ARRAY_SIZE, SQLLEN{1} << 32, {}, ERR, "HY107", false, 1},
    {"negative rowset size", Via::kOption, SQL_ROWSET_SIZE, -1, {}, ERR, "HY107", false, 1},
    {"keyset size beyond 32 bits", Via::kAttr, SQL_KEYSET_SIZE, SQLLEN{1} << 33, {}, ERR, "HY107", false, 0},
    {"timeout beyond 32 bits", Via::kAttr, SQL_QUERY_TIMEOUT, SQLLEN{1} << 31, {}, ERR, "HY024", false, 0},
};

// Each row gets its own statement, so the values read after a refused set are the starting values
// and not leftovers from an earlier row. This also makes the order of the rows irrelevant.
TEST_F(Statements, OptionsAndAttributesFollowTheAgentsAnswers) {
    for (const OptionCase &c : kOptionCases) {
        SCOPED_TRACE(c.name);
        SQLHSTMT h = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
        // The driver asks the agent about the row array size under the rowset size's option, so
        // the scripted answer has to be filed there. Filed under the attribute's own number it
        // would not be found, and a capped or refused case would look accepted.
        const uint32_t agent_option = c.option == SQL_ATTR_ROW_ARRAY_SIZE ? SQL_ROWSET_SIZE : c.option;
        // Driver options 1225 to 1278, both ends included, reach the agent under their own number;
        // the rest are translated by Option. So 1225 and 1260 are used as they are, while 1050
        // goes through the translation.
        const InfoCode code = c.option >= 1225 && c.option <= 1278 ? c.option : Option(agent_option);
        // Clearing comes after the allocation and before the set call. The old answers must go so
        // that the previous row's script cannot act here, and the log in sets must be empty so
        // that asks_agent judges this one call.
        agent.set.clear();
        agent.values.clear();
        agent.sets.clear();
        agent.set[code] = c.answer;
        const SQLRETURN rc = c.via == Via::kAttr
                                 ? SQLSetStmtAttr(h, static_cast<SQLINTEGER>(c.option),
                                                  reinterpret_cast<SQLPOINTER>(c.value), 0)
                                 : SQLSetStmtOption(h, static_cast<SQLUSMALLINT>(c.option),
                                                    static_cast<SQLULEN>(c.value));
        EXPECT_EQ(rc, c.rc);
        // The diagnostic has to be read before the get call below, because an ODBC call on a
        // handle discards the records left by the one before it.
        EXPECT_EQ(StmtState(h), c.state);
        EXPECT_EQ(!agent.sets.empty(), c.asks_agent);
        if (c.read != kNoRead) {
            // A marker no row expects, so a get call that reports success without writing anything
            // fails the comparison.
            SQLULEN read = 0xDEAD;
            const SQLRETURN get = c.via == Via::kAttr
                                      ? SQLGetStmtAttr(h, static_cast<SQLINTEGER>(c.option), &read, 0, nullptr)
                                      : SQLGetStmtOption(h, static_cast<SQLUSMALLINT>(c.option), &read);
            EXPECT_EQ(get, SQL_SUCCESS);
            EXPECT_EQ(read, c.read);
        }
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, h), SQL_SUCCESS);
    }
}

// A nonzero limit below 8192 is raised to 8192 with a warning, negative ones included, while 0
// stands as it is and larger values are kept. So 100 and -5 both read back as 8192 and 10000 stays
// 10000.
TEST_F(Statements, MaximumLengthFollowsTheConnectionsCapability) {
    struct Case {
        SQLLEN value;
        SQLRETURN rc;
        SQLULEN stored;
    } const cases[] = {{100, INFO, 8192}, {0, OK, 0}, {-5, INFO, 8192}, {10000, OK, 10000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_MAX_LENGTH, reinterpret_cast<SQLPOINTER>(c.value), 0), c.rc);
        // Starts at 1, which is not among the expected values, so the case that stores 0 also
        // proves that the get call wrote something.
        SQLULEN v = 1;
        EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_MAX_LENGTH, &v, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(v, c.stored);
    }
    Prepared(stmt);
    // 9000 is above the minimum and would be kept on an unprepared statement, so the refusal can
    // come from nothing but the statement's state.
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_MAX_LENGTH, reinterpret_cast<SQLPOINTER>(9000), 0), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY011");
    // Without the capability nothing is kept, whatever the state.
    Conn(dbc)->caps.bit12 = 0;
    // The statement is still prepared, yet the answer is now a warning and not HY011: the
    // capability is looked at before the state. Swapping the two checks in the driver would break
    // this line.
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_MAX_LENGTH, reinterpret_cast<SQLPOINTER>(9000), 0), INFO);
    EXPECT_EQ(Stmt(stmt)->max_length, 0);
    // A null pointer is the value 0. Asking for no limit matches what is kept without the
    // capability, so there is nothing to warn about.
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_MAX_LENGTH, nullptr, 0), SQL_SUCCESS);
}

// A new rowset size must not take effect while rows already in the statement's buffer are still
// waiting to be handed out. The test fills that buffer by hand, so no fetch has to run.
TEST_F(Statements, ARowsetSizeWaitsWhileFetchedRowsArePending) {
    Prepared(stmt, true);
    StmtRecord *s = Stmt(stmt);
    ASSERT_EQ(DatasetInit(&s->rows, 1), 0);
    ASSERT_EQ(DatasetInsertColumn(&s->rows, 0, CVT_INTEGER, 4), 0);
    ASSERT_EQ(DatasetAllocRows(&s->rows, 3), 0);
    s->rows.rowsFilled = 3;
    // next_row counts the rows already handed out. With 1 of 3 gone, two are pending, which is
    // what holds the new size back.
    s->next_row = 1;
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(10), 0), INFO);
    EXPECT_EQ(StmtState(stmt), "01S02");
    EXPECT_EQ(s->cursor.rowsetSize, 1);
    // The pending rows are checked before the agent is asked, so agent and statement cannot end up
    // with different sizes.
    EXPECT_TRUE(agent.sets.empty());
    s->next_row = 3;  // every row fetched
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(10), 0), SQL_SUCCESS);
    EXPECT_EQ(s->cursor.rowsetSize, 10);
    // The change from 1 to 10 saves the old size, because the rows already fetched were laid out
    // in steps of 1.
    EXPECT_EQ(s->cursor.previousRowsetSize, 1);
    EXPECT_TRUE(s->cursor.flags & SCF_RowsetSizeChanged);
    // A second change before any fetch keeps the size the last fetch used as the step.
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(5), 0), SQL_SUCCESS);
    // The sizes went 1, 10, 5, and the saved one is still 1. Overwriting it with 10 on the second
    // change would record a step that no fetch has used.
    EXPECT_EQ(s->cursor.previousRowsetSize, 1);
}

// The test climbs through the conditions one at a time: not prepared, prepared without bookmarks,
// bookmarks on but no rowset, and finally a positioned rowset. Each stage leaves the statement
// ready for the next, so the blocks cannot be reordered.
TEST_F(Statements, BookmarksAndRowNumbersAnswerOnlyOnAPreparedStatement) {
    SQLULEN v = 0;
    EXPECT_EQ(SQLGetStmtOption(stmt, SQL_GET_BOOKMARK, &v), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "24000");
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_NUMBER, &v, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "24000");
    Prepared(stmt, true);
    EXPECT_EQ(SQLGetStmtOption(stmt, SQL_GET_BOOKMARK, &v), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY011") << "bookmarks not in use";
    StmtRecord *s = Stmt(stmt);
    // For a forward-only cursor the row number comes straight from this counter, and neither a row
    // status block nor bookmarks are needed.
    s->row_counter = 7;
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_NUMBER, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 7u) << "forward only: rows fetched since the prepare";
    // A static cursor on rows 21-30, positioned on its third row.
    s->cursor.useBookmarks = 1;
    s->cursor.cursorType = SCK_Static;
    s->cursor.rowsetSize = 10;
    // Bookmarks are now in use, so the earlier HY011 no longer applies and the missing position is
    // what fails the call.
    EXPECT_EQ(SQLGetStmtOption(stmt, SQL_GET_BOOKMARK, &v), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "24000") << "not on a rowset";
    // The block has as many entries as the rowset has rows, and they are numbered from 1. Each is
    // marked as fetched successfully so that the third row counts as a real position.
    ASSERT_EQ(RowStatusBlockNew(&s->cursor.rowStatus, 10), 0);
    for (int32_t r = 1; r <= 10; ++r) scs_SetRowStatus(s->cursor.rowStatus, r, kRowSuccess);
    // currentRow is the first row of the rowset and fetchPosition counts from 1 within it, so the
    // row number is 21 + 3 - 1 = 23. The bookmark is that same number.
    s->cursor.currentRow = 21;
    s->cursor.fetchPosition = 3;
    uint64_t bookmark = 0;
    // Through the attribute call the bookmark is a full 8 bytes, hence the 64-bit variable. The
    // option calls below write the same number into 4.
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_GET_BOOKMARK, &bookmark, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(bookmark, 23u);
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_NUMBER, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 23u);
    // An ODBC 2 application reads both into four bytes, and nothing past them changes.
    for (SQLUSMALLINT option : {SQL_GET_BOOKMARK, SQL_ROW_NUMBER}) {
        // The guard lies directly behind the four bytes the call may write. An 8-byte store of 23
        // would change it, to 0 on a little-endian machine.
        struct {
            SQLUINTEGER value;
            SQLUINTEGER guard;
        } narrow{0, 0xFEEDFACEu};
        EXPECT_EQ(SQLGetStmtOption(stmt, option, &narrow), SQL_SUCCESS);
        EXPECT_EQ(narrow.value, 23u) << option;
        EXPECT_EQ(narrow.guard, 0xFEEDFACEu) << option;
    }
    // Null value pointers succeed for any option.
    EXPECT_EQ(SQLGetStmtOption(stmt, 999, nullptr), SQL_SUCCESS);
}

// Every integer attribute is written as a whole SQLULEN, every pointer and handle in full; an
// ODBC 2 option is written in its own width: 64 bits for the four sizes, else 32.
TEST_F(Statements, GetCallsWriteEveryByteOfTheirValues) {
    // The address has bits above the lower 32, so a pointer cut to four bytes on the way in or out
    // would not compare equal. It is stored and read back but not dereferenced, since nothing is
    // fetched or executed here.
    const auto pointer = reinterpret_cast<SQLPOINTER>(uintptr_t{0x7F1234567890});
    const SQLINTEGER pointer_attrs[] = {SQL_ATTR_FETCH_BOOKMARK_PTR, SQL_ATTR_PARAM_BIND_OFFSET_PTR,
                                        SQL_ATTR_PARAM_OPERATION_PTR, SQL_ATTR_PARAM_STATUS_PTR,
                                        SQL_ATTR_PARAMS_PROCESSED_PTR, SQL_ATTR_ROW_BIND_OFFSET_PTR,
                                        SQL_ATTR_ROW_OPERATION_PTR, SQL_ATTR_ROW_STATUS_PTR, SQL_ATTR_ROWS_FETCHED_PTR};
    for (SQLINTEGER a : pointer_attrs) {
        SCOPED_TRACE(a);
        ASSERT_EQ(SQLSetStmtAttr(stmt, a, pointer, SQL_IS_POINTER), SQL_SUCCESS);
        SQLPOINTER back;
        // Filling the variable first makes a partial write visible: bytes the call leaves alone
        // keep 0xAB and spoil the comparison.
        std::memset(&back, 0xAB, sizeof back);
        EXPECT_EQ(SQLGetStmtAttr(stmt, a, &back, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
        EXPECT_EQ(back, pointer);
    }
    // Scripted values for options read from the agent. They are kept small so that the upper half
    // of a fully written SQLULEN is zero, which the checks below rely on.
    agent.values[Option(SQL_MAX_ROWS)] = 3;
    agent.values[Option(SQL_NOSCAN)] = 0;
    agent.values[Option(1048)] = 11;
    agent.values[Option(1049)] = 12;
    const SQLINTEGER integer_attrs[] = {SQL_ATTR_QUERY_TIMEOUT, SQL_ATTR_MAX_ROWS,        SQL_ATTR_NOSCAN,
                                        SQL_ATTR_MAX_LENGTH,    SQL_ATTR_ASYNC_ENABLE,    SQL_ATTR_ROW_BIND_TYPE,
                                        SQL_ATTR_CURSOR_TYPE,   SQL_ATTR_CONCURRENCY,     SQL_ATTR_KEYSET_SIZE,
                                        SQL_ROWSET_SIZE,        SQL_ATTR_SIMULATE_CURSOR, SQL_ATTR_RETRIEVE_DATA,
                                        SQL_ATTR_USE_BOOKMARKS, SQL_ATTR_ENABLE_AUTO_IPD, SQL_ATTR_PARAM_BIND_TYPE,
                                        SQL_ATTR_PARAMSET_SIZE, SQL_ATTR_ROW_ARRAY_SIZE,  SQL_ATTR_CURSOR_SCROLLABLE,
                                        SQL_ATTR_CURSOR_SENSITIVITY, 1048, 1049, 1052, 1054};
    for (SQLINTEGER a : integer_attrs) {
        SCOPED_TRACE(a);
        SQLULEN v;
        std::memset(&v, 0xAB, sizeof v);
        EXPECT_EQ(SQLGetStmtAttr(stmt, a, &v, 0, nullptr), SQL_SUCCESS);
        // With the upper half left at 0xAB the value would be at least 0xABABABAB00000000, far
        // above 2^32. A smaller one therefore proves that all eight bytes were written.
        EXPECT_LT(v, SQLULEN{1} << 32) << "the upper half was written too";
        std::memset(&v, 0xAB, sizeof v);
        // Keeps attributes without an ODBC 2 option out of the second read. The test for a > 0
        // drops the scrollable and sensitivity attributes, whose numbers are negative and would
        // turn into large, unrelated option numbers when cast to 16 bits.
        if (a != SQL_ATTR_ENABLE_AUTO_IPD && a > 0 && a != SQL_ATTR_PARAM_BIND_TYPE && a != SQL_ATTR_PARAMSET_SIZE &&
            a != SQL_ATTR_ROW_ARRAY_SIZE) {
            EXPECT_EQ(SQLGetStmtOption(stmt, static_cast<SQLUSMALLINT>(a), &v), SQL_SUCCESS);
            // These four sizes are the options written in 64 bits. For the others the opposite is
            // required: the upper four bytes must still hold the fill, since an application may
            // have passed a 32-bit variable.
            const bool wide = a == SQL_MAX_ROWS || a == SQL_MAX_LENGTH || a == SQL_KEYSET_SIZE || a == SQL_ROWSET_SIZE;
            if (wide) EXPECT_LT(v, SQLULEN{1} << 32) << "the upper half was not written";
            else EXPECT_EQ(v >> 32, 0xABABABABu) << "more than the option's four bytes were written";
        }
    }
    StmtRecord *s = Stmt(stmt);
    // The expected descriptors are taken from the statement record itself, so each attribute is
    // matched with its own one and a mix-up between, say, row and parameter descriptors shows.
    const struct {
        SQLINTEGER attribute;
        DescRecord *desc;
    } handles[] = {{SQL_ATTR_APP_ROW_DESC, s->ard},
                   {SQL_ATTR_APP_PARAM_DESC, s->apd},
                   {SQL_ATTR_IMP_ROW_DESC, s->ird},
                   {SQL_ATTR_IMP_PARAM_DESC, s->ipd}};
    for (const auto &h : handles) {
        SQLHDESC back;
        std::memset(&back, 0xAB, sizeof back);
        SQLINTEGER length = 0;
        EXPECT_EQ(SQLGetStmtAttr(stmt, h.attribute, &back, 0, &length), SQL_SUCCESS);
        EXPECT_EQ(back, HandleValue(h.desc->handle));
        EXPECT_EQ(length, SQL_IS_POINTER);
    }
    // Unlike SQLGetStmtOption, which succeeds for any number when the value pointer is null, the
    // attribute call still reports an error for these two.
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_METADATA_ID, nullptr, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(SQLGetStmtAttr(stmt, 1050, nullptr, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY092");
}

// Several attributes live in two places, a field of the statement and a header field of one of its
// descriptors, and a set call must update both. A null that cleared just one would leave the other
// pointing at memory the application may have released.
TEST_F(Statements, PointerAttributesReachTheDescriptorsAndClearWithNull) {
    StmtRecord *s = Stmt(stmt);
    SQLULEN fetched = 0;
    SQLUSMALLINT statuses[4];
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    EXPECT_EQ(s->rows_fetched, &fetched);
    EXPECT_EQ(s->ird->rows_processed, &fetched);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(s->rows_fetched, nullptr) << "a later fetch writes through nothing";
    EXPECT_EQ(s->ird->rows_processed, nullptr);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    EXPECT_EQ(s->ird->array_status, statuses);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(48), 0), SQL_SUCCESS);
    EXPECT_EQ(s->ard->bind_type, 48);
    EXPECT_EQ(s->bind_type, 48) << "the ODBC 2 bind type follows";
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(5), 0), SQL_SUCCESS);
    EXPECT_EQ(s->paramset_size, 5u);
    // Zero does not reset the count to 1; the earlier 5 stands and the call still succeeds.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(s->paramset_size, 5u) << "0 keeps the size";
    SQLULEN processed = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    EXPECT_EQ(s->params_processed, &processed);
    EXPECT_EQ(s->ipd->rows_processed, &processed);
    // Without parameter arrays only one parameter set is possible.
    Conn(dbc)->caps.hasParamOp = 0;
    // The capability is looked at when the attribute is set, so clearing it on the open connection
    // is enough. The size of 3 is refused instead of being lowered to 1 with a warning.
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "IM001");
}

// Scrollability and sensitivity are set through the cursor type and concurrency, and success is
// judged by whether the cursor ends up with the wanted property, not by whether the agent took the
// exact type.
TEST_F(Statements, ScrollableAndSensitiveCursorsAskForTypeAndConcurrency) {
    StmtRecord *s = Stmt(stmt);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_SCROLLABLE, reinterpret_cast<SQLPOINTER>(SQL_SCROLLABLE), 0),
              SQL_SUCCESS);
    EXPECT_EQ(s->cursor.cursorType, SCK_Keyset);
    // Empties the log so that the check below sees just the repeated request, which must send
    // nothing.
    agent.sets.clear();
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_SCROLLABLE, reinterpret_cast<SQLPOINTER>(SQL_SCROLLABLE), 0),
              SQL_SUCCESS);
    EXPECT_TRUE(agent.sets.empty()) << "already scrollable";
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_SCROLLABLE, reinterpret_cast<SQLPOINTER>(SQL_NONSCROLLABLE), 0),
              SQL_SUCCESS);
    EXPECT_EQ(s->cursor.cursorType, SCK_ForwardOnly);
    // A keyset cursor settled on as static is still scrollable: no warning.
    agent.set[Option(SQL_CURSOR_TYPE)] = {75, true, SQL_CURSOR_STATIC};
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_SCROLLABLE, reinterpret_cast<SQLPOINTER>(SQL_SCROLLABLE), 0),
              SQL_SUCCESS);
    EXPECT_EQ(StmtState(stmt), "no data");
    SQLULEN v = 0;
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_SCROLLABLE, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLULEN>(SQL_SCROLLABLE));

    // Drops the scripted cursor type, so that the static cursor below comes from the driver's own
    // request and not from the earlier answer.
    agent.set.clear();
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_SENSITIVITY, reinterpret_cast<SQLPOINTER>(SQL_INSENSITIVE), 0),
              SQL_SUCCESS);
    // Insensitive needs both settings: read-only concurrency and a static cursor.
    EXPECT_EQ(s->cursor.concurrency, SQL_CONCUR_READ_ONLY);
    EXPECT_EQ(s->cursor.cursorType, SCK_Static);
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_SENSITIVITY, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLULEN>(SQL_INSENSITIVE));
    // The agent settles on locking, whatever the driver asks for. That still makes a sensitive
    // cursor, so the change is adopted without a warning, just as static was for scrollable.
    agent.set[Option(SQL_CONCURRENCY)] = {75, true, SQL_CONCUR_LOCK};
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_SENSITIVITY, reinterpret_cast<SQLPOINTER>(SQL_SENSITIVE), 0),
              SQL_SUCCESS);
    EXPECT_EQ(s->cursor.concurrency, SQL_CONCUR_LOCK);
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_SENSITIVITY, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLULEN>(SQL_SENSITIVE));
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_SENSITIVITY, reinterpret_cast<SQLPOINTER>(7), 0), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY024");
}

// A binding is kept twice, as a node in the statement's column list and as a record of its ARD,
// and each bind or unbind must keep the two in step.
TEST_F(Statements, BindColBuildsTheBindingAndTheArdRecord) {
    StmtRecord *s = Stmt(stmt);
    SQLINTEGER value = 0;
    SQLLEN ind = 0;
    // A buffer length of 0 is replaced by the C type's fixed size, 4 for SQL_C_LONG. The character
    // binding further down has no fixed size, so its 0 stays 0.
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_LONG, &value, 0, &ind), SQL_SUCCESS);
    const ColumnBinding *b = StmtFindColumnBinding(3, s);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->buffer_length, 4) << "the fixed size of the C type";
    EXPECT_EQ(b->length, &ind);
    EXPECT_EQ(b->indicator, &ind);
    // Binding column 3 on an empty descriptor grows it to three records, so records 1 and 2 exist
    // without being bound.
    EXPECT_EQ(s->ard->count, 3);
    const DescItem *item = DescItemData(s->ard, 3);
    EXPECT_EQ(item->concise_type, SQL_C_LONG);
    EXPECT_EQ(item->data, &value);
    EXPECT_EQ(item->indicator, &ind);
    EXPECT_EQ(item->octet_length_ptr, &ind);
    EXPECT_EQ(DescItemData(s->ard, 2)->concise_type, SQL_C_DEFAULT) << "records grown on the way start as default";
    char text[10];
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, text, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(StmtFindColumnBinding(1, s)->buffer_length, 0);
    // Binding a column again changes its node in place. The list stays in the order of first
    // binding, 3 then 1, and does not gain a second node for column 3.
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_SHORT, &value, 2, &ind), SQL_SUCCESS);
    ASSERT_NE(s->column_bindings, nullptr);
    EXPECT_EQ(s->column_bindings->binding.column, 3) << "column 3 keeps its place";
    EXPECT_EQ(s->column_bindings->binding.c_type, SQL_C_SHORT);
    ASSERT_NE(s->column_bindings->next, nullptr);
    EXPECT_EQ(s->column_bindings->next->binding.column, 1);
    EXPECT_EQ(s->column_bindings->next->next, nullptr);
    // A null buffer removes the node from the list, but the ARD record stays and merely loses its
    // data pointer.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(StmtFindColumnBinding(1, s), nullptr);
    EXPECT_EQ(DescItemData(s->ard, 1)->data, nullptr);

    EXPECT_EQ(SQLBindCol(stmt, 2, SQL_C_LONG, &value, -1, nullptr), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY090");
    // 40000 does not fit a signed 16-bit count, whose largest value is 32767. The refusal must
    // come before the descriptor grows, as the unchanged count of 3 below confirms.
    EXPECT_EQ(SQLBindCol(stmt, 40000, SQL_C_LONG, &value, 4, nullptr), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "07009") << "a descriptor counts its records in 16 bits";
    EXPECT_EQ(s->ard->count, 3);
}

TEST_F(Statements, TheBookmarkColumnTakesOnlyBookmarkTypes) {
    StmtRecord *s = Stmt(stmt);
    uint64_t bookmark = 0;
    EXPECT_EQ(SQLBindCol(stmt, 0, SQL_C_LONG, &bookmark, 4, nullptr), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY003");
    for (SQLSMALLINT type : {SQL_C_BOOKMARK, SQL_C_VARBOOKMARK, SQL_C_ULONG}) {
        SCOPED_TRACE(type);
        // The caller says 4 bytes, but the length kept is 8 for each of the three types, so the
        // buffer must have room for 8 whatever length is passed.
        ASSERT_EQ(SQLBindCol(stmt, 0, type, &bookmark, 4, nullptr), SQL_SUCCESS);
        EXPECT_EQ(StmtFindColumnBinding(0, s)->buffer_length, 8) << "bookmarks are 8 bytes";
    }
    // The same call that gave HY003 above now gives HYC00: whether the data source keeps bookmarks
    // is checked before the C type is.
    agent.bookmark_persistence = 0;
    EXPECT_EQ(SQLBindCol(stmt, 0, SQL_C_LONG, &bookmark, 4, nullptr), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HYC00");
    EXPECT_EQ(SQLBindCol(stmt, 0, SQL_C_BOOKMARK, nullptr, 0, nullptr), SQL_ERROR) << "unbinding checks too";
}

// One descriptor serves two statements at once. Attaching it copies its header into each statement
// and builds column bindings from its records; freeing it must undo that in each of them.
TEST_F(Statements, ApplicationDescriptorsServeTheirConnectionsStatements) {
    SQLHDESC user = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &user), SQL_SUCCESS);
    DescRecord *d = Desc(user);
    // Its header and a bound record, as SQLSetDescField leaves them.
    d->array_size = 7;
    d->bind_type = 16;
    ASSERT_EQ(DescGrowItems(d, 2), 0);
    SQLINTEGER value = 0;
    SQLLEN ind = 0;
    DescItem *rec = DescItemData(d, 2);
    rec->concise_type = SQL_C_LONG;
    rec->data = &value;
    rec->octet_length = 4;
    rec->indicator = &ind;
    StmtRecord *a = Stmt(stmt), *b = Stmt(stmt2);
    for (SQLHSTMT h : {stmt, stmt2})
        ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS);
    EXPECT_EQ(a->ard, d);
    EXPECT_EQ(b->ard, d);
    EXPECT_EQ(a->cursor.rowsetSize, 7);
    EXPECT_EQ(a->bind_type, 16);
    // No SQLBindCol was called on this statement; the binding was made from record 2 when the
    // descriptor was attached.
    ASSERT_NE(StmtFindColumnBinding(2, a), nullptr);
    EXPECT_EQ(StmtFindColumnBinding(2, a)->buffer, &value);
    SQLHDESC back = SQL_NULL_HDESC;
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &back, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(back, user);
    SQLHDESC params = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &params), SQL_SUCCESS);
    Desc(params)->array_size = 7;
    ASSERT_EQ(SQLSetStmtAttr(stmt2, SQL_ATTR_APP_PARAM_DESC, params, 0), SQL_SUCCESS);
    EXPECT_EQ(b->apd, Desc(params));
    EXPECT_EQ(b->paramset_size, 7u);

    // Freed, they leave both statements with their implicit descriptors, applied again.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, user), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, params), SQL_SUCCESS);
    EXPECT_EQ(a->ard, a->implicit_ard);
    EXPECT_EQ(b->ard, b->implicit_ard);
    EXPECT_EQ(b->apd, b->implicit_apd);
    // Putting the pointer back is not enough: the sizes of 7 taken from the freed descriptors must
    // return to 1 as well, or a later fetch would write seven rows into buffers meant for one.
    EXPECT_EQ(a->cursor.rowsetSize, 1);
    EXPECT_EQ(b->paramset_size, 1u);
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &back, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(back, HandleValue(a->implicit_ard->handle));
}

// After each refusal the statement must go on with the ARD it had, so the cases can follow one
// another on the same statement.
TEST_F(Statements, DescriptorsThatCannotServeAStatementAreRefused) {
    StmtRecord *a = Stmt(stmt), *b = Stmt(stmt2);
    const SQLHDESC own_ird = HandleValue(a->ird->handle);
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, own_ird, 0), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY017");
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, HandleValue(b->implicit_ard->handle), 0), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY017") << "another statement's implicit ARD";
    // Its own implicit descriptor is allowed, although implicit descriptors of other statements
    // are not: the owner decides, not the kind of descriptor.
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_PARAM_DESC, HandleValue(a->implicit_apd->handle), 0), SQL_SUCCESS);
    // The descriptor is live and of the right kind, but belongs to a second connection, and that
    // alone makes it unusable here.
    SQLHDBC other = OpenConnection();
    SQLHDESC foreign = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, other, &foreign), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, foreign, 0), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY024");
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, reinterpret_cast<SQLHDESC>(0x4FFFF), 0), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY024") << "no live descriptor";
    // Null is not an invalid handle here; it asks for the statement's implicit descriptor.
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(a->ard, a->implicit_ard) << "nothing was touched";
    // The implementation row descriptor cannot be set at all, not even to the one the statement
    // already has.
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, own_ird, 0), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY092");
}

TEST_F(Statements, Odbc2StatementOptionsOnAConnectionReachItsStatementsNewestFirst) {
    // The version is switched on the environment after the connection is open. It also selects the
    // older codes: the oversized rowset that gives HY107 in the table above gives S1107 here.
    ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0), SQL_SUCCESS);
    StmtRecord *older = Stmt(stmt), *newer = Stmt(stmt2);
    ASSERT_EQ(SQLSetConnectOption(dbc, SQL_QUERY_TIMEOUT, 30), SQL_SUCCESS);
    EXPECT_EQ(newer->query_timeout, 30);
    EXPECT_EQ(older->query_timeout, 30);
    // The agent caps the rowset size: the newest statement settles on 100 and the walk stops.
    agent.set[Option(SQL_ROWSET_SIZE)] = {75, true, 100};
    // The walk runs from the newest statement to the oldest and ends at the first one that does
    // not plainly succeed. So stmt2 gets 100, while stmt is not reached and keeps 1.
    EXPECT_EQ(SQLSetConnectOption(dbc, SQL_ROWSET_SIZE, 1000), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "01S02");
    EXPECT_EQ(Conn(dbc)->cursor_defaults.rowsetSize, 1000) << "the default keeps the value given";
    EXPECT_EQ(newer->cursor.rowsetSize, 100);
    EXPECT_EQ(older->cursor.rowsetSize, 1);
    // The range is checked before anything is stored, so the default of 1000 survives and the
    // statement allocated below still starts with it.
    EXPECT_EQ(SQLSetConnectOption(dbc, SQL_ROWSET_SIZE, SQLULEN{1} << 32), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "S1107");
    ASSERT_EQ(SQLSetConnectOption(dbc, SQL_ASYNC_ENABLE, 1), SQL_SUCCESS);
    EXPECT_EQ(newer->async_enable, 1);
    EXPECT_EQ(older->async_enable, 1);
    SQLHSTMT third = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocStmt(dbc, &third), SQL_SUCCESS);
    // The agent's cap of 100 is still scripted, but allocation copies the default without asking,
    // so the new statement begins with the uncapped 1000.
    EXPECT_EQ(Stmt(third)->cursor.rowsetSize, 1000) << "a new statement starts from the defaults";
    EXPECT_EQ(Stmt(third)->query_timeout, 30);
    EXPECT_EQ(Stmt(third)->async_enable, 1);
}

// Here the ODBC 3 attribute call is used, and its value too must reach statements that already
// exist, not just later ones.
TEST_F(Statements, TheAsynchronousAttributeOfAConnectionReachesItsStatements) {
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_ASYNC_ENABLE, reinterpret_cast<SQLPOINTER>(SQL_ASYNC_ENABLE_ON), 0),
              SQL_SUCCESS);
    for (SQLHSTMT h : {stmt, stmt2}) {
        SQLULEN v = 0;
        ASSERT_EQ(SQLGetStmtAttr(h, SQL_ATTR_ASYNC_ENABLE, &v, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(v, static_cast<SQLULEN>(SQL_ASYNC_ENABLE_ON));
    }
    // A null pointer is the value 0, which is SQL_ASYNC_ENABLE_OFF, so switching off spreads to
    // the statements in the same way as switching on.
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_ASYNC_ENABLE, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(Stmt(stmt)->async_enable, 0);
}

}  // namespace
