// Finding key columns through the special-columns, statistics and primary-key catalogs, with
// the connection's cache of what was found.
#include "scrs/key_columns.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scrs/analysis_records.h"
#include "scrs/cursor_library.h"
#include "scrs/elem_array.h"
#include "scrs/identifiers.h"
#include "scrs/keyset_object.h"
#include "scrs/saved_connections.h"
#include "scrs/table_metadata.h"
#include "util/hash_table.h"
#include "util/log.h"
#include "util/md5.h"

namespace {

// Zero-based positions in the catalog results, one less than ODBC's column numbers: COLUMN_NAME is
// column 2 of SQLSpecialColumns and position 1 here.
constexpr uint16_t kSpColName = 1, kSpColType = 2, kSpColSize = 4, kSpColDigits = 6, kSpColPseudo = 7;
constexpr uint16_t kStatOrdinal = 7, kStatColumn = 8;
constexpr uint16_t kPkColumn = 3;
constexpr uint16_t kColumnsType = 4, kColumnsSize = 6, kColumnsDigits = 8;
constexpr int16_t kPseudoColumn = 2;

// The values index kTexts, so the two must keep the same order.
enum class Source { SpecialColumns, Statistics, PrimaryKeys };

struct SourceTexts {
  const char *callFailed;
  const char *fetchFailed;
};

constexpr SourceTexts kTexts[] = {
    {"KS_GetKeyColDescs_SpCols: DRV_DDSpecialColumns failed.",
     "KS_GetKeyColDescs_SpCols: Couldn't fetch column descriptors."},
    {"KS_GetKeyColDescs_Stats: DRV_DDStatistics failed.", "KS_GetKeyColDescs_Stats: Couldn't fetch column descriptors."},
    {"KS_GetKeyColDescs_PKeys: DRV_DDPrimaryKeys failed.",
     "KS_GetKeyColDescs_PKeys: Couldn't fetch column descriptors."},
};

const char *Text(const char *t) { return t ? t : ""; }

void SetName(char (&field)[kColumnNameSize], const std::string &text) {
  // A name longer than the field is cut, and the field is still terminated.
  snprintf(field, sizeof field, "%s", text.c_str());
}

// Runs the source's catalog operation for one table and reads every row.
int32_t SourceRows(ScrollCursor *c, Source source, const TableRef &t, Dataset *rows) {
  CatalogArgs args{};
  // The arguments only point at these strings, so they must live until the catalog call returns.
  // The quotes come off because the catalog is asked for the bare name.
  std::string names[3] = {scs_p_Unquote(Text(t.qualifier), c->quoteChar), scs_p_Unquote(Text(t.owner), c->quoteChar),
                          scs_p_Unquote(Text(t.table), c->quoteChar)};
  // An absent qualifier or owner is passed as null, not as an empty string, which ODBC catalog
  // functions treat as a search for objects that have none.
  args.names[kCatQualifier] = names[0].empty() ? nullptr : names[0].data();
  args.names[kCatOwner] = names[1].empty() ? nullptr : names[1].data();
  args.names[kCatName] = names[2].data();
  const SourceTexts &texts = kTexts[static_cast<int>(source)];
  (void)AgentCall<&AgentOps::DRV_CloseCursor>(c->lower, c->workCursor);
  int32_t rc;
  switch (source) {
    case Source::SpecialColumns:
      args.values[kCatIdentifierType] = 1;  // best row identifier
      args.values[kCatScope] = 0;           // the current row
      args.values[kCatNullable] = 0;        // no nullable columns
      rc = AgentCall<&AgentOps::DRV_DDSpecialColumns>(c->lower, c->workCursor, &args);
      break;
    case Source::Statistics:
      args.values[kCatUnique] = 0;    // unique indexes only
      args.values[kCatAccuracy] = 1;  // ensure
      rc = AgentCall<&AgentOps::DRV_DDStatistics>(c->lower, c->workCursor, &args);
      break;
    default: rc = AgentCall<&AgentOps::DRV_DDPrimaryKeys>(c->lower, c->workCursor, &args); break;
  }
  if (rc != AgentRc::kSuccess) {
    log_printf(LL_ERROR, __FILE__, __LINE__, "%s", texts.callFailed);
    return rc;
  }
  return scs_p_FetchCatalogRows(c, rows, true, texts.fetchFailed);
}

// Returns a reference to the pointer, so callers can create, replace and free the keyset's list
// through it. The keyset must exist.
ElemArray *&KeyList(ScrollCursor *c) { return c->keyset->keyColumns; }

// Asks one catalog about each table not yet marked done, appends the key columns it finds to the
// keyset's list and marks the table. Columns found for earlier tables stay in the list when a
// later table has none, which lets several sources fill it together.
int32_t RunSource(ScrollCursor *c, Source source, const ElemArray *tables, bool *done) {
  if (c->keyset == nullptr) return AgentRc::kGeneral;
  // Only the first source creates the list; later ones add to it.
  if (KeyList(c) == nullptr && (KeyList(c) = elem_array_new(sizeof(ColumnDescriptor))) == nullptr)
    return AgentRc::kNoMemory;
  int32_t remembered = AgentRc::kSuccess;
  bool lastGaveKey = false;
  const bool wide = c->wideText != 0;
  for (int32_t i = 0; tables && i < tables->count; ++i) {
    if (done && done[i]) continue;
    const auto &t = elem_array_get<TableRef>(tables, i);
    Dataset rows{};
    const int32_t rc = SourceRows(c, source, t, &rows);
    if (rc != AgentRc::kSuccess) {
      DatasetFree(&rows);
      return rc;
    }
    // An empty answer does not stop the loop: the remaining tables are still asked, and the code
    // kept here tells the caller to try the next source.
    if (rows.rowsFilled == 0) {
      remembered = kNoKeyColumns;
      DatasetFree(&rows);
      continue;
    }
    lastGaveKey = false;
    for (uint32_t r = 0; r < rows.rowsFilled; ++r) {
      const uint16_t nameColumn =
          source == Source::SpecialColumns ? kSpColName : source == Source::Statistics ? kStatColumn : kPkColumn;
      // A negative indicator marks a null name. ODBC statistics include such a row for the table
      // itself, which belongs to no index.
      if (rows.columns[nameColumn].indicators[r] < 0) continue;
      int32_t e = 0;
      // One unique index is enough to identify a row. With ordinals 1, 2, 1 the first two rows are
      // taken and the third ends the loop. The test waits until a column has been taken, or the
      // first row's own ordinal 1 would end it at once.
      if (source == Source::Statistics && lastGaveKey) {
        int32_t ordinal = 0;
        e = scs_p_ValueInt(&rows, kStatOrdinal, r, &ordinal);
        if (e == 0 && ordinal == 1) break;  // the next unique index begins
      }
      std::string name;
      if (e == 0) e = scs_p_ValueText(&rows, nameColumn, r, wide, &name);
      // Only the special columns deliver these values. For the other sources the type stays 0,
      // which is what KS_CompleteKeyColumns looks for.
      int32_t type = 0, size = 0, digits = 0, pseudo = 0;
      if (e == 0 && source == Source::SpecialColumns) {
        e = scs_p_ValueInt(&rows, kSpColType, r, &type);
        if (e == 0) e = scs_p_ValueInt(&rows, kSpColSize, r, &size);
        if (e == 0) e = scs_p_ValueInt(&rows, kSpColDigits, r, &digits);
        if (e == 0) e = scs_p_ValueInt(&rows, kSpColPseudo, r, &pseudo);
      }
      if (e != 0) {
        DatasetFree(&rows);
        return e;
      }
      if (name.empty()) continue;
      ColumnDescriptor d{};
      // A pseudo-column is known to the server only bare.
      SetName(d.columnName, pseudo == kPseudoColumn ? name : scs_p_Quote(name, c->quoteChar));
      // These names keep the spelling of the table reference, quotes included;
      // KS_CompleteKeyColumns strips them before its lookup.
      SetName(d.tableName, Text(t.table));
      SetName(d.aliasName, Text(t.alias));
      SetName(d.ownerName, Text(t.owner));
      SetName(d.qualifierName, Text(t.qualifier));
      d.sqlType = static_cast<int16_t>(type);
      d.columnSize = size;
      // Digits are kept only for ODBC's SQL_NUMERIC (2) and SQL_DECIMAL (3); other types get 0.
      d.decimalDigits = static_cast<int16_t>(type == 2 || type == 3 ? digits : 0);
      d.kind = ColumnKind::Column;
      if (!elem_array_append(KeyList(c), &d)) {
        DatasetFree(&rows);
        return AgentRc::kNoMemory;
      }
      lastGaveKey = true;
      if (done) done[i] = true;
    }
    DatasetFree(&rows);
  }
  // If table A gave a key and table B after it had no rows, the result is kNoKeyColumns although
  // A's columns are in the list. The done flags then make the next source ask about B alone.
  return lastGaveKey ? remembered : kNoKeyColumns;
}

ElemArray *CopyList(const ElemArray *list) {
  ElemArray *copy = elem_array_new(sizeof(ColumnDescriptor));
  // elem_array_free also nulls the pointer, so a failed copy returns null and not a partial list.
  // A null source gives an empty list.
  if (copy && list && !elem_array_append_all(copy, list)) elem_array_free(&copy, nullptr);
  return copy;
}

}  // namespace

