// Binding parameters through SQLBindParameter and SQLSetParam: what each refuses, what the
// binding and the APD and IPD records hold afterwards (and that a rebinding from the
// descriptors gives the same parameter back), SQLDescribeParam, SQLNumParams and
// SQLParamOptions.
#include "odbc/conn/connection.h"
#include "odbc/conn/environment.h"
#include "odbc/desc/descriptor.h"
#include "odbc/stmt/bindings.h"
#include "odbc/stmt/parameters.h"
#include "odbc/stmt/statement_options.h"
#include "stmt_fixture.h"

using namespace ifx::odbc;

namespace {

// The markers a prepare would have left: names as the agent gives them.
void Markers(StmtRecord *s, const std::vector<std::string> &names, uint32_t flags = 0) {
    // The old records have to be freed before Describe runs: it overwrites param_count, and
    // ColumnInfoFree needs the count that belongs to the array it releases. After the two lines
    // the array and its count match again.
    ColumnInfoFree(s->params, s->param_count);
    s->params = scripted::Describe(names, &s->param_count, flags);
}

TEST_F(Statements, BindParameterRefusesWhatTheReferenceRefuses) {
    SQLINTEGER value = 0;
    SQLLEN ind = 0;
    struct Case {
        const char *what;
        SQLUSMALLINT param;
        SQLSMALLINT direction, c_type, sql_type, digits;
        // These two choose between the address of the local variable and a null pointer, so a row
        // can leave out the value buffer, the indicator or both.
        bool value, ind;
        SQLRETURN rc;
        const char *state;
    } const cases[] = {
        {"an integer with negative digits", 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, -1, true, true, SQL_SUCCESS, ""},
        {"a timestamp with negative digits", 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_TIMESTAMP, -1, true, true,
         SQL_ERROR, "HY094"},
        {"an interval with seconds", 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTERVAL_DAY_TO_SECOND, -2, true, true,
         SQL_ERROR, "HY094"},
        {"SQL_C_NUMERIC", 1, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_DECIMAL, 2, true, true, SQL_SUCCESS, ""},
        {"an interval C type", 1, SQL_PARAM_INPUT, SQL_C_INTERVAL_DAY, SQL_INTEGER, 0, true, true, SQL_ERROR,
         "07006"},
        {"no value and no indicator", 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, false, false, SQL_ERROR,
         "HY009"},
        {"an output parameter without buffers", 1, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, false, false,
         SQL_SUCCESS, ""},
        {"parameter 0", 0, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, true, true, SQL_ERROR, "07009"},
        {"parameter 1025", 1025, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, true, true, SQL_ERROR, "07009"},
    };
    // All rows run against one statement, and most of them name parameter 1, so every call after
    // the first also meets whatever binding the earlier rows left. Column size 10 and buffer
    // length 4 are the same throughout; only the fields of the row vary.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SQLBindParameter(stmt, c.param, c.direction, c.c_type, c.sql_type, 10, c.digits,
                                   c.value ? &value : nullptr, 4, c.ind ? &ind : nullptr),
                  c.rc);
        // The SQLSTATE is compared only after an error. The empty string in the rows that succeed
        // is a filler that no check reads.
        if (c.rc == SQL_ERROR) {
            EXPECT_EQ(StmtState(stmt), c.state);
        }
    }
}

TEST_F(Statements, DefaultCTypeFollowsTheApplicationsVersion) {
    // Nothing is executed in this test, so the buffer serves only as an address. That is why the
    // same eight characters can also stand in for a bigint and a timestamp.
    SQLWCHAR text[8] = {};
    SQLLEN ind = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_WVARCHAR, 7, 0, text, sizeof text, &ind),
              SQL_SUCCESS);
    EXPECT_EQ(StmtParamBinding(1, Stmt(stmt))->c_type, SQL_C_WCHAR);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_BIGINT, 19, 0, text, 8, &ind), SQL_SUCCESS);
    EXPECT_EQ(StmtParamBinding(2, Stmt(stmt))->c_type, SQL_C_SBIGINT);
    EXPECT_EQ(StmtParamBinding(2, Stmt(stmt))->element_size, 8);

    // The default is resolved while binding and the concrete C type is what the binding stores.
    // Parameters 1 and 2 are therefore bound again after the version changes, instead of reading
    // the earlier bindings a second time.
    Conn(dbc)->env->odbc_version = 2;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_WVARCHAR, 7, 0, text, sizeof text, &ind),
              SQL_SUCCESS);
    EXPECT_EQ(StmtParamBinding(1, Stmt(stmt))->c_type, SQL_C_CHAR) << "ODBC 2 applications get narrow text";
    EXPECT_EQ(StmtParamBinding(1, Stmt(stmt))->element_size, -3);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_TIMESTAMP, 19, 0, text, 16, &ind),
              SQL_SUCCESS);
    EXPECT_EQ(StmtParamBinding(2, Stmt(stmt))->c_type, SQL_C_TIMESTAMP);
}

