// Descriptor reads: one table of (descriptor, record, field) against the value and its width or
// the SQLSTATE, texts in both widths with truncation, pointer fields and their buffer length,
// SQLGetDescRec, and the bookmark record.
#include <variant>

#include "desc_fixture.h"
#include "util/textconv.h"

namespace {

// Reads descriptor fields through SQLGetDescField, SQLGetDescFieldW, SQLGetDescRec and
// SQLColAttribute, and compares value, width, text and SQLSTATE. SetUp binds one column and one
// parameter on the fixture's prepared statement and gives the application's own descriptor one
// record; the expectations rest on exactly that state. Table rows name a descriptor by a Kind,
// since handles exist only once SetUp has run, and Of turns it into a handle inside the loop. The
// remaining tests take what a table row can't express: pointers, texts and truncation, an
// unprepared statement, whole-record reads and bookmarks.
enum Kind { kArd, kApd, kIrd, kIpd, kUser };

// A row must match in both parts. The number is compared after sign extension to 64 bits, while
// the width is the byte count SQLGetDescField reports, so a right value delivered in the wrong
// size still fails.
struct Value {
    int64_t number;
    SQLINTEGER width;
};
using Expected = std::variant<Value, const char *>;  // the value, or the SQLSTATE

// The string form of expected is an SQLSTATE, except for the marker "no data", which the test
// turns into SQL_NO_DATA.
struct Case {
    Kind kind;
    SQLSMALLINT record;
    SQLSMALLINT field;
    Expected expected;
};

// Widths in bytes, named by their bits: 2 for SQLSMALLINT fields, 4 for SQLINTEGER fields, 8 for
// SQLLEN, SQLULEN and pointer fields.
constexpr SQLINTEGER k16 = 2, k32 = 4, k64 = 8;

// The IRD rows follow desc_test::kColumns, the others follow SetUp, so a change in either place
// has to be carried into this table. DECIMAL(8,2) has an octet length of 10: eight digits, a sign
// and a point. The 11-byte character buffer on column 2 reads back as octet length 11 but length
// 10, one byte being the terminator. Binding only column 2 makes the ARD count 2, which leaves
// record 1 existing with a null data pointer. Record 7 of the IRD lies past its count of 6 and
// gives no data, while a negative record is an error.
const Case kCases[] = {
    // Headers.
    {kIrd, 0, SQL_DESC_COUNT, Value{6, k16}},
    {kIrd, 0, SQL_DESC_ALLOC_TYPE, Value{SQL_DESC_ALLOC_AUTO, k16}},
    {kUser, 0, SQL_DESC_ALLOC_TYPE, Value{SQL_DESC_ALLOC_USER, k16}},
    {kIrd, 0, SQL_DESC_ARRAY_SIZE, "HY091"},
    {kIpd, 0, SQL_DESC_BIND_TYPE, "HY091"},
    {kArd, 0, SQL_DESC_ROWS_PROCESSED_PTR, "HY091"},
    {kArd, 0, SQL_DESC_ARRAY_SIZE, Value{1, k64}},
    {kApd, 0, SQL_DESC_ARRAY_SIZE, Value{1, k64}},
    {kArd, 0, SQL_DESC_BIND_TYPE, Value{SQL_BIND_BY_COLUMN, k32}},
    {kArd, 0, SQL_DESC_COUNT, Value{2, k16}},
    // Record numbers.
    {kIrd, 7, SQL_DESC_CONCISE_TYPE, "no data"},
    {kIrd, -1, SQL_DESC_TYPE, "07009"},
    {kApd, 0, SQL_DESC_TYPE, "07009"},
    {kIpd, 0, SQL_DESC_TYPE, "07009"},
    {kIrd, 1, 9999, "IM001"},
    // The bookmark record answers without bookmarks in use, but only its own fields.
    {kIrd, 0, SQL_DESC_CONCISE_TYPE, Value{SQL_CHAR, k16}},
    {kIrd, 0, SQL_DESC_OCTET_LENGTH, Value{8, k64}},
    {kIrd, 0, SQL_DESC_UNSIGNED, Value{SQL_TRUE, k16}},
    {kIrd, 0, SQL_DESC_TABLE_NAME, "07009"},
    {kArd, 0, SQL_DESC_CONCISE_TYPE, Value{0, k16}},
    // INTEGER.
    {kIrd, 1, SQL_DESC_CONCISE_TYPE, Value{SQL_INTEGER, k16}},
    {kIrd, 1, SQL_DESC_DISPLAY_SIZE, Value{11, k64}},
    {kIrd, 1, SQL_DESC_PRECISION, Value{10, k16}},
    {kIrd, 1, SQL_DESC_OCTET_LENGTH, Value{4, k64}},
    {kIrd, 1, SQL_DESC_NUM_PREC_RADIX, Value{10, k32}},
    {kIrd, 1, SQL_DESC_SCALE, Value{0, k16}},
    {kIrd, 1, SQL_DESC_LENGTH, Value{10, k64}},
    {kIrd, 1, SQL_DESC_UNSIGNED, Value{SQL_FALSE, k16}},
    {kIrd, 1, SQL_DESC_NULLABLE, Value{SQL_NO_NULLS, k16}},
    {kIrd, 1, SQL_DESC_UPDATABLE, Value{SQL_ATTR_READONLY, k16}},
    {kIrd, 1, SQL_DESC_SEARCHABLE, Value{SQL_ALL_EXCEPT_LIKE, k16}},
    {kIrd, 1, SQL_DESC_CASE_SENSITIVE, Value{SQL_FALSE, k32}},
    {kIrd, 1, SQL_DESC_UNNAMED, Value{SQL_NAMED, k16}},
    {kIrd, 1, SQL_DESC_DATA_PTR, "HY091"},
    {kIrd, 1, SQL_DESC_PARAMETER_TYPE, "HY091"},
    // DECIMAL(8,2).
    {kIrd, 2, SQL_DESC_FIXED_PREC_SCALE, Value{SQL_TRUE, k16}},
    {kIrd, 2, SQL_DESC_SCALE, Value{2, k16}},
    {kIrd, 2, SQL_DESC_PRECISION, Value{8, k16}},
    {kIrd, 2, SQL_DESC_OCTET_LENGTH, Value{10, k64}},
    {kIrd, 2, SQL_DESC_NULLABLE, Value{SQL_NULLABLE, k16}},
    {kIrd, 2, SQL_DESC_UPDATABLE, Value{SQL_ATTR_WRITE, k16}},
    // NCHAR(10) described as WCHAR: ten characters of two bytes.
    {kIrd, 3, SQL_DESC_CONCISE_TYPE, Value{SQL_WCHAR, k16}},
    {kIrd, 3, SQL_DESC_OCTET_LENGTH, Value{20, k64}},
    {kIrd, 3, SQL_DESC_LENGTH, Value{10, k64}},
    {kIrd, 3, SQL_DESC_CASE_SENSITIVE, Value{SQL_TRUE, k32}},
    {kIrd, 3, SQL_DESC_SEARCHABLE, Value{SQL_SEARCHABLE, k16}},
    {kIrd, 3, SQL_DESC_UNSIGNED, Value{SQL_TRUE, k16}},
    // TIMESTAMP with 5 fractional digits.
    {kIrd, 4, SQL_DESC_TYPE, Value{SQL_DATETIME, k16}},
    {kIrd, 4, SQL_DESC_DATETIME_INTERVAL_CODE, Value{SQL_CODE_TIMESTAMP, k16}},
    {kIrd, 4, SQL_DESC_PRECISION, Value{5, k16}},
    {kIrd, 4, SQL_DESC_OCTET_LENGTH, Value{16, k64}},
    {kIrd, 4, SQL_DESC_NUM_PREC_RADIX, Value{0, k32}},
    // BIGINT: eight bytes.
    {kIrd, 5, SQL_DESC_OCTET_LENGTH, Value{8, k64}},
    {kIrd, 5, SQL_DESC_PRECISION, Value{19, k16}},
    {kIrd, 5, SQL_DESC_FIXED_PREC_SCALE, Value{SQL_FALSE, k16}},
    // The ARD over SQLBindCol(2, SQL_C_CHAR, 11 bytes); column 1 is not bound.
    {kArd, 2, SQL_DESC_CONCISE_TYPE, Value{SQL_C_CHAR, k16}},
    {kArd, 2, SQL_DESC_LENGTH, Value{10, k64}},
    {kArd, 2, SQL_DESC_OCTET_LENGTH, Value{11, k64}},
    {kArd, 1, SQL_DESC_DATA_PTR, Value{0, k64}},
    {kArd, 1, SQL_DESC_DISPLAY_SIZE, "HY091"},
    // The APD over SQLBindParameter(1, SQL_C_SBIGINT as SQL_BIGINT).
    {kApd, 1, SQL_DESC_CONCISE_TYPE, Value{SQL_C_SBIGINT, k16}},
    {kApd, 1, SQL_DESC_OCTET_LENGTH, Value{8, k64}},
    {kApd, 1, SQL_DESC_LENGTH, Value{8, k64}},
    {kApd, 1, SQL_DESC_NUM_PREC_RADIX, Value{10, k32}},
    {kApd, 1, SQL_DESC_NAME, "HY091"},
    // The IPD of that parameter, never described: its records.
    {kIpd, 1, SQL_DESC_CONCISE_TYPE, Value{SQL_BIGINT, k16}},
    {kIpd, 1, SQL_DESC_PARAMETER_TYPE, Value{SQL_PARAM_INPUT, k16}},
    {kIpd, 1, SQL_DESC_NULLABLE, Value{SQL_NULLABLE, k16}},
    {kIpd, 1, SQL_DESC_UNSIGNED, Value{SQL_FALSE, k16}},
    {kIpd, 1, SQL_DESC_DISPLAY_SIZE, "HY091"},
    {kIpd, 2, SQL_DESC_TYPE, "no data"},
    // An application-allocated descriptor with one record.
    {kUser, 1, SQL_DESC_CONCISE_TYPE, Value{SQL_C_DEFAULT, k16}},
    {kUser, 1, SQL_DESC_OCTET_LENGTH, Value{0, k64}},
    {kUser, 1, SQL_DESC_NAME, "HY091"},
    {kUser, 1, SQL_DESC_NULLABLE, "HY091"},
    {kUser, 2, SQL_DESC_TYPE, "no data"},
};

// Adds known bindings to the fixture, so the ARD, APD, IPD and the user descriptor each have
// records to read.
class DescriptorReads : public Descriptors {
protected:
    // The base SetUp comes first because it supplies stmt and user.
    void SetUp() override {
        Descriptors::SetUp();
        // Passing one variable for the length makes it both the octet length pointer and the
        // indicator pointer of the record, which the pointer test checks.
        ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, text, sizeof text, &text_length), SQL_SUCCESS);
        // The buffer length of 0 doesn't matter for a fixed-size C type: the APD still answers 8
        // octets for SQL_C_SBIGINT.
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &big, 0, nullptr),
                  SQL_SUCCESS);
        // Raising the count creates record 1 with its defaults; without it the rows for record 1
        // of kUser would give no data.
        ASSERT_EQ(Set(user, 0, SQL_DESC_COUNT, 1), SQL_SUCCESS);
    }
    // kUser takes the default branch, which also gives the function a return on every path.
    SQLHDESC Of(Kind k) const {
        switch (k) {
            case kArd: return ard;
            case kApd: return apd;
            case kIrd: return ird;
            case kIpd: return ipd;
            default: return user;
        }
    }
    // These are members and not locals of SetUp because the bindings keep their addresses for as
    // long as the test reads the descriptors.
    char text[11] = "";
    SQLLEN text_length = 0;
    int64_t big = 0;
};

