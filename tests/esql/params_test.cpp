// Parameter markers of the embedded server: every host type into every statement kind and
// back, the description of markers, locators in memory and in pieces.
#include <cmath>

#include "esql_fixture.h"
#include "host_vars.h"

using namespace esqltest;

namespace {

// Every test starts with an open database and an empty table h that has a column for each SQL type
// under test, so a case picks its type by naming a column. No column is declared not null, which
// lets a test insert a row with only one or two of them set.
class Params : public EsqlTest {
protected:
    void SetUp() override {
        EsqlTest::SetUp();
        open_db();
        // A fatal failure here makes the test framework skip the test body, so no test runs
        // against a table that was not made.
        ASSERT_EQ(run("create table h (id integer, s smallint, i integer, b int8, f float, r smallfloat, "
                      "m decimal(16,4), y money(12,2), c char(8), v varchar(20), d date, "
                      "dt datetime year to fraction(3), hm datetime hour to minute, iv interval day(3) to second, "
                      "x text, bb byte)"),
                  0);
    }
};

// Turns a date into the library's own day number through its own conversion, so the cases need not
// know which day counts as zero.
int32_t days_of(const char *iso) {
    int32_t d = 0;
    esql_date_from_text(&d, "yyyy-mm-dd", iso);
    return d;
}

// Each column, a host value bound into it by marker, and the column read back as text:
// inserted, found by a marker compared with it, updated through one and deleted by one.
TEST_F(Params, EveryHostTypeInEveryStatementKind) {
    // same_back is false where the stored value is not the bound one, or comes back in another
    // form: 3.14159 in decimal(16,4) becomes 3.1416, and 10:11:12 in an hour to minute column
    // loses its seconds.
    struct Case {
        const char *col;
        Host host;
        // The column's own text form after storing, not the text that was bound: the double 0.1 in
        // decimal(16,4) reads as 0.1000.
        const char *text;
        bool same_back;  // read into the same host type, the bytes are the ones bound
    } cases[] = {
        {"s", Host::of<int16_t>(ESQL_CSHORTTYPE, -1234), "-1234", true},
        {"i", Host::of<int32_t>(ESQL_CINTTYPE, 123456789), "123456789", true},
        {"i", Host::of<int32_t>(ESQL_CLONGTYPE, -7), "-7", true},
        {"b", Host::of<int64_t>(ESQL_CBIGINTTYPE, 9007199254740993LL), "9007199254740993", true},
        {"f", Host::of<double>(ESQL_CDOUBLETYPE, 2.5), "2.5", true},
        {"r", Host::of<float>(ESQL_CFLOATTYPE, 1.25f), "1.25", true},
        {"m", Host::decimal(ESQL_CDECIMALTYPE, "-12345.6789"), "-12345.6789", true},
        {"y", Host::decimal(ESQL_CMONEYTYPE, "99.99"), "99.99", true},
        {"m", Host::text(ESQL_CSTRINGTYPE, "3.14159"), "3.1416", false},
        {"m", Host::of<double>(ESQL_CDOUBLETYPE, 0.1), "0.1000", false},
        {"y", Host::text(ESQL_CCHARTYPE, "      3.50", 11), "3.50", false},
        {"c", Host::text(ESQL_CFIXCHARTYPE, "ab", 8), "ab", true},
        {"c", Host::text(ESQL_CCHARTYPE, "abc", 9), "abc", false},
        {"v", Host::text(ESQL_CSTRINGTYPE, "hello"), "hello", true},
        {"v", Host::of<int32_t>(ESQL_CINTTYPE, 42), "42", false},
        {"d", Host::date(days_of("2003-04-05")), "04/05/2003", true},
        {"d", Host::text(ESQL_CSTRINGTYPE, "04/05/2003"), "04/05/2003", false},
        {"dt", Host::dtime(ESQL_DT_YEAR_TO_F5, "2003-04-05 10:11:12.12345"), "2003-04-05 10:11:12.123", false},
        {"dt", Host::text(ESQL_CSTRINGTYPE, "2003-04-05 10:11"), "2003-04-05 10:11:00.000", false},
        {"hm", Host::dtime(ESQL_DT_HOUR_TO_SECOND, "10:11:12"), "10:11", false},
        {"iv", Host::text(ESQL_CSTRINGTYPE, "5 10:11:12"), "  5 10:11:12", false},
        {"d", Host::dtime(ESQL_TU_ENCODE(14, ESQL_TU_YEAR, ESQL_TU_SECOND), "2003-04-05 23:59:59"), "04/05/2003", false},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(std::string(k.col) + " host " + std::to_string(k.host.type));
        // The table may already be empty, as on the first pass, so a positive code is accepted and
        // only a negative one stops the test.
        ASSERT_GE(run("delete from h"), 0);
        std::string col = k.col;
        ASSERT_EQ(exec_with("insert into h (id, " + col + ") values (1, ?)", {k.host}), 0);
        std::vector<Host> out{Host::text(ESQL_CSTRINGTYPE, "", 64)};
        // The marker has to be brought to the column's type before the comparison. The row holding
        // 3.1416 must be found with the bound text 3.14159, which would not match if it were
        // compared unrounded.
        ASSERT_EQ(fetch_one("select " + col + " from h where " + col + " = ?", {k.host}, out), 0);
        EXPECT_STREQ(out[0].buf.data(), k.text);
        if (k.same_back) {
            std::vector<Host> same{k.host};
            // The copy starts out equal to the expected bytes, so a fetch that wrote nothing would
            // pass. Overwriting it first means the bytes compared below must come from the fetch.
            std::fill(same[0].buf.begin(), same[0].buf.end(), '\x55');
            ASSERT_EQ(fetch_one("select " + col + " from h", {}, same), 0);
            EXPECT_EQ(same[0].buf, k.host.buf);
        }
        // The new value equals the old one, so the row still matches the same host value in the
        // delete that follows.
        ASSERT_EQ(exec_with("update h set " + col + " = ? where " + col + " = ?", {k.host, k.host}), 0);
        // sqlerrd[2] is the number of rows processed. Without this check, an update whose WHERE
        // matched nothing could pass unnoticed.
        EXPECT_EQ(esql_sqlca_get()->sqlerrd[2], 1);
        ASSERT_EQ(exec_with("delete from h where " + col + " = ? and id = ?", {k.host, Host::of<int32_t>(ESQL_CINTTYPE, 1)}), 0);
        EXPECT_EQ(esql_sqlca_get()->sqlerrd[2], 1);
    }
    // NULL through an indicator, in every kind of host variable
    for (int16_t type : {ESQL_CSHORTTYPE, ESQL_CDOUBLETYPE, ESQL_CSTRINGTYPE, ESQL_CDECIMALTYPE, ESQL_CDATETYPE}) {
        // All the kinds go into the same decimal column: the indicator alone must decide that the
        // value is NULL, whatever the host type and its buffer say.
        ASSERT_EQ(exec_with("insert into h (id, m) values (2, ?)", {Host::null_of(type, 8)}), 0);
        EXPECT_EQ(value("select count(*) from h where id = 2 and m is null"), "1");
        // Clears the row so that the count for the next type is again exactly 1.
        ASSERT_GE(run("delete from h"), 0);
    }
    // values that do not fit their column
    struct Bad {
        const char *col;
        Host host;
        int32_t code;
    } bad[] = {{"s", Host::of<int32_t>(ESQL_CINTTYPE, 40000), -1214},
               {"i", Host::of<int64_t>(ESQL_CBIGINTTYPE, 3000000000LL), -1215},
               {"i", Host::text(ESQL_CSTRINGTYPE, "12x"), -1213},
               {"m", Host::text(ESQL_CSTRINGTYPE, "1234567890123.5"), -1226},
               {"d", Host::text(ESQL_CSTRINGTYPE, "13/45/2003"), -1218},
               {"dt", Host::text(ESQL_CSTRINGTYPE, "2003-04-05 25:00"), -1263},
               {"iv", Host::text(ESQL_CSTRINGTYPE, "1000 00:00:00"), -1261}};
    // Each value is just outside what its column takes: 40000 is above the smallint limit of
    // 32767, 3000000000 is above 2147483647, 1234567890123.5 has 13 digits before the point where
    // decimal(16,4) leaves 12, and 1000 days need four digits where day(3) has three.
    for (auto &k : bad)
        EXPECT_EQ(exec_with(std::string("insert into h (") + k.col + ") values (?)", {k.host}), k.code) << k.col;
    // Two host values for one marker: the numbers must agree, and a surplus value is an error, not
    // ignored.
    EXPECT_EQ(exec_with("insert into h (id) values (?)", {Host::of<int32_t>(ESQL_CINTTYPE, 1), Host::of<int32_t>(ESQL_CINTTYPE, 2)}),
              -254);
}

// A character value is kept to its column's size, never cut inside a character.
TEST_F(Params, TextIsCutToItsColumn) {
    // Both values are too long but the insert still returns 0, unlike the numbers above that do
    // not fit.
    ASSERT_EQ(exec_with("insert into h (c, v) values (?, ?)",
                        {Host::text(ESQL_CSTRINGTYPE, "abcdefghij"), Host::text(ESQL_CSTRINGTYPE, "1234567890123456789\xc3\xa9")}),
              0);
    EXPECT_EQ(value("select c from h"), "abcdefgh");
    // The value is 19 digits and a two-byte character, 21 bytes in all. Cutting at 20 bytes would
    // leave half of that character, so it goes entirely and 19 bytes remain.
    EXPECT_EQ(value("select v from h"), "1234567890123456789");
    // A literal in the statement text is cut in the same way as a bound value: the ten digits are
    // found again as their first eight.
    ASSERT_EQ(run("insert into h (c) values ('0123456789')"), 0);
    EXPECT_EQ(value("select count(*) from h where c = '01234567'"), "1");
}

// A marker takes type, length and name from the column it is stored into or compared with. Both
// markers of a BETWEEN and each one in an IN list take the same column, an argument of a procedure
// call takes the parameter, and the marker inside substr, which meets no column, is described as
// char 255 without a name.
TEST_F(Params, MarkersAreDescribedWithTheColumnTheyMeet) {
    struct Marker {
        int16_t type;
        // The meaning depends on the type: bytes for integers, precision and scale packed together
        // for decimals, and digits with first and last field for datetimes and intervals. An
        // interval day(3) to second has 3 + 2 + 2 + 2 = 9 digits.
        int32_t len;
        const char *name;
    };
    struct Case {
        const char *sql;
        int32_t stmt_type;
        std::vector<Marker> markers;
    } cases[] = {
        {"insert into h (i, m, hm) values (?, ?, ?)", ESQL_SQ_INSERT,
         {{ESQL_SQLINT, 4, "i"}, {ESQL_SQLDECIMAL, ESQL_DECLEN(16, 4), "m"},
          {ESQL_SQLDTIME, ESQL_TU_ENCODE(4, ESQL_TU_HOUR, ESQL_TU_MINUTE), "hm"}}},
        {"insert into h values (1, 2, 3, ?, 5, 6, 7, 8, 'c', 'v', ?, current, current hour to minute, ?, ?, ?)",
         ESQL_SQ_INSERT,
         {{ESQL_SQLINT8, 8, "b"}, {ESQL_SQLDATE, 4, "d"}, {ESQL_SQLINTERVAL, ESQL_TU_ENCODE(9, ESQL_TU_DAY, ESQL_TU_SECOND), "iv"},
          {ESQL_SQLTEXT, 56, "x"}, {ESQL_SQLBYTES, 56, "bb"}}},
        {"update h set v = ?, d = ? where i = ? and m between ? and ?", ESQL_SQ_UPDATE,
         {{ESQL_SQLVCHAR, 20, "v"}, {ESQL_SQLDATE, 4, "d"}, {ESQL_SQLINT, 4, "i"},
          {ESQL_SQLDECIMAL, ESQL_DECLEN(16, 4), "m"}, {ESQL_SQLDECIMAL, ESQL_DECLEN(16, 4), "m"}}},
        {"delete from h where c like ? and dt > ?", ESQL_SQ_DELETE,
         {{ESQL_SQLCHAR, 8, "c"}, {ESQL_SQLDTIME, ESQL_DT_YEAR_TO_F3, "dt"}}},
        {"select i from h where ? = s and b in (?, ?) and v matches ? and i + ? > 3 and h.y <> ?", ESQL_SQ_SELECT,
         {{ESQL_SQLSMINT, 2, "s"}, {ESQL_SQLINT8, 8, "b"}, {ESQL_SQLINT8, 8, "b"}, {ESQL_SQLVCHAR, 20, "v"},
          {ESQL_SQLINT, 4, "i"}, {ESQL_SQLMONEY, ESQL_DECLEN(12, 2), "y"}}},
        {"select count(*) from h where substr(v, 1, ?) = 'x'", ESQL_SQ_SELECT, {{ESQL_SQLCHAR, 255, ""}}},
        {"execute procedure p(?, 1)", ESQL_SQ_EXECPROC, {{ESQL_SQLDATE, 4, "a"}}},
    };
    // The procedure must exist before its call is prepared, because the marker's date type comes
    // from parameter a.
    ASSERT_EQ(run("create procedure p(a date, b int) returning int; return b; end procedure"), 0);
    for (auto &k : cases) {
        SCOPED_TRACE(k.sql);
        // The name d_st is prepared again on each pass without being freed first, and that has to
        // succeed.
        ASSERT_EQ(esql_prepare(1, "d_st", k.sql, 0, 0, -1, 0, 0), 0);
        esql_sqlda *d = nullptr;
        EXPECT_EQ(esql_describe_input(stmt("d_st"), &d), k.stmt_type);
        ASSERT_NE(d, nullptr);
        // This must stop the test on a mismatch, since the loop below indexes sqlvar by the
        // expected number of markers.
        ASSERT_EQ(d->sqld, static_cast<int16_t>(k.markers.size()));
        for (size_t m = 0; m < k.markers.size(); ++m) {
            // The mask removes the flag bits kept beside the type code, so only the type itself is
            // compared.
            EXPECT_EQ(d->sqlvar[m].sqltype & ESQL_SQLTYPE_MASK, k.markers[m].type) << m;
            EXPECT_EQ(d->sqlvar[m].sqllen, k.markers[m].len) << m;
            EXPECT_STREQ(d->sqlvar[m].sqlname, k.markers[m].name) << m;
        }
        esql_release(d, ESQL_RELEASE_SQLDA);
    }
}

// Text fetched into a numeric host variable: empty or blank is NULL, anything else must be
// a number.
TEST_F(Params, EmptyTextIntoNumbersIsNull) {
    ASSERT_EQ(run("insert into h (id, v, c) values (1, '', '   ')"), 0);
    for (int16_t type : {ESQL_CSHORTTYPE, ESQL_CINTTYPE, ESQL_CBIGINTTYPE, ESQL_CDOUBLETYPE, ESQL_CFLOATTYPE,
                         ESQL_CDECIMALTYPE, ESQL_CMONEYTYPE}) {
        for (const char *col : {"v", "c"}) {
            // One buffer of the size of a decimal serves all these numeric types; only the type
            // code changes.
            std::vector<Host> out{Host::of<esql_decimal>(type, esql_decimal{})};
            // A value the fetch would not produce, so the -1 seen below must have been written by
            // it.
            out[0].ind = 7;
            ASSERT_EQ(fetch_one(std::string("select ") + col + " from h", {}, out), 0) << type;
            EXPECT_EQ(out[0].ind, -1) << type << " " << col;
        }
    }
    ASSERT_EQ(run("update h set v = 'abc'"), 0);
    std::vector<Host> out{Host::of<int32_t>(ESQL_CINTTYPE, 0)};
    EXPECT_EQ(fetch_one("select v from h", {}, out), -1213);
    // Blanks around a number are skipped when it is converted, while blanks alone mean NULL.
    ASSERT_EQ(run("update h set v = ' 42 '"), 0);
    ASSERT_EQ(fetch_one("select v from h", {}, out), 0);
    EXPECT_EQ(out[0].as<int32_t>(), 42);
}

// Several megabytes of BYTE and TEXT, through locators in memory and in pieces.
struct Pieces {
    // The library is handed only the address of this member, and owner() finds the rest of the
    // object from it. The object must therefore stay in place while a descriptor points here.
    esql_locator loc{};
    std::string data;  // what is read from, or what was written
    size_t at = 0;
    // calls counts reads and writes together and is not reset by an open, so it runs on through
    // several executions.
    int opens = 0, closes = 0, calls = 0;
    int32_t fail_at = -1;  // the call that answers an error
};

// Steps back from the member to the object around it. This is valid only for a locator that is the
// loc of a Pieces.
Pieces *owner(esql_locator *l) { return reinterpret_cast<Pieces *>(reinterpret_cast<char *>(l) - offsetof(Pieces, loc)); }

// The functions capture nothing and find their object from the locator they are given, so the
// result can be returned by value. The caller sets data for reading, or leaves it empty to collect
// what is written.
Pieces make_pieces(int16_t type) {
    Pieces p;
    p.loc.loc_loctype = ESQL_LOCUSER;
    p.loc.loc_type = type;
    // Rewinding here lets the same object feed a second execution from its beginning.
    p.loc.loc_open = [](esql_locator *l, int32_t) {
        owner(l)->at = 0;
        ++owner(l)->opens;
        return int32_t{0};
    };
    p.loc.loc_read = [](esql_locator *l, char *buf, int32_t n) {
        Pieces *o = owner(l);
        if (o->calls++ == o->fail_at)
            return int32_t{-1};
        // Gives about a third of what is asked for, but at least one byte while data remains: a
        // request for 10 gets 4, or 3 if only 3 are left. At the end the result is 0.
        size_t k = std::min(static_cast<size_t>(n) / 3 + 1, o->data.size() - o->at);  // uneven pieces
        std::memcpy(buf, o->data.data() + o->at, k);
        o->at += k;
        return static_cast<int32_t>(k);
    };
    p.loc.loc_write = [](esql_locator *l, const char *buf, int32_t n) {
        Pieces *o = owner(l);
        if (o->calls++ == o->fail_at)
            return int32_t{-1};
        // Pieces are added to what is already there; opening does not empty data.
        o->data.append(buf, static_cast<size_t>(n));
        return n;
    };
    p.loc.loc_close = [](esql_locator *l) {
        ++owner(l)->closes;
        return int32_t{0};
    };
    return p;
}

TEST_F(Params, LongValuesInMemoryAndInPieces) {
    std::string bytes(5 * 1024 * 1024 + 17, '\0'), text(3 * 1024 * 1024, 'x');
    // The pattern repeats every 251 bytes and includes zero bytes, so handling that stops at a
    // zero would show.
    for (size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<char>((k * 131) % 251);
    // Marks every 97th position, for example a 't' at 97, so text that is shifted or out of order
    // no longer compares equal.
    for (size_t k = 0; k < text.size(); k += 97)
        text[k] = static_cast<char>('a' + k % 26);
    ASSERT_EQ(exec_with("insert into h (id, bb, x) values (1, ?, ?)", {locator_in(ESQL_SQLBYTES, bytes), locator_in(ESQL_SQLTEXT, text)}), 0);
    // in pieces too: read through the locator's own functions
    Pieces in_b = make_pieces(ESQL_SQLBYTES), in_t = make_pieces(ESQL_SQLTEXT);
    in_b.data = bytes;
    in_t.data = text;
    std::vector<Host> in{Host::of<int32_t>(ESQL_CINTTYPE, 2)};
    esql_sqlvar vars[3] = {};
    // The descriptor points into the host's buffer, so a new id can be copied there later without
    // building the descriptor again.
    vars[0] = {in[0].type, 4, in[0].buf.data(), &in[0].ind, nullptr, nullptr, 0, 0, nullptr};
    vars[1] = {ESQL_CLOCATORTYPE, 64, reinterpret_cast<char *>(&in_b.loc), nullptr, nullptr, nullptr, 0, 0, nullptr};
    vars[2] = {ESQL_CLOCATORTYPE, 64, reinterpret_cast<char *>(&in_t.loc), nullptr, nullptr, nullptr, 0, 0, nullptr};
    esql_sqlda ida{};
    ida.sqld = 3;
    ida.sqlvar = vars;
    ASSERT_EQ(esql_prepare(1, "ins", "insert into h (id, bb, x) values (?, ?, ?)", 0, 0, -1, 0, 0), 0);
    ASSERT_EQ(esql_execute(stmt("ins"), &ida), 0);
    EXPECT_EQ(in_b.opens, 1);
    EXPECT_EQ(in_b.closes, 1);
    // More than three reads show that the value really arrived in pieces.
    EXPECT_GT(in_b.calls, 3);
    // a failing piece fails the statement and stores nothing
    in_t.fail_at = in_t.calls + 2;
    int32_t three = 3;
    std::memcpy(in[0].buf.data(), &three, sizeof three);
    EXPECT_EQ(esql_execute(stmt("ins"), &ida), -451);
    EXPECT_EQ(value("select count(*) from h where id = 3"), "0");

    // Row 1 was stored from memory and row 2 from pieces; both must read back the same.
    for (int id : {1, 2}) {
        SCOPED_TRACE(id);
        std::vector<Host> out{locator_out(), locator_out()};
        ASSERT_EQ(fetch_one("select bb, x from h where id = " + std::to_string(id), {}, out), 0);
        auto lb = out[0].as<esql_locator>(), lt = out[1].as<esql_locator>();
        // The size has to be right before the buffers are compared over the full expected length.
        ASSERT_EQ(lb.loc_size, static_cast<int32_t>(bytes.size()));
        EXPECT_EQ(lb.loc_type, ESQL_SQLBYTES);
        EXPECT_EQ(std::memcmp(lb.loc_buffer, bytes.data(), bytes.size()), 0);
        ASSERT_EQ(lt.loc_size, static_cast<int32_t>(text.size()));
        EXPECT_EQ(std::string(lt.loc_buffer, text.size()), text);
        // The buffers belong to the caller after the fetch. The locators are copies, so the
        // pointers left in out must not be used after this.
        esql_locator_release(&lb);
        esql_locator_release(&lt);
        // written in pieces through the locator's own functions
        Pieces ob = make_pieces(0);
        esql_sqlvar ov{ESQL_CLOCATORTYPE, 64, reinterpret_cast<char *>(&ob.loc), nullptr, nullptr, nullptr, 0, 0, nullptr};
        esql_sqlda oda{};
        oda.sqld = 1;
        oda.sqlvar = &ov;
        ASSERT_EQ(esql_prepare(1, "sel", ("select bb from h where id = " + std::to_string(id)).c_str(), 0, 0, -1, 0, 0), 0);
        ASSERT_EQ(esql_declare(esql_find(1, "cur", ESQL_FIND_NEWCURSOR), esql_find(1, "sel", ESQL_FIND_DECLSTMT), 0), 0);
        esql_stmt *cur = esql_find(1, "cur", ESQL_FIND_CURSOR);
        ASSERT_EQ(esql_open(cur, nullptr), 0);
        ASSERT_EQ(esql_fetch(cur, &oda), 0);
        EXPECT_EQ(ob.data, bytes);
        EXPECT_EQ(ob.loc.loc_size, static_cast<int32_t>(bytes.size()));
        EXPECT_EQ(ob.closes, 1);
        ASSERT_EQ(esql_open(cur, nullptr), 0);
        // Lets one write through and fails the second. A failing write gives -452, where a failing
        // read gave -451.
        ob.fail_at = ob.calls + 1;
        EXPECT_EQ(esql_fetch(cur, &oda), -452);
        // Frees the cursor so that the next pass can declare the same name.
        ASSERT_EQ(esql_free("cur"), 0);
    }
    // a buffer of its own: cut, with the full size and the warning
    char small[10];
    esql_locator cut{};
    cut.loc_loctype = ESQL_LOCMEMORY;
    cut.loc_buffer = small;
    cut.loc_bufsize = sizeof small;
    std::vector<Host> out{Host::of(ESQL_CLOCATORTYPE, cut)};
    esql_sqlca ca{};
    ASSERT_EQ(fetch_one("select x from h where id = 1", {}, out, &ca), 0);
    // The size reported is that of the whole value, 3145728 bytes, though only 10 fit in the
    // buffer.
    EXPECT_EQ(out[0].as<esql_locator>().loc_size, static_cast<int32_t>(text.size()));
    EXPECT_EQ(ca.sqlwarn[1], 'W');
    // All ten bytes hold text with no terminator, so the length must be given.
    EXPECT_EQ(std::string(small, sizeof small), text.substr(0, sizeof small));
}

} // namespace
