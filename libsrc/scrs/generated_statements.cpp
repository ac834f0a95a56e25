// Statement texts of positioned changes and row locks.
#include "scrs/generated_statements.h"

#include "scrs/analysis_records.h"
#include "scrs/cursor_library.h"
#include "scrs/elem_array.h"
#include "scrs/keyset_object.h"
#include "scrs/table_metadata.h"

#include <cstdlib>
#include <cstring>

std::string scs_p_TableText(const ScrollCursor *c) {
  std::string out;
  if (c->tables == nullptr || c->tables->count == 0) return out;
  // Only the first table is named, since the generated statements change a single base table.
  const auto &t = elem_array_get<TableRef>(c->tables, 0);
  if (t.owner && *t.owner) {
    out += t.owner;
    out += '.';
  }
  if (t.table) out += t.table;
  return out;
}

// With the quote character ", the name a"b becomes "a""b"; with quote character 0 the name is
// returned as it stands.
std::string scs_p_ChangedColumnText(const ScrollCursor *c, const char *name) {
  if (c->quoteChar == 0) return name;
  std::string out(1, c->quoteChar);
  for (const char *p = name; *p; ++p) {
    if (*p == c->quoteChar) out += c->quoteChar;  // doubled, so the name cannot end the quotes early
    out += *p;
  }
  out += c->quoteChar;
  return out;
}

// The result points into the keyset's own array, so it holds only until that list grows or is
// freed.
const ColumnDescriptor *scs_p_KeyDescs(const ScrollCursor *c, int32_t *outCount) {
  const ElemArray *keys = c->keyset ? c->keyset->keyColumns : nullptr;
  *outCount = keys ? keys->count : 0;
  return keys ? static_cast<const ColumnDescriptor *>(keys->elements) : nullptr;
}

void scs_p_AppendKeyList(const ScrollCursor *c, const char *joiner, std::string *out) {
  int32_t n = 0;
  const ColumnDescriptor *keys = scs_p_KeyDescs(c, &n);
  for (int32_t i = 0; i < n; ++i) {
    // The joiner goes between entries only; without key columns nothing is appended at all.
    if (i > 0) *out += joiner;
    *out += keys[i].columnName;
    *out += " = ?";
  }
}

// The key list appears twice, so n key columns give 2n parameter markers: first the SET group,
// then the WHERE group. scs_p_KeySetDescs with groups 2 yields descriptions in that order.
std::string scs_p_LockText(const ScrollCursor *c) {
  std::string text = "UPDATE " + scs_p_TableText(c) + " SET ";
  scs_p_AppendKeyList(c, ", ", &text);
  text += " WHERE ";
  scs_p_AppendKeyList(c, " AND ", &text);
  return text;
}

// Each step runs only if the one before succeeded. With withDescs the list must already be in
// place through scs_p_SetParamDescList.
int32_t scs_p_RunWorkRow(ScrollCursor *c, Dataset *row, bool withDescs, int32_t *outAffected) {
  const AgentHandle w = c->workCursor;
  int32_t rc = scs_p_Down<&AgentOps::DRV_SetParams>(c, w, row);
  if (rc == AgentRc::kSuccess && withDescs)
    rc = scs_p_Down<&AgentOps::DRV_SetParamDescs>(c, w, c->paramDescCount, c->paramDescs);
  if (rc == AgentRc::kSuccess) rc = scs_p_Down<&AgentOps::DRV_Execute>(c, w);
  // On a failure up to here outAffected keeps its old value; a failed row count query below sets
  // it to 0.
  if (rc != AgentRc::kSuccess || outAffected == nullptr) return rc;
  int32_t affected = 0;
  int16_t length = 0;
  rc = scs_p_Down<&AgentOps::DRV_GetInfo>(c, w, Info::kRowsAffected, &affected, int32_t{sizeof affected}, &length);
  *outAffected = rc == AgentRc::kSuccess ? affected : 0;
  return rc;
}

int64_t scs_p_KeyRowOf(const ScrollCursor *c, int64_t m) {
  const bool spilled = c->keyset && c->keyset->cache.state == kDscSpilled;
  // With a window starting at 4000, keyset row 4100 is key row 100 and row 3999 gives -1. Nothing
  // is checked here; scs_p_KeyHeld does the range test.
  return spilled ? m - c->keyset->windowStart : m;
}

uint32_t scs_p_KeyRowsHeld(const ScrollCursor *c) {
  return c->keyset && c->keyset->keyRows ? c->keyset->keyRows->rowsFilled : 0;
}

bool scs_p_KeyHeld(const ScrollCursor *c, int64_t m) {
  const int64_t k = scs_p_KeyRowOf(c, m);
  // Without a keyset the held count is 0, so the test stops before c->keyset is dereferenced for
  // the row statuses.
  return m >= 0 && k >= 0 && k < int64_t{scs_p_KeyRowsHeld(c)} && c->keyset->rowStatuses != nullptr;
}

const ElemArray *scs_p_ValueColumns(const ScrollCursor *c) {
  return c->valueColumnSource == 2 ? c->selectList : c->tableColumns;
}

std::vector<ParamDescriptor> scs_p_KeySetDescs(const ScrollCursor *c, int32_t groups) {
  int32_t n = 0;
  const ColumnDescriptor *keys = scs_p_KeyDescs(c, &n);
  std::vector<ParamDescriptor> out;
  out.reserve(static_cast<size_t>(n) * static_cast<size_t>(groups > 0 ? groups : 0));
  // Keys k1 and k2 with groups 2 give k1, k2, k1, k2; a group count of 0 or less gives an empty
  // list.
  for (int32_t g = 0; g < groups; ++g)
    for (int32_t i = 0; i < n; ++i) out.push_back(scs_p_MakeParamDesc(keys[i]));
  return out;
}

ParamDescriptor scs_p_ColumnParamDesc(const ColumnInfo &info) {
  // A temporary descriptor lets result columns go through the same conversion as key columns.
  ColumnDescriptor d{};
  d.sqlType = static_cast<int16_t>(info.sqlType);
  d.columnSize = info.columnSize;
  d.decimalDigits = info.decimalDigits;
  return scs_p_MakeParamDesc(d);
}

int32_t scs_p_SetParamDescList(ScrollCursor *c, const std::vector<ParamDescriptor> &descs) {
  // The count is stored in 16 bits, so 65535 descriptions are the most that fit.
  if (descs.size() > 0xFFFF) return AgentRc::kGeneral;
  // At least one entry is allocated, because calloc of zero bytes may return null and would look
  // like exhausted memory.
  auto *copy = static_cast<ParamDescriptor *>(calloc(descs.empty() ? 1 : descs.size(), sizeof(ParamDescriptor)));
  if (copy == nullptr) return AgentRc::kNoMemory;
  if (!descs.empty()) memcpy(copy, descs.data(), descs.size() * sizeof(ParamDescriptor));
  // The old list is released only once the new one is complete, so both error returns leave the
  // cursor's list as it was.
  free(c->paramDescs);
  c->paramDescs = copy;
  c->paramDescCount = static_cast<uint16_t>(descs.size());
  return AgentRc::kSuccess;
}
