// Fuzzes the SQL analyser: any text, analysed and rewritten, gives only the analyser's codes,
// a failure's echo stays within its buffer, and an accepted statement's regenerated text
// parses again and regenerates to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scrs/elem_array.h"
#include "scrs/sql_analysis.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

bool Code(int32_t r, bool parse) { return r == 0 || r == 15 || r == 16 || (parse && r == 68); }

struct Analysis {
  SqlAnalysis a;
  Analysis() { SCR_AnalysisInit(&a); }
  ~Analysis() { SCR_AnalysisFree(&a); }
};

// The records the cursor library reads, which must come out whole or not at all.
void ReadRecords(SqlAnalysis *a, bool keepQualifier) {
  ElemArray *tables = elem_array_new(sizeof(TableRef));
  Check(Code(SCR_TablesGet(a, tables, keepQualifier), false));
  elem_array_free(&tables, scr_p_FreeNameSet);
  ElemArray *columns = elem_array_new(sizeof(ColumnDescriptor));
  Check(Code(SCR_SelectListGet(a, columns), false));
  elem_array_free(&columns, nullptr);
  ElemArray *items = elem_array_new(sizeof(OrderByItem));
  if (SCR_OrderByGet(a, items) == 0) {
    for (int32_t i = 0; i < items->count; ++i) strcpy(elem_array_get<OrderByItem>(items, i).itemText, "c");
    Check(Code(SCR_OrderByNumbersToNames(a, items), false));
  }
  elem_array_free(&items, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  const std::string text(reinterpret_cast<const char *>(data + 1), strnlen(reinterpret_cast<const char *>(data + 1), size - 1));
  const bool skipTests = options & 1, keepQualifier = options & 2;

  Analysis first;
  const int32_t result = SCR_AnalyseSQL(&first.a, text.c_str(), skipTests, keepQualifier);
  Check(Code(result, true));
  if (result == 68) {
    Check(first.a.outputText != nullptr && first.a.errorText != nullptr && first.a.tree == nullptr);
    Check(strlen(first.a.outputText) <= 20000);
    return 0;
  }
  // Another statement and a call escape keep no text of their own.
  if (first.a.tree == nullptr || first.a.kind == SqlStatementKind::Other || first.a.kind == SqlStatementKind::CallEscape) {
    return 0;
  }

  const std::string regenerated(SCR_StatementText(&first.a));
  Analysis again;
  Check(SCR_AnalyseSQL(&again.a, regenerated.c_str(), skipTests, keepQualifier) == result);
  Check(SCR_StatementText(&again.a) == regenerated);
  Check(again.a.kind == first.a.kind && again.a.flags == first.a.flags);

  ReadRecords(&first.a, keepQualifier);
  int32_t (*const rewrites[])(SqlAnalysis *) = {SCR_SetWhereMarker, SCR_SetSelectListMarker, SCR_SetOrderByMarker,
                                                 SCR_ReverseOrderBy};
  const int32_t rewritten = rewrites[(options >> 2) % 4](&again.a);
  Check(Code(rewritten, false));
  if (rewritten == 0 && (options >> 2) % 4 != 3) {
    Check(SCR_StatementText(&again.a).find(kRewriteMarker) != std::string_view::npos);
    Check(Code(SCR_SpliceAtMarker(&again.a, "k = ?"), false));
  }
  return 0;
}
