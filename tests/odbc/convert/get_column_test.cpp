// GetColumn around the converters: the column and row checks, the bookmark column, NULL,
// SQL_C_DEFAULT and the descriptor's types, output-parameter mode, SQLGetData's continuation of
// cut text, wide text, binary and hexadecimal values, and long values fetched in pieces.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "convert_fixture.h"
#include "odbc/convert/get_column.h"
#include "odbc/core/trace.h"

using namespace ifx::odbc;
using namespace convert_test;

namespace {

// The terminator is added explicitly because Piece::bytes includes it, which lets a comparison
// also prove that it was written.
std::string Sz(const std::string &s) { return s + std::string(1, '\0'); }
std::string WSz(const std::u16string &s) { return WideBytes(s) + std::string(2, '\0'); }

// One SQLGetData call's outcome.
struct Piece {
    SQLRETURN rc;
    std::string bytes;  // the buffer up to and with the terminator
    // What was left before this call, not what the call delivered: 25 characters read through 10
    // bytes report 25, 16 and 7.
    SQLLEN length;
};

// SQLGetData on one cell until it answers anything but a piece: the buffer is refilled with
// sentinels and the length reset before every call.
std::vector<Piece> ReadAll(Statement &stmt, const RowBlock &rows, int16_t c_type, SQLLEN size, size_t terminator) {
    // The answer that ends the loop is stored as well, so a value read to its end gives one entry
    // more than it has pieces.
    std::vector<Piece> pieces;
    // The bound ends the loop for buffers too small to make progress, where the same cut would be
    // answered again and again.
    for (int call = 0; call < 64; ++call) {
        // Eight spare bytes lie behind the size given to GetColumn, so an overrun hits a sentinel
        // instead of foreign memory.
        std::vector<unsigned char> buffer(static_cast<size_t>(size) + 8, kBufferSentinel);
        SQLLEN length = kLengthSentinel;
        ColumnBinding b = Binding(1, c_type, buffer.data(), size, &length, &length);
        // Only the code is reset. A truncation code left from the previous piece would turn the
        // last, whole piece into a warning, while stmt.state must survive because it holds the
        // position reached.
        stmt.code = 0;
        const SQLRETURN rc = GetColumn(stmt.ctx, 0, &b, rows.block());
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
            pieces.push_back({rc, "", length});
            break;
        }
        size_t used = 0;  // bytes up to and with the terminator
        // Steps by whole terminators to stay aligned: the wide text "a" is 61 00 00 00, where a
        // bytewise search would find two zeros at offset 1 instead of 2.
        for (size_t i = 0; terminator && i + terminator <= buffer.size(); i += terminator) {
            bool zero = true;
            for (size_t k = 0; k < terminator; ++k) zero &= buffer[i + k] == 0;
            if (zero) {
                used = i + terminator;
                break;
            }
        }
        // Raw bytes have no end mark, so the count is taken from the length: with size 2, three
        // bytes report 3 and then 1, giving 2 and 1 used.
        if (!terminator) used = static_cast<size_t>(std::min<SQLLEN>(size, length));
        EXPECT_LE(used, static_cast<size_t>(size)) << "written beyond the buffer";
        EXPECT_EQ(buffer[static_cast<size_t>(size)], kBufferSentinel) << "written beyond the buffer";
        pieces.push_back({rc, std::string(reinterpret_cast<char *>(buffer.data()), used), length});
    }
    return pieces;
}

TEST(GetColumn, ColumnAndRowOutOfRange) {
    RowBlock rows({{CVT_INTEGER, 4, SQL_INTEGER}}, 2);
    rows.PutValue<int32_t>(1, 0, 7);
    // Two rows are allocated but only one counts as filled, so row 1 has memory behind it and must
    // still be refused.
    rows.block()->rowsFilled = 1;
    Statement stmt(rows);
    int32_t v = 0;
    SQLLEN ind = kLengthSentinel;
    // Column 0 is the bookmark column, refused here because the statement does not use bookmarks;
    // 2 is one past the only column. Both give the same code.
    for (uint16_t column : {0, 2}) {
        ColumnBinding b = Binding(column, SQL_C_LONG, &v, 4, &ind, &ind);
        EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_ERROR);
        EXPECT_EQ(stmt.code, 17);
    }
    ColumnBinding b = Binding(1, SQL_C_LONG, &v, 4, &ind, &ind);
    EXPECT_EQ(GetColumn(stmt.ctx, 1, &b, rows.block()), SQL_ERROR);  // beyond the rows filled
    EXPECT_EQ(stmt.code, 64);
    EXPECT_EQ(ind, 0);  // the indicator is cleared before the row is checked
}

// Shows which row number reached the callback. It is a global because the callback ignores its
// context pointer.
uint64_t g_bookmark_row = 0;
DriverErrorCode BookmarkOfRow(void *, uint32_t row, uint64_t *out) {
    // A failure code of the callback's own, which GetColumn has to hand on unchanged.
    if (row > 5) return 41;
    *out = 0x1122334455667788ULL + row;
    g_bookmark_row = row;
    return 0;
}

