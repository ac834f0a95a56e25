// Descriptor writes: the consistency of a record's type fields as one table of writes (each
// refusal leaving the record as it was), the bindings that writes make and drop, the IPD's
// effects on a parameter, 64-bit values, SQLSetDescRec, and SQLCopyDesc.
#include <vector>

#include "desc_fixture.h"
#include "odbc/stmt/bindings.h"
#include "util/textconv.h"

using ifx::odbc::DescItem;

namespace {

// The fields the consistency rules move, as a record holds them.
struct Rec {
    // RecordOf and the table rows fill these by position, so the order here is part of their
    // meaning. A timestamp shows how the first three relate: type SQL_DATETIME, concise
    // SQL_TYPE_TIMESTAMP, code 3.
    int16_t type, concise, code, precision, scale;
    SQLULEN length;
    int32_t interval_precision;
    bool operator==(const Rec &) const = default;
};
// Lets GoogleTest print both records by field when a comparison fails, instead of as raw bytes.
std::ostream &operator<<(std::ostream &os, const Rec &r) {
    return os << "{type " << r.type << " concise " << r.concise << " code " << r.code << " precision "
              << r.precision << " scale " << r.scale << " length " << r.length << " interval precision "
              << r.interval_precision << "}";
}

// The value is as wide as the API's argument, not as the field, so a row can hold a number that
// doesn't fit.
struct Write {
    SQLSMALLINT field;
    SQLLEN value;
};

// The writes in before must succeed; only the last write is judged. The record is compared after a
// refusal too, which catches a write that changed something before it failed.
struct ConsistencyCase {
    std::vector<Write> before;
    Write write;
    const char *state;  // null: taken
    Rec after;          // for a refusal: what `before` left
};

// What a new record holds once the count has created it.
constexpr Rec kDefault{SQL_C_DEFAULT, SQL_C_DEFAULT, 0, 0, 0, 0, 0};
constexpr SQLSMALLINT kConcise = SQL_DESC_CONCISE_TYPE, kType = SQL_DESC_TYPE, kCode = SQL_DESC_DATETIME_INTERVAL_CODE;

// A type write sets all that depends on the type. After scale 4, writing SQL_DECIMAL gives
// precision 38 and scale 0; after precision 9, SQL_VARCHAR gives precision 0 and length 1. Going
// from SQL_INTERVAL_DAY to SQL_C_DEFAULT, however, keeps code 3 and interval precision 2.
// SQL_DESC_TYPE takes SQL_DATETIME or SQL_INTERVAL but no concise datetime type. Such a type alone
// leaves the concise type at SQL_C_DEFAULT until the code selects one: SQL_DATETIME and then
// SQL_CODE_TIME give SQL_TYPE_TIME, and writing SQL_DATETIME again keeps it.
const ConsistencyCase kConsistency[] = {
    {{}, {kConcise, SQL_TYPE_TIMESTAMP}, nullptr, {SQL_DATETIME, SQL_TYPE_TIMESTAMP, 3, 6, 0, 0, 0}},
    {{}, {kConcise, SQL_TIMESTAMP}, nullptr, {SQL_DATETIME, SQL_TIMESTAMP, 3, 6, 0, 0, 0}},
    {{}, {kConcise, SQL_TYPE_DATE}, nullptr, {SQL_DATETIME, SQL_TYPE_DATE, 1, 0, 0, 0, 0}},
    {{{SQL_DESC_SCALE, 4}}, {kConcise, SQL_DECIMAL}, nullptr, {SQL_DECIMAL, SQL_DECIMAL, 0, 38, 0, 0, 0}},
    {{}, {kConcise, SQL_FLOAT}, nullptr, {SQL_FLOAT, SQL_FLOAT, 0, 53, 0, 0, 0}},
    {{}, {kConcise, SQL_REAL}, nullptr, {SQL_REAL, SQL_REAL, 0, 24, 0, 0, 0}},
    {{{SQL_DESC_PRECISION, 9}}, {kConcise, SQL_VARCHAR}, nullptr, {SQL_VARCHAR, SQL_VARCHAR, 0, 0, 0, 1, 0}},
    {{}, {kConcise, SQL_C_SBIGINT}, nullptr, {SQL_C_SBIGINT, SQL_C_SBIGINT, 0, 0, 0, 0, 0}},
    {{}, {kConcise, SQL_INTERVAL_DAY}, nullptr, {SQL_INTERVAL, SQL_INTERVAL_DAY, 3, 0, 0, 0, 2}},
    {{}, {kConcise, SQL_INTERVAL_DAY_TO_SECOND}, nullptr, {SQL_INTERVAL, SQL_INTERVAL_DAY_TO_SECOND, 10, 6, 0, 0, 2}},
    {{{kConcise, SQL_INTERVAL_DAY}}, {kConcise, SQL_C_DEFAULT}, nullptr, {SQL_C_DEFAULT, SQL_C_DEFAULT, 3, 0, 0, 0, 2}},
    {{}, {kConcise, 94}, "HY092", kDefault},
    {{}, {kConcise, SQL_GUID}, "HY092", kDefault},
    // Taken whole: cut to 16 bits this would be SQL_INTEGER.
    {{}, {kConcise, 0x10004}, "HY092", kDefault},
    {{}, {kType, SQL_DATETIME}, nullptr, {SQL_DATETIME, SQL_C_DEFAULT, 0, 0, 0, 0, 0}},
    {{{kType, SQL_DATETIME}}, {kCode, SQL_CODE_TIME}, nullptr, {SQL_DATETIME, SQL_TYPE_TIME, 2, 0, 0, 0, 0}},
    {{{kType, SQL_DATETIME}, {kCode, SQL_CODE_TIME}},
     {kType, SQL_DATETIME},
     nullptr,
     {SQL_DATETIME, SQL_TYPE_TIME, 2, 0, 0, 0, 0}},
    {{{kType, SQL_INTERVAL}, {kCode, 13}}, {kType, SQL_INTERVAL}, nullptr,
     {SQL_INTERVAL, SQL_INTERVAL_MINUTE_TO_SECOND, 13, 6, 0, 0, 2}},
    {{}, {kType, SQL_NUMERIC}, nullptr, {SQL_NUMERIC, SQL_NUMERIC, 0, 38, 0, 0, 0}},
    {{}, {kType, SQL_TYPE_TIMESTAMP}, "HY092", kDefault},
    {{}, {kType, SQL_TIMESTAMP}, "HY092", kDefault},
    {{{kType, SQL_DATETIME}}, {kCode, 4}, "HY021", {SQL_DATETIME, SQL_C_DEFAULT, 0, 0, 0, 0, 0}},
    {{{kType, SQL_INTERVAL}}, {kCode, 14}, "HY021", {SQL_INTERVAL, SQL_C_DEFAULT, 0, 0, 0, 0, 0}},
    // Zero is a value: a 2 goes back to 0.
    {{{SQL_DESC_SCALE, 2}}, {SQL_DESC_SCALE, 0}, nullptr, kDefault},
    {{{SQL_DESC_LENGTH, 7}}, {SQL_DESC_LENGTH, 0}, nullptr, kDefault},
    {{}, {SQL_DESC_PRECISION, 0x10000}, "HY009", kDefault},
    {{}, {SQL_DESC_NAME, 0}, "HY091", kDefault},
    {{}, {SQL_DESC_UNNAMED, SQL_UNNAMED}, "HY091", kDefault},
    {{}, {SQL_DESC_DISPLAY_SIZE, 4}, "HY091", kDefault},
    {{}, {9999, 1}, "IM001", kDefault},
};

// Reads the stored record directly, since SQLGetDescField could refuse or convert a field. The
// item must exist; the caller has set the count to 1 beforehand.
Rec RecordOf(DescItem *item) {
    return {item->type,      item->concise_type, item->interval_code,     item->precision,
            item->scale,     item->length,       item->interval_precision};
}

// The helpers look behind the ODBC calls at the driver's own records and bindings, so a test can
// tell a changed field from a changed binding.
class DescriptorWrites : public Descriptors {
protected:
    // Null for a record the descriptor doesn't hold, which the count test uses to see that records
    // were freed.
    DescItem *Item(SQLHDESC h, int16_t record) { return ifx::odbc::DescItemData(Desc(h), record); }
    // Null when the column isn't bound; column 0 is the bookmark column.
    ifx::odbc::ColumnBinding *Bound(SQLHSTMT h, uint16_t column) {
        return ifx::odbc::StmtFindColumnBinding(column, Stmt(h));
    }
    // Null when the parameter isn't bound. Parameters count from 1.
    ifx::odbc::ParamBinding *Param(SQLHSTMT h, uint16_t n) { return ifx::odbc::StmtParamBinding(n, Stmt(h)); }
};

TEST_F(DescriptorWrites, TheTypeFieldsKeepARecordConsistent) {
    for (const ConsistencyCase &c : kConsistency) {
        SCOPED_TRACE(testing::Message() << "field " << c.write.field << " value " << c.write.value);
        // Each row gets its own descriptor, so no row sees what an earlier one wrote and rows can
        // be added or moved freely.
        SQLHDESC h = SQL_NULL_HDESC;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &h), SQL_SUCCESS);
        ASSERT_EQ(Set(h, 0, SQL_DESC_COUNT, 1), SQL_SUCCESS);
        // A failure here ends the whole test, because the row's expectation would mean nothing
        // without its starting state.
        for (const Write &w : c.before) ASSERT_EQ(Set(h, 1, w.field, w.value), SQL_SUCCESS);
        const SQLRETURN rc = Set(h, 1, c.write.field, c.write.value);
        if (c.state) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(DescState(h), c.state);
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS) << DescState(h);
        }
        // Compared for accepted and refused writes alike.
        EXPECT_EQ(RecordOf(Item(h, 1)), c.after);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, h), SQL_SUCCESS);
    }
}