// Rows only read, so their order doesn't matter, and an EXPECT failure in one lets the rest run.
TEST_F(DescriptorReads, EveryKindAnswersEachFieldInItsWidth) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " record " << c.record << " field " << c.field);
        const SQLHDESC h = Of(c.kind);
        // Number also checks the return code and that no byte beyond the reported width changed.
        if (const auto *v = std::get_if<Value>(&c.expected)) {
            SQLINTEGER width = 0;
            EXPECT_EQ(Number(h, c.record, c.field, &width), v->number);
            EXPECT_EQ(width, v->width);
            continue;
        }
        // For a refusal the whole buffer is filled and checked afterwards, so even a partial write
        // is seen.
        unsigned char buf[8];
        std::memset(buf, desc_test::kFill, sizeof buf);
        const SQLRETURN rc = SQLGetDescField(h, c.record, c.field, buf, sizeof buf, nullptr);
        const std::string state = std::get<const char *>(c.expected);
        EXPECT_EQ(rc, state == "no data" ? SQL_NO_DATA : SQL_ERROR);
        // SQL_NO_DATA is not an error and carries no SQLSTATE to compare; the marker in the row
        // has done its work in the line above.
        if (rc != SQL_NO_DATA) {
            EXPECT_EQ(DescState(h), state);
        }
        for (unsigned char b : buf) EXPECT_EQ(b, desc_test::kFill) << "nothing written";
    }
}