TEST_F(Statements, BindingWritesTheApdAndIpdRecords) {
    StmtRecord *s = Stmt(stmt);
    char buf[32] = {};
    SQLLEN len = SQL_NTS;
    // Parameter 3 is bound first on purpose: both descriptors have to grow to three records at
    // once, with records 1 and 2 not yet named by any call.
    ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 23, 3, buf, sizeof buf,
                               &len),
              SQL_SUCCESS);
    EXPECT_EQ(s->apd->count, 3);
    EXPECT_EQ(s->ipd->count, 3);
    const DescItem *app = DescItemData(s->apd, 3);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->concise_type, SQL_C_CHAR);
    EXPECT_EQ(app->data, buf);
    EXPECT_EQ(app->octet_length, static_cast<SQLLEN>(sizeof buf));
    // SQLBindParameter takes one pointer for both the length and the null indicator, so the two
    // separate descriptor fields must hold the same address.
    EXPECT_EQ(app->indicator, &len);
    EXPECT_EQ(app->octet_length_ptr, &len);
    const DescItem *imp = DescItemData(s->ipd, 3);
    ASSERT_NE(imp, nullptr);
    EXPECT_EQ(imp->concise_type, SQL_TYPE_TIMESTAMP);
    EXPECT_EQ(imp->type, SQL_DATETIME);
    EXPECT_EQ(imp->interval_code, SQL_CODE_TIMESTAMP);
    EXPECT_EQ(imp->parameter_type, SQL_PARAM_INPUT_OUTPUT);
    // For a datetime type the column size goes into length and the fractional digits into
    // precision. Here 19 characters of date and time, a point and 3 digits make 23.
    EXPECT_EQ(imp->length, 23u);
    EXPECT_EQ(imp->precision, 3);
    EXPECT_EQ(DescItemData(s->ipd, 1)->parameter_type, SQL_PARAM_INPUT) << "records grown to reach it are defaults";

    // Each SQL type keeps its size where the descriptors keep it, so applying the APD again
    // binds the same parameter.
    struct Case {
        SQLSMALLINT sql_type;
        SQLULEN size;
        SQLSMALLINT digits;
        // What the binding holds after the round trip. Only SQL_INTEGER differs from what was
        // bound: its size of 10 is not kept, and 0 comes back.
        SQLULEN size_back;
        SQLSMALLINT digits_back;
    } const cases[] = {
        {SQL_VARCHAR, 40, 0, 40, 0},          {SQL_WLONGVARCHAR, 5000000, 0, 5000000, 0},
        {SQL_DECIMAL, 16, 2, 16, 2},           {SQL_DOUBLE, 15, 0, 15, 0},
        {SQL_TYPE_DATE, 10, 0, 10, 0},         {SQL_TYPE_TIME, 8, 0, 8, 0},
        {SQL_TYPE_TIMESTAMP, 23, 3, 23, 3},    {SQL_INTERVAL_MINUTE_TO_SECOND, 9, 2, 9, 2},
        {SQL_GUID, 36, 0, 36, 0},              {SQL_INTEGER, 10, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql_type);
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, c.sql_type, c.size, c.digits, buf, sizeof buf,
                                   &len),
                  SQL_SUCCESS);
        // Both descriptors still count three records, and record 2 has not been bound by any call,
        // so applying them also has to get past an unbound record. The binding is looked up
        // afterwards, so the checks see what the descriptors produced and not what
        // SQLBindParameter stored.
        ASSERT_EQ(StmtApplyAPD(s, s->apd), 0);
        const ParamBinding *b = StmtParamBinding(1, s);
        EXPECT_EQ(b->sql_type, c.sql_type);
        EXPECT_EQ(b->column_size, c.size_back);
        EXPECT_EQ(b->decimal_digits, c.digits_back);
        EXPECT_EQ(b->buffer_length, static_cast<SQLLEN>(sizeof buf));
    }
}

