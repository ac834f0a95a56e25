// Statement texts of positioned changes and row locks.
#include "scrs/generated_statements.h"

#include "scrs/analysis_records.h"
#include "scrs/cursor_library.h"
#include "scrs/elem_array.h"
#include "scrs/keyset_object.h"

std::string scs_p_TableText(const ScrollCursor *c) {
  std::string out;
  if (c->tables == nullptr || c->tables->count == 0) return out;
  const auto &t = elem_array_get<TableRef>(c->tables, 0);
  if (t.owner && *t.owner) {
    out += t.owner;
    out += '.';
  }
  if (t.table) out += t.table;
  return out;
}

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

const ColumnDescriptor *scs_p_KeyDescs(const ScrollCursor *c, int32_t *outCount) {
  const ElemArray *keys = c->keyset ? c->keyset->keyColumns : nullptr;
  *outCount = keys ? keys->count : 0;
  return keys ? static_cast<const ColumnDescriptor *>(keys->elements) : nullptr;
}

void scs_p_AppendKeyList(const ScrollCursor *c, const char *joiner, std::string *out) {
  int32_t n = 0;
  const ColumnDescriptor *keys = scs_p_KeyDescs(c, &n);
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0) *out += joiner;
    *out += keys[i].columnName;
    *out += " = ?";
  }
}

std::string scs_p_LockText(const ScrollCursor *c) {
  std::string text = "UPDATE " + scs_p_TableText(c) + " SET ";
  scs_p_AppendKeyList(c, ", ", &text);
  text += " WHERE ";
  scs_p_AppendKeyList(c, " AND ", &text);
  return text;
}

int32_t scs_p_RunWorkRow(ScrollCursor *c, Dataset *row, bool withDescs, int32_t *outAffected) {
  const AgentHandle w = c->workCursor;
  int32_t rc = scs_p_Down<&AgentOps::DRV_SetParams>(c, w, row);
  if (rc == AgentRc::kSuccess && withDescs)
    rc = scs_p_Down<&AgentOps::DRV_SetParamDescs>(c, w, c->paramDescCount, c->paramDescs);
  if (rc == AgentRc::kSuccess) rc = scs_p_Down<&AgentOps::DRV_Execute>(c, w);
  if (rc != AgentRc::kSuccess || outAffected == nullptr) return rc;
  int32_t affected = 0;
  int16_t length = 0;
  rc = scs_p_Down<&AgentOps::DRV_GetInfo>(c, w, Info::kRowsAffected, &affected, int32_t{sizeof affected}, &length);
  *outAffected = rc == AgentRc::kSuccess ? affected : 0;
  return rc;
}