// For a pointer field a buffer length is either SQL_IS_POINTER or must leave room for the pointer.
TEST_F(DescriptorReads, PointerFieldsNeedRoomForAPointer) {
    SQLUSMALLINT statuses[4];
    ASSERT_EQ(SetPtr(ard, 0, SQL_DESC_ARRAY_STATUS_PTR, statuses), SQL_SUCCESS);
    void *p = nullptr;
    // Two bytes can't hold a pointer, so the read is refused instead of writing past what the
    // caller declared.
    EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_ARRAY_STATUS_PTR, &p, 2, nullptr), SQL_ERROR);
    EXPECT_EQ(DescState(ard), "HY009");
    SQLINTEGER len = 0;
    EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_ARRAY_STATUS_PTR, &p, SQL_IS_POINTER, &len), SQL_SUCCESS);
    EXPECT_EQ(p, statuses);
    EXPECT_EQ(len, 8);
    // The bound column's pointers as SQLBindCol gave them.
    EXPECT_EQ(Pointer(ard, 2, SQL_DESC_DATA_PTR), text);
    EXPECT_EQ(Pointer(ard, 2, SQL_DESC_INDICATOR_PTR), &text_length);
    EXPECT_EQ(Pointer(ard, 2, SQL_DESC_OCTET_LENGTH_PTR), &text_length);
    EXPECT_EQ(Pointer(apd, 1, SQL_DESC_DATA_PTR), &big);
    // A null value pointer receives nothing and fails nothing.
    EXPECT_EQ(SQLGetDescField(ird, 1, SQL_DESC_OCTET_LENGTH, nullptr, 0, &len), SQL_SUCCESS);
    // The 8 is the width of the field itself, an SQLLEN. The value, an INTEGER's octet length,
    // would have been 4.
    EXPECT_EQ(len, 8);
}

