// The scroll state: cursor defaults, the position, row numbers and bookmarks, the data-source
// values the library reads, and the scroll fetch of a statement copy, driven through a layer
// below that serves a result of a known number of rows.
#include "scrs/scroll_state.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The layer below: a result of `rows` rows that it counts at its first fetch (as a static
// result does once it is read), one status block per fetch, and every call it saw.
struct Lower {
  int32_t rows = 25;
  int32_t rowsetSize = 10;  // the engine's own copy of the rowset size
  // With all of these bits set, the data source refuses no orientation by default, so a refusal
  // with 38 comes from the cursor's own state unless a test narrows this mask.
  uint32_t directions = 0xFF;
  std::string dbmsName = "INFORMIX";
  // A non-zero code makes Serve fail with it after noting the start row but before writing any
  // output, so the cursor learns no row count from that call.
  int32_t fetchRc = 0;
  // Start rows exactly as the cursor asked for them, before Serve turns 0 or a negative number
  // into a real row.
  std::vector<int32_t> starts;
  // Which table entry was called, in order: 36 for FetchRowset and 41 for FetchScroll.
  std::vector<int> slots;
  int failures = 0;
};
// The functions in the table find their Lower through this pointer, so it must be set before a
// call that can reach them.
Lower *g_lower = nullptr;

// Answers three values and returns 1 for any other code. That 1 lets a test tell the layer's own
// refusal from one the library makes before asking.
int32_t GetInfo(AgentHandle, InfoCode code, void *out, int32_t size, int16_t *) {
  if (code == 0x22040000u + SQL_FETCH_DIRECTION) {
    std::memcpy(out, &g_lower->directions, 4);
    return 0;
  }
  if (code == 0x22040000u + SQL_SCROLL_CONCURRENCY) {
    const int32_t v = 0x0F;
    std::memcpy(out, &v, 4);
    return 0;
  }
  if (code == 0x21040000u + SQL_DBMS_NAME) {
    // A size of 4 would write INF and a terminator here. The test that gets INFO in four bytes and
    // a length of 8 therefore relies on the library asking with more room than its caller gave.
    std::snprintf(static_cast<char *>(out), static_cast<size_t>(size), "%s", g_lower->dbmsName.c_str());
    return 0;
  }
  return 1;
}

// Both fetch entries end here. A positive start is a row number, 0 asks for the last rowset and a
// negative one counts back from the end. The row count is reported even when the start turns out
// to lie past the end, which is how the cursor learns it from a fetch that returns no rows.
int32_t Serve(RowStatusBlock **block, int32_t start, uint32_t *fetched, int32_t *rowCount) {
  g_lower->starts.push_back(start);
  if (g_lower->fetchRc != 0) return g_lower->fetchRc;
  const int32_t n = g_lower->rows, size = g_lower->rowsetSize;
  *rowCount = n;
  // With 25 rows and a rowset of 10 this gives 16. With 5 rows it would give -4, so it is held at
  // row 1.
  if (start == 0) start = n - size + 1 < 1 ? 1 : n - size + 1;  // the last rowset, found here
  // Row -3 of 25 becomes 25 + 1 - 3 = 23.
  if (start < 0) start = n + 1 + start < 1 ? 1 : n + 1 + start;
  // 86 means past the end. The cursor turns it into 82 and moves to after the last row.
  if (start > n) return 86;
  // From row 21 of 25 with a rowset of 10, row 30 would be needed, so 25 - 21 + 1 = 5 rows are
  // served.
  const int32_t got = start + size - 1 > n ? n - start + 1 : size;
  // The block has room for the full rowset even when fewer rows are served; only the rows served
  // are marked as success below. The block passes to the cursor, and the fixture releases it with
  // scs_FreeRowStatus.
  if (RowStatusBlockNew(block, size) != 0) return 16;
  for (int32_t i = 0; i < got; ++i) (*block)->statuses[i] = kRowSuccess;
  *fetched = static_cast<uint32_t>(got);
  return 0;
}
int32_t FetchRowset(AgentHandle, RowStatusBlock **block, int32_t start, uint32_t *fetched, int32_t *count) {
  g_lower->slots.push_back(36);
  return Serve(block, start, fetched, count);
}
int32_t FetchScroll(AgentHandle, RowStatusBlock **block, int32_t start, uint32_t *fetched, int32_t *count,
                    uint16_t) {
  g_lower->slots.push_back(41);
  return Serve(block, start, fetched, count);
}