TEST(GetColumn, BookmarkColumnAsEightBytes) {
    RowBlock rows({{CVT_INTEGER, 4, SQL_INTEGER}}, 3);
    Statement stmt(rows);
    stmt.ctx.use_bookmarks = true;
    unsigned char buffer[16];
    SQLLEN length = kLengthSentinel;
    // The buffer length of 0 does not matter for these fixed-size targets: all eight bytes are
    // still written.
    ColumnBinding b = Binding(0, SQL_C_UBIGINT, buffer, 0, &length, &length);
    EXPECT_EQ(GetColumn(stmt.ctx, 2, &b, rows.block()), SQL_ERROR);  // no bookmark source
    EXPECT_EQ(stmt.code, 43);
    stmt.ctx.bookmark = BookmarkOfRow;
    // SQL_C_ULONG also receives the full eight bytes, so an application buffer of four would be
    // overrun.
    for (int16_t c_type : {SQL_C_UBIGINT, SQL_C_ULONG}) {
        std::memset(buffer, kBufferSentinel, sizeof buffer);
        length = kLengthSentinel;
        b.c_type = c_type;
        ASSERT_EQ(GetColumn(stmt.ctx, 2, &b, rows.block()), SQL_SUCCESS);
        uint64_t got;
        std::memcpy(&got, buffer, 8);
        // The callback adds the row to its base, so row 2 turns the final 88 into 8A.
        EXPECT_EQ(got, 0x112233445566778AULL);
        EXPECT_EQ(buffer[8], kBufferSentinel);
        EXPECT_EQ(length, 8);
        EXPECT_EQ(g_bookmark_row, 2u);
    }
    // Binary keeps to its buffer length.
    std::memset(buffer, kBufferSentinel, sizeof buffer);
    // Four of the eight bytes fit, so the call is a cut, and the length still reports the whole 8.
    b = Binding(0, SQL_C_BINARY, buffer, 4, &length, &length);
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(stmt.code, 19);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(buffer[4], kBufferSentinel);
    // SQL_C_LONG is not accepted as a bookmark type, although SQL_C_ULONG is.
    b = Binding(0, SQL_C_LONG, buffer, 4, &length, &length);
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_ERROR);
    EXPECT_EQ(stmt.code, 18);
    b = Binding(0, SQL_C_ULONG, nullptr, 8, &length, &length);
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_ERROR);
    EXPECT_EQ(stmt.code, 21);
    b = Binding(0, SQL_C_ULONG, buffer, 8, &length, &length);
    // Row 9 is also beyond the three rows filled, yet the answer is the callback's 41 and not 64:
    // the bookmark column does not go through that row check.
    EXPECT_EQ(GetColumn(stmt.ctx, 9, &b, rows.block()), SQL_ERROR);  // the cursor library's own code
    EXPECT_EQ(stmt.code, 41);
}

TEST(GetColumn, NullValues) {
    // Nothing is put into the cells, so both columns are still NULL as the block creates them.
    RowBlock rows({{CVT_INTEGER, 4, SQL_INTEGER}, {CVT_CHAR, 10, SQL_CHAR}});
    Statement stmt(rows);
    unsigned char buffer[16];
    std::memset(buffer, kBufferSentinel, sizeof buffer);
    SQLLEN ind = kLengthSentinel;
    ColumnBinding b = Binding(1, SQL_C_LONG, buffer, 0, &ind, &ind);
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS);
    EXPECT_EQ(ind, SQL_NULL_DATA);
    // The target is zeroed over the size of its C type, 4 bytes, although the buffer length given
    // is 0; the fifth byte keeps its sentinel.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 5), std::string(4, '\0') + "\xA5");
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_NO_DATA);  // the NULL was the whole value
    // Text targets are cleared over their buffer length.
    std::memset(buffer, kBufferSentinel, sizeof buffer);
    // No state reset is needed here: asking for a different column starts a new value.
    b = Binding(2, SQL_C_CHAR, buffer, 8, &ind, &ind);
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 9), std::string(8, '\0') + "\xA5");
    // A NULL needs somewhere to say so.
    b = Binding(1, SQL_C_LONG, buffer, 0, nullptr, nullptr);
    // Column 1 must count as unread again, so that the missing indicator is what the call fails
    // on.
    stmt.state = {};
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_ERROR);
    EXPECT_EQ(stmt.code, 118);
}