// Validation has to come before any side effect: a successful write of these fields would unbind
// the column, or create the record it names.
TEST_F(DescriptorWrites, ARefusedWriteNeitherGrowsNorUnbinds) {
    char buf[8];
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS);
    EXPECT_EQ(Set(ard, 1, SQL_DESC_CONCISE_TYPE, 94), SQL_ERROR);
    // 93 is SQL_TYPE_TIMESTAMP, a concise type that SQL_DESC_TYPE refuses. Record 4 is past the
    // count of 1, so a write that grew the descriptor first would leave a count of 4.
    EXPECT_EQ(Set(ard, 4, SQL_DESC_TYPE, 93), SQL_ERROR);
    ASSERT_NE(Bound(stmt, 1), nullptr);
    EXPECT_EQ(Number(ard, 0, SQL_DESC_COUNT), 1);
}

TEST_F(DescriptorWrites, RecordWritesUnbindAndDataPointersBind) {
    char two[8], three[20];
    SQLLEN ind2 = 0, len3 = 0, ind3 = 0;
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, two, sizeof two, &ind2), SQL_SUCCESS);
    // Any field but the three pointers unbinds the column; its record keeps the new type.
    EXPECT_EQ(Set(ard, 2, SQL_DESC_CONCISE_TYPE, SQL_C_LONG), SQL_SUCCESS);
    EXPECT_EQ(Bound(stmt, 2), nullptr);
    // Unbinding clears the record's data pointer too, so the descriptor and the statement's
    // binding agree.
    EXPECT_EQ(Pointer(ard, 2, SQL_DESC_DATA_PTR), nullptr);
    EXPECT_EQ(Number(ard, 2, SQL_DESC_CONCISE_TYPE), SQL_C_LONG);

    // A data pointer binds with the record's type, octet length and both its pointers.
    ASSERT_EQ(Set(ard, 3, SQL_DESC_CONCISE_TYPE, SQL_C_CHAR), SQL_SUCCESS);
    // This becomes the binding's buffer_length, 20. It is written before the data pointer, which
    // is the write that binds.
    ASSERT_EQ(Set(ard, 3, SQL_DESC_OCTET_LENGTH, sizeof three), SQL_SUCCESS);
    // The length and indicator pointers are set to different variables, so exchanging the two
    // would show.
    ASSERT_EQ(SetPtr(ard, 3, SQL_DESC_OCTET_LENGTH_PTR, &len3), SQL_SUCCESS);
    ASSERT_EQ(SetPtr(ard, 3, SQL_DESC_INDICATOR_PTR, &ind3), SQL_SUCCESS);
    EXPECT_EQ(Bound(stmt, 3), nullptr) << "pointers alone bind nothing";
    ASSERT_EQ(SetPtr(ard, 3, SQL_DESC_DATA_PTR, three), SQL_SUCCESS);
    const ifx::odbc::ColumnBinding *b = Bound(stmt, 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->c_type, SQL_C_CHAR);
    EXPECT_EQ(b->buffer, three);
    EXPECT_EQ(b->buffer_length, static_cast<SQLLEN>(sizeof three));
    EXPECT_EQ(b->length, &len3);
    EXPECT_EQ(b->indicator, &ind3);
    // A pointer write reaches the binding without unbinding it.
    ASSERT_EQ(SetPtr(ard, 3, SQL_DESC_INDICATOR_PTR, &ind2), SQL_SUCCESS);
    // Looks the binding up again instead of using b, so the check holds for what the statement has
    // now.
    ASSERT_NE(Bound(stmt, 3), nullptr);
    EXPECT_EQ(Bound(stmt, 3)->indicator, &ind2);
    // A null data pointer is the descriptor's way to unbind a single column.
    ASSERT_EQ(SetPtr(ard, 3, SQL_DESC_DATA_PTR, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Bound(stmt, 3), nullptr);
}