// Bindings keep a pointer to this table, so it is a static built once on first use. Entries that
// are not set stay null because the table starts value-initialised.
const AgentOps &LowerTable() {
  static const AgentOps ops = [] {
    AgentOps t{};
    t.DRV_GetInfo = GetInfo;
    t.DRV_FetchRowset = FetchRowset;
    t.DRV_FetchScroll = FetchScroll;
    return t;
  }();
  return ops;
}

// The owner is the pointer given to scs_CursorInitStmt, so a cursor fetched with this callback
// must have a Lower as its owner.
void CountFailure(void *owner) { ++static_cast<Lower *>(owner)->failures; }

class ScrollFetch : public ::testing::Test {
 protected:
  // No connection cursor is passed to take options from, so the static type and the rowset size of
  // 10 are set by hand after the initialisation.
  void SetUp() override {
    g_lower = &lower;
    scs_CursorInitStmt(&cursor, 0xCCCC0001u, 0xBBBB0001u, &binding, &lower, nullptr);
    cursor.cursorType = SCK_Static;
    SetRowsetSize(10);
  }
  // The cursor still holds the status block of its last successful fetch, which has to be freed
  // here.
  void TearDown() override {
    scs_FreeRowStatus(&cursor);
    g_lower = nullptr;
  }
  // The cursor and the layer below each hold a rowset size. Changing only one would make the start
  // rows the cursor works out disagree with the rows Serve delivers.
  void SetRowsetSize(int32_t n) { cursor.rowsetSize = lower.rowsetSize = n; }
  int32_t Fetch(uint16_t orientation, int64_t offset = 0, int32_t lowerScrolls = 0) {
    // A value no fetch produces, so a step can tell a count set to 0 from one left untouched.
    // Bookmark 0 is refused and leaves 12345 in place.
    fetched = 12345;
    return scs_ExtendedFetch(&cursor, orientation, offset, &fetched, lowerScrolls, CountFailure);
  }

  Lower lower;
  AgentBinding binding{kBindingThreadSafe, &LowerTable()};
  ScrollCursor cursor{};
  uint32_t fetched = 0;
};

// One step of a scroll sequence and what it must leave behind. A start of -99 means the layer
// below was not asked.
struct Step {
  uint16_t orientation;
  int64_t offset;
  int32_t rc;
  // The start row as the layer receives it: 0 when the last rowset is wanted and the count is
  // still unknown, and 16 for the same request once 25 rows are known.
  int32_t start;
  uint32_t fetched;
  // The position within the rowset, 1 after each successful step, or one of the markers for before
  // the first and after the last row.
  int32_t fetchPosition;
  // The number, within the whole result, of the rowset's first row. After the second step of the
  // first sequence it is 11 while the position is 1.
  int32_t currentRow;
};
constexpr int32_t kNotAsked = -99;

// The steps run on one cursor with no reset between them, so each expectation depends on the steps
// before it. Inserting or removing a step shifts the ones that follow.
struct Sequence {
  const char *name;
  int32_t rows;
  int32_t rowsetSize;
  std::vector<Step> steps;
};