TEST(GetColumn, ValuePointerRequired) {
    RowBlock rows({{CVT_CHAR, 25, SQL_CHAR}});
    rows.Put(1, 0, "abcdefghijklmnopqrstuvwxy");
    Statement stmt(rows);
    char buffer[10];
    SQLLEN length = kLengthSentinel;
    ColumnBinding b = Binding(1, SQL_C_CHAR, nullptr, 10, &length, &length);
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_ERROR);
    EXPECT_EQ(stmt.code, 21);
    // A continuation with no buffer is refused too, and the rest stays for the next call.
    b.buffer = buffer;
    // Delivers the value from its first character, so the refused call before it consumed nothing.
    // Ten bytes hold nine characters and the terminator.
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS_WITH_INFO);
    b.buffer = nullptr;
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_ERROR);
    EXPECT_EQ(stmt.code, 21);
    b.buffer = buffer;
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS_WITH_INFO);
    // Characters 10 to 18: the refused call in between did not move the position. The length of 16
    // is 25 less the nine already delivered.
    EXPECT_EQ(std::string(buffer), "jklmnopqr");
    EXPECT_EQ(length, 16);
}

TEST(GetColumn, DefaultCTypesFollowTheColumnAndTheOdbcVersion) {
    // Column 3 holds text but is described as BIGINT, as a server sending large integers in
    // character form would have it. The default C type has to follow the description, not the
    // stored form.
    RowBlock rows({{CVT_INTEGER, 4, SQL_INTEGER},
                   {CVT_WCHAR, 2, SQL_WVARCHAR},
                   {CVT_CHAR, 2, SQL_BIGINT},
                   {CVT_DATE, 6, SQL_TYPE_DATE}});
    rows.PutValue<int32_t>(1, 0, -9);
    rows.Put(2, 0, WideBytes(u"h\u00E9"));
    rows.Put(3, 0, "42");
    rows.PutValue(4, 0, SQL_DATE_STRUCT{2003, 4, 5});
    unsigned char buffer[16];
    SQLLEN length = kLengthSentinel;
    {
        Statement stmt(rows, 3);
        ColumnBinding b = Binding(1, SQL_C_DEFAULT, buffer, 0, &length, &length);
        ASSERT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS);
        // GetColumn writes the resolved size back through the pointer it is given, so b is changed
        // by the call.
        EXPECT_EQ(b.buffer_length, 4);  // the size of SQL_C_LONG, kept in the binding
        EXPECT_EQ(length, 4);
        int32_t v;
        std::memcpy(&v, buffer, 4);
        EXPECT_EQ(v, -9);
        b = Binding(2, SQL_C_DEFAULT, buffer, sizeof buffer, &length, &length);
        ASSERT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS);
        // Two UTF-16 units of two bytes; as narrow text the length would be 2.
        EXPECT_EQ(length, 4);  // ODBC 3: wide text stays wide
        b = Binding(3, SQL_C_DEFAULT, buffer, 0, &length, &length);
        ASSERT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS);
        EXPECT_EQ(length, 8);  // ODBC 3: BIGINT as SQL_C_SBIGINT
        stmt.state = {};        // as after the next fetch
        // The default read above has already used up column 3, so without the reset this call
        // would answer SQL_NO_DATA.
        b = Binding(3, SQL_C_BINARY, buffer, sizeof buffer, &length, &length);
        ASSERT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS);
        int64_t big;
        std::memcpy(&big, buffer, 8);
        EXPECT_EQ(big, 42);  // binary on a BIGINT column is the 8-byte integer
        EXPECT_EQ(length, 8);
    }
    {
        // A new statement starts with an empty state, so the columns read above can be read again
        // under the other version.
        Statement stmt(rows, 2);
        ColumnBinding b = Binding(2, SQL_C_DEFAULT, buffer, sizeof buffer, &length, &length);
        ASSERT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS);
        // The accented letter becomes the single ANSI code page byte E9.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer)), "h\xE9");  // ODBC 2: narrow text
        b = Binding(3, SQL_C_DEFAULT, buffer, sizeof buffer, &length, &length);
        ASSERT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer)), "42");  // ODBC 2: BIGINT as text
        b = Binding(4, SQL_C_DEFAULT, buffer, 0, &length, &length);
        ASSERT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS);
        EXPECT_EQ(b.buffer_length, 6);  // SQL_C_DATE
    }
}

// What AppRecord hands out: C type, precision and scale. The record and its flags are shared by
// the tests below, so each test sets those it depends on.
AppRecordFields g_record{};
bool g_have_record = false;
// Set by each lookup: true when GetColumn asked for the parameter descriptor, false for the row
// descriptor.
bool g_asked_apd = false;
bool AppRecord(void *, uint16_t, bool output_params, AppRecordFields *out) {
    g_asked_apd = output_params;
    *out = g_record;
    // The record is filled in even when the answer is false, so a caller that ignored the result
    // would work with the stale values of an earlier test.
    return g_have_record;
}