TEST_F(DescriptorWrites, CountZeroUnbindsWhatItDrops) {
    char one[8], two[8];
    uint64_t bookmark = 0;
    // The bookmark is record 0, outside the count, and so must survive the count of 0 below.
    ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_BOOKMARK, &bookmark, sizeof bookmark, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, one, sizeof one, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, two, sizeof two, nullptr), SQL_SUCCESS);
    // Dropping the records has to drop their bindings as well; otherwise a fetch would still write
    // into buffers the descriptor no longer lists.
    EXPECT_EQ(Set(ard, 0, SQL_DESC_COUNT, 0), SQL_SUCCESS);
    EXPECT_EQ(Number(ard, 0, SQL_DESC_COUNT), 0);
    EXPECT_EQ(Bound(stmt, 1), nullptr);
    EXPECT_EQ(Bound(stmt, 2), nullptr);
    EXPECT_NE(Bound(stmt, 0), nullptr) << "the bookmark column stays bound";

    int32_t value = 0;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &value, 0, nullptr),
              SQL_SUCCESS);
    // The same rule for parameters: an APD count of 0 leaves parameter 1 unbound.
    EXPECT_EQ(Set(apd, 0, SQL_DESC_COUNT, 0), SQL_SUCCESS);
    EXPECT_EQ(Param(stmt, 1), nullptr);

    // Lowering 5 to 2 frees records 3 to 5.
    ASSERT_EQ(Set(user, 0, SQL_DESC_COUNT, 5), SQL_SUCCESS);
    ASSERT_EQ(Set(user, 0, SQL_DESC_COUNT, 2), SQL_SUCCESS);
    // The item is gone, not merely hidden behind the lower count.
    EXPECT_EQ(Item(user, 3), nullptr);
    EXPECT_EQ(Number(user, 0, SQL_DESC_COUNT), 2);
}

