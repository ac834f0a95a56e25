// The keyset statements: rewrites at the analyser's marker, parameter rows from key rows, and
// generated parameters placed at their markers among the application's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scrs/analysis_fixture.h"
#include "scrs/keyset_object.h"
#include "scrs/keysets.h"
#include "scrs/scroll_cursor.h"

namespace {

// A keyset with the named key columns; sortMark gives the ORDER BY item each matches.
struct Keys {
  KeysetObject *ks = nullptr;
  // The descriptor is zeroed first, so columns differ only in name and sort mark and every other
  // field reads 0 or empty. Setup is checked with EXPECT_EQ because the ASSERT macros expand to a
  // return of a void expression, which a constructor doesn't allow.
  Keys(std::vector<std::pair<std::string, uint8_t>> columns, uint8_t tables = 1, const char *alias = "") {
    EXPECT_EQ(SS_KeysetInit(&ks), 0);
    ks->tableCount = tables;
    ks->keyColumns = elem_array_new(sizeof(ColumnDescriptor));
    for (const auto &[name, mark] : columns) {
      ColumnDescriptor d{};
      std::strcpy(d.columnName, name.c_str());
      std::strcpy(d.tableName, "t");
      std::strcpy(d.aliasName, alias);
      d.sqlType = 4;
      d.sortMark = mark;
      elem_array_append(ks->keyColumns, &d);
    }
  }
  ~Keys() { KS_FreeKeysetObject(&ks); }
};

// Builds a cursor record from a statement, with an analysis of its own to fetch the ORDER BY
// items. It owns the text, appParams and paramDescs. The keyset is borrowed, so the Keys object
// has to be declared first and outlive it, and appParamDescs is borrowed too and not freed here.
struct Cursor {
  ScrollCursor c{};
  Array<OrderByItem> orderBy;
  Cursor(KeysetObject *ks, const std::string &sql) {
    c.keyset = ks;
    c.sqlText = strdup(sql.c_str());
    Analysis a;
    EXPECT_EQ(a.Run(sql, true), 0);
    const int32_t got = SCR_OrderByGet(a.get(), orderBy.p);  // 15: no ORDER BY
    EXPECT_TRUE(got == 0 || got == 15);
    // The record points into the orderBy member, so both must live equally long; a pointer to a
    // local array would dangle once the constructor returned.
    c.orderBy = orderBy.p;
  }
  ~Cursor() {
    std::free(c.sqlText);
    DatasetDelete(c.appParams);
    std::free(c.paramDescs);
  }
};

// Regenerated text with its blank runs as one blank, none before a comma or at the ends.
std::string Squeezed(const std::string &text) {
  // Blank runs are already reduced to one when a comma arrives, so removing a single blank is
  // enough: "a  , b " becomes "a, b". Blanks next to parentheses stay, which is why the expected
  // texts below spell "( id = ? )" with them.
  std::string out;
  for (char ch : text) {
    if (ch == ' ' && (out.empty() || out.back() == ' ')) continue;
    if (ch == ',' && !out.empty() && out.back() == ' ') out.pop_back();
    out += ch;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A key with sort mark 0 isn't in the ORDER BY yet and is appended in key order; a marked one is
// skipped. With ORDER BY b and keys a (0) and b (1), only a is added, giving "b, a". Without an
// ORDER BY the whole clause is made from the keys.
TEST(KeysetStatements, OrderByIsCompletedByTheUnmatchedKeys) {
  struct Case {
    const char *sql;
    std::vector<std::pair<std::string, uint8_t>> keys;
    // Limit on the ORDER BY items in total, the application's included; 0 means no limit. With 2
    // and one application item only key a fits and b is left out; with 1 nothing is added, and the
    // call still returns 0.
    uint16_t maxOrderBy;
    const char *expected;
  } cases[] = {
      {"SELECT name FROM t ORDER BY name", {{"id", 0}}, 0, "SELECT name FROM t ORDER BY name, id"},
      {"SELECT name FROM t ORDER BY id", {{"id", 1}}, 0, "SELECT name FROM t ORDER BY id"},
      {"SELECT name FROM t", {{"id", 0}}, 0, "SELECT name FROM t ORDER BY id"},
      {"SELECT name FROM t WHERE id > ?", {{"a", 0}, {"b", 0}}, 0, "SELECT name FROM t WHERE id > ? ORDER BY a, b"},
      {"SELECT x FROM t ORDER BY x DESC", {{"a", 0}, {"b", 0}}, 2, "SELECT x FROM t ORDER BY x DESC, a"},
      {"SELECT x FROM t ORDER BY b", {{"a", 0}, {"b", 1}}, 0, "SELECT x FROM t ORDER BY b, a"},
      {"SELECT x FROM t ORDER BY x", {{"a", 0}}, 1, "SELECT x FROM t ORDER BY x"},
  };
  for (const Case &k : cases) {
    Keys keys(k.keys);
    Cursor cur(keys.ks, k.sql);
    cur.c.maxOrderByColumns = k.maxOrderBy;
    ScrollCursor *c = &cur.c;
    Analysis a;
    // The cursor was filled from an analysis of its own; this second one of the same text is what
    // the rewrite changes, while the cursor supplies the keys, the ORDER BY items and the limit.
    ASSERT_EQ(a.Run(k.sql, true), 0);
    ASSERT_EQ(KS_KeyOrderBy(a.get(), c), 0) << k.sql;
    EXPECT_EQ(Squeezed(a.Output()), k.expected) << k.sql;
  }
}

TEST(KeysetStatements, SelectListAndRefetchPredicate) {
  Keys one({{"id", 0}});
  Keys two({{"a", 0}, {"b", 0}});
  // Two tables and an alias: the key has to come out as x.id, where the single-table keysets give
  // the bare column name.
  Keys joined({{"id", 0}}, 2, "x");
  struct Case {
    // Replacing the select list also removes a marker in it, while those in the WHERE clause stay.
    // The refetch predicate has one group per key row, its columns joined by AND and the groups by
    // OR. The application's condition is put in parentheses after it, since an OR inside it would
    // otherwise bind looser than the joining AND and let rows past the keys.
    const KeysetObject *ks;
    const char *sql;
    int32_t n;  // 0: the select list only
    const char *expected;
  } cases[] = {
      {one.ks, "SELECT name, ? FROM t WHERE c > ?", 0, "SELECT id FROM t WHERE c > ?"},
      {two.ks, "SELECT * FROM t", 0, "SELECT a, b FROM t"},
      {joined.ks, "SELECT y.v FROM t x, u y WHERE x.k = y.k", 0, "SELECT x.id FROM t x, u y WHERE x.k = y.k"},
      {two.ks, "SELECT a FROM t", 2, "SELECT a FROM t WHERE ( a = ? AND b = ? OR a = ? AND b = ? )"},
      {one.ks, "SELECT a FROM t WHERE c > ? ORDER BY a", 1, "SELECT a FROM t WHERE ( id = ? ) AND (c > ?) ORDER BY a"},
  };
  for (const Case &k : cases) {
    Analysis a;
    ASSERT_EQ(a.Run(k.sql, true), 0);
    if (k.n == 0) {
      ASSERT_EQ(KS_KeySelectList(a.get(), k.ks), 0) << k.sql;
    } else {
      ASSERT_EQ(KS_KeyRefetchWhere(a.get(), k.ks, k.n), 0) << k.sql;
    }
    EXPECT_EQ(Squeezed(a.Output()), k.expected) << k.sql;
  }
}

TEST(KeysetStatements, RewritesRefuseWithoutKeysOrGroups) {
  // This keyset has a column array with nothing in it, so it tests the empty case apart from the
  // null keyset passed below.
  Keys none({});
  Keys one({{"id", 0}});
  Cursor cur(none.ks, "SELECT a FROM t");
  Analysis a;
  ASSERT_EQ(a.Run("SELECT a FROM t", true), 0);
  EXPECT_EQ(KS_KeySelectList(a.get(), nullptr), 15);
  EXPECT_EQ(KS_KeySelectList(a.get(), none.ks), 15);
  EXPECT_EQ(KS_KeyOrderBy(a.get(), &cur.c), 15);
  EXPECT_EQ(KS_KeyRefetchWhere(a.get(), one.ks, 0), 15);
  EXPECT_EQ(KS_KeyRefetchWhere(nullptr, one.ks, 1), 15);
}

// ---------------------------------------------------------------------------------------
// Parameter rows.

struct Block {
  Dataset *ds = DatasetNew();
  // Types and element sizes are set before the rows are allocated, because DatasetAllocRows gets
  // only the dataset and a row count and has no other source for the cell sizes. All rows count as
  // filled at once; a cell that no setter has touched stands for NULL, which the NULL key test
  // relies on.
  Block(std::vector<std::pair<int32_t, uint32_t>> layout, uint32_t rows) {
    DatasetInit(ds, static_cast<uint16_t>(layout.size()));
    for (size_t i = 0; i < layout.size(); ++i) {
      ds->columns[i].valueType = layout[i].first;
      ds->columns[i].elementSize = DatasetElementSize(layout[i].first, layout[i].second);
    }
    ds->columnCount = static_cast<uint16_t>(layout.size());
    DatasetAllocRows(ds, rows);
    ds->rowsFilled = rows;
  }
  ~Block() { DatasetDelete(ds); }
  // The indicator holds the value's length in bytes, and setting it is what makes the cell count
  // as non-NULL.
  void Int(uint16_t col, uint32_t row, int32_t v) {
    std::memcpy(DatasetCell(ds, col, row), &v, 4);
    ds->columns[col].indicators[row] = 4;
  }
  // The length is in bytes, also for wide text, and no terminator is written. The value must fit
  // the column's element size, as nothing here cuts it off.
  void Text(uint16_t col, uint32_t row, const std::string &v) {
    std::memcpy(DatasetCell(ds, col, row), v.data(), v.size());
    ds->columns[col].indicators[row] = static_cast<int16_t>(v.size());
  }
};

int32_t IntAt(const Dataset *ds, uint16_t col) {
  int32_t v;
  std::memcpy(&v, DatasetCell(ds, col, 0), 4);
  return v;
}
// Reads row 0 only, as built parameter sets have a single row. NULL shows as -1, so test values
// must not use that number; a null dataset gives an empty list.
std::vector<int32_t> Ints(const Dataset *ds) {
  std::vector<int32_t> out;
  for (uint16_t c = 0; ds && c < ds->columnCount; ++c)
    out.push_back(ds->columns[c].indicators[0] == kIndNull ? -1 : IntAt(ds, c));
  return out;
}

// The output is one row with groups times key columns cells. Group g takes key row first + g, held
// at the last usable row: for 2/3/2 the rows are 2, 3, 3. Repeating a key keeps a statement made
// for more groups usable, since a repeated OR group selects no further rows. The values 10 + r and
// 20 + r show both column and row.
TEST(KeysetStatements, LaterGroupsRepeatTheLastKey) {
  Block keys({{CVT_INTEGER, 4}, {CVT_INTEGER, 4}}, 4);
  for (uint32_t r = 0; r < 4; ++r) {
    keys.Int(0, r, static_cast<int32_t>(10 + r));
    keys.Int(1, r, static_cast<int32_t>(20 + r));
  }
  struct Case {
    uint32_t first, groups, rows;
    std::vector<int32_t> expected;
  } cases[] = {
      {2, 3, 2, {12, 22, 13, 23, 13, 23}},  // a batch made for 3 keys over the last 2
      {0, 2, 2, {10, 20, 11, 21}},
      {3, 3, 3, {13, 23, 13, 23, 13, 23}},  // fewer key rows left than asked for
      {1, 2, 1, {11, 21, 11, 21}},
  };
  for (const Case &k : cases) {
    Dataset *out = nullptr;
    ASSERT_EQ(KS_BuildKeyParamRows(keys.ds, k.first, k.groups, k.rows, &out, false, false, false, nullptr, nullptr), 0);
    EXPECT_EQ(out->rowsFilled, 1u);
    EXPECT_EQ(Ints(out), k.expected) << k.first << "/" << k.groups << "/" << k.rows;
    DatasetDelete(out);
  }
}

TEST(KeysetStatements, ParameterWidthsFollowKindTrimAndTerminator) {
  struct Case {
    int32_t kind;
    // n is in characters, the expected width in bytes. Fixed text keeps its column width unless
    // trimmed, and the terminator adds one character: "ab" trimmed and terminated is 3, four wide
    // characters terminated are 10. The SZ and WSZ kinds are sized by the value plus a terminator
    // even without the flag, "abc" giving 4. The length-prefixed kind ignores both flags and stays
    // at 10.
    uint32_t n;
    // Wide and length-prefixed values contain zero bytes, so they're built with an explicit size;
    // a plain literal would end at the first zero.
    std::string value;
    bool terminator, trim;
    uint32_t expected;
  } cases[] = {
      {CVT_CHAR, 10, "ab        ", false, false, 10},
      {CVT_CHAR, 10, "ab        ", true, false, 11},
      {CVT_CHAR, 10, "ab        ", false, true, 2},
      {CVT_CHAR, 10, "ab        ", true, true, 3},
      {CVT_SZ, 10, "abc", false, false, 4},
      {CVT_WSZ, 10, std::string("a\0b\0", 4), false, false, 6},
      {CVT_WCHAR, 4, std::string("x\0 \0 \0 \0", 8), false, true, 2},
      {CVT_WCHAR, 4, std::string("x\0 \0 \0 \0", 8), true, false, 10},
      {CVT_CHAR_LEN16, 8, std::string("\x02\0ab", 4), true, true, 10},
  };
  for (const Case &k : cases) {
    Block keys({{k.kind, k.n}}, 1);
    keys.Text(0, 0, k.value);
    Dataset *out = nullptr;
    ASSERT_EQ(KS_BuildKeyParamRows(keys.ds, 0, 1, 1, &out, k.terminator, k.trim, false, nullptr, nullptr), 0);
    EXPECT_EQ(out->columns[0].valueType, k.kind);
    EXPECT_EQ(out->columns[0].elementSize, k.expected) << k.kind << " " << k.terminator << k.trim;
    // Compares only bytes that both sides have: a trimmed parameter is shorter than the value (2
    // against 10), a terminated one longer (11 against 10).
    const uint32_t shown = std::min<uint32_t>(k.expected, static_cast<uint32_t>(k.value.size()));
    EXPECT_EQ(std::memcmp(DatasetCell(out, 0, 0), k.value.data(), shown), 0);
    DatasetDelete(out);
  }
}

TEST(KeysetStatements, NullKeyColumnsAreDroppedAndLongValuesCopied) {
  Block keys({{CVT_INTEGER, 4}, {CVT_INTEGER, 4}, {CVT_CHAR_PTR, 0}}, 3);
  for (uint32_t r = 0; r < 3; ++r) keys.Int(0, r, static_cast<int32_t>(r));
  keys.Int(1, 0, 7);  // NULL in rows 1 and 2
  auto *text = static_cast<char *>(std::malloc(5));
  std::memcpy(text, "hello", 5);
  // A long column's cell holds a length and a pointer rather than the text, so the structure
  // itself is copied into the cell and the indicator is set separately.
  DatasetLongCell cell{5, text};
  std::memcpy(DatasetCell(keys.ds, 2, 0), &cell, sizeof cell);
  keys.ds->columns[2].indicators[0] = 5;

  // Preset to 9 so that a 0 in the results must have been written by the call.
  uint16_t dropped = 9, map[3] = {9, 9, 9};
  Dataset *out = nullptr;
  // Row 0 alone: nothing NULL, the long value gets a buffer of its own.
  ASSERT_EQ(KS_BuildKeyParamRows(keys.ds, 0, 1, 1, &out, false, false, true, &dropped, map), 0);
  EXPECT_EQ(dropped, 0);
  ASSERT_EQ(out->columnCount, 3);
  DatasetLongCell copied;
  std::memcpy(&copied, DatasetCell(out, 2, 0), sizeof copied);
  // The copy needs its own buffer, because out is deleted while the key rows, and the text they
  // point to, are still in use.
  EXPECT_NE(copied.p, text);
  EXPECT_EQ(copied.len, 5u);
  EXPECT_EQ(std::memcmp(copied.p, "hello", 5), 0);
  DatasetDelete(out);
  // Rows 0 and 1: the second column and the long one (NULL in row 1) go.
  ASSERT_EQ(KS_BuildKeyParamRows(keys.ds, 0, 2, 2, &out, false, false, true, &dropped, map), 0);
  // A column that is NULL in any key row used is dropped from every group, so the groups keep the
  // same shape. The map holds a flag per key column, 1 for dropped, not a running count: two
  // columns go, yet map[2] is 1. The one column left over two groups gives the values 0 and 1.
  EXPECT_EQ(dropped, 2);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[1], 1);
  EXPECT_EQ(map[2], 1);
  EXPECT_EQ(Ints(out), (std::vector<int32_t>{0, 1}));
  DatasetDelete(out);
}

TEST(KeysetStatements, ParameterRowsRefuseBadArguments) {
  Block keys({{CVT_INTEGER, 4}}, 2);
  Block noColumns({}, 2);
  uint16_t dropped, map[1];
  Dataset sentinel{};
  // Starts non-null because a refused call has to clear the pointer, so that a caller can't go on
  // to use or delete what it held before.
  Dataset *out = &sentinel;
  // In order: no key rows, rows without columns, no groups, no key rows asked for, more key rows
  // than groups, dropping asked for without a place for the count, and a first row just past the
  // last of two.
  struct Case {
    const Dataset *rows;
    uint32_t first, groups, count;
    bool drop;
    uint16_t *outDropped;
  } cases[] = {
      {nullptr, 0, 1, 1, false, nullptr}, {noColumns.ds, 0, 1, 1, false, nullptr}, {keys.ds, 0, 0, 0, false, nullptr},
      {keys.ds, 0, 1, 0, false, nullptr}, {keys.ds, 0, 1, 2, false, nullptr},      {keys.ds, 0, 1, 1, true, nullptr},
      {keys.ds, 2, 1, 1, false, nullptr},
  };
  for (const Case &k : cases) {
    EXPECT_EQ(KS_BuildKeyParamRows(k.rows, k.first, k.groups, k.count, &out, false, false, k.drop, k.outDropped,
                                   k.drop ? map : nullptr),
              15);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(KS_BuildKeyParamRows(keys.ds, 0, 1, 1, nullptr, false, false, true, &dropped, map), 15);
}

// ---------------------------------------------------------------------------------------
// Placing generated parameters.

Dataset *IntParams(std::vector<int32_t> values) {
  Block b(std::vector<std::pair<int32_t, uint32_t>>(values.size(), {CVT_INTEGER, 4}), 1);
  for (size_t i = 0; i < values.size(); ++i) b.Int(static_cast<uint16_t>(i), 0, values[i]);
  Dataset *ds = b.ds;
  // The dataset passes to the caller, so the block lets go of it before its destructor runs;
  // otherwise the returned pointer would already be deleted.
  b.ds = nullptr;
  return ds;
}

// The application statement's markers carry 100, 200, ...; the generated ones 1, 2, ...
TEST(KeysetStatements, GeneratedParametersStandAtTheirMarkers) {
  // Each case is rewritten as a keyset statement would be, then the values are placed. In the
  // first, the application has 100, 200 and 300; the key select list removes the marker of 100,
  // the ON clause keeps 200, and the two generated values open the WHERE clause before 300.
  Keys one({{"id", 0}});
  struct Case {
    const char *sql;
    int32_t refetch;   // key groups of the refetch predicate; 0 none
    bool keySelect;    // the select list becomes the keys
    std::vector<int32_t> expected;
  } cases[] = {
      // Markers in the select list, an ON clause and the WHERE.
      {"SELECT a, ? FROM t LEFT OUTER JOIN u ON t.x = u.y AND u.z = ? WHERE t.c = ?", 2, true, {200, 1, 2, 300}},
      {"SELECT a, ? FROM t LEFT OUTER JOIN u ON t.x = u.y AND u.z = ? WHERE t.c = ?", 2, false, {100, 200, 1, 2, 300}},
      {"SELECT a, ? FROM t LEFT OUTER JOIN u ON t.x = u.y AND u.z = ? WHERE t.c = ?", 0, true, {200, 300}},
      // A derived table's markers come before the generated ones, the statement's WHERE after.
      {"SELECT a FROM (SELECT b a, id FROM u WHERE b > ?) t WHERE a < ?", 1, true, {100, 1, 200}},
      {"SELECT a FROM t", 1, false, {1}},
      {"SELECT ?, ? FROM t WHERE a = ?", 0, true, {300}},
  };
  for (const Case &k : cases) {
    // The cursor keeps the application's own statement while text goes on to the rewritten one;
    // placement needs both, since a marker lost with the select list must take its value along.
    Cursor cur(one.ks, k.sql);
    std::vector<int32_t> app;
    // Counts every question mark, so a case must not have one inside a string literal.
    for (const char *p = k.sql; *p; ++p)
      if (*p == '?') app.push_back(static_cast<int32_t>(100 * (app.size() + 1)));
    if (!app.empty()) cur.c.appParams = IntParams(app);
    Analysis a;
    ASSERT_EQ(a.Run(k.sql, true), 0) << k.sql;
    std::string text = k.sql;
    if (k.keySelect) {
      ASSERT_EQ(KS_KeySelectList(a.get(), one.ks), 0);
      text = a.Output();
      // The second rewrite starts from the first one's output, so that text has to be analysed
      // again before the predicate is added.
      ASSERT_EQ(a.Run(text, true), 0);
    }
    std::vector<int32_t> gen;
    if (k.refetch > 0) {
      ASSERT_EQ(KS_KeyRefetchWhere(a.get(), one.ks, k.refetch), 0);
      text = a.Output();
      for (int32_t g = 1; g <= k.refetch; ++g) gen.push_back(g);
    }
    Dataset *out = nullptr;
    ASSERT_EQ(KS_PlaceParams(&cur.c, text.c_str(), gen.empty() ? nullptr : IntParams(gen), &out), 0) << text;
    EXPECT_EQ(Ints(out), k.expected) << text;
    DatasetDelete(out);

    // The descriptions travel the same way: sqlType carries the value.
    KeyParamPlan plan{};
    // Takes only the number of generated parameters, not their values; the resulting plan then
    // orders the descriptions, which must end up in the same order as the values above.
    ASSERT_EQ(KS_PlanParams(&cur.c, text.c_str(), static_cast<uint16_t>(gen.size()), &plan), 0);
    std::vector<ParamDescriptor> appDescs(app.size()), genDescs(gen.size());
    for (size_t i = 0; i < app.size(); ++i) appDescs[i].sqlType = app[i];
    for (size_t i = 0; i < gen.size(); ++i) genDescs[i].sqlType = gen[i];
    // Lent from the vector for this iteration only. The placed array in paramDescs is separate and
    // is freed with the cursor.
    cur.c.appParamDescs = appDescs.data();
    cur.c.appParamDescCount = static_cast<uint16_t>(app.size());
    ASSERT_EQ(KS_PlaceParamDescs(&cur.c, plan, genDescs.data(), static_cast<uint16_t>(gen.size())), 0);
    std::vector<int32_t> types;
    for (uint16_t i = 0; i < cur.c.paramDescCount; ++i) types.push_back(cur.c.paramDescs[i].sqlType);
    EXPECT_EQ(types, k.expected) << text;
  }
}

TEST(KeysetStatements, PlacementRefusesMarkersThatDoNotMatch) {
  Keys one({{"id", 0}});
  Cursor cur(one.ks, "SELECT a FROM t WHERE b = ?");
  cur.c.appParams = IntParams({100});
  Dataset sentinel{};
  Dataset *out = &sentinel;
  // A statement with an application marker more than the cursor's statement has.
  EXPECT_EQ(KS_PlaceParams(&cur.c, "SELECT a FROM t WHERE ( id = ? ) AND (b = ? AND c = ?)", IntParams({1}), &out), 15);
  EXPECT_EQ(out, nullptr);
  // More generated columns than the WHERE clause holds markers.
  EXPECT_EQ(KS_PlaceParams(&cur.c, "SELECT a FROM t WHERE b = ?", IntParams({1, 2}), &out), 15);
  // Application values for another statement.
  DatasetDelete(cur.c.appParams);
  // Two values for a statement with one marker. The earlier dataset was deleted first because the
  // cursor's destructor frees only the one it holds at the end.
  cur.c.appParams = IntParams({100, 200});
  EXPECT_EQ(KS_PlaceParams(&cur.c, "SELECT a FROM t WHERE ( id = ? ) AND (b = ?)", IntParams({1}), &out), 15);
  // Text that doesn't parse gives 68, distinct from the 15 for markers and values that don't
  // match.
  EXPECT_EQ(KS_PlaceParams(&cur.c, "SELECT a FROM", nullptr, &out), 68);
}

}  // namespace