TEST(GetColumn, DescriptorTypesAndNumericPrecision) {
    RowBlock rows({{CVT_CHAR, 6, SQL_DECIMAL}});
    rows.Put(1, 0, "123.45");
    Statement stmt(rows);
    stmt.ctx.app_record = AppRecord;
    SQL_NUMERIC_STRUCT n{};
    SQLLEN length = kLengthSentinel;
    g_have_record = true;
    g_record = {SQL_C_NUMERIC, 7, 2};
    // The same record serves both types: SQL_C_NUMERIC takes only precision and scale from it,
    // SQL_ARD_TYPE also the type.
    for (int16_t c_type : {SQL_C_NUMERIC, SQL_ARD_TYPE}) {
        stmt.state = {};
        ColumnBinding b = Binding(1, c_type, &n, 0, &length, &length);
        ASSERT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS) << c_type;
        EXPECT_EQ(n.precision, 7);
        EXPECT_EQ(n.scale, 2);
        // The value is held as a scaled little-endian integer: 123.45 at scale 2 is 12345, or
        // 0x3039, stored as 39 and then 30.
        EXPECT_EQ(n.val[0] | n.val[1] << 8, 12345);
        // The size of SQL_NUMERIC_STRUCT: three single bytes for precision, scale and sign, and 16
        // for the value.
        EXPECT_EQ(length, 19);
        EXPECT_FALSE(g_asked_apd);
    }
    // SQL_ARD_TYPE takes the record's type whatever it is.
    g_record = {SQL_C_CHAR, 0, 0};
    char text[8];
    stmt.state = {};
    ColumnBinding b = Binding(1, SQL_ARD_TYPE, text, sizeof text, &length, &length);
    ASSERT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS);
    EXPECT_EQ(std::string(text), "123.45");
    // Without a record: SQL_C_NUMERIC takes the value's own precision and scale 0, SQL_ARD_TYPE fails.
    g_have_record = false;
    stmt.state = {};
    b = Binding(1, SQL_C_NUMERIC, &n, 0, &length, &length);
    // Scale 0 drops the .45, which is a warning and not an error; 123 is stored.
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(stmt.code, 104);
    EXPECT_EQ(n.precision, 5);
    EXPECT_EQ(n.val[0], 123);
    stmt.state = {};
    b = Binding(1, SQL_ARD_TYPE, text, sizeof text, &length, &length);
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_ERROR);
    EXPECT_EQ(stmt.code, 18);
}

TEST(GetColumn, ChunkedTextWithSqlArdTypeContinues) {
    RowBlock rows({{CVT_CHAR, 12, SQL_CHAR}});
    rows.Put(1, 0, "abcdefghijkl");
    Statement stmt(rows);
    stmt.ctx.app_record = AppRecord;
    g_have_record = true;
    g_record = {SQL_C_CHAR, 0, 0};
    // The type is looked up again on each call. The continuation has to recognise the resolved
    // SQL_C_CHAR, or the second call would not go on at "hijkl". Size 8 gives seven characters,
    // then five.
    const std::vector<Piece> pieces = ReadAll(stmt, rows, SQL_ARD_TYPE, 8, 1);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].bytes, Sz("abcdefg"));
    EXPECT_EQ(pieces[1].bytes, Sz("hijkl"));
    EXPECT_EQ(pieces[2].rc, SQL_NO_DATA);
}

TEST(GetColumn, OutputParameterMode) {
    // The column is described with 0 decimal digits, so a fraction in the text can only come from
    // param_decimal_digits.
    RowBlock rows({{CVT_TIMESTAMP, 16, SQL_TYPE_TIMESTAMP, 0}});
    rows.PutValue(1, 0, SQL_TIMESTAMP_STRUCT{2003, 4, 5, 10, 11, 12, 123000000});
    Statement stmt(rows);
    stmt.ctx.columns = nullptr;  // an undescribed statement: nothing to read there
    stmt.ctx.column_count = 0;
    stmt.ctx.unknown_direction = true;
    stmt.ctx.param_decimal_digits = 3;
    stmt.ctx.app_record = AppRecord;
    g_have_record = false;
    char text[32];
    SQLLEN length = kLengthSentinel;
    // This code on entry is what selects output-parameter mode, together with unknown_direction; a
    // successful call clears it, so it has to be set again before the next one.
    stmt.code = err::kOutputPending;
    ColumnBinding b = Binding(1, SQL_C_CHAR, text, sizeof text, &length, &length);
    ASSERT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS);
    EXPECT_EQ(stmt.code, 0);
    // 123000000 is in nanoseconds; cut to three digits it gives .123.
    EXPECT_EQ(std::string(text), "2003-04-05 10:11:12.123");
    // Numeric targets read the APD's record in this mode.
    SQL_NUMERIC_STRUCT n{};
    stmt.code = err::kOutputPending;
    stmt.state = {};
    b = Binding(1, SQL_C_NUMERIC, &n, 0, &length, &length);
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_ERROR);  // 07006, but only after the lookup
    EXPECT_TRUE(g_asked_apd);
    // Without output-parameter mode the description is needed.
    stmt.state = {};
    // The code is not set to kOutputPending again, although unknown_direction still is, so the
    // call goes by the empty column description and finds no column 1.
    b = Binding(1, SQL_C_CHAR, text, sizeof text, &length, &length);
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_ERROR);
    EXPECT_EQ(stmt.code, 17);
}