// The row count is unknown until a fetch reports it, which decides whether the layer is asked at
// all. ABSOLUTE 30 as a first step goes down and comes back as 86; RELATIVE 2 after it is refused
// without a call, since 25 rows are known by then. RELATIVE -5 from after the last row counts from
// 26 and lands on 21.
const Sequence kSequences[] = {
    {"static 25 rows by 10",
     25,
     10,
     {{SQL_FETCH_FIRST, 0, 0, 1, 10, 1, 1},
      {SQL_FETCH_NEXT, 0, 0, 11, 10, 1, 11},
      {SQL_FETCH_NEXT, 0, 0, 21, 5, 1, 21},  // runs past the end: fetched, 5 rows
      {SQL_FETCH_NEXT, 0, 82, kNotAsked, 0, kFetchAfterLast, kFetchAfterLast},
      {SQL_FETCH_PRIOR, 0, 0, 16, 10, 1, 16},  // from after the end: the last rowset
      {SQL_FETCH_ABSOLUTE, -1, 0, 25, 1, 1, 25},
      {SQL_FETCH_ABSOLUTE, -12, 0, 14, 10, 1, 14},
      {SQL_FETCH_ABSOLUTE, -30, 82, kNotAsked, 0, kFetchBeforeFirst, kFetchBeforeFirst}}},
    {"static 5 rows by 10",
     5,
     10,
     {{SQL_FETCH_LAST, 0, 0, 0, 5, 1, 1},  // the count is learnt by this fetch
      {SQL_FETCH_ABSOLUTE, -8, 0, 1, 5, 1, 1},
      {SQL_FETCH_ABSOLUTE, -12, 82, kNotAsked, 0, kFetchBeforeFirst, kFetchBeforeFirst},
      {SQL_FETCH_LAST, 0, 0, 1, 5, 1, 1}}},
    {"relative and absolute before the first row",
     25,
     10,
     {{SQL_FETCH_RELATIVE, -3, 82, kNotAsked, 0, kFetchBeforeFirst, 0},
      {SQL_FETCH_RELATIVE, 3, 0, 3, 10, 1, 3},
      {SQL_FETCH_ABSOLUTE, 0, 82, kNotAsked, 0, kFetchBeforeFirst, kFetchBeforeFirst},
      {SQL_FETCH_NEXT, 0, 0, 1, 10, 1, 1}}},
    {"relative from after the last row",
     25,
     10,
     {{SQL_FETCH_ABSOLUTE, 30, 82, 30, 0, kFetchAfterLast, kFetchAfterLast},  // unknown count: asked
      {SQL_FETCH_RELATIVE, 2, 82, kNotAsked, 0, kFetchAfterLast, kFetchAfterLast},
      {SQL_FETCH_RELATIVE, -5, 0, 21, 5, 1, 21}}},
    {"bookmarks",
     25,
     10,
     {{SQL_FETCH_BOOKMARK, 0, 82, kNotAsked, 12345, kFetchBeforeFirst, 0},
      {SQL_FETCH_BOOKMARK, 7, 0, 7, 10, 1, 7},
      {SQL_FETCH_RELATIVE, -10, 0, 1, 10, 1, 1},  // partly before the start: the first rowset
      {SQL_FETCH_PRIOR, 0, 82, kNotAsked, 0, kFetchBeforeFirst, kFetchBeforeFirst}}},
};

TEST_F(ScrollFetch, SequencesMoveThePositionAsTheStartRowClassesSay) {
  for (const Sequence &seq : kSequences) {
    SCOPED_TRACE(seq.name);
    // Forgets the row count of the previous sequence as well as the position. Otherwise the 25
    // rows of the first sequence would be used to place the first step on the 5-row result.
    scs_ResetPosition(&cursor);
    lower.rows = seq.rows;
    SetRowsetSize(seq.rowsetSize);
    for (size_t i = 0; i < seq.steps.size(); ++i) {
      const Step &s = seq.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      lower.starts.clear();
      EXPECT_EQ(Fetch(s.orientation, s.offset), s.rc);
      if (s.start == kNotAsked) {
        EXPECT_TRUE(lower.starts.empty());
      } else {
        // An assertion that stops the test, because the next line reads the first element.
        ASSERT_EQ(lower.starts.size(), 1u);
        EXPECT_EQ(lower.starts[0], s.start);
      }
      EXPECT_EQ(fetched, s.fetched);
      EXPECT_EQ(cursor.fetchPosition, s.fetchPosition);
      EXPECT_EQ(cursor.currentRow, s.currentRow);
      // A step that fails leaves no status block, even when the step before it had fetched one.
      EXPECT_EQ(cursor.rowStatus != nullptr, s.rc == 0);
    }
  }
}

