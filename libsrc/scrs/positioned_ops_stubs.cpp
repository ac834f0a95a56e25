// The positioned operations that modules not built yet carry out; each answers 43 ("Driver not
// capable") and names the module that replaces it.
#include "scrs/scroll_cursor.h"

// replaced by the positioned statements module scrs/positioned_statements.cpp
int32_t scs_SetPosRun(ScrollCursor *, uint16_t **outStatuses, uint32_t *outStatusCount) {
  if (outStatuses) *outStatuses = nullptr;
  if (outStatusCount) *outStatusCount = 0;
  return AgentRc::kNotCapable;
}