TEST(GetDataChunks, TextIntoCharPieces) {
    RowBlock rows({{CVT_CHAR, 25, SQL_CHAR}});
    rows.Put(1, 0, "abcdefghijklmnopqrstuvwxy");
    Statement stmt(rows);
    // Ten bytes give nine characters a call: 9, 9 and 7, followed by the call that finds nothing
    // left.
    const std::vector<Piece> p = ReadAll(stmt, rows, SQL_C_CHAR, 10, 1);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(p[0].bytes, Sz("abcdefghi"));
    EXPECT_EQ(p[0].length, 25);
    EXPECT_EQ(p[1].rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(p[1].bytes, Sz("jklmnopqr"));
    EXPECT_EQ(p[1].length, 16);
    // The piece that finishes the value is a plain success, even though earlier pieces were cut.
    EXPECT_EQ(p[2].rc, SQL_SUCCESS);
    EXPECT_EQ(p[2].bytes, Sz("stuvwxy"));
    EXPECT_EQ(p[2].length, 7);
    EXPECT_EQ(p[3].rc, SQL_NO_DATA);
}

TEST(GetDataChunks, TextIntoWideAndLengthOnlyCalls) {
    RowBlock rows({{CVT_CHAR_LEN16, 25, SQL_VARCHAR}});
    rows.Put(1, 0, "abcdefghijklmnopqrstuvwxy");
    Statement stmt(rows);
    // A buffer length of 0 reports the length and consumes nothing.
    SQLLEN length = kLengthSentinel;
    char none[1] = {'#'};
    ColumnBinding b = Binding(1, SQL_C_WCHAR, none, 0, &length, &length);
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS_WITH_INFO);
    // The length is in bytes of the target type: 25 characters of two bytes each.
    EXPECT_EQ(length, 50);
    EXPECT_EQ(none[0], '#');
    // Reading starts at "a", which proves that the length-only call moved nothing. Ten bytes hold
    // four characters and a terminator, so 25 characters take six full pieces and a seventh with
    // "y".
    const std::vector<Piece> p = ReadAll(stmt, rows, SQL_C_WCHAR, 10, 2);
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[0].bytes, WSz(u"abcd"));
    EXPECT_EQ(p[0].length, 50);
    EXPECT_EQ(p[1].bytes, WSz(u"efgh"));  // the next call starts at the fifth character
    EXPECT_EQ(p[1].length, 42);
    EXPECT_EQ(p[6].rc, SQL_SUCCESS);
    EXPECT_EQ(p[6].bytes, WSz(u"y"));
    EXPECT_EQ(p[7].rc, SQL_NO_DATA);
    // An odd buffer length holds whole characters only.
    stmt.state = {};
    // Eleven bytes hold five whole units, the same as ten, so the pieces do not change.
    const std::vector<Piece> odd = ReadAll(stmt, rows, SQL_C_WCHAR, 11, 2);
    EXPECT_EQ(odd[0].bytes, WSz(u"abcd"));
    EXPECT_EQ(odd[1].bytes, WSz(u"efgh"));
}

TEST(GetDataChunks, AnotherCTypeEndsTheContinuation) {
    RowBlock rows({{CVT_CHAR, 12, SQL_CHAR}});
    rows.Put(1, 0, "abcdefghijkl");
    Statement stmt(rows);
    char buffer[8];
    SQLLEN length = kLengthSentinel;
    ColumnBinding b = Binding(1, SQL_C_CHAR, buffer, sizeof buffer, &length, &length);
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS_WITH_INFO);
    b.c_type = SQL_C_DEFAULT;  // continues as the type of the first call
    stmt.code = 0;             // each call starts with a clean code
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS);
    EXPECT_EQ(std::string(buffer), "hijkl");
    stmt.state = {};
    b.c_type = SQL_C_CHAR;
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS_WITH_INFO);
    b.c_type = SQL_C_BINARY;
    // Five characters are still unread, but changing from text to binary in the middle of a value
    // drops them instead of starting over.
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_NO_DATA);
}