// Calls the start row calculation directly, with position and count as arguments, so the fixture's
// cursor plays no part. A rowset starting before row 1 but reaching it is partly before: PRIOR
// from row 5 covers -5 to 4. A negative ABSOLUTE is judged by its offset instead: on 5 rows, -8 is
// partly before because 8 fits in the rowset of 10, while -12 is wholly before although rows -6 to
// 3 would reach the result.
TEST_F(ScrollFetch, StartRowClassesOfTheParts) {
  struct Case {
    uint16_t orientation;
    int64_t offset;
    // NEXT steps by the previous size, not the new one: from row 1 with sizes 5 and 10 the start
    // is 11.
    int32_t currentRow, rowCount, rowsetSize, previous;
    // The calculated start before any correction. It stays at -5 for a rowset partly before the
    // result, although the fetch itself then begins at row 1.
    int64_t start;
    StartRowClass cls;
  } const cases[] = {
      {SQL_FETCH_NEXT, 0, 1, -1, 10, 10, 11, StartRowClass::kUnknown},
      {SQL_FETCH_NEXT, 0, 11, 25, 10, 10, 21, StartRowClass::kRunsPastEnd},
      {SQL_FETCH_NEXT, 0, 21, 25, 10, 10, 31, StartRowClass::kAfterLast},
      {SQL_FETCH_NEXT, 0, 1, 25, 5, 10, 11, StartRowClass::kInside},  // steps by the old size
      {SQL_FETCH_FIRST, 0, 21, 25, 10, 10, 1, StartRowClass::kInside},
      {SQL_FETCH_LAST, 0, 0, -1, 10, 10, 0, StartRowClass::kInside},
      {SQL_FETCH_LAST, 0, 0, 25, 10, 10, 16, StartRowClass::kInside},
      {SQL_FETCH_LAST, 0, 0, 5, 10, 10, 1, StartRowClass::kInside},
      {SQL_FETCH_PRIOR, 0, kFetchAfterLast, 25, 10, 10, 16, StartRowClass::kInside},
      {SQL_FETCH_PRIOR, 0, 5, 25, 10, 10, -5, StartRowClass::kPartlyBefore},
      {SQL_FETCH_PRIOR, 0, 1, 25, 10, 10, -9, StartRowClass::kBeforeFirst},
      {SQL_FETCH_ABSOLUTE, 0, 1, 25, 10, 10, 0, StartRowClass::kBeforeFirst},
      {SQL_FETCH_ABSOLUTE, 3, 0, -1, 10, 10, 3, StartRowClass::kUnknown},
      {SQL_FETCH_ABSOLUTE, -3, 0, -1, 10, 10, -3, StartRowClass::kUnknown},
      {SQL_FETCH_ABSOLUTE, -1, 1, 25, 10, 10, 25, StartRowClass::kRunsPastEnd},
      {SQL_FETCH_ABSOLUTE, -12, 1, 25, 10, 10, 14, StartRowClass::kInside},
      {SQL_FETCH_ABSOLUTE, -30, 1, 25, 10, 10, -4, StartRowClass::kBeforeFirst},
      {SQL_FETCH_ABSOLUTE, -8, 1, 5, 10, 10, -2, StartRowClass::kPartlyBefore},
      {SQL_FETCH_ABSOLUTE, -12, 1, 5, 10, 10, -6, StartRowClass::kBeforeFirst},
      {SQL_FETCH_RELATIVE, 3, 0, -1, 10, 10, 3, StartRowClass::kUnknown},
      {SQL_FETCH_RELATIVE, -2, 11, 25, 10, 10, 9, StartRowClass::kInside},
      {kFetchResume, 0, 11, 25, 10, 10, 0, StartRowClass::kUnknown},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation) + " offset " + std::to_string(c.offset) +
                 " current " + std::to_string(c.currentRow) + " count " + std::to_string(c.rowCount));
    // No case expects this value, so a start that was not written would show, also for
    // kFetchResume, which must give 0.
    int64_t start = -777;
    EXPECT_EQ(scs_p_StartRow(c.orientation, c.offset, c.currentRow, c.rowCount, c.rowsetSize, c.previous, &start),
              c.cls);
    EXPECT_EQ(start, c.start);
  }
}

TEST_F(ScrollFetch, OrientationsTheCursorOrTheDataSourceRefuse) {
  // A static cursor that does not know where it is takes only absolute positions.
  cursor.currentRow = -1;
  // Position 1 with row -1 is the state a dynamic fetch leaves: inside a rowset, but with no row
  // number. PRIOR, RELATIVE and NEXT need that number; FIRST does not.
  cursor.fetchPosition = 1;
  EXPECT_EQ(Fetch(SQL_FETCH_PRIOR), 38);
  EXPECT_EQ(Fetch(SQL_FETCH_RELATIVE, 1), 38);
  EXPECT_EQ(Fetch(SQL_FETCH_NEXT), 38);
  EXPECT_EQ(Fetch(SQL_FETCH_FIRST), 0);
  // The data source's directions are read once, and orientations outside them are refused.
  scs_ResetPosition(&cursor);
  lower.directions = SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST;
  EXPECT_EQ(Fetch(SQL_FETCH_LAST), 0) << "read before: the first read is kept";
  // Zero stands for directions not read yet, so the next fetch asks the data source again and sees
  // the narrowed mask.
  cursor.fetchDirections = 0;
  EXPECT_EQ(Fetch(SQL_FETCH_LAST), 38);
  EXPECT_EQ(Fetch(SQL_FETCH_FIRST), 0);
  EXPECT_EQ(Fetch(9), 38);
  // A failed read leaves no direction at all.
  cursor.fetchDirections = 0;
  // Without a layer the directions cannot be read, so even NEXT is refused. The field stays 0,
  // which leaves a later fetch free to try the read again.
  cursor.lower = nullptr;
  EXPECT_EQ(Fetch(SQL_FETCH_NEXT), 38);
  EXPECT_EQ(cursor.fetchDirections, 0u);
}