TEST_F(Statements, SetParamBindsInputWithoutTouchingTheDescriptors) {
    StmtRecord *s = Stmt(stmt);
    SQL_NUMERIC_STRUCT num{};
    SQLINTEGER value = 0;
    SQLLEN len = 0;
    EXPECT_EQ(SQLSetParam(stmt, 1, SQL_C_NUMERIC, SQL_DECIMAL, 10, 2, &num, &len), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "07006") << "ODBC 1 knew no SQL_C_NUMERIC";
    EXPECT_EQ(SQLSetParam(stmt, 1, SQL_C_LONG, SQL_INTEGER, 10, -1, &value, &len), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY094") << "no negative digits for any type";
    EXPECT_EQ(SQLSetParam(stmt, 1, SQL_C_LONG, SQL_INTEGER, 10, 0, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY009");
    // A four-byte integer can stand in for a 16-byte timestamp because only its address is
    // recorded; executing this statement would read past it.
    ASSERT_EQ(SQLSetParam(stmt, 2, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &value, &len), SQL_SUCCESS);
    const ParamBinding *b = StmtParamBinding(2, s);
    EXPECT_EQ(b->direction, SQL_PARAM_INPUT);
    // SQLSetParam has no buffer length argument, so 0 is stored. The element size comes from the C
    // type instead: six 2-byte fields and a 4-byte fraction make 16.
    EXPECT_EQ(b->buffer_length, 0);
    EXPECT_EQ(b->element_size, 16);
    // The binding exists for parameter 2, yet neither descriptor has grown. Code that reads
    // parameters from the descriptors alone would miss it.
    EXPECT_EQ(s->apd->count, 0);
    EXPECT_EQ(s->ipd->count, 0);
}

TEST_F(Statements, DescribeParamAndNumParamsAnswerFromTheMarkers) {
    StmtRecord *s = Stmt(stmt);
    SQLSMALLINT count = -1;
    EXPECT_EQ(SQLNumParams(stmt, &count), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY010") << "nothing prepared";
    Prepared(stmt);
    // The statement's own markers are made with flags 0, while the agent's carry SQL_NULLABLE. The
    // nullable answer below can therefore only come from asking the agent again.
    Markers(s, {"a", "b"});
    agent.params = {"a", "b"};
    agent.param_flags = SQL_NULLABLE;
    ASSERT_EQ(SQLNumParams(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    SQLSMALLINT type = 0, digits = -1, nullable = -1;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeParam(stmt, 2, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_INTEGER);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(digits, 0);
    EXPECT_EQ(nullable, SQL_NULLABLE) << "from the agent's second description";
    // Each output pointer is optional, so a caller may ask for nothing and still learn that the
    // parameter exists.
    EXPECT_EQ(SQLDescribeParam(stmt, 1, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLDescribeParam(stmt, 3, &type, &size, &digits, &nullable), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "07009");
}

TEST_F(Statements, ParamOptionsNeedParameterArrays) {
    StmtRecord *s = Stmt(stmt);
    SQLULEN processed = 0;
    Conn(dbc)->caps.hasParamOp = 0;
    // Without array support a count of 5 is refused, while a count of 1 is accepted because it
    // asks for nothing beyond an ordinary execute. The accepted call still leaves the processed
    // pointer unset.
    EXPECT_EQ(SQLParamOptions(stmt, 5, &processed), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "IM001");
    EXPECT_EQ(SQLParamOptions(stmt, 1, &processed), SQL_SUCCESS);
    EXPECT_EQ(s->params_processed, nullptr) << "nothing stored without parameter arrays";

    Conn(dbc)->caps.hasParamOp = 1;
    EXPECT_EQ(SQLParamOptions(stmt, 0, &processed), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "HY107");
    // Cut down to 32 bits this count would become 0, so it has to be checked at full width before
    // it is stored.
    EXPECT_EQ(SQLParamOptions(stmt, SQLULEN{1} << 32, &processed), SQL_ERROR) << "a count beyond 32 bits";
    ASSERT_EQ(SQLParamOptions(stmt, 3, &processed), SQL_SUCCESS);
    EXPECT_EQ(s->params_processed, &processed);
    SQLULEN size = 0;
    // The count has to agree wherever it can be read: through the statement attribute and in the
    // APD's array_size. The processed pointer likewise appears both in the statement and in the
    // IPD.
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(s->apd->array_size, 3u);
    EXPECT_EQ(s->ipd->rows_processed, &processed);
}

TEST_F(Statements, OutputMarkersTakeNoColumn) {
    StmtRecord *s = Stmt(stmt);
    SQLINTEGER v[4] = {};
    SQLLEN ind[4] = {};
    Markers(s, {"*O", "x", "*U", "*B"});
    // Only parameter 3 is bound as output. Parameter 1 is bound as input, but its marker "*O" says
    // output and wins, so it gets no column. Parameter 3 has the undecided marker "*U", so its
    // binding decides. That leaves parameter 2 as column 0 and parameter 4 as column 1.
    for (SQLUSMALLINT i = 1; i <= 4; ++i)
        ASSERT_EQ(SQLBindParameter(stmt, i, i == 3 ? SQL_PARAM_OUTPUT : SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0,
                                   &v[i - 1], 4, &ind[i - 1]),
                  SQL_SUCCESS);
    EXPECT_EQ(ParamOfColumn(s, 0), StmtParamBinding(2, s));
    EXPECT_EQ(ParamOfColumn(s, 1), StmtParamBinding(4, s)) << "an unknown direction bound as output is output";
    EXPECT_EQ(ParamOfColumn(s, 2), nullptr);
}

}  // namespace