TEST_F(DescriptorWrites, IpdWritesReachTheParameter) {
    SQLLEN out = 0, ind = 0;
    // An output parameter, because SQL_PARAM_INPUT is the default and would not show whether a
    // later write reset the direction.
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_OUTPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &out, 0, &ind),
              SQL_SUCCESS);
    // A new SQL type keeps the direction.
    EXPECT_EQ(Set(ipd, 1, SQL_DESC_CONCISE_TYPE, SQL_DECIMAL), SQL_SUCCESS);
    EXPECT_EQ(Number(ipd, 1, SQL_DESC_PARAMETER_TYPE), SQL_PARAM_OUTPUT);
    EXPECT_EQ(Param(stmt, 1)->direction, SQL_PARAM_OUTPUT);
    EXPECT_EQ(Param(stmt, 1)->sql_type, SQL_DECIMAL);
    // Precision and scale are written after the type, since a type write sets both to the type's
    // defaults.
    EXPECT_EQ(Set(ipd, 1, SQL_DESC_PRECISION, 12), SQL_SUCCESS);
    EXPECT_EQ(Set(ipd, 1, SQL_DESC_SCALE, 3), SQL_SUCCESS);
    // For a DECIMAL the IPD's precision is the binding's column size and its scale the decimal
    // digits, as SQLBindParameter would have given them.
    EXPECT_EQ(Param(stmt, 1)->column_size, 12u);
    EXPECT_EQ(Param(stmt, 1)->decimal_digits, 3);
    EXPECT_EQ(Set(ipd, 1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_INPUT_OUTPUT), SQL_SUCCESS);
    EXPECT_EQ(Param(stmt, 1)->direction, SQL_PARAM_INPUT_OUTPUT);
    // An IPD write unbinds nothing.
    EXPECT_EQ(Param(stmt, 1)->value, &out);
    // An unbound record reads its own direction.
    EXPECT_EQ(Set(ipd, 2, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_OUTPUT), SQL_SUCCESS);
    EXPECT_EQ(Number(ipd, 2, SQL_DESC_PARAMETER_TYPE), SQL_PARAM_OUTPUT);
    // A data pointer means nothing to the IPD.
    EXPECT_EQ(SetPtr(ipd, 1, SQL_DESC_DATA_PTR, &ind), SQL_SUCCESS);
}