// FIRST is refused before the layer is called, so the recorded starts hold only the two NEXT
// fetches, at rows 1 and 2.
TEST_F(ScrollFetch, ForwardOnlyCursorsStepByTheRowsetThroughSlot36) {
  cursor.cursorType = SCK_ForwardOnly;
  SetRowsetSize(1);
  EXPECT_EQ(Fetch(SQL_FETCH_FIRST), 38);
  EXPECT_EQ(Fetch(SQL_FETCH_NEXT), 0);
  EXPECT_EQ(Fetch(SQL_FETCH_NEXT), 0);
  EXPECT_EQ(lower.starts, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(lower.slots, (std::vector<int>{36, 36}));
  EXPECT_EQ(cursor.currentRow, 2);
}

TEST_F(ScrollFetch, AChangedRowsetSizeStepsByTheOldSizeOnce) {
  ASSERT_EQ(Fetch(SQL_FETCH_FIRST), 0);
  // What the statement options do when the application sets a new rowset size.
  cursor.previousRowsetSize = cursor.rowsetSize;
  // The flag tells the next fetch to step by previousRowsetSize, which has to be saved before the
  // new size overwrites the old one. The first NEXT goes from 1 to 1 + 10 = 11 and the second to
  // 11 + 5 = 16. Were the flag still set, the second would land on 21.
  cursor.flags |= SCF_RowsetSizeChanged;
  SetRowsetSize(5);
  EXPECT_EQ(Fetch(SQL_FETCH_NEXT), 0);
  EXPECT_EQ(fetched, 5u);
  EXPECT_EQ(cursor.currentRow, 11);
  EXPECT_FALSE(cursor.flags & SCF_RowsetSizeChanged);
  EXPECT_EQ(Fetch(SQL_FETCH_NEXT), 0);
  EXPECT_EQ(cursor.currentRow, 16);
}

TEST_F(ScrollFetch, DynamicAndMixedCursorsScrollThroughSlot41WithoutAPosition) {
  for (int mixed = 0; mixed < 2; ++mixed) {
    SCOPED_TRACE(mixed ? "mixed" : "dynamic");
    scs_ResetPosition(&cursor);
    cursor.cursorType = mixed ? SCK_Keyset : SCK_Dynamic;
    // A keyset size above zero makes the keyset cursor the mixed case. The row number test further
    // down uses a keyset cursor without setting a size and does get bookmarks.
    cursor.keysetSize = mixed ? 50 : 0;
    lower.slots.clear();
    // These three orientations need row numbers, so they are refused although the data source
    // offers them. Only the NEXT that follows shows up among the recorded slots.
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 3, 1), 38);
    EXPECT_EQ(Fetch(SQL_FETCH_BOOKMARK, 3, 1), 38);
    EXPECT_EQ(Fetch(SQL_FETCH_RELATIVE, 3, 1), 38);
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0, 1), 0);
    EXPECT_EQ(lower.slots, std::vector<int>{41});
    EXPECT_EQ(cursor.currentRow, -1);
    EXPECT_EQ(cursor.fetchPosition, 1);
    // Without a row number the cursor has no bookmarks and no row numbers.
    uint64_t bookmark = 9;
    // The two calls report the missing row number differently: the bookmark fails with 43, while
    // the row number succeeds with 0. Both overwrite the 9 put there beforehand.
    EXPECT_EQ(scs_GetBookmark(&cursor, 0, &bookmark), 43);
    EXPECT_EQ(bookmark, 0u);
    int32_t number = 9;
    EXPECT_EQ(scs_GetRowNumber(&cursor, 0, &number), 0);
    EXPECT_EQ(number, 0);
  }
}