void KS_TablesDigest(const ElemArray *tables, uint8_t out[16]) {
  md5_context ctx;
  md5_init(&ctx);
  // The digest depends on the order and exact spelling of the names; a null name and an empty one
  // count the same.
  for (int32_t i = 0; tables && i < tables->count; ++i) {
    const auto &t = elem_array_get<TableRef>(tables, i);
    // Each name is ended by a NUL, so that "ab" + "c" and "a" + "bc" stay apart.
    for (const char *name : {t.qualifier, t.owner, t.table}) md5_update(&ctx, Text(name), strlen(Text(name)) + 1);
  }
  md5_final(out, &ctx);
}

int32_t KS_GetKeyColDescs_SpCols(ScrollCursor *c, const ElemArray *tables, bool *done) {
  return RunSource(c, Source::SpecialColumns, tables, done);
}
int32_t KS_GetKeyColDescs_Stats(ScrollCursor *c, const ElemArray *tables, bool *done) {
  return RunSource(c, Source::Statistics, tables, done);
}
int32_t KS_GetKeyColDescs_PKeys(ScrollCursor *c, const ElemArray *tables, bool *done) {
  return RunSource(c, Source::PrimaryKeys, tables, done);
}

// Fills in type, size and digits in place for the keys whose type is still 0. An error leaves the
// keys completed before it as they are, and the caller gives up.
int32_t KS_CompleteKeyColumns(ScrollCursor *c) {
  ElemArray *keys = c->keyset ? KeyList(c) : nullptr;
  for (int32_t k = 0; keys && k < keys->count; ++k) {
    auto &key = elem_array_get<ColumnDescriptor>(keys, k);
    if (key.sqlType != 0) continue;
    CatalogArgs args{};
    std::string q = scs_p_Unquote(key.qualifierName, c->quoteChar), o = scs_p_Unquote(key.ownerName, c->quoteChar);
    // The column catalog takes table and column names as search patterns. Unescaped, the
    // underscore in MY_TAB would also match MYXTAB and bring in a second row.
    std::string t = scs_p_ExactPattern(scs_p_Unquote(key.tableName, c->quoteChar));
    std::string col = scs_p_ExactPattern(scs_p_Unquote(key.columnName, c->quoteChar));
    // Without an owner any owner matches, so a table of that name under two owners yields two rows
    // and fails the count check below.
    o = o.empty() ? std::string("%") : scs_p_ExactPattern(o);
    args.names[kCatQualifier] = q.empty() ? nullptr : q.data();
    args.names[kCatOwner] = o.data();
    args.names[kCatName] = t.data();
    args.names[kCatColumn] = col.data();
    (void)AgentCall<&AgentOps::DRV_CloseCursor>(c->lower, c->workCursor);
    int32_t rc = AgentCall<&AgentOps::DRV_DDColumns>(c->lower, c->workCursor, &args);
    if (rc != AgentRc::kSuccess) {
      log_printf(LL_ERROR, __FILE__, __LINE__, "KS_GetKeyColDescs: DRV_DDColumns failed.");
      return rc;
    }
    Dataset rows{};
    // Asking for up to 10 rows and not just one is what makes an ambiguous match visible.
    rc = AgentCall<&AgentOps::DRV_Fetch>(c->lower, c->workCursor, uint16_t{10}, &rows);
    (void)AgentCall<&AgentOps::DRV_CloseCursor>(c->lower, c->workCursor);
    // No data passes this test and is turned down by the row count check, together with several
    // matches.
    if (rc != AgentRc::kSuccess && rc != AgentRc::kNoData) {
      DatasetFree(&rows);
      log_printf(LL_ERROR, __FILE__, __LINE__, "KS_GetKeyColDescs: Couldn't fetch column descriptors.");
      return rc;
    }
    if (rows.rowsFilled != 1) {
      DatasetFree(&rows);
      log_printf(LL_ERROR, __FILE__, __LINE__, "KS_GetKeyColDescs: Too many column descriptors!");
      return AgentRc::kGeneral;
    }
    int32_t type = 0, size = 0, digits = 0;
    rc = scs_p_ValueInt(&rows, kColumnsType, 0, &type);
    if (rc == 0) rc = scs_p_ValueInt(&rows, kColumnsSize, 0, &size);
    if (rc == 0) rc = scs_p_ValueInt(&rows, kColumnsDigits, 0, &digits);
    // The numbers are already copied out, so the rows can go before the result is checked, on both
    // paths.
    DatasetFree(&rows);
    if (rc != 0) return rc;
    key.sqlType = static_cast<int16_t>(type);
    key.columnSize = size;
    key.decimalDigits = static_cast<int16_t>(type == 2 || type == 3 ? digits : 0);
  }
  return AgentRc::kSuccess;
}