TEST_F(DescriptorWrites, NamesRoundTripThroughBothWidths) {
    // U+1D11E, outside the BMP: one surrogate pair, four UTF-8 bytes.
    const SQLWCHAR name[] = {'c', 'l', 'e', 'f', 0xD834, 0xDD1E, 0};
    EXPECT_EQ(SQLSetDescFieldW(ipd, 1, SQL_DESC_NAME, const_cast<SQLWCHAR *>(name), SQL_NTS), SQL_SUCCESS);
    SQLWCHAR back[16] = {};
    SQLINTEGER len = 0;
    EXPECT_EQ(SQLGetDescFieldW(ipd, 1, SQL_DESC_NAME, back, sizeof back, &len), SQL_SUCCESS);
    // Six UTF-16 units of two bytes, the surrogate pair counting as two; the terminator is not
    // counted.
    EXPECT_EQ(len, 12);
    // sizeof name includes the final zero, so the terminator is compared as well: 14 bytes.
    EXPECT_EQ(std::memcmp(back, name, sizeof name), 0);
    // Read narrow, the same name is eight bytes: four ASCII letters and the four bytes of U+1D11E
    // in UTF-8.
    EXPECT_EQ(Text(ipd, 1, SQL_DESC_NAME), "clef\xF0\x9D\x84\x9E");
    // Giving a name also turns the record to SQL_NAMED, without a separate write.
    EXPECT_EQ(Number(ipd, 1, SQL_DESC_UNNAMED), SQL_NAMED);
    // A counted wide name: the first 4 bytes.
    EXPECT_EQ(SQLSetDescFieldW(ipd, 1, SQL_DESC_NAME, const_cast<SQLWCHAR *>(name), 4), SQL_SUCCESS);
    EXPECT_EQ(Text(ipd, 1, SQL_DESC_NAME), "cl");
    // The narrow length counts bytes, one to a character here, and wins over the terminator: two
    // of the three letters are taken.
    EXPECT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_NAME, const_cast<char *>("abc"), 2), SQL_SUCCESS);
    EXPECT_EQ(Text(ipd, 1, SQL_DESC_NAME), "ab");
    // Among negative lengths only SQL_NTS, -3, has a meaning for a name; -5 is refused and the
    // earlier name stays.
    EXPECT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_NAME, const_cast<char *>("abc"), -5), SQL_ERROR);
    EXPECT_EQ(DescState(ipd), "HY090");
    EXPECT_EQ(Text(ipd, 1, SQL_DESC_NAME), "ab");
}