TEST_F(ScrollFetch, TheLayerBelowsFailuresAndItsEndsOfTheResult) {
  ASSERT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 4), 0);
  // An ordinary code such as 15 reaches the caller unchanged and leaves the position alone. The
  // codes 85 and 86 are ends of the result: both become 82, and they move the cursor before the
  // first or after the last row.
  lower.fetchRc = 15;
  EXPECT_EQ(Fetch(SQL_FETCH_NEXT), 15);
  EXPECT_EQ(cursor.fetchPosition, 1) << "a failed fetch leaves the position";
  EXPECT_EQ(cursor.currentRow, 4);
  lower.fetchRc = 85;
  EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 4), 82);
  EXPECT_EQ(cursor.fetchPosition, kFetchBeforeFirst);
  EXPECT_EQ(fetched, 0u);
  lower.fetchRc = 86;
  EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 4), 82);
  EXPECT_EQ(cursor.fetchPosition, kFetchAfterLast);
  // One call for each code the layer returned: 15, 85 and 86 all count, including the two that
  // become 82.
  EXPECT_EQ(lower.failures, 3);
  // A start row no 32-bit row count reaches lies after the end, unasked.
  lower.fetchRc = 0;
  lower.starts.clear();
  scs_ResetPosition(&cursor);
  // The start row has to be checked in 64 bits. Cut down to 32 bits this one would turn negative
  // and be taken as a row counted from the end.
  EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, int64_t{INT32_MAX} + 5), 82);
  EXPECT_TRUE(lower.starts.empty());
  // Until the cursor library installs its engines the scroll slots of a table are empty.
  AgentOps empty{};
  empty.DRV_GetInfo = GetInfo;
  const AgentBinding agent{kBindingThreadSafe, &empty};
  cursor.lower = &agent;
  EXPECT_EQ(Fetch(SQL_FETCH_FIRST), 43);
  EXPECT_EQ(Fetch(SQL_FETCH_FIRST, 0, 1), 43);
  // The two empty slots add one failure each to the earlier three. The start row refused without
  // asking the layer adds none.
  EXPECT_EQ(lower.failures, 5);
}

TEST_F(ScrollFetch, AnEngineThatPlacesTheRowsetItselfLeavesTheRowOfItsFirstRow) {
  // The row count is learnt by the fetch: the last rowset starts at row 16, and row -3 from
  // the end is row 23.
  EXPECT_EQ(Fetch(SQL_FETCH_LAST), 0);
  EXPECT_EQ(cursor.currentRow, 16);
  // Drops the row count just learnt. With 25 rows known, the cursor could work out row 23 itself
  // and would not pass -3 down.
  scs_ResetPosition(&cursor);
  EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, -3), 0);
  EXPECT_EQ(lower.starts.back(), -3);
  EXPECT_EQ(cursor.currentRow, 23);
  EXPECT_EQ(Fetch(SQL_FETCH_PRIOR), 0) << "the position is known again";
  // PRIOR steps back from the row worked out after the fetch: 23 - 10 = 13.
  EXPECT_EQ(lower.starts.back(), 13);
}