TEST(GetDataChunks, BinaryAsHexadecimalAndRawBytes) {
    RowBlock rows({{CVT_BINARY_LEN8, 3, SQL_VARBINARY}});
    rows.Put(1, 0, "\x01\xAB\xFF");
    Statement stmt(rows);
    // A byte is delivered as both its digits or not at all: size 4 leaves room for three
    // characters, so only "01" is written and one place stays unused. The lengths count digits: 6,
    // 4 and 2.
    std::vector<Piece> p = ReadAll(stmt, rows, SQL_C_CHAR, 4, 1);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].bytes, Sz("01"));
    EXPECT_EQ(p[0].length, 6);
    EXPECT_EQ(p[0].rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(p[1].bytes, Sz("AB"));
    EXPECT_EQ(p[1].length, 4);
    EXPECT_EQ(p[2].bytes, Sz("FF"));
    EXPECT_EQ(p[2].length, 2);
    EXPECT_EQ(p[2].rc, SQL_SUCCESS);
    EXPECT_EQ(p[3].rc, SQL_NO_DATA);
    stmt.state = {};
    p = ReadAll(stmt, rows, SQL_C_WCHAR, 11, 2);  // two bytes' digits and a terminator fit in 10
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].bytes, WSz(u"01AB"));
    // Six digits of two bytes each. The first piece delivers four of them, which leaves 4 bytes to
    // report.
    EXPECT_EQ(p[0].length, 12);
    EXPECT_EQ(p[1].bytes, WSz(u"FF"));
    EXPECT_EQ(p[1].length, 4);
    EXPECT_EQ(p[2].rc, SQL_NO_DATA);
    // A buffer too small for one byte's digits still answers the length, and consumes nothing.
    stmt.state = {};
    p = ReadAll(stmt, rows, SQL_C_CHAR, 2, 1);
    EXPECT_EQ(p[0].bytes, Sz(""));
    // The second call repeats the first: one place beside the terminator cannot hold two digits,
    // so the length stays at 6.
    EXPECT_EQ(p[1].bytes, Sz(""));
    EXPECT_EQ(p[1].length, 6);
    stmt.state = {};
    // Binary targets get no terminator, so both bytes of the buffer carry data; the lengths count
    // raw bytes, not digits.
    p = ReadAll(stmt, rows, SQL_C_BINARY, 2, 0);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].bytes, std::string("\x01\xAB", 2));
    EXPECT_EQ(p[0].length, 3);
    EXPECT_EQ(p[1].bytes, std::string("\xFF", 1));
    EXPECT_EQ(p[1].length, 1);
    EXPECT_EQ(p[2].rc, SQL_NO_DATA);
}

TEST(GetDataChunks, WideTextBeyondTheBmpNeverSplitsAPair) {
    // Nine UTF-16 units: three letters and three pairs of two units each.
    const std::u16string text = u"a\U0001F600b\U0001F600c\U0001F600";
    RowBlock rows({{CVT_WCHAR_LEN32, static_cast<uint32_t>(text.size()), SQL_WVARCHAR}});
    rows.Put(1, 0, WideBytes(text));
    // Beside the terminator these sizes leave room for two, three, three and one units. With 6,
    // the first call could take "a" and half a pair, so it stops after "a".
    for (SQLLEN size : {6, 8, 9, 4}) {
        Statement stmt(rows);
        const std::vector<Piece> p = ReadAll(stmt, rows, SQL_C_WCHAR, size, 2);
        std::string joined;
        // Counts down from 18 bytes by what each piece delivered, so a lost or repeated unit shows
        // in the next reported length.
        SQLLEN left = static_cast<SQLLEN>(2 * text.size());
        // Leaves out the last entry, which is the SQL_NO_DATA answer and has no terminator to
        // strip.
        for (size_t i = 0; i + 1 < p.size(); ++i) {
            EXPECT_EQ(p[i].length, left) << size;
            const std::string units = p[i].bytes.substr(0, p[i].bytes.size() - 2);
            left -= static_cast<SQLLEN>(units.size());
            joined += units;
            // Size 4 is exempt: with room for one unit, a pair can only be delivered in halves.
            // Joined together, the halves must still give the text.
            if (size >= 6 && !units.empty()) {  // room for two units: a piece never ends in a high surrogate
                const auto last = static_cast<uint16_t>(static_cast<unsigned char>(units[units.size() - 2]) |
                                                        static_cast<unsigned char>(units.back()) << 8);
                EXPECT_FALSE(last >= 0xD800 && last <= 0xDBFF) << size << " piece " << i;
            }
        }
        EXPECT_EQ(joined, WideBytes(text)) << size;
        EXPECT_EQ(p.back().rc, SQL_NO_DATA) << size;
    }
    // Into narrow text each unit is one byte, a pair "??".
    Statement stmt(rows);
    // Three bytes beside the terminator take one letter and one pair, so the nine units arrive in
    // three pieces with lengths 9, 6 and 3.
    const std::vector<Piece> p = ReadAll(stmt, rows, SQL_C_CHAR, 4, 1);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].bytes, Sz("a??"));
    EXPECT_EQ(p[0].length, 9);
    EXPECT_EQ(p[1].bytes, Sz("b??"));
    EXPECT_EQ(p[1].length, 6);
    EXPECT_EQ(p[2].bytes, Sz("c??"));
    EXPECT_EQ(p[2].rc, SQL_SUCCESS);
}