// Which SQLSTATE comes back depends on the field as well as the descriptor. On the IRD a name or
// SQLSetDescRec gives HY016, but the count and SQL_DESC_UNSIGNED give HY091.
TEST_F(DescriptorWrites, WhatTheKindsRefuse) {
    EXPECT_EQ(SQLSetDescField(ird, 1, SQL_DESC_NAME, const_cast<char *>("x"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(DescState(ird), "HY016");
    EXPECT_EQ(SQLSetDescRec(ird, 1, SQL_INTEGER, 0, 4, 0, 0, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(DescState(ird), "HY016");
    EXPECT_EQ(Set(ird, 0, SQL_DESC_COUNT, 2), SQL_ERROR);
    EXPECT_EQ(DescState(ird), "HY091");
    // 0 is SQL_NAMED, which is accepted; only SQL_UNNAMED is refused.
    EXPECT_EQ(Set(apd, 1, SQL_DESC_UNNAMED, 0), SQL_SUCCESS);
    EXPECT_EQ(Set(apd, 1, SQL_DESC_UNNAMED, SQL_UNNAMED), SQL_ERROR);
    EXPECT_EQ(DescState(apd), "HY091");
    // Parameters have no bookmark, so a record field on record 0 of an APD is a wrong index, not a
    // wrong field.
    EXPECT_EQ(Set(apd, 0, SQL_DESC_TYPE, SQL_C_LONG), SQL_ERROR);
    EXPECT_EQ(DescState(apd), "07009");
    EXPECT_EQ(SetPtr(ipd, 1, SQL_DESC_INDICATOR_PTR, nullptr), SQL_ERROR);
    EXPECT_EQ(DescState(ipd), "HY091");
    EXPECT_EQ(Set(ird, 1, SQL_DESC_UNSIGNED, 1), SQL_ERROR);
    EXPECT_EQ(DescState(ird), "HY091");
}

TEST_F(DescriptorWrites, SixtyFourBitValuesAreTakenWhole) {
    // The low 32 bits are all zero, so a value cut on the way would read back as 0, and big + 1 as
    // 1.
    const SQLLEN big = SQLLEN{1} << 33;
    ASSERT_EQ(Set(user, 1, SQL_DESC_OCTET_LENGTH, big), SQL_SUCCESS);
    ASSERT_EQ(Set(user, 1, SQL_DESC_LENGTH, big + 1), SQL_SUCCESS);
    EXPECT_EQ(Number(user, 1, SQL_DESC_OCTET_LENGTH), big);
    EXPECT_EQ(Number(user, 1, SQL_DESC_LENGTH), big + 1);
    // The radix is a 32-bit field. Cut down, this value would become 0 and be taken silently.
    EXPECT_EQ(Set(user, 1, SQL_DESC_NUM_PREC_RADIX, SQLLEN{1} << 32), SQL_ERROR);
    EXPECT_EQ(DescState(user), "HY009");
    // The statement's rowset size is a 32-bit count.
    EXPECT_EQ(Set(ard, 0, SQL_DESC_ARRAY_SIZE, (SQLLEN{1} << 32) + 20), SQL_ERROR);
    EXPECT_EQ(Number(ard, 0, SQL_DESC_ARRAY_SIZE), 1);
    EXPECT_EQ(Set(ard, 0, SQL_DESC_ARRAY_SIZE, 20), SQL_SUCCESS);
    SQLULEN rows = 0;
    // The ARD's array size and the statement's SQL_ATTR_ROW_ARRAY_SIZE are one setting, so a write
    // to the descriptor is seen through the attribute.
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &rows, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(rows, 20u);
    EXPECT_EQ(Number(ard, 0, SQL_DESC_ARRAY_SIZE), 20);
}

// A descriptor that several statements share has to carry each change into the bindings of all of
// them, in the role it plays for each: as ARD for columns, as APD for parameters.
TEST_F(DescriptorWrites, OneApplicationDescriptorOnTwoStatements) {
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt2, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS);
    int32_t value = 0;
    SQLLEN ind = 0;
    // A single call sets type, octet length and pointers, and its data pointer binds column 1 on
    // both statements.
    ASSERT_EQ(SQLSetDescRec(user, 1, SQL_C_LONG, 0, sizeof value, 0, 0, &value, nullptr, &ind), SQL_SUCCESS);
    for (SQLHSTMT h : {stmt, stmt2}) {
        const ifx::odbc::ColumnBinding *b = Bound(h, 1);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->c_type, SQL_C_LONG);
        EXPECT_EQ(b->buffer, &value);
        EXPECT_EQ(b->indicator, &ind);
    }
    // A parameter record grows each statement's IPD, and a count of 0 unbinds on both.
    SQLHDESC params = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &params), SQL_SUCCESS);
    for (SQLHSTMT h : {stmt, stmt2}) ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_APP_PARAM_DESC, params, 0), SQL_SUCCESS);
    // Starts at record 2, which neither statement has yet, so the matching IPD records must be
    // created along the way.
    ASSERT_EQ(SQLSetDescRec(params, 2, SQL_C_LONG, 0, sizeof value, 0, 0, &value, nullptr, &ind), SQL_SUCCESS)
        << DescState(params);
    for (SQLHSTMT h : {stmt, stmt2}) {
        ASSERT_NE(Param(h, 2), nullptr);
        EXPECT_EQ(Param(h, 2)->value, &value);
    }
    // Written once on the shared descriptor; both statements lose the column.
    ASSERT_EQ(Set(user, 0, SQL_DESC_COUNT, 0), SQL_SUCCESS);
    EXPECT_EQ(Bound(stmt, 1), nullptr);
    EXPECT_EQ(Bound(stmt2, 1), nullptr);
    // A null handle puts the statement back on its own implicit APD.
    for (SQLHSTMT h : {stmt, stmt2}) ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_APP_PARAM_DESC, nullptr, 0), SQL_SUCCESS);
    // Restores record 1, which the count of 0 dropped. stmt2 will bind a parameter from it further
    // down.
    ASSERT_EQ(SQLSetDescRec(user, 1, SQL_C_LONG, 0, sizeof value, 0, 0, &value, nullptr, &ind), SQL_SUCCESS);
    // Record 0 serves the statements that take the descriptor as their ARD; one that takes it
    // as its APD has no bookmark record and is left alone.
    ASSERT_EQ(SQLSetStmtAttr(stmt2, SQL_ATTR_APP_ROW_DESC, nullptr, 0), SQL_SUCCESS);
    // Naming the statement's own implicit descriptor is accepted too.
    ASSERT_EQ(SQLSetStmtAttr(stmt2, SQL_ATTR_APP_ROW_DESC, Implicit(stmt2, SQL_ATTR_APP_ROW_DESC), 0), SQL_SUCCESS);
    // From here user is the ARD of stmt and the APD of stmt2 at the same time, the mixed case that
    // the write to record 0 needs.
    ASSERT_EQ(SQLSetStmtAttr(stmt2, SQL_ATTR_APP_PARAM_DESC, user, 0), SQL_SUCCESS);
    uint64_t bookmark = 0;
    EXPECT_EQ(SQLSetDescRec(user, 0, SQL_C_BOOKMARK, 0, sizeof bookmark, 0, 0, &bookmark, nullptr, nullptr),
              SQL_SUCCESS)
        << DescState(user);
    EXPECT_NE(Bound(stmt, 0), nullptr);
    ASSERT_NE(Param(stmt2, 1), nullptr) << "bound from record 1 when the descriptor became its APD";
    EXPECT_EQ(Param(stmt2, 1)->value, &value);
    // With no statement using it, record 0 is simply kept.
    SQLHDESC lone = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &lone), SQL_SUCCESS);
    // No binding can result here; the write only has to be stored and read back.
    EXPECT_EQ(Set(lone, 0, SQL_DESC_CONCISE_TYPE, SQL_C_BOOKMARK), SQL_SUCCESS);
    EXPECT_EQ(Number(lone, 0, SQL_DESC_CONCISE_TYPE), SQL_C_BOOKMARK);
}