TEST(ScrollState, CursorDefaultsAndTheStatementCopy) {
  ScrollCursor conn{};
  conn.keysetWindowState = 77;  // not a field the initialisation owns
  scs_CursorInit(&conn, 0, 0, nullptr, nullptr);
  EXPECT_EQ(conn.rowsetSize, 1);
  EXPECT_EQ(conn.rowCount, -1);
  EXPECT_EQ(conn.cursorType, SCK_ForwardOnly);
  EXPECT_EQ(conn.concurrency, SQL_CONCUR_READ_ONLY);
  EXPECT_EQ(conn.retrieveData, SQL_RD_ON);
  EXPECT_EQ(conn.valueColumnSource, 1);
  EXPECT_EQ(conn.fetchPosition, kFetchBeforeFirst);
  EXPECT_EQ(conn.currentRow, 0);
  EXPECT_EQ(conn.keysetWindowState, 77);
  // The rowset size, cursor type, concurrency and retrieve-data option all move away from the
  // defaults checked above, so a statement that was merely given defaults would fail the
  // comparisons below.
  conn.rowsetSize = 10;
  conn.keysetSize = 40;
  conn.cursorType = SCK_Static;
  conn.concurrency = SQL_CONCUR_VALUES;
  conn.simulateCursor = 1;
  conn.useBookmarks = 1;
  conn.retrieveData = SQL_RD_OFF;
  conn.baseColumnInfo = 1;

  int owner = 0;
  const AgentBinding binding{kBindingThreadSafe, &LowerTable()};
  ScrollCursor stmt{};
  // A leftover value that the initialisation must clear, so that the statement reads the
  // directions of its own data source.
  stmt.fetchDirections = 3;
  scs_CursorInitStmt(&stmt, 0xCCCC0002u, 0xBBBB0001u, &binding, &owner, &conn);
  EXPECT_EQ(stmt.rowsetSize, 10);
  EXPECT_EQ(stmt.keysetSize, 40);
  EXPECT_EQ(stmt.cursorType, SCK_Static);
  EXPECT_EQ(stmt.concurrency, SQL_CONCUR_VALUES);
  EXPECT_EQ(stmt.simulateCursor, 1);
  EXPECT_EQ(stmt.useBookmarks, 1);
  EXPECT_EQ(stmt.retrieveData, SQL_RD_OFF);
  EXPECT_EQ(stmt.baseColumnInfo, 0) << "not one of the seven";
  EXPECT_EQ(stmt.rowCount, -1);
  EXPECT_EQ(stmt.fetchPosition, kFetchBeforeFirst);
  EXPECT_EQ(stmt.fetchDirections, 0u);
  EXPECT_EQ(stmt.hCursor, 0xCCCC0002u);
  EXPECT_EQ(stmt.hConnection, 0xBBBB0001u);
  // The cursor keeps the binding's address, so the binding must live as long as the cursor is
  // used.
  EXPECT_EQ(stmt.lower, &binding);
  EXPECT_EQ(stmt.owner, &owner);
}

// With a known count of 3, positions 5 and -1 are refused with 39 and change nothing, while 3 is
// accepted. An ordinary position and kFetchAppPositioned leave the current row alone;
// kFetchAfterLast moves it too.
TEST(ScrollState, FetchPositions) {
  ScrollCursor c{};
  scs_CursorInit(&c, 0, 0, nullptr, nullptr);
  c.rowCount = 3;
  c.currentRow = 2;
  EXPECT_EQ(scs_SetFetchPosition(&c, 5), 39);
  EXPECT_EQ(scs_SetFetchPosition(&c, -1), 39);
  EXPECT_EQ(c.fetchPosition, kFetchBeforeFirst);
  EXPECT_EQ(scs_SetFetchPosition(&c, 3), 0);
  EXPECT_EQ(c.fetchPosition, 3);
  EXPECT_EQ(c.currentRow, 2);
  // With the count unknown there is no upper limit to check against, so the 5 refused above is now
  // accepted.
  c.rowCount = -1;
  EXPECT_EQ(scs_SetFetchPosition(&c, 5), 0);
  EXPECT_EQ(c.fetchPosition, 5);
  EXPECT_EQ(scs_SetFetchPosition(&c, kFetchAppPositioned), 0);
  EXPECT_EQ(c.fetchPosition, kFetchAppPositioned);
  EXPECT_EQ(c.currentRow, 2);
  EXPECT_EQ(scs_SetFetchPosition(&c, kFetchAfterLast), 0);
  EXPECT_EQ(c.currentRow, kFetchAfterLast);
  c.rowCount = 9;
  scs_ResetPosition(&c);
  EXPECT_EQ(c.rowCount, -1);
  EXPECT_EQ(c.fetchPosition, kFetchBeforeFirst);
  EXPECT_EQ(c.currentRow, 0);
}

