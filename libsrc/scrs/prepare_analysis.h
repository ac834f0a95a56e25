// The prepare-time analysis of a statement on a library cursor and the choice of its cursor
// emulation: kept as asked, demoted to a static read-only cursor, or refused; and the
// execute-time set-up of that emulation. Codes are agent result codes.
#pragma once

#include <cstdint>

#include "scrs/scroll_cursor.h"

struct ColumnInfo;

// Codes of refusals.
namespace ScsRc {
inline constexpr int32_t kNoKeyColumns = 84;
inline constexpr int32_t kJoin = 87;
inline constexpr int32_t kGroupBy = 88;
inline constexpr int32_t kUnion = 89;
inline constexpr int32_t kNotSelect = 90;
inline constexpr int32_t kAggregate = 103;
inline constexpr int32_t kOuterJoinNeedsStatic = 153;
inline constexpr int32_t kStaticOrForwardOnly = 172;
inline constexpr int32_t kInvalidColumnNumber = 17;
}  // namespace ScsRc

// analysisFlags of a statement that is not a SELECT.
inline constexpr int16_t kAnalysisNotSelect = 512;

// Analyses the statement for the cursor's type and settles its emulation.
int32_t scs_p_PrepareAnalyse(ScrollCursor *c, const char *text);
// Whether the analysed statement is a SELECT (also one the analyser could not read).
bool scs_p_IsSelect(const ScrollCursor *c);
// The refusal of a keyset-driven cursor: not a SELECT 90, GROUP BY 88, UNION 89, else 0.
int32_t scs_p_CheckKeysetResult(const ScrollCursor *c);
// The refusal of positioned changes: several tables 87, GROUP BY 88, UNION 89, a set function
// 103, else 0; a statement that is not a SELECT passes.
int32_t scs_p_CheckUpdatable(const ScrollCursor *c);
// Demotes the cursor to static (unless forward-only) and read-only through the layer below;
// 43 when the layer below refuses.
int32_t scs_p_ChangeCursorType(ScrollCursor *c);
// Describes the lower cursor's result columns once into lowerColumnCount and lowerColumns.
int32_t scs_p_DescribeLower(ScrollCursor *c);
// Lower result column n (1-based): 21 for a null out, 17 for n outside the result.
int32_t scs_p_GetLowerColDesc(ScrollCursor *c, uint16_t n, const ColumnInfo **out);

// Execute, before the lower execute: the re-prepare after a close, the analysis of a
// statement not analysed yet, and the keyset read. `prepared` is the agent's statement text.
int32_t scs_p_SetUpEmulation(ScrollCursor *c, const char *prepared);
// Reads the lower cursor's whole result into the static result (rowCount follows), closes the
// lower result when asked, and marks the cursor Materialised.
int32_t scs_p_Materialise(ScrollCursor *c, bool closeLower);
// Execute, after the lower execute: the lower description and a read-only static result.
int32_t scs_p_AfterLowerExecute(ScrollCursor *c);