// A lower layer that serves a long value in the pieces asked for, reporting what is left as the
// total (or SQL_NO_TOTAL), from a malloc'ed buffer the state must free.
struct LongSource {
    std::string value;
    // Moves on with each piece served and does not go back by itself; a source used for another
    // read has to have it reset.
    size_t offset = 0;
    bool null = false;
    bool known_total = true;
    // When not 0, returned before an output is set, so GetColumn has nothing to free or convert.
    DriverErrorCode fail = 0;
    // The size of each request, noted even when the request then fails or finds nothing left.
    std::vector<uint32_t> asked;
};
// The source ServePiece reads from, since the callback ignores its context pointer. It must be set
// before GetColumn is called and point to a source that is still alive.
LongSource *g_long = nullptr;

DriverErrorCode ServePiece(void *, uint16_t column, uint32_t row, uint32_t piece_size, void **data,
                           uint32_t *piece_length, int32_t *value_type, int32_t *total) {
    EXPECT_EQ(column, 1);
    // Rows are counted from 1 here, while GetColumn is called with row 0.
    EXPECT_EQ(row, 1u);
    LongSource &s = *g_long;
    s.asked.push_back(piece_size);
    if (s.fail) return s.fail;
    *value_type = CVT_CHAR;
    const size_t left = s.value.size() - s.offset;
    *total = s.null ? SQL_NULL_DATA : s.known_total ? static_cast<int32_t>(left) : SQL_NO_TOTAL;
    // NULL and the end of the value return the same code; only the total, set just before, tells
    // them apart.
    if (s.null || left == 0) return err::kNoDataFound;
    const size_t n = std::min<size_t>(piece_size, left);
    *data = std::malloc(n ? n : 1);
    std::memcpy(*data, s.value.data() + s.offset, n);
    *piece_length = static_cast<uint32_t>(n);
    s.offset += n;
    return 0;
}

TEST(GetDataChunks, LongValuesFetchedInPieces) {
    RowBlock rows({{CVT_CHAR_PTR, 0, SQL_LONGVARCHAR}});
    // This indicator marks a value that is not in the row block, which makes GetColumn fetch it
    // through get_long_data.
    rows.SetIndicator(1, 0, kIndLongApart);
    for (bool known : {true, false}) {
        LongSource source;
        source.value = "The quick brown fox";
        source.known_total = known;
        g_long = &source;
        Statement stmt(rows);
        stmt.ctx.get_long_data = ServePiece;
        const std::vector<Piece> p = ReadAll(stmt, rows, SQL_C_CHAR, 8, 1);
        ASSERT_EQ(p.size(), 4u) << known;
        EXPECT_EQ(p[0].bytes, Sz("The qui"));
        EXPECT_EQ(p[0].rc, SQL_SUCCESS_WITH_INFO);
        // The total handed back is what is left including the current piece, so 19 is followed by
        // 12; an unknown total is passed on as it is.
        EXPECT_EQ(p[0].length, known ? 19 : SQL_NO_TOTAL);
        EXPECT_EQ(p[1].bytes, Sz("ck brow"));
        EXPECT_EQ(p[1].length, known ? 12 : SQL_NO_TOTAL);
        EXPECT_EQ(p[2].bytes, Sz("n fox"));
        EXPECT_EQ(p[2].rc, SQL_SUCCESS);
        EXPECT_EQ(p[3].rc, SQL_NO_DATA);
        // GetColumn asks for what fits beside the terminator, not for what is left: the third
        // request gets 5 of its 7, and the fourth finds the end.
        EXPECT_EQ(source.asked, (std::vector<uint32_t>{7, 7, 7, 7}));
    }
    // Piece sizes that fit once converted: hexadecimal and wide digits, wide text.
    LongSource source;
    source.value = "x";
    g_long = &source;
    Statement stmt(rows);
    stmt.ctx.get_long_data = ServePiece;
    char buffer[16];
    SQLLEN length = kLengthSentinel;
    // The piece is counted in source units. Nine bytes hold eight hexadecimal digits, so 4 binary
    // bytes; ten bytes hold four wide digits, so 2. Eleven bytes hold four wide characters and a
    // terminator. Ten bytes of binary target take five UTF-16 units with no terminator. A
    // fixed-size target asks for 0.
    const struct {
        int32_t value_type;
        int16_t c_type;
        SQLLEN size;
        uint32_t piece;
    } sizes[] = {
        {CVT_BINARY_PTR, SQL_C_CHAR, 9, 4},  {CVT_BINARY_PTR, SQL_C_WCHAR, 10, 2},
        {CVT_CHAR_PTR, SQL_C_WCHAR, 11, 4},  {CVT_WCHAR_PTR, SQL_C_BINARY, 10, 5},
        {CVT_CHAR_PTR, SQL_C_LONG, 0, 0},
    };
    for (const auto &s : sizes) {
        RowBlock typed({{s.value_type, 0, SQL_LONGVARCHAR}});
        typed.SetIndicator(1, 0, kIndLongApart);
        Statement st(typed);
        st.ctx.get_long_data = ServePiece;
        source.asked.clear();
        // The source has a single character and is shared by the rows, so it must be rewound or
        // later rows would meet its end.
        source.offset = 0;
        ColumnBinding b = Binding(1, s.c_type, buffer, s.size, &length, &length);
        // The result is ignored: ServePiece answers with CHAR data whatever the column's type, so
        // only the size requested means something here.
        GetColumn(st.ctx, 0, &b, typed.block());
        EXPECT_EQ(source.asked, std::vector<uint32_t>{s.piece}) << s.value_type << " " << s.c_type;
    }
}