// The bookmark and row number calls take a row index from 0, whereas the status calls count rows
// from 1. Index 2 therefore meets the error set on status row 3, and index 9 from current row 21
// gives bookmark 30.
TEST(ScrollState, RowNumbersAndBookmarksOfTheCurrentRowset) {
  ScrollCursor c{};
  scs_CursorInit(&c, 0, 0, nullptr, nullptr);
  c.cursorType = SCK_Static;
  c.rowsetSize = 10;
  uint64_t bookmark = 9;
  int32_t number = 9;
  EXPECT_EQ(scs_GetBookmark(&c, 0, &bookmark), 64) << "before the first row";
  EXPECT_EQ(bookmark, 0u);
  // Valid indexes for a rowset of 10 run from 0 to 9.
  EXPECT_EQ(scs_GetBookmark(&c, 10, &bookmark), 21);
  EXPECT_EQ(scs_GetBookmark(&c, 0, nullptr), 21);
  EXPECT_EQ(scs_GetRowNumber(&c, 0, nullptr), 21);
  ASSERT_EQ(RowStatusBlockNew(&c.rowStatus, 10), 0);
  for (int32_t r = 1; r <= 10; ++r) scs_SetRowStatus(c.rowStatus, r, kRowSuccess);
  scs_SetRowStatus(c.rowStatus, 3, kRowError);
  scs_SetRowStatus(c.rowStatus, 11, kRowError);  // outside the block: ignored
  scs_SetRowStatus(nullptr, 1, kRowError);
  c.currentRow = 21;
  c.fetchPosition = 1;
  EXPECT_EQ(scs_GetRowNumber(&c, 1, &number), 0);
  EXPECT_EQ(number, 22);
  EXPECT_EQ(scs_GetRowNumber(&c, 2, &number), 41) << "the row's status is an error";
  EXPECT_EQ(scs_GetBookmark(&c, 9, &bookmark), 0);
  EXPECT_EQ(bookmark, 30u);
  c.cursorType = SCK_Keyset;  // a whole-result keyset numbers its rows too
  EXPECT_EQ(scs_GetBookmark(&c, 0, &bookmark), 0);
  EXPECT_EQ(bookmark, 21u);
  // The current row is still 21, so it is the cursor type alone that now takes away the bookmark
  // and makes the row number 0.
  c.cursorType = SCK_ForwardOnly;
  EXPECT_EQ(scs_GetBookmark(&c, 0, &bookmark), 43);
  EXPECT_EQ(scs_GetRowNumber(&c, 0, &number), 0);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(scs_GetRowStatus(c.rowStatus, 1), kRowSuccess);
  // A row outside the block, or a missing block, reads as an error, so a caller cannot mistake it
  // for a fetched row.
  EXPECT_EQ(scs_GetRowStatus(c.rowStatus, 0), kRowError);
  EXPECT_EQ(scs_GetRowStatus(c.rowStatus, 11), kRowError);
  EXPECT_EQ(scs_GetRowStatus(nullptr, 1), kRowError);
  scs_FreeRowStatus(&c);
  EXPECT_EQ(c.rowStatus, nullptr);
}

TEST(ScrollState, DataSourceValuesThroughTheLayerBelow) {
  Lower lower;
  g_lower = &lower;
  const AgentBinding binding{kBindingThreadSafe, &LowerTable()};
  char text[16];
  // The filler shows how far the library writes: the fifth byte must still be x after a copy into
  // four bytes.
  std::memset(text, 'x', sizeof text);
  int32_t length = 0;
  EXPECT_EQ(scs_GetInfoValue(&binding, 1, SQL_DBMS_NAME, text, 4, &length), 19);
  EXPECT_EQ(std::string(text, 5), "INFOx") << "four bytes, no terminator";
  EXPECT_EQ(length, 8);
  EXPECT_EQ(scs_GetInfoValue(&binding, 1, SQL_DBMS_NAME, text, sizeof text, &length), 0);
  EXPECT_STREQ(text, "INFORMIX");
  EXPECT_EQ(length, 8);
  int32_t value = 0;
  // An integer value needs all four bytes; unlike text, it is refused rather than cut short.
  EXPECT_EQ(scs_GetInfoValue(&binding, 1, SQL_SCROLL_CONCURRENCY, &value, 2, &length), 21);
  EXPECT_EQ(scs_GetInfoValue(&binding, 1, SQL_SCROLL_CONCURRENCY, &value, 4, &length), 0);
  EXPECT_EQ(value, 0x0F);
  EXPECT_EQ(length, 4);
  // 27 is the library's own refusal. Had the layer been asked, it would have returned 1, as it
  // does for the user name below.
  EXPECT_EQ(scs_GetInfoValue(&binding, 1, SQL_NULL_COLLATION, &value, 4, &length), 27);
  EXPECT_EQ(scs_GetInfoValue(&binding, 1, SQL_USER_NAME, text, sizeof text, &length), 1) << "the layer's code";
  g_lower = nullptr;
}

}  // namespace
