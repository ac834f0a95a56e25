// Shared helpers of the analyser's tests: an analysis that frees itself, and short ways to
// analyse a statement and read what came back.
#pragma once

#include <string>
#include <string_view>

#include "scrs/elem_array.h"
#include "scrs/sql_analysis.h"

struct Analysis {
  SqlAnalysis a;
  Analysis() { SCR_AnalysisInit(&a); }
  ~Analysis() { SCR_AnalysisFree(&a); }
  Analysis(const Analysis &) = delete;
  Analysis &operator=(const Analysis &) = delete;

  int32_t Run(const std::string &text, bool skipTests = false, bool keepQualifier = false) {
    return SCR_AnalyseSQL(&a, text.c_str(), skipTests, keepQualifier);
  }
  std::string Text() const { return std::string(SCR_StatementText(&a)); }
  std::string Output() const { return a.outputText != nullptr ? a.outputText : "<null>"; }
  std::string Error() const { return a.errorText != nullptr ? a.errorText : "<null>"; }
  int Kind() const { return static_cast<int>(a.kind); }
  SqlAnalysis *operator->() { return &a; }
  SqlAnalysis *get() { return &a; }
};

// An ElemArray of T that frees itself (with the destructor given).
template <typename T>
struct Array {
  ElemArray *p;
  ElemDestructor destructor;
  explicit Array(ElemDestructor d = nullptr) : p(elem_array_new(sizeof(T))), destructor(d) {}
  ~Array() { elem_array_free(&p, destructor); }
  Array(const Array &) = delete;
  Array &operator=(const Array &) = delete;
  int32_t size() const { return p->count; }
  T &operator[](int32_t i) const { return elem_array_get<T>(p, i); }
};

// " +n" for n trailing blanks, so that expectations show them.
inline std::string Blanks(std::string text, int n) { return text.append(static_cast<size_t>(n), ' '); }