TEST_F(DescriptorWrites, SetDescRecOnApdAndIpdBindsTheParameter) {
    int32_t values[5] = {};
    SQLLEN ind[5] = {};
    // The IPD comes first, so SQL type, precision and scale are in place when the data pointer in
    // the APD makes the binding.
    ASSERT_EQ(SQLSetDescRec(ipd, 1, SQL_DECIMAL, 0, 0, 9, 2, nullptr, nullptr, nullptr), SQL_SUCCESS);
    // The data pointer completes the parameter: the C type and pointers come from this record, the
    // SQL type, size 9 and digits 2 from the IPD.
    ASSERT_EQ(SQLSetDescRec(apd, 1, SQL_C_LONG, 0, sizeof values[0], 0, 0, values, nullptr, ind), SQL_SUCCESS)
        << DescState(apd);
    const ifx::odbc::ParamBinding *b = Param(stmt, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->c_type, SQL_C_LONG);
    EXPECT_EQ(b->sql_type, SQL_DECIMAL);
    EXPECT_EQ(b->column_size, 9u);
    EXPECT_EQ(b->decimal_digits, 2);
    EXPECT_EQ(b->value, values);
    EXPECT_EQ(b->indicator, ind);
    // Nothing wrote a direction, so this is the record's default.
    EXPECT_EQ(b->direction, SQL_PARAM_INPUT);
}