// The reported length counts the complete text without its terminator, in bytes, even when the
// buffer took only part of it.
TEST_F(DescriptorReads, TextsInBothWidthsWithTheirFullLength) {
    EXPECT_EQ(Text(ird, 0, SQL_DESC_NAME), "BOOKMARK");
    EXPECT_EQ(Text(ird, 3, SQL_DESC_NAME), "code");
    EXPECT_EQ(Text(ird, 3, SQL_DESC_LOCAL_TYPE_NAME), "");
    EXPECT_EQ(Text(ird, 6, SQL_DESC_LABEL), desc_test::kLabel30);

    // Wide, 40 bytes: 19 characters and the terminator; the length is the whole label's.
    SQLWCHAR wide[20];
    SQLINTEGER len = 0;
    // The label has 30 characters, so it needs 62 bytes with its terminator and the 40 given cut
    // it.
    EXPECT_EQ(SQLGetDescFieldW(ird, 6, SQL_DESC_LABEL, wide, sizeof wide, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(DescState(ird), "01004");
    // 30 characters of two bytes. Only 38 bytes of text were copied, so the caller learns from
    // this number how large a buffer to bring.
    EXPECT_EQ(len, 60);
    EXPECT_EQ(wide_length(wide), 19);
    // The result is heap memory that the caller frees; the comparison copies it into a std::string
    // first.
    char *back = wide_to_utf8_dup(wide);
    EXPECT_EQ(std::string(back), desc_test::kLabel30.substr(0, 19));
    free(back);
    EXPECT_EQ(SQLGetDescFieldW(ird, 3, SQL_DESC_NAME, wide, sizeof wide, &len), SQL_SUCCESS);
    // "code" is four characters of two bytes.
    EXPECT_EQ(len, 8);

    // Narrow, 8 bytes: 7 and the terminator.
    char narrow[8];
    EXPECT_EQ(SQLGetDescField(ird, 6, SQL_DESC_NAME, narrow, sizeof narrow, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(narrow), desc_test::kLabel30.substr(0, 7));
    // Narrow lengths count one byte for each of the label's ASCII characters, so the same label
    // gives 30 here and 60 above.
    EXPECT_EQ(len, 30);
    // A negative buffer length is refused for a text field, where nothing could say how much room
    // there is.
    EXPECT_EQ(SQLGetDescField(ird, 6, SQL_DESC_NAME, narrow, -1, &len), SQL_ERROR);
    EXPECT_EQ(DescState(ird), "HY090");
}

// stmt2 is left unprepared by the fixture, so its IRD has no columns to describe. The header count
// and a record field are both refused with HY010, instead of answering 0 or no data.
TEST_F(DescriptorReads, TheIrdWaitsForAPreparedStatement) {
    const SQLHDESC other = Implicit(stmt2, SQL_ATTR_IMP_ROW_DESC);
    SQLSMALLINT count = -1;
    EXPECT_EQ(SQLGetDescField(other, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(DescState(other), "HY010");
    // count only lends its storage here; the call has to fail, so its value isn't looked at.
    EXPECT_EQ(SQLGetDescField(other, 1, SQL_DESC_TYPE, &count, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(DescState(other), "HY010");
}

// The outputs start at -1, which none of the expected values equals, so an output the driver
// forgot to set is noticed.
TEST_F(DescriptorReads, GetDescRecReadsTheRecordsFields) {
    char name[32] = "";
    SQLSMALLINT name_length = -1, type = -1, subtype = -1, precision = -1, scale = -1, nullable = -1;
    SQLLEN length = -1;
    EXPECT_EQ(SQLGetDescRec(ird, 2, reinterpret_cast<SQLCHAR *>(name), sizeof name, &name_length, &type, &subtype,
                            &length, &precision, &scale, &nullable),
              SQL_SUCCESS);
    EXPECT_EQ(std::string(name), "amount");
    EXPECT_EQ(name_length, 6);
    EXPECT_EQ(type, SQL_DECIMAL);
    // Only datetime and interval types have a subtype; for DECIMAL it must be written as 0, not
    // left alone.
    EXPECT_EQ(subtype, 0);
    // The length is the record's octet length, 10, and not its precision of 8.
    EXPECT_EQ(length, 10);
    EXPECT_EQ(precision, 8);
    EXPECT_EQ(scale, 2);
    EXPECT_EQ(nullable, SQL_NULLABLE);

    // A subtype without a type pointer: nothing goes through the null one.
    EXPECT_EQ(SQLGetDescRec(ird, 4, nullptr, 0, nullptr, nullptr, &subtype, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(subtype, SQL_CODE_TIMESTAMP);

    // An application-allocated descriptor has no names or nullability to give.
    std::strcpy(name, "untouched");
    // 77 is none of the nullability constants, so finding it afterwards proves that nothing was
    // stored.
    nullable = 77;
    // The call succeeds as a whole although SQLGetDescField refuses the name and nullability of
    // this descriptor with HY091.
    EXPECT_EQ(SQLGetDescRec(user, 1, reinterpret_cast<SQLCHAR *>(name), sizeof name, &name_length, &type, &subtype,
                            &length, &precision, &scale, &nullable),
              SQL_SUCCESS);
    EXPECT_EQ(type, SQL_C_DEFAULT);
    EXPECT_EQ(std::string(name), "untouched");
    EXPECT_EQ(nullable, 77);

    // Record 9 lies past the six columns.
    EXPECT_EQ(SQLGetDescRec(ird, 9, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr),
              SQL_NO_DATA);
}

// The same record 0 that refused SQL_DESC_TABLE_NAME with 07009 in the table answers it, with an
// empty text, once bookmarks are in use.
TEST_F(DescriptorReads, WithBookmarksRecordZeroIsTheBookmarkColumn) {
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0)));
    EXPECT_EQ(Text(ird, 0, SQL_DESC_TABLE_NAME), "");
    EXPECT_EQ(Text(ird, 0, SQL_DESC_LABEL), "BOOKMARK");
    EXPECT_EQ(Number(ird, 0, SQL_DESC_COUNT), 6) << "the bookmark column is not counted";
    // SQLColAttribute reads the same IRD.
    SQLLEN octets = 0;
    EXPECT_EQ(SQLColAttribute(stmt, 2, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets), SQL_SUCCESS);
    EXPECT_EQ(octets, 10);
    // octets still holds 10 from the column before, so the 8 can only come from this call.
    EXPECT_EQ(SQLColAttribute(stmt, 5, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets), SQL_SUCCESS);
    EXPECT_EQ(octets, 8);
}

}  // namespace
