// Tables, columns, the select list and the ORDER BY of an analysed SELECT, learnt through the
// catalog operations on the cursor's work cursor.
#include "scrs/table_metadata.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "scrs/cursor_library.h"
#include "scrs/elem_array.h"
#include "scrs/identifiers.h"
#include "scrs/keyset_object.h"
#include "scrs/prepare_analysis.h"
#include "scrs/sql_analysis.h"
#include "util/log.h"
#include "util/textconv.h"

namespace {

// Resolves the tables, select-list columns and ORDER BY items of an analysed SELECT against the
// driver's catalog, and stores the results in the cursor's arrays. Catalog calls share one work
// cursor, so their rows are read into a dataset before the next call. Table names are replaced by
// the quoted catalog spelling first; column lookup, select-list completion and key matching then
// compare names in that form. ORDER BY items must be fetched before they are matched with the
// keyset's key columns. Most functions return 0 or an error code and leave cleanup of the cursor's
// own arrays to the caller.
constexpr size_t kNameMax = kColumnNameSize - 1;  // 508 bytes

// Columns of the catalog results read here.
constexpr uint16_t kTablesQualifier = 0, kTablesOwner = 1, kTablesName = 2;
// Positions are 0-based, so the type at 4 is the fifth column of the result.
constexpr uint16_t kColumnsName = 3, kColumnsType = 4, kColumnsSize = 6, kColumnsDigits = 8;

bool Wide(const ScrollCursor *c) { return c->wideText != 0; }

// Cuts at 508 bytes so that the terminator fits; the field is terminated even for empty text.
void SetName(char (&field)[kColumnNameSize], std::string_view text) {
  const size_t n = std::min(text.size(), kNameMax);
  memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Steps back while the first byte to be dropped is a UTF-8 continuation byte, so a character is
// removed whole. With the bytes 61 C3 A9 and max 2, text[2] is A9, the cut moves to 1, and 61
// alone remains.
std::string CutUtf8(std::string text, size_t max) {
  if (text.size() <= max) return text;
  size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

// A failed conversion gives an empty string. The cut is made after conversion because the limit
// counts UTF-8 bytes, not the UTF-16 units passed in.
std::string WideText(const SQLWCHAR *p, size_t units) {
  char *u = wide_to_utf8_dup_n(p, static_cast<int64_t>(units));
  std::string out = u ? u : "";
  free(u);
  return CutUtf8(out, kNameMax);
}

// Bytes are kept as they are unless the cursor works with wide text, when they are converted from
// ANSI to UTF-8.
std::string NarrowText(const char *p, size_t n, bool wideText) {
  n = std::min(n, kNameMax);
  std::string raw(p, n);
  if (!wideText) return raw;
  // Leaves three UTF-8 bytes for each input byte plus the terminator: 508 bytes get a buffer of
  // 1525. The string is then shortened to what was written.
  std::string out(raw.size() * 3 + 1, '\0');
  ansi_to_utf8_buf(out.data(), raw.c_str(), static_cast<int64_t>(out.size()));
  out.resize(strlen(out.c_str()));
  return CutUtf8(out, kNameMax);
}

// Copies the bytes instead of casting the pointer, since a value inside a cell need not be aligned
// for its type.
template <class T>
T Load(const uint8_t *p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

// A name unquoted and folded by the case rules (a quoted one by the quoted-identifier case).
std::string Folded(const ScrollCursor *c, const char *name) {
  char buffer[kColumnNameSize];
  snprintf(buffer, sizeof buffer, "%s", name ? name : "");
  scs_p_NormaliseIdentifier(buffer, sizeof buffer, Wide(c), c->quoteChar, c->quotedIdentifierCase,
                            c->identifierCase, false);
  return buffer;
}

// The copy comes from strdup, so it can replace table names that are released with free; null
// means no memory.
char *Own(const std::string &text) { return strdup(text.c_str()); }

// Runs a catalog operation on the work cursor and reads its first block of 10 rows, or every
// row, into rows.
template <auto Slot>
int32_t CatalogRows(ScrollCursor *c, const CatalogArgs *args, Dataset *rows, bool all, const char *callFailed,
                    const char *fetchFailed, const char *subject = nullptr) {
  (void)AgentCall<&AgentOps::DRV_CloseCursor>(c->lower, c->workCursor);
  // The close just before drops a result that an earlier failed fetch may have left open on the
  // shared work cursor.
  int32_t rc = AgentCall<Slot>(c->lower, c->workCursor, args);
  if (rc != AgentRc::kSuccess) {
    // With a subject, callFailed is used as a format and must hold one %s for it; without one it
    // is printed as plain text.
    if (subject) log_printf(LL_ERROR, __FILE__, __LINE__, callFailed, subject);
    else log_printf(LL_ERROR, __FILE__, __LINE__, "%s", callFailed);
    return rc;
  }
  return scs_p_FetchCatalogRows(c, rows, all, fetchFailed);
}

// The pointers in args.names lead into the strings in keep, so the object must outlive the catalog
// call and must not be copied or moved after Set, because a short string keeps its characters
// inside itself.
struct OwnedArgs {
  CatalogArgs args{};
  std::string keep[kCatalogMaxNames];
  void Set(size_t i, const std::string &text, bool nullWhenEmpty = false) {
    keep[i] = text;
    args.names[i] = nullWhenEmpty && text.empty() ? nullptr : keep[i].data();
  }
};

bool Empty(const char *t) { return t == nullptr || t[0] == '\0'; }

}  // namespace

// Reads blocks of 10 until one comes back short: 23 rows arrive as 10, 10 and 3, while 20 rows
// need a third, empty fetch. Without all, the first block is enough. On failure the rows gathered
// so far stay in rows, and the caller frees them.
int32_t scs_p_FetchCatalogRows(ScrollCursor *c, Dataset *rows, bool all, const char *fetchFailed) {
  for (;;) {
    Dataset block{};
    const int32_t rc = AgentCall<&AgentOps::DRV_Fetch>(c->lower, c->workCursor, uint16_t{10}, &block);
    if (rc != AgentRc::kSuccess && rc != AgentRc::kNoData) {
      DatasetFree(&block);
      log_printf(LL_ERROR, __FILE__, __LINE__, "%s", fetchFailed);
      return rc;
    }
    const uint32_t got = rc == AgentRc::kNoData ? 0 : block.rowsFilled;
    // The first block is taken over by struct assignment, even with no rows, so its buffers now
    // belong to rows and block must not be freed. Later blocks are appended as copies and then
    // freed.
    if (rows->columnCount == 0) {
      DatasetFree(rows);
      *rows = block;
    } else {
      const int32_t joined = got > 0 ? DatasetAppend(rows, &block) : AgentRc::kSuccess;
      DatasetFree(&block);
      if (joined != AgentRc::kSuccess) return AgentRc::kNoMemory;
    }
    if (!all || got < 10) break;
  }
  (void)AgentCall<&AgentOps::DRV_CloseCursor>(c->lower, c->workCursor);
  return AgentRc::kSuccess;
}

// Turns a text cell of the supported storage forms into a trimmed string in the cursor's encoding.
// A wrong column or row index, or a value type not listed, gives kGeneral.
int32_t scs_p_ValueText(const Dataset *rows, uint16_t column, uint32_t row, bool wideText, std::string *out) {
  if (rows == nullptr || column >= rows->columnCount || row >= rows->rowsFilled) return AgentRc::kGeneral;
  const DatasetColumn &col = rows->columns[column];
  out->clear();
  // A negative indicator marks a null value; it reads as empty text and counts as success.
  if (col.indicators[row] < 0) return AgentRc::kSuccess;
  const uint8_t *p = DatasetCell(rows, column, row);
  const auto *text = reinterpret_cast<const char *>(p);
  switch (col.valueType) {
    case CVT_CHAR: *out = NarrowText(text, col.elementSize, wideText); break;
    case CVT_SZ: *out = NarrowText(text, strnlen(text, col.elementSize), wideText); break;
    // The first byte is the length and the text follows it. It is bounded by what the cell can
    // hold: with an element size of 21, a length of 5 gives 5 bytes, and a length of 200 gives 20.
    case CVT_CHAR_LEN8: *out = NarrowText(text + 1, std::min<size_t>(p[0], col.elementSize - 1), wideText); break;
    case CVT_CHAR_LEN16:
      *out = NarrowText(text + 2, std::min<size_t>(Load<uint16_t>(p), col.elementSize - 2), wideText);
      break;
    case CVT_CHAR_LEN32:
      *out = NarrowText(text + 4, std::min<size_t>(Load<uint32_t>(p), col.elementSize - 4), wideText);
      break;
    case CVT_CHAR_PTR: {
      const auto cell = Load<DatasetLongCell>(p);
      *out = cell.p ? NarrowText(static_cast<const char *>(cell.p), cell.len, wideText) : "";
      break;
    }
    // The element size is in bytes and a wide unit takes two, so the count is halved.
    case CVT_WCHAR: *out = WideText(reinterpret_cast<const SQLWCHAR *>(p), col.elementSize / 2); break;
    case CVT_WSZ: {
      const auto *w = reinterpret_cast<const SQLWCHAR *>(p);
      size_t n = 0;
      while (n < col.elementSize / 2 && w[n] != 0) ++n;
      *out = WideText(w, n);
      break;
    }
    case CVT_WCHAR_PTR: {
      const auto cell = Load<DatasetLongCell>(p);
      *out = cell.p ? WideText(static_cast<const SQLWCHAR *>(cell.p), std::min<size_t>(cell.len, kNameMax)) : "";
      break;
    }
    // The length prefix counts units, while the space behind it is (elementSize - 4) / 2 units;
    // the smallest of these and kNameMax is converted.
    case CVT_WCHAR_LEN32:
      *out = WideText(reinterpret_cast<const SQLWCHAR *>(p + 4),
                      std::min<size_t>({size_t{Load<uint32_t>(p)}, size_t{(col.elementSize - 4) / 2}, kNameMax}));
      break;
    default: return AgentRc::kGeneral;
  }
  // Fixed-width text comes padded.
  while (!out->empty() && out->back() == ' ') out->pop_back();
  return AgentRc::kSuccess;
}

// Reads the integer forms up to 32 bits, widened to int32_t by the sign of the stored type. A null
// value gives 0 with success, so callers can't tell it from a stored 0.
int32_t scs_p_ValueInt(const Dataset *rows, uint16_t column, uint32_t row, int32_t *out) {
  if (rows == nullptr || column >= rows->columnCount || row >= rows->rowsFilled) return AgentRc::kGeneral;
  const DatasetColumn &col = rows->columns[column];
  *out = 0;
  if (col.indicators[row] < 0) return AgentRc::kSuccess;
  const uint8_t *p = DatasetCell(rows, column, row);
  switch (col.valueType) {
    case CVT_TINYINT: *out = static_cast<int8_t>(p[0]); break;
    case CVT_UTINYINT: *out = p[0]; break;
    case CVT_SMALLINT: *out = Load<int16_t>(p); break;
    case CVT_USMALLINT: *out = Load<uint16_t>(p); break;
    case CVT_INTEGER: *out = Load<int32_t>(p); break;
    case CVT_UINTEGER: *out = static_cast<int32_t>(Load<uint32_t>(p)); break;
    default: return AgentRc::kGeneral;
  }
  return AgentRc::kSuccess;
}

// Compares bytes, so both sides must already be in the same case and quoting. An empty table or
// owner in wanted matches any, and the first hit wins: a bare c1 against t1.c1 and t2.c1 gives
// index 0. The result points into the list, so it may not survive a later append; outIndex is
// untouched when nothing matches.
const ColumnDescriptor *scs_p_FindColDesc(const ElemArray *list, const ColumnDescriptor &wanted, int32_t *outIndex) {
  if (list == nullptr) return nullptr;
  for (int32_t i = 0; i < list->count; ++i) {
    const auto &d = elem_array_get<ColumnDescriptor>(list, i);
    if (strcmp(d.columnName, wanted.columnName) != 0) continue;
    if (wanted.tableName[0] && strcmp(d.tableName, wanted.tableName) != 0) continue;
    if (wanted.ownerName[0] && strcmp(d.ownerName, wanted.ownerName) != 0) continue;
    if (outIndex) *outIndex = i;
    return &d;
  }
  return nullptr;
}

// Looks up each table and replaces its names by those of the catalog. Suppose two owners have a
// table orders and the user is joe: the first call, for any owner, finds 2 rows, the second asks
// for joe's table, and one row then settles the owner. The first table that can't be settled ends
// the run, with earlier ones already replaced.
int32_t scs_p_GetTblDescs(ScrollCursor *c, ElemArray *tables) {
  for (int32_t i = 0; tables && i < tables->count; ++i) {
    auto &t = elem_array_get<TableRef>(tables, i);
    // The name as the statement has it, kept for messages, since the lookup below uses folded
    // names.
    std::string written;
    if (!Empty(t.owner)) written.append(t.owner).append(".");
    written.append(t.table ? t.table : "");
    for (int attempt = 0;; ++attempt) {
      OwnedArgs a;
      a.Set(kCatQualifier, scs_p_Unquote(t.qualifier ? t.qualifier : "", c->quoteChar), true);
      // An empty owner is any owner, and on the retry the connection's user.
      a.Set(kCatOwner, !Empty(t.owner) ? scs_p_ExactPattern(Folded(c, t.owner))
                       : attempt == 0  ? std::string(1, '%')
                                       : scs_p_ExactPattern(Folded(c, c->userName)));
      a.Set(kCatName, scs_p_ExactPattern(Folded(c, t.table)));
      a.Set(kCatTableTypes, "");
      Dataset rows{};
      // One block of 10 is enough, because the code below distinguishes no row, one row, and two
      // or more.
      const int32_t rc = CatalogRows<&AgentOps::DRV_DDTables>(
          c, &a.args, &rows, false, "scs_p_GetTblAttribs: DRV_DDTables failed (%s).",
          "scs_p_GetTblDescs: Couldn't fetch table descriptors.", written.c_str());
      if (rc != AgentRc::kSuccess) {
        DatasetFree(&rows);
        return rc;
      }
      const uint32_t n = rows.rowsFilled;
      if (n == 0) {
        DatasetFree(&rows);
        scs_p_PostCode(scs_p_CursorQueue(c->hCursor), kTableNotFound);
        log_printf(LL_ERROR, __FILE__, __LINE__, "scs_p_GetTblDescs: Table %s does not exist.", written.c_str());
        return kTableNotFound;
      }
      if (n >= 2) {
        DatasetFree(&rows);
        log_printf(LL_ERROR, __FILE__, __LINE__,
                   "scs_p_GetTblDescs: Duplicate table name (%s).\n\tRequire owner qualifier to resolve.",
                   written.c_str());
        // The retry is for names without an owner and happens once; a written owner, or a second
        // ambiguous answer, ends with kAmbiguousTable.
        if (attempt > 0 || !Empty(t.owner)) return kAmbiguousTable;
        log_printf(LL_ERROR, __FILE__, __LINE__, "Trying current username (%s) as owner qualifier.",
                   c->userName ? c->userName : "");
        continue;
      }
      std::string qualifier, tableOwner, name;
      int32_t r = scs_p_ValueText(&rows, kTablesQualifier, 0, Wide(c), &qualifier);
      if (r == 0) r = scs_p_ValueText(&rows, kTablesOwner, 0, Wide(c), &tableOwner);
      if (r == 0) r = scs_p_ValueText(&rows, kTablesName, 0, Wide(c), &name);
      DatasetFree(&rows);
      if (r != 0) return r;
      // Copies before freeing, so the old name stays valid when memory runs out. Storing the name
      // quoted lets scs_p_GetTblColDescs get the catalog spelling back by unquoting, without
      // folding the case again.
      auto replace = [&](char *&field, const std::string &value) {
        char *copy = Own(scs_p_Quote(value, c->quoteChar));
        if (copy == nullptr) return false;
        free(field);
        field = copy;
        return true;
      };
      // An empty qualifier or owner in the catalog row leaves the written one in place.
      if (!qualifier.empty() && !replace(t.qualifier, qualifier)) return AgentRc::kNoMemory;
      if (!tableOwner.empty() && !replace(t.owner, tableOwner)) return AgentRc::kNoMemory;
      if (!replace(t.table, name)) return AgentRc::kNoMemory;
      break;
    }
  }
  return AgentRc::kSuccess;
}

// Appends one descriptor for each catalog column of the tables, in table order and then catalog
// order, which is what a star in the select list expands to. On an error the descriptors appended
// so far remain in out, and the caller disposes of them.
int32_t scs_p_GetTblColDescs(ScrollCursor *c, const ElemArray *tables, bool skipLong, ElemArray *out) {
  for (int32_t i = 0; tables && i < tables->count; ++i) {
    const auto &t = elem_array_get<TableRef>(tables, i);
    OwnedArgs a;
    a.Set(kCatQualifier, scs_p_Unquote(t.qualifier ? t.qualifier : "", c->quoteChar), true);
    // Unquoting is enough here, as the names were stored in catalog spelling by scs_p_GetTblDescs.
    // A missing owner or table becomes %, which matches any.
    a.Set(kCatOwner, Empty(t.owner) ? "%" : scs_p_ExactPattern(scs_p_Unquote(t.owner, c->quoteChar)));
    a.Set(kCatName, Empty(t.table) ? "%" : scs_p_ExactPattern(scs_p_Unquote(t.table, c->quoteChar)));
    a.Set(kCatColumn, "%");
    // Holds the table's names once for all its columns. They stay in quoted form, so that later
    // byte comparisons with other stored names work.
    ColumnDescriptor tmpl{};
    SetName(tmpl.tableName, t.table ? t.table : "");
    SetName(tmpl.aliasName, t.alias ? t.alias : "");
    SetName(tmpl.ownerName, t.owner ? t.owner : "");
    SetName(tmpl.qualifierName, t.qualifier ? t.qualifier : "");
    Dataset rows{};
    const int32_t rc = CatalogRows<&AgentOps::DRV_DDColumns>(c, &a.args, &rows, true,
                                                            "scs_p_GetTblColDescs: DRV_DDColumns failed.",
                                                            "scs_p_GetTblColDescs: Couldn't fetch column descriptors.");
    if (rc != AgentRc::kSuccess) {
      DatasetFree(&rows);
      return rc;
    }
    // A table without columns is treated as an error rather than as an empty expansion.
    if (rows.rowsFilled == 0) {
      DatasetFree(&rows);
      return AgentRc::kGeneral;
    }
    for (uint32_t r = 0; r < rows.rowsFilled; ++r) {
      int32_t type = 0, size = 0, digits = 0;
      std::string name;
      int32_t e = scs_p_ValueInt(&rows, kColumnsType, r, &type);
      if (e == 0) e = scs_p_ValueInt(&rows, kColumnsSize, r, &size);
      if (e == 0) e = scs_p_ValueInt(&rows, kColumnsDigits, r, &digits);
      if (e == 0) e = scs_p_ValueText(&rows, kColumnsName, r, Wide(c), &name);
      if (e != 0) {
        DatasetFree(&rows);
        return e;
      }
      // Leaves out the long types when the caller can't use them; star expansion passes false,
      // because a skipped column would shift the positions after it.
      if (skipLong && (type == -1 || type == -4 || type == -10)) continue;
      ColumnDescriptor d = tmpl;
      // The name is cut to 506 bytes first, so that the two quote characters bring it to 508 at
      // most and SetName doesn't cut off the closing one.
      if (c->quoteChar != 0) name = scs_p_Quote(CutUtf8(name, kNameMax - 2), c->quoteChar);
      SetName(d.columnName, name);
      d.sqlType = static_cast<int16_t>(type);
      d.columnSize = size;
      // Decimal digits are kept for types 2 and 3; a column of type 11 reported with 5 digits is
      // stored with 0.
      d.decimalDigits = static_cast<int16_t>(type == 2 || type == 3 ? digits : 0);
      d.kind = ColumnKind::Column;
      if (!elem_array_append(out, &d)) {
        DatasetFree(&rows);
        return AgentRc::kNoMemory;
      }
    }
    DatasetFree(&rows);
  }
  return AgentRc::kSuccess;
}

namespace {

// Null without a keyset, which the loops over key columns treat as having no keys.
const ElemArray *KeyColumns(const ScrollCursor *c) { return c->keyset ? c->keyset->keyColumns : nullptr; }
// The keyset's own count takes precedence over the number of tables parsed from the statement.
int32_t TableCount(const ScrollCursor *c) { return c->keyset ? c->keyset->tableCount : (c->tables ? c->tables->count : 0); }

void Normalise(const ScrollCursor *c, char (&name)[kColumnNameSize], bool requote) {
  scs_p_NormaliseIdentifier(name, sizeof name, Wide(c), c->quoteChar, c->quotedIdentifierCase, c->identifierCase,
                            requote);
}

}  // namespace

// Reads the select list and replaces its stars by catalog columns. If t1 has two columns, t1.*,
// a+b gives two raw items and three in *out. The caller owns *out and, if it asked for them, the
// raw items; on failure both arrays are freed here and the out pointers stay null.
int32_t scs_p_SelectColsGet(ScrollCursor *c, ElemArray **out, ElemArray **rawItems) {
  *out = nullptr;
  if (rawItems) *rawItems = nullptr;
  ElemArray *raw = elem_array_new(sizeof(ColumnDescriptor));
  ElemArray *list = elem_array_new(sizeof(ColumnDescriptor));
  auto fail = [&](int32_t rc) {
    elem_array_free(&raw, nullptr);
    elem_array_free(&list, nullptr);
    return rc;
  };
  if (raw == nullptr || list == nullptr) return fail(AgentRc::kNoMemory);
  if (const int32_t rc = SCR_SelectListGet(c->analysis, raw); rc != 0) return fail(rc);
  for (int32_t i = 0; i < raw->count; ++i) {
    auto &item = elem_array_get<ColumnDescriptor>(raw, i);
    switch (item.kind) {
      case ColumnKind::Star: {
        // An unqualified star takes the columns of all tables, long ones included, in the order of
        // the table list.
        if (const int32_t rc = scs_p_GetTblColDescs(c, c->tables, false, list); rc != 0) {
          log_printf(LL_DEBUG, __FILE__, __LINE__, "scs_p_SelectColsGet failed");
          return fail(rc);
        }
        break;
      }
      case ColumnKind::TableStar: {
        int32_t found = -1;
        for (int32_t t = 0; c->tables && t < c->tables->count && found < 0; ++t) {
          auto &ref = elem_array_get<TableRef>(c->tables, t);
          // An alias is compared exactly as written, before the name is normalised for comparison
          // with the stored table name. On a hit the item gets the real table name and keeps the
          // alias separately.
          if (ref.alias && strcmp(item.tableName, ref.alias) == 0) {
            SetName(item.aliasName, ref.alias);
            SetName(item.tableName, ref.table ? ref.table : "");
            found = t;
            break;
          }
          // Normalised in a copy, so that the next table's alias is still compared with the text
          // as written.
          char normalised[kColumnNameSize];
          memcpy(normalised, item.tableName, sizeof normalised);
          Normalise(c, normalised, true);
          if (ref.table && strcmp(normalised, ref.table) == 0) found = t;
        }
        if (found < 0) {
          log_printf(LL_DEBUG, __FILE__, __LINE__, "scs_p_SelectColsGet: Unable to find descriptor for table/alias %s",
                     item.tableName);
          return fail(AgentRc::kGeneral);
        }
        // A one-element view of the table record inside c->tables, so that just this table is
        // expanded. It owns nothing and must not be freed.
        ElemArray one{};
        one.count = 1;
        one.capacity = 1;
        one.elements = &elem_array_get<TableRef>(c->tables, found);
        one.elementSize = sizeof(TableRef);
        if (const int32_t rc = scs_p_GetTblColDescs(c, &one, false, list); rc != 0) {
          log_printf(LL_DEBUG, __FILE__, __LINE__, "scs_p_SelectColsGet failed");
          return fail(rc);
        }
        break;
      }
      case ColumnKind::Expression:
      case ColumnKind::Column:
        if (!elem_array_append(list, &item)) return fail(AgentRc::kNoMemory);
        break;
      default: return fail(AgentRc::kGeneral);
    }
  }
  *out = list;
  if (rawItems) *rawItems = raw;
  else elem_array_free(&raw, nullptr);
  return AgentRc::kSuccess;
}

// Gives plain columns of the select list the full names found in c->tableColumns, so that later
// comparisons with key columns can be exact. Expressions are passed over, and a column that isn't
// found keeps its normalised names without an error.
int32_t scs_p_SelectCol_ColDescComplete(ScrollCursor *c) {
  const bool several = TableCount(c) >= 2;
  for (int32_t i = 0; c->selectList && i < c->selectList->count; ++i) {
    auto &item = elem_array_get<ColumnDescriptor>(c->selectList, i);
    if (item.kind != ColumnKind::Column) continue;
    Normalise(c, item.columnName, scs_p_PseudoColumnAllowed(item.columnName));
    Normalise(c, item.tableName, true);
    Normalise(c, item.ownerName, true);
    for (int32_t j = 0; c->tableColumns && j < c->tableColumns->count; ++j) {
      const auto &col = elem_array_get<ColumnDescriptor>(c->tableColumns, j);
      auto same = [&](const char *a, const char *b) {
        return scs_p_IdentifiersEqual(c->identifierCase, c->quoteChar, a, b, c->quotedIdentifierCase, Wide(c));
      };
      if (!same(col.columnName, item.columnName)) continue;
      // The table part matters once there are two or more tables, and may be a table name or an
      // alias. With a single table the column name alone decides.
      if (several && item.tableName[0] && !same(col.tableName, item.tableName) && !same(col.aliasName, item.tableName))
        continue;
      memcpy(item.tableName, col.tableName, sizeof item.tableName);
      memcpy(item.aliasName, col.aliasName, sizeof item.aliasName);
      memcpy(item.ownerName, col.ownerName, sizeof item.ownerName);
      memcpy(item.qualifierName, col.qualifierName, sizeof item.qualifierName);
      memcpy(item.columnName, col.columnName, sizeof item.columnName);
      // The first match wins, so an unqualified name found in two tables gets the table that comes
      // first in the list.
      break;
    }
  }
  return AgentRc::kSuccess;
}

// Rewrites the statement's select list when it holds a star or lacks key columns that must be
// fetched. With one table, a list of name and a missing key id become the text "name, id", and id
// is also appended to c->selectList. If neither applies, the statement stays as it is and
// *rewritten is false.
int32_t scs_p_SelListAddKeysnXpandWC(ScrollCursor *c, const ElemArray *rawItems, bool *rewritten) {
  *rewritten = false;
  bool star = false;
  for (int32_t i = 0; rawItems && i < rawItems->count; ++i) {
    // The raw items have to be tested, because scs_p_SelectColsGet has replaced the stars in the
    // expanded list.
    const ColumnKind k = elem_array_get<ColumnDescriptor>(rawItems, i).kind;
    star = star || k == ColumnKind::Star || k == ColumnKind::TableStar;
  }
  std::vector<int32_t> missing;
  const ElemArray *keys = KeyColumns(c);
  // With a star in the list no keys are added; missing stays empty and the expanded list is just
  // written out.
  if (c->addKeyColumns && !star) {
    for (int32_t k = 0; keys && k < keys->count; ++k) {
      const auto &key = elem_array_get<ColumnDescriptor>(keys, k);
      bool present = false;
      for (int32_t i = 0; c->selectList && i < c->selectList->count && !present; ++i) {
        const auto &d = elem_array_get<ColumnDescriptor>(c->selectList, i);
        present = strcmp(d.columnName, key.columnName) == 0 && strcmp(d.tableName, key.tableName) == 0 &&
                  strcmp(d.ownerName, key.ownerName) == 0 && strcmp(d.qualifierName, key.qualifierName) == 0;
      }
      if (!present) missing.push_back(k);
    }
  }
  if (missing.empty() && !star) return AgentRc::kSuccess;
  if (const int32_t rc = SCR_SetSelectListMarker(c->analysis); rc != 0) return rc;
  const int32_t tables = TableCount(c);
  std::string list;
  for (int32_t i = 0; c->selectList && i < c->selectList->count; ++i) {
    const auto &d = elem_array_get<ColumnDescriptor>(c->selectList, i);
    if (i > 0) list += ", ";
    // An expression has no table to put in front; its columnName holds the item's own text, which
    // is written back unchanged.
    list += d.kind == ColumnKind::Column ? scs_p_ColumnText(tables, d) : std::string(d.columnName);
  }
  for (int32_t k : missing) {
    const auto &key = elem_array_get<ColumnDescriptor>(keys, k);
    if (!list.empty()) list += ", ";
    list += scs_p_ColumnText(tables, key);
    // Appended in the same order as the text, so that entry i of the list still describes result
    // column i + 1.
    if (!elem_array_append(c->selectList, &key)) return AgentRc::kNoMemory;
  }
  if (const int32_t rc = SCR_SpliceAtMarker(c->analysis, list); rc != 0) return rc;
  *rewritten = true;
  return AgentRc::kSuccess;
}

// Compares four names byte by byte, leaving the alias out. The descriptor therefore needs the
// stored spelling that scs_p_SelectCol_ColDescComplete copies from c->tableColumns.
bool scs_p_IsKeyColumn(const ScrollCursor *c, const ColumnDescriptor &d) {
  const ElemArray *keys = KeyColumns(c);
  for (int32_t k = 0; keys && k < keys->count; ++k) {
    const auto &key = elem_array_get<ColumnDescriptor>(keys, k);
    if (strcmp(d.columnName, key.columnName) == 0 && strcmp(d.tableName, key.tableName) == 0 &&
        strcmp(d.ownerName, key.ownerName) == 0 && strcmp(d.qualifierName, key.qualifierName) == 0)
      return true;
  }
  return false;
}

namespace {

// Replaces an owned name by a copy of text (none when empty). False without memory.
bool ReplaceName(char **name, const char *text) {
  char *copy = nullptr;
  // Empty text leaves copy null, which clears the name. The old name is freed only after a needed
  // copy has succeeded.
  if (text[0] != '\0' && (copy = strdup(text)) == nullptr) return false;
  std::free(*name);
  *name = copy;
  return true;
}

}  // namespace

// Fills in what the cursor knows about result column n, counted from 1. An unknown cursor, names
// not yet known, or n outside the select list is no error: it returns success with nothing
// changed.
int32_t scs_DescribeBaseColumn(AgentHandle cursor, uint16_t n, ColumnInfo *info, uint16_t nameFlags,
                               uint32_t rowStep, uint32_t rowCount, ColumnAttrValue *rows) {
  const ScrollCursor *c = scs_p_Cursor(cursor);
  if (c == nullptr || !(c->flags & SCF_BaseNamesKnown) || n == 0 || c->selectList == nullptr ||
      n > c->selectList->count)
    return AgentRc::kSuccess;
  const auto &d = elem_array_get<ColumnDescriptor>(c->selectList, n - 1);
  if (info != nullptr) {
    // The flags choose which names are replaced, and the chain stops at the first failed copy, so
    // names before it may already be new.
    const bool ok = (!(nameFlags & kBaseColumnName) || ReplaceName(&info->fullName, d.columnName)) &&
                    (!(nameFlags & kBaseTableName) || ReplaceName(&info->tableName, d.tableName)) &&
                    (!(nameFlags & kBaseOwnerName) || ReplaceName(&info->ownerName, d.ownerName)) &&
                    (!(nameFlags & kBaseCatalogName) || ReplaceName(&info->catalogName, d.qualifierName));
    if (!ok) return AgentRc::kNoMemory;
  }
  for (uint32_t i = 0; rows != nullptr && i < rowCount; ++i) {
    // Records are laid out in groups of rowStep, and n picks the place in the group: n = 3,
    // rowStep = 10 and i = 2 give rows[23].
    ColumnAttrValue &row = rows[n + static_cast<size_t>(i) * rowStep];
    // A negative code marks a question for this function. Answering flips it to positive, so a
    // second pass leaves the value alone, and records with other codes are passed over.
    if (row.attribute == -1053) {
      row.value.integer = scs_p_IsKeyColumn(c, d) ? 1 : 0;
      row.attribute = 1053;
    } else if (row.attribute == -1055) {
      row.value.integer = d.kind == ColumnKind::Expression ? 1 : 0;
      row.attribute = 1055;
    }
  }
  return AgentRc::kSuccess;
}

// Replaces c->orderBy by the statement's items, first resolving numbers to columns, then bringing
// names into the stored form. Must run before scs_p_OrderByMatchKeys, which reads the items and
// the flags set here.
int32_t scs_p_OrderByItemsGet(ScrollCursor *c) {
  elem_array_free(&c->orderBy, nullptr);
  c->orderBy = elem_array_new(sizeof(OrderByItem));
  if (c->orderBy == nullptr) return AgentRc::kNoMemory;
  if (const int32_t rc = SCR_OrderByGet(c->analysis, c->orderBy); rc != 0) return rc;
  // Merged after SCR_OrderByGet, because that call is what sets SQF_OrderByNumber. The cast to
  // unsigned keeps the sign of the 16-bit field out of the OR.
  c->analysisFlags = static_cast<int16_t>(static_cast<uint16_t>(c->analysisFlags) | c->analysis->flags);
  if (c->analysis->flags & SQF_OrderByNumber) {
    ElemArray *expanded = nullptr;
    // Positions count result columns, so stars have to be expanded first: in SELECT t1.*, x with
    // two columns in t1, position 3 is x.
    if (const int32_t rc = scs_p_SelectColsGet(c, &expanded, nullptr); rc != 0) return rc;
    for (int32_t i = 0; i < c->orderBy->count; ++i) {
      auto &item = elem_array_get<OrderByItem>(c->orderBy, i);
      // Items written as names have position 0 and already carry their own names.
      if (item.position == 0) continue;
      // Covers numbers beyond the list, including those OrderByPosition capped. The expanded list
      // is local and has to be freed on each way out.
      if (item.position > expanded->count) {
        elem_array_free(&expanded, nullptr);
        return kSyntaxError;
      }
      const auto &col = elem_array_get<ColumnDescriptor>(expanded, item.position - 1);
      if (col.kind == ColumnKind::Expression) {
        elem_array_free(&expanded, nullptr);
        return kOrderByExpression;
      }
      memcpy(item.columnName, col.columnName, sizeof item.columnName);
      memcpy(item.tableName, col.tableName, sizeof item.tableName);
      memcpy(item.aliasName, col.aliasName, sizeof item.aliasName);
      memcpy(item.ownerName, col.ownerName, sizeof item.ownerName);
      memcpy(item.qualifierName, col.qualifierName, sizeof item.qualifierName);
      // A type set here also spares scs_p_OrderByMatchKeys its lookup, since it searches for items
      // whose type is still 0.
      item.sqlType = col.sqlType;
      item.columnSize = col.columnSize;
      item.decimalDigits = col.decimalDigits;
      const std::string text = scs_p_ColumnText(TableCount(c), col);
      snprintf(item.itemText, sizeof item.itemText, "%s", text.c_str());
    }
    elem_array_free(&expanded, nullptr);
  }
  for (int32_t i = 0; i < c->orderBy->count; ++i) {
    auto &item = elem_array_get<OrderByItem>(c->orderBy, i);
    Normalise(c, item.columnName, scs_p_PseudoColumnAllowed(item.columnName));
    if (item.tableName[0] == '\0') continue;
    bool aliased = false;
    for (int32_t t = 0; c->tables && t < c->tables->count && !aliased; ++t) {
      const auto &ref = elem_array_get<TableRef>(c->tables, t);
      // The alias is tested before the name is normalised. On a hit, table and owner come from the
      // table record, so the normalising below is left out for them.
      if (ref.alias && strcmp(item.tableName, ref.alias) == 0) {
        SetName(item.aliasName, ref.alias);
        SetName(item.tableName, ref.table ? ref.table : "");
        SetName(item.ownerName, ref.owner ? ref.owner : "");
        aliased = true;
      }
    }
    if (!aliased) {
      Normalise(c, item.tableName, true);
      Normalise(c, item.ownerName, true);
    }
  }
  return AgentRc::kSuccess;
}

// Marks which ORDER BY items are key columns and works out how many columns the keyset needs. With
// keys a and b, ORDER BY name, a matches one and leaves one over, giving 2 + 1 = 3. GROUP BY and
// UNION are refused before anything is changed.
int32_t scs_p_OrderByMatchKeys(ScrollCursor *c) {
  const uint16_t f = static_cast<uint16_t>(c->analysisFlags);
  if (f & SQF_GroupBy) return ScsRc::kGroupBy;
  if (f & SQF_Union) return ScsRc::kUnion;
  const ElemArray *keys = KeyColumns(c);
  const int32_t nKeys = keys ? keys->count : 0;
  // Without an ORDER BY the keyset consists of the key columns alone.
  if (!(f & SQF_OrderBy) || c->orderBy == nullptr) {
    c->keysetColumnCount = static_cast<uint16_t>(nKeys);
    return AgentRc::kSuccess;
  }
  int32_t matched = 0, unmatched = 0;
  // Each key column counts once: an item naming a key an earlier item matched is an extra
  // column of the keyset, so the positions stay within the keyset's columns.
  std::vector<bool> used(static_cast<size_t>(nKeys), false);
  for (int32_t i = 0; i < c->orderBy->count; ++i) {
    auto &item = elem_array_get<OrderByItem>(c->orderBy, i);
    int32_t hit = -1;
    for (int32_t k = 0; k < nKeys && hit < 0; ++k)
      if (!used[static_cast<size_t>(k)] &&
          scs_p_SameKey(elem_array_get<ColumnDescriptor>(keys, k), item.columnName, item.tableName, item.ownerName))
        hit = k;
    item.matchedKey = hit >= 0 ? 1 : 0;
    if (hit >= 0) {
      used[static_cast<size_t>(hit)] = true;
      const auto &key = elem_array_get<ColumnDescriptor>(keys, hit);
      item.sqlType = key.sqlType;
      item.columnSize = key.columnSize;
      item.decimalDigits = key.decimalDigits;
      // Once all key columns are matched, later items are not looked at. With key id, ORDER BY
      // name, id, city stops at i = 1 and gives 2 columns, name and id.
      if (++matched == nKeys) {
        c->keysetColumnCount = static_cast<uint16_t>(i + 1);
        return AgentRc::kSuccess;
      }
      continue;
    }
    ++unmatched;
    // Type 0 means not known yet: the item was written as a name, so its type comes from the table
    // columns. A name that isn't there ends with kGeneral.
    if (item.sqlType == 0) {
      ColumnDescriptor wanted{};
      memcpy(wanted.columnName, item.columnName, sizeof wanted.columnName);
      memcpy(wanted.tableName, item.tableName, sizeof wanted.tableName);
      memcpy(wanted.ownerName, item.ownerName, sizeof wanted.ownerName);
      const ColumnDescriptor *col = scs_p_FindColDesc(c->tableColumns, wanted, nullptr);
      if (col == nullptr) return AgentRc::kGeneral;
      item.sqlType = col->sqlType;
      item.columnSize = col->columnSize;
      item.decimalDigits = col->decimalDigits;
    }
  }
  c->keysetColumnCount = static_cast<uint16_t>(nKeys + unmatched);
  return AgentRc::kSuccess;
}

// Records in each key column its 1-based place in the ORDER BY; 0 means it isn't sorted on. For
// ORDER BY name, id the key id gets 2. Marks are cleared first, so none remain from an earlier
// run.
void scs_p_MarkKeySortPositions(ScrollCursor *c) {
  const ElemArray *keys = KeyColumns(c);
  for (int32_t k = 0; keys && k < keys->count; ++k) elem_array_get<ColumnDescriptor>(keys, k).sortMark = 0;
  for (int32_t i = 0; keys && c->orderBy && i < c->orderBy->count; ++i) {
    const auto &item = elem_array_get<OrderByItem>(c->orderBy, i);
    for (int32_t k = 0; k < keys->count; ++k) {
      auto &key = elem_array_get<ColumnDescriptor>(keys, k);
      if (scs_p_SameKey(key, item.columnName, item.tableName, item.ownerName)) {
        key.sortMark = static_cast<uint8_t>(i + 1);
        break;
      }
    }
  }
}

// Writes a column as it should appear in SQL. With one table it is the bare name; with two or
// more, alias o gives o.id, otherwise owner joe and table t1 give joe.t1.id, and a table alone
// gives t1.id. The alias goes first because SQL hides a table's own name once it has one.
std::string scs_p_ColumnText(int32_t tableCount, const ColumnDescriptor &d) {
  std::string out;
  if (tableCount >= 2) {
    if (d.aliasName[0]) {
      out.append(d.aliasName).append(".");
    } else if (d.ownerName[0]) {
      out.append(d.ownerName).append(".").append(d.tableName).append(".");
    } else if (d.tableName[0]) {
      out.append(d.tableName).append(".");
    }
  }
  return out.append(d.columnName);
}

ParamDescriptor scs_p_MakeParamDesc(const ColumnDescriptor &d) {
  ParamDescriptor p{};
  p.sqlType = d.sqlType;
  p.columnSize = d.columnSize;
  p.decimalDigits = d.decimalDigits;
  p.direction = 1;
  // Picks the C type for binding: the first group keeps its SQL code, 6 joins 8, and the wide and
  // binary groups each share one code. The rest, such as 2 and 3, are bound as 1.
  switch (d.sqlType) {
    case 4: case 5: case 7: case 9: case 10: case 11: case 91: case 92: case 93: case -7: case -6:
      p.cType = d.sqlType;
      break;
    case 6: case 8: p.cType = 8; break;
    case -8: case -9: case -10: p.cType = -8; break;
    case -2: case -3: case -4: p.cType = -2; break;
    default: p.cType = 1; break;
  }
  return p;
}

// Builds a new list of the present descriptors, then those made from descs, then the application's
// if asked for: 3 + 2 + 4 gives 9 in that order. The old list is freed after everything is copied,
// so an error leaves the cursor unchanged.
int32_t scs_p_AddParamDescs(ScrollCursor *c, const ColumnDescriptor *descs, int32_t count, bool withApplication) {
  const int32_t total = c->paramDescCount + count + (withApplication ? c->appParamDescCount : 0);
  // The count is stored in 16 bits, so a larger total is refused before anything is allocated.
  if (total > 0xFFFF) return AgentRc::kGeneral;
  // Asks for at least one record, because calloc of zero may return null, which would look like a
  // lack of memory.
  auto *grown = static_cast<ParamDescriptor *>(calloc(total > 0 ? static_cast<size_t>(total) : 1, sizeof(ParamDescriptor)));
  if (grown == nullptr) return AgentRc::kNoMemory;
  int32_t n = 0;
  for (int32_t i = 0; i < c->paramDescCount; ++i) grown[n++] = c->paramDescs[i];
  for (int32_t i = 0; i < count; ++i) grown[n++] = scs_p_MakeParamDesc(descs[i]);
  if (withApplication)
    for (int32_t i = 0; i < c->appParamDescCount; ++i) grown[n++] = c->appParamDescs[i];
  free(c->paramDescs);
  c->paramDescs = grown;
  c->paramDescCount = static_cast<uint16_t>(n);
  return AgentRc::kSuccess;
}

// Matches exactly, with an empty table standing for any. The owner counts only together with a
// table, so id with owner joe but no table matches the key id of any owner.
bool scs_p_SameKey(const ColumnDescriptor &key, const char *column, const char *table, const char *owner) {
  if (strcmp(key.columnName, column) != 0) return false;
  if (table[0] && strcmp(key.tableName, table) != 0) return false;
  if (table[0] && owner[0] && strcmp(key.ownerName, owner) != 0) return false;
  return true;
}