TEST_F(DescriptorWrites, CopyFromTheIrdBeforeAndAfterPrepare) {
    const SQLHDESC unprepared = Implicit(stmt2, SQL_ATTR_IMP_ROW_DESC);
    EXPECT_EQ(SQLCopyDesc(unprepared, user), SQL_ERROR);
    // The diagnostic is posted on the target, although it is the source that isn't ready.
    EXPECT_EQ(DescState(user), "HY010");

    // The IRD's described columns become plain records: type, precision, scale and octet length
    // are copied, for example 8, 2 and 10 for the DECIMAL column.
    ASSERT_EQ(SQLCopyDesc(ird, user), SQL_SUCCESS) << DescState(user);
    EXPECT_EQ(Number(user, 0, SQL_DESC_COUNT), 6);
    EXPECT_EQ(Number(user, 2, SQL_DESC_TYPE), SQL_DECIMAL);
    EXPECT_EQ(Number(user, 2, SQL_DESC_PRECISION), 8);
    EXPECT_EQ(Number(user, 2, SQL_DESC_SCALE), 2);
    EXPECT_EQ(Number(user, 2, SQL_DESC_OCTET_LENGTH), 10);
    EXPECT_EQ(Number(user, 4, SQL_DESC_CONCISE_TYPE), SQL_TYPE_TIMESTAMP);
    EXPECT_EQ(Number(user, 4, SQL_DESC_PRECISION), 5);
    EXPECT_EQ(Number(user, 3, SQL_DESC_OCTET_LENGTH), 20);

    // Into the IPD: names come along.
    ASSERT_EQ(SQLCopyDesc(ird, ipd), SQL_SUCCESS) << DescState(ipd);
    EXPECT_EQ(Text(ipd, 2, SQL_DESC_NAME), "amount");
    // An IRD is no target.
    EXPECT_EQ(SQLCopyDesc(user, ird), SQL_ERROR);
    EXPECT_EQ(DescState(ird), "HY016");
}

TEST_F(DescriptorWrites, CopyCarriesZerosPointersAndBookmarks) {
    SQLHDESC target = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &target), SQL_SUCCESS);
    // A nonzero scale in the target, so that a copy which skipped zero fields would leave the 2
    // behind.
    ASSERT_EQ(Set(target, 1, SQL_DESC_SCALE, 2), SQL_SUCCESS);
    ASSERT_EQ(Set(user, 1, SQL_DESC_CONCISE_TYPE, SQL_C_NUMERIC), SQL_SUCCESS);
    // Written after the type, because a type write sets the scale itself.
    ASSERT_EQ(Set(user, 1, SQL_DESC_SCALE, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLCopyDesc(user, target), SQL_SUCCESS) << DescState(target);
    EXPECT_EQ(Number(target, 1, SQL_DESC_SCALE), 0);
    EXPECT_EQ(Number(target, 1, SQL_DESC_CONCISE_TYPE), SQL_C_NUMERIC);

    // Two ARDs of statements with bookmarks: record 0 too, and the copy binds.
    for (SQLHSTMT h : {stmt, stmt2})
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLSetStmtAttr(h, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0)));
    uint64_t bookmark = 0;
    int32_t value = 0;
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_BOOKMARK, &bookmark, sizeof bookmark, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &value, sizeof value, &ind), SQL_SUCCESS);
    // Pointers are copied, not buffers: afterwards both statements are bound to the same bookmark,
    // value and ind.
    ASSERT_EQ(SQLCopyDesc(ard, Implicit(stmt2, SQL_ATTR_APP_ROW_DESC)), SQL_SUCCESS);
    // Record 0 lies outside the count, so a copy that ran only from 1 to the count would miss it.
    ASSERT_NE(Bound(stmt2, 0), nullptr);
    EXPECT_EQ(Bound(stmt2, 0)->buffer, &bookmark);
    ASSERT_NE(Bound(stmt2, 1), nullptr);
    EXPECT_EQ(Bound(stmt2, 1)->buffer, &value);
    EXPECT_EQ(Bound(stmt2, 1)->indicator, &ind);

    // A freed target is no handle.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, target), SQL_SUCCESS);
    // With an invalid handle there is no descriptor left to hold a diagnostic, so the return code
    // is the whole answer.
    EXPECT_EQ(SQLCopyDesc(user, target), SQL_INVALID_HANDLE);
}

}  // namespace