// Looks for the tables' key columns in the connection's cache first, then in the special columns,
// the statistics and the primary keys, each asked only about tables still without a key. A result
// enters the cache only when every step succeeded, so a failed search is repeated on the next
// call.
int32_t KS_GetKeyColDescs(ScrollCursor *c, const ElemArray *tables) {
  if (c->keyset == nullptr) return AgentRc::kGeneral;
  c->keyset->tableCount = static_cast<uint8_t>(tables ? tables->count : 0);
  uint8_t digest[16];
  KS_TablesDigest(tables, digest);
  hash_table *cache = scs_p_KeyColumnCache(c->hConnection);
  // The list of an earlier call goes first, as RunSource would otherwise append to it.
  elem_array_free(&KeyList(c), nullptr);
  if (cache) {
    if (const auto *hit = static_cast<const ElemArray *>(hash_lookup(cache, digest))) {
      // The keyset gets its own copy, so freeing or changing its list leaves the cache entry
      // intact.
      KeyList(c) = CopyList(hit);
      return KeyList(c) ? AgentRc::kSuccess : AgentRc::kNoMemory;
    }
  }
  const int32_t n = tables ? tables->count : 0;
  // Bytes and not vector<bool>, which packs its flags into bits and cannot hand out a bool
  // pointer.
  std::vector<uint8_t> doneBytes(static_cast<size_t>(n > 0 ? n : 1), 0);
  bool *done = reinterpret_cast<bool *>(doneBytes.data());
  bool consulted = false;
  int32_t rc = KS_GetKeyColDescs_SpCols(c, tables, done);
  // A driver that lacks the catalog function is treated like one that found nothing.
  if (rc == kNoKeyColumns || rc == AgentRc::kNotCapable) {
    consulted = true;
    rc = KS_GetKeyColDescs_Stats(c, tables, done);
    if (rc == kNoKeyColumns || rc == AgentRc::kNotCapable) {
      rc = KS_GetKeyColDescs_PKeys(c, tables, done);
      // There is no source after this one, so kNoKeyColumns goes back to the caller here.
      if (rc != AgentRc::kSuccess) return rc;
    }
  }
  if (rc != AgentRc::kSuccess) return rc;
  // Needed only when a source without type information was asked; special columns bring their
  // types along.
  if (consulted && (rc = KS_CompleteKeyColumns(c)) != AgentRc::kSuccess) return rc;
  ElemArray *keys = KeyList(c);
  // Cleared before the copy is made, so the cached list starts with clear marks too.
  for (int32_t k = 0; keys && k < keys->count; ++k) elem_array_get<ColumnDescriptor>(keys, k).sortMark = 0;
  if (cache) {
    ElemArray *copy = CopyList(keys);
    if (copy == nullptr) return AgentRc::kNoMemory;
    // Once inserted, the copy belongs to the cache; if that fails it is still owned here and must
    // be freed.
    if (hash_insert(cache, digest, copy) == nullptr) {
      elem_array_free(&copy, nullptr);
      return AgentRc::kNoMemory;
    }
  }
  return AgentRc::kSuccess;
}
