// DRV_NativeSql: the translation SQLNativeSql shows, copied out for the caller. Kept apart
// from the translator so that the translator itself needs only the utility library.
#include "drv_inf/agent_environment.h"
#include "drv_inf/agent_op_table.h"
#include "drv_inf/agent_translate.h"
#include "seam/text_copy.h"

int32_t INF_NativeSql(AgentHandle connection, const char *sql, char *buffer, int32_t bufferSize, int16_t *outLength) {
  if (outLength != nullptr) *outLength = 0;
  if (ifx::agent::LookupConn(connection) == nullptr) return AgentRc::kInvalidArgument;
  ifx::agent::ParsedStatement ps;
  int32_t rc = ifx::agent::AnalyseStatement(&ps, sql);
  if (rc == AgentRc::kSuccess) {
    // The copy routine counts in 16 bits: a larger buffer is used up to 65535 bytes.
    const uint16_t size = bufferSize <= 0 ? 0 : bufferSize > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(bufferSize);
    if (StrCopyOutLen(ps.translated, buffer, size, outLength) < 0) rc = AgentRc::kNativeTruncated;
  }
  ifx::agent::ParsedStatementClear(&ps);
  return rc;
}