TEST(GetDataChunks, LongValueNullFailureAndNoLowerLayer) {
    RowBlock rows({{CVT_CHAR_PTR, 0, SQL_LONGVARCHAR}});
    rows.SetIndicator(1, 0, kIndLongApart);
    char buffer[8];
    SQLLEN ind = kLengthSentinel;
    ColumnBinding b = Binding(1, SQL_C_CHAR, buffer, sizeof buffer, &ind, &ind);
    {
        Statement stmt(rows);  // the agent of this system has no long-data operation
        EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_ERROR);
        // The same code as for a bookmark column without its callback.
        EXPECT_EQ(stmt.code, 43);
    }
    LongSource source;
    source.value = "abc";
    source.null = true;
    g_long = &source;
    {
        Statement stmt(rows);
        stmt.ctx.get_long_data = ServePiece;
        EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS);
        EXPECT_EQ(ind, SQL_NULL_DATA);
        // As with a NULL in the row block, the first call delivers it as the whole value.
        EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_NO_DATA);
    }
    source.null = false;
    source.fail = 15;
    {
        // A new statement, because the previous one has already finished this cell and would
        // answer SQL_NO_DATA without asking the source.
        Statement stmt(rows);
        stmt.ctx.get_long_data = ServePiece;
        EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_ERROR);
        EXPECT_EQ(stmt.code, 15);
    }
}

// Long pieces that come as {length, pointer} records: the state frees both (the sanitizer build
// reports a leak otherwise).
TEST(GetDataChunks, OwnedPieceRecordsAreFreed) {
    GetDataState state{};
    // Both the record and the text it points to come from malloc, because GetDataStateClear
    // releases them with free.
    auto *cell = static_cast<DatasetLongCell *>(std::malloc(sizeof(DatasetLongCell)));
    cell->len = 3;
    cell->p = std::malloc(6);
    state.data = cell;
    // The pointer type tells the clearing code that data is a record with a second allocation
    // inside; the 6 bytes are the three UTF-16 units of its length.
    state.value_type = CVT_WCHAR_PTR;
    state.owned = 1;
    GetDataStateClear(&state);
    EXPECT_EQ(state.data, nullptr);
    EXPECT_EQ(state.owned, 0);
}

TEST(GetColumnTrace, ConvertersAndParsersWriteTheirLines) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/convert-trace-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/trace.log";
    // The variable names the trace file, so it has to be set before the trace is opened.
    setenv("ZEL_DEBUGFILE", path.c_str(), 1);
    TraceOpen(kTraceOdbc);
    ASSERT_NE(TraceLevel(), 0);
    RowBlock rows({{CVT_CHAR, 2, SQL_CHAR}, {CVT_DOUBLE, 8, SQL_DOUBLE}});
    rows.Put(1, 0, "42");
    rows.PutValue(2, 0, 0.5);
    Statement stmt(rows);
    int32_t v = 0;
    SQLLEN length = 0;
    ColumnBinding b = Binding(1, SQL_C_LONG, &v, 0, &length, &length);
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS);
    b = Binding(2, SQL_C_LONG, &v, 0, &length, &length);
    // Losing the .5 to an integer target is a plain success here, unlike the fraction lost to
    // SQL_C_NUMERIC.
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_SUCCESS);
    // One past the two columns, which gives the pair (3,2) in the trace line expected below.
    b = Binding(3, SQL_C_LONG, &v, 0, &length, &length);
    EXPECT_EQ(GetColumn(stmt.ctx, 0, &b, rows.block()), SQL_ERROR);
    // Closed before the file is read, so that buffered lines have reached it.
    TraceClose(kTraceOdbc);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string trace = ss.str();
    EXPECT_NE(trace.find("ConvertCHAR: retBufferLength(0) to SQL_C_LONG"), std::string::npos) << trace;
    // A second line for the same value: the text converter reports its target first and the number
    // parser then reports the digits it was given.
    EXPECT_NE(trace.find("CharToNumber: 42\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("ConvertDOUBLE: value (0.5) to SQL_C_LONG"), std::string::npos) << trace;
    EXPECT_NE(trace.find("GetColumn: col out of range (3,2)"), std::string::npos) << trace;
    // The file has to go first, since rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
